/*
 * Lets a user share items of his own disk, withdraw shares, and lets an administrator list them.
 * share() works in stages: it reads the id lists, checks the items, widens users, circles and
 * departments into one set of recipients, and only then writes, so a refused request leaves
 * nothing behind. Inside one transaction each recipient gets the shares, the activity records and
 * a single chat message. The readers reported for those messages are notified through the chat
 * endpoints once the transaction has succeeded.
 */
#include "ShareEndpoints.h"

#include "ChatEndpoints.h"
#include "DevCall.h"
#include "DevResultCode.h"
#include "DevRouter.h"
#include "DevServerStore.h"
#include "IdList.h"

#include <QSet>
#include <QVariantList>

#include <algorithm>

namespace {

// Passed as the limit to circleMembers(), so that one call takes in a whole circle instead of a
// page of it.
const int kLargestCircle = 100000;

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

QString badRequest()
{
    return QStringLiteral("请求参数错误");
}

// One item the caller shares.
struct SharedItem
{
    qint64 id = 0;
    bool isFolder = false;
    QString name;
    // Stays 0 for a folder.
    qint64 size = 0;
};

} // namespace

ShareEndpoints::ShareEndpoints(DevServerContext &context, ChatEndpoints &chat)
    : _context(context)
    , _chat(chat)
{
}

void ShareEndpoints::registerRoutes(DevRouter &router)
{
    router.add("POST", QStringLiteral("/pda/{uid}/fcommon/share"), DevAccess::User, [this](DevCall &call) { share(call); });
    // Sharing again runs through the same handler and checks as a first share.
    router.add("POST", QStringLiteral("/pda/{uid}/fcommon/second_share"), DevAccess::User,
               [this](DevCall &call) { share(call); });
    router.add("DELETE", QStringLiteral("/pda/{uid}/fcommon/{id}/share"), DevAccess::User,
               [this](DevCall &call) { withdraw(call); });
    // Both verbs work because adminShares() takes the item id from the body or from the query.
    router.add("GET", QStringLiteral("/admin/shares"), DevAccess::Admin, [this](DevCall &call) { adminShares(call); });
    router.add("POST", QStringLiteral("/admin/shares"), DevAccess::Admin, [this](DevCall &call) { adminShares(call); });
}

void ShareEndpoints::share(DevCall &call)
{
    DevServerStore &store = _context.store;
    const DevUser &caller = call.user();
    QVariantMap body;
    call.jsonBody(&body);
    const char *const keys[] = {"share_file_ids", "share_folder_ids", "to_users_id", "to_circle_id", "to_dept_id"};
    for (const char *name : keys) {
        // All five lists must be present as text, even when only one kind of item or recipient is
        // meant. A missing key gives an invalid variant and is refused here, as is a number.
        if (body.value(key(name)).type() != QVariant::String)
            return call.fail(DevResultCode::BadRequest, badRequest());
    }
    if (body.value(key("action")).toString() != QLatin1String("share"))
        return call.fail(DevResultCode::BadRequest, badRequest());
    QList<qint64> fileIds, folderIds, userIds, circleIds, departmentIds;
    // "0" names the company itself among the departments.
    if (!IdList::read(body.value(key("share_file_ids")).toString(), &fileIds)
        || !IdList::read(body.value(key("share_folder_ids")).toString(), &folderIds)
        || !IdList::read(body.value(key("to_users_id")).toString(), &userIds)
        || !IdList::read(body.value(key("to_circle_id")).toString(), &circleIds)
        || !IdList::read(body.value(key("to_dept_id")).toString(), &departmentIds, 0))
        return call.fail(DevResultCode::BadRequest, badRequest());

    // Only items of the caller's own disk, each once.
    QList<SharedItem> items;
    // Files and folders share one set, so an id named in both lists would be taken once, as a
    // file.
    QSet<qint64> seen;
    for (qint64 id : fileIds) {
        const DevFile file = store.file(id);
        // A file record at version 0 counts as not there, even though the store knows it.
        if (!file.isValid() || file.version == 0)
            return call.fail(DevResultCode::NotFound, QStringLiteral("文件不存在或已被删除"));
        // Owning the file is not enough: one that lies in a circle's folder belongs to that
        // circle's disk, which a circleId other than 0 shows.
        if (file.ownerId != caller.id || store.folder(file.folderId).circleId != 0)
            return call.fail(DevResultCode::Forbidden, QStringLiteral("只能分享自己的文件或文件夹"));
        if (!seen.contains(id))
            items.append({id, false, file.name, file.size});
        seen.insert(id);
    }
    for (qint64 id : folderIds) {
        const DevFolder folder = store.folder(id);
        if (!folder.isValid())
            return call.fail(DevResultCode::NotFound, QStringLiteral("文件不存在或已被删除"));
        if (folder.ownerId != caller.id || folder.circleId != 0)
            return call.fail(DevResultCode::Forbidden, QStringLiteral("只能分享自己的文件或文件夹"));
        if (!seen.contains(id))
            items.append({id, true, folder.name, 0});
        seen.insert(id);
    }
    if (items.isEmpty())
        return call.fail(DevResultCode::BadRequest, QStringLiteral("请选择要分享的文件"));

    // A set, because the same person may be named directly and also be in a chosen circle or
    // department; he must get the shares and the message just once.
    QSet<qint64> recipients;
    for (qint64 id : userIds) {
        // A single recipient from another company refuses the whole request, as nothing has been
        // stored yet.
        if (store.user(id).companyId != caller.companyId)
            return call.fail(DevResultCode::BadRequest, badRequest());
        recipients.insert(id);
    }
    for (qint64 id : circleIds) {
        if (store.circle(id).companyId != caller.companyId)
            return call.fail(DevResultCode::BadRequest, badRequest());
        for (const DevColleague &member : store.circleMembers(id, 0, kLargestCircle))
            recipients.insert(member.id);
    }
    for (qint64 id : departmentIds) {
        // Id 0 has no department record to compare, so the check is skipped. The lookup below is
        // tied to the caller's company in either case.
        if (id > 0 && store.department(id).companyId != caller.companyId)
            return call.fail(DevResultCode::BadRequest, badRequest());
        for (qint64 userId : store.usersBelowDepartment(caller.companyId, id))
            recipients.insert(userId);
    }
    // The caller is often a member of the circle or department he picked. He is taken out after
    // all groups are widened, so a group holding only him ends in the refusal below.
    recipients.remove(caller.id);
    QList<qint64> ordered = recipients.values();
    // A QSet has no fixed order; sorting makes the records get written in the same order for the
    // same recipients.
    std::sort(ordered.begin(), ordered.end());
    if (ordered.isEmpty())
        return call.fail(DevResultCode::BadRequest, QStringLiteral("请选择分享对象"));

    // The shares, their records and notices stand or fall together; only the push waits.
    QList<qint64> told;
    const bool stored = store.transaction([&] {
        for (qint64 recipient : qAsConst(ordered)) {
            // One message per recipient carries all items: 2 items for 3 people make 6 shares, 6
            // activity records and 3 messages with 2 attachments each.
            DevChatPost notice;
            notice.senderId = caller.id;
            notice.partnerId = recipient;
            notice.content = QStringLiteral("我给你分享了下面文件");
            for (const SharedItem &item : qAsConst(items)) {
                const QString verb = item.isFolder ? QStringLiteral("共享了文件夹") : QStringLiteral("共享了文件");
                // Returning false from here ends the work for all recipients, including those
                // already handled.
                if (!store.shareItem(item.id, item.isFolder, recipient, caller.id)
                    || !store.addActivity(0, caller.id, verb,
                                          DevDynamicObject::shareItem(item.isFolder, item.id, item.name, item.size, recipient)))
                    return false;
                DevChatAttachment attachment;
                attachment.itemId = item.id;
                attachment.isFolder = item.isFolder;
                attachment.viaShare = true;
                notice.attachments.append(attachment);
            }
            QList<qint64> readers;
            if (!store.addChatMessage(notice, &readers))
                return false;
            told += readers;
        }
        return true;
    });
    if (!stored)
        return call.fail(DevResultCode::Internal, QStringLiteral("the share was not stored"));
    // The push has to come after the transaction, so that a client which looks at once finds the
    // messages stored.
    _chat.notifyUsers(told);
    call.reply({{key("message"), QStringLiteral("分享成功")}});
}

void ShareEndpoints::withdraw(DevCall &call)
{
    DevServerStore &store = _context.store;
    const QString type = call.query(key("obj_type"));
    // Compared as text, so a missing obj_type is refused; as a number it would read as 0 and pass
    // for a file.
    if (type != QLatin1String("0") && type != QLatin1String("1"))
        return call.fail(DevResultCode::BadRequest, badRequest());
    const bool isFolder = type == QLatin1String("1");
    const qint64 id = call.param(key("id")).toLongLong();
    qint64 ownerId = 0;
    // Holds three cases after the lookup: -1 for an item that does not exist, 0 for one on a
    // user's own disk, and a positive id for one on a circle's disk. The two checks below tell
    // them apart, and "not found" must come first because a missing item has no owner to compare.
    qint64 circleId = 0;
    if (isFolder) {
        const DevFolder folder = store.folder(id);
        ownerId = folder.ownerId;
        circleId = folder.isValid() ? folder.circleId : -1;
    } else {
        const DevFile file = store.file(id);
        ownerId = file.ownerId;
        circleId = file.isValid() ? store.folder(file.folderId).circleId : -1;
    }
    if (circleId < 0)
        return call.fail(DevResultCode::NotFound, QStringLiteral("文件不存在或已被删除"));
    if (ownerId != call.user().id || circleId != 0)
        return call.fail(DevResultCode::Forbidden, QStringLiteral("只能取消自己的分享"));
    QVariantMap body;
    call.jsonBody(&body);
    QList<qint64> userIds;
    // An empty list is refused too: withdrawing needs named users and never means "from everyone".
    if (!IdList::read(body.value(key("users_id")).toString(), &userIds) || userIds.isEmpty())
        return call.fail(DevResultCode::BadRequest, badRequest());
    // Only a negative result is a failure. A result of 0 still reports success.
    if (store.withdrawShare(id, isFolder, userIds) < 0)
        return call.fail(DevResultCode::Internal, QStringLiteral("the share was not withdrawn"));
    call.reply({{key("message"), QStringLiteral("取消分享成功")}});
}

void ShareEndpoints::adminShares(DevCall &call)
{
    QVariantMap body;
    call.jsonBody(&body);
    // The query's value is used only when the body has no item_id. Text that is not a number is
    // looked up as item 0.
    const QString itemId = body.value(key("item_id"), call.query(key("item_id"))).toString();
    QVariantList shares;
    for (const DevItemShare &share : _context.store.sharesOf(itemId.toLongLong())) {
        shares.append(QVariantMap{{key("item_id"), QString::number(share.itemId)},
                                  {key("is_folder"), share.isFolder ? 1 : 0},
                                  {key("user_id"), QString::number(share.userId)},
                                  {key("sharer_id"), QString::number(share.sharerId)},
                                  {key("share_time"), share.shareTime}});
    }
    call.reply({{key("shares"), shares}});
}
