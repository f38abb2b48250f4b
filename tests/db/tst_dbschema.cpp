// Opening the per-user database: creation, upgrades of older files, the case without a
// sync folder, the path patterns every folder query relies on, and the indexes each
// finished file's statements find their rows by.

#include "AppPaths.h"
#include "CurrentUserSource.h"
#include "DbConnection.h"
#include "DbPathPattern.h"
#include "FileSystemHelpers.h"
#include "RawDatabase.h"
#include "User.h"
#include "UserDatabase.h"
#include "UserDatabaseSchema.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <functional>
#include <sqlite3.h>
#include <utility>

namespace {

// Lends out a pointer to its own user, so a test can set the sync folder on that member after or
// before installing the source. The source keeps ownership, and each test that installs it
// uninstalls it before the object goes out of scope.
class FixedUserSource : public CurrentUserSource
{
public:
    User user;
    User *currentUser() override { return &user; }
};

// Sorted by name, because createsEveryTableWithDefaultFilters compares this list with a query that
// orders by name. A new table has to be entered here at its sorted place: "file_local_edit" comes
// before "file_local_edit_dir".
const QStringList kTables = {"file_filter_format", "file_local_cache", "file_local_edit", "file_local_edit_dir",
                             "file_sync_log", "file_sync_progress", "file_transfer_task", "last_sync_snapshort",
                             "left_out_folder", "parked_item", "recent_session", "sent_temporary_name",
                             "sync_revision"};

// The texts of the statements a connection runs, each once, in the order first run.
class StatementTrace
{
public:
    // The handle is borrowed and has to outlive this object, since the destructor uses it again to
    // end the tracing.
    explicit StatementTrace(sqlite3 *handle) : _handle(handle)
    {
        // A connection has one trace callback at a time, so a second StatementTrace on the same
        // handle would silence the first. This object's address is handed over as the context,
        // which is why copying is deleted below.
        sqlite3_trace_v2(_handle, SQLITE_TRACE_STMT, &StatementTrace::traced, this);
    }
    // An empty mask and a null callback stop the tracing; without this SQLite would go on calling
    // traced() with the address of a destroyed object.
    ~StatementTrace() { sqlite3_trace_v2(_handle, 0, nullptr, nullptr); }
    StatementTrace(const StatementTrace &) = delete;
    StatementTrace &operator=(const StatementTrace &) = delete;

    // Hands over the list and leaves an empty one behind, so what is taken after one call holds
    // only the statements of that call.
    QStringList take() { return std::exchange(_texts, {}); }

private:
    // SQLite calls this with the context given at registration and the statement that begins to
    // run. It has to be static to fit a C function pointer, and gets back to the object through
    // the context.
    static int traced(unsigned, void *context, void *statement, void *)
    {
        auto *trace = static_cast<StatementTrace *>(context);
        // sqlite3_sql gives the text with its placeholders, not the bound values, so one statement
        // run with different values is kept once and can be prepared again for its plan.
        const QString text = QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt *>(statement)));
        if (!trace->_texts.contains(text))
            trace->_texts << text;
        return 0;
    }

    sqlite3 *_handle;
    QStringList _texts;
};

// The tables a statement reads whole, by SQLite's plan of it: "SCAN t", also through an
// index ("SCAN t USING INDEX i" still visits every row). A plan that cannot be made is named.
QStringList tablesReadWhole(sqlite3 *handle, const QString &text, QString &plan)
{
    QStringList tables;
    sqlite3_stmt *explained = nullptr;
    // Only the plan is asked for: a DELETE or UPDATE handed in here is not carried out, and its
    // placeholders may stay unbound.
    const QByteArray query = "EXPLAIN QUERY PLAN " + text.toUtf8();
    // A failed prepare leaves the statement null, so there is nothing to finalize on this way out.
    // The name returned matches no expected table list, so the test fails and shows SQLite's
    // message as the plan.
    if (sqlite3_prepare_v2(handle, query.constData(), -1, &explained, nullptr) != SQLITE_OK) {
        plan = QString::fromUtf8(sqlite3_errmsg(handle));
        return {QStringLiteral("<no plan>")};
    }
    // Older SQLite releases write "SCAN TABLE t" and newer ones "SCAN t"; both capture "t". The
    // anchor keeps out lines such as "SEARCH t USING INDEX i", which find rows without visiting
    // the whole table.
    static const QRegularExpression scan(QStringLiteral("^SCAN (?:TABLE )?(\\S+)"));
    while (sqlite3_step(explained) == SQLITE_ROW) {
        // The columns of a query plan are id, parent, an unused one and the detail, so index 3 is
        // the readable text.
        const QString detail = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(explained, 3)));
        plan += QStringLiteral("; ") + detail;
        const QRegularExpressionMatch match = scan.match(detail);
        // A table can be scanned more than once in one plan, for example by a join with itself; it
        // is listed once so that the result can be compared with a plain list.
        if (match.hasMatch() && !tables.contains(match.captured(1)))
            tables << match.captured(1);
    }
    sqlite3_finalize(explained);
    return tables;
}

using DatabaseCall = std::function<void(UserDatabase &)>;

// What the sync outcome writer asks of the database for each file that ends (its upload's or
// download's rows, the snapshot row, the unsynced row, the log), and the other statements that
// find one item's rows in the sync log.
QList<std::pair<const char *, DatabaseCall>> perFileCalls()
{
    // Every call below works on this one item or on the same path with "2" added. The calls run in
    // list order against one database, so later ones meet the rows that earlier ones left.
    const QString path = QStringLiteral("\\g0\\f1\\a.txt");
    FSNode node;
    node.id = QStringLiteral("t1");
    node.rid = QStringLiteral("r1");
    node.item_path = path;
    // The same time goes to updateUnsyncedItem and to the first removeTempUnyncedItem, while the
    // second passes 0, so the statements of both forms get a plan.
    node.last_modified = 1700000000;
    FileSyncLog synced;
    synced.item_path = path;
    synced.state = FileSyncLog::Synced;
    FileSyncLog failed = synced;
    failed.state = FileSyncLog::SyncFailed;
    // removeFailureLog and moveFailureLog pass this same text, so they look for the failure that
    // insertFileSyncLog wrote before them.
    failed.error_desc = QStringLiteral("连接服务器失败");
    FileSyncLog conflict = synced;
    conflict.state = FileSyncLog::ConflictA;
    // The lambdas capture by value because they run after this function has returned; each holds
    // its own copies of the node, path and log entries it names. The names are string literals, so
    // the pointers stay valid too.
    return {
        {"updateMetadata", [=](UserDatabase &db) { db.updateMetadata(node); }},
        {"updateMetadata with the bytes", [=](UserDatabase &db) { db.updateMetadata(node, 12); }},
        {"insertFileSyncer", [=](UserDatabase &db) { db.insertFileSyncer(node); }},
        {"getItemPathByRid", [=](UserDatabase &db) { db.getItemPathByRid(node.rid); }},
        {"updateSyncerQueue by id", [=](UserDatabase &db) { db.updateSyncerQueue(node, false); }},
        {"updateSyncerQueue by path", [=](UserDatabase &db) { db.updateSyncerQueue(node, true); }},
        {"setFileTransferred", [=](UserDatabase &db) { db.setFileTransferred(node.rid, 12); }},
        {"setBlockList", [=](UserDatabase &db) { db.setBlockList(node.rid, QStringLiteral("0"), 12, 1); }},
        {"getMetadataByrid", [=](UserDatabase &db) { std::unique_ptr<FSNode> row; db.getMetadataByrid(node.rid, row); }},
        {"getMetadataByItemPath", [=](UserDatabase &db) { std::unique_ptr<FSNode> row; db.getMetadataByItemPath(path, row); }},
        {"isRidExists", [=](UserDatabase &db) { db.isRidExists(node.rid); }},
        {"isFileFirstDownload", [=](UserDatabase &db) { db.isFileFirstDownload(node.rid); }},
        {"updateUnsyncedItem", [=](UserDatabase &db) { db.updateUnsyncedItem(path, node.last_modified, 1); }},
        {"removeTempUnyncedItem at its time", [=](UserDatabase &db) { db.removeTempUnyncedItem(path, node.last_modified, false); }},
        {"removeTempUnyncedItem", [=](UserDatabase &db) { db.removeTempUnyncedItem(path, 0, false); }},
        {"removeFileSyncer2", [=](UserDatabase &db) { db.removeFileSyncer2(path); }},
        {"insertFileSyncLog of a success", [=](UserDatabase &db) { db.insertFileSyncLog(synced); }},
        {"insertFileSyncLog of a failure", [=](UserDatabase &db) { db.insertFileSyncLog(failed); }},
        {"removeTransferFailureLogs", [=](UserDatabase &db) { db.removeTransferFailureLogs(path); }},
        {"removeFileSyncLogByItemPath", [=](UserDatabase &db) { db.removeFileSyncLogByItemPath(path); }},
        {"removeFileSyncLogByItemPatnAndConflict", [=](UserDatabase &db) { db.removeFileSyncLogByItemPatnAndConflict(conflict); }},
        {"removeFailureLog", [=](UserDatabase &db) { db.removeFailureLog(path, failed.error_desc); }},
        {"moveFailureLog", [=](UserDatabase &db) { db.moveFailureLog(path, failed.error_desc, path + QStringLiteral("2")); }},
        {"updateItemPath", [=](UserDatabase &db) { db.updateItemPath(path + QStringLiteral("2"), path); }},
        {"removeMetadataByRid", [=](UserDatabase &db) { db.removeMetadataByRid(node.rid, false, false); }},
    };
}

// The sync page's whole list: it reads the whole log by design.
QList<std::pair<const char *, DatabaseCall>> wholeLogCalls()
{
    return {{"findFileSyncLogList", [](UserDatabase &db) { db.findFileSyncLogList(SyncLogAll); }}};
}

} // namespace

// QtTest runs each private slot as a test, except init() and the slots ending in _data, which
// supply the rows for the test of the same name. A test gets its own directory, so none depends on
// the files of another.
class TestDbSchema : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls this before each test and before each data row of a test, so every row starts
    // without a database file.
    void init();
    void pathPattern_data();
    void pathPattern();
    void createsEveryTableWithDefaultFilters();
    void existingEmptyFilterTableGetsNoDefaults();
    void upgradesOlderSchemaKeepingRows();
    void revisionBelongsToTheSnapshot_data();
    void revisionBelongsToTheSnapshot();
    void columnDifferingOnlyInCaseCountsAsPresent();
    void noSyncFolderCreatesNothing();
    void currentUserDatabaseLivesInHiddenFolder();
    void unopenableFileFailsEveryCall();
    void nestedObjectsOnOneThread();
    void currentUserDatabaseOnlyOnApplicationThread();
    void schemaCheckedOncePerFile();
    void failedSchemaCheckIsRetried();
    void perFileStatementsFindRowsByIndex_data();
    void perFileStatementsFindRowsByIndex();

private:
    // UserDatabase and RawDatabase are both given this path, which lets a test prepare or inspect
    // the file behind the class it checks.
    QString dbPath() const { return _dir->filePath(QStringLiteral("vek.db")); }
    // Deletes the directory and its contents when it is replaced or when the test object ends.
    std::unique_ptr<QTemporaryDir> _dir;
};

void TestDbSchema::init()
{
    // The new directory is made before the assignment deletes the old one, so two tests in a row
    // get different paths. That matters because the process remembers which files had their schema
    // checked.
    _dir = std::make_unique<QTemporaryDir>();
    // A failed check in init() makes QtTest skip the test itself, so no test runs with an unusable
    // path.
    QVERIFY(_dir->isValid());
}

void TestDbSchema::pathPattern_data()
{
    // The column names and types have to match the QFETCH lines in pathPattern().
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("inside");
    QTest::newRow("child") << "\\A" << "\\A\\x.txt" << true;
    QTest::newRow("grandchild") << "\\A" << "\\A\\s\\y.txt" << true;
    // A folder's own row is not among its contents, so a statement that uses the pattern leaves
    // that row to be handled separately.
    QTest::newRow("folder itself") << "\\A" << "\\A" << false;
    // A bare prefix "\A" would also take "\AB\x"; the separator after the folder name has to be
    // part of the pattern.
    QTest::newRow("sibling with longer name") << "\\A" << "\\AB\\x" << false;
    // GLOB tells letter cases apart, while LIKE by default ignores the case of ASCII letters and
    // would match here.
    QTest::newRow("other letter case") << "\\A" << "\\a\\x" << false;
    // Underscore and percent are the wildcards of LIKE. These rows would fail if the pattern were
    // moved to LIKE without escaping them.
    QTest::newRow("underscore is literal") << "\\a_b" << "\\axb\\f" << false;
    QTest::newRow("underscore matches itself") << "\\a_b" << "\\a_b\\f" << true;
    QTest::newRow("percent is literal") << "\\50%" << "\\50xy\\f" << false;
    QTest::newRow("percent matches itself") << "\\50%" << "\\50%\\f" << true;
    // Star, question mark and opening bracket are the wildcards of GLOB itself. Left as they are,
    // "\st*" would match "\star\f" and "\q?" would match "\qq\f".
    QTest::newRow("star is literal") << "\\st*" << "\\star\\f" << false;
    QTest::newRow("question mark is literal") << "\\q?" << "\\qq\\f" << false;
    // Unescaped, "[1]" stands for the single character 1, so "\x[1]" would match "\x1\f" and miss
    // its own "\x[1]\f". The two bracket rows check both sides of that.
    QTest::newRow("bracket is literal") << "\\x[1]" << "\\x1\\f" << false;
    QTest::newRow("bracket matches itself") << "\\x[1]" << "\\x[1]\\f" << true;
    QTest::newRow("escape-like characters") << "\\a!|b" << "\\a!|b\\c" << true;
    QTest::newRow("chinese") << "\\文档" << "\\文档\\报告.docx" << true;
    // The sync folder's path is the separator alone. Adding another one as for other folders would
    // ask for two in a row and match nothing here.
    QTest::newRow("sync folder holds top-level items") << "\\" << "\\a.txt" << true;
    QTest::newRow("sync folder holds deeper items") << "\\" << "\\A\\x.txt" << true;
    // At least one character has to follow the separator; a pattern that accepted an empty rest
    // would put the sync folder inside itself.
    QTest::newRow("sync folder is not inside itself") << "\\" << "\\" << false;
}

void TestDbSchema::pathPattern()
{
    QFETCH(QString, folder);
    QFETCH(QString, path);
    QFETCH(bool, inside);
    // An own connection name keeps this in-memory database apart from Qt's default connection and
    // from those that UserDatabase opens.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("pattern"));
    db.setDatabaseName(QStringLiteral(":memory:"));
    QVERIFY(db.open());
    {
        // The query has to be gone before removeDatabase below, or Qt warns that the connection is
        // still in use; the block sees to that.
        QSqlQuery query(db);
        QVERIFY(query.prepare(QStringLiteral("SELECT :path GLOB :pattern, substr(:path2, :rest)")));
        query.bindValue(QStringLiteral(":path"), path);
        query.bindValue(QStringLiteral(":pattern"), DbPathPattern::insideFolder(folder));
        query.bindValue(QStringLiteral(":path2"), path);
        // substr counts from 1. For the folder "\A", two characters long, the rest starts at
        // position 3, and "\A\x.txt" gives "\x.txt", the same as path.mid(2).
        query.bindValue(QStringLiteral(":rest"), DbPathPattern::sqlPositionAfter(folder));
        QVERIFY(query.exec() && query.next());
        QCOMPARE(query.value(0).toBool(), inside);
        // The rest after the folder starts with its separator, whatever the characters.
        if (inside)
            QCOMPARE(query.value(1).toString(), path.mid(folder.size()));
    }
    // This handle also holds on to the connection, so it is emptied before the name is removed.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("pattern"));
    // SQLite counts characters, QString counts UTF-16 units. The emoji takes two units, so size()
    // says 3 where SQLite counts 2, and a position built from size() would cut the path one
    // character too late.
    QCOMPARE(DbPathPattern::sqlLength(QStringLiteral("\\😀")), 2);
}

void TestDbSchema::createsEveryTableWithDefaultFilters()
{
    {
        UserDatabase db(dbPath());
        QVERIFY(db.isOpen());
        QCOMPARE(db.selectFilterFormatItems(0), gAppIgnoredFileSuffixes());
    }
    RawDatabase raw(dbPath());
    // The name filter leaves out SQLite's own tables, such as sqlite_sequence, which appears as
    // soon as a table uses AUTOINCREMENT.
    QStringList tables = raw.rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' "
                                                 "AND name NOT LIKE 'sqlite_%' ORDER BY name"));
    QCOMPARE(tables, kTables);
    QCOMPARE(raw.rows(QStringLiteral("SELECT filter_format, type FROM file_filter_format ORDER BY id")).first(),
             QStringLiteral(".$$$|0"));
    // WAL mode is stored in the file, so this separate connection sees what UserDatabase set.
    QCOMPARE(raw.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));

    // Opening again adds nothing.
    UserDatabase again(dbPath());
    QCOMPARE(again.selectFilterFormatItems(2).size(), gAppIgnoredFileSuffixes().size());
}

// Whether the table exists decides about the defaults, not whether it has rows. A list the user
// has emptied therefore stays empty at the next start.
void TestDbSchema::existingEmptyFilterTableGetsNoDefaults()
{
    {
        RawDatabase raw(dbPath());
        QVERIFY(raw.exec(QStringLiteral("CREATE TABLE file_filter_format (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                        "filter_format TEXT NOT NULL, type INTEGER DEFAULT 0)")));
    }
    UserDatabase db(dbPath());
    QVERIFY(db.isOpen());
    QVERIFY(db.selectFilterFormatItems(2).isEmpty());
}

void TestDbSchema::upgradesOlderSchemaKeepingRows()
{
    {
        // The tables as an older version made them, with one row each.
        RawDatabase raw(dbPath());
        // This table lacks uid, sessionid, block_list and file_md5; the two created further down
        // lack the other columns that are checked after the upgrade.
        QVERIFY(raw.exec(QStringLiteral("CREATE TABLE file_transfer_task (id TEXT NOT NULL PRIMARY KEY, pid TEXT, "
                                        "rid TEXT, prid TEXT, cid TEXT, isdir INTEGER DEFAULT 0, level INTEGER DEFAULT 0, "
                                        "totaltask INTEGER DEFAULT 0, path TEXT NOT NULL, type INTEGER DEFAULT 0, "
                                        "state INTEGER DEFAULT 0, internal_state INTEGER DEFAULT 0, target INTEGER DEFAULT 0, "
                                        "is_common_download INTEGER DEFAULT 1, file_revision INTEGER DEFAULT 0, "
                                        "file_size INTEGER DEFAULT 0, file_transferred INTEGER DEFAULT 0, "
                                        "seconds INTEGER DEFAULT 0, file_checksum TEXT, error_desc TEXT, "
                                        "created INTEGER DEFAULT 0, modified INTEGER DEFAULT 0)")));
        // The columns left out take their declared defaults. State 2 and size 4096 differ from the
        // default 0, so reading them back shows that the row itself was kept.
        QVERIFY(raw.exec(QStringLiteral("INSERT INTO file_transfer_task (id, rid, path, state, file_size) "
                                        "VALUES ('t1', 'r1', '/home/u/a.txt', 2, 4096)")));
        QVERIFY(raw.exec(QStringLiteral("CREATE TABLE file_sync_progress (id TEXT NOT NULL PRIMARY KEY, rid TEXT, "
                                        "prid TEXT, item_path TEXT NOT NULL, cache_path TEXT, file_size INTEGER DEFAULT 0, "
                                        "file_transferred INTEGER DEFAULT 0, file_checksum TEXT, "
                                        "file_revision INTEGER DEFAULT 0, upordown INTEGER DEFAULT 0, state INTEGER DEFAULT 0)")));
        QVERIFY(raw.exec(QStringLiteral("INSERT INTO file_sync_progress (id, rid, item_path, upordown, state) "
                                        "VALUES ('p1', 'r2', '\\x.txt', 1, 1)")));
        QVERIFY(raw.exec(QStringLiteral("CREATE TABLE file_local_edit (file_path TEXT NOT NULL PRIMARY KEY, "
                                        "file_dir TEXT, rid TEXT, prid TEXT, cid TEXT, file_version INTEGER DEFAULT 0, "
                                        "file_checksum TEXT, last_modified INTEGER DEFAULT 0)")));
        // The column file_version comes back as the field file_revision, so the 7 is looked for
        // under that name below.
        QVERIFY(raw.exec(QStringLiteral("INSERT INTO file_local_edit (file_path, file_dir, rid, file_version) "
                                        "VALUES ('/w/r.docx', '/w', 'r3', 7)")));
        QVERIFY(raw.exec(QStringLiteral("CREATE TABLE file_filter_format (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                        "filter_format TEXT NOT NULL, type INTEGER DEFAULT 0)")));
        QVERIFY(raw.exec(QStringLiteral("INSERT INTO file_filter_format (filter_format, type) VALUES ('.bak', 0)")));
    }

    UserDatabase db(dbPath());
    QVERIFY(db.isOpen());
    // The first entry spells out std::pair because the element type of the list is deduced from
    // it; the plain braces after it could not supply one.
    for (const auto &[table, column] : {std::pair{"file_transfer_task", "uid"}, {"file_transfer_task", "sessionid"},
                                        {"file_transfer_task", "block_list"}, {"file_sync_progress", "block_list"},
                                        {"file_sync_progress", "last_modified"}, {"file_local_edit", "file_operation"},
                                        {"file_transfer_task", "file_md5"}})
        QVERIFY2(db.columnExists(QLatin1String(table), QLatin1String(column)), column);

    const FileTransferTask task = db.getTaskById(QStringLiteral("t1"));
    QCOMPARE(task.id, QStringLiteral("t1"));
    QCOMPARE(task.state, 2);
    QCOMPARE(task.file_size, qint64(4096));
    QVERIFY(task.uid.isEmpty() && task.sessionid.isEmpty() && task.block_list.isEmpty() && task.file_md5.isEmpty());

    const QList<FSNode> syncing = db.getSyncFiles();
    QCOMPARE(syncing.size(), 1);
    QCOMPARE(syncing.first().item_path, QStringLiteral("\\x.txt"));
    RawDatabase raw(dbPath());
    // Read as text on purpose: a column added without a default would hold null and give an empty
    // string, while toInt() would turn both cases into 0.
    QCOMPARE(raw.scalar(QStringLiteral("SELECT last_modified FROM file_sync_progress")).toString(), QStringLiteral("0"));

    const auto edits = db.getTasksByFileDir(QStringLiteral("/w"));
    // value() gives a default object for a missing key, which would pass the sessionid check after
    // this. The 7 proves that the row was found.
    QCOMPARE(edits.value(QStringLiteral("/w/r.docx")).file_revision, 7);
    QVERIFY(edits.value(QStringLiteral("/w/r.docx")).sessionid.isEmpty());

    // The filter list existed already: the user's own entry stays, no defaults join it.
    QCOMPARE(db.selectFilterFormatItems(0), QStringList{QStringLiteral(".bak")});
    // The upgraded columns are written and read like the others.
    FileTransferTask updated = task;
    updated.uid = QStringLiteral("u9");
    updated.block_list = QStringLiteral("0,1");
    updated.file_md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    QVERIFY(db.updateTransferTask(updated));
    QCOMPARE(db.getTaskById(QStringLiteral("t1")).block_list, QStringLiteral("0,1"));
    QCOMPARE(db.getTaskById(QStringLiteral("t1")).file_md5, updated.file_md5);
    // A new row keeps it from the start.
    FileTransferTask added;
    added.path = QStringLiteral("/home/u/b.txt");
    added.file_md5 = QStringLiteral("fedcba9876543210fedcba9876543210");
    QVERIFY(db.insertTransferTask(added));
    // The test sets no id itself; the row is looked up by the one that the task holds after the
    // insert.
    QCOMPARE(db.getTaskById(added.id).file_md5, added.file_md5);
}

void TestDbSchema::revisionBelongsToTheSnapshot_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("expected");
    // The options beside every one of these files say 17.
    QTest::newRow("older version with snapshot rows: the options' revision described them") << "older, rows" << 17;
    QTest::newRow("older version without snapshot rows: from 0") << "older, empty" << 0;
    QTest::newRow("made anew: from 0") << "none" << 0;
    QTest::newRow("emptied: from 0") << "empty file" << 0;
}

// The server revision is recorded beside the snapshot it describes. A database that lacks
// the record starts from 0, whatever the options say, unless it is of an older version that
// kept the revision only there and has a snapshot: that one keeps it.
void TestDbSchema::revisionBelongsToTheSnapshot()
{
    QFETCH(QString, file);
    QFETCH(int, expected);
    // The temporary QSettings writes its file when it is destroyed at the end of this statement,
    // so the revision is on disk before the database is opened.
    QSettings(_dir->filePath(QStringLiteral("options.ini")), QSettings::IniFormat).setValue(QStringLiteral("app/revision"), 17);
    if (file.startsWith(QLatin1String("older"))) {
        RawDatabase raw(dbPath());
        for (const UserDatabaseSchema::Table &table : UserDatabaseSchema::tables()) {
            // The missing revision table is what makes this file an older one; all the others are
            // created as they are today.
            if (table.name != UserDatabaseSchema::revisionTableName())
                QVERIFY(raw.exec(table.createStatement));
        }
        if (file.endsWith(QLatin1String("rows")))
            QVERIFY(raw.exec(QStringLiteral("INSERT INTO last_sync_snapshort (rid, item_path) VALUES ('r1', '\\a.txt')")));
    } else if (file == QLatin1String("empty file")) {
        // SQLite takes a file of zero bytes as a new, empty database, so this case has to end like
        // the one without a file.
        QFile empty(dbPath());
        QVERIFY(empty.open(QIODevice::WriteOnly));
    }

    {
        UserDatabase db(dbPath());
        QVERIFY(db.isOpen());
        QCOMPARE(db.syncRevision(), expected);
        // Two writes in a row: the second has to replace the first. The query at the end expects
        // one row, "1|24", and would show a second row if each write added its own.
        QVERIFY(db.setSyncRevision(23));
        QVERIFY(db.setSyncRevision(24));
        QCOMPARE(db.syncRevision(), 24);
    }
    RawDatabase raw(dbPath());
    QCOMPARE(raw.rows(QStringLiteral("SELECT id, revision FROM sync_revision")), QStringList{QStringLiteral("1|24")});
}

void TestDbSchema::columnDifferingOnlyInCaseCountsAsPresent()
{
    {
        RawDatabase raw(dbPath());
        // SQLite compares column names without regard to case, so adding "uid" beside "UID" would
        // fail as a duplicate and the upgrade with it.
        QVERIFY(raw.exec(QStringLiteral("CREATE TABLE file_transfer_task (id TEXT NOT NULL PRIMARY KEY, "
                                        "pid TEXT, path TEXT NOT NULL, UID TEXT)")));
    }
    UserDatabase db(dbPath());
    QVERIFY(db.columnExists(QStringLiteral("file_transfer_task"), QStringLiteral("uid")));
    RawDatabase raw(dbPath());
    QCOMPARE(raw.scalar(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('file_transfer_task') "
                                       "WHERE lower(name)='uid'"))
                 .toInt(),
             1);
}

void TestDbSchema::noSyncFolderCreatesNothing()
{
    const QString previous = QDir::currentPath();
    // With no sync folder set, a path built from the empty string could turn out relative. Making
    // the temporary directory the current one brings such a stray file to where the last check
    // looks.
    QVERIFY(QDir::setCurrent(_dir->path()));
    FixedUserSource source;
    CurrentUserSource::install(&source);
    {
        // The source has a user, but one without a sync folder. Calls on the closed database have
        // to return false or an empty list instead of failing harder.
        UserDatabase db;
        QVERIFY(!db.isOpen());
        QVERIFY(!db.insertFileSyncLog(FileSyncLog()));
        QVERIFY(db.loadRecentSessions().isEmpty());
        QVERIFY(db.selectFilterFormatItems(2).isEmpty());
        QVERIFY(!db.initializeTempUnyncedTable());
    }
    CurrentUserSource::uninstall(&source);
    {
        // Here no source is installed at all, the state when nobody is signed in.
        UserDatabase withoutSession;
        QVERIFY(!withoutSession.isOpen());
    }
    // Put back before the directory is deleted, since Windows does not remove a directory that is
    // some process's current one.
    QDir::setCurrent(previous);
    // Hidden entries are listed too, because the folder that the class uses may be marked hidden.
    QCOMPARE(QDir(_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void TestDbSchema::currentUserDatabaseLivesInHiddenFolder()
{
    FixedUserSource source;
    source.user.setSyncDirPath(_dir->filePath(QStringLiteral("sync")));
    CurrentUserSource::install(&source);
    // Never the hidden folder itself: it marks the folder that was synced, and is made only
    // for a folder the user chose.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("hidden folder is missing")));
    // The sync folder is set but does not exist yet. ignoreMessage also fails the test when the
    // announced warning does not come, so the log line is checked along with the closed state.
    QVERIFY(!UserDatabase().isOpen());
    QVERIFY(!QFileInfo::exists(_dir->filePath(QStringLiteral("sync"))));
    // This is the step that creates the folder; only after it does the same constructor open a
    // database.
    QVERIFY(!gAppEnsureUserHiddenDir().isNull());
    {
        UserDatabase db;
        QVERIFY(db.isOpen());
        FileSyncLog log;
        log.item_path = QStringLiteral("\\a.txt");
        QVERIFY(db.insertFileSyncLog(log));
    }
    CurrentUserSource::uninstall(&source);
    QVERIFY(QFileInfo::exists(_dir->filePath(QStringLiteral("sync/.vek/vek.db"))));
}

void TestDbSchema::unopenableFileFailsEveryCall()
{
    const QRegularExpression anyText(QStringLiteral(".*"));
    // Each ignoreMessage covers one message and requires it to arrive, so the opening has to log
    // one warning and one critical line.
    QTest::ignoreMessage(QtWarningMsg, anyText); // Qt's own note that the file did not open
    QTest::ignoreMessage(QtCriticalMsg, anyText);
    UserDatabase db(_dir->filePath(QStringLiteral("missing/folder/vek.db")));
    QVERIFY(!db.isOpen());
    // The insert has to log the same pair again: a later call reports the failure anew instead of
    // passing over it in silence.
    QTest::ignoreMessage(QtWarningMsg, anyText);
    QTest::ignoreMessage(QtCriticalMsg, anyText);
    QVERIFY(!db.insertFileSyncLog(FileSyncLog()));
    QVERIFY(!QFileInfo::exists(_dir->filePath(QStringLiteral("missing"))));
}

void TestDbSchema::nestedObjectsOnOneThread()
{
    UserDatabase outer(dbPath());
    RecentSessionRecord record;
    record.session_id = QStringLiteral("s1");
    QVERIFY(outer.addSessions(record));
    {
        UserDatabase inner(dbPath());
        // One connection serves both; the inner object sees what the outer one wrote.
        QCOMPARE(inner.connectionName(), outer.connectionName());
        QCOMPARE(inner.loadRecentSessions().size(), 1);
        record.session_id = QStringLiteral("s2");
        QVERIFY(inner.addSessions(record));
    }
    // The shared connection has to survive the end of the inner object. If that object closed it,
    // the outer one could not read the two rows.
    QCOMPARE(outer.loadRecentSessions().size(), 2);
}

void TestDbSchema::currentUserDatabaseOnlyOnApplicationThread()
{
    // The signed-in user belongs to the application thread: a worker that asks for "the
    // current user's database" gets a closed one and a log line, not a racy read.
    FixedUserSource source;
    source.user.setSyncDirPath(_dir->filePath(QStringLiteral("sync")));
    CurrentUserSource::install(&source);
    // Both start as true so that the checks fail if the worker never ran its code.
    bool openedOnWorker = true;
    bool wroteOnWorker = true;
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("off the application thread")));
    std::unique_ptr<QThread> worker(QThread::create([&] {
        UserDatabase db;
        openedOnWorker = db.isOpen();
        FileSyncLog log;
        log.item_path = QStringLiteral("\\a.txt");
        wroteOnWorker = db.insertFileSyncLog(log);
    }));
    worker->start();
    // After a successful wait the thread has ended, so the flags it wrote through references can
    // be read here without a lock.
    QVERIFY(worker->wait(30000));
    QVERIFY(!openedOnWorker);
    QVERIFY(!wroteOnWorker);
    QVERIFY(!QFileInfo::exists(_dir->filePath(QStringLiteral("sync/.vek/vek.db"))));

    // The worker's way: the path (and its folder) taken on the application thread, opened
    // explicitly.
    gAppEnsureUserHiddenDir();
    // The path depends on the installed user, so it is taken before the source is uninstalled. The
    // second worker then opens it with no source present.
    const QString path = gAppUserDatabasePath();
    CurrentUserSource::uninstall(&source);
    bool openedByPath = false;
    // reset deletes the first thread object, which is allowed because that thread has finished.
    worker.reset(QThread::create([&] { openedByPath = UserDatabase(path).isOpen(); }));
    worker->start();
    QVERIFY(worker->wait(30000));
    QVERIFY(openedByPath);
}

void TestDbSchema::schemaCheckedOncePerFile()
{
    {
        UserDatabase first(dbPath());
        QVERIFY(first.isOpen());
    }
    {
        // Take a table away behind the process's back without changing the schema
        // version: a later object that re-checked would put it back.
        RawDatabase raw(dbPath());
        // SQLite raises this number with every schema change, so the drop below would change it;
        // it is noted first and then written back.
        const int version = raw.scalar(QStringLiteral("PRAGMA schema_version")).toInt();
        QVERIFY(raw.exec(QStringLiteral("DROP TABLE recent_session")));
        QVERIFY(raw.exec(QStringLiteral("PRAGMA schema_version = %1").arg(version)));
    }
    {
        UserDatabase second(dbPath());
        QVERIFY(second.isOpen());
    }
    {
        RawDatabase raw(dbPath());
        // The second object opened and yet the table is still gone, which shows that it relied on
        // the check made by the first one.
        QCOMPARE(raw.rows(QStringLiteral("SELECT name FROM sqlite_master WHERE name='recent_session'")), QStringList());
    }

    // The same path reached another way is the same file; a file made anew is checked again.
    QVERIFY(QFile::remove(dbPath()));
    UserDatabase viaOtherSpelling(_dir->path() + QStringLiteral("/./vek.db"));
    QVERIFY(viaOtherSpelling.isOpen());
    QCOMPARE(viaOtherSpelling.loadRecentSessions().size(), 0);
    RecentSessionRecord record;
    record.session_id = QStringLiteral("s1");
    // An empty session list could also come from a missing table. The insert is what shows that
    // the tables were created again.
    QVERIFY(viaOtherSpelling.addSessions(record));
}

void TestDbSchema::failedSchemaCheckIsRetried()
{
    {
        // An index that takes a table's name makes the creation fail.
        RawDatabase raw(dbPath());
        QVERIFY(raw.exec(QStringLiteral("CREATE TABLE blocker (a TEXT)")));
        // Tables and indexes share one set of names in SQLite, so creating the table
        // file_sync_progress fails while this index exists, even with IF NOT EXISTS.
        QVERIFY(raw.exec(QStringLiteral("CREATE INDEX file_sync_progress ON blocker(a)")));
    }
    {
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("file_sync_progress")));
        UserDatabase failed(dbPath());
        // The failed attempt must not be recorded as a finished check, or the object opened below
        // would report open without its tables.
        QVERIFY(!failed.isOpen());
    }
    {
        RawDatabase raw(dbPath());
        QVERIFY(raw.exec(QStringLiteral("DROP INDEX file_sync_progress")));
    }
    UserDatabase retried(dbPath());
    QVERIFY(retried.isOpen());
    RawDatabase raw(dbPath());
    QCOMPARE(raw.rows(QStringLiteral("SELECT name FROM sqlite_master WHERE name='file_sync_progress'")),
             QStringList{QStringLiteral("file_sync_progress")});
}

void TestDbSchema::perFileStatementsFindRowsByIndex_data()
{
    QTest::addColumn<bool>("olderFile");
    QTest::addColumn<bool>("perFile");
    QTest::addColumn<QStringList>("readWhole");
    QTest::newRow("made anew: a finished file's statements") << false << true << QStringList();
    QTest::newRow("made by a version without the log's index: it gains it") << true << true << QStringList();
    // This row proves that the test can see a full read at all. If the pattern stopped matching
    // SQLite's plan texts, the rows that expect an empty list would still pass, but this one would
    // fail.
    QTest::newRow("control: the page's whole list reads the whole log") << false << false
                                                                         << QStringList{QStringLiteral("file_sync_log")};
}

// Every synced file adds a row to the log: a statement run for each finished file that read
// the whole log would make a first sync cost the square of its files. Each finds its rows by
// an index, in a new file and in one an older version made (which gains the index once,
// keeping its rows).
void TestDbSchema::perFileStatementsFindRowsByIndex()
{
    QFETCH(bool, olderFile);
    QFETCH(bool, perFile);
    QFETCH(QStringList, readWhole);
    if (olderFile) {
        RawDatabase raw(dbPath());
        for (const UserDatabaseSchema::Table &table : UserDatabaseSchema::tables())
            QVERIFY(raw.exec(table.createStatement));
        for (const UserDatabaseSchema::Index &index : UserDatabaseSchema::indexes()) {
            // The index is recognised by its SQL text, including the space before ON and the
            // bracket after the table name. If the statements were written differently, the older
            // file would already have the index and the row would test nothing.
            if (!index.createStatement.contains(QLatin1String(" ON file_sync_log(")))
                QVERIFY(raw.exec(index.createStatement));
        }
        // Its path differs from the one that the calls use, so the row should still be there at
        // the end.
        QVERIFY(raw.exec(QStringLiteral("INSERT INTO file_sync_log (item_path, state) VALUES ('\\old.txt', 1)")));
    }

    UserDatabase db(dbPath());
    QVERIFY(db.isOpen());
    // Done before the tracing starts, so the statements that set up the table are not counted as
    // those of a finished file.
    QVERIFY(db.initializeTempUnyncedTable());
    // Tracing belongs to one connection. The handle has to come from the connection that db uses,
    // or no statement would be seen.
    sqlite3 *handle = DbConnection::handleOf(QSqlDatabase::database(db.connectionName()));
    QVERIFY(handle);
    // Declared after db and so destroyed before it, which lets the destructor still use an open
    // handle.
    StatementTrace trace(handle);
    QStringList differing;
    for (const auto &[name, call] : perFile ? perFileCalls() : wholeLogCalls()) {
        call(db);
        const QStringList texts = trace.take();
        // A call that returned early without running a statement would read no table whole and
        // pass unnoticed; it has to have run at least one.
        QVERIFY2(!texts.isEmpty(), name);
        QStringList tables;
        QString plans;
        // The plan is checked instead of the time taken, so a handful of rows is enough to tell an
        // index search from a full read.
        for (const QString &text : texts) {
            QString plan;
            for (const QString &table : tablesReadWhole(handle, text, plan)) {
                if (!tables.contains(table))
                    tables << table;
            }
            plans += QStringLiteral("\n    ") + text + QStringLiteral(" →") + plan;
        }
        // The lists have to be equal, not just contain one another: a table read whole against
        // expectation fails, and so does an expected one that is missing.
        if (tables != readWhole)
            differing << QStringLiteral("%1 reads whole: %2%3").arg(QLatin1String(name), tables.join(QStringLiteral(", ")), plans);
    }
    // Differences are gathered over all calls and reported together with their plans, so one run
    // shows every statement that needs an index.
    QVERIFY2(differing.isEmpty(), qPrintable(differing.join(QLatin1Char('\n'))));
    if (olderFile) {
        RawDatabase raw(dbPath());
        QCOMPARE(raw.rows(QStringLiteral("SELECT item_path FROM file_sync_log WHERE state=1")),
                 QStringList{QStringLiteral("\\old.txt")});
    }
}

// Sets up a QCoreApplication without a GUI. Its thread is the application thread that
// currentUserDatabaseOnlyOnApplicationThread tells apart from its worker.
QTEST_GUILESS_MAIN(TestDbSchema)
#include "tst_dbschema.moc"
