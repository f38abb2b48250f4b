/*
 * Answers a folder request with the whole tree below it as two flat lists, one of folders and one
 * of files, tied together by parent ids. Each route first looks up the folder and settles whether
 * the caller may see it, by ItemAccess and by the disk the address names. Only then does it call
 * treeOf, which checks nothing itself. The entry helpers turn store records into the maps the
 * client gets.
 */
#include "FolderListingEndpoints.h"

#include "DevCall.h"
#include "DevResultCode.h"
#include "DevRouter.h"
#include "DevServerStore.h"
#include "ItemAccess.h"

#include <QDateTime>
#include <QVariantList>

namespace {

const int kNoSuchFolder = 601;

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// Zero or less means no id and travels as an empty string, so a folder whose parent id is 0 gets
// an empty parent_folder_id.
QString idText(qint64 id)
{
    return id > 0 ? QString::number(id) : QString();
}

// The store's "yyyy-MM-dd hh:mm:ss" as ISO 8601, which the client reads into a date.
QString isoTime(const QString &stored)
{
    return QDateTime::fromString(stored, QStringLiteral("yyyy-MM-dd hh:mm:ss")).toString(Qt::ISODate);
}

QVariantMap folderEntry(const DevFolder &folder)
{
    return {{key("folder_id"), idText(folder.id)},
            {key("parent_folder_id"), idText(folder.parentId)},
            {key("name"), folder.name},
            {key("created_timestamp"), isoTime(folder.created)},
            {key("note"), QString()}};
}

QVariantMap fileEntry(const DevFile &file)
{
    // The extension travels apart from the name, as the store derives it.
    const int dot = file.name.lastIndexOf(QLatin1Char('.'));
    // "a.b.txt" gives a.b and txt. A dot at position 0 (".profile") starts no extension and "a."
    // leaves it empty, so the next line sends both names whole, final dot included.
    const QString extension = dot > 0 ? file.name.mid(dot + 1) : QString();
    const QString name = extension.isEmpty() ? file.name : file.name.left(dot);
    return {{key("file_id"), idText(file.id)},
            {key("parent_folder_id"), idText(file.folderId)},
            {key("name"), name},
            {key("ext_type"), extension},
            {key("size"), file.size},
            {key("file_version"), file.version},
            {key("note"), QString()},
            {key("created_timestamp"), isoTime(file.created)}};
}

} // namespace

FolderListingEndpoints::FolderListingEndpoints(DevServerContext &context)
    : _context(context)
{
}

void FolderListingEndpoints::registerRoutes(DevRouter &router)
{
    router.add("GET", QStringLiteral("/pda/{uid}/folder/{id}"), DevAccess::User,
               [this](DevCall &call) { listUserFolder(call); });
    router.add("GET", QStringLiteral("/pda/{uid}/circle/{cid}/folder/{id}/download"), DevAccess::User,
               [this](DevCall &call) { listCircleFolder(call); });
}

void FolderListingEndpoints::listUserFolder(DevCall &call)
{
    DevServerStore &store = _context.store;
    const DevUser &user = call.user();
    const QString ownerText = call.query(key("share_user_id"));
    const qint64 ownerId = ownerText.isEmpty() ? user.id : ownerText.toLongLong();
    const DevFolder folder = store.folder(call.param(key("id")).toLongLong());
    // A folder that is not there and one the caller may not read look the same. A folder a chat
    // message of the caller carries (or one below it) is listed whoever owns it: a circle
    // folder sent into a chat without circle comes this way too.
    const bool carried = ItemAccess::conversationCarriesFolder(store, user, folder);
    // Unless carried, the folder must lie on a personal disk and belong to the user named in
    // share_user_id: one shared by user 5 but asked for with share_user_id=6 gives 601.
    if (!carried && (folder.ownerId != ownerId || folder.circleId != 0 || !ItemAccess::canReadFolder(store, user, folder)))
        return call.fail(kNoSuchFolder, QStringLiteral("文件夹不存在或已被删除"));
    call.reply(treeOf(folder));
}

void FolderListingEndpoints::listCircleFolder(DevCall &call)
{
    DevServerStore &store = _context.store;
    const DevCircle circle = store.circle(call.param(key("cid")).toLongLong());
    if (!circle.isValid())
        return call.fail(DevResultCode::NotFound, QStringLiteral("圈子不存在"));
    const DevFolder folder = store.folder(call.param(key("id")).toLongLong());
    // The folder must lie on the disk of the circle in the path, or another circle's folder would
    // be listed under this one's address.
    if (!folder.isValid() || folder.circleId != circle.id)
        return call.fail(kNoSuchFolder, QStringLiteral("文件夹不存在或已被删除"));
    // canReadFolder also accepts a caller outside the circle to whom a received chat brought this
    // folder or one above it.
    if (!ItemAccess::canReadFolder(store, call.user(), folder))
        return call.fail(DevResultCode::Forbidden, QStringLiteral("您不是该圈子的成员"));
    call.reply(treeOf(folder));
}

QVariantMap FolderListingEndpoints::treeOf(const DevFolder &top)
{
    DevServerStore &store = _context.store;
    QVariantList folders;
    for (const DevFolder &folder : store.folderTree(top.id))
        folders.append(folderEntry(folder));
    QVariantList files;
    for (const DevFile &file : store.filesBelow(top.id))
        files.append(fileEntry(file));
    return {{key("folder_info"), QVariantMap{{key("folder"), folders}, {key("file"), files}}}};
}
