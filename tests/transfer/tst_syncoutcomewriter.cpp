#include "FileSyncLog.h"
#include "FileSystemHelpers.h"
#include "FileTransfer.h"
#include "FileTransferDown.h"
#include "PlacedFolders.h"
#include "SyncFolderFixture.h"
#include "SyncOutcomeWriter.h"
#include "UserDatabase.h"

#include <QCryptographicHash>
#include <QThread>
#include <QtTest>

#include <sqlite3.h>

#include <atomic>
#include <memory>

namespace {

// The database refuses one transaction of the writer's connection: its BEGIN, as a file
// another connection holds the write lock of (or a read-only one) refuses it, or its COMMIT,
// as a full disk does (SQLite rolls the transaction back). Installed on every connection the
// process opens; only a connection of another thread than the test's is refused.
enum Refusal { RefuseNothing, RefuseBegin, RefuseCommit };
std::atomic<int> gRefusal{RefuseNothing};
std::atomic<int> gRefused{0};
std::atomic<bool> gRefuseEveryTime{false};
Qt::HANDLE gTestThread = nullptr;

bool refuseNow(Refusal kind)
{
    if (QThread::currentThreadId() == gTestThread || gRefusal.load() != kind)
        return false;
    if (!gRefuseEveryTime)
        gRefusal = RefuseNothing;
    ++gRefused;
    return true;
}

int authorize(void *, int action, const char *what, const char *, const char *, const char *)
{
    const bool begin = action == SQLITE_TRANSACTION && what && qstrcmp(what, "BEGIN") == 0;
    return begin && refuseNow(RefuseBegin) ? SQLITE_DENY : SQLITE_OK;
}

int onCommit(void *)
{
    return refuseNow(RefuseCommit) ? 1 : 0;
}

int installRefusals(sqlite3 *connection, const char **, const sqlite3_api_routines *)
{
    sqlite3_set_authorizer(connection, authorize, nullptr);
    sqlite3_commit_hook(connection, onCommit, nullptr);
    return SQLITE_OK;
}

// "item path, state" of every sync log row, sorted.
QStringList loggedStates(UserDatabase &database)
{
    QStringList logged;
    for (int mask : {17, 14}) {
        for (const FileSyncLog &row : database.findFileSyncLogList(mask))
            logged << QStringLiteral("%1 %2").arg(row.item_path).arg(row.state);
    }
    logged.sort();
    return logged;
}

QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

} // namespace

// The writer of the sync's transfer outcomes when the database refuses a transaction:
// nothing of the batch is announced, and the batch is written whole by a later commit.
class TestSyncOutcomeWriter : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void refusedTransactionIsWrittenByTheNextCommit_data();
    void refusedTransactionIsWrittenByTheNextCommit();
    void batchStillRefusedAtTheStopLeavesTheRowsToResume();
    void failuresOfRefusedBatchesAreShownUntilWritten();
    void emptyLocalFileIsNotOverwritten_data();
    void emptyLocalFileIsNotOverwritten();
    void downloadWhoseFolderMovesRightAfterItsPlacementIsPlaced_data();
    void downloadWhoseFolderMovesRightAfterItsPlacementIsPlaced();

private:
    // A download of "\name" that ended done: its progress row and its verified staging file.
    SyncOutcomeWriter::Outcome finishedDownload(const QString &name, const QByteArray &content);
    SyncOutcomeWriter::Outcome progressOf(const SyncOutcomeWriter::Outcome &download, qint64 confirmed) const;
    // A writer whose connection is open, and has committed once, before any refusal is armed.
    void startWriter();

    std::unique_ptr<SyncFolderFixture> _sync;
    std::unique_ptr<SyncOutcomeWriter> _writer;
    std::atomic<int> _announced{0};
};

void TestSyncOutcomeWriter::initTestCase()
{
    gTestThread = QThread::currentThreadId();
    QCOMPARE(sqlite3_auto_extension(reinterpret_cast<void (*)()>(installRefusals)), SQLITE_OK);
}

void TestSyncOutcomeWriter::init()
{
    _sync = std::make_unique<SyncFolderFixture>();
    QVERIFY(_sync->isValid());
    QVERIFY(QDir().mkpath(_sync->syncDir() + QStringLiteral("/.vek/cache")));
    _announced = 0;
    gRefused = 0;
    gRefuseEveryTime = false;
}

void TestSyncOutcomeWriter::cleanup()
{
    gRefusal = RefuseNothing;
    _writer.reset();
    _sync.reset();
}

SyncOutcomeWriter::Outcome TestSyncOutcomeWriter::finishedDownload(const QString &name, const QByteArray &content)
{
    SyncOutcomeWriter::Outcome outcome;
    outcome.kind = SyncOutcomeWriter::Outcome::Ended;
    outcome.upload = false;
    FSNode &record = outcome.record;
    record = FSNode(QStringLiteral("\\") + name, false);
    record.id = QStringLiteral("row-") + name;
    record.rid = QStringLiteral("rid-") + name;
    record.upordown = 1;
    record.file_revision = 1;
    record.file_size = content.size();
    record.file_checksum = md5Of(content);
    record.cache_path = _sync->syncDir() + QStringLiteral("/.vek/cache/sync-down-") + name;
    outcome.transferId = record.id;
    outcome.rid = record.rid;
    outcome.version = 1;
    outcome.localPath = record.cache_path;
    outcome.checksum = md5Of(content);
    outcome.confirmedBytes = content.size();
    outcome.blockList = QStringLiteral("0");

    UserDatabase database(_sync->databasePath());
    FSNode row = record;
    row.state = FileTransfer::Running;
    [&] { QVERIFY(database.insertFileSyncer(row)); }();
    QFile staging(record.cache_path);
    [&] { QVERIFY(staging.open(QIODevice::WriteOnly) && staging.write(content) == content.size()); }();
    record.state = FileTransfer::Done;
    return outcome;
}

SyncOutcomeWriter::Outcome TestSyncOutcomeWriter::progressOf(const SyncOutcomeWriter::Outcome &download,
                                                             qint64 confirmed) const
{
    SyncOutcomeWriter::Outcome progress;
    progress.kind = SyncOutcomeWriter::Outcome::Progress;
    progress.upload = false;
    progress.transferId = download.transferId + QStringLiteral("-other");
    progress.rid = download.rid;
    progress.blockList = QStringLiteral("0");
    progress.confirmed = confirmed;
    return progress;
}

void TestSyncOutcomeWriter::startWriter()
{
    _writer = std::make_unique<SyncOutcomeWriter>(_sync->databasePath(), _sync->syncDir(), [this] { ++_announced; });
    _writer->post({progressOf(finishedDownload(QStringLiteral("warm-up.bin"), "w"), 1)});
    _writer->waitUntilWritten();
    QCOMPARE(_writer->takeWritten().batches, 1);
    QTRY_COMPARE(_announced.load(), 1);
    _announced = 0;
}

void TestSyncOutcomeWriter::refusedTransactionIsWrittenByTheNextCommit_data()
{
    QTest::addColumn<int>("refusal");
    QTest::newRow("BEGIN refused: a busy or read-only database") << int(RefuseBegin);
    QTest::newRow("COMMIT refused: a full disk") << int(RefuseCommit);
}

void TestSyncOutcomeWriter::refusedTransactionIsWrittenByTheNextCommit()
{
    QFETCH(int, refusal);
    startWriter();
    SyncOutcomeWriter *writer = _writer.get();
    const QByteArray content("the server's bytes");
    const SyncOutcomeWriter::Outcome download = finishedDownload(QStringLiteral("a.txt"), content);
    const QString target = _sync->localPath(QStringLiteral("a.txt"));

    gRefusal = refusal;
    writer->post({download});
    writer->waitUntilWritten();
    QCOMPARE(gRefused.load(), 1);
    // Nothing of the batch is announced, and none of its rows is there.
    QCOMPARE(_announced.load(), 0);
    QCOMPARE(writer->takeWritten().batches, 0);
    {
        UserDatabase database(_sync->databasePath());
        std::unique_ptr<FSNode> snapshot;
        QVERIFY(!database.getMetadataByrid(download.rid, snapshot) || !snapshot);
        QVERIFY(database.getSyncingFiles(true).contains(download.record.item_path));
        QVERIFY(loggedStates(database).isEmpty());
    }

    // The next batch joins it: one commit writes both, in order.
    const SyncOutcomeWriter::Outcome next = finishedDownload(QStringLiteral("b.txt"), "more");
    writer->post({next});
    writer->waitUntilWritten();
    QCOMPARE(gRefused.load(), 1);
    QTRY_COMPARE(_announced.load(), 1);
    const SyncOutcomeWriter::Written written = writer->takeWritten();
    QCOMPARE(written.batches, 2);
    QVERIFY(written.dataChanged && written.logChanged);
    QVERIFY(!written.conflictsFound);
    _writer.reset();

    // As a restart finds it: the download in place and synced, its progress row gone; the
    // file the refused attempt had put in place already is taken for what it is, no conflict.
    UserDatabase database(_sync->databasePath());
    QFile placed(target);
    QVERIFY(placed.open(QIODevice::ReadOnly));
    QCOMPARE(placed.readAll(), content);
    QVERIFY(!QFile::exists(download.localPath));
    std::unique_ptr<FSNode> snapshot;
    QVERIFY(database.getMetadataByrid(download.rid, snapshot) && snapshot);
    QCOMPARE(snapshot->file_checksum, md5Of(content));
    QCOMPARE(snapshot->file_conflict, 0);
    QVERIFY(database.getMetadataByrid(next.rid, snapshot) && snapshot);
    const FSNodeMap pending = database.getSyncingFiles(true);
    QVERIFY(!pending.contains(download.record.item_path) && !pending.contains(next.record.item_path));
    QCOMPARE(loggedStates(database), (QStringList{QStringLiteral("\\a.txt %1").arg(int(FileSyncLog::Synced)),
                                  QStringLiteral("\\b.txt %1").arg(int(FileSyncLog::Synced))}));
}

// A writer stopped while the database still refuses leaves the rows as they were: the
// download's progress row and staging file, from which the next start resumes.
void TestSyncOutcomeWriter::batchStillRefusedAtTheStopLeavesTheRowsToResume()
{
    startWriter();
    const SyncOutcomeWriter::Outcome download = finishedDownload(QStringLiteral("c.txt"), "kept for later");
    gRefuseEveryTime = true;
    gRefusal = RefuseBegin;
    _writer->post({download});
    _writer->waitUntilWritten();
    _writer.reset();
    QVERIFY(gRefused.load() >= 2);
    QCOMPARE(_announced.load(), 0);

    gRefusal = RefuseNothing;
    UserDatabase database(_sync->databasePath());
    const FSNodeMap pending = database.getSyncingFiles(true);
    QVERIFY(pending.contains(download.record.item_path));
    QVERIFY(QFile::exists(pending.value(download.record.item_path).cache_path));
    std::unique_ptr<FSNode> snapshot;
    QVERIFY(!database.getMetadataByrid(download.rid, snapshot) || !snapshot);
}

// A full disk refuses the commit of the failures it causes: the page still learns of them
// (failuresHeld), those of every batch waiting, and learns again once a commit wrote them.
void TestSyncOutcomeWriter::failuresOfRefusedBatchesAreShownUntilWritten()
{
    startWriter();
    const auto failedDownload = [this](const QString &name) {
        SyncOutcomeWriter::Outcome outcome = finishedDownload(name, "never complete");
        outcome.record.state = FileTransfer::Failed;
        outcome.failed = true;
        outcome.errorCode = FileTransferDown::NoSpaceError;
        outcome.errorMessage = FileTransferDown::NoSpaceText;
        outcome.confirmedBytes = 0;
        outcome.blockList.clear();
        return outcome;
    };
    const auto heldRows = [](const QList<FileSyncLog> &rows) {
        QStringList shown;
        for (const FileSyncLog &row : rows)
            shown << QStringLiteral("%1 %2 %3").arg(row.item_path).arg(row.state).arg(row.error_desc);
        return shown;
    };
    const QString rowA = QStringLiteral("\\a.bin 16 ") + FileTransferDown::NoSpaceText;
    const QString rowB = QStringLiteral("\\b.bin 16 ") + FileTransferDown::NoSpaceText;

    gRefuseEveryTime = true;
    gRefusal = RefuseCommit;
    _writer->post({failedDownload(QStringLiteral("a.bin"))});
    _writer->waitUntilWritten();
    QTRY_COMPARE(_announced.load(), 1);
    SyncOutcomeWriter::Written written = _writer->takeWritten();
    QCOMPARE(written.batches, 0);
    QCOMPARE(heldRows(written.failuresHeld), QStringList{rowA});
    QVERIFY(written.failuresWritten.isEmpty());

    // A batch handed over meanwhile joins the refused one: both failures are shown.
    _writer->post({failedDownload(QStringLiteral("b.bin"))});
    _writer->waitUntilWritten();
    QTRY_COMPARE(_announced.load(), 2);
    written = _writer->takeWritten();
    QCOMPARE(written.batches, 0);
    QCOMPARE(heldRows(written.failuresHeld), (QStringList{rowA, rowB}));
    {
        UserDatabase database(_sync->databasePath());
        QVERIFY(loggedStates(database).isEmpty());
    }

    // Room again: the retry after its pause writes both batches, and says so.
    gRefusal = RefuseNothing;
    QTRY_COMPARE_WITH_TIMEOUT(_announced.load(), 3, 10000);
    written = _writer->takeWritten();
    QCOMPARE(written.batches, 2);
    QVERIFY(written.failuresHeld.isEmpty());
    QCOMPARE(heldRows(written.failuresWritten), (QStringList{rowA, rowB}));
    UserDatabase database(_sync->databasePath());
    QCOMPARE(loggedStates(database), (QStringList{QStringLiteral("\\a.bin 16"), QStringLiteral("\\b.bin 16")}));
}

void TestSyncOutcomeWriter::emptyLocalFileIsNotOverwritten_data()
{
    // Whether the snapshot records the file (synced with content, then truncated here) or
    // knows nothing of a local file of that name (a new empty file).
    QTest::addColumn<bool>("synced");
    QTest::newRow("synced file truncated to 0 bytes") << true;
    QTest::newRow("new empty file of that name") << false;
}

// Promise: a local edit overwritten by the server's version — an empty file is content too:
// a download whose target holds one that the snapshot does not record keeps it and logs a
// conflict.
void TestSyncOutcomeWriter::emptyLocalFileIsNotOverwritten()
{
    QFETCH(bool, synced);
    const SyncOutcomeWriter::Outcome download = finishedDownload(QStringLiteral("e.txt"), "the server's new version");
    const QString target = _sync->localPath(QStringLiteral("e.txt"));
    QVERIFY(_sync->local().create(QStringLiteral("e.txt"), "what was synced"));
    if (synced) {
        FSNode row = download.record;
        row.file_checksum = md5Of("what was synced");
        row.file_size = 15;
        row.file_downloaded = true;
        row.last_modified = quint32(QFileInfo(target).lastModified().toSecsSinceEpoch());
        row.cache_path.clear();
        QVERIFY(gAppGetFileId(target, row.fileid));
        UserDatabase database(_sync->databasePath());
        QVERIFY(database.updateMetadata(row));
    }
    QVERIFY(QFile(target).resize(0));

    startWriter();
    _writer->post({download});
    _writer->waitUntilWritten();
    QVERIFY(_writer->takeWritten().conflictsFound);
    _writer.reset();

    QCOMPARE(QFileInfo(target).size(), 0);
    UserDatabase database(_sync->databasePath());
    QCOMPARE(loggedStates(database), QStringList{QStringLiteral("\\e.txt %1").arg(int(FileSyncLog::ConflictC))});
    std::unique_ptr<FSNode> snapshot;
    QVERIFY(database.getMetadataByrid(download.rid, snapshot) && snapshot);
    QCOMPARE(snapshot->file_conflict, 3);
}

void TestSyncOutcomeWriter::downloadWhoseFolderMovesRightAfterItsPlacementIsPlaced_data()
{
    // Where the user moves the download's folder, relative to the sync folder.
    QTest::addColumn<QString>("movedTo");
    QTest::newRow("moved out of the sync folder") << QStringLiteral("../docs moved out");
    QTest::newRow("renamed in the sync folder") << QStringLiteral("renamed docs");
}

// Promise: a recorded file that never reached the disk — a download placed in its folder a
// moment before the user moves the folder away is placed: the folder it went into is flushed
// wherever it went, the rows that record it are committed in that batch, and its staging file
// goes, so nothing fetches it again.
void TestSyncOutcomeWriter::downloadWhoseFolderMovesRightAfterItsPlacementIsPlaced()
{
    QFETCH(QString, movedTo);
    QVERIFY(_sync->local().createFolder(QStringLiteral("docs")));
    const QByteArray content("placed a moment before the move");
    const SyncOutcomeWriter::Outcome download = finishedDownload(QStringLiteral("docs\\a.txt"), content);
    const QString folder = _sync->localPath(QStringLiteral("docs"));
    const QString moved = QDir::cleanPath(_sync->syncDir() + QLatin1Char('/') + movedTo);
    std::atomic<bool> movedAway{false};
    PlacedFolders::setBeforeFlush([&](const QStringList &folders) {
        if (folders.contains(folder) && QFile::exists(folder + QStringLiteral("/a.txt")) && !movedAway)
            movedAway = QDir().rename(folder, moved);
    });
    const auto unhook = qScopeGuard([] { PlacedFolders::setBeforeFlush({}); });

    startWriter();
    _writer->post({download});
    _writer->waitUntilWritten();
    QVERIFY(movedAway);
    QCOMPARE(_writer->takeWritten().batches, 1);
    _writer.reset();

    QFile placed(moved + QStringLiteral("/a.txt"));
    QVERIFY(placed.open(QIODevice::ReadOnly));
    QCOMPARE(placed.readAll(), content);
    QVERIFY(!QFile::exists(download.localPath));
    UserDatabase database(_sync->databasePath());
    std::unique_ptr<FSNode> snapshot;
    QVERIFY(database.getMetadataByrid(download.rid, snapshot) && snapshot);
    QCOMPARE(snapshot->file_checksum, md5Of(content));
    QVERIFY(!database.getSyncingFiles(true).contains(download.record.item_path));
    QCOMPARE(loggedStates(database), QStringList{QStringLiteral("\\docs\\a.txt %1").arg(int(FileSyncLog::Synced))});
}

QTEST_GUILESS_MAIN(TestSyncOutcomeWriter)
#include "tst_syncoutcomewriter.moc"
