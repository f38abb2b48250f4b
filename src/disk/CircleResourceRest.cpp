/*
 * Sends folder and file actions to the server, one request per call, and reports each outcome by
 * signal. The public methods pick a path and a body and hand them to send(), which tags the
 * request with its action code and item id before starting it. The reply handlers read that tag
 * back, so the object keeps no state of its own about running requests and replies may come in any
 * order.
 */
#include "CircleResourceRest.h"

#include "HTTPUserInfo.h"

namespace {

QString sendPath()
{
    return QStringLiteral("/pda/%1/fcommon/send").arg(BaseRestClient::userKey());
}

// The fields shared by the three send actions. Each caller adds send_folder_ids, send_file_ids or
// both, and those keys tell the kinds apart, since the path is the same.
QVariantMap sendBody(const QString &circleId, const QString &targetFolderId, const QString &content)
{
    return {{QStringLiteral("to_parent_folder_id"), targetFolderId},
            {QStringLiteral("circle_id"), circleId},
            {QStringLiteral("content"), content}};
}

} // namespace

CircleResourceRest::CircleResourceRest(QObject *parent)
    : BaseRestClient(parent)
{
}

QString CircleResourceRest::itemPath(const QString &kind, const QString &itemId, const QString &circleId,
                                     const bool &myDisk)
{
    // circleId is ignored for the own disk. With user key "u", kind "file" and item "7" the path
    // is "/pda/u/file/7?revision="; in circle "3" it is "/pda/u/circle/3/file/7".
    if (myDisk)
        return QStringLiteral("/pda/%1/%2/%3?revision=").arg(userKey(), kind, itemId);
    return QStringLiteral("/pda/%1/circle/%2/%3/%4").arg(userKey(), circleId, kind, itemId);
}

QVariantMap CircleResourceRest::updateBody(const QString &name, const QString &parentFolderId, const bool &myDisk)
{
    QVariantMap body{{QStringLiteral("name"), name}, {QStringLiteral("parent_folder_id"), parentFolderId}};
    // The own disk's rename form names the kind of change; 0 is a number on the wire.
    if (myDisk)
        body.insert(QStringLiteral("type"), 0);
    return body;
}

void CircleResourceRest::createFolder(const QString &name, const QString &circleId, const QString &parentFolderId,
                                      const bool &myDisk)
{
    // Built here rather than by itemPath(), because a new folder has no id to put in the path yet.
    const QString path = myDisk ? QStringLiteral("/pda/%1/folder?revision=").arg(userKey())
                                : QStringLiteral("/pda/%1/circle/%2/folder").arg(userKey(), circleId);
    const QVariantMap body{{QStringLiteral("name"), name}, {QStringLiteral("parent_folder_id"), parentFolderId}};
    send(CreateFolder, path, gHTTPMethodPost, &body);
}

void CircleResourceRest::updateFolder(const QString &folderId, const QString &name, const QString &circleId,
                                      const QString &parentFolderId, const bool &myDisk)
{
    const QVariantMap body = updateBody(name, parentFolderId, myDisk);
    // The id goes out twice: in the path for the server, and as the tag that didFinished or
    // didFailed hands back.
    send(UpdateFolder, itemPath(QStringLiteral("folder"), folderId, circleId, myDisk), gHTTPMethodPut, &body, folderId);
}

void CircleResourceRest::deleteFolder(const QString &folderId, const QString &circleId, const bool &myDisk)
{
    // A null body makes send() skip the JSON step and pass empty content.
    send(DeleteFolder, itemPath(QStringLiteral("folder"), folderId, circleId, myDisk), gHTTPMethodDelete, nullptr, folderId);
}

void CircleResourceRest::updateFile(const QString &fileId, const QString &name, const QString &circleId,
                                    const QString &parentFolderId, const bool &myDisk)
{
    const QVariantMap body = updateBody(name, parentFolderId, myDisk);
    send(UpdateFile, itemPath(QStringLiteral("file"), fileId, circleId, myDisk), gHTTPMethodPut, &body, fileId);
}

void CircleResourceRest::deleteFile(const QString &fileId, const QString &circleId, const bool &myDisk)
{
    send(DeleteFile, itemPath(QStringLiteral("file"), fileId, circleId, myDisk), gHTTPMethodDelete, nullptr, fileId);
}

void CircleResourceRest::sendFolders(const QString &folderIds, const QString &circleId,
                                     const QString &targetFolderId, const QString &content)
{
    QVariantMap body = sendBody(circleId, targetFolderId, content);
    body.insert(QStringLiteral("send_folder_ids"), folderIds);
    send(SendFolders, sendPath(), gHTTPMethodPost, &body);
}

void CircleResourceRest::sendFiles(const QString &fileIds, const QString &circleId, const QString &targetFolderId,
                                   const QString &content)
{
    QVariantMap body = sendBody(circleId, targetFolderId, content);
    body.insert(QStringLiteral("send_file_ids"), fileIds);
    send(SendFiles, sendPath(), gHTTPMethodPost, &body);
}

void CircleResourceRest::sendFilesAndFolders(const QStringList &fileIds, const QStringList &folderIds,
                                             const QString &circleId, const QString &targetFolderId,
                                             const QString &content)
{
    QVariantMap body = sendBody(circleId, targetFolderId, content);
    // The lists become comma-separated text: ids 4 and 9 go out as "4,9". An empty list still
    // sends its key, with an empty text.
    body.insert(QStringLiteral("send_file_ids"), fileIds.join(QLatin1Char(',')));
    body.insert(QStringLiteral("send_folder_ids"), folderIds.join(QLatin1Char(',')));
    send(SendFilesAndFolders, sendPath(), gHTTPMethodPost, &body);
}

// The body is turned into JSON before this returns, so callers may pass the address of a local
// map.
void CircleResourceRest::send(Action action, const QString &path, const QString &method, const QVariantMap *body,
                              const QString &itemId)
{
    QByteArray json;
    if (body) {
        HTTPErrorSP error;
        json = jsonBody(*body, error);
        if (error) {
            // Reported from inside the call, before any request exists, so the signals must be
            // connected before an action is started.
            emit didFailed(action, error, itemId);
            return;
        }
    }
    HTTPRequest *request = createRequest(path, method, json, false);
    // Set before start() so that a reply finds it. The handlers read the entries by position:
    // action first, item id second.
    request->userInfo = HTTPUserInfo::create(QVariantList{int(action), itemId});
    request->start();
}

void CircleResourceRest::requestDidFinishLoad(const HTTPRequestSP &request)
{
    // A request without a tag cannot be matched to an action, so neither signal is emitted for it.
    if (!request->userInfo)
        return;
    // A missing entry would read as 0, which is CreateFolder, so the list must keep the shape
    // send() gives it.
    const QVariantList tag = request->userInfo->info().toList();
    emit didFinished(static_cast<Action>(tag.value(0).toInt()), tag.value(1).toString());
}

void CircleResourceRest::requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error)
{
    if (!request->userInfo)
        return;
    const QVariantList tag = request->userInfo->info().toList();
    emit didFailed(static_cast<Action>(tag.value(0).toInt()), error, tag.value(1).toString());
}
