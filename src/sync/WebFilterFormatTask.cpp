/*
 * Reads the server's extension list over HTTP and merges it with the lists in the user database.
 * request() starts the exchange; a JSON reply goes from requestDidFinishLoad to processReply,
 * which replaces the stored server list, compares it with the previous one, trims the user's list
 * and gives the combined result to the session. A failed request changes no stored list.
 */
#include "WebFilterFormatTask.h"

#include "JSONResponseHandler.h"
#include "SessionServices.h"
#include "UserDatabase.h"

#include <QDebug>

namespace {

// Asks the server every time and keeps the reply out of the cache's answers.
constexpr int kFilterCachePolicy = 4;

enum FilterListType { UserList = 0, ServerList = 1, BothLists = 2 };

bool containsFormat(const QStringList &formats, const QString &format)
{
    return formats.contains(format, Qt::CaseInsensitive);
}

} // namespace

WebFilterFormatTask::WebFilterFormatTask(QObject *parent)
    : BaseRestClient(parent)
{
}

void WebFilterFormatTask::request()
{
    HTTPRequest *request = createRequest(QStringLiteral("/pda/%1/filter_ext/filter_exts").arg(userKey()),
                                         gHTTPMethodGet, QByteArray(), false);
    request->setCachePolicy(kFilterCachePolicy);
    request->start();
}

bool WebFilterFormatTask::serverListChanged(const QStringList &oldFormats, const QStringList &newFormats)
{
    // Both ways: a format dropped by the server matters as much as a new one, whatever the
    // lengths of the lists (a list may repeat a format).
    for (const QString &format : newFormats) {
        if (!containsFormat(oldFormats, format))
            return true;
    }
    // With old {tmp, bak} and new {tmp, tmp} the first loop finds nothing missing and the lengths
    // agree; this loop sees that bak is gone.
    for (const QString &format : oldFormats) {
        if (!containsFormat(newFormats, format))
            return true;
    }
    return false;
}

void WebFilterFormatTask::requestDidStartLoad(const HTTPRequestSP &request)
{
    _request = request;
}

void WebFilterFormatTask::requestDidFinishLoad(const HTTPRequestSP &request)
{
    // Without a JSON handler the stored lists stay as they are, yet the finish signal below still
    // goes out.
    if (auto *handler = qobject_cast<JSONResponseHandler *>(request->responseHandler.data()))
        processReply(handler->json().toMap());
    _request.reset();
    emit requestDidFinishLoad();
}

void WebFilterFormatTask::requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error)
{
    Q_UNUSED(request)
    qWarning().noquote() << "the server's filter list could not be read; the current one stays:"
                         << (error ? error->message() : QString());
    _request.reset();
    emit requestDidFailLoad();
}

void WebFilterFormatTask::processReply(const QVariantMap &reply)
{
    QStringList newFormats;
    for (const QVariant &format : reply.value(QStringLiteral("filter_exts")).toList())
        newFormats << format.toString();

    UserDatabase database;
    // Both lists are read before the update: afterwards the previous server list is gone and there
    // would be nothing to compare with.
    const QStringList userFormats = database.selectFilterFormatItems(UserList);
    const QStringList oldFormats = database.selectFilterFormatItems(ServerList);
    database.updateFilterFormatItems(newFormats, ServerList);
    if (serverListChanged(oldFormats, newFormats))
        emit filtersChanged();

    // A format lives in one list only: the server's wins.
    QStringList covered;
    // Both tests ignore letter case, so a user's TMP counts as covered when the server sends tmp.
    for (const QString &format : database.selectFilterFormatItems(BothLists)) {
        if (containsFormat(newFormats, format) && containsFormat(userFormats, format))
            covered << format;
    }
    database.removeFilterFormatItems(covered, UserList);

    // Read again after the removal, so the session gets the list without the dropped entries.
    const QStringList all = database.selectFilterFormatItems(BothLists);
    if (SessionServices *services = SessionServices::installed())
        services->setWebFilterFormats(all);
    else
        qWarning() << "no session to take the filter list";
}
