#pragma once

#include "DevDiskRecords.h"
#include "DevDynamicRecords.h"
#include "DevFileRecords.h"
#include "DevServerContext.h"

#include <QStringList>
#include <QVariantMap>

class DevCall;
class DevRouter;
struct DevUser;

// The folder and file actions of the cloud-disk page, on the user's own disk (paths with an
// empty "revision" query) and on a circle's disk:
//   POST   /pda/{uid}/folder?revision=              {name, parent_folder_id}  -> {id, remote_id}
//   PUT    /pda/{uid}/folder/{id}?revision=         {type: 0, name, parent_folder_id}
//   DELETE /pda/{uid}/folder/{id}?revision=
//   PUT    /pda/{uid}/file/{id}?revision=           {type: 0, name, parent_folder_id}
//   DELETE /pda/{uid}/file/{id}?revision=
//   POST   /pda/{uid}/circle/{cid}/folder           {name, parent_folder_id}  -> {id, remote_id}
//   PUT    /pda/{uid}/circle/{cid}/folder/{id}      {name, parent_folder_id}
//   DELETE /pda/{uid}/circle/{cid}/folder/{id}
//   PUT    /pda/{uid}/circle/{cid}/file/{id}        {name, parent_folder_id}
//   DELETE /pda/{uid}/circle/{cid}/file/{id}
//   POST   /pda/{uid}/fcommon/send   {send_file_ids, send_folder_ids ("," between ids),
//          to_parent_folder_id, circle_id ("-1": the own disk), content} -> {file_ids, folder_ids}
//          copies the items into the target folder, each under a free name; "content" is
//          taken and not kept (the send-to dialog sends it empty, and nothing shows it)
// Renames, deletions and items sent into a circle are recorded in that circle's activity
// feed ("重命名了 <new name>", "删除了 <name>", "发送了 <name>").
// "name" arrives percent-encoded (UTF-8) and must pass ItemName; a parent_folder_id of "-1"
// is the disk's top, an empty one keeps an item where it is. A rename or move on the user's
// own disk raises his sync revision. Deleted items go to their disk's recycle bin, except a
// file whose upload never completed, which is discarded. A DELETE of a file that names a
// "file_version" (even an empty one) deletes that one earlier version, never the file: the
// file and its other versions stay, and the owner's sync revision is raised.
// Refusals: 4000 a body or name that cannot be used (also an empty or unreadable version),
// 4003 a right the user lacks (ItemAccess), 4004 no such circle, item or version on that disk,
// 4010 the current version, 508 the name is taken, 601 no such target folder.
class DiskActionEndpoints
{
public:
    explicit DiskActionEndpoints(DevServerContext &context);
    void registerRoutes(DevRouter &router);
    // Copies the items (each readable with its download right) into the target folder under
    // free names, all or none, and replies {file_ids, folder_ids}; the user needs the upload
    // rights on the target.
    void copyInto(DevCall &call, const QStringList &fileIds, const QStringList &folderIds, const DevFolder &target);
    // The folder a body names on the disk whose top is topId ("-1" the top, nothing current);
    // invalid (the call refused) when the disk holds no such folder.
    DevFolder folderOnDisk(DevCall &call, qint64 topId, const QString &text, qint64 current);

private:
    // The disk a call acts on: the user's own, or the circle's of "{cid}".
    struct Disk
    {
        qint64 topFolderId = 0;
        qint64 circleId = 0;
    };
    bool diskOf(DevCall &call, bool circle, Disk *disk);
    // The name a body sends, decoded; empty (the call refused) when it cannot be used.
    QString usableName(DevCall &call, const QVariantMap &body);
    void createFolder(DevCall &call, bool circle);
    void updateItem(DevCall &call, bool circle, bool isFolder);
    void deleteItem(DevCall &call, bool circle, bool isFolder);
    void deleteVersion(DevCall &call, const DevDiskEntry &file);
    // A change on a circle's disk (circleId > 0) is news in its activity feed: "<verb> <name>".
    void recordActivity(qint64 circleId, qint64 userId, const QString &verb, const DevDynamicObject &object);
    void send(DevCall &call);

    DevServerContext &_context;
};
