/*
 * Searches a user's own disk by name and answers with folder and file records the client can
 * locate. The search covers either all of the user's top-level folders or one folder below them;
 * each tree is walked folder by folder, and the hits are sorted, given their shown names and
 * turned into records by DiskListingEndpoints. Access is settled once, before the walk, and not
 * again for each hit.
 */
#include "ChatFileListingEndpoints.h"

#include "DevCall.h"
#include "DevResultCode.h"
#include "DevRouter.h"
#include "DevServerStore.h"
#include "DiskListingEndpoints.h"
#include "ItemAccess.h"

#include <algorithm>

namespace {

// Also the answer for a folder that exists but is not on the user's own disk or not writable for
// him.
const int kNoSuchFolder = 601;

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// Folders before files, each kind by id: the order the disk listings use.
void sortAsListed(QList<DevDiskEntry> *entries)
{
    // Folder 9 comes before file 3; within one kind the smaller id comes first.
    std::sort(entries->begin(), entries->end(), [](const DevDiskEntry &a, const DevDiskEntry &b) {
        return a.isFolder != b.isFolder ? a.isFolder : a.id < b.id;
    });
}

} // namespace

ChatFileListingEndpoints::ChatFileListingEndpoints(DevServerContext &context)
    : _context(context)
{
}

void ChatFileListingEndpoints::registerRoutes(DevRouter &router)
{
    router.add("GET", QStringLiteral("/pda/{uid}/my_disk/0/search"), DevAccess::User,
               [this](DevCall &call) { searchMyDisk(call); });
}

QString ChatFileListingEndpoints::shownFolderName(const DevUser &user, const DevDiskEntry &folder)
{
    // The sync disk's root is stored without a name.
    return folder.id == user.syncDiskId ? QStringLiteral("同步盘") : folder.name;
}

QVariantList ChatFileListingEndpoints::parentFolders(DevServerStore &store, const DevUser &user, qint64 folderId,
                                                     qint64 topId)
{
    // Climbs from the folder itself, nearest first, and leaves topId out: for 30 in 20 in 10 with
    // topId 10 the result is 30, 20. The first unreadable folder ends the climb, so nothing above
    // it is listed.
    QVariantList parents;
    for (DevFolder step = store.folder(folderId); step.isValid() && step.id != topId; step = store.folder(step.parentId)) {
        if (!ItemAccess::canReadFolder(store, user, step))
            break;
        DevDiskEntry entry;
        entry.id = step.id;
        entry.name = step.name;
        parents.append(QVariantMap{{key("_id"), QString::number(step.id)}, {key("name"), shownFolderName(user, entry)}});
    }
    return parents;
}

QVariantMap ChatFileListingEndpoints::withLocateKeys(QVariantMap entry, const DevDiskEntry &item, qint64 shownTopId)
{
    // The client knows the top as "-1", so a parent that is 0 or the shown top is replaced.
    // Folders and files carry the parent under different keys.
    const QString parent = item.parentId == 0 || item.parentId == shownTopId ? QStringLiteral("-1")
                                                                             : QString::number(item.parentId);
    entry.insert(item.isFolder ? key("parent_remote_id") : key("folder_remote_id"), parent);
    return entry;
}

QList<DevDiskEntry> ChatFileListingEndpoints::entriesNamed(DevServerStore &store, qint64 folderId, const QString &text)
{
    QList<DevDiskEntry> hits;
    for (const DevFolder &folder : store.folderTree(folderId)) {
        // Only entries inside the folders are matched, so the name of the starting folder has to
        // be tested by the caller if it matters.
        for (const DevDiskEntry &entry : store.diskEntries(folder.id)) {
            if (entry.name.contains(text, Qt::CaseInsensitive))
                hits.append(entry);
        }
    }
    sortAsListed(&hits);
    return hits;
}

void ChatFileListingEndpoints::searchMyDisk(DevCall &call)
{
    DevServerStore &store = _context.store;
    const DevUser &user = call.user();
    const QString text = call.query(key("key"));
    if (text.isEmpty())
        return call.fail(DevResultCode::BadRequest, QStringLiteral("key must not be empty"));
    const QList<DevFolder> tops = store.personalTops(user.id);
    const QString folderText = call.query(key("folder_id"));

    QList<DevDiskEntry> hits;
    if (folderText.isEmpty() || folderText == QLatin1String("-1")) {
        for (const DevFolder &top : tops) {
            // The top is tested by its shown name, so the sync disk is found under the name the
            // user sees and not under its stored, empty one.
            const DevDiskEntry entry = store.diskEntry(true, top.id);
            if (shownFolderName(user, entry).contains(text, Qt::CaseInsensitive))
                hits.append(entry);
            hits += entriesNamed(store, top.id, text);
        }
        // Each top's hits are sorted only among themselves: folder 4, file 2 followed by folder 3
        // has to become 3, 4, 2.
        sortAsListed(&hits);
    } else {
        const DevFolder folder = store.folder(folderText.toLongLong());
        const qint64 root = store.diskRootOf(folder.id);
        const bool onOwnDisk =
            std::any_of(tops.cbegin(), tops.cend(), [root](const DevFolder &top) { return top.id == root; });
        // Both tests are needed: being writable alone would also let in folders outside the user's
        // own disk.
        if (!onOwnDisk || !ItemAccess::canWriteFolder(store, user, folder))
            return call.fail(kNoSuchFolder, QStringLiteral("文件夹不存在或已被删除"));
        hits = entriesNamed(store, folder.id, text);
    }

    // Every own top carries the owner's rights, the same on each.
    const QVariantList permissions =
        tops.isEmpty() ? QVariantList() : DiskListingEndpoints::permissionList(store, user, tops.first());
    QHash<qint64, QString> names;
    QVariantList folders;
    QVariantList files;
    for (DevDiskEntry entry : qAsConst(hits)) {
        // Renamed before the record is built, since the record takes its name from this copy of
        // the entry.
        if (entry.isFolder)
            entry.name = shownFolderName(user, entry);
        const QVariantMap record = DiskListingEndpoints::entryRecord(store, entry, permissions, &names);
        (entry.isFolder ? folders : files).append(withLocateKeys(record, entry, 0));
    }
    call.reply({{key("my_disk"), QVariantMap{{key("folders"), folders}, {key("files"), files}}}});
}
