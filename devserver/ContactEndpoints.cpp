/*
 * Serves the contact pickers: departments and colleagues level by level, a search by name, and the
 * caller's list of friends, which can also be changed here. The user routes take the company from
 * the calling user and compare it with that of any department or person named in the request. The
 * two admin routes fill in departments and friendships from a JSON body and take their ids from
 * there. Lookups and changes go straight to the store, and personRecord and departmentRecord give
 * each entry its form in the replies.
 */
#include "ContactEndpoints.h"

#include "DevCall.h"
#include "DevResultCode.h"
#include "DevRouter.h"
#include "DevServerStore.h"

#include <QVariantList>

#include <algorithm>

namespace {

const int kMaxPageSize = 100;

// Reads the name as Latin-1, so it suits the ASCII keys used here but not Chinese text, which
// needs QStringLiteral.
QString key(const char *name)
{
    return QString::fromLatin1(name);
}

QString badRequest()
{
    return QStringLiteral("请求参数错误");
}

// The page size asked for, at most kMaxPageSize; the largest when missing or not a number.
int pageSize(const DevCall &call)
{
    bool ok = false;
    const int asked = call.query(key("page_size")).toInt(&ok);
    // 0, a negative number, "abc" and 250 all give 100; 30 stays 30.
    return ok && asked > 0 ? qMin(asked, kMaxPageSize) : kMaxPageSize;
}

QVariantList personList(const QList<DevColleague> &colleagues)
{
    QVariantList list;
    for (const DevColleague &colleague : colleagues)
        list.append(ContactEndpoints::personRecord(colleague));
    return list;
}

QVariantList departmentList(const QList<DevDepartment> &departments)
{
    QVariantList list;
    for (const DevDepartment &department : departments)
        list.append(ContactEndpoints::departmentRecord(department));
    return list;
}

} // namespace

ContactEndpoints::ContactEndpoints(DevServerContext &context)
    : _context(context)
{
}

void ContactEndpoints::registerRoutes(DevRouter &router)
{
    // The handlers capture this, so the object must live as long as the router can call them.
    // Adding and removing a friend share changeFriend and differ only in the flag.
    router.add("GET", QStringLiteral("/pda/{uid}/contact"), DevAccess::User, [this](DevCall &call) { contacts(call); });
    router.add("GET", QStringLiteral("/pda/{uid}/friend"), DevAccess::User, [this](DevCall &call) { friends(call); });
    router.add("GET", QStringLiteral("/pda/{uid}/contact/search"), DevAccess::User, [this](DevCall &call) { search(call); });
    router.add("POST", QStringLiteral("/pda/{uid}/friend/{id}"), DevAccess::User,
               [this](DevCall &call) { changeFriend(call, true); });
    router.add("DELETE", QStringLiteral("/pda/{uid}/friend/{id}"), DevAccess::User,
               [this](DevCall &call) { changeFriend(call, false); });
    router.add("POST", QStringLiteral("/admin/department"), DevAccess::Admin, [this](DevCall &call) { addDepartment(call); });
    router.add("POST", QStringLiteral("/admin/friend"), DevAccess::Admin, [this](DevCall &call) { addFriend(call); });
}

QVariantMap ContactEndpoints::personRecord(const DevColleague &colleague)
{
    return {{key("id"), QString::number(colleague.id)},
            {key("name"), colleague.name},
            {key("photo"), colleague.photo},
            {key("title"), colleague.title},
            {key("org_id"), QString::number(colleague.departmentId)}};
}

QVariantMap ContactEndpoints::departmentRecord(const DevDepartment &department)
{
    // photo and circle_id are the same for every department; they are sent so that the keys are
    // present.
    return {{key("id"), QString::number(department.id)},
            {key("name"), department.name},
            {key("photo"), QString()},
            {key("circle_id"), key("0")},
            {key("parent_id"), QString::number(department.parentId)}};
}

void ContactEndpoints::contacts(DevCall &call)
{
    DevServerStore &store = _context.store;
    bool ok = false;
    const qint64 departmentId = call.query(key("org_id")).toLongLong(&ok);
    // A missing org_id fails the conversion and is refused; the top of the company has to be asked
    // for with an explicit "0".
    if (!ok || departmentId < 0)
        return call.fail(DevResultCode::BadRequest, badRequest());
    const qint64 company = call.user().companyId;
    // 0 names no stored department, so only a real id is looked up. A department of another
    // company is answered like one that does not exist.
    if (departmentId > 0) {
        const DevDepartment department = store.department(departmentId);
        if (!department.isValid() || department.companyId != company)
            return call.fail(DevResultCode::NotFound, QStringLiteral("部门不存在"));
    }
    call.reply({{key("orgs"), departmentList(store.departmentsUnder(company, departmentId))},
                {key("contacts"), personList(store.usersInDepartment(company, departmentId))}});
}

void ContactEndpoints::friends(DevCall &call)
{
    // Unlike org_id above, a missing or malformed order_id is no error: it converts to 0, and the
    // list starts from the beginning.
    const qint64 after = qMax<qint64>(0, call.query(key("order_id")).toLongLong());
    const int limit = pageSize(call);
    // One more than the page tells whether another page follows.
    QList<DevColleague> found = _context.store.friendsOf(call.user().id, after, limit + 1);
    found.erase(std::remove_if(found.begin(), found.end(),
                               [&](const DevColleague &other) { return other.companyId != call.user().companyId; }),
                found.end());
    const bool more = found.size() > limit;
    call.reply({{key("friends"), personList(found.mid(0, limit))}, {key("has_next_page"), more}});
}

// Adding and removing go through the same checks in the same order: a malformed request, an
// unknown user, then a user of another company. The last two get different codes, unlike in
// contacts().
void ContactEndpoints::changeFriend(DevCall &call, bool add)
{
    DevServerStore &store = _context.store;
    bool ok = false;
    const qint64 otherId = call.param(key("id")).toLongLong(&ok);
    // The type must be given as "0"; leaving it out is refused as well.
    if (!ok || otherId <= 0 || otherId == call.user().id || call.query(key("type")) != QLatin1String("0"))
        return call.fail(DevResultCode::BadRequest, badRequest());
    const DevUser other = store.user(otherId);
    if (!other.isValid())
        return call.fail(DevResultCode::NotFound, QStringLiteral("联系人不存在"));
    if (other.companyId != call.user().companyId)
        return call.fail(DevResultCode::Forbidden, QStringLiteral("只能添加本公司的同事"));
    if (!(add ? store.addFriend(call.user().id, otherId) : store.removeFriend(call.user().id, otherId)))
        return call.fail(DevResultCode::Internal, QStringLiteral("常用联系人未能保存"));
    call.reply({});
}

void ContactEndpoints::search(DevCall &call)
{
    DevServerStore &store = _context.store;
    // The listener has percent-decoded the query already: the key is the UTF-8 text itself.
    const QString text = call.query(key("key"));
    const QString type = call.query(key("type"));
    // An empty key is refused before the store is asked, so the search cannot be used to list
    // everybody.
    if (text.isEmpty())
        return call.fail(DevResultCode::BadRequest, badRequest());
    const qint64 company = call.user().companyId;
    if (type == QLatin1String("0"))
        return call.reply({{key("contacts"), personList(store.searchUsers(company, text, pageSize(call)))}});
    if (type == QLatin1String("1"))
        return call.reply({{key("orgs"), departmentList(store.searchDepartments(company, text, pageSize(call)))}});
    // Reached for a type other than "0" or "1", a missing one included.
    call.fail(DevResultCode::BadRequest, badRequest());
}

void ContactEndpoints::addDepartment(DevCall &call)
{
    DevServerStore &store = _context.store;
    QVariantMap body;
    call.jsonBody(&body);
    // Reading the values as text first accepts ids sent as JSON strings as well as numbers. A
    // missing or unreadable id becomes 0, which the check below refuses for the company.
    const qint64 company = body.value(key("company_id")).toString().toLongLong();
    const qint64 parent = body.value(key("parent_id")).toString().toLongLong();
    const QString name = body.value(key("name")).toString();
    if (company <= 0 || name.isEmpty())
        return call.fail(DevResultCode::BadRequest, QStringLiteral("a department needs a company_id and a name"));
    // A parent of 0, which is also what a missing parent_id gives, skips this check. Otherwise the
    // parent must belong to the same company, so that no department tree spans two companies.
    if (parent > 0 && store.department(parent).companyId != company)
        return call.fail(DevResultCode::BadRequest, QStringLiteral("parent_id names no department of that company"));
    // The last argument is the id asked for, 0 when the body names none. The reply carries the id
    // the store returns, and a returned 0 means nothing was stored.
    const qint64 id = store.addDepartment(company, parent, name, body.value(key("id")).toString().toLongLong());
    if (id == 0)
        return call.fail(DevResultCode::BadRequest, QStringLiteral("department not stored (id taken?)"));
    call.reply({{key("id"), QString::number(id)}});
}

// Both ids must name existing users, but their companies are not compared here as changeFriend
// does; friends() leaves out people of another company when it lists.
void ContactEndpoints::addFriend(DevCall &call)
{
    DevServerStore &store = _context.store;
    QVariantMap body;
    call.jsonBody(&body);
    const DevUser user = store.user(body.value(key("user_id")).toString().toLongLong());
    const DevUser other = store.user(body.value(key("friend_id")).toString().toLongLong());
    if (!user.isValid() || !other.isValid())
        return call.fail(DevResultCode::BadRequest, QStringLiteral("user_id and friend_id must name users"));
    // The order matters: other joins the list of user, and nothing is added here for the opposite
    // direction.
    if (!store.addFriend(user.id, other.id))
        return call.fail(DevResultCode::Internal, QStringLiteral("friend not stored"));
    call.reply({});
}
