#pragma once

#include "DevServerContext.h"

class DevCall;
class DevRouter;

// The share pages' listings: who an item is shared with, who shared with the user, what the
// user shared, and what one colleague shared with him.
//   GET /pda/{uid}/fcommon/{id}/get_shared_user?type=folder|file
//       -> {users: [{id, name, photo, signature}]}: the users the item is shared with, by id;
//       only the item's owner may ask
//   GET /pda/{uid}/pc_received/show_time -> {users: [{id, name, photo, time}]}: the colleagues
//       who shared items with the user that are still there, the latest share ("time") first
//   GET /pda/{uid}/fcommon/share/get_shared_obj?type=0&key= -> {share_info: {file: [...],
//       folder: [...]}}: what the user shared and is still there, each item once, by id; "key"
//       is not read
//   GET /pda/{uid}/received/{sid}/folder/{id}?get_type=2&order_id=-1&page_size=100
//       -> {folders, files, has_next_page: false}: id "-1" what user {sid} shared with the user
//       (items that are still there), another id a folder below one he shared with the user or
//       sent him in a chat; order_id and page_size are not read (one page of everything)
// Entries as the disk listings send them (DiskListingEndpoints::entryRecord; a file's name
// without its extension in "ext_type"); those of "received" carry "disk_type": 1 and the
// user's reading rights in "permission_arr", those of "get_shared_obj" none.
// Refusals: 4000 a type or get_type other than those above; 4003 an item of another owner;
// 4004 no such item; 601 a folder that did not reach the user from {sid} (or is gone).
class SharePageEndpoints
{
public:
    explicit SharePageEndpoints(DevServerContext &context);
    void registerRoutes(DevRouter &router);

private:
    void sharees(DevCall &call);
    void sharers(DevCall &call);
    void sharedObjects(DevCall &call);
    void receivedFolder(DevCall &call);

    DevServerContext &_context;
};
