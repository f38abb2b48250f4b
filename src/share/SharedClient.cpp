/*
 * Turns share and cancel calls into REST requests and their replies into signals. Each public
 * method builds a path and a body and hands them to send, which tags the request with its action.
 * The two reply handlers read that tag back, so no state is kept between calls and overlapping
 * requests cannot be confused.
 */
#include "SharedClient.h"

#include "AppPaths.h"
#include "HTTPUserInfo.h"
#include "JSONResponseHandler.h"

namespace {

// With user key "k", item "17" and type 1 this gives "/pda/k/fcommon/17/share?obj_type=1". The
// callers pass 1 for a folder and 0 for a file.
QString cancelPath(const QString &itemId, int objectType)
{
    return QStringLiteral("/pda/%1/fcommon/%2/share?obj_type=%3")
        .arg(BaseRestClient::userKey(), itemId)
        .arg(objectType);
}

} // namespace

SharedClient::SharedClient(QObject *parent)
    : BaseRestClient(parent)
{
}

void SharedClient::cancelFolderShare(const QString &folderId, const QString &userIds)
{
    send(CancelFolderShare, cancelPath(folderId, 1), gHTTPMethodDelete, {{QStringLiteral("users_id"), userIds}});
}

void SharedClient::cancelFileShare(const QString &fileId, const QString &userIds)
{
    send(CancelFileShare, cancelPath(fileId, 0), gHTTPMethodDelete, {{QStringLiteral("users_id"), userIds}});
}

void SharedClient::share(const QStringList &fileIds, const QStringList &folderIds, const QString &userRecipients,
                         const QString &circleRecipients, const QString &orgRecipients, const int &shareMode)
{
    const QString route = shareMode != 0 ? QStringLiteral("share") : QStringLiteral("second_share");
    const QString path = QStringLiteral("/pda/%1/fcommon/%2?revision=%3")
                             .arg(userKey(), route, QString::number(gAppCurrentRevision()));
    // Every key is present and every value a string: an empty list goes as "", never left out.
    const QVariantMap body{
        {QStringLiteral("action"), QStringLiteral("share")},
        {QStringLiteral("share_file_ids"), fileIds.join(QLatin1Char(','))},
        {QStringLiteral("share_folder_ids"), folderIds.join(QLatin1Char(','))},
        {QStringLiteral("to_users_id"), userRecipients},
        {QStringLiteral("to_circle_id"), circleRecipients},
        {QStringLiteral("to_dept_id"), orgRecipients},
    };
    send(AddShare, path, gHTTPMethodPost, body);
}

void SharedClient::send(Action action, const QString &path, const QString &verb, const QVariantMap &body)
{
    HTTPErrorSP error;
    const QByteArray json = jsonBody(body, error);
    // This failure is reported before the caller's method returns, so a caller has to set its own
    // state before calling.
    if (error) {
        emit didFailed(action, error);
        return;
    }
    HTTPRequest *request = createRequest(path, verb, json, false);
    // The tag must be in place before start, because the reply handlers identify the request by
    // it: AddShare travels as "4".
    request->userInfo = HTTPUserInfo::create(QString::number(action));
    request->start();
}

void SharedClient::requestDidFinishLoad(const HTTPRequestSP &request)
{
    // An untagged request cannot be matched to an action, so it ends without a signal.
    if (!request->userInfo)
        return;
    const auto action = static_cast<Action>(request->userInfo->info().toInt());
    QString message;
    // The message stays empty when the reply is not JSON or has no "message" field; the request
    // still counts as finished.
    if (const auto *json = dynamic_cast<const JSONResponseHandler *>(request->responseHandler.data()))
        message = json->json().toMap().value(QStringLiteral("message")).toString();
    emit didFinished(action, message);
}

void SharedClient::requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error)
{
    if (request->userInfo)
        emit didFailed(static_cast<Action>(request->userInfo->info().toInt()), error);
}
