#pragma once

#include "DevHistoryRecords.h"
#include "DevServerContext.h"

#include <QVariantMap>

class DevCall;
class DevRouter;

// A chat's history as its reader pages and searches it, and the items recently sent in it.
// A one-to-one chat is read with a colleague (never with oneself), a discussion by its
// members (also one who left); reading them marks nothing read.
//   GET /pda/{uid}/message/user/{id}/search and GET /pda/{uid}/discussion/{id}/search
//       ?page_size= (1..200, 10) &order_id= ("", "-1": none) &go= &before= &after= &keyword=
//       &sender_id= ("", "-1": anyone) &date= ("", "0": none, else "yyyy-MM-dd") &type=0
//       -> {"messages": [...] (ChatMessageMaps) newest first, "last_id"}. The page is, in
//       this order of precedence: with before/after, message order_id with up to that many
//       older and newer messages of the whole conversation; go=4 the oldest page; go=1 the
//       messages right before order_id in time; go=2 those right after it; a date with
//       order_id "0" (or none) the oldest page_size messages from that day on; else the
//       newest page. The keyword (a case-sensitive part of "content") and the sender narrow
//       every page but the one around a message, so the pages of a search stay inside its
//       results. "last_id" is the oldest message of the conversation, or of the keyword and
//       sender search's results (the day does not narrow it); left out when there is none.
//   GET /pda/{uid}/message/user/{id}/attachment?type=0&page_size= (20) -> {"boxes": [...]} and
//   GET /pda/{uid}/discussion/{id}/attachment?type=0&page_size= -> {"messages": [...]}: the
//       chat's latest items still there, newest message first, each {"id", "name" (a file's
//       without its extension), "ext_type" (files only), "size" (0 for a folder),
//       "update_timestamp" (its message's time), "is_from_group", "permission_arr" (the codes
//       the reader's pages list, alternately as code texts and as {"code"} maps), "user":
//       {"id", "name"} (the sender)}; "boxes" entries also carry "user_id" (the sender).
class ChatHistoryEndpoints
{
public:
    explicit ChatHistoryEndpoints(DevServerContext &context);
    void registerRoutes(DevRouter &router);

private:
    void userSearch(DevCall &call);
    void discussionSearch(DevCall &call);
    void userAttachments(DevCall &call);
    void discussionAttachments(DevCall &call);

    // The conversation the path names, as a filter of the caller's rows; false after call.fail.
    bool userConversation(DevCall &call, DevHistoryFilter *filter);
    bool discussionConversation(DevCall &call, DevHistoryFilter *filter);
    void replySearch(DevCall &call, DevHistoryFilter filter);
    void replyAttachments(DevCall &call, const DevHistoryFilter &filter, const QString &listKey);

    DevServerContext &_context;
};
