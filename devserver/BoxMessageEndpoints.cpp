/*
 * Serves a user's unread message boxes and chat pages, and the admin calls that create the
 * discussions and messages shown in them. userChat and discussionChat only check access; both then
 * hand over to replyChatPage, which tells them apart by which of its two ids is 0. Fetching a
 * chat's newest page also marks it read, which affects what infoList lists afterwards. On the
 * admin side, addDiscussion and changeDiscussion share setMembers and call it inside a
 * transaction. All state lives in the context's store.
 */
#include "BoxMessageEndpoints.h"

#include "ChatMessageMaps.h"
#include "DevCall.h"
#include "DevResultCode.h"
#include "DevRouter.h"
#include "DevServerStore.h"

#include <QUrl>

namespace {

// The two values infoList accepts as its "type" query; the same number is echoed in each entry it
// returns.
const int kBoxOfUser = 4;
const int kBoxOfDiscussion = 5;
// The session kind of a one-to-one chat.
const int kUserSessionType = 1;
// Limits what one request can make the store read: 200 messages, plus the extra one replyChatPage
// asks for.
const int kLargestPage = 200;

// Percent-encodes the UTF-8 bytes, so "a b" becomes "a%20b". The result is pure ASCII, which is
// why the Latin-1 conversion loses nothing.
QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Separates a real 0 from text that is no number, which a plain toLongLong would both turn into 0.
// Empty text, as from a missing query item, fails. Negative numbers pass, so callers check the
// range themselves.
bool readId(const QString &text, qint64 *id)
{
    bool ok = false;
    *id = text.toLongLong(&ok);
    return ok;
}

} // namespace

BoxMessageEndpoints::BoxMessageEndpoints(DevServerContext &context)
    : _context(context)
{
}

void BoxMessageEndpoints::registerRoutes(DevRouter &router)
{
    // The lambda keeps the bare this pointer, so this object has to live as long as the router may
    // call it.
    auto bind = [this](void (BoxMessageEndpoints::*method)(DevCall &)) {
        return [this, method](DevCall &call) { (this->*method)(call); };
    };
    router.add("GET", QStringLiteral("/pda/{uid}/msgbox/info_list"), DevAccess::User, bind(&BoxMessageEndpoints::infoList));
    router.add("GET", QStringLiteral("/pda/{uid}/msgbox/user_msg"), DevAccess::User,
               bind(&BoxMessageEndpoints::markBoxesRead));
    router.add("GET", QStringLiteral("/pda/{uid}/message/user/{id}"), DevAccess::User,
               bind(&BoxMessageEndpoints::userChat));
    router.add("GET", QStringLiteral("/pda/{uid}/discussion/{id}"), DevAccess::User,
               bind(&BoxMessageEndpoints::discussionChat));
    router.add("POST", QStringLiteral("/admin/discussion"), DevAccess::Admin, bind(&BoxMessageEndpoints::addDiscussion));
    router.add("POST", QStringLiteral("/admin/discussion/state"), DevAccess::Admin,
               bind(&BoxMessageEndpoints::changeDiscussion));
    router.add("POST", QStringLiteral("/admin/box_message"), DevAccess::Admin, bind(&BoxMessageEndpoints::addBoxMessage));
}

void BoxMessageEndpoints::infoList(DevCall &call)
{
    const int type = call.query(QStringLiteral("type")).toInt();
    // A missing or non-numeric type reads as 0 and is refused here as well.
    if (type != kBoxOfUser && type != kBoxOfDiscussion)
        return call.fail(DevResultCode::BadRequest, QStringLiteral("请求参数错误"));
    const bool discussions = type == kBoxOfDiscussion;
    QVariantList boxes;
    const QList<DevMessageBox> unread = _context.store.unreadMessageBoxes(call.user().id, discussions);
    for (const DevMessageBox &box : unread) {
        const DevUser sender = _context.store.user(box.fromUserId);
        // The fields both kinds of box share. Only the content is percent-encoded; names and
        // titles go out as plain text.
        QVariantMap entry{{QStringLiteral("type"), type},
                          {QStringLiteral("new_count"), box.unread},
                          {QStringLiteral("content"), encoded(box.newestContent)},
                          {QStringLiteral("sender_name"), sender.name},
                          {QStringLiteral("create_time"), box.newestTime}};
        // The two kinds differ in shape: a discussion's entry takes its title from the discussion
        // and describes it under "discussion", while a one-to-one entry is titled with the
        // sender's name and describes him under "message".
        if (discussions) {
            const DevDiscussion discussion = _context.store.discussion(box.discussionId);
            entry.insert(QStringLiteral("title"), discussion.name);
            QVariantMap about{{QStringLiteral("id"), QString::number(discussion.id)},
                              {QStringLiteral("type"), discussion.type},
                              {QStringLiteral("owner_id"), QString::number(discussion.ownerId)}};
            // As in the discussion list: only a circle's fixed discussions name their circle;
            // a "0" would send the client's chat uploads into a circle that does not exist.
            if (discussion.type == 10 || discussion.type == 11) {
                about.insert(QStringLiteral("circle_id"), QString::number(discussion.circleId));
                about.insert(QStringLiteral("circle_name"), discussion.circleName);
            }
            entry.insert(QStringLiteral("discussion"), about);
        } else {
            entry.insert(QStringLiteral("title"), sender.name);
            entry.insert(QStringLiteral("message"),
                         QVariantMap{{QStringLiteral("from_user_id"), QString::number(sender.id)},
                                     {QStringLiteral("from_user_photo"), sender.photo},
                                     {QStringLiteral("type"), kUserSessionType}});
        }
        boxes.append(entry);
    }
    call.reply({{QStringLiteral("info_list"), boxes}});
}

// A GET that changes state: it marks messages read and answers how many.
void BoxMessageEndpoints::markBoxesRead(DevCall &call)
{
    qint64 senderId = 0;
    // The id must be given. If a missing one were read as 0, the call would go on with a sender
    // nobody named.
    if (!readId(call.query(QStringLiteral("user_id")), &senderId))
        return call.fail(DevResultCode::BadRequest, QStringLiteral("请求参数错误"));
    // -1 is a special value that selects markBoxMessagesRead; any other number marks the
    // one-to-one chat with that user, the 0 meaning no discussion. So user_id=102 touches only the
    // chat with user 102.
    const int marked = senderId == -1 ? _context.store.markBoxMessagesRead(call.user().id, -1)
                                      : _context.store.markChatRead(call.user().id, senderId, 0);
    call.reply({{QStringLiteral("marked"), marked}});
}

void BoxMessageEndpoints::userChat(DevCall &call)
{
    qint64 otherId = 0;
    // Nobody has a chat with himself, so the caller's own id is a bad request.
    if (!readId(call.param(QStringLiteral("id")), &otherId) || otherId == call.user().id)
        return call.fail(DevResultCode::BadRequest, QStringLiteral("请求参数错误"));
    const DevUser other = _context.store.user(otherId);
    // A user of another company gets the same answer as one who does not exist, so the reply does
    // not reveal him.
    if (!other.isValid() || other.companyId != call.user().companyId)
        return call.fail(DevResultCode::NotFound, QStringLiteral("用户不存在"));
    replyChatPage(call, otherId, 0);
}

void BoxMessageEndpoints::discussionChat(DevCall &call)
{
    qint64 discussionId = 0;
    // 0 has to be refused here: replyChatPage would take it as the mark of a one-to-one chat.
    if (!readId(call.param(QStringLiteral("id")), &discussionId) || discussionId <= 0)
        return call.fail(DevResultCode::BadRequest, QStringLiteral("请求参数错误"));
    const DevDiscussion discussion = _context.store.discussion(discussionId);
    if (!discussion.isValid())
        return call.fail(DevResultCode::NotFound, QStringLiteral("讨论组不存在"));
    // A member who left still reads what was said.
    if (_context.store.discussionMembership(discussionId, call.user().id) == DevMembership::None)
        return call.fail(DevResultCode::Forbidden, QStringLiteral("无权查看该讨论组"));
    replyChatPage(call, 0, discussionId);
}

// Exactly one of the two ids is expected to be 0. The callers have already checked that the reader
// may see the chat; nothing here checks it again.
void BoxMessageEndpoints::replyChatPage(DevCall &call, qint64 otherUserId, qint64 discussionId)
{
    // A missing page_size reads as 0 and becomes 1, and 500 becomes 200.
    const int pageSize = qBound(1, call.query(QStringLiteral("page_size")).toInt(), kLargestPage);
    qint64 beforeId = -1;
    // order_id is required even for the newest page, which is asked for with a negative number
    // such as -1. The initial value is no default, since readId overwrites it even when it fails.
    if (!readId(call.query(QStringLiteral("order_id")), &beforeId))
        return call.fail(DevResultCode::BadRequest, QStringLiteral("请求参数错误"));
    const DevUser &reader = call.user();
    // Asks for one message more than the page holds, to learn whether another page follows without
    // a second query. With page_size 20 it asks for 21: if 21 come back, has_next_page is true and
    // the extra one is dropped; if 20 come back, this is the last page.
    QList<DevBoxMessage> messages =
        _context.store.conversationBefore(reader.id, otherUserId, discussionId, beforeId, pageSize + 1);
    const bool more = messages.size() > pageSize;
    // Must happen before the reply is built, or the page would carry one message too many.
    if (more)
        messages.removeLast();
    QVariantMap reply{{QStringLiteral("messages"), ChatMessageMaps::messages(_context.store, reader, messages)},
                      {QStringLiteral("has_next_page"), more}};
    // Only the newest page reports last_id, taken from the first message in the list, or empty
    // text when the chat has none. Paging back through older messages marks nothing as read.
    if (beforeId < 0) {
        reply.insert(QStringLiteral("last_id"), messages.isEmpty() ? QString() : QString::number(messages.first().id));
        // Reading a chat's newest page is what reading its box means.
        _context.store.markChatRead(reader.id, otherUserId, discussionId);
    }
    // Extra fields for discussions only; a one-to-one page goes out without them.
    if (discussionId > 0) {
        const DevDiscussion discussion = _context.store.discussion(discussionId);
        reply.insert(QStringLiteral("discussion_id"), QString::number(discussionId));
        // Members keep the name they were shown; a page tells them a rename by the owner.
        reply.insert(QStringLiteral("name"), discussion.name);
        reply.insert(QStringLiteral("is_closed"), discussion.isClosed);
        // discussionChat has already turned away users who were never members, so this tells one
        // who left from one still in.
        reply.insert(QStringLiteral("is_quit"),
                     _context.store.discussionMembership(discussionId, reader.id) == DevMembership::Left);
    }
    call.reply(reply);
}

void BoxMessageEndpoints::addDiscussion(DevCall &call)
{
    QVariantMap body;
    call.jsonBody(&body);
    DevDiscussion discussion;
    discussion.companyId = body.value(QStringLiteral("company_id")).toLongLong();
    discussion.name = body.value(QStringLiteral("name")).toString();
    discussion.ownerId = body.value(QStringLiteral("owner_id")).toLongLong();
    discussion.type = body.value(QStringLiteral("type"), 0).toInt();
    discussion.isClosed = body.value(QStringLiteral("is_closed")).toBool();
    discussion.circleId = body.value(QStringLiteral("circle_id")).toLongLong();
    discussion.circleName = body.value(QStringLiteral("circle_name")).toString();
    if (discussion.companyId <= 0 || discussion.ownerId <= 0 || discussion.name.isEmpty())
        return call.fail(DevResultCode::BadRequest, QStringLiteral("company_id, owner_id and name are required"));
    // Limits the type to the values infoList distinguishes: 10 and 11 name their circle there, 0
    // does not.
    if (discussion.type != 0 && discussion.type != 10 && discussion.type != 11)
        return call.fail(DevResultCode::BadRequest, QStringLiteral("type is 0, 10 or 11"));
    qint64 id = 0;
    // The discussion and its members are stored in one transaction, so an unknown user in the
    // lists makes the whole call fail. The id lives outside the lambda because the reply needs it.
    const bool stored = _context.store.transaction([&] {
        id = _context.store.addDiscussion(discussion);
        return id > 0 && setMembers(id, body);
    });
    if (!stored)
        return call.fail(DevResultCode::BadRequest, QStringLiteral("the discussion was not stored (members must name users)"));
    call.reply({{QStringLiteral("id"), QString::number(id)}});
}

// Changes only the closed state and the members; other keys, such as a new name, are ignored.
void BoxMessageEndpoints::changeDiscussion(DevCall &call)
{
    QVariantMap body;
    call.jsonBody(&body);
    const qint64 id = body.value(QStringLiteral("id")).toLongLong();
    if (!_context.store.discussion(id).isValid())
        return call.fail(DevResultCode::BadRequest, QStringLiteral("no such discussion"));
    const bool stored = _context.store.transaction([&] {
        // Written only if the key is present. Otherwise a call meant just for members would read
        // the missing value as false and reopen a closed discussion.
        if (body.contains(QStringLiteral("is_closed"))
            && !_context.store.setDiscussionClosed(id, body.value(QStringLiteral("is_closed")).toBool()))
            return false;
        return setMembers(id, body);
    });
    if (!stored)
        return call.fail(DevResultCode::BadRequest, QStringLiteral("members must name users"));
    call.reply({{QStringLiteral("id"), QString::number(id)}});
}

// Stops at the first id that names no user, when earlier ones may already be written, so it relies
// on the caller's transaction. A missing or empty list counts as success.
bool BoxMessageEndpoints::setMembers(qint64 discussionId, const QVariantMap &body)
{
    auto apply = [&](const QString &key, bool left) {
        const QVariantList ids = body.value(key).toList();
        for (const QVariant &id : ids) {
            if (!_context.store.user(id.toLongLong()).isValid()
                || !_context.store.setDiscussionMember(discussionId, id.toLongLong(), left))
                return false;
        }
        return true;
    };
    // "members" is applied before "quit", so someone in both is recorded last as having left: with
    // members [102, 103] and quit [103], user 102 is in and 103 has left.
    return apply(QStringLiteral("members"), false) && apply(QStringLiteral("quit"), true);
}

// Puts one message into one user's box. For several members of a discussion to see it, a test
// makes one call for each of them.
void BoxMessageEndpoints::addBoxMessage(DevCall &call)
{
    QVariantMap body;
    call.jsonBody(&body);
    const qint64 userId = body.value(QStringLiteral("user_id")).toLongLong();
    const qint64 fromUserId = body.value(QStringLiteral("from_user_id")).toLongLong();
    const qint64 discussionId = body.value(QStringLiteral("discussion_id")).toLongLong();
    if (!_context.store.user(userId).isValid() || !_context.store.user(fromUserId).isValid())
        return call.fail(DevResultCode::BadRequest, QStringLiteral("user_id and from_user_id must name users"));
    // 0, also the result of a missing key, means a one-to-one message and needs no lookup.
    if (discussionId != 0 && !_context.store.discussion(discussionId).isValid())
        return call.fail(DevResultCode::BadRequest, QStringLiteral("no such discussion"));
    // A row of a discussion's messages in a user's box makes him a member, unless recorded otherwise.
    if (discussionId != 0 && _context.store.discussionMembership(discussionId, userId) == DevMembership::None
        && !_context.store.setDiscussionMember(discussionId, userId, false))
        return call.fail(DevResultCode::Internal, QStringLiteral("the member was not stored"));
    // The content is stored as plain text; infoList encodes it when it lists the box. A missing
    // create_time is handed to the store as empty text.
    const qint64 id = _context.store.addBoxMessage(userId, fromUserId, discussionId,
                                                   body.value(QStringLiteral("content")).toString(),
                                                   body.value(QStringLiteral("create_time")).toString());
    if (!id)
        return call.fail(DevResultCode::Internal, QStringLiteral("the message was not stored"));
    call.reply({{QStringLiteral("id"), QString::number(id)}});
}
