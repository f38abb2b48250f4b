#pragma once

#include "DevServerContext.h"

#include <QString>

class DevCall;
class DevRouter;
struct DevSyncItem;
struct DevUser;

// Test set-up of a user's sync disk, as another client would change it (admin path, loopback
// only, see AdminEndpoints.h for the rules of the admin calls). Paths are relative to the
// disk's top, "/" between names:
//   /admin/disk       {user_id, op, path, content?, name?, folder?, time?}
//                     op create (content base64; folders on the way are made) | mkdir | write |
//                     append | rename (name) | move (folder, "" the top) | remove |
//                     set_time (time "yyyy-MM-dd hh:mm:ss")  -> {remote_id}
//   /admin/disk/tree  {user_id} -> {revision, sync_disk_id, items: [{path, is_dir, size, md5, remote_id,
//                     version}]}, parents before children
// Every change bumps the user's sync revision like a change by a client would.
class SyncDiskAdminEndpoints
{
public:
    explicit SyncDiskAdminEndpoints(DevServerContext &context);
    void registerRoutes(DevRouter &router);

private:
    void change(DevCall &call);
    void tree(DevCall &call);
    // The item at path on the user's disk; invalid when there is none.
    DevSyncItem itemAt(const DevUser &user, const QString &path);
    // The folder at path ("" the top), made with its parents when missing and make is set; 0 when none.
    qint64 folderAt(const DevUser &user, const QString &path, bool make);

    DevServerContext &_context;
};
