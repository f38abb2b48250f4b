#include "BoxMessageEndpoints.h"

#include "DevCall.h"
#include "DevResultCode.h"
#include "DevRouter.h"
#include "DevServerStore.h"

#include <QUrl>

namespace {

const int kBoxOfUser = 4;
const int kBoxOfDiscussion = 5;
// The session kind of a one-to-one chat.
const int kUserSessionType = 1;
const int kLargestPage = 200;

QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

bool readId(const QString &text, qint64 *id)
{
    bool ok = false;
    *id = text.toLongLong(&ok);
    return ok;
}

QVariantMap messageOf(const DevBoxMessage &message)
{
    return {{QStringLiteral("id"), QString::number(message.id)},
            {QStringLiteral("from_user_id"), QString::number(message.fromUserId)},
            {QStringLiteral("content"), encoded(message.content)},
            {QStringLiteral("create_time"), message.createTime}};
}

} // namespace

BoxMessageEndpoints::BoxMessageEndpoints(DevServerContext &context)
    : _context(context)
{
}

void BoxMessageEndpoints::registerRoutes(DevRouter &router)
{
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
    router.add("POST", QStringLiteral("/admin/box_message"), DevAccess::Admin, bind(&BoxMessageEndpoints::addBoxMessage));
}

void BoxMessageEndpoints::infoList(DevCall &call)
{
    const int type = call.query(QStringLiteral("type")).toInt();
    if (type != kBoxOfUser && type != kBoxOfDiscussion)
        return call.fail(DevResultCode::BadRequest, QStringLiteral("请求参数错误"));
    const bool discussions = type == kBoxOfDiscussion;
    QVariantList boxes;
    const QList<DevMessageBox> unread = _context.store.unreadMessageBoxes(call.user().id, discussions);
    for (const DevMessageBox &box : unread) {
        const DevUser sender = _context.store.user(box.fromUserId);
        QVariantMap entry{{QStringLiteral("type"), type},
                          {QStringLiteral("new_count"), box.unread},
                          {QStringLiteral("content"), encoded(box.newestContent)},
                          {QStringLiteral("sender_name"), sender.name},
                          {QStringLiteral("create_time"), box.newestTime}};
        if (discussions) {
            const DevDiscussion discussion = _context.store.discussion(box.discussionId);
            entry.insert(QStringLiteral("title"), discussion.name);
            entry.insert(QStringLiteral("discussion"),
                         QVariantMap{{QStringLiteral("id"), QString::number(discussion.id)},
                                     {QStringLiteral("type"), discussion.type},
                                     {QStringLiteral("owner_id"), QString::number(discussion.ownerId)},
                                     {QStringLiteral("circle_id"), QString::number(discussion.circleId)},
                                     {QStringLiteral("circle_name"), discussion.circleName}});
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

void BoxMessageEndpoints::markBoxesRead(DevCall &call)
{
    qint64 senderId = 0;
    if (!readId(call.query(QStringLiteral("user_id")), &senderId))
        return call.fail(DevResultCode::BadRequest, QStringLiteral("请求参数错误"));
    const int marked = senderId == -1 ? _context.store.markBoxMessagesRead(call.user().id, -1)
                                      : _context.store.markChatRead(call.user().id, senderId, 0);
    call.reply({{QStringLiteral("marked"), marked}});
}

void BoxMessageEndpoints::userChat(DevCall &call)
{
    qint64 otherId = 0;
    if (!readId(call.param(QStringLiteral("id")), &otherId))
        return call.fail(DevResultCode::BadRequest, QStringLiteral("请求参数错误"));
    replyChatPage(call, otherId, 0);
}

void BoxMessageEndpoints::discussionChat(DevCall &call)
{
    qint64 discussionId = 0;
    if (!readId(call.param(QStringLiteral("id")), &discussionId) || discussionId <= 0)
        return call.fail(DevResultCode::BadRequest, QStringLiteral("请求参数错误"));
    const DevDiscussion discussion = _context.store.discussion(discussionId);
    if (!discussion.isValid())
        return call.fail(DevResultCode::NotFound, QStringLiteral("讨论组不存在"));
    if (discussion.companyId != call.user().companyId)
        return call.fail(DevResultCode::Forbidden, QStringLiteral("无权查看该讨论组"));
    replyChatPage(call, 0, discussionId);
}

void BoxMessageEndpoints::replyChatPage(DevCall &call, qint64 otherUserId, qint64 discussionId)
{
    const int pageSize = qBound(1, call.query(QStringLiteral("page_size")).toInt(), kLargestPage);
    QVariantList page;
    const QList<DevBoxMessage> messages = _context.store.chatMessages(call.user().id, otherUserId, discussionId, pageSize);
    for (const DevBoxMessage &message : messages)
        page.append(messageOf(message));
    // Reading a chat's newest page is what reading its box means.
    _context.store.markChatRead(call.user().id, otherUserId, discussionId);
    call.reply({{QStringLiteral("list"), page}, {QStringLiteral("has_next_page"), false}});
}

void BoxMessageEndpoints::addDiscussion(DevCall &call)
{
    QVariantMap body;
    call.jsonBody(&body);
    DevDiscussion discussion;
    discussion.companyId = body.value(QStringLiteral("company_id")).toLongLong();
    discussion.name = body.value(QStringLiteral("name")).toString();
    discussion.ownerId = body.value(QStringLiteral("owner_id")).toLongLong();
    discussion.type = body.value(QStringLiteral("type"), 2).toInt();
    discussion.circleId = body.value(QStringLiteral("circle_id")).toLongLong();
    discussion.circleName = body.value(QStringLiteral("circle_name")).toString();
    if (discussion.companyId <= 0 || discussion.ownerId <= 0 || discussion.name.isEmpty())
        return call.fail(DevResultCode::BadRequest, QStringLiteral("company_id, owner_id and name are required"));
    const qint64 id = _context.store.addDiscussion(discussion);
    if (!id)
        return call.fail(DevResultCode::Internal, QStringLiteral("the discussion was not stored"));
    call.reply({{QStringLiteral("id"), QString::number(id)}});
}

void BoxMessageEndpoints::addBoxMessage(DevCall &call)
{
    QVariantMap body;
    call.jsonBody(&body);
    const qint64 userId = body.value(QStringLiteral("user_id")).toLongLong();
    const qint64 fromUserId = body.value(QStringLiteral("from_user_id")).toLongLong();
    const qint64 discussionId = body.value(QStringLiteral("discussion_id")).toLongLong();
    if (!_context.store.user(userId).isValid() || !_context.store.user(fromUserId).isValid())
        return call.fail(DevResultCode::BadRequest, QStringLiteral("user_id and from_user_id must name users"));
    if (discussionId != 0 && !_context.store.discussion(discussionId).isValid())
        return call.fail(DevResultCode::BadRequest, QStringLiteral("no such discussion"));
    const qint64 id = _context.store.addBoxMessage(userId, fromUserId, discussionId,
                                                   body.value(QStringLiteral("content")).toString(),
                                                   body.value(QStringLiteral("create_time")).toString());
    if (!id)
        return call.fail(DevResultCode::Internal, QStringLiteral("the message was not stored"));
    call.reply({{QStringLiteral("id"), QString::number(id)}});
}
