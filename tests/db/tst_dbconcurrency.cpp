// Several threads, each with its own connection to one file: a write that meets another
// connection's lock waits for it, so nothing is lost.

#include "FileSystemHelpers.h"
#include "RawDatabase.h"
#include "UserDatabase.h"

#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <functional>

namespace {

// Has to stay a multiple of 50: writeEverything sends its unsynced items in batches of 50 and
// never sends a shorter last batch, so 300 gives six full ones, while 310 would leave ten rows
// unwritten and fail the count.
constexpr int kRowsPerThread = 300;

// Runs the jobs on threads of their own, started together; returns the number of failed calls.
int runTogether(const QList<std::function<int()>> &jobs)
{
    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    std::vector<std::unique_ptr<QThread>> threads;
    for (const auto &job : jobs) {
        threads.emplace_back(QThread::create([&, job] {
            ++ready;
            // Start gate: each thread counts itself in and spins until all have arrived, so with
            // three jobs the first two wait for the third and the jobs really overlap.
            while (ready.load() < jobs.size())
                QThread::yieldCurrentThread();
            failures += job();
        }));
        threads.back()->start();
    }
    // The threads use the counters and the job list by reference, so all must end before this
    // function returns.
    for (auto &thread : threads)
        thread->wait();
    return failures.load();
}

// Runs on a worker thread and opens its own UserDatabase there. Failed calls are counted instead
// of ending the run, and runTogether adds up the counts of all threads.
int writeEverything(const QString &path, const QString &tag)
{
    int failures = 0;
    const auto check = [&failures](bool ok) { failures += ok ? 0 : 1; };
    UserDatabase db(path);
    check(db.isOpen());

    FSNode folder;
    folder.rid = tag;
    folder.item_path = QLatin1Char('\\') + tag;
    folder.is_dir = true;
    check(db.updateMetadata(folder));
    QList<QVariantList> batch;
    for (int i = 0; i < kRowsPerThread; ++i) {
        const QString name = QStringLiteral("%1\\f%2").arg(folder.item_path).arg(i);
        FSNode node;
        node.rid = QStringLiteral("%1-%2").arg(tag).arg(i);
        node.prid = tag;
        node.item_path = name;
        check(db.updateMetadata(node));

        FileSyncLog log;
        log.item_path = name;
        check(db.insertFileSyncLog(log));

        FileTransferTask task;
        task.path = name;
        task.state = FileTransferTask::Running;
        check(db.insertTransferTask(task));
        // The same number as in the path (\one\f7 gets 7), which lets the test find an update that
        // was lost after its insert succeeded.
        task.file_transferred = i;
        check(db.updateTransferTask(task));

    }
    // A transaction over rows the other thread is writing next to.
    const QString renamed = folder.item_path + QStringLiteral("-renamed");
    // Moves the folder's row and the 300 below it, so \one\f7 becomes \one-renamed\f7.
    check(db.remoteMetadataRename(tag, folder.item_path, renamed));
    for (int i = 0; i < kRowsPerThread; ++i) {
        batch << QVariantList{QStringLiteral("%1\\new%2").arg(renamed).arg(i), quint32(1000 + i)};
        if (batch.size() == 50) {
            check(db.updateUnsyncedItems(batch));
            batch.clear();
        }
    }
    return failures;
}

} // namespace

class TestDbConcurrency : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void newFileOpenedByTwoThreadsAtOnce();
    void twoThreadsWritingLoseNothing();

private:
    QString dbPath() const { return _dir->filePath(QStringLiteral("vek.db")); }
    std::unique_ptr<QTemporaryDir> _dir;
};

void TestDbConcurrency::init()
{
    // Runs before each test function; replacing the pointer deletes the previous folder, so each
    // test starts without a database file.
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
}

void TestDbConcurrency::newFileOpenedByTwoThreadsAtOnce()
{
    const QString path = dbPath();
    const auto open = [path]() -> int {
        UserDatabase db(path);
        return db.isOpen() ? 0 : 1;
    };
    QCOMPARE(runTogether({open, open, open}), 0);
    UserDatabase db(path);
    // The list must match exactly: default rows missing or entered twice by the racing threads
    // would show here.
    QCOMPARE(db.selectFilterFormatItems(0), gAppIgnoredFileSuffixes());
}

void TestDbConcurrency::twoThreadsWritingLoseNothing()
{
    const QString path = dbPath();
    {
        UserDatabase db(path);
        // Made before the threads start, because writeEverything fills this table without creating
        // it.
        QVERIFY(db.initializeTempUnyncedTable());
    }
    QCOMPARE(runTogether({[path] { return writeEverything(path, QStringLiteral("one")); },
                          [path] { return writeEverything(path, QStringLiteral("two")); }}),
             0);

    RawDatabase raw(path);
    const int total = 2 * kRowsPerThread;
    QCOMPARE(raw.scalar(QStringLiteral("SELECT COUNT(*) FROM file_sync_log")).toInt(), total);
    // For \one\f7 the text \f starts at position 5, so substr from 7 yields 7. A tag starting with
    // f would match too early.
    QCOMPARE(raw.scalar(QStringLiteral("SELECT COUNT(*) FROM file_transfer_task WHERE file_transferred = "
                                       "CAST(substr(path, instr(path, '\\f') + 2) AS INTEGER)"))
                 .toInt(),
             total);
    QCOMPARE(raw.scalar(QStringLiteral("SELECT COUNT(*) FROM temp_unsynced_item")).toInt(), total);
    // 602 rows: 300 files and one folder per thread.
    QCOMPARE(raw.scalar(QStringLiteral("SELECT COUNT(*) FROM last_sync_snapshort WHERE item_path GLOB '*-renamed*'")).toInt(),
             total + 2);
    // The same total without the filter proves that no row kept its old path.
    QCOMPARE(raw.scalar(QStringLiteral("SELECT COUNT(*) FROM last_sync_snapshort")).toInt(), total + 2);
}

QTEST_GUILESS_MAIN(TestDbConcurrency)
#include "tst_dbconcurrency.moc"
