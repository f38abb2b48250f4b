/*
 * Serves the recycle bins of the disks a user can reach: listing, restoring and deleting for good.
 * Every handler but workspace() first resolves the disk through binDisk(), and the two deleting
 * ones do so through clearableBin(), which adds the right to empty the bin. When either helper
 * returns an invalid folder it has already set the refusal, so the handler only has to return.
 * Both deleting handlers gather entry ids and leave the store call and the reply to purge().
 */
#include "RecycleEndpoints.h"

#include "DevCall.h"
#include "DevResultCode.h"
#include "DevRouter.h"
#include "DevServerStore.h"
#include "DiskListingEndpoints.h"
#include "ItemAccess.h"
#include "ItemName.h"

#include <QHash>
#include <QUrl>
#include <QVariantList>

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

QString encoded(const QString &name)
{
    // Percent-encoded text is pure ASCII, so reading it as Latin-1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(name));
}

QVariantMap diskRecord(qint64 id, const QString &name, const QString &type, bool mayEmpty)
{
    // The id goes out as text: a reader that holds JSON numbers as doubles would lose digits of a
    // large 64-bit id.
    return {{key("id"), QString::number(id)},
            {key("name"), encoded(name)},
            {key("type"), type},
            {key("has_permission"), mayEmpty}};
}

} // namespace

RecycleEndpoints::RecycleEndpoints(DevServerContext &context)
    : _context(context)
{
}

void RecycleEndpoints::registerRoutes(DevRouter &router)
{
    router.add("GET", QStringLiteral("/pda/{uid}/recycle/workspace"), DevAccess::User,
               [this](DevCall &call) { workspace(call); });
    router.add("GET", QStringLiteral("/pda/{uid}/recycle/{disk}"), DevAccess::User, [this](DevCall &call) { list(call); });
    router.add("PUT", QStringLiteral("/pda/{uid}/recycle/{disk}/{id}"), DevAccess::User,
               [this](DevCall &call) { restore(call); });
    router.add("DELETE", QStringLiteral("/pda/{uid}/recycle/delete/{disk}"), DevAccess::User,
               [this](DevCall &call) { empty(call); });
    router.add("DELETE", QStringLiteral("/pda/{uid}/recycle/delete/{disk}/{ids}"), DevAccess::User,
               [this](DevCall &call) { deleteEntries(call); });
}

void RecycleEndpoints::workspace(DevCall &call)
{
    DevServerStore &store = _context.store;
    const DevUser &user = call.user();
    QVariantList disks;
    const DevFolder own = store.folder(user.syncDiskId);
    disks.append(diskRecord(own.id, QStringLiteral("我的云盘"), key("my_disk"),
                            ItemAccess::may(store, user, own, ItemRight::ClearRecycle)));
    // The first number selects the kind of circle in the store, the text is the type the client
    // sees. A list rather than a hash keeps the department disks ahead of the group disks.
    const QList<QPair<int, QString>> kinds{{0, key("dept_disk")}, {1, key("lisan_disk")}};
    for (const auto &kind : kinds) {
        for (const DevCircle &circle : store.circlesOfUser(user.id, kind.first)) {
            const DevFolder top = store.folder(circle.rootFolderId);
            // The disk is shown under its circle's name, while the id and the right come from the
            // circle's top folder.
            disks.append(diskRecord(top.id, circle.name, kind.second,
                                    ItemAccess::may(store, user, top, ItemRight::ClearRecycle)));
        }
    }
    call.reply({{key("disks"), disks}});
}

DevFolder RecycleEndpoints::binDisk(DevCall &call)
{
    DevServerStore &store = _context.store;
    // Text that is not a number becomes 0 and passes through the same lookup and right check as an
    // id, so it needs no test of its own.
    const DevFolder top = store.folder(call.param(key("disk")).toLongLong());
    // Only a disk's top names a bin; one the user may not read looks like none.
    if (!ItemAccess::canOpenBin(store, call.user(), top)) {
        call.fail(DevResultCode::NotFound, QStringLiteral("云盘不存在"));
        return DevFolder();
    }
    return top;
}

void RecycleEndpoints::list(DevCall &call)
{
    DevServerStore &store = _context.store;
    const DevFolder top = binDisk(call);
    if (!top.isValid())
        return;
    // One map is handed to every userName() call of this reply, so a name looked up for one row
    // can serve the later ones.
    QHash<qint64, QString> names;
    auto nameOf = [&](qint64 userId) { return DiskListingEndpoints::userName(store, userId, &names); };
    QVariantList items;
    for (const DevBinEntry &entry : store.binEntries(top.id)) {
        // A folder's name is never split: a folder "v1.2" keeps its whole name and gets an empty
        // extension, where a file's name is taken apart by ItemName.
        const ItemName::Parts parts = entry.isFolder ? ItemName::Parts{entry.name, QString()} : ItemName::split(entry.name);
        items.append(QVariantMap{{key("id"), QString::number(entry.id)},
                                 {key("name"), parts.name},
                                 {key("ext_type"), parts.extension},
                                 {key("type"), entry.isFolder ? key("folder") : key("file")},
                                 {key("size"), entry.size},
                                 {key("owner_name"), nameOf(entry.creatorId)},
                                 {key("last_editor"), nameOf(entry.editorId)},
                                 {key("created_timestamp"), entry.created},
                                 {key("update_timestamp"), entry.updated},
                                 {key("delete_timestamp"), entry.deleted},
                                 {key("path"), entry.folderPath}});
    }
    call.reply({{key("recycle_bin_datas"), items}});
}

void RecycleEndpoints::restore(DevCall &call)
{
    DevServerStore &store = _context.store;
    const DevFolder top = binDisk(call);
    if (!top.isValid())
        return;
    const DevBinEntry entry = store.binEntry(call.param(key("id")).toLongLong());
    // The entry must lie in the bin named in the path. The rights are checked on that disk, so an
    // entry of another disk would otherwise be restored under the wrong disk's rights.
    if (!entry.isValid() || entry.diskId != top.id)
        return call.fail(DevResultCode::NotFound, QStringLiteral("回收站中没有该文件"));
    if (!ItemAccess::may(store, call.user(), top, entry.isFolder ? ItemRight::FolderDelete : ItemRight::FileDelete))
        return call.fail(DevResultCode::Forbidden, QStringLiteral("您没有还原的权限"));
    // The path doubles as the result: an empty one means the restore failed.
    const QString path = store.restoreFromBin(entry.id);
    if (path.isEmpty())
        return call.fail(DevResultCode::Internal, QStringLiteral("服务器内部错误"));
    call.reply({{key("recover_path"), path}});
}

DevFolder RecycleEndpoints::clearableBin(DevCall &call, const QString &refusal)
{
    const DevFolder top = binDisk(call);
    // An invalid folder falls through with binDisk()'s refusal in place; asking for the right
    // first would replace "not found" with "forbidden" and so reveal that the disk exists.
    if (top.isValid() && !ItemAccess::may(_context.store, call.user(), top, ItemRight::ClearRecycle)) {
        call.fail(DevResultCode::Forbidden, refusal);
        return DevFolder();
    }
    return top;
}

void RecycleEndpoints::purge(DevCall &call, const QList<qint64> &entryIds)
{
    // The ids go to the store in a single call. The callers must have checked that each belongs to
    // a bin the user may empty, as nothing is checked here.
    if (!_context.store.purgeBinEntries(entryIds))
        return call.fail(DevResultCode::Internal, QStringLiteral("服务器内部错误"));
    call.reply({});
}

void RecycleEndpoints::empty(DevCall &call)
{
    const DevFolder top = clearableBin(call, QStringLiteral("您没有清空该回收站的权限"));
    if (!top.isValid())
        return;
    QList<qint64> ids;
    for (const DevBinEntry &entry : _context.store.binEntries(top.id))
        ids.append(entry.id);
    purge(call, ids);
}

void RecycleEndpoints::deleteEntries(DevCall &call)
{
    DevServerStore &store = _context.store;
    const DevFolder top = clearableBin(call, QStringLiteral("您没有彻底删除的权限"));
    if (!top.isValid())
        return;
    QList<qint64> ids;
    // "12_15_12" yields 12 and 15. An empty piece, as in "12__15", is not a number and refuses the
    // request.
    for (const QString &text : call.param(key("ids")).split(QLatin1Char('_'))) {
        bool ok = false;
        const qint64 id = text.toLongLong(&ok);
        // The right was checked for this bin only, so every id must belong to it. Since purging
        // starts after the loop, one wrong id leaves the others untouched.
        if (!ok || store.binEntry(id).diskId != top.id)
            return call.fail(DevResultCode::NotFound, QStringLiteral("回收站中没有“%1”").arg(text));
        if (!ids.contains(id))
            ids.append(id);
    }
    purge(call, ids);
}
