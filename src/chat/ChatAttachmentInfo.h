#pragma once

#include "FileRevisionModel.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

class DirsAndFilesTransferDown;
class FileTransferTaskQueue;
class QAbstractItemModel;
class QObject;
struct FileTransferTask;

// The description of one attachment of a chat message that its card's widgets share: nine
// fields in this order.
enum AttachmentField {
    FieldIsFolder = 0, // "0" a file, "1" a folder
    FieldParentId,     // "-1"
    FieldId,           // the file's or folder's id on the server
    FieldName,         // the shown name: a file's name with "." and its extension (none without one)
    FieldSize,         // bytes, "0" for a folder
    FieldMessageId,    // the message that carries the attachment
    FieldLocalPath,    // where an earlier download of it lies, or empty
    FieldOwnerId,      // the message's sender
    FieldCircleId,     // the circle of the chat, empty without one
    FieldCount
};

// The shown name of an attachment map ("name" and "ext"): ".ext" is added to a file's name only
// when ext is not empty.
QString gAppAttachmentDisplayName(const QVariantMap &attachment);

// The codes of an item's "permission_arr": the "code" of a map element, else the element's text
// (servers send both forms, even in one list).
QStringList gAppAttachmentPermissionCodes(const QVariantMap &item);

// The nine fields of an attachment map of a message.
QStringList gAppBuildAttachmentInfo(const QVariantMap &attachment, const QString &messageId, const QString &localPath,
                                    const QString &ownerId, const QString &circleId);

// The list travels with the widget that carries it as its dynamic property "attachmentInfo",
// never as joined text: names may hold any character, commas included.
void gAppSetAttachmentInfo(QObject *carrier, const QStringList &info);
// FieldCount empty fields when the carrier has none.
QStringList gAppAttachmentInfo(const QObject *carrier);

// The folder id of a folder download's task ("tag|folder id|top name"); empty for any other.
QString gAppFolderOfTask(const FileTransferTask &task);

// Whether a transfer task is one of the attachment's (a task of the message whose file is the
// attachment, or a task of the attachment folder's download): the save-as and open-folder buttons.
bool gAppTaskBelongsToAttachment(const FileTransferTask &task, const QStringList &info);
// The attachment's own file, whatever its parent: the preview button.
bool gAppTaskBelongsToPreview(const FileTransferTask &task, const QStringList &info);
// The file, or a task whose parent is the attachment: the progress line.
bool gAppTaskBelongsToProgress(const FileTransferTask &task, const QStringList &info);
// An upload of the attachment's file: the update button.
bool gAppTaskBelongsToUpdate(const FileTransferTask &task, const QStringList &info);

// The newest version of a loaded version list (FileRevisionModel): the largest version number;
// none above 0 gives an empty version and size 0.
struct NewestVersion
{
    QString version;
    qint64 size = 0;
};
NewestVersion gAppNewestVersion(const QAbstractItemModel &versions);

// The signed-in user's transfer queue, or null (logged with the action that cannot start).
FileTransferTaskQueue *gAppChatTransferQueue(const char *action);

// Queues the download of the attachment's file (of the given size) into dir and starts it.
void gAppDownloadAttachmentFile(DirsAndFilesTransferDown &downloader, const QStringList &info, qint64 size,
                                const QString &dir);
// Queues the download of the attachment's folder (from its owner's disk or its circle) into dir
// and starts it; false when nothing could be queued.
bool gAppDownloadAttachmentFolder(DirsAndFilesTransferDown &downloader, const QStringList &info, const QString &dir);

// A finished download of the attachment: its record (with the file's checksum when the task has
// none) goes to the user's database and its local path into info and onto the carrier.
void gAppRecordAttachmentDownload(QObject *carrier, QStringList &info, const FileTransferTask &task);

// Loads the version list of the attachment's file into model, made on first use as the
// receiver's child with its two answers going to the receiver's slots.
template <class Receiver>
void gAppLoadAttachmentVersions(FileRevisionModel *&model, const QStringList &info, Receiver *receiver,
                                void (Receiver::*onLoaded)(AbstractHTTPRequestItemModelWP),
                                void (Receiver::*onFailed)(AbstractHTTPRequestItemModelWP, HTTPErrorSP))
{
    if (!model) {
        model = new FileRevisionModel(info.value(FieldId), receiver);
        QObject::connect(model, &AbstractHTTPRequestItemModel::modelDidFinishLoad, receiver, onLoaded);
        QObject::connect(model, &AbstractHTTPRequestItemModel::modelDidFailLoad, receiver, onFailed);
    }
    model->load(0, false);
}
