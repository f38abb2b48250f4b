/*
 * Feeds a chat view with pages from a local HTTP server. start points the client at that server,
 * the static builders make message and attachment maps, and serve wraps them into the reply for
 * later requests. open ties these together: it sets the reply, joins model and view, requests the
 * first page and waits for rows. start must have succeeded before open is called.
 */
#include "CannedChat.h"

#include "AppSettings.h"
#include "HTTPRequestQueue.h"
#include "SessionModel.h"
#include "SessionTableView.h"

#include <QJsonDocument>
#include <QSignalSpy>

// Set during static initialisation, so other files' static initialisers must not rely on these
// ids.
const QString CannedChat::kMe = QStringLiteral("1001");
const QString CannedChat::kOther = QStringLiteral("2002");

bool CannedChat::start()
{
    // On failure this returns before the host or the shared queue is touched.
    if (!_server.listen())
        return false;
    gAppSetServerHost(_server.host());
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
    return true;
}

QVariantMap CannedChat::message(const QString &id, const QString &fromUserId, const QString &content,
                                const QVariantList &attachments, const QString &time)
{
    // The display name follows from the id: kMe gets "我" and any other sender "李四". The content
    // goes in as given, without percent-encoding.
    return {{QStringLiteral("id"), id},
            {QStringLiteral("time"), time},
            {QStringLiteral("from_user_id"), fromUserId},
            {QStringLiteral("from_user_name"), fromUserId == kMe ? QStringLiteral("我") : QStringLiteral("李四")},
            {QStringLiteral("content"), content},
            {QStringLiteral("attachment"), attachments}};
}

namespace {

QVariantList codeMaps(const QStringList &codes)
{
    // Codes {"a", "b"} become [{code: a}, {code: b}]; no codes give an empty list, so the key is
    // still present in the attachment.
    QVariantList maps;
    for (const QString &code : codes)
        maps.append(QVariantMap{{QStringLiteral("code"), code}});
    return maps;
}

} // namespace

QVariantMap CannedChat::file(const QString &id, const QString &name, const QString &extension, qint64 size,
                             const QStringList &codes)
{
    return {{QStringLiteral("id"), id},           {QStringLiteral("type"), QStringLiteral("file")},
            {QStringLiteral("name"), name},       {QStringLiteral("ext_type"), extension},
            {QStringLiteral("size"), size},       {QStringLiteral("permission_arr"), codeMaps(codes)},
            {QStringLiteral("file_version"), 1}, {QStringLiteral("folder_remote_id"), QStringLiteral("f9")}};
}

QVariantMap CannedChat::folder(const QString &id, const QString &name, const QStringList &codes)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("type"), QStringLiteral("folder")},
            {QStringLiteral("name"), name},
            {QStringLiteral("size"), 0},
            {QStringLiteral("permission_arr"), codeMaps(codes)}};
}

void CannedChat::serve(const QVariantList &newestFirst, bool hasNextPage)
{
    // The messages are not sorted here, so the caller must pass them newest first. The reply stays
    // in force until the default response is replaced.
    const QVariantMap reply{{QStringLiteral("result"), 200},
                            {QStringLiteral("messages"), newestFirst},
                            {QStringLiteral("has_next_page"), hasNextPage}};
    _server.setDefaultResponse(CannedResponse::json(QJsonDocument::fromVariant(reply).toJson()));
}

bool CannedChat::open(SessionTableView &view, SessionModel &model, const QVariantList &newestFirst, bool hasNextPage,
                      bool isDiscussion, int sessionType, const QString &circleId)
{
    // The reply must be in place before loadMessages sends its request.
    serve(newestFirst, hasNextPage);
    model.setSessionMap({{QStringLiteral("circle_id"), circleId}});
    view.setModel(&model);
    view.resetSession();
    // Created before loading so that rows inserted during the call itself are counted too.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.loadMessages(kOther, sessionType, false, isDiscussion, 0);
    // wait() sees only signals that arrive after it starts, hence the count check first. A page
    // that inserts no rows gives false after 20 seconds.
    return inserted.count() > 0 || inserted.wait(20000);
}
