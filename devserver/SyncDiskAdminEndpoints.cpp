/*
 * Lets an admin change one item of a user's sync disk by its path, or list the whole tree. Paths
 * are names joined by slashes and are walked from the user's syncDiskId. A change looks the item
 * up once, runs a single operation and notes in one flag whether it was made; the reply is then
 * the item's id or a common refusal. The listing walks the folders level by level and builds the
 * paths as it goes.
 */
#include "SyncDiskAdminEndpoints.h"

#include "DevCall.h"
#include "DevResultCode.h"
#include "DevRouter.h"
#include "DevServerStore.h"
#include "ItemPath.h"

#include <QFile>

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

QStringList namesOf(const QString &path)
{
    // Empty parts are dropped: "/a//b/" gives a and b, while "" and "/" give no names at all.
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// True for an empty list too, so change() tests for emptiness separately.
bool allSafe(const QStringList &names)
{
    return std::all_of(names.begin(), names.end(), [](const QString &name) { return gAppIsSafeName(name); });
}

} // namespace

SyncDiskAdminEndpoints::SyncDiskAdminEndpoints(DevServerContext &context)
    : _context(context)
{
}

void SyncDiskAdminEndpoints::registerRoutes(DevRouter &router)
{
    router.add("POST", QStringLiteral("/admin/disk"), DevAccess::Admin, [this](DevCall &call) { change(call); });
    router.add("POST", QStringLiteral("/admin/disk/tree"), DevAccess::Admin, [this](DevCall &call) { tree(call); });
}

// Walks down from the disk's root folder name by name and returns the last folder's id, or 0 as
// soon as a step fails. An empty path returns the root itself. With make, missing folders are
// added on the way.
qint64 SyncDiskAdminEndpoints::folderAt(const DevUser &user, const QString &path, bool make)
{
    DevServerStore &store = _context.store;
    qint64 current = user.syncDiskId;
    for (const QString &name : namesOf(path)) {
        qint64 next = store.childFolder(current, name).id;
        // A folder is not made where a file already has the name; the walk then ends with 0.
        if (next == 0 && make && !store.fileInFolder(current, name).isValid())
            next = store.addFolder(user.id, current, name);
        if (next == 0)
            return 0;
        current = next;
    }
    return current;
}

DevSyncItem SyncDiskAdminEndpoints::itemAt(const DevUser &user, const QString &path)
{
    DevServerStore &store = _context.store;
    const QStringList names = namesOf(path);
    if (names.isEmpty())
        return DevSyncItem();
    // The parent is looked up without making folders, so a mere lookup does not change the disk.
    // For a single name the parent path is empty and the parent is the root.
    const qint64 parent = folderAt(user, QStringList(names.mid(0, names.size() - 1)).join(QLatin1Char('/')), false);
    if (parent == 0)
        return DevSyncItem();
    // Folders are tried first, so a folder wins over a file of the same name.
    const DevFolder folder = store.childFolder(parent, names.last());
    if (folder.isValid())
        return store.syncItem(true, folder.id);
    return store.syncItem(false, store.fileInFolder(parent, names.last()).id);
}

void SyncDiskAdminEndpoints::change(DevCall &call)
{
    DevServerStore &store = _context.store;
    QVariantMap body;
    call.jsonBody(&body);
    const DevUser user = store.user(body.value(key("user_id")).toString().toLongLong());
    const QString op = body.value(key("op")).toString();
    const QString path = body.value(key("path")).toString();
    const QStringList names = namesOf(path);
    if (!user.isValid() || names.isEmpty() || !allSafe(names))
        return call.fail(DevResultCode::BadRequest, QStringLiteral("user_id and a path of safe names are required"));
    const QString parentPath = QStringList(names.mid(0, names.size() - 1)).join(QLatin1Char('/'));
    const QByteArray content = QByteArray::fromBase64(body.value(key("content")).toString().toLatin1());
    // Looked up before the operation runs, so "create" can tell whether the path was taken
    // already.
    const DevSyncItem item = itemAt(user, path);
    qint64 madeId = 0;
    bool done = false;
    if (op == QLatin1String("create")) {
        const qint64 parent = folderAt(user, parentPath, true);
        // The order matters: addFile is reached only with a parent at hand and nothing at the
        // path. Without "content" the new file is empty.
        done = parent != 0 && !item.isValid() && (madeId = store.addFile(parent, names.last(), content)) != 0;
    } else if (op == QLatin1String("mkdir")) {
        // Succeeds for a folder that exists already and returns its id; missing parents are made
        // as well.
        done = (madeId = folderAt(user, path, true)) != 0;
    } else if (op == QLatin1String("write") || op == QLatin1String("append")) {
        QByteArray bytes = content;
        // Contents are written whole, so appending puts the stored bytes in front: "ab" stored and
        // "cd" sent write "abcd".
        if (op == QLatin1String("append")) {
            QFile current(store.contentPath(item.md5));
            bytes.prepend(current.open(QIODevice::ReadOnly) ? current.readAll() : QByteArray());
        }
        done = item.isValid() && !item.isFolder && store.addFileContent(item.id, bytes) != 0;
    } else if (op == QLatin1String("rename") || op == QLatin1String("move")) {
        // A rename stays in the item's folder and takes the new name from the body; a move keeps
        // the name and takes the folder from the body. That folder must exist, and an empty text
        // means the root.
        const bool rename = op == QLatin1String("rename");
        const QString name = rename ? body.value(key("name")).toString() : names.last();
        const qint64 target = rename ? item.parentId : folderAt(user, body.value(key("folder")).toString(), false);
        // The name must be free of both a folder and a file in the target. The item itself counts,
        // so renaming it to its present name is refused.
        done = item.isValid() && gAppIsSafeName(name) && target != 0 && !store.childFolder(target, name).isValid()
               && !store.fileInFolder(target, name).isValid()
               && (item.isFolder ? store.updateFolder(item.id, target, name) : store.updateFile(item.id, target, name));
    } else if (op == QLatin1String("remove")) {
        done = item.isValid() && (item.isFolder ? store.removeFolder(item.id) : store.removeFile(item.id));
    } else if (op == QLatin1String("set_time")) {
        const QString time = body.value(key("time")).toString();
        // The text must be a real time in this exact form, so a month 13 is refused before the
        // store is asked.
        done = item.isValid() && QDateTime::fromString(time, QStringLiteral("yyyy-MM-dd hh:mm:ss")).isValid()
               && store.setItemTime(item.isFolder, item.id, time);
    } else {
        return call.fail(DevResultCode::BadRequest, QStringLiteral("unknown op %1").arg(op));
    }
    if (!done)
        return call.fail(DevResultCode::BadRequest, QStringLiteral("%1 of %2 not made").arg(op, path));
    // "create" and "mkdir" set madeId; the other operations answer with the id of the item found
    // before they ran.
    call.reply({{key("remote_id"), QString::number(madeId ? madeId : item.id)}});
}

void SyncDiskAdminEndpoints::tree(DevCall &call)
{
    DevServerStore &store = _context.store;
    QVariantMap body;
    call.jsonBody(&body);
    const DevUser user = store.user(body.value(key("user_id")).toString().toLongLong());
    if (!user.isValid())
        return call.fail(DevResultCode::BadRequest, QStringLiteral("user_id is required"));
    QVariantList items;
    // A queue of folders still to list, each with its path. The root has an empty path, so its
    // children appear under their bare names.
    QList<QPair<qint64, QString>> folders{{user.syncDiskId, QString()}};
    // Goes by index and reads the size anew each round, because the loop body appends to the list.
    // With a/b in the tree, a is listed first and queued, then b is listed as "a/b"; a folder thus
    // comes before its contents.
    for (int i = 0; i < folders.size(); ++i) {
        for (const DevSyncItem &child : store.syncChildren(folders.at(i).first)) {
            const QString path = folders.at(i).second.isEmpty() ? child.name
                                                                : folders.at(i).second + QLatin1Char('/') + child.name;
            items.append(QVariantMap{{key("path"), path},
                                     {key("is_dir"), child.isFolder},
                                     {key("size"), child.size},
                                     {key("md5"), child.md5},
                                     {key("remote_id"), QString::number(child.id)},
                                     {key("version"), child.version}});
            if (child.isFolder)
                folders.append({child.id, path});
        }
    }
    call.reply({{key("revision"), store.syncRevision(user.id)},
                {key("sync_disk_id"), QString::number(user.syncDiskId)},
                {key("items"), items}});
}
