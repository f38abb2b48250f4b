#include "TransferEndpoints.h"

#include "DevCall.h"
#include "DevResultCode.h"
#include "DevRouter.h"
#include "DevServerConfig.h"
#include "DevServerStore.h"
#include "ItemAccess.h"
#include "ItemName.h"
#include "ThumbnailReply.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

enum TransferResult : int {
    NoSuchFileToDownload = 402,
    VersionConflict = 501,
    NameTaken = 508,
    NoSuchFileToUpload = 509,
    NoSuchFolder = 601,
};

// The "type" of an upload question that puts the file on a circle's disk.
const int CircleUpload = 2;

const qint64 kBlockSize = DevServerConfig::BlockSize;
// How often one question is answered anew because its upload changed while it was hashed.
const int kQuestionRounds = 3;
// One reply holds its bytes in memory: a range is at most a few blocks.
const qint64 kMaxRangeLength = 16 * kBlockSize;

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

bool readNumber(const QString &text, qint64 *value)
{
    bool ok = false;
    *value = text.toLongLong(&ok);
    return ok;
}

QString md5OfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

// "bytes a-b/total"; b is exclusive.
bool readContentRanges(const QByteArray &header, qint64 *from, qint64 *to, qint64 *total)
{
    static const QRegularExpression form(QStringLiteral("^bytes (\\d+)-(\\d+)/(\\d+)$"));
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(header.trimmed()));
    if (!match.hasMatch())
        return false;
    *from = match.captured(1).toLongLong();
    *to = match.captured(2).toLongLong();
    *total = match.captured(3).toLongLong();
    return *from <= *to && *to <= *total;
}

// "bytes=a-b"; b is inclusive.
bool readRange(const QByteArray &header, qint64 *from, qint64 *to)
{
    static const QRegularExpression form(QStringLiteral("^bytes=(\\d+)-(\\d+)$"));
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(header.trimmed()));
    if (!match.hasMatch())
        return false;
    *from = match.captured(1).toLongLong();
    *to = match.captured(2).toLongLong();
    return *from <= *to;
}

qint64 blockCount(qint64 size, qint64 blockSize)
{
    return (size + blockSize - 1) / blockSize;
}

qint64 blockLength(const DevUpload &upload, qint64 n)
{
    const qint64 start = n * upload.blockSize;
    return qMin(upload.size, start + upload.blockSize) - start;
}

bool allBlocksIn(const DevUpload &upload, const QMap<int, qint64> &received)
{
    const qint64 count = blockCount(upload.size, upload.blockSize);
    qint64 full = 0;
    for (auto it = received.cbegin(); it != received.cend(); ++it) {
        if (it.key() >= 0 && it.key() < count && it.value() >= blockLength(upload, it.key()))
            ++full;
    }
    return full == count;
}

// One entry per block, so it grows with the file: built outside the server's lock.
QVariantList blockList(const DevUpload &upload, const QMap<int, qint64> &received)
{
    QVariantList blocks;
    const qint64 count = blockCount(upload.size, upload.blockSize);
    blocks.reserve(int(count));
    for (qint64 n = 0; n < count; ++n) {
        const qint64 start = n * upload.blockSize;
        const qint64 length = blockLength(upload, n);
        const qint64 uploaded = received.value(int(n), 0);
        blocks.append(QVariantMap{{key("n"), n},
                                  {key("start"), start},
                                  {key("end"), start + length},
                                  {key("uploaded"), uploaded},
                                  {key("is_full"), uploaded >= length},
                                  {key("block_size"), upload.blockSize}});
    }
    return blocks;
}

// A new file's question under a name the folder holds for another file: its id, version and size.
void refuseTakenName(DevCall &call, const DevFile &file)
{
    call.response().setJson({{key("result"), int(NameTaken)},
                             {key("message"), QStringLiteral("服务器上已有同名文件")},
                             {key("file_id"), QString::number(file.id)},
                             {key("version"), file.version},
                             {key("size"), file.size}});
}

} // namespace

TransferEndpoints::TransferEndpoints(DevServerContext &context)
    : _context(context)
{
}

void TransferEndpoints::registerRoutes(DevRouter &router)
{
    auto bind = [this](void (TransferEndpoints::*method)(DevCall &)) {
        return [this, method](DevCall &call) { (this->*method)(call); };
    };
    router.add("GET", QStringLiteral("/pda/{uid}/fcommon/{rid}/get_super_file_blocks"), DevAccess::User,
               bind(&TransferEndpoints::superFileBlocks));
    router.add("POST", QStringLiteral("/pda/{uid}/fcommon/upload/{upload}/{n}"), DevAccess::User,
               bind(&TransferEndpoints::postBlock));
    router.add("GET", QStringLiteral("/pda/{uid}/fcommon/{rid}/get_download_info"), DevAccess::User,
               bind(&TransferEndpoints::downloadInfo));
    router.add("GET", QStringLiteral("/pda/{uid}/fcommon/{rid}/download"), DevAccess::User,
               bind(&TransferEndpoints::getBlock));
}

void TransferEndpoints::superFileBlocks(DevCall &call)
{
    answerQuestion(call, 1);
}

void TransferEndpoints::answerQuestion(DevCall &call, int round)
{
    DevServerStore &store = _context.store;
    const DevUser &user = call.user();
    const QString name = call.query(key("file_name"));
    const QString md5 = call.query(key("file_md5")).toLower();
    qint64 size = 0;
    if (!ItemName::isUsable(name) || !readNumber(call.query(key("file_size")), &size) || size < 0
        || store.contentPath(md5).isEmpty())
        return call.fail(DevResultCode::BadRequest, QStringLiteral("file_name, file_size and file_md5 are required"));
    // Refused before anything is stored: the answer lists every block of the size announced.
    if (size > _context.config.maxFileSize)
        return call.fail(DevResultCode::BadRequest,
                         QStringLiteral("文件过大，上限为 %1 字节").arg(_context.config.maxFileSize));
    const int type = call.query(key("type")).toInt();
    // Sync uploads send upload_type 0; the user's own uploads 1 or 2.
    const bool isSyncUpload = type == 1 && call.query(key("upload_type")).toInt() == 0;
    const bool circle = type == CircleUpload;
    DevFolder folder;
    if (!uploadFolder(call, circle, &folder))
        return;
    // New files go into circle folders by circle uploads only; the other kinds write the
    // user's own disk.
    const bool mayAddFile = circle ? ItemAccess::canUploadInto(store, user, folder)
                                   : ItemAccess::canWriteFolder(store, user, folder);
    const QString rid = call.param(key("rid"));
    const bool newFile = rid == QLatin1String("-1");
    // A new file is written into the folder; a new version is written to the file, which
    // decides below (a circle member may change a circle's files without owning its folders).
    // A new version is judged by its file below: a chat message may carry the file alone.
    if (newFile ? !mayAddFile
                : !ItemAccess::canReadFolder(store, user, folder)
                      && !ItemAccess::canReadFile(store, user, store.file(rid.toLongLong())))
        return refuseFolder(call, folder);

    DevFile file;
    if (newFile) {
        // A name that is there already becomes that file's next version; a sync client
        // that did not know the file is told whose name it is instead (it keeps both).
        file = store.fileInFolder(folder.id, name);
        // A file without a version is the entry of an upload under way: it is the name of
        // whoever made it. Another user's question, or the other kind's (a sync client's
        // beside a chat's), never sends into it; the one that made it asks again to resume.
        if (file.isValid() && file.version == 0 && store.hasUploadByAnother(file.id, user.id, isSyncUpload))
            return refuseTakenName(call, file);
        // On a circle's disk that version is an edit of another member's file.
        if (file.isValid() && file.version > 0 && !ItemAccess::canWriteFile(store, user, file))
            return call.fail(DevResultCode::Forbidden, QStringLiteral("没有修改此文件的权限"));
        if (isSyncUpload && file.isValid() && file.version > 0 && !(file.md5 == md5 && file.size == size))
            return refuseTakenName(call, file);
    } else {
        file = store.file(rid.toLongLong());
        if (!ItemAccess::canReadFile(store, user, file)) {
            call.response().setJson({{key("result"), int(NoSuchFileToUpload)},
                                     {key("message"), QStringLiteral("文件不存在或已被删除")},
                                     {key("file_id"), rid}});
            return;
        }
        // A new version names the file's own folder, and only the users who may change the
        // file send one: a share recipient reads only.
        if (file.folderId != folder.id)
            return call.fail(NoSuchFolder, QStringLiteral("文件不在目标文件夹中"));
        // A file whose first upload is under way is still being put into its folder (the
        // completing question names it): the upload right goes on. Later versions are edits.
        if (file.version == 0 ? !mayAddFile : !ItemAccess::canWriteFile(store, user, file))
            return call.fail(NoSuchFolder, QStringLiteral("没有修改此文件的权限"));
        const int basedOn = call.query(key("file_version")).toInt();
        if (type == 1 && basedOn > 0 && basedOn <= file.version) {
            call.response().setJson({{key("result"), int(VersionConflict)},
                                     {key("message"), QStringLiteral("服务器上的文件已有更新的版本")},
                                     {key("file_id"), QString::number(file.id)},
                                     {key("version"), file.version},
                                     {key("size"), file.size}});
            return;
        }
    }
    if (file.isValid() && file.version > 0 && file.md5 == md5 && file.size == size)
        return replyStored(call, file, newFile);
    if (store.hasContent(md5, size)) {
        // The server holds this content already: the file is complete at once.
        bool done = store.transaction([&] {
            if (!file.isValid())
                file.id = store.createFile(folder.id, name);
            return file.id != 0 && store.addFileVersion(file.id, size, md5, user.id) != 0;
        });
        if (!done)
            return call.fail(DevResultCode::Internal, QStringLiteral("服务器内部错误"));
        recordCircleUpload(user.id, file.id);
        return replyStored(call, store.file(file.id), newFile);
    }
    // The file's row (for a new file) and its upload are made together.
    DevUpload upload;
    const bool ready = store.transaction([&] {
        if (!file.isValid())
            file.id = store.createFile(folder.id, name);
        if (file.id == 0)
            return false;
        upload = store.findUpload(user.id, file.id, md5, size);
        if (upload.isValid())
            return true;
        upload.userId = user.id;
        upload.folderId = folder.id;
        upload.fileId = file.id;
        upload.name = name;
        upload.size = size;
        upload.md5 = md5;
        upload.blockSize = kBlockSize;
        upload.fromSync = isSyncUpload;
        upload.id = store.addUpload(upload);
        return upload.id != 0;
    });
    if (!ready)
        return call.fail(DevResultCode::Internal, QStringLiteral("服务器内部错误"));
    answerUpload(call, upload, newFile, round);
}

bool TransferEndpoints::uploadFolder(DevCall &call, bool circle, DevFolder *folder)
{
    DevServerStore &store = _context.store;
    const QString folderText = call.query(key("folder_id"));
    if (!circle) {
        // As in a circle, an empty folder id or "-1" is the disk's top: the chat page sends
        // its uploads there.
        const bool top = folderText.isEmpty() || folderText == QLatin1String("-1");
        *folder = store.folder(top ? call.user().syncDiskId : folderText.toLongLong());
        return true;
    }
    // A circle upload names its circle; an empty folder id (or "-1") is the circle's top.
    const DevCircle found = store.circle(call.query(key("circle_id")).toLongLong());
    if (!found.isValid()) {
        call.fail(DevResultCode::NotFound, QStringLiteral("圈子不存在"));
        return false;
    }
    *folder = store.folder(devFolderIdOf(folderText, found.rootFolderId));
    if (!folder->isValid() || folder->circleId != found.id) {
        call.fail(NoSuchFolder, QStringLiteral("目标文件夹不存在"));
        return false;
    }
    return true;
}

void TransferEndpoints::refuseFolder(DevCall &call, const DevFolder &folder)
{
    DevServerStore &store = _context.store;
    // A circle's members learn which right they lack; everybody else sees no folder.
    if (folder.circleId > 0 && ItemAccess::canReadFolder(store, call.user(), folder))
        return call.fail(DevResultCode::Forbidden, QStringLiteral("您没有上传到该文件夹的权限"));
    call.fail(NoSuchFolder, QStringLiteral("目标文件夹不存在"));
}

void TransferEndpoints::answerUpload(DevCall &call, const DevUpload &upload, bool newFile, int round)
{
    const QMap<int, qint64> received = _context.store.uploadedBlocks(upload.id);
    if (allBlocksIn(upload, received)) {
        completeUpload(call, upload, newFile, round);
        return;
    }
    const DevFile file = _context.store.file(upload.fileId);
    QVariantMap reply;
    reply.insert(key("file_id"), QString::number(file.id));
    reply.insert(key("post_url"),
                 QString(call.baseUrl() + QStringLiteral("/pda/%1/fcommon/upload/%2/").arg(call.user().id).arg(upload.id)));
    reply.insert(key("is_uploaded"), false);
    reply.insert(newFile ? key("version") : key("file_version"), file.version + 1);
    if (newFile)
        reply.insert(key("file_size"), upload.size);
    call.replyLater([reply, upload, received] {
        QVariantMap withBlocks = reply;
        withBlocks.insert(key("blocks"), blockList(upload, received));
        return withBlocks;
    });
}

void TransferEndpoints::completeUpload(DevCall &call, const DevUpload &upload, bool newFile, int round)
{
    DevServerStore &store = _context.store;
    const QString part = store.uploadPartPath(upload.id);
    if (upload.size == 0) {
        QDir().mkpath(QFileInfo(part).absolutePath());
        QFile empty(part);
        empty.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    // Every block is in, so no post writes to the part file any more (posts write under the
    // lock, and only bytes a block lacks): it is hashed with the lock released, as a large
    // file takes a while.
    QString md5;
    qint64 partSize = -1;
    call.unlocked([&] {
        md5 = md5OfFile(part);
        partSize = QFileInfo(part).size();
    });
    // Meanwhile another request may have completed the upload (the same question asked
    // twice), refused it, or removed it with its file: this question is answered anew.
    if (!store.upload(upload.id).isValid()) {
        qDebug() << "upload" << upload.id << "changed while it was hashed: the question is answered anew";
        if (round < kQuestionRounds)
            return answerQuestion(call, round + 1);
        return call.fail(DevResultCode::Internal, QStringLiteral("服务器内部错误"));
    }
    if (md5 != upload.md5 || partSize != upload.size) {
        // The bytes sent are not the file announced (it changed while it was sent, or a
        // block went wrong): nothing is stored and the upload starts over.
        qDebug() << "upload" << upload.id << "MD5" << md5 << "announced" << upload.md5;
        store.removeUpload(upload.id);
        return call.fail(DevResultCode::BadRequest, QStringLiteral("文件校验失败，请重新上传"));
    }
    // The content, the new version and the end of the upload as one change.
    const bool stored = store.transaction([&] {
        return store.adoptContent(part, md5) && store.addFileVersion(upload.fileId, upload.size, md5, upload.userId) != 0
            && store.removeUpload(upload.id);
    });
    if (!stored)
        return call.fail(DevResultCode::Internal, QStringLiteral("服务器内部错误"));
    recordCircleUpload(upload.userId, upload.fileId);
    replyStored(call, store.file(upload.fileId), newFile);
}

void TransferEndpoints::recordCircleUpload(qint64 userId, qint64 fileId)
{
    DevServerStore &store = _context.store;
    const DevFile file = store.file(fileId);
    const qint64 circleId = store.folder(file.folderId).circleId;
    if (circleId <= 0)
        return;
    store.addActivity(circleId, userId, QStringLiteral("上传了文件"), DevDynamicObject::item(false, file.id, file.name, file.size));
}

void TransferEndpoints::replyStored(DevCall &call, const DevFile &file, bool newFile)
{
    QVariantMap reply;
    reply.insert(key("file_id"), QString::number(file.id));
    reply.insert(key("post_url"), QString(call.baseUrl() + QStringLiteral("/pda/%1/fcommon/upload/0/").arg(call.user().id)));
    reply.insert(key("is_uploaded"), true);
    reply.insert(key("file_size"), file.size);
    reply.insert(newFile ? key("version") : key("file_version"), file.version);
    call.reply(reply);
}

void TransferEndpoints::postBlock(DevCall &call)
{
    DevServerStore &store = _context.store;
    const DevUpload upload = store.upload(call.param(key("upload")).toLongLong());
    if (!upload.isValid() || upload.userId != call.user().id)
        return call.fail(NoSuchFileToUpload, QStringLiteral("上传已失效，请重新上传"));
    qint64 n = 0, from = 0, to = 0, total = 0;
    if (!readNumber(call.param(key("n")), &n) || n < 0 || n >= blockCount(upload.size, upload.blockSize)
        || !readContentRanges(call.request().header("Content-Ranges"), &from, &to, &total))
        return call.fail(DevResultCode::BadRequest, QStringLiteral("Content-Ranges is required"));
    const qint64 start = n * upload.blockSize;
    const qint64 end = qMin(upload.size, start + upload.blockSize);
    const qint64 held = store.uploadedBlocks(upload.id).value(int(n), 0);
    const QByteArray &body = call.request().body;
    if (total != upload.size || from < start || to > end || body.size() != to - from)
        return call.fail(DevResultCode::BadRequest, QStringLiteral("Content-Ranges does not fit the block"));
    if (from > start + held)
        return call.fail(DevResultCode::BadRequest, QStringLiteral("the block has a gap before these bytes"));
    qint64 uploaded = held;
    if (to > start + held) {
        const QString part = store.uploadPartPath(upload.id);
        QDir().mkpath(QFileInfo(part).absolutePath());
        QFile file(part);
        if (!file.open(QIODevice::ReadWrite) || !file.seek(from) || file.write(body) != body.size() || !file.flush())
            return call.fail(DevResultCode::Internal, QStringLiteral("服务器内部错误"));
        uploaded = to - start;
        store.setBlockUploaded(upload.id, int(n), uploaded);
    }
    call.reply({{key("n"), QVariant(n)}, {key("uploaded"), QVariant(uploaded)}, {key("is_full"), QVariant(uploaded >= end - start)}});
}

void TransferEndpoints::downloadInfo(DevCall &call)
{
    DevServerStore &store = _context.store;
    const DevFile file = store.file(call.param(key("rid")).toLongLong());
    // A circle download may name the circle whose disk holds the file (the activity feed
    // names none: the file id is enough, and access is checked below).
    const QString circleText = call.query(key("circle_id"));
    if (call.query(key("type")).toInt() == 2
        && (!file.isValid() || store.folder(file.folderId).circleId == 0
            || (!circleText.isEmpty() && store.folder(file.folderId).circleId != circleText.toLongLong())))
        return call.fail(NoSuchFileToDownload, QStringLiteral("圈子不存在"));
    const DevFileVersion version = store.fileVersion(file.id, call.query(key("file_version")).toInt());
    if (!ItemAccess::canDownloadFile(store, call.user(), file) || !version.isValid())
        return call.fail(NoSuchFileToDownload, QStringLiteral("文件不存在或已被删除"));
    if (call.query(key("is_finished")) == QLatin1String("1"))
        return call.reply({});
    const QString downloadUrl = call.baseUrl()
                                + QStringLiteral("/pda/%1/fcommon/%2/download?version=%3")
                                      .arg(call.user().id)
                                      .arg(file.id)
                                      .arg(version.version);
    QVariantMap reply;
    reply.insert(key("download_url"), downloadUrl);
    reply.insert(key("file_md5"), version.md5);
    reply.insert(key("file_size"), version.size);
    reply.insert(key("file_version"), version.version);
    call.reply(reply);
}

void TransferEndpoints::getBlock(DevCall &call)
{
    DevServerStore &store = _context.store;
    if (ThumbnailReply::isAsked(call))
        return ThumbnailReply::answer(store, call);
    const DevFile file = store.file(call.param(key("rid")).toLongLong());
    const DevFileVersion version = store.fileVersion(file.id, call.query(key("version")).toInt());
    if (!ItemAccess::canDownloadFile(store, call.user(), file) || !version.isValid())
        return call.fail(NoSuchFileToDownload, QStringLiteral("文件不存在或已被删除"));
    if (version.size == 0) {
        call.response().setBytes(QByteArray(), "application/octet-stream");
        call.response().addHeader("Content-Ranges", "bytes */0");
        return;
    }
    qint64 from = 0, to = 0;
    if (!readRange(call.request().header("Range"), &from, &to) || to >= version.size || to - from >= kMaxRangeLength)
        return call.fail(DevResultCode::BadRequest, QStringLiteral("Range does not fit the file"));
    // Up to a few blocks, read once the lock is released: content files never change.
    const QString path = store.contentPath(version.md5);
    const qint64 total = version.size;
    call.response().buildLater([path, from, to, total](DevResponse &response) {
        QFile content(path);
        const QByteArray bytes = content.open(QIODevice::ReadOnly) && content.seek(from) ? content.read(to - from + 1)
                                                                                         : QByteArray();
        if (bytes.size() != to - from + 1)
            return response.setError(DevResultCode::Internal, QStringLiteral("服务器内部错误"));
        response.setBytes(bytes, "application/octet-stream");
        response.addHeader("Content-Ranges", QStringLiteral("bytes %1-%2/%3").arg(from).arg(to).arg(total).toLatin1());
    });
}
