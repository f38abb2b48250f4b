#include "SyncEndpoints.h"

#include "DevCall.h"
#include "DevResultCode.h"
#include "DevRouter.h"
#include "DevServerStore.h"
#include "ItemAccess.h"
#include "ItemName.h"

#include <QDateTime>
#include <QDebug>

#include <algorithm>
#include <functional>

namespace {

const qint64 kTotalSize = qint64(10) << 30;

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// The stored "yyyy-MM-dd hh:mm:ss" (local time) in ISO 8601, without an offset as for any
// local time; empty when the text is not such a time. Date and time are read on their own:
// the general format parser costs tens of microseconds a call, and a first sync's reply
// names tens of thousands of items.
QString isoTime(const QString &storedTime)
{
    if (storedTime.size() != 19 || storedTime.at(10) != QLatin1Char(' '))
        return QString();
    const QDate date = QDate::fromString(storedTime.left(10), Qt::ISODate);
    const QTime time = QTime::fromString(storedTime.mid(11), Qt::ISODate);
    if (!date.isValid() || !time.isValid())
        return QString();
    return date.toString(Qt::ISODate) + QLatin1Char('T') + time.toString(Qt::ISODate);
}

// Applies the entries of one sync request to the user's disk, inside the caller's transaction.
class ChangeApplier
{
public:
    ChangeApplier(DevServerStore &store, const DevUser &user)
        : _store(store)
        , _user(user)
    {
    }

    // False (with refusal()) when the entry refuses the whole request.
    bool apply(const QVariant &entryValue);
    QString refusal() const { return _refusal; }
    // Server id -> folder_local_id of the folders the request's "add" entries name.
    const QHash<qint64, QString> &madeFolders() const { return _madeFolders; }

private:
    bool refuse(const QString &why)
    {
        _refusal = why;
        return false;
    }
    bool readName(const QVariantMap &item, bool isFolder, QString *name);
    // A folder of the user's disk, or one an earlier "add" of this request made; 0 when none.
    qint64 folderOf(const QString &remoteId);
    bool nameTaken(qint64 folderId, const QString &name, bool isFolder, qint64 itemId);
    bool isInside(qint64 folderId, qint64 ancestorId);
    // A move takes nothing from one disk to another (a circle's file stays on its circle's disk).
    bool onSameDisk(qint64 folderId, qint64 otherId);
    void remove(const QVariantMap &item, bool isFolder);
    void update(const QVariantMap &item, bool isFolder, const QString &name);
    bool add(const QVariantMap &item, const QString &name);

    DevServerStore &_store;
    const DevUser &_user;
    QHash<qint64, QString> _madeFolders;
    QHash<QString, qint64> _folderOfLocalId;
    QString _refusal;
};

bool ChangeApplier::apply(const QVariant &entryValue)
{
    const QVariantMap entry = entryValue.toMap();
    const QString action = entry.value(key("sync_action")).toString();
    const QString type = entry.value(key("sync_type")).toString();
    if (type != QLatin1String("file") && type != QLatin1String("folder"))
        return refuse(QStringLiteral("sync_type must be file or folder"));
    const bool isFolder = type == QLatin1String("folder");
    const QVariantMap item = entry.value(type).toMap();
    if (item.isEmpty())
        return refuse(QStringLiteral("the entry has no %1 object").arg(type));
    if (action == QLatin1String("delete")) {
        remove(item, isFolder);
        return true;
    }
    QString name;
    if (action == QLatin1String("update")) {
        if (!readName(item, isFolder, &name))
            return false;
        update(item, isFolder, name);
        return true;
    }
    if (action == QLatin1String("add")) {
        if (!isFolder)
            return refuse(QStringLiteral("files are added by upload, not by sync"));
        return readName(item, true, &name) && add(item, name);
    }
    return refuse(QStringLiteral("unknown sync_action %1").arg(action));
}

bool ChangeApplier::readName(const QVariantMap &item, bool isFolder, QString *name)
{
    *name = ItemName::decoded(item.value(key("name")).toString());
    if (!isFolder && item.contains(key("ext_type")))
        *name += QLatin1Char('.') + item.value(key("ext_type")).toString();
    if (!ItemName::isUsable(*name))
        return refuse(QStringLiteral("the name \"%1\" cannot be used").arg(*name));
    return true;
}

qint64 ChangeApplier::folderOf(const QString &remoteId)
{
    if (_folderOfLocalId.contains(remoteId))
        return _folderOfLocalId.value(remoteId);
    bool ok = false;
    const DevFolder folder = _store.folder(remoteId.toLongLong(&ok));
    return ok && ItemAccess::canWriteFolder(_store, _user, folder) ? folder.id : 0;
}

bool ChangeApplier::nameTaken(qint64 folderId, const QString &name, bool isFolder, qint64 itemId)
{
    const DevFolder folder = _store.childFolder(folderId, name);
    const DevFile file = _store.fileInFolder(folderId, name);
    return (folder.isValid() && !(isFolder && folder.id == itemId)) || (file.isValid() && !(!isFolder && file.id == itemId));
}

bool ChangeApplier::onSameDisk(qint64 folderId, qint64 otherId)
{
    const DevFolder folder = _store.folder(folderId);
    const DevFolder other = _store.folder(otherId);
    return folder.ownerId == other.ownerId && folder.circleId == other.circleId;
}

bool ChangeApplier::isInside(qint64 folderId, qint64 ancestorId)
{
    for (qint64 current = folderId; current > 0; current = _store.folder(current).parentId) {
        if (current == ancestorId)
            return true;
    }
    return false;
}

void ChangeApplier::remove(const QVariantMap &item, bool isFolder)
{
    const qint64 id = item.value(key("remote_id")).toString().toLongLong();
    // Another client may have removed it already; ids are never reused. What a client
    // deletes is kept in the disk's recycle bin, as the cloud-disk page's deletions are.
    if (isFolder) {
        const DevFolder folder = _store.folder(id);
        if (ItemAccess::canWriteFolder(_store, _user, folder) && folder.parentId != 0)
            _store.moveToBin(true, id, _user.id);
        return;
    }
    // A file the user may only read (shared with him, or on a circle he reads only) stays;
    // the entry is left out like one whose item is gone, and the rest of the request goes on.
    const DevFile file = _store.file(id);
    if (ItemAccess::canWriteFile(_store, _user, file))
        _store.moveToBin(false, id, _user.id);
    else if (file.isValid())
        qDebug() << "sync: deletion of file" << id << "refused";
}

void ChangeApplier::update(const QVariantMap &item, bool isFolder, const QString &name)
{
    const qint64 id = item.value(key("remote_id")).toString().toLongLong();
    const qint64 parentId = folderOf(item.value(key("parent_remote_id")).toString());
    qint64 currentParent = 0;
    QString currentName;
    if (isFolder) {
        const DevFolder folder = _store.folder(id);
        if (ItemAccess::canWriteFolder(_store, _user, folder) && folder.parentId != 0) {
            currentParent = folder.parentId;
            currentName = folder.name;
        }
    } else {
        const DevFile file = _store.file(id);
        if (ItemAccess::canWriteFile(_store, _user, file)) {
            currentParent = file.folderId;
            currentName = file.name;
        } else if (file.isValid()) {
            qDebug() << "sync: update of file" << id << "refused";
        }
    }
    if (currentParent == 0 || parentId == 0 || (currentParent == parentId && currentName == name))
        return;
    if (!onSameDisk(currentParent, parentId) || (isFolder && isInside(parentId, id))
        || nameTaken(parentId, name, isFolder, id)) {
        qDebug() << "sync: update of" << id << "to" << name << "under" << parentId << "left out";
        return;
    }
    if (isFolder)
        _store.updateFolder(id, parentId, name);
    else
        _store.updateFile(id, parentId, name);
}

bool ChangeApplier::add(const QVariantMap &item, const QString &name)
{
    const QString localId = item.value(key("folder_local_id")).toString();
    if (localId.isEmpty())
        return refuse(QStringLiteral("a new folder needs its folder_local_id"));
    const qint64 parentId = folderOf(item.value(key("parent_remote_id")).toString());
    if (parentId == 0)
        return true; // the parent went meanwhile; its deletion reaches the client
    qint64 id = _store.childFolder(parentId, name).id;
    if (id == 0) {
        if (_store.fileInFolder(parentId, name).isValid())
            return true; // a file holds the name; the client learns of it from the reply
        id = _store.addFolder(_user.id, parentId, name);
        if (id == 0)
            return refuse(QStringLiteral("folder %1 not stored").arg(name));
    }
    _madeFolders.insert(id, localId);
    _folderOfLocalId.insert(localId, id);
    return true;
}

// What one item went through since the client's revision.
struct ItemChanges
{
    bool isFolder = false;
    qint64 id = 0;
    qint64 firstRevision = 0;
    qint64 deleteRevision = 0;
    bool added = false;
    bool changed = false; // renamed, moved or otherwise updated after being there
    bool modified = false; // a new version
};

QString actionOf(const ItemChanges &changes)
{
    if (changes.added)
        return changes.changed || changes.modified ? QStringLiteral("update") : QStringLiteral("add");
    return changes.changed || changes.isFolder ? QStringLiteral("update") : QStringLiteral("modify");
}

QVariantMap itemObject(const DevSyncItem &item, const QString &localId)
{
    QVariantMap object{{key("remote_id"), QString::number(item.id)},
                       {key("parent_remote_id"), QString::number(item.parentId)},
                       {key("note"), QString()},
                       {key("created_timestamp"), isoTime(item.createTime)}};
    if (item.isFolder) {
        object.insert(key("name"), item.name);
        if (!localId.isEmpty())
            object.insert(key("folder_local_id"), localId);
        return object;
    }
    const ItemName::Parts parts = ItemName::split(item.name);
    object.insert(key("name"), parts.name);
    object.insert(key("ext_type"), parts.extension);
    object.insert(key("file_version"), item.version);
    object.insert(key("size"), item.size);
    object.insert(key("upload_state"), true);
    return object;
}

QVariantMap changeEntry(const QString &action, bool isFolder, const QVariantMap &object)
{
    const QString type = isFolder ? key("folder") : key("file");
    return {{key("sync_action"), action}, {key("sync_type"), type}, {key("sync_action_type"), false}, {type, object}};
}

} // namespace

SyncEndpoints::SyncEndpoints(DevServerContext &context)
    : _context(context)
{
}

void SyncEndpoints::registerRoutes(DevRouter &router)
{
    router.add("PUT", QStringLiteral("/pda/{uid}/sync"), DevAccess::User, [this](DevCall &call) { sync(call); });
}

void SyncEndpoints::sync(DevCall &call)
{
    if (call.query(key("get_sync_type")) != QLatin1String("3"))
        return call.fail(DevResultCode::BadRequest, QStringLiteral("get_sync_type must be 3"));
    QVariantMap body;
    if (!call.jsonBody(&body) || !body.contains(key("revision")))
        return call.fail(DevResultCode::BadRequest, QStringLiteral("the body must carry revision and change_set"));
    DevServerStore &store = _context.store;
    const DevUser &user = call.user();
    ChangeApplier applier(store, user);
    const QVariantList entries = body.value(key("change_set")).toList();
    const bool applied = store.transaction([&] {
        return std::all_of(entries.begin(), entries.end(), [&](const QVariant &entry) { return applier.apply(entry); });
    });
    if (!applied)
        return call.fail(DevResultCode::BadRequest, applier.refusal());

    qint64 since = body.value(key("revision")).toLongLong();
    const qint64 revision = store.syncRevision(user.id);
    // A revision the server never gave (a client of a reset server) asks for everything.
    if (since < 0 || since > revision)
        since = 0;
    const QVariantMap syncInfo{{key("revision"), revision},
                               {key("total_size"), kTotalSize},
                               {key("used_size"), store.usedSpace(user.id)},
                               {key("change_set"), changeSet(user, since, applier.madeFolders())}};
    call.reply({{key("sync_info"), syncInfo}});
}

QVariantList SyncEndpoints::changeSet(const DevUser &user, qint64 sinceRevision,
                                      const QHash<qint64, QString> &madeFolders)
{
    DevServerStore &store = _context.store;
    QList<ItemChanges> items;
    QHash<QPair<bool, qint64>, int> indexOf;
    auto itemFor = [&](bool isFolder, qint64 id, qint64 revision) -> ItemChanges & {
        const QPair<bool, qint64> itemKey(isFolder, id);
        if (!indexOf.contains(itemKey)) {
            indexOf.insert(itemKey, items.size());
            ItemChanges fresh;
            fresh.isFolder = isFolder;
            fresh.id = id;
            fresh.firstRevision = revision;
            items.append(fresh);
        }
        return items[indexOf.value(itemKey)];
    };
    for (const DevSyncChange &change : store.syncChangesSince(user.id, sinceRevision)) {
        ItemChanges &item = itemFor(change.isFolder, change.itemId, change.revision);
        if (change.action == QLatin1String("add"))
            item.added = true;
        else if (change.action == QLatin1String("delete"))
            item.deleteRevision = change.revision;
        else if (change.action == QLatin1String("modify"))
            item.modified = true;
        else
            item.changed = true;
    }
    // A folder the client sent as new is answered even when it was there before.
    for (auto made = madeFolders.begin(); made != madeFolders.end(); ++made)
        itemFor(true, made.key(), 0).added = true;

    QList<QPair<qint64, QVariantMap>> deletions; // revision -> entry
    QList<QPair<QPair<int, qint64>, QVariantMap>> others; // (depth, revision) -> entry
    QHash<qint64, int> depthOf;
    std::function<int(qint64)> depth = [&](qint64 folderId) -> int {
        if (depthOf.contains(folderId))
            return depthOf.value(folderId);
        const DevFolder folder = store.folder(folderId);
        const int value = folder.isValid() && folder.parentId != 0 ? depth(folder.parentId) + 1 : 0;
        depthOf.insert(folderId, value);
        return value;
    };
    // The items as they are now, read in two statements rather than one per item (a first
    // sync lists tens of thousands); a folder the client sent as new may not be among them.
    const QHash<qint64, DevSyncItem> files = store.syncItemsChangedSince(user.id, sinceRevision, false);
    const QHash<qint64, DevSyncItem> folders = store.syncItemsChangedSince(user.id, sinceRevision, true);
    const auto current = [&](const ItemChanges &changes) {
        const QHash<qint64, DevSyncItem> &read = changes.isFolder ? folders : files;
        const auto found = read.constFind(changes.id);
        return found != read.cend() ? found.value() : store.syncItem(changes.isFolder, changes.id);
    };
    for (const ItemChanges &changes : qAsConst(items)) {
        const DevSyncItem item = current(changes);
        if (!item.isValid()) {
            if (changes.deleteRevision > 0)
                deletions.append({changes.deleteRevision,
                                  changeEntry(key("delete"), changes.isFolder,
                                              {{key("remote_id"), QString::number(changes.id)}})});
            continue;
        }
        const QString localId = changes.isFolder ? madeFolders.value(item.id) : QString();
        const QString action = localId.isEmpty() ? actionOf(changes) : key("add");
        others.append({{depth(item.parentId), changes.firstRevision}, changeEntry(action, item.isFolder, itemObject(item, localId))});
    }
    // Deletions in the order they happened, then parents before children, whatever order
    // the changes came in.
    const auto byKey = [](const auto &a, const auto &b) { return a.first < b.first; };
    std::stable_sort(deletions.begin(), deletions.end(), byKey);
    std::stable_sort(others.begin(), others.end(), byKey);
    QVariantList changeSet;
    for (const auto &entry : qAsConst(deletions))
        changeSet.append(entry.second);
    for (const auto &entry : qAsConst(others))
        changeSet.append(entry.second);
    return changeSet;
}
