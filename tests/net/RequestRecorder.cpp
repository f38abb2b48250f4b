/*
 * Records the callbacks of the requests it creates, in order of arrival. request() ties a request
 * to the recorder's delegate, whose signals the constructor routes into record(); the query
 * methods then read the event list without changing it.
 */
#include "RequestRecorder.h"

RequestRecorder::RequestRecorder()
{
    connect(&_delegate, &HTTPRequestDelegate::requestDidStartLoad, this,
            [this](const HTTPRequestSP &r) { record(QStringLiteral("start"), r); });
    connect(&_delegate, &HTTPRequestDelegate::requestDidUploadData, this,
            [this](const HTTPRequestSP &r) { record(QStringLiteral("upload"), r); });
    connect(&_delegate, &HTTPRequestDelegate::requestDidDownloadData, this,
            [this](const HTTPRequestSP &r) { record(QStringLiteral("download"), r); });
    connect(&_delegate, &HTTPRequestDelegate::requestDidFinishLoad, this,
            [this](const HTTPRequestSP &r) { record(QStringLiteral("finish"), r); });
    connect(&_delegate, &HTTPRequestDelegate::requestDidFailLoad, this,
            [this](const HTTPRequestSP &r, const HTTPErrorSP &e) { record(QStringLiteral("fail"), r, e); });
    connect(&_delegate, &HTTPRequestDelegate::requestDidCancelLoad, this,
            [this](const HTTPRequestSP &r) { record(QStringLiteral("cancel"), r); });
}

void RequestRecorder::record(const QString &kind, const HTTPRequestSP &request, const HTTPErrorSP &error)
{
    _events.append({kind, request, error});
}

QStringList RequestRecorder::outcomes() const
{
    QStringList kinds;
    for (const Event &event : _events) {
        // Progress callbacks can repeat, so they are left out: start, upload, download, download,
        // finish gives "start", "finish".
        if (event.kind != QLatin1String("upload") && event.kind != QLatin1String("download"))
            kinds.append(event.kind);
    }
    return kinds;
}

int RequestRecorder::count(const QString &kind) const
{
    int n = 0;
    for (const Event &event : _events)
        n += event.kind == kind ? 1 : 0;
    return n;
}

HTTPErrorSP RequestRecorder::lastError() const
{
    // Goes from newest to oldest, so a cancel recorded after a fail does not hide the error; the
    // result is null when no event holds one.
    for (int i = _events.size() - 1; i >= 0; --i) {
        if (_events.at(i).error)
            return _events.at(i).error;
    }
    return HTTPErrorSP();
}

// Only sets the request up; starting it is left to the caller.
HTTPRequestSP RequestRecorder::request(const QString &pathOrUrl, const QString &method)
{
    HTTPRequestSP request(new HTTPRequest(pathOrUrl, &_delegate));
    request->setMethod(method);
    request->setCachePolicy(0); // as REST calls do: no cache answer across tests
    return request;
}
