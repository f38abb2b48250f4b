// Inserts and looks up snapshot rows through UserDatabase and renames a folder with
// 10,000 rows below it; the same work done with the plain SQLite C library on the same
// rows, in the same run, is the reference. One more line writes rows through a new
// UserDatabase object per row, as the engines do per finished file or per block.

#include "UserDatabase.h"
#include "UserDatabaseSchema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <vector>

namespace {

// One row of last_sync_snapshot as both sides take it. The rows are made once, before any timer
// starts, so every run writes the same data in the same order.
struct Row
{
    QString rid;
    QString prid;
    QString path;
    bool isDir;
};

// The rename moves this folder. makeRows gives it the rid "big", which both rename steps name
// again as a literal, so the two must change together.
const QString kBigFolder = QStringLiteral("\\bench\\big");
const QString kRenamedFolder = QStringLiteral("\\bench\\renamed");
constexpr int kBigFolderChildren = 10000;

// A top folder, one folder with 10,000 files, then folders of 1,000 files up to the count.
std::vector<Row> makeRows(int count)
{
    std::vector<Row> rows;
    rows.reserve(count);
    // A parent is always listed before its children. The root's prid is a null QString, which
    // bindText turns into SQL NULL.
    rows.push_back({QStringLiteral("root"), QString(), QStringLiteral("\\bench"), true});
    rows.push_back({QStringLiteral("big"), QStringLiteral("root"), kBigFolder, true});
    // main refuses counts below 10,002, so this folder is always full; the rename rate relies on
    // that.
    for (int i = 0; i < kBigFolderChildren && int(rows.size()) < count; ++i)
        rows.push_back({QStringLiteral("b%1").arg(i), QStringLiteral("big"), kBigFolder + QStringLiteral("\\file_%1.txt").arg(i), false});
    // Each round adds a folder and up to 1,000 files. With 100,000 rows, 89,998 are left here: 89
    // full folders of 1,001 rows, then one with 908 files.
    for (int folder = 0; int(rows.size()) < count; ++folder) {
        const QString rid = QStringLiteral("d%1").arg(folder);
        const QString path = QStringLiteral("\\bench\\dir%1").arg(folder);
        rows.push_back({rid, QStringLiteral("root"), path, true});
        for (int i = 0; i < 1000 && int(rows.size()) < count; ++i)
            rows.push_back({QStringLiteral("%1-%2").arg(rid).arg(i), rid, path + QStringLiteral("\\文件 %1.dat").arg(i), false});
    }
    return rows;
}

// Turns a count and a time into a rate: 5,000 rows in 250,000,000 ns give 20,000 rows per second.
// A time of zero gives 0 instead of a division by zero.
double perSecond(qint64 rows, qint64 nanoseconds)
{
    return nanoseconds > 0 ? double(rows) * 1e9 / double(nanoseconds) : 0.0;
}

// Rates in rows per second, not durations, so a higher figure is the faster one.
struct Timings
{
    double insert = 0;
    double lookup = 0;
    double rename = 0;
};

// The checksum and the modification time are the constants that runSqlite binds too; change them
// in both places, or the two sides no longer write equal rows.
FSNode nodeOf(const Row &row)
{
    FSNode node;
    node.rid = row.rid;
    node.prid = row.prid;
    node.item_path = row.path;
    node.is_dir = row.isDir;
    node.file_checksum = QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");
    node.last_modified = 1700000000;
    return node;
}

// Rows written each through an object of its own, in its own commit.
double insertWithObjectPerRow(const QString &path, const std::vector<Row> &rows, int count)
{
    // This temporary object is gone at the end of the statement, so the table is made before the
    // timer starts. count must not exceed the number of rows; main passes 5,000 of at least
    // 10,002.
    UserDatabase(path).initializeTempUnyncedTable();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        if (!UserDatabase(path).updateMetadata(nodeOf(rows[i])))
            std::fprintf(stderr, "insert failed at %s\n", qPrintable(rows[i].path));
    }
    return perSecond(count, timer.nsecsElapsed());
}

Timings runUserDatabase(const QString &path, const std::vector<Row> &rows, int renamedRows)
{
    Timings t;
    UserDatabase db(path);
    // The local services keep this table while a user is signed in; renames rewrite it too.
    db.initializeTempUnyncedTable();
    QElapsedTimer timer;

    timer.start();
    // A failed insert is reported but does not stop the run, and the rate still counts every row;
    // a figure printed beside errors on stderr means little.
    for (const Row &row : rows) {
        if (!db.updateMetadata(nodeOf(row)))
            std::fprintf(stderr, "insert failed at %s\n", qPrintable(row.path));
    }
    t.insert = perSecond(qint64(rows.size()), timer.nsecsElapsed());

    timer.start();
    int found = 0;
    // A row counts as found only if its path gives back its own rid. This has to come before the
    // rename, which changes the paths of the big folder.
    for (const Row &row : rows)
        found += db.getRidByItemPath(row.path) == row.rid ? 1 : 0;
    t.lookup = perSecond(qint64(rows.size()), timer.nsecsElapsed());
    if (found != int(rows.size()))
        std::fprintf(stderr, "vek_db found %d of %zu rows\n", found, rows.size());

    timer.start();
    if (!db.remoteMetadataRename(QStringLiteral("big"), kBigFolder, kRenamedFolder))
        std::fprintf(stderr, "vek_db rename failed\n");
    t.rename = perSecond(renamedRows, timer.nsecsElapsed());
    return t;
}

// Prepare and exec report success as SQLITE_OK, a step as SQLITE_ROW or SQLITE_DONE, so all three
// pass. A failure is only printed: the callers here go on without looking at the result.
bool check(int code, sqlite3 *db, const char *what)
{
    if (code == SQLITE_OK || code == SQLITE_DONE || code == SQLITE_ROW)
        return true;
    std::fprintf(stderr, "sqlite3 %s: %s\n", what, sqlite3_errmsg(db));
    return false;
}

void exec(sqlite3 *db, const QString &sql)
{
    check(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), db, "exec");
}

// Keeps null apart from empty: a null QString is stored as NULL, an empty one as text of length 0.
// SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is destroyed on
// return, before the statement is stepped.
void bindText(sqlite3_stmt *statement, int index, const QString &text)
{
    if (text.isNull()) {
        sqlite3_bind_null(statement, index);
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(statement, index, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
}

// Plain SQLite: the same table and indexes, one prepared statement, one transaction.
Timings runSqlite(const QString &path, const std::vector<Row> &rows, int renamedRows, bool commitPerRow)
{
    Timings t;
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    exec(db, QStringLiteral("PRAGMA foreign_keys = ON"));
    // Without a BEGIN each insert commits by itself, so the journal settings weigh heavily on the
    // time. The single-transaction run keeps SQLite's defaults.
    if (commitPerRow) {
        exec(db, QStringLiteral("PRAGMA journal_mode = WAL"));
        exec(db, QStringLiteral("PRAGMA synchronous = NORMAL"));
    }
    // Takes the statements from the schema that UserDatabase's own header set provides, picking
    // just the snapshot table and, below, its indexes by their name prefix.
    for (const UserDatabaseSchema::Table &table : UserDatabaseSchema::tables()) {
        if (table.name == QLatin1String("last_sync_snapshort"))
            exec(db, table.createStatement);
    }
    for (const UserDatabaseSchema::Index &index : UserDatabaseSchema::indexes()) {
        if (index.name.startsWith(QLatin1String("idx_last_sync_snapshort")))
            exec(db, index.createStatement);
    }
    QElapsedTimer timer;

    timer.start();
    if (!commitPerRow)
        exec(db, QStringLiteral("BEGIN"));
    sqlite3_stmt *insert = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO last_sync_snapshort (rid, prid, item_path, is_dir, file_checksum, last_modified) "
                             "VALUES (?, ?, ?, ?, ?, ?)",
                             -1, &insert, nullptr),
          db, "prepare insert");
    for (const Row &row : rows) {
        bindText(insert, 1, row.rid);
        bindText(insert, 2, row.prid);
        bindText(insert, 3, row.path);
        sqlite3_bind_int(insert, 4, row.isDir ? 1 : 0);
        // SQLITE_STATIC spares the copy: a string literal outlives the statement.
        sqlite3_bind_text(insert, 5, "d41d8cd98f00b204e9800998ecf8427e", -1, SQLITE_STATIC);
        sqlite3_bind_int64(insert, 6, 1700000000);
        check(sqlite3_step(insert), db, "insert");
        // A stepped statement must be reset before it can be bound again; without this the next
        // row's binds would fail.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    // The commit lies inside the timed stretch, since the rows are not stored for good before it.
    if (!commitPerRow)
        exec(db, QStringLiteral("COMMIT"));
    t.insert = perSecond(qint64(rows.size()), timer.nsecsElapsed());

    timer.start();
    sqlite3_stmt *lookup = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT rid FROM last_sync_snapshort WHERE item_path = ? LIMIT 1", -1, &lookup, nullptr),
          db, "prepare lookup");
    int found = 0;
    for (const Row &row : rows) {
        bindText(lookup, 1, row.path);
        if (sqlite3_step(lookup) == SQLITE_ROW)
            ++found;
        sqlite3_reset(lookup);
    }
    sqlite3_finalize(lookup);
    t.lookup = perSecond(qint64(rows.size()), timer.nsecsElapsed());
    if (found != int(rows.size()))
        std::fprintf(stderr, "sqlite3 found %d of %zu rows\n", found, rows.size());

    timer.start();
    // Matches what lies below the folder, not the folder's own row, and the backslash before the
    // star keeps out a sibling such as \bench\big2.
    const QString pattern = kBigFolder + QStringLiteral("\\*");
    exec(db, QStringLiteral("BEGIN"));
    sqlite3_stmt *rename = nullptr;
    check(sqlite3_prepare_v2(db,
                             "UPDATE last_sync_snapshort SET item_path = ? || substr(item_path, ?) WHERE item_path GLOB ?",
                             -1, &rename, nullptr),
          db, "prepare rename");
    bindText(rename, 1, kRenamedFolder);
    // substr counts from 1. The old folder path has 10 characters, so the tail starts at 11:
    // \bench\big\file_0.txt keeps \file_0.txt and becomes \bench\renamed\file_0.txt.
    sqlite3_bind_int(rename, 2, kBigFolder.size() + 1);
    bindText(rename, 3, pattern);
    check(sqlite3_step(rename), db, "rename");
    sqlite3_finalize(rename);
    // The folder's own row escapes the pattern above and is moved here, in the same transaction.
    // The path goes into the SQL as it stands, so kRenamedFolder must hold no single quote.
    exec(db, QStringLiteral("UPDATE last_sync_snapshort SET item_path = '%1' WHERE rid = 'big'").arg(kRenamedFolder));
    exec(db, QStringLiteral("COMMIT"));
    t.rename = perSecond(renamedRows, timer.nsecsElapsed());

    sqlite3_close(db);
    return t;
}

// A ratio above 1 means UserDatabase handled more rows per second than the reference; 0 stands for
// a reference that has no rate.
void printLine(const char *what, double vek, double reference)
{
    std::printf("%-16s %14.0f %14.0f %9.2f\n", what, vek, reference, reference > 0 ? vek / reference : 0.0);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    QTemporaryDir dir;
    // An argument that is not a number becomes 0 and ends here too. The least count is 10,002: the
    // root, the big folder and its 10,000 files.
    if (!dir.isValid() || count < kBigFolderChildren + 2) {
        std::fprintf(stderr, "usage: %s [rows >= %d]\n", argv[0], kBigFolderChildren + 2);
        return 1;
    }
    const std::vector<Row> rows = makeRows(count);
    // The folder's own row is rewritten along with its 10,000 files, which makes 10,001.
    const int renamedRows = kBigFolderChildren + 1;

    // Each run has a database file of its own, so none meets rows that another one wrote.
    const Timings vek = runUserDatabase(dir.filePath(QStringLiteral("vek.db")), rows, renamedRows);
    const Timings batch = runSqlite(dir.filePath(QStringLiteral("plain.db")), rows, renamedRows, false);
    const Timings perRow = runSqlite(dir.filePath(QStringLiteral("per-row.db")), rows, renamedRows, true);
    constexpr int kObjectRows = 5000;
    const double objectPerRow = insertWithObjectPerRow(dir.filePath(QStringLiteral("objects.db")), rows, kObjectRows);

    std::printf("last_sync_snapshort: %zu rows; rename of a folder with %d rows below it\n", rows.size(),
                kBigFolderChildren);
    std::printf("vek_db writes each row in its own commit (as the sync engine calls it).\n\n");
    std::printf("%-16s %14s %14s %9s\n", "rows per second", "vek_db", "sqlite3", "ratio");
    std::printf("-- reference: sqlite3 import in one transaction --\n");
    printLine("insert", vek.insert, batch.insert);
    printLine("lookup by path", vek.lookup, batch.lookup);
    printLine("folder rename", vek.rename, batch.rename);
    std::printf("-- reference: sqlite3, one commit per row (WAL, synchronous NORMAL) --\n");
    printLine("insert", vek.insert, perRow.insert);
    std::printf("-- the first %d rows, a new UserDatabase object per row; same reference --\n", kObjectRows);
    printLine("insert", objectPerRow, perRow.insert);
    return 0;
}
