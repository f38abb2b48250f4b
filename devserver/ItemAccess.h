#pragma once

#include "DevFileRecords.h"
#include "DevRecords.h"

class DevServerStore;

// The one place that decides whether a user may read an item; every listing, version and
// download handler asks here. A user reads what lies on his own disk, what lies on the disk
// of a circle he is a member of, and what lies in or below a folder shared with him;
// conversations extend this rule when they arrive.
class ItemAccess
{
public:
    static bool canReadFolder(DevServerStore &store, const DevUser &user, const DevFolder &folder);
    static bool canReadFile(DevServerStore &store, const DevUser &user, const DevFile &file);
    static bool canWriteFolder(DevServerStore &store, const DevUser &user, const DevFolder &folder);
};
