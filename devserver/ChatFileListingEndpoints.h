#pragma once

#include "DevDiskRecords.h"
#include "DevServerContext.h"

#include <QList>
#include <QVariantList>
#include <QVariantMap>

class DevCall;
class DevRouter;
class DevServerStore;
struct DevUser;

// What the chat's cloud-file picker asks beyond the disk listings, and the helpers the disk
// listings (DiskListingEndpoints) use for the picker's additions:
//   GET /pda/{uid}/my_disk/0/search?folder_id=F&key=K -> {my_disk: {folders, files}}: the
//       items whose name (a file's with its extension) holds K, letter case ignored, at any
//       depth below folder F of the user's own disk; F empty or "-1": the whole own disk, its
//       top-level folders among the candidates (the sync disk's root named "同步盘"). Folders
//       first, each kind by id; entries as the disk listings send them, with the locate keys.
// The locate keys tell the picker which folder to list to show a hit: "parent_remote_id" on
// a folder, "folder_remote_id" on a file, the id of the folder it lies in ("-1" for the top
// of the disk as the picker lists it).
// Refusals: 4000 K empty, 601 F not a folder of the user's own disk.
class ChatFileListingEndpoints
{
public:
    explicit ChatFileListingEndpoints(DevServerContext &context);
    void registerRoutes(DevRouter &router);

    // [{_id, name}] of the folder and each folder above it, nearest first, up to topId (not
    // included; 0: up to the disk's root folder, which is included). The sync disk's root is
    // named "同步盘". Stops below a folder the user may not read, so a folder that reached
    // him through a chat or a share names nothing above it.
    static QVariantList parentFolders(DevServerStore &store, const DevUser &user, qint64 folderId, qint64 topId);
    // The entry with its locate key; parentId equal to shownTopId (or 0) is sent as "-1".
    static QVariantMap withLocateKeys(QVariantMap entry, const DevDiskEntry &item, qint64 shownTopId);
    // The items at any depth below the folder whose names hold key (letter case ignored),
    // folders first, each kind by id.
    static QList<DevDiskEntry> entriesNamed(DevServerStore &store, qint64 folderId, const QString &key);
    // The name the picker shows for a folder: the sync disk's root is "同步盘".
    static QString shownFolderName(const DevUser &user, const DevDiskEntry &folder);

private:
    void searchMyDisk(DevCall &call);

    DevServerContext &_context;
};
