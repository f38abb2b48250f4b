#include "UserDatabaseSchema.h"

const QList<UserDatabaseSchema::Table> &UserDatabaseSchema::tables()
{
    static const QList<Table> list = {
        {QStringLiteral("file_transfer_task"),
         QStringLiteral("CREATE TABLE IF NOT EXISTS file_transfer_task ("
                        "id TEXT NOT NULL PRIMARY KEY, pid TEXT, rid TEXT, prid TEXT, cid TEXT, uid TEXT, "
                        "sessionid TEXT, isdir INTEGER DEFAULT 0, level INTEGER DEFAULT 0, "
                        "totaltask INTEGER DEFAULT 0, path TEXT NOT NULL, type INTEGER DEFAULT 0, "
                        "state INTEGER DEFAULT 0, internal_state INTEGER DEFAULT 0, target INTEGER DEFAULT 0, "
                        "is_common_download INTEGER DEFAULT 1, file_revision INTEGER DEFAULT 0, "
                        "file_size INTEGER DEFAULT 0, file_transferred INTEGER DEFAULT 0, block_list TEXT, "
                        "seconds INTEGER DEFAULT 0, file_checksum TEXT, error_desc TEXT, "
                        "created INTEGER DEFAULT 0, modified INTEGER DEFAULT 0)")},
        {QStringLiteral("file_sync_progress"),
         QStringLiteral("CREATE TABLE IF NOT EXISTS file_sync_progress ("
                        "id TEXT NOT NULL PRIMARY KEY, rid TEXT DEFAULT NULL, prid TEXT DEFAULT NULL, "
                        "item_path TEXT NOT NULL, cache_path TEXT DEFAULT NULL, file_size INTEGER DEFAULT 0, "
                        "file_transferred INTEGER DEFAULT 0, block_list TEXT DEFAULT NULL, "
                        "file_checksum TEXT DEFAULT NULL, file_revision INTEGER DEFAULT 0, "
                        "upordown INTEGER DEFAULT 0, state INTEGER DEFAULT 0, last_modified INTEGER DEFAULT 0, "
                        "sent_checksum TEXT DEFAULT NULL, sent_size INTEGER DEFAULT 0)")},
        {QStringLiteral("last_sync_snapshort"),
         QStringLiteral("CREATE TABLE IF NOT EXISTS last_sync_snapshort ("
                        "rid TEXT NOT NULL PRIMARY KEY, prid TEXT DEFAULT NULL, fileid TEXT DEFAULT NULL, "
                        "item_path TEXT NOT NULL, note TEXT DEFAULT NULL, is_dir INTEGER DEFAULT 0, "
                        "file_revision INTEGER DEFAULT 0, file_size INTEGER DEFAULT 0, "
                        "file_transferred INTEGER DEFAULT 0, file_checksum TEXT DEFAULT NULL, "
                        "file_conflict INTEGER DEFAULT 0, file_downloaded INTEGER DEFAULT 1, "
                        "last_modified INTEGER DEFAULT 0, "
                        "FOREIGN KEY(prid) REFERENCES last_sync_snapshort(rid) ON DELETE CASCADE)")},
        {QStringLiteral("file_sync_log"),
         QStringLiteral("CREATE TABLE IF NOT EXISTS file_sync_log ("
                        "id INTEGER PRIMARY KEY AUTOINCREMENT, item_path TEXT NOT NULL, is_dir INTEGER DEFAULT 0, "
                        "state INTEGER DEFAULT 0, flag INTEGER DEFAULT 0, error_desc TEXT DEFAULT NULL, "
                        "sync_timestamp INTEGER DEFAULT 0)")},
        {QStringLiteral("file_filter_format"),
         QStringLiteral("CREATE TABLE IF NOT EXISTS file_filter_format ("
                        "id INTEGER PRIMARY KEY AUTOINCREMENT, filter_format TEXT NOT NULL, type INTEGER DEFAULT 0)")},
        {QStringLiteral("file_local_cache"),
         QStringLiteral("CREATE TABLE IF NOT EXISTS file_local_cache ("
                        "rid TEXT NOT NULL PRIMARY KEY, file_path TEXT NOT NULL, file_checksum TEXT)")},
        {QStringLiteral("file_local_edit"),
         QStringLiteral("CREATE TABLE IF NOT EXISTS file_local_edit ("
                        "file_path TEXT NOT NULL PRIMARY KEY, file_dir TEXT DEFAULT NULL, rid TEXT DEFAULT NULL, "
                        "prid TEXT DEFAULT NULL, cid TEXT DEFAULT NULL, file_version INTEGER DEFAULT 0, "
                        "file_checksum TEXT DEFAULT NULL, last_modified INTEGER DEFAULT 0, "
                        "file_operation TEXT DEFAULT NULL)")},
        {QStringLiteral("file_local_edit_dir"),
         QStringLiteral("CREATE TABLE IF NOT EXISTS file_local_edit_dir (file_dir TEXT NOT NULL PRIMARY KEY)")},
        {QStringLiteral("recent_session"),
         QStringLiteral("CREATE TABLE IF NOT EXISTS recent_session ("
                        "session_id TEXT NOT NULL PRIMARY KEY, session_name TEXT, session_photo TEXT, "
                        "owner_id TEXT, circle_id TEXT, circle_name TEXT, type INTEGER DEFAULT 0, "
                        "unread INTEGER DEFAULT 0, update_time INTEGER DEFAULT 0)")},
        // The server revision the snapshot describes, beside it: at most one row, written when
        // a change set has been worked through completely.
        {revisionTableName(),
         QStringLiteral("CREATE TABLE IF NOT EXISTS sync_revision ("
                        "id INTEGER NOT NULL PRIMARY KEY CHECK (id = 1), revision INTEGER NOT NULL DEFAULT 0)")},
        // Items the remote change applier set aside under a temporary name for another item
        // that takes their place: recorded (and committed) before the item moves, and again
        // before it goes on to its own place (destination), gone once it is there, so that a
        // process killed in between puts it back or finds it there.
        {QStringLiteral("parked_item"),
         QStringLiteral("CREATE TABLE IF NOT EXISTS parked_item ("
                        "rid TEXT NOT NULL PRIMARY KEY, item_path TEXT NOT NULL, parked_path TEXT NOT NULL, "
                        "destination TEXT DEFAULT NULL)")},
        // Items a sync request passed through a temporary name, recorded before it went out:
        // where the server's reply leaves one under that name, a later process renames it.
        {QStringLiteral("sent_temporary_name"),
         QStringLiteral("CREATE TABLE IF NOT EXISTS sent_temporary_name ("
                        "rid TEXT NOT NULL PRIMARY KEY, synced_path TEXT, item_path TEXT)")},
        // Synced folders the walk leaves out (another sync folder's hidden folder came into
        // them): the server's changes in them are passed over from the revision on. Once the
        // walk finds one synced again (rejoined), the sync request asks from that revision, and
        // the row goes when that change set has been worked through.
        {QStringLiteral("left_out_folder"),
         QStringLiteral("CREATE TABLE IF NOT EXISTS left_out_folder ("
                        "rid TEXT NOT NULL PRIMARY KEY, revision INTEGER NOT NULL DEFAULT 0, "
                        "rejoined INTEGER NOT NULL DEFAULT 0)")},
    };
    return list;
}

const QList<UserDatabaseSchema::ColumnUpgrade> &UserDatabaseSchema::columnUpgrades()
{
    static const QList<ColumnUpgrade> list = {
        {QStringLiteral("file_transfer_task"), QStringLiteral("uid"), true, 0},
        {QStringLiteral("file_transfer_task"), QStringLiteral("sessionid"), true, 0},
        {QStringLiteral("file_sync_progress"), QStringLiteral("block_list"), true, 0},
        {QStringLiteral("file_sync_progress"), QStringLiteral("last_modified"), false, 0},
        {QStringLiteral("file_transfer_task"), QStringLiteral("block_list"), true, 0},
        {QStringLiteral("file_local_edit"), QStringLiteral("file_operation"), true, 0},
        // The time of a snapshot row that a settled read of its file confirmed (0: none yet).
        {QStringLiteral("last_sync_snapshort"), QStringLiteral("settled_time"), false, 0},
        // A download's server MD5 of the version it fetches: a resumed download is checked
        // against it even when every block came in before (empty: not known yet).
        {QStringLiteral("file_transfer_task"), QStringLiteral("file_md5"), true, 0},
        // Where a download's verified file is being put, recorded before it is put there: a
        // run killed in between finds it placed instead of placing it a second time.
        {QStringLiteral("file_transfer_task"), QStringLiteral("final_path"), true, 0},
        // The stamp of the item on disk that a snapshot row describes (inode 0: not known).
        {QStringLiteral("last_sync_snapshort"), QStringLiteral("stamp_inode"), false, 0},
        {QStringLiteral("last_sync_snapshort"), QStringLiteral("stamp_size"), false, 0},
        {QStringLiteral("last_sync_snapshort"), QStringLiteral("stamp_write_ns"), false, 0},
        {QStringLiteral("last_sync_snapshort"), QStringLiteral("stamp_change_ns"), false, 0},
        // Whether a row of the sync log is an upload's: its failure goes once the local file has.
        {QStringLiteral("file_sync_log"), QStringLiteral("upload"), false, 0},
        // The content an upload's attempt asked the server to take (UserDatabase::setUploadSentContent).
        {QStringLiteral("file_sync_progress"), QStringLiteral("sent_checksum"), true, 0},
        {QStringLiteral("file_sync_progress"), QStringLiteral("sent_size"), false, 0},
    };
    return list;
}

const QList<UserDatabaseSchema::Index> &UserDatabaseSchema::indexes()
{
    static const QList<Index> list = {
        {QStringLiteral("idx_last_sync_snapshort_prid"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_last_sync_snapshort_prid ON last_sync_snapshort(prid)")},
        {QStringLiteral("idx_last_sync_snapshort_item_path"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_last_sync_snapshort_item_path ON last_sync_snapshort(item_path)")},
        {QStringLiteral("idx_last_sync_snapshort_fileid"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_last_sync_snapshort_fileid ON last_sync_snapshort(fileid)")},
        {QStringLiteral("idx_file_sync_progress_item_path"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_file_sync_progress_item_path ON file_sync_progress(item_path)")},
        // A transfer's progress is stored by its server id, block after block.
        {QStringLiteral("idx_file_sync_progress_rid"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_file_sync_progress_rid ON file_sync_progress(rid)")},
        {QStringLiteral("idx_file_transfer_task_pid"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_file_transfer_task_pid ON file_transfer_task(pid)")},
        // Every synced file adds a row to the log, and every finished transfer looks up its
        // file's rows (an earlier failure it ends, a conflict it replaces): without the index
        // each lookup reads the whole log, and a first sync costs the square of its files.
        // The state beside the path: a file synced again and again keeps a row per sync, and
        // its failures are found without reading them.
        {QStringLiteral("idx_file_sync_log_item_path"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_file_sync_log_item_path ON file_sync_log(item_path, state)")},
    };
    return list;
}

QString UserDatabaseSchema::revisionTableName()
{
    return QStringLiteral("sync_revision");
}

QString UserDatabaseSchema::unsyncedItemTableName()
{
    return QStringLiteral("temp_unsynced_item");
}

QString UserDatabaseSchema::createUnsyncedItemTable()
{
    // mark: the number the change was recorded under (UserDatabase::unsyncedMarkCounter); 0 for
    // the engine's own note of an item its run handles.
    return QStringLiteral("CREATE TABLE temp_unsynced_item (item_path TEXT DEFAULT NULL, "
                          "last_modified INTEGER DEFAULT 0, mark INTEGER DEFAULT 0, "
                          "PRIMARY KEY(item_path, last_modified))");
}

QString UserDatabaseSchema::unsyncedMarkCounterTableName()
{
    return QStringLiteral("temp_unsynced_mark");
}

QString UserDatabaseSchema::createUnsyncedMarkCounterTable()
{
    return QStringLiteral("CREATE TABLE temp_unsynced_mark (value INTEGER NOT NULL)");
}
