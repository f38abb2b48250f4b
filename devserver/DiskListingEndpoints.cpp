/*
 * Answers the listing requests for circles, their members and the folders on disks. Each handler
 * reads its ids and query values, checks the user's rights, then sends either one failure or one
 * reply. The folder handlers work out the permission list once and pass it, with a name cache that
 * lives as long as the request, to entryRecord, which builds one row per entry. Rows are sorted
 * into a folders list and a files list by the entry's isFolder flag. The object itself holds only
 * the context, so nothing is remembered from one request to the next.
 */
#include "DiskListingEndpoints.h"

#include "ChatFileListingEndpoints.h"
#include "DevCall.h"
#include "DevResultCode.h"
#include "DevRouter.h"
#include "DevServerStore.h"
#include "ItemAccess.h"
#include "ItemName.h"

#include <algorithm>

namespace {

// Sent for a missing folder and also for one that lies on a different disk than the request names.
const int kNoSuchFolder = 601;
// Applies when page_size is missing, unreadable or not positive. For circleMembers it is the upper
// limit as well; circleFolder allows up to kMaxPageSize.
const int kDefaultPageSize = 100;
const int kMaxPageSize = 1000;

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

} // namespace

DiskListingEndpoints::DiskListingEndpoints(DevServerContext &context)
    : _context(context)
{
}

// The lambdas capture this, so the object and its context must live as long as the router can call
// them. The names in braces must match the keys the handlers pass to call.param, such as "cid" and
// "id".
void DiskListingEndpoints::registerRoutes(DevRouter &router)
{
    router.add("GET", QStringLiteral("/pda/{uid}/circle"), DevAccess::User, [this](DevCall &call) { circles(call); });
    router.add("GET", QStringLiteral("/pda/{uid}/circle/{cid}/member"), DevAccess::User,
               [this](DevCall &call) { circleMembers(call); });
    router.add("GET", QStringLiteral("/pda/{uid}/circle/{cid}/folder/{id}"), DevAccess::User,
               [this](DevCall &call) { circleFolder(call); });
    router.add("GET", QStringLiteral("/pda/{uid}/my_disk/{id}"), DevAccess::User, [this](DevCall &call) { myDisk(call); });
}

// A miss is written into names before the answer is read from it, so a hundred entries by one
// creator cost a single store lookup. Ids of 0 or below are cached as an empty name without asking
// the store. names must not be null.
QString DiskListingEndpoints::userName(DevServerStore &store, qint64 userId, QHash<qint64, QString> *names)
{
    if (!names->contains(userId))
        names->insert(userId, userId > 0 ? store.user(userId).name : QString());
    return names->value(userId);
}

// The result depends on the user and the folder, not on a single entry, which is why callers
// compute it once and share it among all rows of a reply.
QVariantList DiskListingEndpoints::permissionList(DevServerStore &store, const DevUser &user, const DevFolder &folder)
{
    QVariantList list;
    for (const QString &code : ItemAccess::rightsOn(store, user, folder))
        list.append(QVariantMap{{key("code"), code}});
    return list;
}

// Ids go out as decimal text, which keeps 64-bit values exact where a JSON number read as a double
// might be rounded. "id" and "remote_id" are the same value, as are "update_timestamp" and "time".
// The permissions are taken as given and not checked against the entry.
QVariantMap DiskListingEndpoints::entryRecord(DevServerStore &store, const DevDiskEntry &entry,
                                              const QVariantList &permissions, QHash<qint64, QString> *names)
{
    const QString id = QString::number(entry.id);
    QVariantMap record{{key("id"), id},
                       {key("remote_id"), id},
                       {key("parent_id"), QString::number(entry.parentId)},
                       {key("type"), entry.isFolder ? key("folder") : key("file")},
                       {key("size"), entry.size},
                       {key("file_md5"), entry.md5},
                       {key("permission_arr"), permissions},
                       {key("created_timestamp"), entry.created},
                       {key("update_timestamp"), entry.updated},
                       {key("time"), entry.updated},
                       {key("owner_name"), userName(store, entry.creatorId, names)},
                       {key("last_editor"), userName(store, entry.editorId, names)}};
    if (entry.isFolder) {
        record.insert(key("name"), entry.name);
        record.insert(key("ext_type"), QString());
    } else {
        const ItemName::Parts parts = ItemName::split(entry.name);
        record.insert(key("name"), parts.name);
        record.insert(key("ext_type"), parts.extension);
        // The key is absent for a folder, not 0, so a reader has to look at "type" first.
        record.insert(key("file_version"), entry.version);
    }
    return record;
}

void DiskListingEndpoints::circles(DevCall &call)
{
    bool ok = false;
    // A missing or non-numeric type stops here; without the ok flag it would be read as 0, which
    // is a real circle type.
    const int type = call.query(key("type")).toInt(&ok);
    if (!ok)
        return call.fail(DevResultCode::BadRequest, QStringLiteral("type must be 0 or 1"));
    QVariantList circles;
    for (const DevCircle &circle : _context.store.circlesOfUser(call.user().id, type)) {
        circles.append(QVariantMap{{key("id"), QString::number(circle.id)},
                                   {key("name"), circle.name},
                                   {key("type"), circle.type},
                                   {key("grade"), QString::number(circle.type)},
                                   {key("photo"), QString()},
                                   {key("folder_id"), QString::number(circle.rootFolderId)}});
    }
    call.reply({{key("circles"), circles}});
}

void DiskListingEndpoints::circleMembers(DevCall &call)
{
    DevServerStore &store = _context.store;
    const DevCircle circle = store.circle(call.param(key("cid")).toLongLong());
    if (!circle.isValid())
        return call.fail(DevResultCode::NotFound, QStringLiteral("圈子不存在"));
    if (!store.isCircleMember(circle.id, call.user().id))
        return call.fail(DevResultCode::Forbidden, QStringLiteral("您不是该圈子的成员"));
    bool sized = false;
    int pageSize = call.query(key("page_size")).toInt(&sized);
    // A page_size of 20 stays 20 and 500 becomes 100; 0, -5 or unreadable text also gives 100.
    pageSize = sized && pageSize > 0 ? qMin(pageSize, kDefaultPageSize) : kDefaultPageSize;
    // A missing or unreadable order_id converts to 0 and "-1" is raised to 0, so both ask for the
    // members after id 0, the first page.
    const qint64 after = qMax<qint64>(0, call.query(key("order_id")).toLongLong());
    // One more than the page tells whether another page follows.
    const QList<DevColleague> members = store.circleMembers(circle.id, after, pageSize + 1);
    QVariantList users;
    // mid leaves out the extra member. With a page size of 20 and 21 members fetched, 20 are sent
    // and has_next_page is true; the client goes on with the id of the last one sent.
    for (const DevColleague &member : members.mid(0, pageSize)) {
        // A member for whom the store holds no permission is reported with Read, the lowest one.
        const std::optional<DevCirclePermission> permission = store.circlePermission(circle.id, member.id);
        users.append(QVariantMap{{key("id"), QString::number(member.id)},
                                 {key("name"), member.name},
                                 {key("photo"), member.photo},
                                 {key("permission"), int(permission.value_or(DevCirclePermission::Read))}});
    }
    call.reply({{key("users"), users}, {key("has_next_page"), members.size() > pageSize}});
}

void DiskListingEndpoints::circleFolder(DevCall &call)
{
    DevServerStore &store = _context.store;
    const DevCircle circle = store.circle(call.param(key("cid")).toLongLong());
    if (!circle.isValid())
        return call.fail(DevResultCode::NotFound, QStringLiteral("圈子不存在"));
    const DevFolder folder = store.folder(devFolderIdOf(call.param(key("id")), circle.rootFolderId));
    // The folder must belong to the circle in the path. Without the second test a folder of
    // another circle would be listed under this one, and its breadcrumb would be built against the
    // wrong root.
    if (!folder.isValid() || folder.circleId != circle.id)
        return call.fail(kNoSuchFolder, QStringLiteral("文件夹不存在或已被删除"));
    // This asks for the right to read the folder, not for membership, so someone who was sent the
    // folder in a chat gets through. The keyword search below therefore tests membership
    // separately.
    if (!ItemAccess::canReadFolder(store, call.user(), folder))
        return call.fail(DevResultCode::Forbidden, QStringLiteral("您不是该圈子的成员"));

    bool sized = false;
    int pageSize = call.query(key("page_size")).toInt(&sized);
    // A page_size of 5000 becomes 1000; 0 or unreadable text gives 100.
    pageSize = sized && pageSize > 0 ? qMin(pageSize, kMaxPageSize) : kDefaultPageSize;
    // The whole folder is loaded and the page is cut from it in memory, because its start is found
    // by position in the sorted list.
    const QList<DevDiskEntry> entries = store.diskEntries(folder.id);
    // The page begins after the entry already sent last, by its place in the order (folders
    // by id, then files by id), also when that entry has been deleted or moved away since:
    // a folder id there means the rest of the folders and then every file. An id the server
    // never gave counts as a folder's, so that nothing is skipped.
    int first = 0;
    const QString orderText = call.query(key("order_id"));
    if (!orderText.isEmpty() && orderText != QLatin1String("-1")) {
        const qint64 orderId = orderText.toLongLong();
        const bool afterFolder = store.isFolderId(orderId).value_or(true);
        // The loop stops at the first entry that does not qualify, so it relies on the order
        // folders by id, then files by id. Take folders 3 and 8, then files 5 and 9: after folder
        // 8 the page starts at file 5, after file 5 it starts at file 9, and after a deleted
        // folder 4 it starts at folder 8.
        while (first < entries.size()
               && (afterFolder ? entries.at(first).isFolder && entries.at(first).id <= orderId
                               : entries.at(first).isFolder || entries.at(first).id <= orderId))
            ++first;
    }
    const QVariantList permissions = permissionList(store, call.user(), folder);
    QHash<qint64, QString> names;
    QVariantList folders;
    QVariantList files;
    QVariantMap reply{{key("parent_permissions"), permissions}};
    // The picker's additions: the folders above for its breadcrumb, and a search by name.
    if (call.query(key("has_parent_folders")) == QLatin1String("true"))
        reply.insert(key("parent_folders"),
                     ChatFileListingEndpoints::parentFolders(store, call.user(), folder.id, circle.rootFolderId));
    // A search replies and returns inside this block, so order_id and page_size have no effect on
    // it.
    const QString keyword = call.query(key("keyword"));
    if (!keyword.isEmpty()) {
        // Searching a disk is for its members, not for readers of a folder sent in a chat.
        if (!store.isCircleMember(circle.id, call.user().id))
            return call.fail(DevResultCode::Forbidden, QStringLiteral("您不是该圈子的成员"));
        // Hits from deeper folders carry the same permission list, since the rights are those on
        // the disk.
        for (const DevDiskEntry &entry : ChatFileListingEndpoints::entriesNamed(store, folder.id, keyword)) {
            const QVariantMap record = ChatFileListingEndpoints::withLocateKeys(
                entryRecord(store, entry, permissions, &names), entry, circle.rootFolderId);
            (entry.isFolder ? folders : files).append(record);
        }
        reply.insert(key("folders"), folders);
        reply.insert(key("files"), files);
        reply.insert(key("has_next_page"), false);
        return call.reply(reply);
    }
    // With 250 entries and a page size of 100, a start at 100 ends at 200 and another page
    // follows; a start at 200 ends at 250 and none does. A start at the very end gives two empty
    // lists.
    const int end = qMin(entries.size(), first + pageSize);
    for (int i = first; i < end; ++i)
        (entries.at(i).isFolder ? folders : files).append(entryRecord(store, entries.at(i), permissions, &names));
    reply.insert(key("folders"), folders);
    reply.insert(key("files"), files);
    reply.insert(key("has_next_page"), end < entries.size());
    call.reply(reply);
}

void DiskListingEndpoints::myDisk(DevCall &call)
{
    DevServerStore &store = _context.store;
    const DevUser &user = call.user();
    // Type 1 is handed over before the id is resolved, because "-1" means something else there:
    // the level above all top folders instead of the sync disk's root.
    const QString syncType = call.query(key("get_sync_type"));
    if (syncType == QLatin1String("1"))
        return myFolders(call);
    if (syncType != QLatin1String("2"))
        return call.fail(DevResultCode::BadRequest, QStringLiteral("get_sync_type must be 1 or 2"));
    // Being allowed to write is not enough here: the folder must also lie under the sync disk's
    // root. One on another of the user's own disks gets 601, though myFolders accepts it.
    const DevFolder folder = store.folder(devFolderIdOf(call.param(key("id")), user.syncDiskId));
    // A folder that is not there and one on another disk look the same.
    if (!ItemAccess::canWriteFolder(store, user, folder) || store.diskRootOf(folder.id) != user.syncDiskId)
        return call.fail(kNoSuchFolder, QStringLiteral("文件夹不存在或已被删除"));
    const QVariantList permissions = permissionList(store, user, folder);
    QHash<qint64, QString> names;
    QVariantList folders;
    QVariantList files;
    for (const DevDiskEntry &entry : store.diskEntries(folder.id))
        (entry.isFolder ? folders : files).append(entryRecord(store, entry, permissions, &names));
    call.reply({{key("my_disk"), QVariantMap{{key("folders"), folders}, {key("files"), files}}}});
}

void DiskListingEndpoints::myFolders(DevCall &call)
{
    DevServerStore &store = _context.store;
    const DevUser &user = call.user();
    const QList<DevFolder> tops = store.personalTops(user.id);
    QList<DevDiskEntry> entries;
    QVariantList permissions;
    QVariantList parents;
    // "-1" is no stored folder but a level made up of the user's top folders, so its rows are
    // gathered one by one. With no tops, the entries and the permissions both stay empty.
    if (call.param(key("id")) == QLatin1String("-1")) {
        // The user's rights on his own tops are the owner's, the same on each.
        if (!tops.isEmpty())
            permissions = permissionList(store, user, tops.first());
        for (const DevFolder &top : tops) {
            DevDiskEntry entry = store.diskEntry(true, top.id);
            // The sync disk's root is stored without a name.
            if (top.id == user.syncDiskId)
                entry.name = QStringLiteral("同步盘");
            entries.append(entry);
        }
    } else {
        const DevFolder folder = store.folder(call.param(key("id")).toLongLong());
        // The folder is accepted only if the top of its own disk is one of this user's tops,
        // whichever of them that is.
        const qint64 root = store.diskRootOf(folder.id);
        const bool onOwnDisk = std::any_of(tops.cbegin(), tops.cend(), [root](const DevFolder &top) { return top.id == root; });
        if (!onOwnDisk || !ItemAccess::canWriteFolder(store, user, folder))
            return call.fail(kNoSuchFolder, QStringLiteral("文件夹不存在或已被删除"));
        permissions = permissionList(store, user, folder);
        entries = store.diskEntries(folder.id);
        // The last argument names the folder at which the breadcrumb stops. 0 lets it run up to
        // and including the top-level folder, whereas circleFolder passes the circle's root to
        // have it left out.
        parents = ChatFileListingEndpoints::parentFolders(store, user, folder.id, 0);
    }
    QHash<qint64, QString> names;
    QVariantList folders;
    QVariantList files;
    // The files too, for the chat's picker (the target-folder choice reads only the folders);
    // each entry with the key that locates it.
    for (const DevDiskEntry &entry : qAsConst(entries))
        (entry.isFolder ? folders : files)
            .append(ChatFileListingEndpoints::withLocateKeys(entryRecord(store, entry, permissions, &names), entry, 0));
    QVariantMap listing{{key("folders"), folders}, {key("files"), files}};
    if (call.query(key("has_parent_folders")) == QLatin1String("true"))
        listing.insert(key("parent_folders"), parents);
    call.reply({{key("my_disk"), listing}});
}
