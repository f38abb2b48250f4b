/*
 * Answers requests to list a file's stored versions and to restore one of them. The two restore
 * routes share one handler, and a flag tells it which kind of disk the path stands for. Both
 * handlers load the file from the store first, then check rights, and only then touch versions.
 * Every refusal returns at once, so nothing is written until all checks have passed.
 */
#include "VersionEndpoints.h"

#include "DevCall.h"
#include "DevResultCode.h"
#include "DevRouter.h"
#include "DevServerStore.h"
#include "ItemAccess.h"
#include "ItemName.h"

#include <QVariantList>

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

void refuseMissingFile(DevCall &call)
{
    call.fail(DevResultCode::NotFound, QStringLiteral("文件不存在或已被删除"));
}

} // namespace

VersionEndpoints::VersionEndpoints(DevServerContext &context)
    : _context(context)
{
}

void VersionEndpoints::registerRoutes(DevRouter &router)
{
    router.add("GET", QStringLiteral("/pda/{uid}/file/{id}"), DevAccess::User, [this](DevCall &call) { list(call); });
    router.add("PUT", QStringLiteral("/pda/{uid}/file/{id}/recover"), DevAccess::User,
               [this](DevCall &call) { recover(call, false); });
    router.add("PUT", QStringLiteral("/pda/{uid}/file/{id}/circle_file_recover"), DevAccess::User,
               [this](DevCall &call) { recover(call, true); });
}

void VersionEndpoints::list(DevCall &call)
{
    DevServerStore &store = _context.store;
    // The path alone names no question the server answers: the versions are asked by the parameter.
    if (!call.request().query.contains(key("file_version")))
        return call.fail(DevResultCode::NotFound, QStringLiteral("接口不存在"));
    const DevFile file = store.file(call.param(key("id")).toLongLong());
    // An id that is not a number converts to 0 and goes through the same lookup. A record still at
    // version 0 counts as missing too.
    if (!file.isValid() || file.version == 0)
        return refuseMissingFile(call);
    if (!ItemAccess::canReadFile(store, call.user(), file))
        return call.fail(DevResultCode::Forbidden, QStringLiteral("您没有访问该文件的权限"));
    const ItemName::Parts name = ItemName::split(file.name);
    QVariantList files;
    for (const DevFileVersion &version : store.fileVersions(file.id)) {
        files.append(QVariantMap{{key("name"), name.name},
                                 {key("ext_type"), name.extension},
                                 {key("size"), version.size},
                                 {key("created_timestamp"), version.created},
                                 {key("file_version"), version.version},
                                 {key("md5"), version.md5}});
    }
    call.reply({{key("files"), files}});
}

void VersionEndpoints::recover(DevCall &call, bool circle)
{
    DevServerStore &store = _context.store;
    const DevUser &user = call.user();
    const DevFile file = store.file(call.param(key("id")).toLongLong());
    // Unlike in list(), a file the user may not read gets the same answer as a missing one, so the
    // reply does not reveal that it exists.
    if (!file.isValid() || file.version == 0 || !ItemAccess::canReadFile(store, user, file))
        return refuseMissingFile(call);
    // Each path serves its kind of disk: the own disk's files, or a circle's.
    const DevFolder folder = store.folder(file.folderId);
    // A file in a folder with circleId 7 asked through "recover" gives true != false and is
    // refused; through "circle_file_recover" it passes.
    if ((folder.circleId > 0) != circle)
        return refuseMissingFile(call);
    // For a circle the upload right is tested on the folder holding the file, for the own disk the
    // write right on the file itself.
    const bool allowed = circle ? ItemAccess::may(store, user, folder, ItemRight::FileUpload)
                                : ItemAccess::canWriteFile(store, user, file);
    if (!allowed)
        return call.fail(DevResultCode::Forbidden, QStringLiteral("您没有恢复版本的权限"));
    bool readable = false;
    // Empty, non-numeric or overflowing text leaves readable false; " 3 " passes as 3, while "0"
    // and "-1" parse but fail the range check.
    const int number = call.query(key("file_version")).trimmed().toInt(&readable);
    if (!readable || number <= 0)
        return call.fail(DevResultCode::BadRequest, QStringLiteral("文件版本无效"));
    const DevFileVersion old = store.fileVersion(file.id, number);
    if (!old.isValid())
        return call.fail(DevResultCode::NotFound, QStringLiteral("该版本不存在"));
    // Restoring adds a version with the old size and MD5 and leaves the old entry in place. A
    // result of 0 means that nothing was added.
    const int made = store.addFileVersion(file.id, old.size, old.md5, user.id);
    if (made == 0)
        return call.fail(DevResultCode::Internal, QStringLiteral("服务器内部错误"));
    call.reply({{key("file_version"), made}});
}
