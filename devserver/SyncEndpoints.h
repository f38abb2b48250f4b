#pragma once

#include "DevServerContext.h"

#include <QHash>
#include <QVariantList>

class DevCall;
class DevRouter;
struct DevUser;

// The sync interface of the personal (sync) disk:
//   PUT /pda/{uid}/sync?get_sync_type=3
//       body {revision, change_set: [{sync_action, sync_type, file|folder: {...}}]} with
//         delete {remote_id}; update {remote_id, parent_remote_id, name, ext_type?};
//         add (folders) {folder_local_id, parent_remote_id, name}; names percent-encoded
//       -> {sync_info: {revision, total_size, used_size, change_set}}: every item of the
//          user's disk changed after the given revision (by this request, another client,
//          the transfer and folder endpoints or the admin path): deletions first, then
//          the items by depth, each {sync_action add|update|modify|delete, sync_type,
//          sync_action_type, file|folder: {remote_id, parent_remote_id, name, ext_type,
//          file_version, size, upload_state, note, created_timestamp, folder_local_id}};
//          a folder this request created (or found there under its name) carries the
//          folder_local_id it was sent with.
// Deleted items are kept in the recycle bin of the disk (RecycleEndpoints), from where the
// user may restore them. A request is applied whole or not at all: a name with a separator, "." or "..", an empty
// name, or an entry of unknown kind refuses it (4000). An entry whose item or parent is no
// longer on the disk, or whose new name is taken, is left out: the reply then carries the
// server's state of the item.
class SyncEndpoints
{
public:
    explicit SyncEndpoints(DevServerContext &context);
    void registerRoutes(DevRouter &router);

private:
    void sync(DevCall &call);
    QVariantList changeSet(const DevUser &user, qint64 sinceRevision, const QHash<qint64, QString> &madeFolders);

    DevServerContext &_context;
};
