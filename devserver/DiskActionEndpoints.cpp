/*
 * Carries out the changes users make to folders and files on their own disk or a circle's: create,
 * rename, move, delete and copy. A handler settles the disk and its top folder, then the item, the
 * target folder, the rights and any name clash, and writes to the store last, so a refused call
 * changes nothing. diskOf, usableName and folderOnDisk send the refusal themselves; their callers
 * just return on an unusable result, since a second reply would follow otherwise. Copying is
 * shared: send only finds the target, and copyInto checks the sources and makes the copies.
 */
#include "DiskActionEndpoints.h"

#include "DevCall.h"
#include "DevResultCode.h"
#include "DevRouter.h"
#include "DevServerStore.h"
#include "ItemAccess.h"
#include "ItemName.h"

#include <QVariantList>

namespace {

const int kNameTaken = 508;
const int kNoSuchFolder = 601;

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

QString idText(qint64 id)
{
    // Ids leave as text because a JSON number read as a double is exact only up to 53 bits, while
    // a qint64 needs more.
    return QString::number(id);
}

// "-1" names the disk's top folder; nothing keeps the item's folder (current).
qint64 folderIdOf(const QString &text, qint64 topId, qint64 current)
{
    // With topId 5 and current 9, an empty text gives 9, "-1" gives 5 and "12" gives 12. Text that
    // is no number gives 0, so the result is only a candidate that folderOnDisk has still to look
    // up.
    if (text.isEmpty())
        return current;
    return text == QLatin1String("-1") ? topId : text.toLongLong();
}

QStringList idsOf(const QVariant &value)
{
    // "3,,7," gives "3" and "7", and an empty or absent value gives an empty list, which send
    // counts as naming nothing. Repeated ids stay, so "3,3" asks for two copies.
    return value.toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
}

} // namespace

DiskActionEndpoints::DiskActionEndpoints(DevServerContext &context)
    : _context(context)
{
}

void DiskActionEndpoints::registerRoutes(DevRouter &router)
{
    // The own disk and a circle's disk take the same actions; only the path prefix differs.
    for (const bool circle : {false, true}) {
        const QString base = circle ? QStringLiteral("/pda/{uid}/circle/{cid}") : QStringLiteral("/pda/{uid}");
        // The handlers run long after this loop has ended, so circle and isFolder are captured by
        // value; a reference would dangle. They also hold this, so the object must outlive the
        // router's use of them.
        router.add("POST", base + QStringLiteral("/folder"), DevAccess::User,
                   [this, circle](DevCall &call) { createFolder(call, circle); });
        for (const bool isFolder : {true, false}) {
            const QString item = base + (isFolder ? QStringLiteral("/folder/{id}") : QStringLiteral("/file/{id}"));
            router.add("PUT", item, DevAccess::User,
                       [this, circle, isFolder](DevCall &call) { updateItem(call, circle, isFolder); });
            router.add("DELETE", item, DevAccess::User,
                       [this, circle, isFolder](DevCall &call) { deleteItem(call, circle, isFolder); });
        }
    }
    // Sending has one path for both sorts of disk, as the body's circle_id, not the path, names
    // the target disk.
    router.add("POST", QStringLiteral("/pda/{uid}/fcommon/send"), DevAccess::User, [this](DevCall &call) { send(call); });
}

bool DiskActionEndpoints::diskOf(DevCall &call, bool circle, Disk *disk)
{
    // circleId keeps its 0 for the own disk, and recordActivity relies on that to skip the feed.
    if (!circle) {
        disk->topFolderId = call.user().syncDiskId;
        return true;
    }
    const DevCircle found = _context.store.circle(call.param(key("cid")).toLongLong());
    if (!found.isValid()) {
        call.fail(DevResultCode::NotFound, QStringLiteral("圈子不存在"));
        return false;
    }
    // Membership is judged by whether the user may read the circle's top folder, before any item
    // or body is looked at.
    if (!ItemAccess::canReadFolder(_context.store, call.user(), _context.store.folder(found.rootFolderId))) {
        call.fail(DevResultCode::Forbidden, QStringLiteral("您不是该圈子的成员"));
        return false;
    }
    disk->topFolderId = found.rootFolderId;
    disk->circleId = found.id;
    return true;
}

QString DiskActionEndpoints::usableName(DevCall &call, const QVariantMap &body)
{
    // The check must see the decoded text: "a%2Fb" holds no slash until it has become "a/b". An
    // empty return tells the caller that the refusal has been sent, so isUsable has to turn down
    // an empty name.
    const QString name = ItemName::decoded(body.value(key("name")).toString());
    if (ItemName::isUsable(name))
        return name;
    call.fail(DevResultCode::BadRequest, QStringLiteral("名称“%1”不能使用").arg(name));
    return QString();
}

DevFolder DiskActionEndpoints::folderOnDisk(DevCall &call, qint64 topId, const QString &text, qint64 current)
{
    const DevFolder folder = _context.store.folder(folderIdOf(text, topId, current));
    // Existing is not enough: the folder must hang under this disk's top. With topId 5, a folder
    // whose root is 8 is refused just like an unknown id, which keeps a path for one disk from
    // reaching into another.
    if (folder.isValid() && _context.store.diskRootOf(folder.id) == topId)
        return folder;
    call.fail(kNoSuchFolder, QStringLiteral("目标文件夹不存在"));
    return DevFolder();
}

void DiskActionEndpoints::createFolder(DevCall &call, bool circle)
{
    DevServerStore &store = _context.store;
    Disk disk;
    if (!diskOf(call, circle, &disk))
        return;
    QVariantMap body;
    if (!call.jsonBody(&body))
        return call.fail(DevResultCode::BadRequest, QStringLiteral("the body must be a JSON object"));
    const QString name = usableName(call, body);
    if (name.isEmpty())
        return;
    // The top is passed both as the disk's top and as the current folder, so "-1" and an empty or
    // absent parent_folder_id both create at the top.
    const DevFolder parent = folderOnDisk(call, disk.topFolderId, body.value(key("parent_folder_id")).toString(),
                                          disk.topFolderId);
    if (!parent.isValid())
        return;
    if (!ItemAccess::may(store, call.user(), parent, ItemRight::FolderCreate))
        return call.fail(DevResultCode::Forbidden, QStringLiteral("您没有新建文件夹的权限"));
    // freeName returns the wanted name unchanged when nothing holds it, so a different answer
    // means a clash. Creating refuses then, whereas copyInto accepts the substitute name.
    if (store.freeName(parent.id, name) != name)
        return call.fail(kNameTaken, QStringLiteral("已有同名的文件或文件夹"));
    qint64 id = 0;
    // The folder and its creator are stored as one step; a false from either fails the whole. id
    // is captured by reference because the reply needs it afterwards.
    const bool done = store.transaction([&] {
        id = store.addSubfolder(parent.id, name);
        return id != 0 && store.setItemEditor(true, id, call.user().id, true);
    });
    if (!done)
        return call.fail(DevResultCode::Internal, QStringLiteral("服务器内部错误"));
    call.reply({{key("id"), idText(id)}, {key("remote_id"), idText(id)}, {key("folder_id"), idText(id)}});
}

void DiskActionEndpoints::updateItem(DevCall &call, bool circle, bool isFolder)
{
    DevServerStore &store = _context.store;
    const DevUser &user = call.user();
    Disk disk;
    if (!diskOf(call, circle, &disk))
        return;
    QVariantMap body;
    if (!call.jsonBody(&body))
        return call.fail(DevResultCode::BadRequest, QStringLiteral("the body must be a JSON object"));
    const DevDiskEntry item = store.diskEntry(isFolder, call.param(key("id")).toLongLong());
    // An item without a parent is a disk's top folder, which can be neither renamed nor moved.
    // Asking for the root of the parent works alike for files and folders, and an item of another
    // disk is answered as not found.
    if (!item.isValid() || item.parentId == 0 || store.diskRootOf(item.parentId) != disk.topFolderId)
        return call.fail(DevResultCode::NotFound, QStringLiteral("文件或文件夹不存在或已被删除"));
    QString name = usableName(call, body);
    if (name.isEmpty())
        return;
    // A file's new name comes without its extension, which the file keeps.
    const int dot = item.name.lastIndexOf(QLatin1Char('.'));
    // "report.pdf" renamed to "plan" becomes "plan.pdf", and "a.tar.gz" keeps just ".gz". A dot at
    // position 0, as in ".profile", starts the name and not an extension, so nothing is appended;
    // the same goes for a name without a dot (-1).
    if (!isFolder && dot > 0)
        name += item.name.mid(dot);
    const DevFolder parent = folderOnDisk(call, disk.topFolderId, body.value(key("parent_folder_id")).toString(),
                                          item.parentId);
    if (!parent.isValid())
        return;
    // If folder 7 holds folder 9, moving 7 into 9 would make each lie inside the other, and
    // neither could be reached from the disk's top. A file has nothing below it, so its list is
    // empty and the loop does not run.
    for (const DevFolder &below : isFolder ? store.folderTree(item.id) : QList<DevFolder>()) {
        if (below.id == parent.id)
            return call.fail(DevResultCode::BadRequest, QStringLiteral("不能把文件夹移到它自己里面"));
    }
    // The body carries a name even for a plain move, so what was asked for is found by comparing
    // with the stored item, and only the rights for real changes are required.
    const bool renamed = name != item.name;
    const bool moved = parent.id != item.parentId;
    const DevFolder current = store.folder(item.parentId);
    const QString renameRight = isFolder ? ItemRight::FolderRename : ItemRight::FileRename;
    const QString moveRight = isFolder ? ItemRight::FolderMove : ItemRight::FileMove;
    // Renaming needs its right on the folder that holds the item. Moving needs the move right at
    // both ends, the folder left and the folder entered.
    if ((renamed && !ItemAccess::may(store, user, current, renameRight))
        || (moved && !(ItemAccess::may(store, user, current, moveRight) && ItemAccess::may(store, user, parent, moveRight))))
        return call.fail(DevResultCode::Forbidden, QStringLiteral("您没有重命名或移动的权限"));
    // Answered as a success before any write, so the item's last editor stays as it was.
    if (!renamed && !moved)
        return call.reply({});
    const DevFolder folderTaken = store.childFolder(parent.id, name);
    const DevFile fileTaken = store.fileInFolder(parent.id, name);
    // Files and folders share one set of names within a folder, so both are looked up. The item
    // does not clash with itself, but ids are compared within one kind only: file 12 and folder 12
    // are different items.
    if ((folderTaken.isValid() && !(isFolder && folderTaken.id == item.id))
        || (fileTaken.isValid() && !(!isFolder && fileTaken.id == item.id)))
        return call.fail(kNameTaken, QStringLiteral("已有同名的文件或文件夹"));
    const bool done = store.transaction([&] {
        const bool updated = isFolder ? store.updateFolder(item.id, parent.id, name) : store.updateFile(item.id, parent.id, name);
        return updated && store.setItemEditor(isFolder, item.id, user.id, false);
    });
    if (!done)
        return call.fail(DevResultCode::Internal, QStringLiteral("服务器内部错误"));
    // A move alone is not news; a rename is reported under the new name, and only once the change
    // has been stored.
    if (renamed)
        recordActivity(disk.circleId, user.id, QStringLiteral("重命名了"), DevDynamicObject::item(isFolder, item.id, name, item.size));
    call.reply({});
}

void DiskActionEndpoints::deleteItem(DevCall &call, bool circle, bool isFolder)
{
    DevServerStore &store = _context.store;
    Disk disk;
    if (!diskOf(call, circle, &disk))
        return;
    const DevDiskEntry item = store.diskEntry(isFolder, call.param(key("id")).toLongLong());
    if (!item.isValid() || item.parentId == 0 || store.diskRootOf(item.parentId) != disk.topFolderId)
        return call.fail(DevResultCode::NotFound, QStringLiteral("文件或文件夹不存在或已被删除"));
    // The right is asked on the folder that holds the item, ahead of the version branch, so
    // deleting a single version needs the file's delete right too.
    if (!ItemAccess::may(store, call.user(), store.folder(item.parentId),
                         isFolder ? ItemRight::FolderDelete : ItemRight::FileDelete))
        return call.fail(DevResultCode::Forbidden, QStringLiteral("您没有删除的权限"));
    // The parameter's presence asks for one version, whatever it holds: never the whole file.
    if (!isFolder && call.request().query.contains(key("file_version")))
        return deleteVersion(call, item);
    store.moveToBin(isFolder, item.id, call.user().id);
    // Success is read back from the store: an item that has left its folder no longer turns up as
    // an entry.
    if (store.diskEntry(isFolder, item.id).isValid())
        return call.fail(DevResultCode::Internal, QStringLiteral("服务器内部错误"));
    // The name and size come from the entry read before the deletion, as the lookup no longer
    // finds it now.
    recordActivity(disk.circleId, call.user().id, QStringLiteral("删除了"),
                   DevDynamicObject::item(isFolder, item.id, item.name, item.size));
    call.reply({});
}

void DiskActionEndpoints::recordActivity(qint64 circleId, qint64 userId, const QString &verb,
                                         const DevDynamicObject &object)
{
    if (circleId <= 0)
        return; // the own disk has no feed
    _context.store.addActivity(circleId, userId, verb, object);
}

void DiskActionEndpoints::deleteVersion(DevCall &call, const DevDiskEntry &file)
{
    DevServerStore &store = _context.store;
    bool readable = false;
    // An empty text, a word or a number too large for int leaves readable false; "0" and "-1" are
    // readable and fall to the range check.
    const int version = call.query(key("file_version")).trimmed().toInt(&readable);
    if (!readable || version <= 0)
        return call.fail(DevResultCode::BadRequest, QStringLiteral("文件版本无效"));
    if (!store.fileVersion(file.id, version).isValid())
        return call.fail(DevResultCode::NotFound, QStringLiteral("该版本不存在"));
    // For a file at version 4 that also has 2, asking for 2 deletes it, 4 is a conflict and 9 was
    // already answered as not found. The current version has to stay because the file itself
    // stays.
    if (version == file.version)
        return call.fail(DevResultCode::Conflict, QStringLiteral("不能删除当前版本"));
    if (!store.removeFileVersion(file.id, version))
        return call.fail(DevResultCode::Internal, QStringLiteral("服务器内部错误"));
    call.reply({});
}

void DiskActionEndpoints::send(DevCall &call)
{
    DevServerStore &store = _context.store;
    const DevUser &user = call.user();
    QVariantMap body;
    if (!call.jsonBody(&body))
        return call.fail(DevResultCode::BadRequest, QStringLiteral("the body must be a JSON object"));
    const QStringList fileIds = idsOf(body.value(key("send_file_ids")));
    const QStringList folderIds = idsOf(body.value(key("send_folder_ids")));
    if (fileIds.isEmpty() && folderIds.isEmpty())
        return call.fail(DevResultCode::BadRequest, QStringLiteral("send_file_ids or send_folder_ids must name items"));

    const QString circleText = body.value(key("circle_id")).toString();
    qint64 topId = user.syncDiskId;
    if (!circleText.isEmpty() && circleText != QLatin1String("-1")) {
        const DevCircle circle = store.circle(circleText.toLongLong());
        if (!circle.isValid())
            return call.fail(DevResultCode::NotFound, QStringLiteral("圈子不存在"));
        topId = circle.rootFolderId;
    }
    // Rights on the target are not asked here; copyInto checks them before it copies. An empty
    // to_parent_folder_id means the disk's top.
    const DevFolder target = folderOnDisk(call, topId, body.value(key("to_parent_folder_id")).toString(), topId);
    if (!target.isValid())
        return;
    copyInto(call, fileIds, folderIds, target);
}

void DiskActionEndpoints::copyInto(DevCall &call, const QStringList &fileIds, const QStringList &folderIds,
                                   const DevFolder &target)
{
    DevServerStore &store = _context.store;
    const DevUser &user = call.user();
    // Each upload right is required only when items of its kind are sent, so a user who may upload
    // files but not folders can still send files.
    if ((!fileIds.isEmpty() && !ItemAccess::may(store, user, target, ItemRight::FileUpload))
        || (!folderIds.isEmpty() && !ItemAccess::may(store, user, target, ItemRight::FolderUpload)))
        return call.fail(DevResultCode::Forbidden, QStringLiteral("您没有上传到该文件夹的权限"));

    // Every source is checked before anything is copied: the request is done whole or not at all.
    for (const QString &id : fileIds) {
        const DevFile file = store.file(id.toLongLong());
        // Version 0 means there is no stored content to copy. Unknown and unreadable files get the
        // same answer.
        if (file.version == 0 || !ItemAccess::canCopyFile(store, user, file))
            return call.fail(DevResultCode::NotFound, QStringLiteral("文件%1不存在或无权发送").arg(id));
    }
    for (const QString &id : folderIds) {
        const DevFolder folder = store.folder(id.toLongLong());
        // A folder without a parent is a disk's top, and a whole disk cannot be sent.
        if (folder.parentId == 0 || !ItemAccess::canCopyFolder(store, user, folder))
            return call.fail(DevResultCode::NotFound, QStringLiteral("文件夹%1不存在或无权发送").arg(id));
        // A target below the source would make the copy part of what is being copied.
        for (const DevFolder &below : store.folderTree(folder.id)) {
            if (below.id == target.id)
                return call.fail(DevResultCode::BadRequest, QStringLiteral("不能把文件夹发送到它自己里面"));
        }
    }
    QVariantList madeFiles;
    QVariantList madeFolders;
    const bool done = store.transaction([&] {
        for (const QString &id : fileIds) {
            const DevFile file = store.file(id.toLongLong());
            // The free name is asked for just before each copy, not for all in advance: two files
            // both called "a.txt" from different folders need the second lookup to see the first
            // copy.
            const QString name = store.freeName(target.id, file.name);
            const qint64 copy = store.copyFile(file.id, target.id, name, user.id);
            // One failed copy fails the transaction for all items; the ids gathered so far are
            // then not replied.
            if (copy == 0)
                return false;
            madeFiles.append(idText(copy));
            recordActivity(target.circleId, user.id, QStringLiteral("发送了"), DevDynamicObject::item(false, copy, name, file.size));
        }
        for (const QString &id : folderIds) {
            const DevFolder folder = store.folder(id.toLongLong());
            const QString name = store.freeName(target.id, folder.name);
            const qint64 copy = store.copyFolder(folder.id, target.id, name, user.id);
            if (copy == 0)
                return false;
            madeFolders.append(idText(copy));
            recordActivity(target.circleId, user.id, QStringLiteral("发送了"), DevDynamicObject::item(true, copy, name));
        }
        return true;
    });
    if (!done)
        return call.fail(DevResultCode::Internal, QStringLiteral("服务器内部错误"));
    call.reply({{key("file_ids"), madeFiles}, {key("folder_ids"), madeFolders}});
}
