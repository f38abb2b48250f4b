#pragma once

#include "DevBoxMessageRecords.h"
#include "DevFileRecords.h"
#include "DevRecords.h"

#include <QStringList>

class DevServerStore;

// The permission codes of the disks, as the listings send them ("permission_arr",
// "parent_permissions": maps with a "code") and as the rules below ask for them.
namespace ItemRight {
inline const QString FilePreview = QStringLiteral("file_prev");
inline const QString FileDownload = QStringLiteral("file_download");
inline const QString FolderDownload = QStringLiteral("folder_download");
inline const QString FileUpload = QStringLiteral("file_upload");
inline const QString FolderUpload = QStringLiteral("folder_upload");
inline const QString FileEdit = QStringLiteral("file_edit"); // a new version
inline const QString FileRename = QStringLiteral("file_rename");
inline const QString FileMove = QStringLiteral("file_move");
inline const QString FileDelete = QStringLiteral("file_del");
inline const QString FolderCreate = QStringLiteral("folder_create");
inline const QString FolderRename = QStringLiteral("folder_rename");
inline const QString FolderMove = QStringLiteral("folder_move");
inline const QString FolderDelete = QStringLiteral("folder_del");
inline const QString ClearRecycle = QStringLiteral("clear_recycle"); // empty the bin, delete from it for good
// Only in chat attachments' lists.
inline const QString FileDump = QStringLiteral("file_dump"); // a copy into the own disk
inline const QString FolderDump = QStringLiteral("folder_dump");
inline const QString FileRemark = QStringLiteral("file_remark");
} // namespace ItemRight

// The one place that decides what a user may do with an item; every listing, version,
// download, upload, sync, file action and recycle-bin handler asks here. A user reads what
// lies on his own disk, what lies on the disk of a circle he is a member of, what lies in
// or below a folder shared with him, a file shared with him, and what a chat message another
// user sent him carries (a file, or a folder with everything below it), with the reading
// rights as for a share. His own sent messages grant him nothing, and the message that
// announces a share carries nothing of itself: withdrawing the share takes the reading back.
// Where codes were set for the reader of a chat, and the chats are his only way to the item,
// downloading and copying it need the codes those chats give.
// Everything else is a right of the user on the disk the item lies on (rightsOn): the owner
// of a disk has every right on it, a share gives the reading rights, and a circle member has
// the rights recorded for him (by default those of his permission: read, upload or edit).
class ItemAccess
{
public:
    static bool canReadFolder(DevServerStore &store, const DevUser &user, const DevFolder &folder);
    static bool canReadFile(DevServerStore &store, const DevUser &user, const DevFile &file);
    // Writing into a folder of the user's own disk (the sync interface, folder uploads): the
    // owner only; circle folders are changed through the rights below.
    static bool canWriteFolder(DevServerStore &store, const DevUser &user, const DevFolder &folder);
    // A new version, a rename or move, a deletion of the file: the owner of the disk it lies
    // on; on a circle's disk the members with the right to edit files (by default those whose
    // permission is upload or edit); a reader of a chat message carrying the file to whom
    // "file_edit" was given for it. A share never lets its recipient change a file.
    static bool canWriteFile(DevServerStore &store, const DevUser &user, const DevFile &file);

    // The user's rights on the disk that holds the folder; empty when he may not read it.
    static QStringList rightsOn(DevServerStore &store, const DevUser &user, const DevFolder &folder);
    // The rights on the file's folder, or the reading rights when the file itself is shared
    // with the user or a conversation carries it.
    static QStringList rightsOnFile(DevServerStore &store, const DevUser &user, const DevFile &file);
    static bool may(DevServerStore &store, const DevUser &user, const DevFolder &folder, const QString &right);
    // Looking into the recycle bin of the disk whose top folder this is: its owner, or a
    // member of its circle (a share of someone's whole disk does not open his bin).
    static bool canOpenBin(DevServerStore &store, const DevUser &user, const DevFolder &top);
    // A thumbnail or preview of the file: reading it, with the preview right.
    static bool canPreviewFile(DevServerStore &store, const DevUser &user, const DevFile &file);
    // The file's bytes (download questions and blocks): reading it, with the download right;
    // reached through received chats only, "file_download" on the file's attachment or
    // "folder_download" on a folder's above it.
    static bool canDownloadFile(DevServerStore &store, const DevUser &user, const DevFile &file);
    // A copy into a disk (a chat's 转存, a send to a circle's disk): reading it with the
    // download right; reached through received chats only, "file_dump" on the file's
    // attachment or "folder_dump" on a folder's above it.
    static bool canCopyFile(DevServerStore &store, const DevUser &user, const DevFile &file);
    // The same for a folder: the folder download right, or "folder_dump" from the chats.
    static bool canCopyFolder(DevServerStore &store, const DevUser &user, const DevFolder &folder);
    // A new file put into the folder by an upload: on the user's own disk the owner
    // (canWriteFolder); on a circle's disk a member holding an upload right. Either code
    // will do: a folder upload puts its files in one by one, and whoever may upload a
    // folder of files may upload one file.
    static bool canUploadInto(DevServerStore &store, const DevUser &user, const DevFolder &folder);
    // The codes a member's permission gives when no rights are recorded for him.
    static QStringList defaultRights(DevCirclePermission permission);
    // The "permission_arr" codes of an attachment of a message from senderId as the reader
    // sees it: those set for him, else for the sender what his own rights on the item allow,
    // and download and copy for everybody else.
    static QStringList chatAttachmentCodes(DevServerStore &store, const DevUser &reader, qint64 senderId,
                                           const DevChatAttachment &item);
    // Whether a chat message another user sent him carries the folder or one above it.
    static bool conversationCarriesFolder(DevServerStore &store, const DevUser &user, const DevFolder &folder);
    // Whether a chat message another user sent him carries the file, or a folder above it.
    static bool conversationCarriesFile(DevServerStore &store, const DevUser &user, const DevFile &file);
};
