/*
 * Creates a tree of folders from one request, on the user's own disk or on a circle's. The query
 * chooses the disk, the body names the receiving folder and lists the entries, and one store
 * transaction makes them in the order given. Each entry's local id is mapped to its server id, so
 * that later entries can name it as their parent. The reply pairs the two ids for every entry.
 */
#include "FolderEndpoints.h"

#include "DevCall.h"
#include "DevResultCode.h"
#include "DevRouter.h"
#include "DevServerStore.h"
#include "ItemAccess.h"
#include "ItemName.h"

#include <QHash>
#include <QVariantList>

namespace {

const int kNoSuchFolder = 601;

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

} // namespace

FolderEndpoints::FolderEndpoints(DevServerContext &context)
    : _context(context)
{
}

void FolderEndpoints::registerRoutes(DevRouter &router)
{
    router.add("POST", QStringLiteral("/pda/{uid}/folders"), DevAccess::User,
               [this](DevCall &call) { createFolders(call); });
}

void FolderEndpoints::createFolders(DevCall &call)
{
    DevServerStore &store = _context.store;
    const DevUser &user = call.user();
    // disk_type 2: the tree goes onto the disk of circle_id, for members who may upload
    // folders; otherwise onto the user's own disk.
    DevCircle circle;
    if (call.query(key("disk_type")) == QLatin1String("2")) {
        circle = store.circle(call.query(key("circle_id")).toLongLong());
        if (!circle.isValid())
            return call.fail(DevResultCode::NotFound, QStringLiteral("圈子不存在"));
    }
    const qint64 circleId = circle.id; // 0: the own disk
    // A circle's folder records the member who made it.
    auto madeInCircle = [&](qint64 parentId, const QString &name) {
        // Either step failing gives 0, which makes the transaction below end with false.
        const qint64 id = store.addSubfolder(parentId, name);
        return id != 0 && store.setItemEditor(true, id, user.id, true) ? id : 0;
    };
    // On a circle's disk the folder must belong to the circle named in the query; the right to
    // upload in some other circle does not count.
    auto mayCreateIn = [&](const DevFolder &folder) {
        if (circleId == 0)
            return ItemAccess::canWriteFolder(store, user, folder);
        return folder.isValid() && folder.circleId == circleId
            && ItemAccess::may(store, user, folder, ItemRight::FolderUpload);
    };

    QVariantMap body;
    if (!call.jsonBody(&body))
        return call.fail(DevResultCode::BadRequest, QStringLiteral("the body must be a JSON object"));
    const QVariantList folders = body.value(key("folders")).toList();
    const QString dirname = call.query(key("dirname"));
    if (folders.isEmpty() || !ItemName::isUsable(dirname)
        || folders.first().toMap().value(key("name")).toString() != dirname)
        return call.fail(DevResultCode::BadRequest, QStringLiteral("dirname must name the first folder"));

    const QString receivingText = body.value(key("remote_parent_id")).toString();
    // A circle's top may be named by an empty id or "-1"; the own disk's top is named by its id.
    const DevFolder receiving =
        store.folder(circleId > 0 ? devFolderIdOf(receivingText, circle.rootFolderId) : receivingText.toLongLong());
    // Only a user who can read the circle's folder is told that the right to upload is missing.
    // Otherwise the answer is the one for a folder that does not exist.
    if (!mayCreateIn(receiving)) {
        if (circleId > 0 && receiving.circleId == circleId && ItemAccess::canReadFolder(store, user, receiving))
            return call.fail(DevResultCode::Forbidden, QStringLiteral("您没有上传文件夹的权限"));
        return call.fail(kNoSuchFolder, QStringLiteral("目标文件夹不存在"));
    }

    QVariantList created;
    // Set inside the transaction for a bad entry and read after it; it stays empty when the store
    // itself failed.
    QString refusal;
    const bool done = store.transaction([&] {
        // folder_local_id -> server id of the entries made so far.
        QHash<QString, qint64> madeIds;
        for (const QVariant &entry : folders) {
            const QVariantMap folder = entry.toMap();
            const QString localId = folder.value(key("folder_local_id")).toString();
            const QString name = folder.value(key("name")).toString();
            const QString parentText = folder.value(key("parent_id")).toString();
            // Local ids are tried before server ids, so parents must come before their children.
            // If entry "a" was made as 51, an entry with parent_id "a" goes into 51; listed before
            // "a", it would not find it.
            qint64 parentId = madeIds.value(parentText, 0);
            if (parentId == 0) {
                // An entry that repeats the text of remote_parent_id reuses the folder already
                // found. This matters for "-1" or an empty id, which cannot be read as a server
                // id.
                const DevFolder existing = parentText == receivingText ? receiving : store.folder(parentText.toLongLong());
                parentId = mayCreateIn(existing) ? existing.id : 0;
            }
            // A repeated local id is refused, as it would make the parent of later entries
            // ambiguous. The number in the message counts from 0.
            if (localId.isEmpty() || madeIds.contains(localId) || !ItemName::isUsable(name) || parentId == 0) {
                refusal = QStringLiteral("folder entry %1 (%2) has no usable name or parent").arg(created.size()).arg(name);
                return false;
            }
            // A folder of that name already there is used as it is, so sending the same tree again
            // returns the same ids and makes no second copy.
            qint64 id = store.childFolder(parentId, name).id;
            if (id == 0)
                id = circleId > 0 ? madeInCircle(parentId, name) : store.addFolder(user.id, parentId, name);
            if (id == 0)
                return false;
            madeIds.insert(localId, id);
            created.append(QVariantMap{{key("folder_local_id"), localId},
                                       {key("remote_id"), QString::number(id)},
                                       {key("parent_remote_id"), QString::number(parentId)}});
        }
        return true;
    });
    if (!done)
        return call.fail(DevResultCode::BadRequest, refusal.isEmpty() ? QStringLiteral("folders not stored") : refusal);
    call.reply({{key("add_folder_result"), QVariantMap{{key("success"), created}}}});
}
