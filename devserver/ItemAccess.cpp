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
    if (folder.circleId > 0)
        return store.isCircleMember(folder.circleId, user.id);
    return folder.ownerId == user.id || store.isFolderSharedWith(folder.id, user.id);
}

bool ItemAccess::canReadFile(DevServerStore &store, const DevUser &user, const DevFile &file)
{
    if (!file.isValid() || !user.isValid())
        return false;
    return file.ownerId == user.id || canReadFolder(store, user, store.folder(file.folderId));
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
    if (folder.circleId > 0)
        return may(store, user, folder, ItemRight::FileEdit);
    return canWriteFolder(store, user, folder);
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
        if (!member)
            return {};
        return member->rights.isEmpty() ? defaultRights(member->permission) : member->rights;
    }
    if (folder.ownerId == user.id)
        return allRights();
    return store.isFolderSharedWith(folder.id, user.id) ? readingRights() : QStringList();
}

bool ItemAccess::may(DevServerStore &store, const DevUser &user, const DevFolder &folder, const QString &right)
{
    return rightsOn(store, user, folder).contains(right);
}

bool ItemAccess::canPreviewFile(DevServerStore &store, const DevUser &user, const DevFile &file)
{
    return canReadFile(store, user, file) && may(store, user, store.folder(file.folderId), ItemRight::FilePreview);
}

bool ItemAccess::canDownloadFile(DevServerStore &store, const DevUser &user, const DevFile &file)
{
    return canReadFile(store, user, file) && may(store, user, store.folder(file.folderId), ItemRight::FileDownload);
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
