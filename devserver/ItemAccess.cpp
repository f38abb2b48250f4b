/*
 * Works out what a user may do with a folder or file from three sources: the disk it lies on
 * (owner, circle membership, share), a share of the file itself, and received chats. diskRights
 * answers for the disk alone; rightsOn and rightsOnFile fall back to the plain reading rights for
 * chat readers. The download and copy checks first see whether the user gets in without chats and
 * consult the codes of the chats only if not. Nothing is kept between calls: each answer is put
 * together anew from the store.
 */
#include "ItemAccess.h"

#include "DevServerStore.h"

namespace {

QStringList readingRights()
{
    return {ItemRight::FilePreview, ItemRight::FileDownload, ItemRight::FolderDownload};
}

// Holds no file_dump, folder_dump or file_remark, which belong to chat attachments; a check on a
// disk's owner must therefore not ask for them.
QStringList allRights()
{
    return readingRights()
        + QStringList{ItemRight::FileUpload,   ItemRight::FolderUpload, ItemRight::FileEdit,     ItemRight::FileRename,
                      ItemRight::FileMove,     ItemRight::FileDelete,   ItemRight::FolderCreate, ItemRight::FolderRename,
                      ItemRight::FolderMove,   ItemRight::FolderDelete, ItemRight::ClearRecycle};
}

// What a received chat gives on an item unless other codes were set for the reader.
QStringList receivedDefaults(bool isFolder)
{
    if (isFolder)
        return {ItemRight::FolderDownload, ItemRight::FolderDump};
    return {ItemRight::FileDownload, ItemRight::FileDump};
}

// The codes the chats the user received give him on that very item: on each of his rows
// carrying it those set for him, else the defaults; nothing when none carries it.
QStringList receivedChatCodes(DevServerStore &store, qint64 userId, qint64 itemId, bool isFolder)
{
    if (!store.conversationCarries(userId, itemId, isFolder))
        return {};
    // The codes add up over the chats: if one row sets only file_download and another sets
    // nothing, the second question is true and the defaults add file_dump, with no code listed
    // twice.
    QStringList codes = store.chatCodesSetOn(userId, itemId, isFolder);
    if (store.conversationCarries(userId, itemId, isFolder, true)) {
        for (const QString &code : receivedDefaults(isFolder)) {
            if (!codes.contains(code))
                codes.append(code);
        }
    }
    return codes;
}

// Whether a received chat carrying the folder or one above it gives the folder code.
bool chatsGiveAbove(DevServerStore &store, qint64 userId, const DevFolder &folder, const QString &code)
{
    for (DevFolder step = folder; step.isValid(); step = store.folder(step.parentId)) {
        if (receivedChatCodes(store, userId, step.id, true).contains(code))
            return true;
    }
    return false;
}

// The user's rights on the folder's disk that no chat gives: owner, circle member, share.
QStringList diskRights(DevServerStore &store, const DevUser &user, const DevFolder &folder)
{
    // On a circle's disk membership alone counts: ownerId and shares are not looked at, and a
    // non-member gets nothing. An empty recorded list means that the defaults of the member's
    // permission apply, not that he has no rights.
    if (folder.circleId > 0) {
        const std::optional<DevCircleMember> member = store.circleMember(folder.circleId, user.id);
        if (member)
            return member->rights.isEmpty() ? ItemAccess::defaultRights(member->permission) : member->rights;
    } else if (folder.ownerId == user.id) {
        return allRights();
    } else if (store.isFolderSharedWith(folder.id, user.id)) {
        return readingRights();
    }
    return {};
}

// Whether the user reaches the file without chats, so that their codes do not narrow it.
bool readsWithoutChats(DevServerStore &store, const DevUser &user, const DevFile &file)
{
    return !diskRights(store, user, store.folder(file.folderId)).isEmpty() || store.isFileSharedWith(file.id, user.id);
}

} // namespace

bool ItemAccess::canReadFolder(DevServerStore &store, const DevUser &user, const DevFolder &folder)
{
    if (!folder.isValid() || !user.isValid())
        return false;
    // The disk decides which question is asked: membership for a circle folder, ownership or a
    // share for a personal one. Chats are tried last for both.
    if (folder.circleId > 0 ? store.isCircleMember(folder.circleId, user.id)
                            : folder.ownerId == user.id || store.isFolderSharedWith(folder.id, user.id))
        return true;
    return conversationCarriesFolder(store, user, folder);
}

bool ItemAccess::conversationCarriesFolder(DevServerStore &store, const DevUser &user, const DevFolder &folder)
{
    // A chat with folder 3 also carries folder 9 below it: starting at 9, the climb asks about 9,
    // then its parent, until it meets 3 or runs out of valid parents.
    for (DevFolder step = folder; step.isValid(); step = store.folder(step.parentId)) {
        if (store.conversationCarries(user.id, step.id, true))
            return true;
    }
    return false;
}

bool ItemAccess::canReadFile(DevServerStore &store, const DevUser &user, const DevFile &file)
{
    if (!file.isValid() || !user.isValid())
        return false;
    return file.ownerId == user.id || canReadFolder(store, user, store.folder(file.folderId))
        || store.isFileSharedWith(file.id, user.id) || store.conversationCarries(user.id, file.id, false);
}

bool ItemAccess::canWriteFolder(DevServerStore &, const DevUser &user, const DevFolder &folder)
{
    // A circle folder is refused even to the user in its ownerId; circle disks go by rights.
    return folder.isValid() && user.isValid() && folder.circleId == 0 && folder.ownerId == user.id;
}

bool ItemAccess::canWriteFile(DevServerStore &store, const DevUser &user, const DevFile &file)
{
    if (!file.isValid() || !user.isValid())
        return false;
    const DevFolder folder = store.folder(file.folderId);
    if (folder.circleId > 0 ? may(store, user, folder, ItemRight::FileEdit) : canWriteFolder(store, user, folder))
        return true;
    // Only codes set on the file itself count here; file_edit on a folder above it gives no
    // writing.
    return store.chatCodesSetOn(user.id, file.id, false).contains(ItemRight::FileEdit);
}

QStringList ItemAccess::chatAttachmentCodes(DevServerStore &store, const DevUser &reader, qint64 senderId,
                                            const DevChatAttachment &item)
{
    // An empty list with hasCodes set is an answer too: it offers nothing and does not fall
    // through to the defaults.
    if (item.hasCodes)
        return item.codes;
    if (reader.id != senderId)
        return receivedDefaults(item.isFolder);
    // The sender is offered what he may do with the item himself, not more.
    if (item.isFolder) {
        const DevFolder folder = store.folder(item.itemId);
        if (!canReadFolder(store, reader, folder) || !may(store, reader, folder, ItemRight::FolderDownload))
            return {};
        return {ItemRight::FolderDownload, ItemRight::FolderDump};
    }
    const DevFile file = store.file(item.itemId);
    QStringList codes;
    if (canDownloadFile(store, reader, file))
        codes << ItemRight::FileDownload << ItemRight::FileDump;
    if (canWriteFile(store, reader, file))
        codes << ItemRight::FileEdit << ItemRight::FileRemark;
    // Renaming, deleting and moving follow the disk's rights alone, so a file_edit code from a
    // chat adds file_edit and file_remark above but none of these three.
    const QStringList rights = canReadFile(store, reader, file) ? rightsOnFile(store, reader, file) : QStringList();
    for (const QString &right : {ItemRight::FileRename, ItemRight::FileDelete, ItemRight::FileMove}) {
        if (rights.contains(right))
            codes << right;
    }
    return codes;
}

bool ItemAccess::conversationCarriesFile(DevServerStore &store, const DevUser &user, const DevFile &file)
{
    return file.isValid() && user.isValid()
        && (store.conversationCarries(user.id, file.id, false)
            || conversationCarriesFolder(store, user, store.folder(file.folderId)));
}

// Read gives 3 codes, Edit 13, and the permission between them 9. clear_recycle is in none of
// these, so a member has it only when it is recorded for him.
QStringList ItemAccess::defaultRights(DevCirclePermission permission)
{
    QStringList rights = readingRights();
    if (permission == DevCirclePermission::Read)
        return rights;
    // Members who may upload change the circle's files too, as they always could.
    rights << ItemRight::FileUpload << ItemRight::FolderUpload << ItemRight::FileEdit << ItemRight::FileRename
           << ItemRight::FileMove << ItemRight::FileDelete;
    if (permission == DevCirclePermission::Edit)
        rights << ItemRight::FolderCreate << ItemRight::FolderRename << ItemRight::FolderMove << ItemRight::FolderDelete;
    return rights;
}

QStringList ItemAccess::rightsOn(DevServerStore &store, const DevUser &user, const DevFolder &folder)
{
    if (!folder.isValid() || !user.isValid())
        return {};
    // Chats are asked only when the disk gives nothing, so they do not widen a member's recorded
    // rights. Codes set for a chat's reader are not applied here; canDownloadFile, canCopyFile and
    // canCopyFolder ask for them themselves.
    const QStringList rights = diskRights(store, user, folder);
    if (!rights.isEmpty())
        return rights;
    return conversationCarriesFolder(store, user, folder) ? readingRights() : QStringList();
}

QStringList ItemAccess::rightsOnFile(DevServerStore &store, const DevUser &user, const DevFile &file)
{
    const QStringList rights = rightsOn(store, user, store.folder(file.folderId));
    if (rights.isEmpty() && file.isValid()
        && (store.isFileSharedWith(file.id, user.id) || store.conversationCarries(user.id, file.id, false)))
        return readingRights();
    return rights;
}

bool ItemAccess::may(DevServerStore &store, const DevUser &user, const DevFolder &folder, const QString &right)
{
    return rightsOn(store, user, folder).contains(right);
}

bool ItemAccess::canPreviewFile(DevServerStore &store, const DevUser &user, const DevFile &file)
{
    return canReadFile(store, user, file) && rightsOnFile(store, user, file).contains(ItemRight::FilePreview);
}

bool ItemAccess::canDownloadFile(DevServerStore &store, const DevUser &user, const DevFile &file)
{
    if (!canReadFile(store, user, file))
        return false;
    // rightsOnFile would give a chat reader file_download whatever his codes say, hence the split.
    // If the codes on the file hold only file_dump but a chat carrying the folder above has the
    // defaults, folder_download there still allows the download.
    if (readsWithoutChats(store, user, file))
        return rightsOnFile(store, user, file).contains(ItemRight::FileDownload);
    return receivedChatCodes(store, user.id, file.id, false).contains(ItemRight::FileDownload)
        || chatsGiveAbove(store, user.id, store.folder(file.folderId), ItemRight::FolderDownload);
}

bool ItemAccess::canCopyFile(DevServerStore &store, const DevUser &user, const DevFile &file)
{
    if (!canReadFile(store, user, file))
        return false;
    // Whoever gets in by the disk or a share needs file_download: the owner's rights hold no
    // file_dump, so asking for that would refuse even him.
    if (readsWithoutChats(store, user, file))
        return rightsOnFile(store, user, file).contains(ItemRight::FileDownload);
    return receivedChatCodes(store, user.id, file.id, false).contains(ItemRight::FileDump)
        || chatsGiveAbove(store, user.id, store.folder(file.folderId), ItemRight::FolderDump);
}

bool ItemAccess::canCopyFolder(DevServerStore &store, const DevUser &user, const DevFolder &folder)
{
    if (!canReadFolder(store, user, folder))
        return false;
    // Taken from diskRights and not rightsOn: the latter would hand chat readers folder_download,
    // and the folder_dump question would not be reached.
    const QStringList rights = diskRights(store, user, folder);
    if (!rights.isEmpty())
        return rights.contains(ItemRight::FolderDownload);
    return chatsGiveAbove(store, user.id, folder, ItemRight::FolderDump);
}

bool ItemAccess::canUploadInto(DevServerStore &store, const DevUser &user, const DevFolder &folder)
{
    if (!folder.isValid() || folder.circleId == 0)
        return canWriteFolder(store, user, folder);
    const QStringList rights = rightsOn(store, user, folder);
    return rights.contains(ItemRight::FileUpload) || rights.contains(ItemRight::FolderUpload);
}

bool ItemAccess::canOpenBin(DevServerStore &store, const DevUser &user, const DevFolder &top)
{
    // Only a disk's top folder (parentId 0) stands for its bin. On a circle's disk membership is
    // enough, no right is asked for.
    if (!top.isValid() || !user.isValid() || top.parentId != 0)
        return false;
    return top.circleId > 0 ? store.isCircleMember(top.circleId, user.id) : top.ownerId == user.id;
}
