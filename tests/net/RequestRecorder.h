#pragma once

#include "HTTPRequest.h"
#include "HTTPRequestDelegate.h"

#include <QList>
#include <QObject>
#include <QStringList>

// A request owner that writes down every signal it receives.
class RequestRecorder : public QObject
{
    Q_OBJECT
public:
    struct Event
    {
        QString kind; // "start", "upload", "download", "finish", "fail", "cancel"
        HTTPRequestSP request;
        HTTPErrorSP error;
    };

    RequestRecorder();

    HTTPRequestDelegate *delegate() { return &_delegate; }
    QList<Event> events() const { return _events; }
    // Kinds without progress events, in order.
    QStringList outcomes() const;
    int count(const QString &kind) const;
    // The error of the last "fail" event.
    HTTPErrorSP lastError() const;
    // A GET of the path or URL owned by this recorder, not yet started.
    HTTPRequestSP request(const QString &pathOrUrl, const QString &method = QStringLiteral("GET"));

private:
    void record(const QString &kind, const HTTPRequestSP &request, const HTTPErrorSP &error = HTTPErrorSP());

    HTTPRequestDelegate _delegate;
    QList<Event> _events;
};
