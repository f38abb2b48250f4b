/*
 * Answers the two history questions about a chat, a searched page of messages and the list of
 * items sent in it, for one-to-one chats and discussions alike. Each route's handler first turns
 * the path into a DevHistoryFilter through userConversation or discussionConversation, which also
 * decide whether the caller may read that chat. Only when that succeeds does the filter go on to
 * replySearch or replyAttachments, which query the store and build the reply; on failure the
 * refusal has already been sent. The reader in the filter is the calling user, not a value from
 * the request.
 */
#include "ChatHistoryEndpoints.h"

#include "ChatMessageMaps.h"
#include "DevCall.h"
#include "DevResultCode.h"
#include "DevRouter.h"
#include "DevServerStore.h"

#include <QDate>

namespace {

// Caps page_size, and separately the before and after counts of a page around a message.
const int kLargestPage = 200;
const int kHistoryPage = 10;
const int kAttachmentPage = 20;

// go= of the history pages.
const int kGoBefore = 1;
const int kGoAfter = 2;
const int kGoOldest = 4;

// A whole number given in the query; absent or empty gives fallback, anything else not a number fails.
bool readNumber(const DevCall &call, const QString &name, qint64 fallback, qint64 *value)
{
    const QString text = call.query(name);
    if (text.isEmpty()) {
        *value = fallback;
        return true;
    }
    // On a failed parse toLongLong leaves 0 in *value, which would pass for a real number, so
    // callers must look at the returned flag first.
    bool ok = false;
    *value = text.toLongLong(&ok);
    return ok;
}

// More lenient than readNumber: a page_size that is missing or not a number gives the fallback
// instead of a refusal, and a number is pulled into range, so 0 becomes 1 and 500 becomes 200.
int pageSize(const DevCall &call, int fallback)
{
    bool ok = false;
    const int asked = call.query(QStringLiteral("page_size")).toInt(&ok);
    return ok ? qBound(1, asked, kLargestPage) : fallback;
}

QString idText(qint64 id)
{
    return QString::number(id);
}

} // namespace

ChatHistoryEndpoints::ChatHistoryEndpoints(DevServerContext &context)
    : _context(context)
{
}

void ChatHistoryEndpoints::registerRoutes(DevRouter &router)
{
    // Turns a member function into a route handler. The handler keeps the bare this pointer, so
    // this object has to outlive the router's use of it.
    auto bind = [this](void (ChatHistoryEndpoints::*method)(DevCall &)) {
        return [this, method](DevCall &call) { (this->*method)(call); };
    };
    router.add("GET", QStringLiteral("/pda/{uid}/message/user/{id}/search"), DevAccess::User,
               bind(&ChatHistoryEndpoints::userSearch));
    router.add("GET", QStringLiteral("/pda/{uid}/discussion/{id}/search"), DevAccess::User,
               bind(&ChatHistoryEndpoints::discussionSearch));
    router.add("GET", QStringLiteral("/pda/{uid}/message/user/{id}/attachment"), DevAccess::User,
               bind(&ChatHistoryEndpoints::userAttachments));
    router.add("GET", QStringLiteral("/pda/{uid}/discussion/{id}/attachment"), DevAccess::User,
               bind(&ChatHistoryEndpoints::discussionAttachments));
}

bool ChatHistoryEndpoints::userConversation(DevCall &call, DevHistoryFilter *filter)
{
    bool ok = false;
    const qint64 otherId = call.param(QStringLiteral("id")).toLongLong(&ok);
    if (!ok || otherId == call.user().id) {
        call.fail(DevResultCode::BadRequest, QStringLiteral("请求参数错误"));
        return false;
    }
    const DevUser other = _context.store.user(otherId);
    // A user of another company gets the same answer as an id that names nobody.
    if (!other.isValid() || other.companyId != call.user().companyId) {
        call.fail(DevResultCode::NotFound, QStringLiteral("用户不存在"));
        return false;
    }
    filter->readerId = call.user().id;
    filter->partnerId = otherId;
    return true;
}

bool ChatHistoryEndpoints::discussionConversation(DevCall &call, DevHistoryFilter *filter)
{
    bool ok = false;
    const qint64 discussionId = call.param(QStringLiteral("id")).toLongLong(&ok);
    if (!ok || discussionId <= 0) {
        call.fail(DevResultCode::BadRequest, QStringLiteral("请求参数错误"));
        return false;
    }
    // Existence is checked before membership, so an unknown discussion answers NotFound and one
    // the caller never belonged to answers Forbidden.
    if (!_context.store.discussion(discussionId).isValid()) {
        call.fail(DevResultCode::NotFound, QStringLiteral("讨论组不存在"));
        return false;
    }
    // A member who left still reads what was said.
    if (_context.store.discussionMembership(discussionId, call.user().id) == DevMembership::None) {
        call.fail(DevResultCode::Forbidden, QStringLiteral("无权查看该讨论组"));
        return false;
    }
    filter->readerId = call.user().id;
    filter->discussionId = discussionId;
    return true;
}

void ChatHistoryEndpoints::userSearch(DevCall &call)
{
    DevHistoryFilter filter;
    if (userConversation(call, &filter))
        replySearch(call, filter);
}

void ChatHistoryEndpoints::discussionSearch(DevCall &call)
{
    DevHistoryFilter filter;
    if (discussionConversation(call, &filter))
        replySearch(call, filter);
}

void ChatHistoryEndpoints::userAttachments(DevCall &call)
{
    DevHistoryFilter filter;
    if (userConversation(call, &filter))
        replyAttachments(call, filter, QStringLiteral("boxes"));
}

void ChatHistoryEndpoints::discussionAttachments(DevCall &call)
{
    DevHistoryFilter filter;
    if (discussionConversation(call, &filter))
        replyAttachments(call, filter, QStringLiteral("messages"));
}

// Takes the filter by value because the search branch narrows it by keyword and sender. All
// parameters are checked before the store is asked for any rows, even those the chosen page will
// not use: go=4 with a malformed date is still refused.
void ChatHistoryEndpoints::replySearch(DevCall &call, DevHistoryFilter filter)
{
    const auto refuse = [&call] { call.fail(DevResultCode::BadRequest, QStringLiteral("请求参数错误")); };
    const int limit = pageSize(call, kHistoryPage);
    // The -1 defaults mean "not given". For before and after, 0 counts as given, so before=0 alone
    // already selects the page around a message.
    qint64 orderId = -1, go = 0, before = -1, after = -1, senderId = -1;
    if (!readNumber(call, QStringLiteral("order_id"), -1, &orderId) || !readNumber(call, QStringLiteral("go"), 0, &go)
        || !readNumber(call, QStringLiteral("before"), -1, &before) || !readNumber(call, QStringLiteral("after"), -1, &after)
        || !readNumber(call, QStringLiteral("sender_id"), -1, &senderId))
        return refuse();
    if (go != 0 && go != kGoBefore && go != kGoAfter && go != kGoOldest)
        return refuse();
    QString day = call.query(QStringLiteral("date"));
    // "0" stands for no day and must be cleared here, or the date check below would refuse it.
    if (day == QLatin1String("0"))
        day.clear();
    if (!day.isEmpty() && !QDate::fromString(day, QStringLiteral("yyyy-MM-dd")).isValid())
        return refuse();
    // Message ids start above 0 here, so order_id 0 is no anchor either; pages that are relative
    // to a message are refused without one.
    const bool hasAnchor = orderId > 0;
    if ((go == kGoBefore || go == kGoAfter || before >= 0 || after >= 0) && !hasAnchor)
        return refuse();

    QList<DevBoxMessage> rows;
    // The limit is applied in 64 bits before the cast to int, so a huge count such as 5000000000
    // becomes 200 instead of being cut to some other number.
    if (before >= 0 || after >= 0) {
        // Around a message: the whole conversation (the filter is not narrowed), whatever search led there.
        rows = _context.store.historyAround(filter, orderId, int(qMin<qint64>(before, kLargestPage)),
                                            int(qMin<qint64>(after, kLargestPage)));
    } else {
        filter.keyword = call.query(QStringLiteral("keyword"));
        filter.senderId = senderId;
        if (go == kGoOldest) {
            rows = _context.store.historyPage(filter, DevHistoryGo::Oldest, 0, limit);
        } else if (go == kGoBefore || go == kGoAfter) {
            // go decides before the date does: with go=1 or go=2 a given day is ignored.
            rows = _context.store.historyPage(filter, go == kGoBefore ? DevHistoryGo::Before : DevHistoryGo::After,
                                              orderId, limit);
        } else if (!day.isEmpty() && orderId <= 0) {
            // The day goes into a copy so that filter stays free of it; historyOldestId below uses
            // filter, and last_id must not depend on the day.
            DevHistoryFilter fromDay = filter;
            fromDay.fromDay = day;
            rows = _context.store.historyPage(fromDay, DevHistoryGo::Oldest, 0, limit);
        } else {
            rows = _context.store.historyPage(filter, DevHistoryGo::Newest, 0, limit);
        }
    }
    QVariantMap reply{{QStringLiteral("messages"), ChatMessageMaps::messages(_context.store, call.user(), rows)}};
    // By now filter carries the keyword and sender if the search branch ran, and neither for a
    // page around a message. An id of 0 means there is no such message, and last_id is then left
    // out.
    if (const qint64 oldest = _context.store.historyOldestId(filter))
        reply.insert(QStringLiteral("last_id"), idText(oldest));
    call.reply(reply);
}

void ChatHistoryEndpoints::replyAttachments(DevCall &call, const DevHistoryFilter &filter, const QString &listKey)
{
    const int limit = pageSize(call, kAttachmentPage);
    const bool withUserId = listKey == QLatin1String("boxes");
    // One of partnerId and discussionId was set by the conversation check, the other keeps its
    // default. The limit bounds this query and, as a message can carry several items, the entries
    // below once more.
    const QList<DevBoxMessage> rows =
        _context.store.historyWithAttachments(filter.readerId, filter.partnerId, filter.discussionId, limit);
    QVariantList entries;
    for (const DevBoxMessage &row : rows) {
        // The items as the reader's pages show them: the same names, sizes and codes.
        const QVariantMap message = ChatMessageMaps::message(_context.store, call.user(), row);
        const QVariantMap sender{{QStringLiteral("id"), message.value(QStringLiteral("from_user_id"))},
                                 {QStringLiteral("name"), message.value(QStringLiteral("from_user_name"))}};
        for (const QVariant &value : message.value(QStringLiteral("attachment")).toList()) {
            const QVariantMap item = value.toMap();
            // ChatMessageMaps gives the id "-1" to an item whose file or folder the store no
            // longer has.
            if (item.value(QStringLiteral("id")).toString() == QLatin1String("-1"))
                continue; // gone since
            // Leaves only the inner loop. Later rows are still mapped, but their first remaining
            // item stops here too, so the list never grows past limit: with 19 of 20 entries
            // filled, a message with three items adds one.
            if (entries.size() == limit)
                break;
            const bool isFile = item.value(QStringLiteral("type")).toString() == QLatin1String("file");
            // Both forms a server sends: the code itself, or a map holding it.
            QVariantList codes;
            for (const QVariant &code : item.value(QStringLiteral("permission_arr")).toList()) {
                const QString text = code.toMap().value(QStringLiteral("code")).toString();
                // The parity of the list built so far picks the form: codes a, b, c become "a",
                // {"code": "b"}, "c".
                codes.append(codes.size() % 2 ? QVariant(QVariantMap{{QStringLiteral("code"), text}}) : QVariant(text));
            }
            QVariantMap entry{{QStringLiteral("id"), item.value(QStringLiteral("id"))},
                              {QStringLiteral("name"), item.value(QStringLiteral("name"))},
                              {QStringLiteral("size"), isFile ? item.value(QStringLiteral("size")).toLongLong() : qint64(0)},
                              {QStringLiteral("update_timestamp"), row.createTime},
                              {QStringLiteral("is_from_group"), item.value(QStringLiteral("is_from_group"))},
                              {QStringLiteral("permission_arr"), codes},
                              {QStringLiteral("user"), sender}};
            if (isFile)
                entry.insert(QStringLiteral("ext_type"), item.value(QStringLiteral("ext_type")));
            if (withUserId)
                entry.insert(QStringLiteral("user_id"), sender.value(QStringLiteral("id")));
            entries.append(entry);
        }
    }
    call.reply({{listKey, entries}});
}
