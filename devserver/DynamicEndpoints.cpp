/*
 * Serves the activity feed one page at a time and lets the admin path add records to it. feed
 * checks order_id and find_type first, then fetches from one of two store queries, the shares or
 * the full feed, and turns each record into a row of the same shape. addRecord goes the other way:
 * it builds a record from a JSON body and stores it for the named user. The two meet only in the
 * store.
 */
#include "DynamicEndpoints.h"

#include "DevCall.h"
#include "DevResultCode.h"
#include "DevRouter.h"
#include "DevServerStore.h"

#include <QDateTime>
#include <QVariantList>

namespace {

const int kDefaultPageSize = 10;
const int kMaxPageSize = 50;

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

QString idText(qint64 id)
{
    return QString::number(id);
}

// Ids arrive as JSON strings or numbers.
qint64 idOf(const QVariant &value)
{
    // Going through text lets 12 and "12" read alike; a missing or unreadable value gives 0.
    return value.toString().toLongLong();
}

} // namespace

DynamicEndpoints::DynamicEndpoints(DevServerContext &context)
    : _context(context)
{
}

void DynamicEndpoints::registerRoutes(DevRouter &router)
{
    router.add("GET", QStringLiteral("/pda/{uid}/dynamic"), DevAccess::User, [this](DevCall &call) { feed(call); });
    router.add("POST", QStringLiteral("/admin/dynamic"), DevAccess::Admin, [this](DevCall &call) { addRecord(call); });
}

void DynamicEndpoints::feed(DevCall &call)
{
    DevServerStore &store = _context.store;
    const QString orderText = call.query(key("order_id"));
    // -1 asks the store for the newest records. Only the literal "-1" or an empty order_id leads
    // to it; another negative number such as "-2" is refused below.
    qint64 beforeId = -1;
    if (!orderText.isEmpty() && orderText != QLatin1String("-1")) {
        bool readable = false;
        beforeId = orderText.toLongLong(&readable);
        if (!readable || beforeId < 0)
            return call.fail(DevResultCode::BadRequest, QStringLiteral("order_id无效"));
    }
    const QString findType = call.query(key("find_type"));
    if (!findType.isEmpty() && findType != QLatin1String("1"))
        return call.fail(DevResultCode::BadRequest, QStringLiteral("find_type must be 1"));
    const bool sharesOnly = !findType.isEmpty();
    bool sized = false;
    int pageSize = call.query(key("page_size")).toInt(&sized);
    // A page_size of 200 becomes 50, and 0 or -3 becomes 1; only a missing or unreadable one gives
    // the default of 10.
    pageSize = sized ? qBound(1, pageSize, kMaxPageSize) : kDefaultPageSize;

    // One record more than the page tells whether another page follows.
    QList<DevDynamic> records = sharesOnly ? store.sharePage(call.user().id, beforeId, pageSize + 1)
                                           : store.dynamicPage(call.user().id, beforeId, pageSize + 1);
    // This must be decided before the extra record is removed. With a page size of 10, eleven
    // records mean that another page follows, and the eleventh is left for it.
    const bool hasNextPage = records.size() > pageSize;
    if (hasNextPage)
        records.removeLast();
    QVariantList rows;
    for (const DevDynamic &record : qAsConst(records)) {
        const DevDynamicObject &object = record.object;
        // Taken from the stored type, not from the value sent: in the shares' list a file goes out
        // as 0, yet its file_id and parent folder must still be filled in.
        const bool isFile = object.objType == DevDynamicObject::File;
        // The shares' list reads the type as a truth value: a folder or not.
        const int objType = sharesOnly ? (object.objType == DevDynamicObject::Folder ? 1 : 0) : object.objType;
        QString parentFolderId;
        if (object.objType == DevDynamicObject::Folder) {
            parentFolderId = idText(object.objId);
        } else if (isFile) {
            // The folder comes from the file as it is stored now, not from the record, at the cost
            // of one lookup per file row.
            const DevFile file = store.file(object.objId);
            parentFolderId = file.isValid() ? idText(file.folderId) : QString();
        }
        rows.append(QVariantMap{{key("remote_id"), idText(record.id)},
                                {key("user_id"), idText(record.userId)},
                                {key("user_name"), record.userName},
                                {key("user_photo"), record.userPhoto},
                                {key("create_timestamp"), record.created},
                                {key("content"), record.content},
                                {key("obj_name"), object.objName},
                                {key("obj_type"), objType},
                                {key("disk_type"), object.diskType},
                                {key("circle_id"), idText(record.circleId)},
                                {key("parent_folder_id"), parentFolderId},
                                {key("file_id"), isFile ? idText(object.objId) : QString()},
                                {key("file_size"), object.fileSize}});
    }
    call.reply({{key("dynamic_info"), rows}, {key("has_next_page"), hasNextPage}});
}

void DynamicEndpoints::addRecord(DevCall &call)
{
    DevServerStore &store = _context.store;
    QVariantMap body;
    call.jsonBody(&body);
    const DevUser maker = store.user(idOf(body.value(key("user_id"))));
    if (!maker.isValid())
        return call.fail(DevResultCode::BadRequest, QStringLiteral("user_id must name a user"));
    // The time is checked only when given. It must be a moment that exists: "2023-02-30 10:00:00"
    // has the right shape but is refused.
    const QString createTime = body.value(key("create_time")).toString();
    if (!createTime.isEmpty()
        && !QDateTime::fromString(createTime, QStringLiteral("yyyy-MM-dd hh:mm:ss")).isValid())
        return call.fail(DevResultCode::BadRequest, QStringLiteral("create_time must read yyyy-MM-dd hh:mm:ss"));
    DevDynamicObject object;
    object.objType = body.value(key("obj_type")).toInt();
    object.objId = idOf(body.value(key("obj_id")));
    object.objName = body.value(key("obj_name")).toString();
    // Without disk_type the record counts as one on a circle's disk; the other fields left out
    // become 0 or empty.
    object.diskType = body.value(key("disk_type"), int(DevDynamicObject::CircleDisk)).toInt();
    object.fileSize = idOf(body.value(key("file_size")));
    object.targetUserId = idOf(body.value(key("target_user_id")));
    // The company comes from the stored user, so the body cannot place a record in a different
    // one. An id of 0 means that nothing was stored.
    const qint64 id = store.addDynamic(maker.companyId, idOf(body.value(key("circle_id"))), maker.id,
                                       body.value(key("content")).toString(), object, createTime);
    if (id == 0)
        return call.fail(DevResultCode::Internal, QStringLiteral("record not stored"));
    call.reply({{key("id"), id}});
}
