#pragma once

#include "DevBoxMessageRecords.h"
#include "DevServerContext.h"
#include "DiskActionEndpoints.h"
#include "PushNoticeQueue.h"

#include <QString>
#include <QVariantMap>

class DevCall;
class DevRouter;
struct DevUser;

// Posting chat messages, and telling their recipients through the push broker.
//   POST /pda/{uid}/message/user/{id} and POST /pda/{uid}/discussion/{id}
//        ?order_id=&page_size=&uniqkey=&recordId= with {"send_content", "file_ids": "a,b",
//        "folder_ids", "group_file_ids", "group_folder_ids"} (own-disk items, circle items; an
//        item named twice is carried once, more than 1,000 items are refused)
//        -> {"messages": [...]} the sender's messages after order_id (-1: the newest), at most
//        page_size, oldest first. Each recipient (the partner, or every present member of the
//        discussion but the sender) gets the message in his box and a notice on his topic (his
//        user id): {"type":"3"} one-to-one, {"type":"5"} discussion. A recordId already stored
//        for the sender in that chat stores nothing new. The message is stamped with the
//        server's time; a "create_time" in the body is ignored.
//   GET /pda/{uid}/message?order_id=asc|desc&page_size=&ids= -> {"messages": [{"from_user_id",
//        "from_user_name", "photo", "time"}]}: the reader's latest page_size one-to-one
//        correspondents (the partner, never the reader), "asc": the latest last; "ids" is not read
//   POST /pda/{uid}/fcommon/{id}/copy?revision= {type: "share_file"|"circle_file"|"share_folder"|
//        "circle_folder", to_parent_folder_id ("-1": the top)} -> {file_ids, folder_ids}: copies
//        an item the user may read (a chat of his may carry it) into his own disk: a folder of
//        his sync disk, or of another top-level folder of his (DiskListingEndpoints, get_sync_type=1)
// and their test set-up (loopback admin path, see AdminEndpoints.h for the rules):
//   /admin/chat_message {from_user_id, user_id | discussion_id, content, file_ids?, folder_ids?,
//                        group_file_ids?, group_folder_ids?, create_time? ("yyyy-MM-dd hh:mm:ss",
//                        else now)} -> {id} the sender's row: a post as that user, with the same
//                        checks and notices
//   /admin/push_hold    {hold} -> {released}: while held, notices wait (one per topic and kind);
//                        releasing hands them to the publisher. Answers once the notices not
//                        held are out (published or dropped), so a test that calls it sees
//                        only the notices of what it does next.
//   /admin/chat_permission {user_id (the reader), item_id, is_folder?, message_id? (his row; 0 or
//                        none: every row of his carrying the item), permission_arr: [code, ...] |
//                        null (the defaults again)} -> {updated}: the codes his pages list for
//                        the attachment; "file_edit" lets him upload new versions of the file
class ChatEndpoints
{
public:
    explicit ChatEndpoints(DevServerContext &context);
    void registerRoutes(DevRouter &router);
    // Tells the recipients of one-to-one messages stored by another endpoint (a share's
    // notice), as a post tells its own: held back while /admin/push_hold holds.
    void notifyUsers(const QList<qint64> &recipients);

private:
    void postUserMessage(DevCall &call);
    void postDiscussionMessage(DevCall &call);
    void copyItem(DevCall &call);
    void recentPartnerPhotos(DevCall &call);
    void adminChatMessage(DevCall &call);
    void adminPushHold(DevCall &call);
    void adminChatPermission(DevCall &call);

    void replyToSender(DevCall &call, const DevChatPost &post);
    // Checks and stores the post (its createTime as the caller set it, empty: now), then
    // queues its recipients' notices; the sender's row id, 0 after call.fail.
    qint64 post(DevCall &call, const DevUser &sender, DevChatPost post, const QVariantMap &body);
    bool refused(DevCall &call, const DevUser &sender, const DevChatPost &post);
    void notify(const QList<qint64> &recipients, const QString &kind);

    DevServerContext &_context;
    DiskActionEndpoints _diskActions; // its copy into the own disk
    PushNoticeQueue _notices;
};
