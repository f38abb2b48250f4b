#pragma once

#include "DevFileRecords.h"
#include "DevRecords.h"

class DevServerStore;

// The one place that decides whether a user may read an item; every listing, version and
// download handler asks here. Today a user reads what lies on his own disk; circles,
// shares and conversations extend this rule when they arrive.
class ItemAccess
{
public:
    static bool canReadFile(DevServerStore &store, const DevUser &user, const DevFile &file);
    static bool canWriteFolder(DevServerStore &store, const DevUser &user, const DevFolder &folder);
};
