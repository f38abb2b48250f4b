/*
 * Asks the server for one folder's content and turns the JSON reply into snapshot rows. start()
 * opens the user database and sends the request; processReply() then takes folders before files,
 * and newItemPath() decides whether and where a new entry gets a place. A folder is made on disk
 * before its row is written, while a file gets only a row marked as not downloaded. Entries find
 * their parents through the rows written so far, so this order matters.
 */
#include "GetDirStruct.h"

#include "FSNode.h"
#include "FileSyncLog.h"
#include "FileSystemHelpers.h"
#include "ItemPath.h"
#include "JSONResponseHandler.h"
#include "ExpectedLocalChanges.h"
#include "SessionServices.h"
#include "SyncNameFilter.h"
#include "SyncPaths.h"
#include "UserDatabase.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QUrl>

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

quint32 secondsOf(const QVariant &timestamp)
{
    const QDateTime when = timestamp.toDateTime();
    return when.isValid() ? static_cast<quint32>(when.toSecsSinceEpoch()) : 0;
}

QString syncDiskIdOfSession()
{
    SessionServices *session = SessionServices::installed();
    return session ? session->syncDiskId() : QString();
}

} // namespace

GetDirStruct::GetDirStruct(const QString &folderId)
    : _folderId(folderId)
{
}

GetDirStruct::~GetDirStruct() = default;

void GetDirStruct::start()
{
    const QString syncDir = gAppSessionSyncDir(Q_FUNC_INFO);
    if (syncDir.isEmpty()) {
        // Reported from the event loop, as a failed request would be.
        QMetaObject::invokeMethod(this, [this] { fail(QStringLiteral("no sync folder")); }, Qt::QueuedConnection);
        return;
    }
    _database = std::make_unique<UserDatabase>(gAppUserDatabasePathOf(syncDir));
    // Encoded so that a slash stays inside its path segment: a/b becomes a%2Fb. One arg() call
    // inserts both values without searching the inserted text for place markers, so the percent
    // signs survive.
    const QString id = QString::fromLatin1(QUrl::toPercentEncoding(_folderId));
    HTTPRequest *request = createRequest(QStringLiteral("/pda/%1/folder/%2?share_user_id=%1").arg(userKey(), id),
                                         gHTTPMethodGet, QByteArray(), false);
    request->start();
}

void GetDirStruct::requestDidStartLoad(const HTTPRequestSP &request)
{
    _request = request;
}

void GetDirStruct::requestDidFinishLoad(const HTTPRequestSP &request)
{
    _request.reset();
    if (auto *handler = qobject_cast<JSONResponseHandler *>(request->responseHandler.data()))
        processReply(handler->json().toMap());
    emit finished();
}

void GetDirStruct::requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error)
{
    Q_UNUSED(request)
    _request.reset();
    fail(error ? error->message() : QStringLiteral("the folder lookup failed"));
}

void GetDirStruct::requestDidCancelLoad(const HTTPRequestSP &request)
{
    Q_UNUSED(request)
    _request.reset();
    fail(QStringLiteral("the folder lookup was cancelled"));
}

// Deletion waits for the event loop, so slots connected directly to failed() still run on a living
// object.
void GetDirStruct::fail(const QString &message)
{
    qWarning().noquote() << "folder lookup of" << _folderId << "failed:" << message;
    emit failed(message);
    deleteLater();
}

void GetDirStruct::processReply(const QVariantMap &reply)
{
    const QVariantMap content = reply.value(key("folder_info")).toMap();
    const QString syncDir = gAppSessionSyncDir(Q_FUNC_INFO);
    const QString syncDiskId = syncDiskIdOfSession();
    // The sync folder is asked for again because the session may have changed while the request
    // was under way; without one nothing is recorded, yet finished() still follows.
    if (syncDir.isEmpty() || !_database)
        return;
    _leftOut.load(*_database);
    // In list order: the server sends every folder after its parent, so a folder's path is
    // recorded before its content needs it.
    for (const QVariant &folder : content.value(key("folder")).toList())
        addFolder(folder.toMap(), syncDir, syncDiskId);
    // After the folders, so that a file in a folder first seen in this reply finds that folder's
    // row.
    for (const QVariant &file : content.value(key("file")).toList())
        addFile(file.toMap(), syncDir, syncDiskId);
}

// Builds the path from the parent's row: a parent at \Docs and the name a.txt give \Docs\a.txt,
// and the sync disk itself as parent gives \a.txt. The first check that fails ends in a null
// string.
QString GetDirStruct::newItemPath(const QString &parentId, const QString &name, const QString &syncDir,
                                  const QString &syncDiskId, bool isDir)
{
    if (!gAppIsSafeName(name)) {
        qWarning().noquote() << "folder lookup: the server's name" << name << "cannot be used; skipped";
        return QString();
    }
    QString parentPath;
    // An empty parent id goes to the lookup even when the disk id is empty too; otherwise the two
    // would match and the entry would land at the top.
    if (parentId.isEmpty() || parentId != syncDiskId) {
        parentPath = _database->getItemPathByRid(parentId);
        if (parentPath.isEmpty()) {
            qWarning().noquote() << "folder lookup: parent" << parentId << "of" << name << "is not known; skipped";
            return QString();
        }
        const QString leftOut = _leftOut.leftOutFolderOf(syncDir, parentPath);
        if (!leftOut.isNull()) {
            qInfo().noquote() << "folder lookup:" << name << "left on the server:" << leftOut
                              << "is left out of the sync";
            return QString();
        }
        // The top's own path is a lone separator; kept, it would put two in a row before the name.
        if (parentPath == QLatin1String("\\"))
            parentPath.clear();
    }
    const QString itemPath = parentPath + QLatin1Char('\\') + name;
    // Tested last, so that the log row can show the full place and an entry under an unknown or
    // left-out parent adds no row.
    if (gAppIsHiddenFolderName(name)) {
        // A name the sync does not take: one row, nothing recorded or made.
        qWarning().noquote() << "folder lookup: the hidden folder's name is not taken:" << itemPath;
        FileSyncLog log;
        log.is_dir = isDir;
        log.item_path = itemPath;
        log.state = FileSyncLog::SyncFailed;
        log.error_desc = FileSyncLog::hiddenFolderNameNote();
        log.sync_timestamp = static_cast<quint32>(QDateTime::currentSecsSinceEpoch());
        _database->insertFileSyncLog(log);
        return QString();
    }
    return itemPath;
}

// A folder whose id is already recorded stays as it is, even if the reply gives another name or
// parent; new entries inside it are still taken, as they are listed on their own.
void GetDirStruct::addFolder(const QVariantMap &folder, const QString &syncDir, const QString &syncDiskId)
{
    const QString rid = folder.value(key("folder_id")).toString();
    if (rid.isEmpty() || _database->isRidExists(rid))
        return;
    const QString parentId = folder.value(key("parent_folder_id")).toString();
    const QString itemPath = newItemPath(parentId, folder.value(key("name")).toString(), syncDir, syncDiskId, true);
    const QString fullPath = gAppLocalPathFromItem(syncDir, itemPath);
    if (itemPath.isEmpty() || fullPath.isEmpty())
        return;
    FileSyncLog log;
    log.is_dir = true;
    log.item_path = itemPath;
    log.sync_timestamp = static_cast<quint32>(QDateTime::currentSecsSinceEpoch());
    if (!gAppLocalPathFits(fullPath)) {
        // Not made and not recorded: its content is skipped with it (its parent is unknown).
        log.state = FileSyncLog::SyncFailed;
        log.error_desc = FileSyncLog::pathTooLongError(true);
        _database->insertFileSyncLog(log);
        return;
    }
    const ExpectedLocalChanges::Step making = ExpectedLocalChanges::beforeMakingFolders(syncDir, fullPath);
    // mkpath() also succeeds for a folder that is already there, which is then recorded under the
    // server's id. On failure no row is written, so new content of the folder is skipped for want
    // of a known parent.
    if (!QDir().mkpath(fullPath)) {
        ExpectedLocalChanges::stepFailed(making);
        qWarning().noquote() << "folder lookup: folder" << fullPath << "could not be made";
        return;
    }
    FSNode node(itemPath, true);
    node.rid = rid;
    node.prid = parentId == syncDiskId ? QString() : parentId;
    node.last_modified = secondsOf(folder.value(key("created_timestamp")));
    node.note = folder.value(key("note")).toString();
    // The id can be read only once the folder exists, and the row must be written before the next
    // entry, which may name this folder as its parent.
    gAppGetFileId(fullPath, node.fileid);
    _database->updateMetadata(node);
    _database->insertFileSyncLog(log);
}

void GetDirStruct::addFile(const QVariantMap &file, const QString &syncDir, const QString &syncDiskId)
{
    const QString rid = file.value(key("file_id")).toString();
    if (rid.isEmpty())
        return;
    if (_database->isRidExists(rid)) {
        takeNewerRevision(rid, file);
        return;
    }
    QString name = file.value(key("name")).toString();
    const QString extension = file.value(key("ext_type")).toString();
    // Joined before the checks, so that they see the whole name: report and pdf become report.pdf.
    if (!extension.isEmpty())
        name += QLatin1Char('.') + extension;
    const QString parentId = file.value(key("parent_folder_id")).toString();
    const QString itemPath = newItemPath(parentId, name, syncDir, syncDiskId, false);
    if (itemPath.isEmpty() || gAppLocalPathFromItem(syncDir, itemPath).isEmpty())
        return;
    // Only recorded: the run's download step fetches the content.
    FSNode node;
    node.item_path = itemPath;
    node.rid = rid;
    node.prid = parentId == syncDiskId ? QString() : parentId;
    node.note = file.value(key("note")).toString();
    node.last_modified = secondsOf(file.value(key("created_timestamp")));
    node.file_revision = file.value(key("file_version")).toInt();
    node.file_size = file.value(key("size")).toLongLong();
    node.file_downloaded = false;
    _database->updateMetadata(node);
}

// With revision 3 recorded, a reply of 3 or less changes nothing and 5 is taken; a missing version
// reads as 0. A row in conflict is left alone whatever the version.
void GetDirStruct::takeNewerRevision(const QString &rid, const QVariantMap &file)
{
    std::unique_ptr<FSNode> node;
    _database->getMetadataByrid(rid, node);
    const int version = file.value(key("file_version")).toInt();
    if (!node || node->is_dir || node->file_conflict != 0 || version <= node->file_revision)
        return;
    // As a change from the server would: the row keeps the checksum and time of the content last
    // synced here, so that the download step keeps a file changed here as a conflict.
    node->file_downloaded = false;
    node->file_revision = version;
    node->file_size = file.value(key("size")).toLongLong();
    _database->updateMetadata(*node);
}
