#include "ItemAccess.h"

#include "DevServerStore.h"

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
    // Circle folders have no owner; writing into them arrives with the circle disks.
    return folder.isValid() && user.isValid() && folder.circleId == 0 && folder.ownerId == user.id;
}

bool ItemAccess::canWriteFile(DevServerStore &store, const DevUser &user, const DevFile &file)
{
    if (!file.isValid() || !user.isValid())
        return false;
    const DevFolder folder = store.folder(file.folderId);
    if (folder.circleId > 0) {
        // On a circle disk the members who may upload or edit; members who read only may not.
        const std::optional<DevCirclePermission> permission = store.circlePermission(folder.circleId, user.id);
        return permission && *permission != DevCirclePermission::Read;
    }
    return canWriteFolder(store, user, folder);
}
