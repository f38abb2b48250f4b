#pragma once

#include "DevDiskRecords.h"
#include "DevServerContext.h"

#include <QHash>
#include <QVariantList>

class DevCall;
class DevRouter;
struct DevFolder;
struct DevUser;

// The listings of the cloud-disk page:
//   GET /pda/{uid}/circle?type=T          -> {circles: [{id, name, type, grade, photo, folder_id}]}:
//       the circles of type T (0 organisation, 1 group) the user is a member of; "grade" is
//       the type as text, "photo" empty
//   GET /pda/{uid}/circle/{cid}/member?order_id=O&page_size=N -> {users: [{id, name, photo,
//       permission}], has_next_page}: the members after id O, at most N (100 at most), by
//       id; 4003 for a user who is no member
//   GET /pda/{uid}/circle/{cid}/folder/{id}?get_type=1&order_id=O&page_size=N   id "-1": the
//       circle's top folder -> {parent_permissions, folders, files, has_next_page}: one page of
//       at most N entries (default 100), folders before files, each kind by id, beginning
//       after the entry whose id is O, also when that entry is gone since ("-1" or none: the first page)
//       &has_parent_folders=true adds "parent_folders": [{_id, name}], the folder and those
//       above it up to the circle's top (not included), nearest first;
//       &keyword=K: instead of the page, every entry whose name holds K (letter case ignored,
//       a file's with its extension) at any depth below the folder, "has_next_page" false,
//       each with the locate keys of ChatFileListingEndpoints; members only (4003)
//   GET /pda/{uid}/my_disk/{id}?get_sync_type=2   id "-1": the user's sync disk's top
//       -> {my_disk: {folders, files}}
//   GET /pda/{uid}/my_disk/{id}?get_sync_type=1   the folders only, for choosing a target
//       folder on the user's own disk: id "-1" the top-level folders of his disk, the sync
//       disk's root among them (named "同步盘"), another id a folder on one of them
//       -> {my_disk: {folders, files}}: the files for the chat's picker (none at "-1"), each
//       entry with the locate keys of ChatFileListingEndpoints; &has_parent_folders=true adds
//       "parent_folders" to "my_disk": [{_id, name}], the folder and those above it up to
//       its top-level folder (included), nearest first; [] for "-1"
// Every entry: {id, remote_id, parent_id, type "folder"|"file", name, ext_type, size,
// file_md5, file_version (files), permission_arr, created_timestamp, update_timestamp, time,
// owner_name, last_editor}; a file's name is split by ItemName, a folder's name is whole;
// times "yyyy-MM-dd hh:mm:ss". Permission lists are [{code}], the user's rights on the disk.
// Refusals: 4000 a get_sync_type other than 1 or 2, 4003 a circle the user is no member of,
// 4004 no such circle, 601 no such folder on that disk (or one the user may not read).
class DiskListingEndpoints
{
public:
    explicit DiskListingEndpoints(DevServerContext &context);
    void registerRoutes(DevRouter &router);

    // An entry as the listings send it; names holds the user names already looked up.
    static QVariantMap entryRecord(DevServerStore &store, const DevDiskEntry &entry, const QVariantList &permissions,
                                   QHash<qint64, QString> *names);
    // The user's name, looked up once per reply in names; empty for nobody (0).
    static QString userName(DevServerStore &store, qint64 userId, QHash<qint64, QString> *names);
    // [{code}] of the user's rights on the folder's disk.
    static QVariantList permissionList(DevServerStore &store, const DevUser &user, const DevFolder &folder);

private:
    void circles(DevCall &call);
    void circleMembers(DevCall &call);
    void circleFolder(DevCall &call);
    void myDisk(DevCall &call);
    void myFolders(DevCall &call);

    DevServerContext &_context;
};
