#include "ItemAccess.h"

#include "DevServerStore.h"

namespace {

QStringList readingRights()
{
    return {ItemRight::FilePreview, ItemRight::FileDownload, ItemRight::FolderDownload};
}

QStringList allRights()
{
    return readingRights()
        + QStringList{ItemRight::FileUpload,   ItemRight::FolderUpload, ItemRight::FileEdit,     ItemRight::FileRename,
                      ItemRight::FileMove,     ItemRight::FileDelete,   ItemRight::FolderCreate, ItemRight::FolderRename,
                      ItemRight::FolderMove,   ItemRight::FolderDelete, ItemRight::ClearRecycle};
}

} // namespace

bool ItemAccess::canReadFolder(DevServerStore &store, const DevUser &user, const DevFolder &folder)
{
    if (!folder.isValid() || !user.isValid())
        return false;
    if (folder.circleId > 0 ? store.isCircleMember(folder.circleId, user.id)
                            : folder.ownerId == user.id || store.isFolderSharedWith(folder.id, user.id))
        return true;
    return conversationCarriesFolder(store, user, folder);
}

bool ItemAccess::conversationCarriesFolder(DevServerStore &store, const DevUser &user, const DevFolder &folder)
{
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
    return folder.isValid() && user.isValid() && folder.circleId == 0 && folder.ownerId == user.id;
}

bool ItemAccess::canWriteFile(DevServerStore &store, const DevUser &user, const DevFile &file)
{
    if (!file.isValid() || !user.isValid())
        return false;
    const DevFolder folder = store.folder(file.folderId);
    if (folder.circleId > 0 ? may(store, user, folder, ItemRight::FileEdit) : canWriteFolder(store, user, folder))
        return true;
    return store.chatCodesSetOn(user.id, file.id, false).contains(ItemRight::FileEdit);
}

QStringList ItemAccess::chatAttachmentCodes(const DevUser &reader, qint64 senderId, const DevChatAttachment &item)
{
    if (item.hasCodes)
        return item.codes;
    if (item.isFolder)
        return {ItemRight::FolderDownload, ItemRight::FolderDump};
    if (reader.id != senderId)
        return {ItemRight::FileDownload, ItemRight::FileDump};
    return {ItemRight::FileDownload, ItemRight::FileDump,   ItemRight::FileEdit, ItemRight::FileRemark,
            ItemRight::FileRename,   ItemRight::FileDelete, ItemRight::FileMove};
}

bool ItemAccess::conversationCarriesFile(DevServerStore &store, const DevUser &user, const DevFile &file)
{
    return file.isValid() && user.isValid()
        && (store.conversationCarries(user.id, file.id, false)
            || conversationCarriesFolder(store, user, store.folder(file.folderId)));
}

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
    if (folder.circleId > 0) {
        const std::optional<DevCircleMember> member = store.circleMember(folder.circleId, user.id);
        if (member)
            return member->rights.isEmpty() ? defaultRights(member->permission) : member->rights;
    } else if (folder.ownerId == user.id) {
        return allRights();
    } else if (store.isFolderSharedWith(folder.id, user.id)) {
        return readingRights();
    }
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
    return canReadFile(store, user, file) && rightsOnFile(store, user, file).contains(ItemRight::FileDownload);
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
    if (!top.isValid() || !user.isValid() || top.parentId != 0)
        return false;
    return top.circleId > 0 ? store.isCircleMember(top.circleId, user.id) : top.ownerId == user.id;
}
