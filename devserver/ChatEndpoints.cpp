/*
 * Takes in chat messages and serves the requests around them: copying a chat item to the user's
 * own disk, listing recent correspondents, and the admin calls that set up tests. Posts to a user,
 * posts to a discussion and admin posts all run through post(), which reads the attachments, lets
 * refused() check them, stores the message and queues the notices. A helper that fails has already
 * answered the call, so its caller returns without replying. The notice queue is the state shared
 * between calls: posts fill it, and the hold switch stops or releases it.
 */
#include "ChatEndpoints.h"

#include "ChatMessageMaps.h"
#include "DevCall.h"
#include "DevResultCode.h"
#include "DevRouter.h"
#include "DevServerConfig.h"
#include "DevServerStore.h"
#include "ItemAccess.h"
#include "PushPublisher.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>

namespace {

// Upper bound of page_size, both for the messages returned after a post and for the list of
// correspondents.
const int kLargestPage = 200;
// Each attachment costs every reader's pages several hundred bytes: a page of messages that
// carry this many stays far below what the client accepts as one reply.
const int kMostAttachments = 1000;
// Used only to check an admin post's create_time; the text itself is passed on as it was given.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
// A silent broker costs a batch a few seconds; a working one takes about a tenth of a second
// per notice, so only a fan-out of well over a hundred recipients is waited for in part.
const int kLongestNoticeWaitMs = 15000;
// The kind tells the client which sort of chat has news. The payload is built from the kind alone,
// so a notice carries neither the message nor its sender.
const QString kUserNotice = QStringLiteral("3");
const QString kDiscussionNotice = QStringLiteral("5");

// Ids as the client sends them ("a,b") or as a test writes them (a JSON array).
QList<qint64> idsOf(const QVariant &value, bool *ok)
{
    // The flag in ok is only ever cleared here, so the caller must start it as true and can share
    // it between several calls.
    QStringList texts;
    if (value.type() == QVariant::List) {
        for (const QVariant &id : value.toList())
            texts.append(id.toString());
    } else {
        // Skipping empty parts makes a missing key an empty list instead of an error, and "5,,7"
        // reads as 5 and 7. An empty string inside a JSON array is not skipped and counts as
        // invalid.
        texts = value.toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    QList<qint64> ids;
    for (const QString &text : texts) {
        bool valid = false;
        // An unreadable id is still appended, as 0: "5,x" gives 5 and 0 with ok false. The list
        // must not be used unless ok is still true.
        ids.append(text.trimmed().toLongLong(&valid));
        *ok = *ok && valid;
    }
    return ids;
}

// Files, then folders, in the order the ids came; own-disk keys first, then the circle keys.
// An item named again (under the same or another key) is carried once, where first named.
bool readAttachments(const QVariantMap &body, QList<DevChatAttachment> *items)
{
    bool ok = true;
    // The kind is part of the key, so file 7 and folder 7 count as two items, while file 7 named
    // under both file keys is one.
    QSet<QPair<qint64, bool>> seen;
    const struct
    {
        const char *key;
        bool isFolder;
        bool fromGroup;
    } keys[] = {{"file_ids", false, false}, {"group_file_ids", false, true}, {"folder_ids", true, false},
                {"group_folder_ids", true, true}};
    // The order of the table decides which key wins. With file_ids "5,7" and group_file_ids "7,9"
    // the result is 5 and 7 from the own disk, then 9 from the circle.
    for (const auto &key : keys) {
        const QList<qint64> ids = idsOf(body.value(QLatin1String(key.key)), &ok);
        for (qint64 id : ids) {
            if (!seen.contains({id, key.isFolder})) {
                seen.insert({id, key.isFolder});
                items->append({id, key.isFolder, key.fromGroup});
            }
        }
    }
    // One bad id under any of the four keys makes the whole result false, although the items read
    // so far are already in the list.
    return ok;
}

} // namespace

ChatEndpoints::ChatEndpoints(DevServerContext &context)
    : _context(context)
    , _diskActions(context)
    , _notices(context.config.mqttUrl)
{
}

void ChatEndpoints::registerRoutes(DevRouter &router)
{
    // The handlers keep a plain pointer to this object, so it must outlive the router's use of
    // them.
    auto bind = [this](void (ChatEndpoints::*method)(DevCall &)) {
        return [this, method](DevCall &call) { (this->*method)(call); };
    };
    router.add("POST", QStringLiteral("/pda/{uid}/message/user/{id}"), DevAccess::User,
               bind(&ChatEndpoints::postUserMessage));
    router.add("POST", QStringLiteral("/pda/{uid}/discussion/{id}"), DevAccess::User,
               bind(&ChatEndpoints::postDiscussionMessage));
    router.add("POST", QStringLiteral("/pda/{uid}/fcommon/{id}/copy"), DevAccess::User, bind(&ChatEndpoints::copyItem));
    router.add("GET", QStringLiteral("/pda/{uid}/message"), DevAccess::User,
               bind(&ChatEndpoints::recentPartnerPhotos));
    router.add("POST", QStringLiteral("/admin/chat_message"), DevAccess::Admin, bind(&ChatEndpoints::adminChatMessage));
    router.add("POST", QStringLiteral("/admin/push_hold"), DevAccess::Admin, bind(&ChatEndpoints::adminPushHold));
    router.add("POST", QStringLiteral("/admin/chat_permission"), DevAccess::Admin,
               bind(&ChatEndpoints::adminChatPermission));
}

void ChatEndpoints::postUserMessage(DevCall &call)
{
    QVariantMap body;
    call.jsonBody(&body);
    DevChatPost post;
    // An id that is not a number becomes 0, which refused() turns down as a bad request.
    post.partnerId = call.param(QStringLiteral("id")).toLongLong();
    post.recordId = call.query(QStringLiteral("recordId"));
    // The local variable hides the method of the same name, hence the explicit this. A result of 0
    // means the call has already failed; a repeated send returns the stored row's id and so gets
    // the normal reply as well.
    if (this->post(call, call.user(), post, body))
        replyToSender(call, post);
}

void ChatEndpoints::postDiscussionMessage(DevCall &call)
{
    QVariantMap body;
    call.jsonBody(&body);
    DevChatPost post;
    post.discussionId = call.param(QStringLiteral("id")).toLongLong();
    post.recordId = call.query(QStringLiteral("recordId"));
    // Further down, a discussionId of 0 means a one-to-one chat, so a bad id has to be stopped
    // before post() could take it for one.
    if (post.discussionId <= 0)
        return call.fail(DevResultCode::BadRequest, QStringLiteral("请求参数错误"));
    if (this->post(call, call.user(), post, body))
        replyToSender(call, post);
}

// Only the chat's ids are read from the post, which is why the callers can pass their own copy,
// without the sender, content and attachments that post() filled in.
void ChatEndpoints::replyToSender(DevCall &call, const DevChatPost &post)
{
    bool known = false;
    qint64 afterId = call.query(QStringLiteral("order_id")).toLongLong(&known);
    // A missing or unreadable page_size converts to 0 and is raised to 1; 500 is cut to 200.
    const int pageSize = qBound(1, call.query(QStringLiteral("page_size")).toInt(), kLargestPage);
    // Without a readable order_id the query falls back to -1, the newest messages. An explicit 0
    // is kept as 0, because the conversion flag decides and not the value.
    const QList<DevBoxMessage> messages = _context.store.conversationAfter(
        call.user().id, post.partnerId, post.discussionId, known ? afterId : -1, pageSize);
    call.reply({{QStringLiteral("messages"), ChatMessageMaps::messages(_context.store, call.user(), messages)}});
}

// The post is taken by value: sender, text and attachments are filled in on this copy, whatever
// the caller had set there. The chat ids, recordId and createTime must be set beforehand.
qint64 ChatEndpoints::post(DevCall &call, const DevUser &sender, DevChatPost post, const QVariantMap &body)
{
    post.senderId = sender.id;
    post.content = body.value(QStringLiteral("send_content")).toString();
    if (!readAttachments(body, &post.attachments)) {
        call.fail(DevResultCode::BadRequest, QStringLiteral("请求参数错误"));
        return 0;
    }
    // Counted after repeats were dropped: 1,200 ids of which 300 are repeats leave 900 items and
    // pass.
    if (post.attachments.size() > kMostAttachments) {
        call.fail(DevResultCode::BadRequest, QStringLiteral("一条消息最多发送%1个文件和文件夹").arg(kMostAttachments));
        return 0;
    }
    // Text alone or attachments alone are enough. The text is not trimmed, so a single space
    // counts as content.
    if (post.content.isEmpty() && post.attachments.isEmpty()) {
        call.fail(DevResultCode::BadRequest, QStringLiteral("消息内容不能为空"));
        return 0;
    }
    // These checks come before the lookup of a repeated send, so a repeat from someone who has
    // since left the discussion is refused and not answered with the stored row.
    if (refused(call, sender, post))
        return 0;
    // A send repeated because its reply was lost.
    if (const qint64 stored = _context.store.storedChatRecord(post))
        return stored;
    // Filled by the store while it adds the message, so the notices go to the recipients the store
    // determined for this very message.
    QList<qint64> recipients;
    const qint64 id = _context.store.addChatMessage(post, &recipients);
    // Returning before notify() keeps recipients from being told of a message they could not
    // fetch.
    if (!id) {
        call.fail(DevResultCode::Internal, QStringLiteral("the message was not stored"));
        return 0;
    }
    notify(recipients, post.discussionId > 0 ? kDiscussionNotice : kUserNotice);
    return id;
}

// Returns true only after call.fail, so the caller must not answer again. A positive discussionId
// selects the discussion rules, and partnerId is then not looked at.
bool ChatEndpoints::refused(DevCall &call, const DevUser &sender, const DevChatPost &post)
{
    if (post.discussionId > 0) {
        const DevDiscussion discussion = _context.store.discussion(post.discussionId);
        if (!discussion.isValid()) {
            call.fail(DevResultCode::NotFound, QStringLiteral("讨论组不存在"));
            return true;
        }
        // Having once been a member is not enough to post. Membership is tested before the closed
        // state, so an outsider is not told whether the discussion is closed.
        if (_context.store.discussionMembership(post.discussionId, sender.id) != DevMembership::Present) {
            call.fail(DevResultCode::Forbidden, QStringLiteral("您已不在该讨论组中"));
            return true;
        }
        if (discussion.isClosed) {
            call.fail(DevResultCode::Forbidden, QStringLiteral("讨论组已关闭"));
            return true;
        }
    } else {
        if (post.partnerId <= 0 || post.partnerId == sender.id) {
            call.fail(DevResultCode::BadRequest, QStringLiteral("请求参数错误"));
            return true;
        }
        const DevUser partner = _context.store.user(post.partnerId);
        // A user of another company gets the same answer as an unknown id.
        if (!partner.isValid() || partner.companyId != sender.companyId) {
            call.fail(DevResultCode::NotFound, QStringLiteral("用户不存在"));
            return true;
        }
    }
    // Nothing is stored unless the sender may read every item he sends.
    for (const DevChatAttachment &item : post.attachments) {
        // The first unreadable item refuses the whole message. The reply names its id but does not
        // tell a missing item from a forbidden one.
        const bool readable = item.isFolder
            ? ItemAccess::canReadFolder(_context.store, sender, _context.store.folder(item.itemId))
            : ItemAccess::canReadFile(_context.store, sender, _context.store.file(item.itemId));
        if (!readable) {
            const QString text = item.isFolder ? QStringLiteral("文件夹%1不存在或无权发送") : QStringLiteral("文件%1不存在或无权发送");
            call.fail(DevResultCode::NotFound, text.arg(item.itemId));
            return true;
        }
    }
    return false;
}

void ChatEndpoints::notifyUsers(const QList<qint64> &recipients)
{
    notify(recipients, kUserNotice);
}

void ChatEndpoints::notify(const QList<qint64> &recipients, const QString &kind)
{
    // Queued, not published here: this runs under the dispatch lock, and the message is
    // stored whatever the broker does; a lost notice only delays it.
    const QByteArray payload = PushPublisher::boxNoticePayload(kind);
    // The topic is the recipient's user id as text; an empty recipient list queues nothing.
    for (qint64 recipient : recipients)
        _notices.post(QString::number(recipient), payload);
}

void ChatEndpoints::copyItem(DevCall &call)
{
    QVariantMap body;
    call.jsonBody(&body);
    const QString type = body.value(QStringLiteral("type")).toString();
    // The share and circle types are treated alike from here on; only the split between file and
    // folder matters.
    const bool isFolder = type == QLatin1String("share_folder") || type == QLatin1String("circle_folder");
    if (!isFolder && type != QLatin1String("share_file") && type != QLatin1String("circle_file"))
        return call.fail(DevResultCode::BadRequest, QStringLiteral("请求参数错误"));
    const QString id = call.param(QStringLiteral("id"));
    // The optional is compared as a whole, so an id without a known kind and an id of the other
    // kind both end as not found.
    if (_context.store.isFolderId(id.toLongLong()) != std::optional<bool>(isFolder))
        return call.fail(DevResultCode::NotFound, QStringLiteral("文件不存在或无权转存"));
    // A reader whose chat codes were narrowed still sees the item but takes no copy of it;
    // one who may not read it at all is answered below as for an unknown item.
    DevServerStore &store = _context.store;
    const DevUser &user = call.user();
    const bool readable = isFolder ? ItemAccess::canReadFolder(store, user, store.folder(id.toLongLong()))
                                   : ItemAccess::canReadFile(store, user, store.file(id.toLongLong()));
    const bool copyable = isFolder ? ItemAccess::canCopyFolder(store, user, store.folder(id.toLongLong()))
                                   : ItemAccess::canCopyFile(store, user, store.file(id.toLongLong()));
    if (readable && !copyable)
        return call.fail(DevResultCode::Forbidden,
                         isFolder ? QStringLiteral("您没有转存该文件夹的权限") : QStringLiteral("您没有转存该文件的权限"));
    const qint64 top = call.user().syncDiskId;
    const QString targetText = body.value(QStringLiteral("to_parent_folder_id")).toString();
    // Any folder of the user's own disk will do, also one on a top-level folder beside the sync disk.
    DevFolder target = _context.store.folder(targetText.toLongLong());
    // Ownership is decided by the root the target hangs from, not by the target itself, so a
    // folder at any depth below one of the user's tops is accepted.
    const qint64 targetRoot = _context.store.diskRootOf(target.id);
    const QList<DevFolder> tops = _context.store.personalTops(call.user().id);
    // Any other target is left to folderOnDisk, which is given the sync disk's root to resolve the
    // text against.
    if (!std::any_of(tops.cbegin(), tops.cend(), [targetRoot](const DevFolder &own) { return own.id == targetRoot; }))
        target = _diskActions.folderOnDisk(call, top, targetText, top);
    // Nothing is answered here: folderOnDisk has the call and must have replied when it returns an
    // invalid folder.
    if (!target.isValid())
        return;
    // Exactly one of the two lists holds the id. The reply is left to copyInto, which also has to
    // deal with an item the user may not read.
    _diskActions.copyInto(call, isFolder ? QStringList() : QStringList{id}, isFolder ? QStringList{id} : QStringList(),
                          target);
}

void ChatEndpoints::recentPartnerPhotos(DevCall &call)
{
    // Despite its name, order_id carries a sort direction here and not a message id; an empty one
    // means "asc".
    QString order = call.query(QStringLiteral("order_id"));
    if (order.isEmpty())
        order = QStringLiteral("asc");
    if (order != QLatin1String("asc") && order != QLatin1String("desc"))
        return call.fail(DevResultCode::BadRequest, QStringLiteral("请求参数错误"));
    bool ok = false;
    int pageSize = call.query(QStringLiteral("page_size")).toInt(&ok);
    // The default of 10 applies only when page_size is missing or not a number. A given 0 is
    // raised to 1 instead, and 500 is cut to 200.
    if (!ok)
        pageSize = 10;
    pageSize = qBound(1, pageSize, kLargestPage);
    // Newest first from the store; the client applies them in reply order, the last one wins.
    const QList<DevChatPartner> partners = _context.store.recentChatPartners(call.user().id, pageSize);
    QVariantList messages;
    for (const DevChatPartner &partner : partners) {
        const DevUser user = _context.store.user(partner.userId);
        // A skipped partner is not replaced by an older one, so the reply can hold fewer than
        // page_size entries.
        if (!user.isValid())
            continue;
        const QVariantMap entry{{QStringLiteral("from_user_id"), QString::number(user.id)},
                                {QStringLiteral("from_user_name"), user.name},
                                {QStringLiteral("photo"), user.photo},
                                {QStringLiteral("time"), partner.newestTime}};
        // Prepending reverses the store's order: C, B, A with C the newest becomes A, B, C for
        // "asc", while "desc" keeps C, B, A.
        if (order == QLatin1String("asc"))
            messages.prepend(entry);
        else
            messages.append(entry);
    }
    call.reply({{QStringLiteral("messages"), messages}});
}

void ChatEndpoints::adminChatMessage(DevCall &call)
{
    QVariantMap body;
    call.jsonBody(&body);
    const DevUser sender = _context.store.user(body.value(QStringLiteral("from_user_id")).toLongLong());
    if (!sender.isValid())
        return call.fail(DevResultCode::BadRequest, QStringLiteral("from_user_id must name a user"));
    DevChatPost post;
    post.partnerId = body.value(QStringLiteral("user_id")).toLongLong();
    post.discussionId = body.value(QStringLiteral("discussion_id")).toLongLong();
    // Both sides being equal means that both ids or neither were given. With user_id 5 and no
    // discussion_id, true is compared with false and the post goes on.
    if ((post.partnerId > 0) == (post.discussionId > 0))
        return call.fail(DevResultCode::BadRequest, QStringLiteral("either user_id or discussion_id"));
    // Tests set up histories of any age; a user's own post is always stamped now.
    post.createTime = body.value(QStringLiteral("create_time")).toString();
    // An empty time is let through and means now; a date that does not exist, such as 2024-02-30,
    // is refused.
    if (!post.createTime.isEmpty() && !QDateTime::fromString(post.createTime, kTimeFormat).isValid())
        return call.fail(DevResultCode::BadRequest, QStringLiteral("create_time must look like 2024-01-01 10:00:00"));
    QVariantMap postBody = body;
    // post() reads the text from send_content, so the admin key is copied there and overwrites a
    // send_content in the body. The attachment keys have the same names in both forms and need no
    // change.
    postBody.insert(QStringLiteral("send_content"), body.value(QStringLiteral("content")));
    if (const qint64 id = this->post(call, sender, post, postBody))
        call.reply({{QStringLiteral("id"), QString::number(id)}});
}

void ChatEndpoints::adminChatPermission(DevCall &call)
{
    QVariantMap body;
    call.jsonBody(&body);
    const qint64 readerId = body.value(QStringLiteral("user_id")).toLongLong();
    const qint64 itemId = body.value(QStringLiteral("item_id")).toLongLong();
    if (readerId <= 0 || itemId <= 0)
        return call.fail(DevResultCode::BadRequest, QStringLiteral("user_id and item_id are required"));
    const QVariant given = body.value(QStringLiteral("permission_arr"));
    // Three cases must stay apart: null or a missing key leaves this unset and restores the
    // defaults, an empty list takes every code away, and a filled list replaces the codes.
    std::optional<QStringList> codes;
    if (given.isValid() && !given.isNull()) {
        if (given.type() != QVariant::List)
            return call.fail(DevResultCode::BadRequest, QStringLiteral("permission_arr must be a list of codes or null"));
        codes = given.toStringList();
    }
    // A missing is_folder reads as false, so a folder's id without it is looked up as a file. A
    // missing message_id reads as 0 and covers all the reader's rows with the item.
    const int updated = _context.store.setChatAttachmentCodes(readerId, itemId, body.value(QStringLiteral("is_folder")).toBool(),
                                                              body.value(QStringLiteral("message_id")).toLongLong(), codes);
    if (updated == 0)
        return call.fail(DevResultCode::NotFound, QStringLiteral("no such attachment"));
    call.reply({{QStringLiteral("updated"), updated}});
}

void ChatEndpoints::adminPushHold(DevCall &call)
{
    QVariantMap body;
    call.jsonBody(&body);
    // A body without "hold" reads as false and therefore releases.
    const int released = _notices.setHeld(body.value(QStringLiteral("hold")).toBool());
    // Notices go out after their posts have answered: a test that holds or releases looks
    // only at the notices that follow.
    call.unlocked([this] { _notices.waitUntilSent(kLongestNoticeWaitMs); });
    // The count was taken at the release, before the wait, so it does not say how many notices
    // were really published.
    call.reply({{QStringLiteral("released"), released}});
}
