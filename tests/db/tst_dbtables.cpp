// The plain tables of the per-user database: transfer tasks, recent sessions, the sync
// log, local edits and filter formats.

#include "AppLogger.h"
#include "RawDatabase.h"
#include "UserDatabase.h"

#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

// Drives UserDatabase against a real database file: records go in through its insert and update
// calls and come back through its queries. Builders fill in just the fields a test needs, and
// flatteners turn result lists into string lists, so one comparison covers content and count.
// Where those queries hide something, such as rows beyond a limit, RawDatabase opens the same file
// and reads the table directly. Tests with many cases come in pairs: the _data slot declares
// columns and rows, and the slot of the same name fetches them by column name. capturedLines
// carries text from the message handler to the test that installs it, so that test clears it
// first.
QStringList capturedLines;

// qInstallMessageHandler takes a plain function pointer, so the result has to go to a file-level
// list. Formatting through AppLogger::formatLine lets the test check the line layout and not just
// the message text.
void captureMessage(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    capturedLines << AppLogger::formatLine(context, message);
}

// The path is derived from the id, so "t1" gets "/home/u/t1". The uid "u1" is the user that the
// chat and download tests later query for; a test that needs another owner must overwrite it.
FileTransferTask makeTask(const QString &id, int state, int type = FileTransferTask::Upload)
{
    FileTransferTask task;
    task.id = id;
    task.path = QStringLiteral("/home/u/") + id;
    task.state = state;
    task.type = type;
    task.uid = QStringLiteral("u1");
    return task;
}

// Keeps the order of the list, for queries whose order is part of what is checked.
QStringList ids(const FileTransferTaskList &tasks)
{
    QStringList result;
    for (const FileTransferTask &task : tasks)
        result << task.id;
    return result;
}

// For queries whose order is not checked: sorting stops a test from depending on it by accident.
QStringList sortedIds(const FileTransferTaskList &tasks)
{
    QStringList result = ids(tasks);
    result.sort();
    return result;
}

FileSyncLog makeLog(const QString &path, int state)
{
    FileSyncLog log;
    log.item_path = path;
    log.state = state;
    return log;
}

// Uses the same "path|state" layout that RawDatabase::rows gives for two columns, so expected
// lists look alike in both kinds of check.
QStringList logRows(const QList<FileSyncLog> &logs)
{
    QStringList result;
    for (const FileSyncLog &log : logs)
        result << QStringLiteral("%1|%2").arg(log.item_path).arg(log.state);
    return result;
}

// update_time decides the place in the loaded list. The name is derived from the id, so "b" is
// called "name b", which later shows that a refused rename left it alone.
RecentSessionRecord makeSession(const QString &id, quint32 time, int unread = 0)
{
    RecentSessionRecord record;
    record.session_id = id;
    record.session_name = QStringLiteral("name ") + id;
    record.update_time = time;
    record.unread = unread;
    return record;
}

} // namespace

// Qt Test runs each private slot as a test and calls init() and cleanup() around it, and around
// each data row of a data-driven one. So no test or row sees what another wrote, and expected
// counts can be absolute.
class TestDbTables : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void transferTaskWritesAndDuplicates();
    void failureIsLoggedUnderMethodName();
    void setAllRunnigTaskFailed();
    void transferTaskLists();
    void chatTransferTasksMatchSessionExactly();
    void chatUploadTasks_data();
    void chatUploadTasks();
    void uploadGroupOfTag_data();
    void uploadGroupOfTag();
    void isDirUploaded_data();
    void isDirUploaded();
    void tasksInTagStat();
    void downloadedPath_data();
    void downloadedPath();

    void recentSessionsReplaceAndUnread();
    void recentSessionsLimit();

    void syncLogFilters_data();
    void syncLogFilters();
    void syncLogRemovalsAndClear();
    void syncLogFailureMetAgainIsOneRow();

    void localEditRecords_data();
    void localEditRecords();
    void localEditVersionCheck();
    void localEditCopyCurrency_data();
    void localEditCopyCurrency();

    void filterFormats();

    void updateOfMissingRowFails_data();
    void updateOfMissingRowFails();

private:
    // Declared before _db so that it is destroyed after it: the directory must outlive the
    // database file opened inside it.
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<UserDatabase> _db;
};

// A failed check here makes Qt Test skip the test function, so the tests may use _db without
// checking that it opened.
void TestDbTables::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    _db = std::make_unique<UserDatabase>(_dir->filePath(QStringLiteral("vek.db")));
    QVERIFY(_db->isOpen());
}

void TestDbTables::cleanup()
{
    // The database goes first, so its file is closed before the temporary directory is deleted.
    _db.reset();
    _dir.reset();
}

void TestDbTables::transferTaskWritesAndDuplicates()
{
    FileTransferTask task = makeTask(QStringLiteral("t1"), FileTransferTask::Waiting);
    task.pid = QStringLiteral("g|r|Photos");
    task.isdir = true;
    task.is_common_download = true;
    // Above 4,294,967,295, so a size cut to 32 bits anywhere on the way would show. The creation
    // time below is above 2,147,483,647 and would turn negative in a signed 32-bit value.
    task.file_size = 5'000'000'000LL;
    task.created = 4'000'000'000u;
    task.file_transferred = 99; // not written by the insert
    QVERIFY(_db->insertTransferTask(task));

    // Same id but another path: reading the row back afterwards tells whether the refused insert
    // changed the first one.
    FileTransferTask second = task;
    second.path = QStringLiteral("/other");
    // Must come before the call that logs. It is also a check, since Qt Test fails the test if the
    // announced message never arrives.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("UNIQUE")));
    QVERIFY(!_db->insertTransferTask(second));

    FileTransferTask stored = _db->getTaskById(QStringLiteral("t1"));
    QCOMPARE(stored.path, task.path);
    QCOMPARE(stored.pid, task.pid);
    QVERIFY(stored.isdir && stored.is_common_download);
    QCOMPARE(stored.file_size, task.file_size);
    QCOMPARE(stored.created, task.created);
    // Zero and not 99: progress starts with the first update, whatever the inserted task held.
    QCOMPARE(stored.file_transferred, qint64(0));

    // The update writes progress fields and never the ones fixed at creation.
    stored.state = FileTransferTask::Running;
    stored.file_transferred = 1234;
    stored.block_list = QStringLiteral("0,1,2");
    stored.error_desc = QStringLiteral("x");
    // Changed on purpose to a value that the update must ignore; the row is still an upload when
    // read back.
    stored.type = FileTransferTask::Download;
    QVERIFY(_db->updateTransferTask(stored));
    const FileTransferTask updated = _db->getTaskById(QStringLiteral("t1"));
    QCOMPARE(updated.file_transferred, qint64(1234));
    QCOMPARE(updated.block_list, QStringLiteral("0,1,2"));
    QCOMPARE(updated.type, int(FileTransferTask::Upload));

    // A missing id gives back a task by value and not an error, so callers have to compare the id
    // to know whether a row was found.
    QVERIFY(_db->getTaskById(QStringLiteral("nope")).id != QStringLiteral("nope"));
    QVERIFY(_db->removeTransferTask(stored));
    // Removing a row that is already gone still counts as success, unlike updating one, which
    // updateOfMissingRowFails() expects to fail.
    QVERIFY(_db->removeTransferTask(stored));
    QVERIFY(_db->getTaskById(QStringLiteral("t1")).id != QStringLiteral("t1"));
}

// Swaps in captureMessage for a single failing insert and checks the one line that it logs.
void TestDbTables::failureIsLoggedUnderMethodName()
{
    capturedLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    FileSyncLog withoutPath; // item_path is NOT NULL
    // The result is kept and checked after the handler is restored: QVERIFY returns on failure,
    // which would leave captureMessage installed for the tests that follow.
    const bool inserted = _db->insertFileSyncLog(withoutPath);
    qInstallMessageHandler(previous);
    QVERIFY(!inserted);
    QCOMPARE(capturedLines.size(), 1);
    // Matches a line such as "UserDatabase::insertFileSyncLog(120): ... NOT NULL ...". The number
    // in parentheses may be anything, so edits to the database code do not break the test.
    QVERIFY2(QRegularExpression(QStringLiteral("^UserDatabase::insertFileSyncLog\\(\\d+\\): .*NOT NULL"))
                 .match(capturedLines.first())
                 .hasMatch(),
             qPrintable(capturedLines.first()));
}

// Stores one task in each state from 0 to 5 and checks which of them the call moves to failed.
void TestDbTables::setAllRunnigTaskFailed()
{
    for (int state = 0; state <= 5; ++state) {
        FileTransferTask task = makeTask(QStringLiteral("s%1").arg(state), state);
        QVERIFY(_db->insertTransferTask(task));
        // Gives each row a text of its own, so a row that was left alone can be told from one that
        // was overwritten.
        task.error_desc = QStringLiteral("before");
        QVERIFY(_db->updateTransferTask(task));
    }
    QVERIFY(_db->setAllRunnigTaskFailed());
    // Indexed by the state before the call: 0 and 1 become 4, the others stay as they are.
    const QStringList expectedState = {"4", "4", "2", "3", "4", "5"};
    for (int state = 0; state <= 5; ++state) {
        const FileTransferTask task = _db->getTaskById(QStringLiteral("s%1").arg(state));
        QCOMPARE(QString::number(task.state), expectedState.at(state));
        // Just the two rows that were moved get the network message. The row that was already in
        // state 4 keeps "before", so an earlier cause of failure is not lost.
        QCOMPARE(task.error_desc, state <= 1 ? QStringLiteral("网络连接失败，请检查网络设置") : QStringLiteral("before"));
    }
}

void TestDbTables::transferTaskLists()
{
    // Each row is id, state, type, created. The creation times differ, so the order of the
    // finished list is fully determined.
    const QList<std::tuple<const char *, int, int, quint32>> rows = {
        {"up-wait", 0, 0, 10}, {"down-run", 1, 1, 20}, {"up-done", 3, 0, 30},
        {"down-cancel", 5, 1, 40}, {"down-fail", 4, 1, 50}, {"down-done", 3, 1, 60}};
    for (const auto &[id, state, type, created] : rows) {
        FileTransferTask task = makeTask(QLatin1String(id), state, type);
        task.created = created;
        QVERIFY(_db->insertTransferTask(task));
    }
    // States 3 and 5 count as finished, newest first by creation time: 60, 40, 30. The failed task
    // created at 50 is missing here because failure leaves a task unfinished.
    QCOMPARE(ids(_db->finishedTransferTasks()), (QStringList{"down-done", "down-cancel", "up-done"}));
    // With -1 the type is not filtered; with 1 only the downloads remain. The failed task is
    // listed among the running ones.
    QCOMPARE(sortedIds(_db->runningTransferTasks(-1)), (QStringList{"down-fail", "down-run", "up-wait"}));
    QCOMPARE(sortedIds(_db->runningTransferTasks(1)), (QStringList{"down-fail", "down-run"}));

    QVERIFY(_db->clearFinishedTransferTasks());
    QCOMPARE(_db->finishedTransferTasks().size(), 0);
    QCOMPARE(_db->runningTransferTasks(-1).size(), 3);
}

// Mixes session ids that are prefixes of one another with all task states, then asks for session
// "12" of user "u1".
void TestDbTables::chatTransferTasksMatchSessionExactly()
{
    // Only the first element names its type; the braced lists after it are converted to that
    // tuple.
    for (const auto &[id, session, state] : {std::tuple{"a", "12", 0}, {"b", "123", 1}, {"c", "12", 3},
                                             {"d", "12", 4}, {"e", "12", 5}, {"f", "1", 2}, {"g", "12", 2}}) {
        FileTransferTask task = makeTask(QLatin1String(id), state);
        task.sessionid = QLatin1String(session);
        QVERIFY(_db->insertTransferTask(task));
    }
    // Differs from task "a" in its id, the path made from it and its owner, so it can be kept out
    // only by the uid.
    FileTransferTask otherUser = makeTask(QStringLiteral("h"), 0);
    otherUser.uid = QStringLiteral("u2");
    otherUser.sessionid = QStringLiteral("12");
    QVERIFY(_db->insertTransferTask(otherUser));

    // "a", "d" and "g" are in states 0, 4 and 2. "c" and "e" have finished in 3 and 5, while "b"
    // and "f" belong to sessions "123" and "1".
    QCOMPARE(sortedIds(_db->chatTransferTasks(QStringLiteral("u1"), QStringLiteral("12"))), (QStringList{"a", "d", "g"}));
    // As an SQL LIKE pattern "1%" would match "12" and "123"; the empty result shows that the id
    // is compared as plain text.
    QCOMPARE(sortedIds(_db->chatTransferTasks(QStringLiteral("u1"), QStringLiteral("1%"))), QStringList());
}

// Rows are written for a query that asks for "12". A task is found if its uid is "12", its session
// id is "12" or starts with "12|", it is an upload and its state is neither 3 nor 5.
void TestDbTables::chatUploadTasks_data()
{
    QTest::addColumn<QString>("sessionId");
    QTest::addColumn<QString>("uid");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("found");
    // A test data row accepts only the exact type of its column, so the enumerator is turned into
    // an int first.
    const int up = FileTransferTask::Upload;
    QTest::newRow("plain id") << "12" << "12" << up << 0 << true;
    QTest::newRow("tagged id") << "12|1700000000" << "12" << up << 1 << true;
    QTest::newRow("paused") << "12|1700000000" << "12" << up << 2 << true;
    QTest::newRow("failed") << "12" << "12" << up << 4 << true;
    // "123|1700000000" also starts with "12", but the separator does not follow there, so it is
    // another session.
    QTest::newRow("longer id tagged") << "123|1700000000" << "12" << up << 0 << false;
    QTest::newRow("longer id") << "12x" << "12" << up << 0 << false;
    QTest::newRow("other session's uid") << "12|1700000000" << "123" << up << 0 << false;
    QTest::newRow("download") << "12" << "12" << int(FileTransferTask::Download) << 0 << false;
    QTest::newRow("done") << "12|1700000000" << "12" << up << 3 << false;
    QTest::newRow("cancelled") << "12" << "12" << up << 5 << false;
}

// One task per row is enough, as the answer is either that task or nothing.
void TestDbTables::chatUploadTasks()
{
    QFETCH(QString, sessionId);
    QFETCH(QString, uid);
    QFETCH(int, type);
    QFETCH(int, state);
    QFETCH(bool, found);
    FileTransferTask task = makeTask(QStringLiteral("t"), state, type);
    task.sessionid = sessionId;
    task.uid = uid;
    QVERIFY(_db->insertTransferTask(task));
    QCOMPARE(ids(_db->chatUploadTasks(QStringLiteral("12"))), found ? QStringList{"t"} : QStringList());
}

// The tag "g" covers the pids "g" and those starting with "g|". The group has ended when none of
// its tasks is in a state other than 3 or 5, and fullKey is the long form of the pid if some task
// has one.
void TestDbTables::uploadGroupOfTag_data()
{
    QTest::addColumn<QStringList>("pids");
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<bool>("ended");
    QTest::addColumn<QString>("fullKey");
    QTest::newRow("one still pending") << QStringList{"g", "g|r1|Top", "g"} << QList<int>{3, 1, 5} << false
                                       << "g|r1|Top";
    // A failed task keeps the group open, just as a waiting or running one does.
    QTest::newRow("one failed") << QStringList{"g|r1|Top", "g"} << QList<int>{4, 3} << false << "g|r1|Top";
    QTest::newRow("all ended") << QStringList{"g", "g|r1|Top", "g|r1|Top"} << QList<int>{3, 5, 3} << true
                               << "g|r1|Top";
    QTest::newRow("plain keys only") << QStringList{"g", "g"} << QList<int>{3, 3} << true << QString();
    // With nothing left to wait for, an unknown tag counts as ended and has no full key.
    QTest::newRow("no rows") << QStringList() << QList<int>() << true << QString();
    // "g1", "g1|r2|Other" and "gx" are still pending, yet the group has ended: of these rows only
    // "g|r1|Top", in state 3, belongs to "g".
    QTest::newRow("longer tag not mixed in") << QStringList{"g1", "g1|r2|Other", "gx", "g|r1|Top"}
                                             << QList<int>{1, 1, 0, 3} << true << "g|r1|Top";
}

void TestDbTables::uploadGroupOfTag()
{
    QFETCH(QStringList, pids);
    QFETCH(QList<int>, states);
    QFETCH(bool, ended);
    QFETCH(QString, fullKey);
    // pids and states are parallel lists, so a data row needs a state for each pid.
    for (int i = 0; i < pids.size(); ++i) {
        FileTransferTask task = makeTask(QStringLiteral("t%1").arg(i), states.at(i));
        task.pid = pids.at(i);
        QVERIFY(_db->insertTransferTask(task));
    }
    // Starts with a leftover value to show that the key is overwritten even when there is none to
    // report, as in the row with plain keys only.
    QString key = QStringLiteral("stale");
    QCOMPARE(_db->uploadGroupOfTag(QStringLiteral("g"), &key), ended);
    QCOMPARE(key, fullKey);
    // The key is optional: a null pointer is accepted and the answer stays the same.
    QCOMPARE(_db->uploadGroupOfTag(QStringLiteral("g"), nullptr), ended);
}

// The call answers whether any task of the folder is still open, so a cancelled file does not hold
// the folder back but a failed one does.
void TestDbTables::isDirUploaded_data()
{
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<bool>("uploaded");
    QTest::newRow("all done or cancelled") << QList<int>{3, 5, 3} << true;
    QTest::newRow("one still running") << QList<int>{3, 1, 3} << false;
    QTest::newRow("one failed") << QList<int>{3, 4} << false;
    // A folder without tasks has no open ones and therefore counts as uploaded.
    QTest::newRow("no rows") << QList<int>{} << true;
}

void TestDbTables::isDirUploaded()
{
    QFETCH(QList<int>, states);
    QFETCH(bool, uploaded);
    for (int i = 0; i < states.size(); ++i) {
        FileTransferTask task = makeTask(QStringLiteral("t%1").arg(i), states.at(i));
        task.pid = QStringLiteral("g|dir|Top");
        QVERIFY(_db->insertTransferTask(task));
    }
    // A running task without the folder's pid; it must not influence the answer, least of all in
    // the row that has no folder tasks.
    QVERIFY(_db->insertTransferTask(makeTask(QStringLiteral("other"), 1)));
    QCOMPARE(_db->isDirUploaded(QStringLiteral("g|dir|Top")), uploaded);
}

void TestDbTables::tasksInTagStat()
{
    for (int i = 0; i < 3; ++i) {
        FileTransferTask task = makeTask(QStringLiteral("t%1").arg(i), 1);
        task.pid = QStringLiteral("g");
        // Three of these add up to 9,000,000,000, so the sum needs 64 bits as well as the single
        // value.
        task.file_size = 3'000'000'000LL;
        task.created = 77;
        QVERIFY(_db->insertTransferTask(task));
        // The transferred bytes need an update, because the insert does not store them. The three
        // tasks get 100, 200 and 300, which gives the 600 expected below.
        task.file_transferred = 100 * (i + 1);
        QVERIFY(_db->updateTransferTask(task));
    }
    // All the outputs may be left out, which turns the call into a plain success check.
    QVERIFY(_db->tasksInTagStat(QStringLiteral("g")));

    // Starting values that no correct answer here can equal, so an output that was not written is
    // noticed.
    qint64 count = -1, transferred = -1, size = -1;
    quint32 created = 1;
    QVERIFY(_db->tasksInTagStat(QStringLiteral("g"), &count, &transferred, &size, &created));
    QCOMPARE(count, qint64(3));
    QCOMPARE(transferred, qint64(600));
    QCOMPARE(size, qint64(9'000'000'000LL));
    QCOMPARE(created, quint32(77));

    // For an unknown tag the call still returns true but leaves count alone. Callers must set
    // their variables beforehand, as the return value does not tell the two cases apart.
    count = -1;
    QVERIFY(_db->tasksInTagStat(QStringLiteral("unknown"), &count));
    QCOMPARE(count, qint64(-1));

    // The tag holds running tasks only, so there is nothing to clear: the call succeeds and all
    // three stay.
    QVERIFY(_db->clearFinishedTransferTasksInTag(QStringLiteral("g")));
    QCOMPARE(_db->runningTransferTasks().size(), 3);
}

void TestDbTables::downloadedPath_data()
{
    // Each task: "id|pid|rid|path|created"; all done downloads of user u1 in session s.
    QTest::addColumn<QStringList>("tasks");
    QTest::addColumn<QString>("rid");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("topPath");
    // Both tasks carry the wanted rid, and the one created at 20 beats the one created at 10. For
    // a single file the top path is the file's own path.
    QTest::newRow("latest download wins")
        << QStringList{"a||r1|/d/old.txt|10", "b||r1|/d/new.txt|20"} << "r1" << "/d/new.txt" << "/d/new.txt";
    // The pid becomes "g|F1|Photos", with the folder's rid in the middle and its name last. The
    // top path is the file path cut off after the "Photos" part.
    QTest::newRow("file of a downloaded folder")
        << QStringList{"a|g|F1|Photos|/home/u/Downloads/Photos/2020/x.jpg|10"} << "F1"
        << "/home/u/Downloads/Photos/2020/x.jpg" << "/home/u/Downloads/Photos";
    // The letter "o" first occurs inside "/home", so a plain text search would cut the path too
    // early. The name has to match a whole path part, which gives "/home/o".
    QTest::newRow("folder name also inside a longer name")
        << QStringList{"a|g|F1|o|/home/o/x.jpg|10"} << "F1" << "/home/o/x.jpg" << "/home/o";
    // Without a part called "Gone" there is no place to cut, so the top path falls back to the
    // file path.
    QTest::newRow("folder name not in the path")
        << QStringList{"a|g|F1|Gone|/home/u/x.jpg|10"} << "F1" << "/home/u/x.jpg" << "/home/u/x.jpg";
    // "F12" contains "F1", but the rid between the separators must be equal, so nothing is found
    // and both results are empty.
    QTest::newRow("rid is matched whole")
        << QStringList{"a|g|F12|Top|/d/Top/x|10"} << "F1" << "" << "";
    QTest::newRow("nothing found") << QStringList{} << "r9" << "" << "";
}

void TestDbTables::downloadedPath()
{
    QFETCH(QStringList, tasks);
    QFETCH(QString, rid);
    QFETCH(QString, path);
    QFETCH(QString, topPath);
    for (const QString &text : tasks) {
        // The pid itself holds "|": the id is first, path and time are last.
        const QStringList parts = text.split(QLatin1Char('|'));
        FileTransferTask task = makeTask(parts.first(), FileTransferTask::Done, FileTransferTask::Download);
        task.sessionid = QStringLiteral("s");
        task.created = parts.last().toUInt();
        task.path = parts.at(parts.size() - 2);
        // A plain file with an empty pid splits into five parts. A folder entry splits into six,
        // because its pid takes up three of them, which mid(1, 3) joins again.
        if (parts.size() == 5) {
            task.rid = parts.at(2);
        } else {
            task.pid = parts.mid(1, 3).join(QLatin1Char('|'));
            // Gives the file a rid that no row asks for, so the task can be found only through the
            // folder rid in its pid.
            task.rid = QStringLiteral("file-") + parts.first();
        }
        QVERIFY(_db->insertTransferTask(task));
    }
    // The marker must be gone after either lookup, even when nothing is found; top is then empty.
    QString top = QStringLiteral("untouched");
    QCOMPARE(_db->getFileDownloadedPath(top, rid, QStringLiteral("u1"), QStringLiteral("s"), 1), path);
    QCOMPARE(top, topPath);
    top = QStringLiteral("untouched");
    // The second lookup takes two user ids in place of a user and a session, and must reach the
    // same result on the same rows.
    QCOMPARE(_db->getFileDownloadedPath2(top, rid, QStringLiteral("u0"), QStringLiteral("u1"), 1), path);
    QCOMPARE(top, topPath);
}

void TestDbTables::recentSessionsReplaceAndUnread()
{
    QVERIFY(_db->addSessions(makeSession(QStringLiteral("a"), 10, 3)));
    QVERIFY(_db->addSessions(makeSession(QStringLiteral("b"), 20, 5)));
    // Adding "a" again replaces its row: two sessions remain, unread is 1 and not 3 + 1, and the
    // new time 30 moves it ahead of "b" at 20.
    RecentSessionRecord replaced = makeSession(QStringLiteral("a"), 30, 1);
    replaced.session_photo = QStringLiteral("p.png");
    QVERIFY(_db->addSessions(replaced));

    RecentSessionRecordList sessions = _db->loadRecentSessions();
    QCOMPARE(sessions.size(), 2);
    QCOMPARE(sessions.first().session_id, QStringLiteral("a"));
    QCOMPARE(sessions.first().unread, 1);
    QCOMPARE(sessions.first().session_photo, QStringLiteral("p.png"));

    QVERIFY(!_db->updateSession(QStringLiteral("unknown"), 9));
    // An empty id is not an error here: the unread count of "a" drops from 1 to 0, although no
    // call names it. It runs before "b" is set to 4, so that value is read back untouched.
    QVERIFY(_db->updateSession(QString(), 0));
    QVERIFY(_db->updateSession(QStringLiteral("b"), 4));
    // Unlike the unread count, the name, photo and owner need a session id; an empty one is
    // refused and no row takes the text "lost".
    QVERIFY(!_db->updateSessionName(QString(), QStringLiteral("lost")));
    QVERIFY(!_db->updateSessionPhoto(QString(), QStringLiteral("lost")));
    QVERIFY(!_db->updateSessionOwnerId(QString(), QStringLiteral("lost")));
    QVERIFY(_db->updateSessionOwnerId(QStringLiteral("a"), QStringLiteral("owner")));
    sessions = _db->loadRecentSessions();
    QCOMPARE(sessions.at(0).unread, 0);
    QCOMPARE(sessions.at(1).unread, 4);
    QCOMPARE(sessions.at(0).owner_id, QStringLiteral("owner"));
    QCOMPARE(sessions.at(1).session_name, QStringLiteral("name b"));

    // Removal of an unknown session succeeds and leaves the others in place.
    QVERIFY(_db->removeSession(QStringLiteral("unknown")));
    QVERIFY(_db->removeSession(QStringLiteral("a")));
    QCOMPARE(_db->loadRecentSessions().size(), 1);
}

// Stores more sessions than one load returns and checks which ones are left out.
void TestDbTables::recentSessionsLimit()
{
    // 37 and 60 share no factor, so the times 1000 to 1059 each occur once but out of order: 1000,
    // 1037, 1014 and so on. Insertion order therefore cannot pass for time order.
    for (int i = 0; i < 60; ++i)
        QVERIFY(_db->addSessions(makeSession(QStringLiteral("s%1").arg(i), quint32(1000 + (i * 37) % 60))));
    const RecentSessionRecordList sessions = _db->loadRecentSessions();
    QCOMPARE(sessions.size(), 50);
    QCOMPARE(sessions.first().update_time, quint32(1059));
    // The newest 50 of 60 run from 1059 down to 1010; the ten oldest, 1000 to 1009, are dropped.
    QCOMPARE(sessions.last().update_time, quint32(1010));
    for (int i = 1; i < sessions.size(); ++i)
        QVERIFY(sessions.at(i - 1).update_time > sessions.at(i).update_time);
    RawDatabase raw(_dir->filePath(QStringLiteral("vek.db")));
    // The limit applies to loading only: all 60 rows are still in the table.
    QCOMPARE(raw.scalar(QStringLiteral("SELECT COUNT(*) FROM recent_session")).toInt(), 60);
}

// Filters add up the states they select: 14 is 2 + 4 + 8 and 17 is 1 + 16. Not every sum is
// accepted, though: 3 would be 1 + 2, yet it yields nothing.
void TestDbTables::syncLogFilters_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("1 successes") << 1 << QStringList{"\\s|1"};
    QTest::newRow("14 conflicts") << 14 << QStringList{"\\c2|2", "\\c4|4", "\\c8|8"};
    QTest::newRow("16 failures") << 16 << QStringList{"\\f|16"};
    QTest::newRow("17 log") << 17 << QStringList{"\\s|1", "\\f|16"};
    QTest::newRow("unknown filter") << 3 << QStringList{};
}

void TestDbTables::syncLogFilters()
{
    QFETCH(int, filter);
    QFETCH(QStringList, rows);
    // One entry per state, inserted in the order in which the expected lists name them.
    for (const auto &[path, state] : {std::pair{"\\s", 1}, {"\\c2", 2}, {"\\c4", 4}, {"\\c8", 8}, {"\\f", 16}})
        QVERIFY(_db->insertFileSyncLog(makeLog(QLatin1String(path), state)));
    const QList<FileSyncLog> logs = _db->findFileSyncLogList(filter);
    QCOMPARE(logRows(logs), rows);
    // Ids must rise, so the list runs from the oldest entry to the newest.
    for (int i = 1; i < logs.size(); ++i)
        QVERIFY(logs.at(i - 1).id < logs.at(i).id);
}

void TestDbTables::syncLogRemovalsAndClear()
{
    // An empty log has nothing to clear.
    QVERIFY(!_db->checkIsClearable());
    FileSyncLog folder = makeLog(QStringLiteral("\\dir"), 1);
    folder.is_dir = true;
    folder.flag = FileSyncLog::Renamed;
    folder.error_desc = QStringLiteral("重命名失败");
    folder.sync_timestamp = 4'000'000'000u;
    QVERIFY(_db->insertFileSyncLog(folder));
    const FileSyncLog read = _db->findFileSyncLogList(17).first();
    QVERIFY(!read.is_dir); // the list does not read the column back
    QCOMPARE(read.flag, int(FileSyncLog::Renamed));
    QCOMPARE(read.error_desc, folder.error_desc);
    QCOMPARE(read.sync_timestamp, folder.sync_timestamp);

    // The same path in several states, the same name in other case, and states inside and outside
    // the conflicts, so that each call below has a near miss it must spare.
    for (const auto &[path, state] : {std::pair{"\\a.txt", 1}, {"\\a.txt", 4}, {"\\a.txt", 16}, {"\\A.TXT", 1},
                                      {"\\b.txt", 2}, {"\\b.txt", 4}, {"\\z", 0}, {"\\y", 8}})
        QVERIFY(_db->insertFileSyncLog(makeLog(QLatin1String(path), state)));

    // Takes away states 1 and 4 of this path but keeps its failure in state 16. "\A.TXT" stays
    // too, as paths are compared with their case.
    QVERIFY(_db->removeFileSyncLogByItemPath(QStringLiteral("\\a.txt")));
    // Needs both path and state to match: the entry in state 4 goes, the one in state 2 stays.
    QVERIFY(_db->removeFileSyncLogByItemPatnAndConflict(makeLog(QStringLiteral("\\b.txt"), 4)));
    // The new path comes first and the old one second; the remaining "\b.txt" entry becomes
    // "\c.txt".
    QVERIFY(_db->updateItemPath(QStringLiteral("\\c.txt"), QStringLiteral("\\b.txt")));
    RawDatabase raw(_dir->filePath(QStringLiteral("vek.db")));
    const QString all = QStringLiteral("SELECT item_path, state FROM file_sync_log ORDER BY id");
    QCOMPARE(raw.rows(all), (QStringList{"\\dir|1", "\\a.txt|16", "\\A.TXT|1", "\\c.txt|2", "\\z|0", "\\y|8"}));

    QVERIFY(_db->checkIsClearable());
    // Leaves the conflicts, here states 2 and 8. State 0 is not a conflict and goes with the
    // successes and failures.
    QVERIFY(_db->clearFileSyncLogExceptConflict());
    QCOMPARE(raw.rows(all), (QStringList{"\\c.txt|2", "\\y|8"}));
    // Conflicts alone do not make the log clearable, since clearing would remove none of them; the
    // failure added next does.
    QVERIFY(!_db->checkIsClearable());

    QVERIFY(_db->insertFileSyncLog(makeLog(QStringLiteral("\\f"), 16)));
    QVERIFY(_db->checkIsClearable());
}

// Each retry of a run meets the same failures again: the page lists a file once per cause, at
// the time it was last met, and a newer id tells the engine that the run left failures.
void TestDbTables::syncLogFailureMetAgainIsOneRow()
{
    const auto log = [](const char *path, int state, const char *cause, quint32 time) {
        FileSyncLog row = makeLog(QLatin1String(path), state);
        row.error_desc = QString::fromUtf8(cause);
        row.sync_timestamp = time;
        return row;
    };
    // The same path with two causes, the same cause on two paths, and one success twice: none of
    // these replaces another, as the final table shows.
    for (const FileSyncLog &row : {log("\\a", 16, "磁盘空间不足", 1), log("\\a", 16, "没有权限", 2),
                                   log("\\b", 16, "磁盘空间不足", 3), log("\\a", 1, "", 4), log("\\a", 1, "", 5)})
        QVERIFY(_db->insertFileSyncLog(row));
    // Must be read before the repeated failure is added, to compare the ids on both sides of it.
    const int newest = _db->newestFileSyncLogId(SyncLogFailures);
    QVERIFY(_db->insertFileSyncLog(log("\\a", 16, "磁盘空间不足", 6)));
    QVERIFY(_db->newestFileSyncLogId(SyncLogFailures) > newest);

    RawDatabase raw(_dir->filePath(QStringLiteral("vek.db")));
    // The entry of time 1 is gone and its repeat stands last with time 6, so the old row was
    // replaced by a new one and not updated in place. Both successes of "\a" are kept.
    QCOMPARE(raw.rows(QStringLiteral("SELECT item_path, state, error_desc, sync_timestamp FROM file_sync_log ORDER BY id")),
             (QStringList{"\\a|16|没有权限|2", "\\b|16|磁盘空间不足|3", "\\a|1||4", "\\a|1||5",
                          "\\a|16|磁盘空间不足|6"}));
}

// The folder is the path up to its last slash. Backslashes separate only when the path has no
// slash; otherwise they belong to the file name. A path without either is its own folder.
void TestDbTables::localEditRecords_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::newRow("local path") << "/home/u/sync/.vek/localedit/report.docx" << "/home/u/sync/.vek/localedit";
    QTest::newRow("backslashes only") << "C:\\w\\report.docx" << "C:\\w";
    QTest::newRow("backslash inside a local name") << "/home/u/a\\b.txt" << "/home/u";
    QTest::newRow("no separator") << "report.docx" << "report.docx";
}

void TestDbTables::localEditRecords()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    FileTransferTask task;
    task.path = path;
    task.rid = QStringLiteral("r1");
    task.prid = QStringLiteral("p1");
    task.cid = QStringLiteral("c1");
    task.file_revision = 3;
    task.file_checksum = QStringLiteral("abc");
    task.modified = 4'000'000'000u;
    // For local edits this field holds the file operation: updateFileOperation(path, 2) below is
    // read back as sessionid "2".
    task.sessionid = QStringLiteral("1");
    QVERIFY(_db->insertFileEditLog(task));
    task.file_revision = 4;
    QVERIFY(_db->insertFileEditLog(task)); // one record per path: the second replaces it

    const auto tasks = _db->getTasksByFileDir(folder);
    // The result is keyed by full path, and the single key shows that the second insert added no
    // further record.
    QCOMPARE(tasks.keys(), QStringList{path});
    const FileTransferTask read = tasks.value(path);
    QCOMPARE(read.file_revision, 4);
    QCOMPARE(read.modified, task.modified);
    QCOMPARE(read.sessionid, QStringLiteral("1"));
    // The task was inserted without an id, so the record read back carries one of its own.
    QVERIFY(read.id != task.id);
    // The folder is matched with its case. The second half excuses a folder that has no lower-case
    // letters, where the upper-case form is the same text.
    QVERIFY(_db->getTasksByFileDir(folder.toUpper()).isEmpty() || folder == folder.toUpper());

    QVERIFY(_db->updateFileOperation(path, 2));
    QCOMPARE(_db->getTasksByFileDir(folder).value(path).sessionid, QStringLiteral("2"));
    QVERIFY(_db->removeFileEditByFilePath(path));
    QVERIFY(_db->getTasksByFileDir(folder).isEmpty());
}

void TestDbTables::localEditVersionCheck()
{
    FileTransferTask task;
    task.path = QStringLiteral("/w/a.docx");
    task.file_revision = 5;
    task.file_checksum = QStringLiteral("sum");
    QVERIFY(_db->insertFileEditLog(task));

    QVERIFY(_db->fileExistInEditDir(task.path, 5, QStringLiteral("sum")));
    // Asked twice on purpose: the first question must not use up or alter the record.
    QVERIFY(_db->fileExistInEditDir(task.path, 5, QStringLiteral("sum")));
    // A path without a record is answered with false, and the size check below shows that no
    // record was created for it.
    QVERIFY(!_db->fileExistInEditDir(QStringLiteral("/w/unknown"), 5, QStringLiteral("sum")));
    QCOMPARE(_db->getTasksByFileDir(QStringLiteral("/w")).size(), 1);
    // Asking changes nothing: a copy of another content may hold an edit not uploaded yet.
    QVERIFY(!_db->fileExistInEditDir(task.path, 6, QStringLiteral("sum")));
    QVERIFY(!_db->fileExistInEditDir(task.path, 5, QStringLiteral("edited")));
    QCOMPARE(_db->getTasksByFileDir(QStringLiteral("/w")).value(task.path).file_checksum, QStringLiteral("sum"));

    QVERIFY(_db->getFileEditDirs().isEmpty());
    QVERIFY(_db->insertFileEditDir(QStringLiteral("/w")));
    // Adding a directory again succeeds without a second entry, so three inserts leave two
    // directories.
    QVERIFY(_db->insertFileEditDir(QStringLiteral("/w")));
    QVERIFY(_db->insertFileEditDir(QStringLiteral("/v")));
    QCOMPARE(_db->getFileEditDirs().size(), 2);
    QVERIFY(_db->removeFileEditDir(QStringLiteral("/w")));
    QCOMPARE(_db->getFileEditDirs(), QStringList{QStringLiteral("/v")});
}

// A copy is current only for its own item at its version and checksum; asking changes nothing.
void TestDbTables::localEditCopyCurrency_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("rid");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("checksum");
    QTest::addColumn<bool>("current");
    QTest::newRow("same") << "/w/a.docx" << "r1" << 5 << "sum" << true;
    // Path, version and checksum all match, so only the rid can tell the two items apart.
    QTest::newRow("another sharer's item of that name") << "/w/a.docx" << "r2" << 5 << "sum" << false;
    QTest::newRow("older version") << "/w/a.docx" << "r1" << 4 << "sum" << false;
    QTest::newRow("changed copy") << "/w/a.docx" << "r1" << 5 << "other" << false;
    QTest::newRow("no record") << "/w/b.docx" << "r1" << 5 << "sum" << false;
}

// The stored record is the same for each row; only the question varies.
void TestDbTables::localEditCopyCurrency()
{
    QFETCH(QString, path);
    QFETCH(QString, rid);
    QFETCH(int, version);
    QFETCH(QString, checksum);
    QFETCH(bool, current);
    FileTransferTask task;
    task.path = QStringLiteral("/w/a.docx");
    task.rid = QStringLiteral("r1");
    task.file_revision = 5;
    task.file_checksum = QStringLiteral("sum");
    QVERIFY(_db->insertFileEditLog(task));

    QCOMPARE(_db->isCurrentEditCopy(path, rid, version, checksum), current);
    // The record stays, whatever was asked.
    QVERIFY(_db->isCurrentEditCopy(task.path, task.rid, 5, task.file_checksum));
    QVERIFY(_db->removeFileEditByFilePath(task.path));
}

void TestDbTables::filterFormats()
{
    // A new database already holds entries of type 0. They are read and not spelled out, so later
    // checks count relative to them.
    const QStringList defaults = _db->selectFilterFormatItems(0);
    QVERIFY(_db->updateFilterFormatItems({QStringLiteral(".a"), QStringLiteral(".b")}, 1));
    // An update replaces the whole list of its type and keeps the given order: ".a" and ".b" are
    // gone.
    QVERIFY(_db->updateFilterFormatItems({QStringLiteral(".tmp2"), QStringLiteral(".bak")}, 1));
    QCOMPARE(_db->selectFilterFormatItems(1), (QStringList{".tmp2", ".bak"}));
    // Type 2 reads both lists, type 0 first and then type 1. The next value, 3, selects nothing.
    QCOMPARE(_db->selectFilterFormatItems(2), (defaults + QStringList{".tmp2", ".bak"}));
    QVERIFY(_db->selectFilterFormatItems(3).isEmpty());

    // ".tmp" is already among the defaults. An insert does not drop duplicates, so the entry is
    // now there twice.
    QVERIFY(_db->insertFilterFormatItems({QStringLiteral(".tmp")}, 0));
    QCOMPARE(_db->selectFilterFormatItems(0).count(QStringLiteral(".tmp")), 2);
    QVERIFY(_db->insertFilterFormatItems({}, 0));
    // Entries are matched with their case, and ones that are not in the list are passed over
    // without an error, so both ".tmp" entries survive.
    QVERIFY(_db->removeFilterFormatItems({QStringLiteral(".TMP"), QStringLiteral(".none")}, 0));
    QCOMPARE(_db->selectFilterFormatItems(0).count(QStringLiteral(".tmp")), 2);
    // Removes both copies, the default one included, which is why type 0 ends with one entry fewer
    // than it began.
    QVERIFY(_db->removeFilterFormatItems({QStringLiteral(".tmp")}, 0));
    QCOMPARE(_db->selectFilterFormatItems(0).count(QStringLiteral(".tmp")), 0);

    // Replacing a list with an empty one clears that type and leaves the other alone.
    QVERIFY(_db->updateFilterFormatItems({}, 1));
    QVERIFY(_db->selectFilterFormatItems(1).isEmpty());
    QCOMPARE(_db->selectFilterFormatItems(0).size(), defaults.size() - 1);

    // A failing entry (NULL) in the middle leaves the list as it was.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("NOT NULL")));
    // A default QString is stored as NULL, which the column refuses. ".x" came before it and must
    // be undone as well.
    QVERIFY(!_db->insertFilterFormatItems({QStringLiteral(".x"), QString(), QStringLiteral(".y")}, 1));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("NOT NULL")));
    // Here an existing list is to be replaced, so the failure must also bring back the old entries
    // and not just discard ".x".
    QVERIFY(!_db->updateFilterFormatItems({QStringLiteral(".x"), QString()}, 0));
    QVERIFY(_db->selectFilterFormatItems(1).isEmpty());
    QCOMPARE(_db->selectFilterFormatItems(0).size(), defaults.size() - 1);
}

// Each name is a key into the table of calls in updateOfMissingRowFails(); a new update method
// needs an entry in both places.
void TestDbTables::updateOfMissingRowFails_data()
{
    QTest::addColumn<QString>("method");
    for (const char *method : {"updateTransferTask", "updateSession", "updateSessionName", "updateSessionPhoto",
                               "updateSessionOwnerId", "updateFileOperation", "updateMetadata", "setFileTransferred",
                               "setFileLastModified", "updateSyncerQueue by id", "updateSyncerQueue by path",
                               "setFileTransferred2", "setBlockList", "updateSyncerItemPath"})
        QTest::newRow(method) << QString::fromLatin1(method);
}

void TestDbTables::updateOfMissingRowFails()
{
    // Each call names one row that does not exist: nothing is changed, and the caller must
    // not take the write for done (a transfer's progress, a block list, a session's name).
    QFETCH(QString, method);
    const QString key = QStringLiteral("missing");
    // Id, rid and path are all unknown, so the queue update has no row to hit whether it searches
    // by id or by path.
    FSNode syncer;
    syncer.id = key;
    syncer.rid = key;
    syncer.item_path = QStringLiteral("\\missing.txt");
    // The lambdas only describe the calls; one of them runs per data row. They capture by
    // reference, which is fine because the map does not outlive key and syncer.
    const QMap<QString, std::function<bool()>> calls = {
        {"updateTransferTask", [&] { return _db->updateTransferTask(makeTask(key, FileTransferTask::Running)); }},
        {"updateSession", [&] { return _db->updateSession(key, 1); }},
        {"updateSessionName", [&] { return _db->updateSessionName(key, QStringLiteral("n")); }},
        {"updateSessionPhoto", [&] { return _db->updateSessionPhoto(key, QStringLiteral("p")); }},
        {"updateSessionOwnerId", [&] { return _db->updateSessionOwnerId(key, QStringLiteral("o")); }},
        {"updateFileOperation", [&] { return _db->updateFileOperation(key, 2); }},
        {"updateMetadata", [&] { return _db->updateMetadata(key, 0, 1, false, true); }},
        {"setFileTransferred", [&] { return _db->setFileTransferred(key, 1); }},
        {"setFileLastModified", [&] { return _db->setFileLastModified(key, 1); }},
        {"updateSyncerQueue by id", [&] { return _db->updateSyncerQueue(syncer, false); }},
        {"updateSyncerQueue by path", [&] { return _db->updateSyncerQueue(syncer, true); }},
        {"setFileTransferred2", [&] { return _db->setFileTransferred2(key, 1, 1); }},
        {"setBlockList", [&] { return _db->setBlockList(key, QStringLiteral("0"), 1, 1); }},
        {"updateSyncerItemPath", [&] { return _db->updateSyncerItemPath(key, QString(), QStringLiteral("\\x")); }},
    };
    // QMap::value() gives an empty function for an unknown key, and calling that would throw. This
    // check turns a misspelled name into an ordinary test failure.
    QVERIFY(calls.contains(method));
    QVERIFY(!calls.value(method)());
    RawDatabase raw(_dir->filePath(QStringLiteral("vek.db")));
    // The database is new for each row, so any count above zero means that an update inserted the
    // row it could not find.
    for (const char *table : {"file_transfer_task", "recent_session", "file_local_edit", "last_sync_snapshort",
                              "file_sync_progress"})
        QCOMPARE(raw.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).toInt(), 0);
}

// Creates a QCoreApplication without a GUI, so the tests run without a display. The moc file is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDbTables)
#include "tst_dbtables.moc"
