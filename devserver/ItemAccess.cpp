#include "ItemAccess.h"

#include "DevServerStore.h"

bool ItemAccess::canReadFile(DevServerStore &, const DevUser &user, const DevFile &file)
{
    return file.isValid() && user.isValid() && file.ownerId == user.id;
}

bool ItemAccess::canWriteFolder(DevServerStore &, const DevUser &user, const DevFolder &folder)
{
    return folder.isValid() && user.isValid() && folder.ownerId == user.id;
}
