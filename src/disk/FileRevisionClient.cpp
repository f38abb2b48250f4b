/*
 * Builds the requests that delete or restore one version of a file, choosing the address by
 * whether the file lies on the own disk or in a circle. Each request carries its action as a
 * number, from which the reply handlers rebuild the action they emit. Nothing is shown to the user
 * from here.
 */
#include "FileRevisionClient.h"

#include "AppPaths.h"
#include "HTTPUserInfo.h"

#include <QDebug>

namespace {

const QString kOwnDisk = QStringLiteral("-1");

QString revisionText()
{
    return QString::number(gAppCurrentRevision());
}

// Without a version the server would take the request for the whole file (a delete) or
// refuse it; the dialog has already told the user to choose one.
bool hasVersion(const QString &fileVersion, const char *action)
{
    if (!fileVersion.trimmed().isEmpty())
        return true;
    qWarning() << "version history:" << action << "not sent: no file version chosen";
    return false;
}

} // namespace

FileRevisionClient::FileRevisionClient(QObject *parent)
    : BaseRestClient(parent)
{
}

void FileRevisionClient::deleteRevision(const QString &fileId, const QString &fileVersion, const QString &circleId)
{
    if (!hasVersion(fileVersion, "delete"))
        return;
    // The placeholders differ between the forms: %2 is the file in the first and the circle in the
    // second. For user 7, file 12, revision 30 and version 3, the own disk gives
    // "/pda/7/file/12?revision=30&file_version=3".
    const QString path =
        circleId == kOwnDisk
            ? QStringLiteral("/pda/%1/file/%2?revision=%3&file_version=%4")
                  .arg(gAppCurrentUserId(), fileId, revisionText(), fileVersion)
            : QStringLiteral("/pda/%1/circle/%2/file/%3?revision=%4&file_version=%5")
                  .arg(gAppCurrentUserId(), circleId, fileId, revisionText(), fileVersion);
    send(DeleteRevision, path, gHTTPMethodDelete);
}

void FileRevisionClient::restoreRevision(const QString &fileId, const QString &fileVersion, const QString &circleId)
{
    if (!hasVersion(fileVersion, "restore"))
        return;
    // The circle form names no circle: the server finds the file's circle by the file.
    const QString route = circleId == kOwnDisk ? QStringLiteral("recover") : QStringLiteral("circle_file_recover");
    // With the same numbers the own disk gives
    // "/pda/7/file/12/recover?revision=30&file_version=3".
    const QString path = QStringLiteral("/pda/%1/file/%2/%3?revision=%4&file_version=%5")
                             .arg(gAppCurrentUserId(), fileId, route, revisionText(), fileVersion);
    send(RestoreRevision, path, gHTTPMethodPut);
}

// The tag is set before start, so it is in place when the reply arrives.
void FileRevisionClient::send(Action action, const QString &path, const QString &method)
{
    HTTPRequest *request = createRequest(path, method, QByteArray(), false);
    request->userInfo = HTTPUserInfo::create(QString::number(action));
    request->start();
}

// The number is cast back unchecked, which holds as long as send is what tags the requests. An
// untagged request is ignored.
void FileRevisionClient::requestDidFinishLoad(const HTTPRequestSP &request)
{
    if (request->userInfo)
        emit didFinished(static_cast<Action>(request->userInfo->info().toInt()));
}

void FileRevisionClient::requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error)
{
    if (request->userInfo)
        emit didFailed(static_cast<Action>(request->userInfo->info().toInt()), error);
}
