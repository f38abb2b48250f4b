/*
 * Answers the client's requests about discussion groups: listing, creating, showing and changing
 * the members, renaming, handing over, leaving and dissolving. registerRoutes ties verbs and paths
 * to handlers, which read their input from the DevCall and answer through its reply or fail.
 * Handlers for an existing discussion begin with openDiscussion, which checks the id, the
 * discussion and the caller's membership. It and the check functions send the refusal themselves,
 * so a handler that gets an invalid discussion or false must return without answering again. No
 * request leaves state in this class; what lasts is in the store, where changes to several members
 * run in one transaction.
 */
#include "DiscussionEndpoints.h"

#include "DevCall.h"
#include "DevResultCode.h"
#include "DevRouter.h"
#include "DevServerStore.h"

#include <QVariantList>

namespace {

// Serves both as the ceiling and as the page size when the client asks for none.
const int kLargestPage = 100;
// The discussion list's "type" query: the only one the client sends.
const char *const kListType = "3";

// The values of the "type" query of invite, whose range check relies on Add being the lowest,
// HandOver the highest and no gap between them.
enum InviteType { Add = 0, Remove = 1, HandOver = 2 };
enum DeleteType { Leave = 0, Dissolve = 1 };

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

QString badRequest()
{
    return QStringLiteral("请求参数错误");
}

// Types 10 and 11 take their members from a circle or the organisation.
bool hasFixedMembers(const DevDiscussion &discussion)
{
    return discussion.type == 10 || discussion.type == 11;
}

// Used for adding, removing and leaving. Renaming, handing over and dissolving stay open to the
// owner of such a discussion.
void refuseFixedMembers(DevCall &call)
{
    call.fail(DevResultCode::Conflict, QStringLiteral("群组和组织讨论组的成员不能更改"));
}

// The trimmed name; empty when it is not 1 to 20 characters.
QString checkedName(const QVariantMap &body)
{
    const QString name = body.value(key("name")).toString().trimmed();
    // size() counts UTF-16 units, so a character outside the basic plane, such as many emoji,
    // counts as two. Too long and missing both come back empty, which lets callers make one test.
    return name.size() <= DiscussionEndpoints::MaxNameLength ? name : QString();
}

void refuseName(DevCall &call)
{
    call.fail(DevResultCode::BadRequest, QStringLiteral("讨论组名须为1到%1个字").arg(DiscussionEndpoints::MaxNameLength));
}

void refuseSize(DevCall &call)
{
    call.fail(DevResultCode::Conflict, QStringLiteral("讨论组成员不能超过%1人").arg(DiscussionEndpoints::MaxMembers));
}

QVariantMap listRecord(const DevDiscussionRow &row)
{
    const DevDiscussion &discussion = row.discussion;
    QVariantMap record{{key("id"), QString::number(discussion.id)},
                       {key("name"), discussion.name},
                       {key("type"), discussion.type},
                       {key("owner_id"), QString::number(discussion.ownerId)},
                       {key("photo"), QString()},
                       {key("new_count"), row.newCount}};
    // Other types get no circle keys at all, rather than empty ones.
    if (hasFixedMembers(discussion)) {
        record.insert(key("circle_id"), QString::number(discussion.circleId));
        record.insert(key("circle_name"), discussion.circleName);
    }
    return record;
}

} // namespace

DiscussionEndpoints::DiscussionEndpoints(DevServerContext &context)
    : _context(context)
{
}

void DiscussionEndpoints::registerRoutes(DevRouter &router)
{
    // Wraps a member function as a plain handler. The lambda holds this, so the object has to live
    // as long as the router may call its routes.
    auto bind = [this](void (DiscussionEndpoints::*method)(DevCall &)) {
        return [this, method](DevCall &call) { (this->*method)(call); };
    };
    const QString discussions = QStringLiteral("/pda/{uid}/discussion");
    const QString discussion = QStringLiteral("/pda/{uid}/discussion/{id}");
    router.add("GET", discussions, DevAccess::User, bind(&DiscussionEndpoints::list));
    router.add("POST", discussions, DevAccess::User, bind(&DiscussionEndpoints::create));
    router.add("GET", discussion + QStringLiteral("/members"), DevAccess::User, bind(&DiscussionEndpoints::members));
    router.add("POST", discussion + QStringLiteral("/invite"), DevAccess::User, bind(&DiscussionEndpoints::invite));
    router.add("PUT", discussion, DevAccess::User, bind(&DiscussionEndpoints::rename));
    router.add("DELETE", discussion, DevAccess::User, bind(&DiscussionEndpoints::leaveOrDissolve));
}

void DiscussionEndpoints::list(DevCall &call)
{
    if (call.query(key("type")) != QLatin1String(kListType))
        return call.fail(DevResultCode::BadRequest, badRequest());
    const QString order = call.query(key("order_id"));
    // Starts as true because a missing order_id is allowed and means 0; only a text that is not a
    // number is refused.
    bool ok = true;
    const qint64 before = order.isEmpty() ? 0 : order.toLongLong(&ok);
    if (!ok)
        return call.fail(DevResultCode::BadRequest, badRequest());
    // toInt gives 0 for a missing or unreadable number, which falls to the default below: 30 stays
    // 30, 500 becomes 100, and 0 or -5 becomes 100 as well.
    const int asked = call.query(key("page_size")).toInt();
    // The listener has percent-decoded the query already: the keyword is the text itself.
    const QList<DevDiscussionRow> rows = _context.store.discussionsOf(
        call.user().id, call.query(key("keyword")), before, asked > 0 ? qMin(asked, kLargestPage) : kLargestPage);
    QVariantList records;
    for (const DevDiscussionRow &row : rows)
        records.append(listRecord(row));
    call.reply({{key("discussions"), records}});
}

void DiscussionEndpoints::create(DevCall &call)
{
    QVariantMap body;
    call.jsonBody(&body);
    const QString name = checkedName(body);
    if (name.isEmpty())
        return refuseName(call);
    QList<qint64> ids;
    if (!userIds(call, body, &ids))
        return;
    const DevUser &owner = call.user();
    // The creator may have listed himself. Taking him out keeps him from being counted twice
    // below, and a list with nobody else in it is refused.
    ids.removeAll(owner.id);
    if (ids.isEmpty())
        return call.fail(DevResultCode::BadRequest, QStringLiteral("请选择讨论组成员"));
    if (!checkColleagues(call, ids))
        return;
    // The 1 is the owner, who is no longer in ids: four colleagues make a discussion of five.
    if (ids.size() + 1 > MaxMembers)
        return refuseSize(call);
    DevDiscussion discussion;
    discussion.companyId = owner.companyId;
    discussion.name = name;
    discussion.ownerId = owner.id;
    DevServerStore &store = _context.store;
    // Declared outside the lambda because the reply needs it after the transaction.
    qint64 id = 0;
    const bool stored = store.transaction([&] {
        id = store.addDiscussion(discussion);
        if (!id)
            return false;
        for (qint64 member : ids) {
            // The last argument says whether the member has left; removeMembers and
            // leaveOrDissolve pass true.
            if (!store.setDiscussionMember(id, member, false))
                return false;
        }
        return true;
    });
    if (!stored)
        return call.fail(DevResultCode::Internal, QStringLiteral("讨论组未能保存"));
    call.reply({{key("id"), QString::number(id)}});
}

// Open to any present member, not just the owner, who is marked by comparing ids.
void DiscussionEndpoints::members(DevCall &call)
{
    const DevDiscussion discussion = openDiscussion(call);
    if (!discussion.isValid())
        return;
    QVariantList records;
    for (const DevColleague &member : _context.store.discussionMembers(discussion.id)) {
        records.append(QVariantMap{{key("id"), QString::number(member.id)},
                                   {key("name"), member.name},
                                   {key("photo"), member.photo},
                                   {key("is_owner"), member.id == discussion.ownerId}});
    }
    call.reply({{key("members"), records}});
}

void DiscussionEndpoints::invite(DevCall &call)
{
    // Membership is checked before ownership, so an outsider learns that he is not in the
    // discussion, and a member that only the owner may do this.
    const DevDiscussion discussion = openDiscussion(call);
    if (!discussion.isValid() || !checkOwner(call, discussion))
        return;
    bool ok = false;
    const int type = call.query(key("type")).toInt(&ok);
    // Also catches a missing type, since ok is then false. The last call below takes whatever is
    // neither Add nor Remove, so a 3 let through here would end up as a hand-over.
    if (!ok || type < Add || type > HandOver)
        return call.fail(DevResultCode::BadRequest, badRequest());
    QVariantMap body;
    call.jsonBody(&body);
    QList<qint64> ids;
    if (!userIds(call, body, &ids))
        return;
    if (type == Add)
        return addMembers(call, discussion, ids);
    if (type == Remove)
        return removeMembers(call, discussion, ids);
    handOver(call, discussion, ids);
}

void DiscussionEndpoints::addMembers(DevCall &call, const DevDiscussion &discussion, const QList<qint64> &ids)
{
    if (hasFixedMembers(discussion))
        return refuseFixedMembers(call);
    // Covers everyone named, including those already in: one locked account refuses the whole
    // request.
    if (!checkColleagues(call, ids))
        return;
    DevServerStore &store = _context.store;
    // People already present are passed over without an error. With 1 and 2 present and 2 and 3
    // invited, only 3 is added and the size checked is 2 + 1 = 3. Someone who left is not among
    // the present, so he can be invited back.
    const QList<qint64> present = store.presentMembers(discussion.id);
    QList<qint64> added;
    for (qint64 id : ids) {
        if (!present.contains(id))
            added.append(id);
    }
    if (present.size() + added.size() > MaxMembers)
        return refuseSize(call);
    const bool stored = store.transaction([&] {
        for (qint64 id : added) {
            if (!store.setDiscussionMember(discussion.id, id, false))
                return false;
        }
        return true;
    });
    if (!stored)
        return call.fail(DevResultCode::Internal, QStringLiteral("成员未能保存"));
    call.reply({});
}

void DiscussionEndpoints::removeMembers(DevCall &call, const DevDiscussion &discussion, const QList<qint64> &ids)
{
    if (hasFixedMembers(discussion))
        return refuseFixedMembers(call);
    DevServerStore &store = _context.store;
    const QList<qint64> present = store.presentMembers(discussion.id);
    // Every id is checked before the first write, so one wrong id leaves the members unchanged.
    // The owner cannot be removed this way, not even by himself.
    for (qint64 id : ids) {
        if (id == discussion.ownerId || !present.contains(id))
            return call.fail(DevResultCode::BadRequest, QStringLiteral("只能移除讨论组的其他成员"));
    }
    // A removed member is recorded as one who left: he still reads what was said before.
    const bool stored = store.transaction([&] {
        for (qint64 id : ids) {
            if (!store.setDiscussionMember(discussion.id, id, true))
                return false;
        }
        return true;
    });
    if (!stored)
        return call.fail(DevResultCode::Internal, QStringLiteral("成员未能移除"));
    call.reply({});
}

void DiscussionEndpoints::handOver(DevCall &call, const DevDiscussion &discussion, const QList<qint64> &ids)
{
    // The count is tested first, which makes the calls to first() valid. The new owner must be a
    // present member; one who has left is refused.
    if (ids.size() != 1 || ids.first() == discussion.ownerId
        || _context.store.discussionMembership(discussion.id, ids.first()) != DevMembership::Present)
        return call.fail(DevResultCode::BadRequest, QStringLiteral("只能移交给讨论组的其他成员"));
    if (!_context.store.setDiscussionOwner(discussion.id, ids.first()))
        return call.fail(DevResultCode::Internal, QStringLiteral("讨论组未能移交"));
    call.reply({});
}

void DiscussionEndpoints::rename(DevCall &call)
{
    const DevDiscussion discussion = openDiscussion(call);
    if (!discussion.isValid() || !checkOwner(call, discussion))
        return;
    QVariantMap body;
    call.jsonBody(&body);
    const QString name = checkedName(body);
    if (name.isEmpty())
        return refuseName(call);
    if (!_context.store.renameDiscussion(discussion.id, name))
        return call.fail(DevResultCode::Internal, QStringLiteral("讨论组未能改名"));
    call.reply({});
}

// One route for two acts: any member but the owner may leave, and only the owner may dissolve.
void DiscussionEndpoints::leaveOrDissolve(DevCall &call)
{
    const DevDiscussion discussion = openDiscussion(call);
    if (!discussion.isValid())
        return;
    const QString type = call.query(key("type"));
    // The type is compared as text, so a missing one matches neither value and is refused below
    // instead of being read as 0, which would mean leaving.
    if (type == QString::number(Dissolve)) {
        if (!checkOwner(call, discussion))
            return;
        // The discussion is marked closed, not deleted; from then on openDiscussion answers that
        // it does not exist or is dissolved.
        if (!_context.store.setDiscussionClosed(discussion.id, true))
            return call.fail(DevResultCode::Internal, QStringLiteral("讨论组未能解散"));
        return call.reply({});
    }
    if (type != QString::number(Leave))
        return call.fail(DevResultCode::BadRequest, badRequest());
    // Keeps a discussion from being left without its owner: he has to hand it over first or
    // dissolve it.
    if (discussion.ownerId == call.user().id)
        return call.fail(DevResultCode::Conflict, QStringLiteral("创建者不能退出讨论组"));
    if (hasFixedMembers(discussion))
        return refuseFixedMembers(call);
    if (!_context.store.setDiscussionMember(discussion.id, call.user().id, true))
        return call.fail(DevResultCode::Internal, QStringLiteral("未能退出讨论组"));
    call.reply({});
}

// Returns the discussion only if it is open and the caller is present in it. Otherwise the refusal
// is already sent and the result is a default record that fails isValid().
DevDiscussion DiscussionEndpoints::openDiscussion(DevCall &call)
{
    bool ok = false;
    const qint64 id = call.param(key("id")).toLongLong(&ok);
    if (!ok || id <= 0) {
        call.fail(DevResultCode::BadRequest, badRequest());
        return {};
    }
    const DevDiscussion discussion = _context.store.discussion(id);
    // Comes before the membership check, so a closed discussion gives the same answer to members
    // and outsiders.
    if (!discussion.isValid() || discussion.isClosed) {
        call.fail(DevResultCode::NotFound, QStringLiteral("讨论组不存在或已解散"));
        return {};
    }
    if (_context.store.discussionMembership(id, call.user().id) != DevMembership::Present) {
        call.fail(DevResultCode::Forbidden, QStringLiteral("您已不在该讨论组中"));
        return {};
    }
    return discussion;
}

bool DiscussionEndpoints::checkOwner(DevCall &call, const DevDiscussion &discussion)
{
    if (discussion.ownerId == call.user().id)
        return true;
    call.fail(DevResultCode::Forbidden, QStringLiteral("只有创建者可以操作此讨论组"));
    return false;
}

// Reads a comma-separated list, dropping empty parts and repeats but keeping the order: "7, 8,,7"
// gives 7 and 8. A part such as "8x" or "0" refuses the whole list, and ids may then be partly
// filled. After true it holds at least one id.
bool DiscussionEndpoints::userIds(DevCall &call, const QVariantMap &body, QList<qint64> *ids)
{
    ids->clear();
    const QStringList parts = body.value(key("user_ids")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        bool ok = false;
        const qint64 id = part.trimmed().toLongLong(&ok);
        if (!ok || id <= 0) {
            call.fail(DevResultCode::BadRequest, badRequest());
            return false;
        }
        if (!ids->contains(id))
            ids->append(id);
    }
    if (ids->isEmpty()) {
        call.fail(DevResultCode::BadRequest, badRequest());
        return false;
    }
    return true;
}

// Stops at the first id that is unknown, belongs to another company or is locked, and names it in
// the refusal. Callers run this before they write anything.
bool DiscussionEndpoints::checkColleagues(DevCall &call, const QList<qint64> &ids)
{
    for (qint64 id : ids) {
        const DevUser other = _context.store.user(id);
        if (!other.isValid() || other.companyId != call.user().companyId || other.lockStatus != 0) {
            call.fail(DevResultCode::BadRequest, QStringLiteral("用户%1不是本公司的同事").arg(id));
            return false;
        }
    }
    return true;
}
