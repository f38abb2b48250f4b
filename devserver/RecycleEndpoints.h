#pragma once

#include "DevFileRecords.h"
#include "DevServerContext.h"

#include <QList>
#include <QString>

class DevCall;
class DevRouter;
struct DevUser;

// The recycle bins, one per disk (a disk's id is the id of its top folder):
//   GET    /pda/{uid}/recycle/workspace          -> {disks: [{id, name (percent-encoded UTF-8),
//          type "my_disk"|"dept_disk"|"lisan_disk", has_permission}]}: the user's own disk, then
//          the disks of his organisation circles (dept) and group circles (lisan);
//          has_permission: he may empty the bin
//   GET    /pda/{uid}/recycle/{disk}?disk_type=K  -> {recycle_bin_datas: [{id, name, ext_type,
//          type "folder"|"file", size, owner_name, last_editor, created_timestamp,
//          update_timestamp, delete_timestamp, path}]} (path: the folder it lay in)
//   PUT    /pda/{uid}/recycle/{disk}/{id}         -> {recover_path}: restored into the folder it
//          lay in (made again when gone) under a free name; recover_path is its new path
//   DELETE /pda/{uid}/recycle/delete/{disk}      empties the bin
//   DELETE /pda/{uid}/recycle/delete/{disk}/{ids} deletes the entries ("_" between ids) for good
// "workspace" and "delete" are literal segments, never taken as a disk id. Who may look into
// a bin, restore from it (the right to delete that kind of item) and delete from it for good
// (the right to empty it) is ItemAccess's rule. Refusals: 4003 no such right, 4004 no such
// disk or entry (the whole request is refused; nothing is deleted).
class RecycleEndpoints
{
public:
    explicit RecycleEndpoints(DevServerContext &context);
    void registerRoutes(DevRouter &router);

private:
    void workspace(DevCall &call);
    void list(DevCall &call);
    void restore(DevCall &call);
    void empty(DevCall &call);
    void deleteEntries(DevCall &call);
    // The top folder of a bin the user may look into; invalid (with the refusal set) otherwise.
    DevFolder binDisk(DevCall &call);
    // The top folder of a bin the user may also empty; invalid (with the refusal set) otherwise.
    DevFolder clearableBin(DevCall &call, const QString &refusal);
    void purge(DevCall &call, const QList<qint64> &entryIds);

    DevServerContext &_context;
};
