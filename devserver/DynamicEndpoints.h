#pragma once

#include "DevServerContext.h"

class DevCall;
class DevRouter;

// The circle activity feed, over the records the unread count counts (DevServerStore: one
// rule decides who sees which record):
//   GET /pda/{uid}/dynamic?circle_id=1&order_id=-1|<id>&page_size=1..50 (default 10)
//       -> {dynamic_info: [...], has_next_page}, newest first, the records older than
//          order_id ("-1": from the newest); each {remote_id, user_id, user_name, user_photo,
//          create_timestamp, content, obj_name, obj_type (1 folder, 2 file), disk_type (2 a
//          circle's disk, 1 a share), circle_id, parent_folder_id (a folder: its own id; a
//          file: its folder, "" once gone), file_id (files), file_size}; circle_id is not read
//   GET /pda/{uid}/dynamic?find_type=1&circle_id=1&order_id=-1|<id>&page_size=N
//       -> the same, but only what others shared with the user and is shared with him still,
//          the latest share first ("create_timestamp" is the share's time), the records after
//          order_id in that order; "obj_type" 1 a folder, 0 a file
// Test set-up (admin path, see AdminEndpoints.h for its rules):
//   /admin/dynamic {user_id, circle_id?, content, obj_type?, obj_id?, obj_name?, disk_type?,
//                   file_size?, target_user_id?, create_time?} -> {id}
//                   a record as given, in the maker's company
// Refusals: 4000 an order_id that is not a number, a find_type other than 1.
class DynamicEndpoints
{
public:
    explicit DynamicEndpoints(DevServerContext &context);
    void registerRoutes(DevRouter &router);

private:
    void feed(DevCall &call);
    void addRecord(DevCall &call);

    DevServerContext &_context;
};
