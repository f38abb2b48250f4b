#pragma once

#include "DevServerContext.h"

class DevCall;
class DevRouter;

// Folder creation on the personal disk, or (disk_type 2) on the disk of circle_id:
//   POST /pda/{uid}/folders?save_type&disk_type&circle_id&dirname    dirname percent-encoded
//        body {remote_parent_id, folders: [{folder_local_id, name, parent_id}]}; a parent_id
//        is the server id of an existing folder or the folder_local_id of an earlier entry
//        -> {add_folder_result: {success: [{folder_local_id, remote_id, parent_remote_id}]}}
//        in request order; a folder of that name already there is reused, not doubled.
// The whole tree is created or nothing: a bad entry refuses the request (4000), a receiving
// folder that is not the caller's own (not on that circle's disk) gives 601, a circle member
// without the "folder_upload" right 4003, an unknown circle 4004. remote_parent_id empty or
// "-1" names a circle's top.
class FolderEndpoints
{
public:
    explicit FolderEndpoints(DevServerContext &context);
    void registerRoutes(DevRouter &router);

private:
    void createFolders(DevCall &call);

    DevServerContext &_context;
};
