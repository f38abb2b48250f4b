/*
 * Decides by a question to the server whether a cancelled upload's file is deleted.
 * removeIfUnfinished() filters the tasks and starts a GET that carries the file's details as user
 * info. The finish, failure and cancel callbacks read those details back from the request and end
 * in either remove() or keep(), and keep() only logs the reason. The remover itself stores nothing
 * about a file between question and answer.
 */
#include "UploadLeftoverRemover.h"

#include "CircleResourceRest.h"
#include "FileTransfer.h"
#include "JSONResponseHandler.h"

#include <QDebug>

namespace {

// The server's answer for a file it does not list: gone, or its first upload not finished.
const int kNoSuchFile = 4004;

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

QVariantMap fileOf(const HTTPRequestSP &request)
{
    return request->userInfo ? request->userInfo->info().toMap() : QVariantMap();
}

} // namespace

UploadLeftoverRemover::UploadLeftoverRemover(QObject *parent)
    : BaseRestClient(parent)
    , _rest(new CircleResourceRest(this))
{
}

void UploadLeftoverRemover::removeIfUnfinished(const FileTransferTask &task)
{
    if (task.type != FileTransferTask::Upload || !task.createdOnServer)
        return;
    if (task.target != FileTransfer::CircleDisk && task.target != FileTransfer::OwnDisk)
        return;
    // The rid becomes part of the request path, so a task without a usable one cannot be asked
    // about.
    if (task.rid.isEmpty() || task.rid == QLatin1String("-1"))
        return;
    // Only two targets pass the check above, so ownDisk false here means a circle's disk.
    const QVariantMap file{{key("rid"), task.rid},
                           {key("cid"), task.cid},
                           {key("ownDisk"), task.target == FileTransfer::OwnDisk},
                           {key("path"), task.path}};
    HTTPRequest *request =
        createRequest(QStringLiteral("/pda/%1/file/%2?file_version=").arg(userKey(), task.rid), gHTTPMethodGet, QByteArray());
    // Attached before start(), because the request is all the callbacks get to tell which file an
    // answer is about.
    request->userInfo = HTTPUserInfo::create(file);
    request->start();
}

void UploadLeftoverRemover::requestDidFinishLoad(const HTTPRequestSP &request)
{
    const QVariantMap file = fileOf(request);
    const auto *handler = qobject_cast<JSONResponseHandler *>(request->responseHandler.data());
    if (!handler) {
        keep(file, QStringLiteral("the server's versions could not be read"));
        return;
    }
    const int versions = handler->json().toMap().value(key("files")).toList().size();
    // If two uploads of one new name ran and the other finished, the count is 1 and the file
    // stays.
    if (versions > 0) {
        keep(file, QStringLiteral("the server holds %1 finished version(s) of it (another upload of the name)").arg(versions));
        return;
    }
    remove(file);
}

void UploadLeftoverRemover::requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error)
{
    const QVariantMap file = fileOf(request);
    // This code is a failure for the request but an answer to the question: no finished version is
    // listed, so it leads to removal like an empty list. Other codes, and a null error, keep the
    // file.
    if (error && error->code() == kNoSuchFile) {
        remove(file);
        return;
    }
    keep(file, QStringLiteral("its versions could not be asked (%1 %2)")
                   .arg(error ? error->code() : 0)
                   .arg(error ? error->message() : QString()));
}

void UploadLeftoverRemover::requestDidCancelLoad(const HTTPRequestSP &request)
{
    // A cancelled question tells nothing about the versions, so the file is kept.
    keep(fileOf(request), QStringLiteral("the question about its versions was cancelled"));
}

void UploadLeftoverRemover::remove(const QVariantMap &file)
{
    qInfo().noquote() << QStringLiteral("UploadLeftoverRemover: the cancelled upload of %1 left server file %2 without a "
                                        "finished version: it is removed")
                             .arg(file.value(key("path")).toString(), file.value(key("rid")).toString());
    _rest->deleteFile(file.value(key("rid")).toString(), file.value(key("cid")).toString(),
                      file.value(key("ownDisk")).toBool());
}

void UploadLeftoverRemover::keep(const QVariantMap &file, const QString &why)
{
    qInfo().noquote() << QStringLiteral("UploadLeftoverRemover: the upload of %1 was cancelled; nothing was deleted on "
                                        "the server (file %2): %3")
                             .arg(file.value(key("path")).toString(), file.value(key("rid")).toString(), why);
}
