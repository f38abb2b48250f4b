#pragma once

#include "FSNode.h"
#include "FileSyncLog.h"
#include "FileTransferTask.h"
#include "RecentSessionRecord.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <utility>

class DbConnection;
class DbStatement;
class DbTransaction;
struct sqlite3;
struct sqlite3_stmt;

// The sets of sync-log states that the log is read by (sums of the state bits).
enum SyncLogFilter { SyncLogSuccesses = 1, SyncLogConflicts = 14, SyncLogFailures = 16, SyncLogAll = 17 };

// Accessor of the per-user database "vek.db" in the hidden folder of the sync folder.
//
// An object is used only on the thread that made it. The objects of one file on one thread
// share one connection (and its prepared statements), kept while the thread runs and
// until the file is closed for good (closeFile), removed or replaced; so making an object
// per file or per block costs no new connection. Their transactions nest on that
// connection (DbTransaction). The first object of a file in a process creates missing
// tables and applies the column upgrades; later ones trust that check while the file's
// schema is unchanged. Failures are logged and answered with the method's empty result
// (false, "", 0, an empty list).
// With no database path (no sync folder set) nothing is opened or created and every
// method quietly returns its empty result.
class UserDatabase : public QObject
{
    Q_OBJECT
public:
    // The current user's database (gAppUserDatabasePath). Only on the application thread,
    // which owns the signed-in user: elsewhere it logs, opens nothing and answers every
    // call with its empty result. Worker threads use the explicit path instead. Never makes
    // the sync folder's hidden folder: without it nothing is opened either.
    UserDatabase();
    // An explicit database file, for tools and tests that have no session.
    explicit UserDatabase(const QString &databasePath);
    ~UserDatabase() override;

    UserDatabase(const UserDatabase &) = delete;
    UserDatabase &operator=(const UserDatabase &) = delete;

    // The file will not be used again under this session (the user signed out, the folder
    // moved): no thread keeps a connection to it beyond its current users.
    static void closeFile(const QString &databasePath);

    QString databasePath() const { return _databasePath; }
    // The name of the shared connection; empty when nothing was opened.
    QString connectionName() const;
    // The file is open and its schema is in place.
    bool isOpen() const { return _schemaReady; }
    // One commit for several writes of a caller on this connection (nested in one open
    // there), its failures logged under the caller's name.
    DbTransaction transaction(const char *owner, const char *method) const;

    // Whether the table has a column of that name (letter case ignored).
    bool columnExists(const QString &tableName, const QString &columnName);

    // ---- file_transfer_task -------------------------------------------------------
    bool insertTransferTask(const FileTransferTask &task);
    bool updateTransferTask(const FileTransferTask &task);
    // Waiting and running tasks of an earlier run become failed.
    bool setAllRunnigTaskFailed();
    bool clearFinishedTransferTasks();
    bool clearFinishedTransferTasksInTag(const QString &pid);
    bool removeTransferTask(const FileTransferTask &task);
    // Outputs that are null are skipped; with no row for the pid they keep their values.
    bool tasksInTagStat(const QString &pid, qint64 *count = nullptr, qint64 *transferred = nullptr,
                        qint64 *size = nullptr, quint32 *created = nullptr);
    // Every file of a folder transfer, in the order they were stored.
    FileTransferTaskList transferTasksInTag(const QString &pid);
    bool isDirUploaded(const QString &pid);
    // A newly constructed task (with its own new id) when the id is unknown.
    FileTransferTask getTaskById(const QString &id);
    FileTransferTaskList finishedTransferTasks();
    FileTransferTaskList chatTransferTasks(const QString &uid, const QString &sessionId);
    // The uploads into a chat not yet done or cancelled (waiting, running, paused, failed):
    // sessionid is the session id itself or "id|seconds".
    FileTransferTaskList chatUploadTasks(const QString &sessionId);
    // Whether every task of a folder sent into a chat has ended (done or cancelled; true with
    // none). Its tasks carry pid "tag" or "tag|rid|name"; *fullKey gets a pid with "|" (empty
    // when none carries one).
    bool uploadGroupOfTag(const QString &tag, QString *fullKey);
    // type -1: both directions.
    FileTransferTaskList runningTransferTasks(int type = -1);
    QString getFileDownloadedPath(QString &topPath, const QString &rid, const QString &uid,
                                  const QString &sessionId, int type);
    QString getFileDownloadedPath2(QString &topPath, const QString &rid, const QString &uid1,
                                   const QString &uid2, int type);

    // ---- recent_session -----------------------------------------------------------
    bool addSessions(const RecentSessionRecord &record);
    bool removeSession(const QString &sessionId);
    // An empty id sets the count of every session.
    bool updateSession(const QString &sessionId, int unread);
    bool updateSessionName(const QString &sessionId, const QString &name);
    bool updateSessionPhoto(const QString &sessionId, const QString &photo);
    bool updateSessionOwnerId(const QString &sessionId, const QString &ownerId);
    // The 50 latest sessions, latest first.
    RecentSessionRecordList loadRecentSessions();

    // ---- last_sync_snapshort --------------------------------------------------------
    bool updateMetadata(const FSNode &node);
    // The row with the bytes of it the server confirmed (the form above keeps the stored count).
    bool updateMetadata(const FSNode &node, qint64 transferred);
    bool updateMetadata(const QString &rid, int conflict, int downloaded, bool clearFileId, bool nextRevision);
    bool setFileTransferred(const QString &rid, qint64 transferred);
    bool setFileLastModified(const QString &rid, quint32 lastModified);
    bool updateFileItemDownloaded(const QString &itemPath, bool downloaded);
    bool updateMetaFileId(const QString &itemPath, const QString &fileId);
    // The rows that name a file id of the map's keys name the id it maps to instead (items
    // whose ids a copy changed), in one transaction.
    bool replaceMetaFileIds(const QHash<QString, QString> &idNow);
    bool removeMetadataByRid(const QString &rid, bool withChildren, bool keepUnsynced);
    QString getRidByItemPath(const QString &itemPath);
    QString getItemPathByRid(const QString &rid);
    QString getItemPathByFileId(const QString &fileId);
    // True when the query ran; rid and prid are written only when a row was found, and found
    // (when given) says whether one was (what isFileExists answers, without a second query).
    bool getRidPridByFileId(const QString &fileId, QString &rid, QString &prid, bool *found = nullptr);
    QString getFileRevisionByRid(const QString &rid);
    bool getIsDirByItemPath(const QString &itemPath);
    bool isRidExists(const QString &rid);
    bool isFileExists(const QString &fileId);
    bool isFileConflict(const QString &rid);
    bool isFileFirstDownload(const QString &rid);
    // An item that cannot be compared counts as changed.
    bool isFileChanged(const QString &itemPath, const QString &checksum, quint32 lastModified);
    // node receives the row, or null when there is none.
    bool getMetadataByrid(const QString &rid, std::unique_ptr<FSNode> &node);
    // node is left as it was when no row has that path.
    bool getMetadataByItemPath(const QString &itemPath, std::unique_ptr<FSNode> &node);
    FSNodeMap getMetadatas();
    // kind 0: files still to download; kind 1: items in conflict.
    FSNodeMap getLastSyncSnapshortMetadatas(int kind);
    // Kind 0 a page at a time: at most limit of the files still to download whose item path
    // comes after afterItemPath in the column's order (all when it is null); last receives
    // the page's last path in that order (the next page's afterItemPath).
    FSNodeMap getFilesToDownloadAfter(const QString &afterItemPath, int limit, QString &last);
    FSNodeMap getMetadatasByFileId(const QString &folderFileId);
    QList<FSNode> findChildrenByItemPath(const QString &folderPath);
    // What the folder walker keeps of a row: the text columns as their UTF-8 bytes (prid and
    // fileId valid only during the visit).
    struct WalkRow
    {
        QByteArray rid;
        QByteArray prid;
        bool pridIsNull = true; // a row of the top folder
        QByteArray fileId;
        QByteArray itemPath;
        QByteArray checksum; // valid only during the visit
        bool isDir = false;
        qint64 size = 0;
        int conflict = 0;
        quint32 lastModified = 0;
        bool downloaded = true;
        // A settled read of the file confirmed the row's size, time and checksum.
        bool confirmed = false;
        // The file on disk as the sync last left or read it (its change time is not read).
        LocalItemStamp stamp;
    };
    using WalkRowVisitor = std::function<void(const WalkRow &row)>;
    // The rows, in table order, one by one without holding them all: all of them, the
    // children of the top folder (no folder id) or of the rows with a file id, or the rows
    // with one of the file ids (in file id order). False when the query failed.
    // The visitor writes nothing to the file, through no object: the read holds the shared
    // connection's snapshot, and a write from it fails at once ("database is locked") when
    // another connection has committed since the read began.
    bool visitWalkRows(const WalkRowVisitor &visit);
    // How many rows visitWalkRows visits; 0 when unknown.
    qint64 countWalkRows();
    bool visitWalkRowsByFolderFileId(const QString &folderFileId, const WalkRowVisitor &visit);
    bool visitWalkRowsByFileIds(const QStringList &fileIds, const WalkRowVisitor &visit);
    // getRidByItemPath with one statement prepared for all calls (the walker asks once per
    // folder). Lives no longer than its database object, on the same thread.
    class RidByItemPath
    {
    public:
        explicit RidByItemPath(UserDatabase &database);
        ~RidByItemPath();
        RidByItemPath(const RidByItemPath &) = delete;
        RidByItemPath &operator=(const RidByItemPath &) = delete;
        QString operator()(const QString &itemPath);

    private:
        UserDatabase &_database;
        sqlite3_stmt *_statement = nullptr;
    };
    // Notes that a settled read (its file's time at least the settle interval before the read)
    // found the file as the row records it. Only while the row still records that size, time
    // and checksum; any write of other content facts clears the mark. A stamp given (the file
    // as it was read) replaces the row's.
    // The file's row keeps no stamp and no settled read: the next walk reads its content,
    // whatever its size and times say (a write the user's program dated back).
    bool requireContentRead(const QString &itemPath);
    bool setMetadataSettled(const QString &rid, qint64 size, quint32 lastModified, const QString &checksum,
                            const LocalItemStamp &stamp = {});

    // ---- remote renames and moves (all three sync tables, one transaction) ---------
    bool remoteMetadataRename(const QString &rid, const QString &oldItemPath, const QString &newItemPath);
    bool remoteMetadataMoveTo(const FSNode &node, const QString &newParentRid, bool keepNewPathUnsynced);

    // ---- parked_item ----------------------------------------------------------------
    // An item (and its rows) set aside under a temporary name while another item takes its
    // place: where it was recorded, the temporary path it was given, and, once it goes on,
    // the place it goes to.
    struct ParkedItem
    {
        QString rid;
        QString itemPath;
        QString parkedPath;
        QString destination;
    };
    bool recordParkedItem(const ParkedItem &item);
    bool removeParkedItem(const QString &rid);
    // Every item set aside and not yet in its own place; empty also when the table cannot
    // be read.
    QList<ParkedItem> parkedItems();

    // ---- sent_temporary_name --------------------------------------------------------
    // An item a sync request moves to a temporary name on its way (a swap): the place it was
    // synced at and the one the user gave it. Recorded before the request goes out, so that
    // a process killed before the reply is applied still knows the names it may take back.
    struct SentTemporaryName
    {
        QString rid;
        QString syncedPath;
        QString itemPath;
    };
    bool recordSentTemporaryName(const SentTemporaryName &item);
    bool removeSentTemporaryName(const QString &rid);
    // Empty also when the table cannot be read.
    QList<SentTemporaryName> sentTemporaryNames();

    // ---- left_out_folder ------------------------------------------------------------
    // A synced folder the walk leaves out: from which revision on the server's changes in it
    // were passed over, and whether the walk has found it synced again since.
    struct LeftOutFolder
    {
        QString rid;
        int revision = 0;
        bool rejoined = false;
    };
    // Left out (again): a folder recorded already keeps its revision, the earliest.
    bool recordLeftOutFolder(const QString &rid, int revision);
    bool setLeftOutFolderRejoined(const QString &rid);
    bool removeLeftOutFolder(const QString &rid);
    // Empty also when the table cannot be read.
    QList<LeftOutFolder> leftOutFolders();

    // ---- file_sync_log ------------------------------------------------------------
    // A failure replaces an earlier row of the same item and cause.
    bool insertFileSyncLog(const FileSyncLog &log);
    bool removeFileSyncLogByItemPath(const QString &itemPath);
    bool removeFileSyncLogByItemPatnAndConflict(const FileSyncLog &log);
    bool clearFileSyncLogExceptConflict();
    // The failure row of the item and cause goes (the item is gone, or synced since), or
    // follows the item to its new path.
    bool removeFailureLog(const QString &itemPath, const QString &errorDesc);
    bool moveFailureLog(const QString &itemPath, const QString &errorDesc, const QString &newItemPath);
    // The rows of the item's failed transfers go: it has synced since. (Other failures of it,
    // such as a delete that was not sent whole, stay.)
    bool removeTransferFailureLogs(const QString &itemPath);
    // The failure rows of the item's uploads go: the local file is gone, and nothing of it is
    // left to send.
    bool removeUploadFailureLogs(const QString &itemPath);
    bool updateItemPath(const QString &newItemPath, const QString &oldItemPath);
    bool checkIsClearable();
    // Oldest first. Only the filters 1, 14, 16 and 17 are known; others give an empty list.
    QList<FileSyncLog> findFileSyncLogList(int filter);
    // The id of the newest row the filter takes; 0 when there is none.
    int newestFileSyncLogId(int filter);

    // ---- file_sync_progress --------------------------------------------------------
    bool insertFileSyncer(const FSNode &node);
    bool updateSyncerQueue(const FSNode &node, bool byItemPath);
    bool removeFileSyncerByItemPath(const QString &itemPath);
    bool removeFileSyncerById(const QString &id);
    // The path itself and everything inside it.
    bool removeFileSyncer2(const QString &itemPath);
    // The same, but for the rows of downloads that keep resume state (as
    // clearSyncerExceptResumable keeps them): the next download step continues or ends them.
    bool removeFileSyncer2ExceptResumable(const QString &itemPath);
    bool removeFileSyncerByRid(const QString &rid);
    bool clearSyncer();
    // The end of a sync run: every row goes but those of downloads that keep resume state
    // (an unfinished download row naming its staging file) for the next attempt.
    bool clearSyncerExceptResumable();
    bool setFileTransferred2(const QString &rid, qint64 transferred, int state);
    bool setBlockList(const QString &rid, const QString &blockList, qint64 transferred, int state);
    bool updateSyncerItemPath(const QString &rid, const QString &prid, const QString &itemPath);
    bool isFileInSyncQueue(const QString &itemPath);
    // The content an upload's attempt asked the server to take (its MD5 and size), kept with
    // its progress row through the next runs' rows of the item: once asked, the server may
    // complete that content even when the answer never comes back.
    bool setUploadSentContent(const QString &id, const QString &checksum, qint64 size);
    // Of the item's unfinished upload row; false (checksum empty) when none was recorded.
    bool getUploadSentContent(const QString &itemPath, QString &checksum, qint64 &size);
    // modified keeps its value when there is no row.
    void getUnsyncedItemModified(const QString &rid, quint32 &modified);
    // download true: upordown 1; false: 0. Unfinished rows only, keyed by item path.
    FSNodeMap getSyncingFiles(bool download);
    // The unfinished row of one item, the one getSyncingFiles keys by its path (the latest);
    // false when there is none.
    bool getSyncingFile(const QString &itemPath, bool download, FSNode &row);
    // getSyncingFile of a download, with the snapshot's row of its server id in the same
    // statement (snapshot empty when there is none).
    bool getSyncingDownload(const QString &itemPath, FSNode &row, std::unique_ptr<FSNode> &snapshot);
    // getSyncingFiles of the paths from first to last (in the column's order), read at once
    // for a list of items where a look-up per item would cost a statement each.
    FSNodeMap getSyncingFilesBetween(const QString &first, const QString &last, bool download);
    QMap<QString, QString> findChildrenOfProgressByItemPath(const QString &folderPath);
    // Running and paused rows first.
    QList<FSNode> getSyncFiles();
    // The staging file paths the rows name; false when the table could not be read.
    bool getSyncerCachePaths(QStringList &paths);
    // The download rows marked done (verified) whose placement and rows were being written
    // when their process ended: the writer removes them with its commit otherwise.
    QList<FSNode> getVerifiedDownloads();

    // ---- temp_unsynced_item ---------------------------------------------------------
    bool initializeTempUnyncedTable();
    bool unintializeTempUnsyncedTable();
    // Each mark carries a number from a counter that only grows (unsyncedMarkCounter). How a
    // mark is written:
    //  - FreshMark: a change of the user's, or an item a later walk must read again. The mark
    //    takes a new number, so only a walk that notes the counter after it settles it.
    //  - RunNote: the run's own note of an item it handles. A mark there keeps its number; a
    //    new one gets 0, which the end of the run settles.
    enum UnsyncedMarkKind { FreshMark = 0, RunNote = 1 };
    bool insertUnsyncedItem(const QString &itemPath, quint32 lastModified);
    bool updateUnsyncedItem(const QString &itemPath, quint32 lastModified, int kind);
    // Each entry: the path, the time and, optionally, its UnsyncedMarkKind (RunNote when left
    // out). All or nothing.
    bool updateUnsyncedItems(const QList<QVariantList> &items);
    bool removeTempUnyncedItem(const QString &itemPath, quint32 lastModified, bool withChildren);
    // Removes the run's own notes at the path (and inside it): never a mark of the user's,
    // which only the end of a run whose walk read it settles.
    bool removeRunNote(const QString &itemPath, bool withChildren = false);
    // The number of the newest mark, which a walk notes as it begins.
    qint64 unsyncedMarkCounter();
    // At the end of a good run: removes the marks numbered at or below walkedUpTo (what the
    // run's walk noted as it began) and the run's notes; a conflict's mark stays.
    bool clearSyncedItemsInUnsyncTempTable(qint64 walkedUpTo);
    // Whether the item or anything inside it has an entry. With ok, *ok tells a read that
    // failed (table missing, database unreadable; false returned) from "no entry".
    bool isItemUnsynced(const QString &itemPath, bool *ok = nullptr);
    QStringList getUnsyncedMetadatas();
    QStringList findChildrenOfUnsyncedByItemPath(const QString &folderPath);
    bool updateUnsyncedSubItems(const QString &newFolderPath, const QString &oldFolderPath);

    // ---- file_local_edit, file_local_edit_dir --------------------------------------
    bool insertFileEditLog(const FileTransferTask &task);
    bool updateFileOperation(const QString &filePath, int operation);
    // Whether the record of that local copy holds this version and checksum; reads only.
    bool fileExistInEditDir(const QString &filePath, int version, const QString &checksum);
    // Whether the record of that local copy names this item at this version and checksum; reads
    // only (a copy of another item or version is simply not current).
    bool isCurrentEditCopy(const QString &filePath, const QString &rid, int version, const QString &checksum);
    bool removeFileEditByFilePath(const QString &filePath);
    QMap<QString, FileTransferTask> getTasksByFileDir(const QString &folderPath);
    bool insertFileEditDir(const QString &folderPath);
    bool removeFileEditDir(const QString &folderPath);
    QStringList getFileEditDirs();

    // ---- sync_revision ----------------------------------------------------------------
    // The server revision the snapshot describes, which the next sync request sends: 0 when
    // none is recorded (a database made anew or emptied), so the server reports every item
    // and the whole sync folder is compared.
    int syncRevision();
    bool setSyncRevision(int revision);

    // ---- file_filter_format ---------------------------------------------------------
    // type 0 the user's list, 1 the server's, 2 both.
    QStringList selectFilterFormatItems(int type);
    bool updateFilterFormatItems(const QStringList &formats, int type);
    bool insertFilterFormatItems(const QStringList &formats, int type);
    bool removeFilterFormatItems(const QStringList &formats, int type);

private:
    using Bindings = QList<std::pair<QString, QVariant>>;

    bool appendFileSyncLog(const FileSyncLog &log);

    void open(const QString &databasePath);
    bool prepareConnection(bool fresh);
    bool configureConnection();
    bool schemaIsCurrent();
    qint64 schemaVersion();
    bool createSchema();
    bool addColumn(const QString &tableName, const QString &columnName, bool asText, int defaultValue);
    bool takeOverRevisionOfOptions(const char *method);
    QStringList existingTablesAndIndexes();

    QSqlDatabase database() const;
    DbStatement statement(const char *method) const;
    DbTransaction transaction(const char *method) const;

    static void readTransferTask(FileTransferTask &task, const DbStatement &query);
    // The columns of kSelectMetadata's order, from column first on.
    static FSNode readMetadata(const DbStatement &query, int first = 0);
    static FSNode readSyncer(const DbStatement &query, bool withBlockList);
    FileTransferTaskList transferTasks(const char *method, const QString &condition,
                                       const Bindings &bindings);
    QString findDownloadedPath(const char *method, QString &topPath, const QString &byRid, const QString &byGroup,
                               const Bindings &bindings, const QString &rid);
    FSNodeMap metadataMap(const char *method, const QString &condition,
                          const Bindings &bindings, int keyColumn);
    // The unfinished rows the condition picks (its ORDER BY included), by item path: a path's
    // later row replaces its earlier one.
    FSNodeMap syncingFiles(const char *method, const QString &condition, const Bindings &bindings);
    bool visitWalkRowsWhere(const char *method, const QString &condition, const Bindings &bindings,
                            const WalkRowVisitor &visit);
    // The SQLite connection under the driver; null (logged under method) when there is none.
    sqlite3 *sqliteHandle(const char *method) const;
    bool updateSessionColumn(const char *method, const QString &statementText, const QString &placeholder,
                             const QString &sessionId, const QString &value);
    bool writeFilterFormats(const char *method, const QStringList &formats, int type);
    bool execForEachFilterFormat(const char *method, const QString &sql, const QStringList &formats, int type);
    // number: the mark's number, 0 for a run's note.
    bool updateUnsyncedItemInTransaction(const char *method, const QString &itemPath, quint32 lastModified,
                                         qint64 number);
    // updateUnsyncedItems inside the caller's transaction.
    bool writeUnsyncedItems(const QList<QVariantList> &items);
    // Takes the next number of the marks' counter; -1 when it cannot be read.
    qint64 takeUnsyncedMarkNumber(const char *method);
    bool rewritePathsInside(DbStatement &query, const QString &table, const QString &oldPath,
                            const QString &newPath, const QString &rowFilter = QStringLiteral("1"));
    bool dropUnsyncedRowsOfSnapshotChildren(DbStatement &query, const QString &oldPath);
    // The run's notes of the item and inside it follow it, the item's own go; the user's marks
    // are copied to its new place and stay where they were.
    // casePath: the new path where only the letter case changed, else the old one.
    bool followUnsyncedMarks(DbStatement &query, const QString &oldPath, const QString &newPath,
                             const QString &casePath);

    QString _databasePath;
    std::shared_ptr<DbConnection> _connection;
    bool _schemaReady = false;
};
