#pragma once

#include "DevFileRecords.h"
#include "DevRecords.h"

class DevServerStore;

// The one place that decides what a user may do with an item; every listing, version,
// download, upload and sync handler asks here. A user reads what lies on his own disk, what
// lies on the disk of a circle he is a member of, and what lies in or below a folder shared
// with him; conversations extend this rule when they arrive. Writing is narrower: a share
// gives read access only.
class ItemAccess
{
public:
    static bool canReadFolder(DevServerStore &store, const DevUser &user, const DevFolder &folder);
    static bool canReadFile(DevServerStore &store, const DevUser &user, const DevFile &file);
    static bool canWriteFolder(DevServerStore &store, const DevUser &user, const DevFolder &folder);
    // A new version, a rename or move, a deletion of the file: the owner of the disk it lies
    // on; on a circle's disk the members whose permission is upload or edit. A share never
    // lets its recipient change a file. Rules that give more write access belong here.
    static bool canWriteFile(DevServerStore &store, const DevUser &user, const DevFile &file);
};
