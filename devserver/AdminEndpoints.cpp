/*
 * Lets a test prepare the server's state over HTTP: forced faults, an outage, a pinned clock,
 * accounts, push notices and request counters. registerRoutes ties each path to a private handler,
 * and the router later runs that handler with a DevCall. A handler reads the JSON body if it needs
 * one, checks the fields, acts on one member of the shared DevServerContext and ends in a single
 * fail or reply. The class keeps no state of its own, so what one call sets up is seen by whatever
 * else uses the same context.
 */
#include "AdminEndpoints.h"

#include "AuthVerifier.h"
#include "DevCall.h"
#include "DevClock.h"
#include "DevResultCode.h"
#include "DevRouter.h"
#include "DevServerControl.h"
#include "DevServerStore.h"
#include "FaultInjector.h"
#include "PushPublisher.h"
#include "RequestCounter.h"
#include "SoftwareRelease.h"

#include <QDateTime>

namespace {

// Ids arrive as JSON strings or numbers.
qint64 idOf(const QVariant &value)
{
    // Going through the text form lets "102" and 102 both give 102. A missing value or text that
    // is no number gives 0, which the callers treat as no id.
    return value.toString().toLongLong();
}

// Copies one entry of the "users" list without judging it; the store's addUser accepts or refuses
// the result. Missing keys become 0 or an empty string.
DevUserSpec userSpec(const QVariantMap &map)
{
    DevUserSpec wanted;
    wanted.id = idOf(map.value(QStringLiteral("id")));
    wanted.companyId = idOf(map.value(QStringLiteral("company_id")));
    wanted.companyName = map.value(QStringLiteral("company_name")).toString();
    wanted.name = map.value(QStringLiteral("name")).toString();
    wanted.title = map.value(QStringLiteral("title")).toString();
    wanted.orgs = map.value(QStringLiteral("orgs")).toString();
    wanted.mobile = map.value(QStringLiteral("mobile")).toString();
    wanted.email = map.value(QStringLiteral("email")).toString();
    wanted.tel = map.value(QStringLiteral("tel")).toString();
    wanted.signature = map.value(QStringLiteral("signature")).toString();
    wanted.photo = map.value(QStringLiteral("photo")).toString();
    // The one field whose default is not the empty value: a user is visible unless the body says
    // otherwise.
    wanted.visible = map.value(QStringLiteral("visible"), true).toBool();
    wanted.lockStatus = map.value(QStringLiteral("lock_status")).toInt();
    wanted.expireInfo = map.value(QStringLiteral("expire_info")).toString();
    return wanted;
}

} // namespace

// Only a reference is kept, so the context must outlive this object.
AdminEndpoints::AdminEndpoints(DevServerContext &context)
    : _context(context)
{
}

void AdminEndpoints::registerRoutes(DevRouter &router)
{
    // Wraps a member function as the plain callable the router takes. The lambda holds the bare
    // this pointer, so this object must stay alive as long as the router can dispatch calls.
    auto bind = [this](void (AdminEndpoints::*method)(DevCall &)) {
        return [this, method](DevCall &call) { (this->*method)(call); };
    };
    router.add("POST", QStringLiteral("/admin/fault"), DevAccess::Admin, bind(&AdminEndpoints::addFault));
    router.add("POST", QStringLiteral("/admin/fault/clear"), DevAccess::Admin, bind(&AdminEndpoints::clearFaults));
    router.add("POST", QStringLiteral("/admin/down"), DevAccess::Admin, bind(&AdminEndpoints::takeDown));
    router.add("POST", QStringLiteral("/admin/software"), DevAccess::Admin, bind(&AdminEndpoints::software));
    router.add("POST", QStringLiteral("/admin/clock"), DevAccess::Admin, bind(&AdminEndpoints::clock));
    router.add("POST", QStringLiteral("/admin/account"), DevAccess::Admin, bind(&AdminEndpoints::account));
    router.add("POST", QStringLiteral("/admin/push"), DevAccess::Admin, bind(&AdminEndpoints::push));
    router.add("POST", QStringLiteral("/admin/login_log"), DevAccess::Admin, bind(&AdminEndpoints::loginLog));
    router.add("GET", QStringLiteral("/admin/requests"), DevAccess::Admin, bind(&AdminEndpoints::requestCounts));
    router.add("POST", QStringLiteral("/admin/requests/reset"), DevAccess::Admin,
               bind(&AdminEndpoints::resetRequestCounts));
}

// Builds the rule field by field and adds it as the last step, so a refused call leaves the
// existing faults as they were.
void AdminEndpoints::addFault(DevCall &call)
{
    QVariantMap body;
    if (!call.jsonBody(&body) || !body.value(QStringLiteral("path")).toString().startsWith(QLatin1Char('/')))
        return call.fail(DevResultCode::BadRequest, QStringLiteral("path must be an absolute URL path"));
    FaultInjector::Rule rule;
    rule.path = body.value(QStringLiteral("path")).toString();
    // Without this check a rule could catch /admin/fault/clear, the very call that removes faults.
    if (rule.path.startsWith(QLatin1String("/admin/")))
        return call.fail(DevResultCode::BadRequest, QStringLiteral("the admin path cannot be faulted"));
    // Upper case matches the verbs as the routes spell them, so "get" works like "GET". A missing
    // method leaves this empty.
    rule.method = body.value(QStringLiteral("method")).toString().toUpper().toLatin1();
    // Out-of-range delays are clamped, not refused: -5 becomes 0 and 900000 becomes 600000, which
    // is ten minutes.
    rule.delayMs = qBound(0, body.value(QStringLiteral("delay_ms")).toInt(), 600000);
    rule.result = body.value(QStringLiteral("result")).toInt();
    rule.message = body.value(QStringLiteral("message")).toString();
    rule.fields = body.value(QStringLiteral("fields")).toMap();
    rule.nonJson = body.value(QStringLiteral("non_json")).toBool();
    rule.drop = body.value(QStringLiteral("drop")).toBool();
    rule.httpStatus = body.value(QStringLiteral("http_status")).toInt();
    // 0 stands for no forced status, so it has to pass this range check.
    if (rule.httpStatus != 0 && (rule.httpStatus < 200 || rule.httpStatus > 599))
        return call.fail(DevResultCode::BadRequest, QStringLiteral("http_status must be 200 to 599"));
    rule.times = qMax(0, body.value(QStringLiteral("times")).toInt());
    // Only these five fields count as an effect. A body with just a path and a message, or a path
    // and times, is refused here.
    if (!rule.delayMs && !rule.result && !rule.nonJson && !rule.drop && !rule.httpStatus)
        return call.fail(DevResultCode::BadRequest, QStringLiteral("the fault does nothing"));
    call.reply({{QStringLiteral("id"), _context.faults.add(rule)}});
}

void AdminEndpoints::clearFaults(DevCall &call)
{
    _context.faults.clear();
    call.reply({});
}

void AdminEndpoints::takeDown(DevCall &call)
{
    QVariantMap body;
    call.jsonBody(&body);
    const int seconds = body.value(QStringLiteral("seconds")).toInt();
    // A missing or non-numeric value reads as 0 and is refused here, so an outage needs an
    // explicit length of at most an hour.
    if (seconds <= 0 || seconds > 3600)
        return call.fail(DevResultCode::BadRequest, QStringLiteral("seconds must be 1 to 3600"));
    // The control is a pointer that may be null, unlike the context members used directly by the
    // other handlers.
    if (!_context.control)
        return call.fail(DevResultCode::Internal, QStringLiteral("no listener to take down"));
    _context.control->takeDown(seconds);
    call.reply({{QStringLiteral("seconds"), seconds}});
}

void AdminEndpoints::software(DevCall &call)
{
    QVariantMap body;
    call.jsonBody(&body);
    QString error;
    // The release settings are checked and stored by SoftwareRelease; its error text is passed on
    // as the reply's message.
    if (!SoftwareRelease::configure(_context.store, body, &error))
        return call.fail(DevResultCode::BadRequest, error);
    call.reply({});
}

void AdminEndpoints::clock(DevCall &call)
{
    QVariantMap body;
    call.jsonBody(&body);
    const QString text = body.value(QStringLiteral("now")).toString();
    // No "now" at all means release: a null QDateTime is what takes the pin off.
    if (text.isEmpty()) {
        _context.clock.pin(QDateTime());
        return call.reply({});
    }
    // The format is the one AuthVerifier uses for the Date header, whose freshness is measured
    // against this same clock. Text that does not parse leaves the clock untouched.
    const QDateTime when = QDateTime::fromString(text, QString::fromLatin1(AuthVerifier::DateFormat));
    if (!when.isValid())
        return call.fail(DevResultCode::BadRequest, QStringLiteral("now must be yyyy-MM-dd hh:mm:ss"));
    _context.clock.pin(when);
    call.reply({});
}

// Stores an account together with its users and their departments, and answers with the ids the
// store gave them.
void AdminEndpoints::account(DevCall &call)
{
    QVariantMap body;
    call.jsonBody(&body);
    const QString username = body.value(QStringLiteral("username")).toString();
    const QString password = body.value(QStringLiteral("password")).toString();
    if (username.isEmpty() || password.isEmpty())
        return call.fail(DevResultCode::BadRequest, QStringLiteral("username and password are required"));
    QString error;
    QStringList userIds;
    qint64 accountId = 0;
    // One transaction covers the account and the whole user list. The first step that fails ends
    // the lambda with false, and the call is then answered with an error instead of ids.
    const bool done = _context.store.transaction([&] {
        accountId = _context.store.addOrUpdateAccount(username, password);
        if (accountId == 0)
            return false;
        const QVariantList users = body.value(QStringLiteral("users")).toList();
        for (const QVariant &entry : users) {
            const qint64 userId = _context.store.addUser(accountId, userSpec(entry.toMap()), &error);
            if (userId == 0)
                return false;
            // The department is optional: a missing id reads as 0 and the step is skipped. It
            // comes after addUser because it needs the new user's id.
            const qint64 departmentId = idOf(entry.toMap().value(QStringLiteral("department_id")));
            if (departmentId > 0 && !_context.store.setUserDepartment(userId, departmentId))
                return false;
            userIds.append(QString::number(userId));
        }
        return true;
    });
    // Only addUser is given the error string, so a failure of the account or of a department falls
    // back to the general text.
    if (!done)
        return call.fail(DevResultCode::BadRequest, error.isEmpty() ? QStringLiteral("account not stored") : error);
    call.reply({{QStringLiteral("account_id"), accountId}, {QStringLiteral("users"), userIds}});
}

void AdminEndpoints::push(DevCall &call)
{
    QVariantMap body;
    call.jsonBody(&body);
    const QString userId = body.value(QStringLiteral("user_id")).toString();
    if (userId.isEmpty())
        return call.fail(DevResultCode::BadRequest, QStringLiteral("user_id is required"));
    // A "payload" key wins over "type", even when its text is empty, and goes out as raw UTF-8.
    // This allows notices that are not well formed. Without it a box notice is built, of type "3"
    // by default.
    const QByteArray payload = body.contains(QStringLiteral("payload"))
                                   ? body.value(QStringLiteral("payload")).toString().toUtf8()
                                   : PushPublisher::boxNoticePayload(body.value(QStringLiteral("type"),
                                                                                QStringLiteral("3")).toString());
    QString error;
    if (!_context.push.publish(userId, payload, &error))
        return call.fail(DevResultCode::PushUnavailable, error);
    call.reply({});
}

void AdminEndpoints::loginLog(DevCall &call)
{
    QVariantMap body;
    call.jsonBody(&body);
    // The id may be quoted or bare, as everywhere idOf is used.
    call.reply({{QStringLiteral("entries"), _context.store.loginLog(idOf(body.value(QStringLiteral("user_id"))))}});
}

void AdminEndpoints::requestCounts(DevCall &call)
{
    // Both parts come from the same counter, which keeps running after this read; only the reset
    // call starts it over.
    call.reply({{QStringLiteral("counts"), _context.requests.counts()},
                {QStringLiteral("queries"), _context.requests.queries()}});
}

void AdminEndpoints::resetRequestCounts(DevCall &call)
{
    _context.requests.reset();
    call.reply({});
}
