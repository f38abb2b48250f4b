#pragma once

#include "DevServerContext.h"

#include <QVariantMap>

class DevCall;
class DevRouter;

// The message box: what arrived for a user while the client was away, one box per chat
// partner or discussion, and the reads that mark it read.
//   GET /pda/{uid}/msgbox/info_list?type=4|5&tweet_id= -> {"info_list": [box, ...]} the boxes
//       with unread messages (4 one-to-one, 5 discussions), oldest first; a box is
//       {type, title, new_count, content (percent-encoded), sender_name, create_time,
//        message: {from_user_id, from_user_photo, type} | discussion: {id, type, owner_id,
//        circle_id, circle_name}}
//   GET /pda/{uid}/msgbox/user_msg?user_id=N -> {"marked": n} marks the one-to-one box of
//       user N read, or every box with -1
//   GET /pda/{uid}/message/user/{id}?order_id=&page_size=&type=0 and
//   GET /pda/{uid}/discussion/{id}?order_id=&page_size=&type=0&date=0 -> {"messages": [...]
//       newest first (ChatMessageMaps), "has_next_page", "last_id" (newest page only)}; the
//       page before the reader's message order_id, or the newest page (-1), which marks the
//       chat's box read. Discussions add "discussion_id", "is_closed" and "is_quit"; only their
//       members read them, also one who left. A one-to-one partner is a colleague.
// and their test set-up (loopback admin path, see AdminEndpoints.h for the rules):
//   /admin/discussion   {company_id, name, owner_id, type? (0|10|11), circle_id?, circle_name?,
//                        members?: [ids], quit?: [ids], is_closed?} -> {id}; the owner is a member
//   /admin/discussion/state {id, is_closed?, members?: [ids], quit?: [ids]} -> {id}
//   /admin/box_message  {user_id, from_user_id, content, discussion_id?, create_time?} -> {id}
//                       one row of user_id's box; in a discussion, user_id becomes a member
class BoxMessageEndpoints
{
public:
    explicit BoxMessageEndpoints(DevServerContext &context);
    void registerRoutes(DevRouter &router);

private:
    void infoList(DevCall &call);
    void markBoxesRead(DevCall &call);
    void userChat(DevCall &call);
    void discussionChat(DevCall &call);
    void addDiscussion(DevCall &call);
    void addBoxMessage(DevCall &call);
    void changeDiscussion(DevCall &call);

    bool setMembers(qint64 discussionId, const QVariantMap &body);

    void replyChatPage(DevCall &call, qint64 otherUserId, qint64 discussionId);

    DevServerContext &_context;
};
