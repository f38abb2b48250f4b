/*
 * Builds the field list that describes a chat attachment, keeps it on a widget, and uses it to
 * match transfer tasks and start downloads. The list is made by gAppBuildAttachmentInfo(), stored
 * with gAppSetAttachmentInfo() and read back padded to full length. The gAppTaskBelongsTo
 * functions compare a task's ids with it, each with its own idea of which tasks count. After a
 * finished download, gAppRecordAttachmentDownload() writes the local path back into the list and
 * onto the widget.
 */
#include "ChatAttachmentInfo.h"

#include "DirsAndFilesTransferDown.h"
#include "FileSystemHelpers.h"
#include "FileTransferTask.h"
#include "ItemDataRoles.h"
#include "SessionServices.h"
#include "UserDatabase.h"

#include <QAbstractItemModel>
#include <QDebug>
#include <QObject>
#include <QVariant>

namespace {

const char kInfoProperty[] = "attachmentInfo";

QString field(const QStringList &info, AttachmentField which)
{
    // value() gives an empty string for a list too short to hold the field, where at() would be
    // out of range.
    return info.value(which);
}

} // namespace

QString gAppFolderOfTask(const FileTransferTask &task)
{
    // A pid of "tag|17|Docs" gives "17"; a pid without a bar splits into one part and gives an
    // empty id.
    const QStringList parts = task.pid.split(QLatin1Char('|'));
    return parts.size() > 1 ? parts.at(1) : QString();
}

QString gAppAttachmentDisplayName(const QVariantMap &attachment)
{
    const QString name = attachment.value(QStringLiteral("name")).toString();
    const bool isFile = attachment.value(QStringLiteral("type")).toString() == QLatin1String("file");
    const QString ext = attachment.value(QStringLiteral("ext_type")).toString();
    // The extension comes from the key "ext_type": name "report" with "pdf" gives "report.pdf". A
    // folder keeps its bare name even if it has an extension entry.
    return isFile && !ext.isEmpty() ? name + QLatin1Char('.') + ext : name;
}

QStringList gAppAttachmentPermissionCodes(const QVariantMap &item)
{
    QStringList codes;
    const QVariantList elements = item.value(QStringLiteral("permission_arr")).toList();
    for (const QVariant &element : elements)
        codes.append(element.type() == QVariant::Map ? element.toMap().value(QStringLiteral("code")).toString()
                                                     : element.toString());
    return codes;
}

QStringList gAppBuildAttachmentInfo(const QVariantMap &attachment, const QString &messageId, const QString &localPath,
                                    const QString &ownerId, const QString &circleId)
{
    const bool isFile = attachment.value(QStringLiteral("type")).toString() == QLatin1String("file");
    QStringList info;
    // The order must follow AttachmentField, since readers pick the fields by position. A file's
    // missing or unreadable size becomes "0" through toLongLong().
    info << (isFile ? QStringLiteral("0") : QStringLiteral("1")) << QStringLiteral("-1")
         << attachment.value(QStringLiteral("id")).toString() << gAppAttachmentDisplayName(attachment)
         << (isFile ? QString::number(attachment.value(QStringLiteral("size")).toLongLong()) : QStringLiteral("0"))
         << messageId << localPath << ownerId << circleId;
    return info;
}

void gAppSetAttachmentInfo(QObject *carrier, const QStringList &info)
{
    carrier->setProperty(kInfoProperty, info);
}

QStringList gAppAttachmentInfo(const QObject *carrier)
{
    QStringList info = carrier ? carrier->property(kInfoProperty).toStringList() : QStringList();
    // Padding lets callers index any field, also for a null carrier or one without the property. A
    // longer list is not cut.
    while (info.size() < FieldCount)
        info << QString();
    return info;
}

bool gAppTaskBelongsToAttachment(const FileTransferTask &task, const QStringList &info)
{
    // The message is compared first because the same file id may be attached to more than one
    // message.
    if (task.sessionid != field(info, FieldMessageId))
        return false;
    const QString id = field(info, FieldId);
    // An empty prid means the task is for the file itself, not for something beneath a parent.
    if (task.rid == id && task.prid.isEmpty())
        return true;
    // Tasks of a folder download are recognised by the folder id inside their pid. The test for an
    // empty pid keeps a task without one from matching an attachment whose id is empty.
    return !task.pid.isEmpty() && gAppFolderOfTask(task) == id;
}

bool gAppTaskBelongsToPreview(const FileTransferTask &task, const QStringList &info)
{
    return task.sessionid == field(info, FieldMessageId) && task.rid == field(info, FieldId);
}

bool gAppTaskBelongsToProgress(const FileTransferTask &task, const QStringList &info)
{
    if (task.sessionid != field(info, FieldMessageId))
        return false;
    const QString id = field(info, FieldId);
    // An empty prid is ruled out so that it cannot equal an empty attachment id.
    return task.rid == id || (!task.prid.isEmpty() && task.prid == id);
}

bool gAppTaskBelongsToUpdate(const FileTransferTask &task, const QStringList &info)
{
    return task.type == FileTransferTask::Upload && gAppTaskBelongsToPreview(task, info);
}

NewestVersion gAppNewestVersion(const QAbstractItemModel &versions)
{
    NewestVersion newest;
    uint largest = 0;
    for (int row = 0; row < versions.rowCount(); ++row) {
        const QModelIndex index = versions.index(row, 0);
        const uint version = versions.data(index, ItemDataRole::CloudVersion).toUInt();
        // Strictly greater, starting from 0: a row whose version is 0 or no number is passed over,
        // and of equal versions the first row wins. Versions 2, 5, 5 give version 5 with the size
        // from the second row.
        if (version > largest) {
            largest = version;
            newest.version = QString::number(version);
            newest.size = versions.data(index, ItemDataRole::CloudSize).toLongLong();
        }
    }
    return newest;
}

FileTransferTaskQueue *gAppChatTransferQueue(const char *action)
{
    SessionServices *services = SessionServices::installed();
    // Two cases end in null here: no services installed, or services without a queue. Callers must
    // check for it.
    FileTransferTaskQueue *queue = services ? services->transferTaskQueue() : nullptr;
    if (!queue)
        qWarning().noquote() << "no transfer queue (signed out):" << action << "not started";
    return queue;
}

void gAppDownloadAttachmentFile(DirsAndFilesTransferDown &downloader, const QStringList &info, qint64 size,
                                const QString &dir)
{
    // The flag after true tells the downloader whether the chat has no circle. startNext() runs
    // only when the file was accepted.
    if (downloader.downloadFileFromCircle(field(info, FieldId), field(info, FieldParentId), field(info, FieldName),
                                          size, dir, true, field(info, FieldCircleId).isEmpty(), 0,
                                          field(info, FieldMessageId), field(info, FieldOwnerId)))
        downloader.startNext();
}

bool gAppDownloadAttachmentFolder(DirsAndFilesTransferDown &downloader, const QStringList &info, const QString &dir)
{
    const QString circleId = field(info, FieldCircleId);
    // An empty circle id selects the owner's disk, any other the circle, which needs its id as
    // well.
    const bool queued = circleId.isEmpty()
        ? downloader.downloadDirFromCloudDisk(field(info, FieldId), field(info, FieldOwnerId), dir, true,
                                              field(info, FieldMessageId))
        : downloader.downloadDirFromCircle(field(info, FieldId), field(info, FieldOwnerId), circleId, dir, true,
                                           field(info, FieldMessageId));
    // startNext() is not called when queuing failed, and its own result also decides the answer: a
    // queued folder that does not start gives false too.
    return queued && downloader.startNext();
}

void gAppRecordAttachmentDownload(QObject *carrier, QStringList &info, const FileTransferTask &task)
{
    FileTransferTask record = task;
    // A checksum the task already has is kept; only a missing one is worked out from the
    // downloaded file, so the file must be at record.path by now.
    if (record.file_checksum.isEmpty())
        record.file_checksum = QString::fromLatin1(gAppFileChecksum(record.path));
    UserDatabase().updateTransferTask(record);
    // Writing by index needs a list that already reaches this field, as built or padded above. The
    // caller's list and the carrier's property are both updated, so later reads of either find the
    // same path.
    info[FieldLocalPath] = record.path;
    gAppSetAttachmentInfo(carrier, info);
}
