#pragma once

#include "DevServerContext.h"

#include <QList>
#include <QString>

class ChatEndpoints;
class DevCall;
class DevRouter;

// Sharing files and folders of one's own disk with colleagues, and withdrawing shares:
//   POST /pda/{uid}/fcommon/share?revision=R and POST /pda/{uid}/fcommon/second_share?revision=R
//        {"action": "share", "share_file_ids": "a,b", "share_folder_ids", "to_users_id",
//         "to_circle_id", "to_dept_id"} (all six, texts; comma lists, "" for none)
//        -> {"message": "分享成功"}. The recipients are the users named, the members of the
//        circles named and everyone in or below the departments named ("0": the whole
//        company), of the caller's company, the caller left out. Each recipient may then read
//        the items (a folder with everything below it), finds one activity record per item in
//        his feed, and gets one chat message from the caller, "我给你分享了下面文件", with the
//        items attached and a notice on his push topic. Refusals: 4000 a key missing or not a
//        text, an unknown user, circle or department; 4003 an item that is not on the
//        caller's own disk; 4004 no such item.
//   DELETE /pda/{uid}/fcommon/{id}/share?obj_type=1 (folder) | obj_type=0 (file)
//        {"users_id": "a,b"} -> {"message": "取消分享成功"}: those users lose the share and
//        the reading it gave, nobody else; withdrawing a share that is not there succeeds.
// Admin (loopback only, see AdminEndpoints): GET /admin/shares?item_id=N (or POST {item_id})
// -> {"shares": [{item_id, is_folder, user_id, sharer_id, share_time}]}, by user id.
class ShareEndpoints
{
public:
    ShareEndpoints(DevServerContext &context, ChatEndpoints &chat);
    void registerRoutes(DevRouter &router);

private:
    void share(DevCall &call);
    void withdraw(DevCall &call);
    void adminShares(DevCall &call);

    DevServerContext &_context;
    ChatEndpoints &_chat;
};
