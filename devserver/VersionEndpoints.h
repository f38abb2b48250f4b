#pragma once

#include "DevServerContext.h"

class DevCall;
class DevRouter;

// The kept versions of a file, as the version history window lists and restores them. The
// paths carry no circle id: the file is found by its id (files and folders never share one)
// and ItemAccess decides who may see or change it.
//   GET /pda/{uid}/file/{id}?file_version=        (the parameter must be present)
//       -> {files: [{name, ext_type, size, created_timestamp, file_version, md5}]} oldest
//          first, each under the file's current name; for whoever may read the file
//   PUT /pda/{uid}/file/{id}/recover?revision=&file_version=N              a file of the own disk
//   PUT /pda/{uid}/file/{id}/circle_file_recover?revision=&file_version=N  a circle's file,
//       for members with the upload right
//       -> {file_version: the new number}: version N's content becomes the file's next version
//          (the versions before stay), which raises the owner's sync revision
// Deleting one version is a DELETE of the file naming "file_version" (DiskActionEndpoints).
// Refusals: 4000 an empty or unreadable version, 4003 a right the user lacks, 4004 no such
// file (on that kind of disk) or version.
class VersionEndpoints
{
public:
    explicit VersionEndpoints(DevServerContext &context);
    void registerRoutes(DevRouter &router);

private:
    void list(DevCall &call);
    void recover(DevCall &call, bool circle);

    DevServerContext &_context;
};
