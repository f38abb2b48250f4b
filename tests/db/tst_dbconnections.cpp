// The connections behind UserDatabase: one per file and thread, shared by the objects of
// that thread, gone with the thread, with the file (removed, replaced, closed for good),
// and transactions of several objects nesting on it; the statements on a connection: values
// read back as they were written, placeholders, statements bound and run again.

#include "DbConnection.h"
#include "DbConnectionPool.h"
#include "DbStatement.h"
#include "DbTransaction.h"
#include "RawDatabase.h"
#include "UserDatabase.h"

#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <sqlite3.h>

#include <memory>

class TestDbConnections : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void objectsOfOneThreadShareItsConnection();
    void connectionEndsWithItsThread();
    void fileGoneOrClosedGetsNewConnection_data();
    void fileGoneOrClosedGetsNewConnection();
    void transactionsOfTwoObjectsNest();
    void refusedBeginAndCommitAreReported();
    void lookupLeavesNoOldSnapshotBehind();
    void sameTextRunsAgainWhileItsRowsAreRead();
    void valuesReadBackAsWritten_data();
    void valuesReadBackAsWritten();
    void placeholdersOfAStatement();

private:
    std::shared_ptr<DbConnection> scratchTable();
    QString dbPath() const { return _dir->filePath(QStringLiteral("vek.db")); }
    static bool addSession(UserDatabase &database, const QString &id);
    static QStringList sessionIds(UserDatabase &database);
    std::unique_ptr<QTemporaryDir> _dir;
};

void TestDbConnections::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
}

void TestDbConnections::cleanup()
{
    UserDatabase::closeFile(dbPath());
    _dir.reset();
}

bool TestDbConnections::addSession(UserDatabase &database, const QString &id)
{
    RecentSessionRecord record;
    record.session_id = id;
    return database.addSessions(record);
}

QStringList TestDbConnections::sessionIds(UserDatabase &database)
{
    QStringList ids;
    for (const RecentSessionRecord &record : database.loadRecentSessions())
        ids << record.session_id;
    ids.sort();
    return ids;
}

void TestDbConnections::objectsOfOneThreadShareItsConnection()
{
    QString name;
    {
        UserDatabase first(dbPath());
        QVERIFY(first.isOpen());
        name = first.connectionName();
        QVERIFY(addSession(first, QStringLiteral("s1")));
    }
    // Kept beyond its object: the next object of the file opens nothing.
    QVERIFY(QSqlDatabase::contains(name));
    UserDatabase second(dbPath());
    QCOMPARE(second.connectionName(), name);
    QCOMPARE(sessionIds(second), QStringList{QStringLiteral("s1")});
}

void TestDbConnections::connectionEndsWithItsThread()
{
    UserDatabase onThisThread(dbPath());
    QString first;
    QString second;
    bool wrote = false;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        {
            UserDatabase database(dbPath());
            first = database.connectionName();
            wrote = addSession(database, QStringLiteral("w"));
        }
        second = UserDatabase(dbPath()).connectionName();
    }));
    worker->start();
    QVERIFY(worker->wait(30000));
    QVERIFY(wrote);
    // Shared on the worker, its own there, and removed when the worker ended.
    QCOMPARE(second, first);
    QVERIFY(first != onThisThread.connectionName());
    QVERIFY(!QSqlDatabase::contains(first));
    QCOMPARE(sessionIds(onThisThread), QStringList{QStringLiteral("w")});
}

void TestDbConnections::fileGoneOrClosedGetsNewConnection_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("removed") << "removed";
    QTest::newRow("replaced by another file") << "replaced";
    QTest::newRow("closed for good (sign-out)") << "closed";
}

void TestDbConnections::fileGoneOrClosedGetsNewConnection()
{
    QFETCH(QString, change);
    QString old;
    {
        UserDatabase database(dbPath());
        old = database.connectionName();
        QVERIFY(addSession(database, QStringLiteral("old")));
    }
    if (change == QLatin1String("closed")) {
        UserDatabase::closeFile(dbPath());
    } else {
        QVERIFY(QFile::remove(dbPath()));
        if (change == QLatin1String("replaced")) {
            // Another file, without the tables, now at the path.
            RawDatabase raw(_dir->filePath(QStringLiteral("other.db")));
            QVERIFY(raw.exec(QStringLiteral("CREATE TABLE unrelated (a TEXT)")));
        }
        if (change == QLatin1String("replaced"))
            QVERIFY(QFile::rename(_dir->filePath(QStringLiteral("other.db")), dbPath()));
    }
    UserDatabase database(dbPath());
    QVERIFY(database.isOpen());
    QVERIFY(database.connectionName() != old);
    // The old connection no longer holds the old file open.
    QVERIFY(!QSqlDatabase::contains(old));
    // A file made anew (or a stranger's) has its tables checked and made.
    QVERIFY(addSession(database, QStringLiteral("new")));
    const QStringList expected = change == QLatin1String("closed")
        ? QStringList{QStringLiteral("new"), QStringLiteral("old")}
        : QStringList{QStringLiteral("new")};
    QCOMPARE(sessionIds(database), expected);
}

void TestDbConnections::transactionsOfTwoObjectsNest()
{
    UserDatabase outer(dbPath());
    UserDatabase inner(dbPath());
    QVERIFY(outer.initializeTempUnyncedTable());
    const QSqlDatabase connection = QSqlDatabase::database(outer.connectionName(), false);
    {
        DbTransaction transaction(connection, "test", "outer");
        QVERIFY(transaction.isActive());
        QVERIFY(addSession(outer, QStringLiteral("kept")));
        // Another object's all-or-nothing write inside the open transaction: its own part.
        QVERIFY(inner.updateUnsyncedItems({QVariantList{QStringLiteral("\\a.txt"), 1u}}));
        {
            DbTransaction undone(connection, "test", "inner");
            QVERIFY(undone.isActive());
            QVERIFY(addSession(inner, QStringLiteral("undone")));
            undone.rollback();
        }
        QVERIFY(transaction.commit());
    }
    QCOMPARE(sessionIds(outer), QStringList{QStringLiteral("kept")});
    QVERIFY(outer.isItemUnsynced(QStringLiteral("\\a.txt")));
    {
        DbTransaction transaction(connection, "test", "outer");
        QVERIFY(inner.updateUnsyncedItems({QVariantList{QStringLiteral("\\b.txt"), 1u}}));
        // Not committed: the inner object's committed part goes with it.
    }
    QVERIFY(!outer.isItemUnsynced(QStringLiteral("\\b.txt")));
    // Nothing is left open: another connection can write at once.
    RawDatabase raw(dbPath());
    QVERIFY(raw.exec(QStringLiteral("INSERT INTO recent_session (session_id) VALUES ('raw')")));
}

// A BEGIN the database refuses (another connection holds the write lock) and a COMMIT it
// refuses (rolled back by SQLite, as on a full disk) are failures with the database's
// message; neither leaves a transaction open or a write behind.
void TestDbConnections::refusedBeginAndCommitAreReported()
{
    UserDatabase database(dbPath());
    QVERIFY(database.initializeTempUnyncedTable());
    const QSqlDatabase connection = QSqlDatabase::database(database.connectionName(), false);
    {
        // Refused at once instead of after the busy wait.
        DbStatement noWait(connection, "test", "noWait");
        QVERIFY(noWait.execDirect(QStringLiteral("PRAGMA busy_timeout = 0")));
    }
    {
        RawDatabase other(dbPath());
        QVERIFY(other.exec(QStringLiteral("BEGIN IMMEDIATE")));
        DbTransaction refused(connection, "test", "busy");
        QVERIFY(!refused.isActive());
        QVERIFY2(refused.errorText().contains(QStringLiteral("locked")), qPrintable(refused.errorText()));
        QVERIFY(!refused.commit());
        QVERIFY(!DbTransaction::isOpenOn(connection));
        QVERIFY(other.exec(QStringLiteral("ROLLBACK")));
    }
    sqlite3 *handle = DbConnection::handleOf(connection);
    QVERIFY(handle);
    sqlite3_commit_hook(handle, [](void *) { return 1; }, nullptr);
    {
        DbTransaction refused(connection, "test", "full");
        QVERIFY(refused.isActive());
        QVERIFY(addSession(database, QStringLiteral("lost")));
        QVERIFY(!refused.commit());
        QVERIFY(!refused.errorText().isEmpty());
    }
    sqlite3_commit_hook(handle, nullptr, nullptr);
    QVERIFY(!DbTransaction::isOpenOn(connection));
    QVERIFY(sessionIds(database).isEmpty());
    DbTransaction next(connection, "test", "next");
    QVERIFY(next.isActive() && next.errorText().isEmpty());
    QVERIFY(addSession(database, QStringLiteral("kept")));
    QVERIFY(next.commit());
    QCOMPARE(sessionIds(database), QStringList{QStringLiteral("kept")});
}

void TestDbConnections::lookupLeavesNoOldSnapshotBehind()
{
    UserDatabase database(dbPath());
    FSNode node(QStringLiteral("\\a.txt"), false);
    node.rid = QStringLiteral("r1");
    QVERIFY(database.updateMetadata(node));
    // A lookup reads one row of its result and stops.
    QCOMPARE(database.getRidByItemPath(node.item_path), node.rid);
    // Another connection writes meanwhile; the next statement of this one sees it.
    RawDatabase raw(dbPath());
    QVERIFY(raw.exec(QStringLiteral("INSERT INTO recent_session (session_id) VALUES ('raw')")));
    QCOMPARE(sessionIds(database), QStringList{QStringLiteral("raw")});
}

void TestDbConnections::sameTextRunsAgainWhileItsRowsAreRead()
{
    UserDatabase database(dbPath());
    for (const QString &id : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
        QVERIFY(addSession(database, id));
    bool fresh = true;
    const std::shared_ptr<DbConnection> connection = DbConnectionPool::acquire(dbPath(), QString(), fresh);
    QVERIFY(!fresh);
    const QString text = QStringLiteral("SELECT session_id FROM recent_session WHERE session_id>=:from ORDER BY session_id");
    const auto ids = [&](const QString &from) {
        DbStatement query(connection->database(), connection->statements(), "test", "inner");
        QStringList found;
        if (query.run(text, {{QStringLiteral(":from"), from}}))
            while (query.next())
                found << query.text(0);
        return found;
    };
    // Run once: the outer statement below takes the prepared one from the cache.
    QCOMPARE(ids(QStringLiteral("c")), QStringList{QStringLiteral("c")});
    DbStatement outer(connection->database(), connection->statements(), "test", "outer");
    QVERIFY(outer.run(text, {{QStringLiteral(":from"), QStringLiteral("a")}}));
    QStringList read;
    // Each row the outer statement reads runs the same text twice more (the second time on
    // the statement the first gave back): none of them disturbs the outer one's rows.
    while (outer.next()) {
        read << outer.text(0);
        QCOMPARE(ids(QStringLiteral("b")), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
        QCOMPARE(ids(QStringLiteral("c")), QStringList{QStringLiteral("c")});
    }
    QCOMPARE(read, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

std::shared_ptr<DbConnection> TestDbConnections::scratchTable()
{
    bool fresh = false;
    std::shared_ptr<DbConnection> connection = DbConnectionPool::acquire(dbPath(), QString(), fresh);
    DbStatement create(connection->database(), connection->statements(), "test", "create");
    if (!create.execDirect(QStringLiteral("CREATE TABLE scratch (v, w)")))
        return nullptr;
    return connection;
}

void TestDbConnections::valuesReadBackAsWritten_data()
{
    QTest::addColumn<QVariant>("written");
    QTest::addColumn<QString>("storedAs");
    QTest::addColumn<QVariant>("read");
    QTest::addColumn<bool>("readsNull");
    const QDateTime time(QDate(2026, 12, 15), QTime(10, 0, 0, 123), Qt::UTC);
    QTest::newRow("null text is NULL") << QVariant(QString()) << "null" << QVariant(QVariant::String) << true;
    QTest::newRow("invalid value is NULL") << QVariant() << "null" << QVariant(QVariant::String) << true;
    QTest::newRow("empty text stays text") << QVariant(QLatin1String("")) << "text" << QVariant(QLatin1String(""))
                                           << false;
    QTest::newRow("text beyond ASCII") << QVariant(QStringLiteral("中文 😀\\a")) << "text"
                                       << QVariant(QStringLiteral("中文 😀\\a")) << false;
    QTest::newRow("int") << QVariant(-42) << "integer" << QVariant(qint64(-42)) << false;
    QTest::newRow("bool") << QVariant(true) << "integer" << QVariant(qint64(1)) << false;
    QTest::newRow("uint beyond int") << QVariant(4000000000u) << "integer" << QVariant(qint64(4000000000)) << false;
    QTest::newRow("qint64") << QVariant(qint64(1) << 40) << "integer" << QVariant(qint64(1) << 40) << false;
    QTest::newRow("bytes") << QVariant(QByteArray("a\0b", 3)) << "blob" << QVariant(QByteArray("a\0b", 3)) << false;
    QTest::newRow("date and time as ISO text") << QVariant(time) << "text"
                                               << QVariant(QStringLiteral("2026-12-15T10:00:00.123Z")) << false;
}

void TestDbConnections::valuesReadBackAsWritten()
{
    QFETCH(QVariant, written);
    QFETCH(QString, storedAs);
    QFETCH(QVariant, read);
    QFETCH(bool, readsNull);
    const std::shared_ptr<DbConnection> connection = scratchTable();
    QVERIFY(connection);
    DbStatement query(connection->database(), connection->statements(), "test", __func__);
    QVERIFY(query.run(QStringLiteral("INSERT INTO scratch (v) VALUES (:v)"), {{QStringLiteral(":v"), written}}));
    QVERIFY(query.run(QStringLiteral("SELECT v, typeof(v) FROM scratch"), {}));
    QVERIFY(query.next());
    QCOMPARE(query.text(1), storedAs);
    QCOMPARE(query.value(0), read);
    QCOMPARE(query.value(0).userType(), read.userType());
    QCOMPARE(query.isNull(0), readsNull);
    QCOMPARE(query.text(0).isNull(), readsNull);
    QCOMPARE(query.text(0), read.toString());
    QVERIFY(!query.next());
}

void TestDbConnections::placeholdersOfAStatement()
{
    const std::shared_ptr<DbConnection> connection = scratchTable();
    QVERIFY(connection);
    DbStatement query(connection->database(), connection->statements(), "test", __func__);
    // One statement bound and run again for each row: every row gets its own values.
    QVERIFY(query.prepare(QStringLiteral("INSERT INTO scratch (v, w) VALUES (:v, :v || :w)")));
    for (const QString &value : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
        query.bind(QStringLiteral(":v"), value);
        query.bind(QStringLiteral(":w"), QStringLiteral("!"));
        // A name the text does not use changes nothing.
        query.bind(QStringLiteral(":unused"), 1);
        QVERIFY(query.exec());
    }
    const auto rows = [&] {
        QStringList found;
        if (query.run(QStringLiteral("SELECT v, w FROM scratch ORDER BY v"), {}))
            while (query.next())
                found << query.text(0) + QLatin1Char('=') + query.text(1);
        return found;
    };
    QCOMPARE(rows(), (QStringList{QStringLiteral("a=a!"), QStringLiteral("b=b!"), QStringLiteral("c=c!")}));
    // A placeholder left without a value fails the statement instead of writing NULL.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Parameter count mismatch")));
    QVERIFY(!query.run(QStringLiteral("INSERT INTO scratch (v, w) VALUES (:v, :w)"), {{QStringLiteral(":v"), 1}}));
    // So does a text of two statements, of which the second would not run.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("multiple statements")));
    QVERIFY(!query.execDirect(QStringLiteral("DELETE FROM scratch; DELETE FROM scratch")));
    QCOMPARE(rows().size(), 3);
}

QTEST_GUILESS_MAIN(TestDbConnections)
#include "tst_dbconnections.moc"
