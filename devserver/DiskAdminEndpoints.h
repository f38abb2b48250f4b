#pragma once

#include "DevServerContext.h"

#include <QVariantMap>

class DevCall;
class DevRouter;

// Test set-up of disks through the admin path (loopback only, JSON bodies, as AdminEndpoints):
//   /admin/circle  {name, members: [user id | {user_id, permission, rights?}], company_id?, type?}
//                  -> {circle_id, folder_id}
//                  a circle with its members and the root folder of its disk; company_id
//                  defaults to the first member's company; type 0 (the default) an
//                  organisation circle, 1 a group circle; a member's permission is "read"
//                  (the default), "upload" or "edit", the last two let him change the
//                  circle's files; rights, a list of codes ("file_prev", "folder_upload",
//                  "clear_recycle", ... see ItemAccess.h), replaces what his permission gives
//   /admin/share   {folder_id | file_id, user_id, share_time?}  shares a folder (and everything
//                  below it) or a file with a user, from its owner, now or at share_time
//                  ("yyyy-MM-dd hh:mm:ss"; a share already there is kept as it is); the user's
//                  activity feed shows it ("共享了文件夹 <name>", "共享了文件 <name>"), dated so
//   /admin/folder  {parent_id, name, creator_id?, create_time?, update_time?} -> {folder_id}  on the
//                  parent's disk (personal or circle)
//   /admin/file    {folder_id, name, content | content_base64, creator_id?, editor_id?, create_time?,
//                  update_time?} -> {file_id}  made and last changed by the disk's owner, now,
//                  unless the ids and times ("yyyy-MM-dd hh:mm:ss") say otherwise
//   /admin/file    {file_id, content | content_base64, editor_id?} -> {file_id, file_version}
//                  the content as the file's next version (the earlier ones are kept)
// Names are stored as given, also those the client's own calls could never create (".." or
// a separator), so tests can show that a client refuses them.
class DiskAdminEndpoints
{
public:
    explicit DiskAdminEndpoints(DevServerContext &context);
    void registerRoutes(DevRouter &router);

private:
    void addCircle(DevCall &call);
    void shareItem(DevCall &call);
    void addFolder(DevCall &call);
    void addFile(DevCall &call);
    void addVersion(DevCall &call, const QVariantMap &body);

    DevServerContext &_context;
};
