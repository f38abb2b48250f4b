/*
 * Answers four GET requests about shares, each handler reading the store through the shared
 * context. Checks come first, and the first one that does not hold ends the handler through
 * call.fail, so a list is built only for a request that passed them. Shares carry ids; the
 * handlers look up the users and disk entries behind them at request time and turn them into the
 * maps of the reply. The two that list files and folders leave the shape of a record to
 * DiskListingEndpoints and sort the records into two lists by the folder flag.
 */
#include "SharePageEndpoints.h"

#include "DevCall.h"
#include "DevResultCode.h"
#include "DevRouter.h"
#include "DevServerStore.h"
#include "DiskListingEndpoints.h"
#include "ItemAccess.h"

#include <QVariantList>

namespace {

// Sent both for a folder that does not exist and for one that did not reach the user from that
// colleague, so the reply does not tell the two cases apart.
const int kNoSuchFolder = 601;

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

QString idText(qint64 id)
{
    return QString::number(id);
}

QString noSuchItem()
{
    return QStringLiteral("文件不存在或已被删除");
}

QString noSuchFolder()
{
    return QStringLiteral("文件夹不存在或已被删除");
}

// [{code}], as the disk listings send rights.
QVariantList codeList(const QStringList &codes)
{
    QVariantList list;
    for (const QString &code : codes)
        list.append(QVariantMap{{key("code"), code}});
    return list;
}

} // namespace

SharePageEndpoints::SharePageEndpoints(DevServerContext &context)
    : _context(context)
{
}

void SharePageEndpoints::registerRoutes(DevRouter &router)
{
    // The names in braces are the ones the handlers pass to call.param, so both have to change
    // together. The lambdas capture this: the object must live as long as the router may call
    // them.
    router.add("GET", QStringLiteral("/pda/{uid}/fcommon/{id}/get_shared_user"), DevAccess::User,
               [this](DevCall &call) { sharees(call); });
    router.add("GET", QStringLiteral("/pda/{uid}/pc_received/show_time"), DevAccess::User,
               [this](DevCall &call) { sharers(call); });
    router.add("GET", QStringLiteral("/pda/{uid}/fcommon/share/get_shared_obj"), DevAccess::User,
               [this](DevCall &call) { sharedObjects(call); });
    router.add("GET", QStringLiteral("/pda/{uid}/received/{sid}/folder/{id}"), DevAccess::User,
               [this](DevCall &call) { receivedFolder(call); });
}

void SharePageEndpoints::sharees(DevCall &call)
{
    DevServerStore &store = _context.store;
    const QString type = call.query(key("type"));
    if (type != QLatin1String("folder") && type != QLatin1String("file"))
        return call.fail(DevResultCode::BadRequest, QStringLiteral("type must be folder or file"));
    const bool isFolder = type == QLatin1String("folder");
    // A text that is not a number becomes 0 here, and the lookup below decides what that id gives.
    const qint64 id = call.param(key("id")).toLongLong();
    qint64 ownerId = 0;
    if (isFolder) {
        const DevFolder folder = store.folder(id);
        if (!folder.isValid())
            return call.fail(DevResultCode::NotFound, noSuchItem());
        ownerId = folder.ownerId;
    } else {
        const DevFile file = store.file(id);
        // A file record with version 0 counts as missing and gets the same refusal as an unknown
        // id.
        if (!file.isValid() || file.version == 0)
            return call.fail(DevResultCode::NotFound, noSuchItem());
        ownerId = file.ownerId;
    }
    // Ownership comes after existence: a missing item is NotFound for everyone, and Forbidden is
    // sent only for an item that is there.
    if (ownerId != call.user().id)
        return call.fail(DevResultCode::Forbidden, QStringLiteral("只能查看自己的分享"));
    QVariantList users;
    for (const DevItemShare &share : store.sharesOf(id)) {
        // sharesOf gets the id alone, so the kind is compared here: when folder 7 is asked for, a
        // share of a file 7 is passed over.
        if (share.isFolder != isFolder)
            continue;
        const DevUser user = store.user(share.userId);
        users.append(QVariantMap{{key("id"), idText(user.id)},
                                 {key("name"), user.name},
                                 {key("photo"), user.photo},
                                 {key("signature"), user.signature}});
    }
    call.reply({{key("users"), users}});
}

void SharePageEndpoints::sharers(DevCall &call)
{
    DevServerStore &store = _context.store;
    QVariantList users;
    // The reply keeps the order of this loop, so the latest-first order has to come from sharersOf
    // itself.
    for (const DevSharer &sharer : store.sharersOf(call.user().id)) {
        const DevUser user = store.user(sharer.userId);
        users.append(QVariantMap{{key("id"), idText(sharer.userId)},
                                 {key("name"), user.name},
                                 {key("photo"), user.photo},
                                 {key("time"), sharer.lastShareTime}});
    }
    call.reply({{key("users"), users}});
}

void SharePageEndpoints::sharedObjects(DevCall &call)
{
    DevServerStore &store = _context.store;
    if (call.query(key("type")) != QLatin1String("0"))
        return call.fail(DevResultCode::BadRequest, QStringLiteral("type must be 0"));
    // One hash goes to the entryRecord calls of the whole request, so what one call puts in is
    // there for the next. It ends with the request and cannot go stale.
    QHash<qint64, QString> names;
    QVariantList files;
    QVariantList folders;
    for (const DevItemShare &share : store.sharesMadeBy(call.user().id)) {
        const DevDiskEntry entry = store.diskEntry(share.isFolder, share.itemId);
        (share.isFolder ? folders : files).append(DiskListingEndpoints::entryRecord(store, entry, {}, &names));
    }
    call.reply({{key("share_info"), QVariantMap{{key("file"), files}, {key("folder"), folders}}}});
}

void SharePageEndpoints::receivedFolder(DevCall &call)
{
    DevServerStore &store = _context.store;
    const DevUser &user = call.user();
    if (call.query(key("get_type")) != QLatin1String("2"))
        return call.fail(DevResultCode::BadRequest, QStringLiteral("get_type must be 2"));
    const qint64 sharerId = call.param(key("sid")).toLongLong();
    const QString folderText = call.param(key("id"));

    // The top: the items the sharer shared with the user, each with the user's rights on it.
    QList<DevDiskEntry> entries;
    // Runs parallel to entries: rights.at(i) belongs to entries.at(i). Both branches must add as
    // many rights as entries, since the last loop indexes both lists by the size of entries.
    QList<QVariantList> rights;
    if (folderText == QLatin1String("-1")) {
        for (const DevItemShare &share : store.sharesFromTo(sharerId, user.id)) {
            entries.append(store.diskEntry(share.isFolder, share.itemId));
            // Rights are worked out item by item here, because each share stands for itself and
            // has no common folder to take them from.
            rights.append(codeList(share.isFolder ? ItemAccess::rightsOn(store, user, store.folder(share.itemId))
                                                  : ItemAccess::rightsOnFile(store, user, store.file(share.itemId))));
        }
    } else {
        const DevFolder folder = store.folder(folderText.toLongLong());
        // receivedFrom is asked only for a folder that exists; the user's id alone is not enough,
        // the folder must have come from this sharer.
        if (!folder.isValid() || !store.receivedFrom(user.id, sharerId, folder.id))
            return call.fail(kNoSuchFolder, noSuchFolder());
        // Worked out once for the opened folder and repeated for its direct entries: three entries
        // get three equal lists.
        const QVariantList permissions = codeList(ItemAccess::rightsOn(store, user, folder));
        entries = store.diskEntries(folder.id);
        for (int i = 0; i < entries.size(); ++i)
            rights.append(permissions);
    }
    QHash<qint64, QString> names;
    QVariantList folders;
    QVariantList files;
    for (int i = 0; i < entries.size(); ++i) {
        QVariantMap record = DiskListingEndpoints::entryRecord(store, entries.at(i), rights.at(i), &names);
        record.insert(key("disk_type"), 1);
        (entries.at(i).isFolder ? folders : files).append(record);
    }
    call.reply({{key("folders"), folders}, {key("files"), files}, {key("has_next_page"), false}});
}
