#pragma once

#include "DevServerContext.h"

#include <QVariantMap>

class DevCall;
class DevRouter;
struct DevFolder;

// The whole tree of one folder, for folder downloads and the sync's folder lookup:
//   GET /pda/{uid}/folder/{id}?share_user_id=X              a folder of user X's disk: the
//       caller's own (X empty or the caller) or one shared with the caller
//   GET /pda/{uid}/circle/{cid}/folder/{id}/download        a folder of a circle disk; members only
//   -> {folder_info: {folder: [{folder_id, parent_folder_id, name, created_timestamp, note}],
//                     file: [{file_id, parent_folder_id, name, ext_type, size, file_version,
//                             note, created_timestamp}]}}
// "folder" starts with the folder asked for, every folder after its parent; a file's name
// comes without its extension, which is ext_type (empty when the name has none). Names are
// sent as stored: a client checks them before it makes a path of them.
// Refusals: 601 a folder the caller may not read (or none), 4004 no such circle, 4003 a
// circle the caller is no member of.
class FolderListingEndpoints
{
public:
    explicit FolderListingEndpoints(DevServerContext &context);
    void registerRoutes(DevRouter &router);

private:
    void listUserFolder(DevCall &call);
    void listCircleFolder(DevCall &call);
    QVariantMap treeOf(const DevFolder &top);

    DevServerContext &_context;
};
