/*
 * Fills the store with circles, shares, folders, files and further file versions, so that a known
 * state can be set up through calls. The routes are registered for admin access, and the handlers
 * check that the things named exist but ask for no user's rights on them. Ids in the replies feed
 * later calls: the folder_id of a new circle can serve as the parent_id of a folder, and a file_id
 * leads to a further version or a share. Creators, editors and times are optional extras, written
 * after the item they belong to.
 */
#include "DiskAdminEndpoints.h"

#include "DevCall.h"
#include "DevResultCode.h"
#include "DevRouter.h"
#include "DevServerStore.h"

#include <QDateTime>
#include <QVariantList>

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// Ids arrive as JSON strings or numbers.
qint64 idOf(const QVariant &value)
{
    // Going through text lets 12 and "12" both give 12. A missing key or text that is no number
    // gives 0, which the callers treat as naming nothing.
    return value.toString().toLongLong();
}

// A member is a user id, or {"user_id": id, "permission": "read" | "upload" | "edit"}. A member
// named without a permission reads only: a circle's files are changed only by members the
// seed says may, so no test or demo gets write access it did not ask for.
bool readMember(const QVariant &entry, DevCircleMember *member, QString *error)
{
    if (entry.type() != QVariant::Map) {
        member->userId = idOf(entry);
        return true;
    }
    const QVariantMap map = entry.toMap();
    member->userId = idOf(map.value(key("user_id")));
    // The default applies only when the key is absent. A permission that is present but empty is
    // refused like any unknown word, so a slip in the seed does not quietly become read access.
    const QString permission = map.value(key("permission"), key("read")).toString();
    if (permission == QLatin1String("read"))
        member->permission = DevCirclePermission::Read;
    else if (permission == QLatin1String("upload"))
        member->permission = DevCirclePermission::Upload;
    else if (permission == QLatin1String("edit"))
        member->permission = DevCirclePermission::Edit;
    else {
        *error = QStringLiteral("permission must be read, upload or edit, not \"%1\"").arg(permission);
        return false;
    }
    // Single rights come on top of the permission and are taken as written; without the key the
    // list is empty and nothing is added.
    for (const QVariant &code : map.value(key("rights")).toList())
        member->rights.append(code.toString());
    return true;
}

// The optional "create_time" and "update_time" of an item the admin path made.
bool setTimes(DevServerStore &store, bool isFolder, qint64 id, const QVariantMap &body)
{
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    // Both times are checked before either is stored, so a bad update_time does not leave a new
    // create_time behind. The format wants two-digit fields and a real day: "8:00:00" fails for
    // its hour, and so does 30 February.
    for (const char *name : {"create_time", "update_time"}) {
        if (body.contains(key(name)) && !QDateTime::fromString(body.value(key(name)).toString(), format).isValid())
            return false;
    }
    // A time that was not sent counts as done. The update time is written second, and only if the
    // creation time was stored.
    return (!body.contains(key("create_time")) || store.setItemTime(isFolder, id, body.value(key("create_time")).toString()))
        && (!body.contains(key("update_time"))
            || store.setItemUpdateTime(isFolder, id, body.value(key("update_time")).toString()));
}

QByteArray contentOf(const QVariantMap &body)
{
    // Base64 carries bytes that JSON text cannot: "aGk=" gives the two bytes of "hi". The presence
    // of content_base64 decides, even when it is empty; plain content is stored as UTF-8, and with
    // neither key the file is empty.
    return body.contains(key("content_base64"))
        ? QByteArray::fromBase64(body.value(key("content_base64")).toString().toLatin1())
        : body.value(key("content")).toString().toUtf8();
}

} // namespace

DiskAdminEndpoints::DiskAdminEndpoints(DevServerContext &context)
    : _context(context)
{
}

void DiskAdminEndpoints::registerRoutes(DevRouter &router)
{
    // Turns a member function into a route handler. The returned lambda copies this and the method
    // pointer because bind itself is gone once registration ends, while the handlers go on being
    // called.
    auto bind = [this](void (DiskAdminEndpoints::*method)(DevCall &)) {
        return [this, method](DevCall &call) { (this->*method)(call); };
    };
    router.add("POST", QStringLiteral("/admin/circle"), DevAccess::Admin, bind(&DiskAdminEndpoints::addCircle));
    router.add("POST", QStringLiteral("/admin/share"), DevAccess::Admin, bind(&DiskAdminEndpoints::shareItem));
    router.add("POST", QStringLiteral("/admin/folder"), DevAccess::Admin, bind(&DiskAdminEndpoints::addFolder));
    router.add("POST", QStringLiteral("/admin/file"), DevAccess::Admin, bind(&DiskAdminEndpoints::addFile));
}

void DiskAdminEndpoints::addCircle(DevCall &call)
{
    DevServerStore &store = _context.store;
    QVariantMap body;
    call.jsonBody(&body);
    QList<DevCircleMember> members;
    for (const QVariant &entry : body.value(key("members")).toList()) {
        DevCircleMember member;
        QString error;
        if (!readMember(entry, &member, &error))
            return call.fail(DevResultCode::BadRequest, error);
        // All members are checked while the list is being built, ahead of addCircle, so one
        // unknown user means that no circle is made.
        if (!store.user(member.userId).isValid())
            return call.fail(DevResultCode::BadRequest, QStringLiteral("no user %1").arg(member.userId));
        members.append(member);
    }
    qint64 companyId = idOf(body.value(key("company_id")));
    // Members [7, 9] without a company_id put the circle into the company of user 7. With neither
    // members nor a company the id stays at 0 and the call is refused below.
    if (companyId <= 0 && !members.isEmpty())
        companyId = store.user(members.first().userId).companyId;
    const QString name = body.value(key("name")).toString();
    if (name.isEmpty() || companyId <= 0)
        return call.fail(DevResultCode::BadRequest, QStringLiteral("a circle needs a name and a company (or members)"));
    const int type = body.value(key("type"), 0).toInt();
    if (type != 0 && type != 1)
        return call.fail(DevResultCode::BadRequest, QStringLiteral("type must be 0 (organisation) or 1 (group)"));
    const qint64 circleId = store.addCircle(companyId, name, members, type);
    if (circleId == 0)
        return call.fail(DevResultCode::Internal, QStringLiteral("circle not stored"));
    // The top folder's id goes out as well, because folders and files are added to the circle by
    // folder id.
    call.reply({{key("circle_id"), QString::number(circleId)},
                {key("folder_id"), QString::number(store.circle(circleId).rootFolderId)}});
}

void DiskAdminEndpoints::shareItem(DevCall &call)
{
    DevServerStore &store = _context.store;
    QVariantMap body;
    call.jsonBody(&body);
    // The key alone decides the kind: with both ids in the body, the file is shared and the
    // folder_id plays no part.
    const bool isFolder = !body.contains(key("file_id"));
    const DevFolder folder = store.folder(idOf(body.value(key("folder_id"))));
    const DevFile file = store.file(idOf(body.value(key("file_id"))));
    const DevUser user = store.user(idOf(body.value(key("user_id"))));
    // Only the record of the chosen kind is tested; the other lookup may well have found nothing.
    // For a file, version 0 stands for nothing to share.
    if ((isFolder ? !folder.isValid() : file.version == 0) || !user.isValid())
        return call.fail(DevResultCode::BadRequest,
                         QStringLiteral("folder_id or file_id and user_id must name an item and a user"));
    const QString shareTime = body.value(key("share_time")).toString();
    // An absent time skips the check and is handed on empty; a given one must parse before the
    // share is stored.
    if (!shareTime.isEmpty() && !QDateTime::fromString(shareTime, QStringLiteral("yyyy-MM-dd hh:mm:ss")).isValid())
        return call.fail(DevResultCode::BadRequest, QStringLiteral("share_time must read yyyy-MM-dd hh:mm:ss"));
    const qint64 itemId = isFolder ? folder.id : file.id;
    const QString name = isFolder ? folder.name : file.name;
    // The sharer is the item's owner, as for a share its owner makes.
    const qint64 ownerId = isFolder ? folder.ownerId : file.ownerId;
    if (!store.shareItem(itemId, isFolder, user.id, ownerId, shareTime))
        return call.fail(DevResultCode::Internal, QStringLiteral("share not stored"));
    // The recipient learns of it in his feed, from the owner, dated as the share.
    if (ownerId > 0) {
        const QString verb = isFolder ? QStringLiteral("共享了文件夹") : QStringLiteral("共享了文件");
        // The same shareTime goes to the share and to its feed entry so that the two agree. A
        // folder is listed with size 0, and the object carries the recipient's id, while the entry
        // itself is the owner's.
        store.addDynamic(store.user(ownerId).companyId, 0, ownerId, verb + QLatin1Char(' ') + name,
                         DevDynamicObject::shareItem(isFolder, itemId, name, isFolder ? 0 : file.size, user.id), shareTime);
    }
    call.reply({});
}

void DiskAdminEndpoints::addFolder(DevCall &call)
{
    QVariantMap body;
    call.jsonBody(&body);
    // The name is stored as it was sent, not percent-decoded as on the user routes. A missing
    // parent_id becomes id 0, and the store's 0 in return is what refuses it.
    const qint64 folderId = _context.store.addSubfolder(idOf(body.value(key("parent_id"))),
                                                        body.value(key("name")).toString());
    if (folderId == 0)
        return call.fail(DevResultCode::BadRequest, QStringLiteral("parent_id must name a folder"));
    if (body.contains(key("creator_id")))
        _context.store.setItemEditor(true, folderId, idOf(body.value(key("creator_id"))), true);
    if (!setTimes(_context.store, true, folderId, body))
        return call.fail(DevResultCode::BadRequest, QStringLiteral("times must read yyyy-MM-dd hh:mm:ss"));
    call.reply({{key("folder_id"), QString::number(folderId)}});
}

void DiskAdminEndpoints::addFile(DevCall &call)
{
    DevServerStore &store = _context.store;
    QVariantMap body;
    call.jsonBody(&body);
    // A file_id switches to adding a version to that file; folder_id, name, creator_id and the
    // times are not read then.
    if (body.contains(key("file_id")))
        return addVersion(call, body);
    const DevFolder folder = store.folder(idOf(body.value(key("folder_id"))));
    if (!folder.isValid())
        return call.fail(DevResultCode::BadRequest, QStringLiteral("folder_id must name a folder"));
    const QByteArray content = contentOf(body);
    const qint64 fileId = store.addFile(folder.id, body.value(key("name")).toString(), content);
    if (fileId == 0)
        return call.fail(DevResultCode::Internal, QStringLiteral("file not stored"));
    // Who made the file and who changed it last (both the disk's owner when not given).
    if (body.contains(key("creator_id")))
        store.setItemEditor(false, fileId, idOf(body.value(key("creator_id"))), true);
    if (body.contains(key("editor_id")))
        store.setItemEditor(false, fileId, idOf(body.value(key("editor_id"))), false);
    // The times come after the creator and editor, so the ones asked for stand whatever those
    // writes do to the item.
    if (!setTimes(store, false, fileId, body))
        return call.fail(DevResultCode::BadRequest, QStringLiteral("times must read yyyy-MM-dd hh:mm:ss"));
    call.reply({{key("file_id"), QString::number(fileId)}});
}

void DiskAdminEndpoints::addVersion(DevCall &call, const QVariantMap &body)
{
    DevServerStore &store = _context.store;
    const DevFile file = store.file(idOf(body.value(key("file_id"))));
    if (!file.isValid() || file.version == 0)
        return call.fail(DevResultCode::BadRequest, QStringLiteral("file_id must name a stored file"));
    // The store numbers the versions and returns the new number, with 0 for a failure. The reply
    // gives it as a number, while ids go out as text.
    const int version = store.addFileContent(file.id, contentOf(body));
    if (version == 0)
        return call.fail(DevResultCode::Internal, QStringLiteral("version not stored"));
    // A new version can change who edited the file last, but not who created it.
    if (body.contains(key("editor_id")))
        store.setItemEditor(false, file.id, idOf(body.value(key("editor_id"))), false);
    call.reply({{key("file_id"), QString::number(file.id)}, {key("file_version"), version}});
}
