#include "StatusService.h"

#include "CRegistry.h"
#include "LogCapture.h"
#include "PrivateLocalServer.h"
#include "ShellExtensionClient.h"
#include "SyncFolderFixture.h"
#include "TestSettingsSandbox.h"
#include "UserDatabase.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

const wchar_t *const kTargetKey = L"CLSID\\{2D744CA6-144C-4E07-B42E-85BBAC321C44}\\Instance\\InitPropertyBag";

// A sync folder with its database and the status service on it, alone: no engine or
// change handler changes the unsynced rows the test writes.
class StatusServiceFixture
{
public:
    StatusServiceFixture() = default;
    ~StatusServiceFixture() { stop(); }

    void start(const QString &socketName = cacheStatusPipeName())
    {
        service = std::make_unique<StatusService>(sync.syncDir(), socketName);
        service->start();
    }
    // The service listens once its socket file is there.
    bool waitUntilListening()
    {
        QDeadlineTimer deadline(30000);
        while (!QFileInfo::exists(socketPath()) && !deadline.hasExpired())
            QTest::qWait(10);
        return QFileInfo::exists(socketPath());
    }
    void stop()
    {
        if (!service)
            return;
        service->quit();
        service->wait();
        service.reset();
    }
    QString socketPath() const { return PrivateLocalServer::socketPath(service->socketName()); }
    // "<sync>" in a path stands for the sync folder.
    QString expand(const QString &path) const
    {
        return QString(path).replace(QLatin1String("<sync>"), sync.syncDir());
    }
    // The same for item paths, with "\" between names.
    QString expandItem(const QString &itemPath) const
    {
        QString syncAsItem = sync.syncDir();
        syncAsItem.replace(QLatin1Char('/'), QLatin1Char('\\'));
        return QString(itemPath).replace(QLatin1String("<sync>"), syncAsItem);
    }
    bool addUnsyncedRow(const QString &itemPath)
    {
        return UserDatabase(sync.databasePath()).updateUnsyncedItem(expandItem(itemPath), 1, 1);
    }
    // One request on a connection of its own.
    int ask(const QString &fullPath, quint32 header = 0)
    {
        ShellExtensionClient client(socketPath());
        if (!client.open())
            return -100;
        return client.askStatus(expand(fullPath), header);
    }

    TestSettingsSandbox sandbox;
    SyncFolderFixture sync;
    std::unique_ptr<StatusService> service;
};

} // namespace

// The status socket answers a file-manager extension's requests for the overlay state of the
// items of the sync folder, one byte per request, and closes the connection for anything that
// is not an item of that folder.
class TestStatusService : public QObject
{
    Q_OBJECT

private slots:
    void statusTable_data();
    void statusTable();
    void unreadableDatabaseAnswers3_data();
    void unreadableDatabaseAnswers3();
    void cutFrameGetsNothingServiceGoesOn();
    void manyRequestsAndClients();
    void clientsBeyondTheCapAreClosed();
    void namesForTargets_data();
    void namesForTargets();
    void endsWithAClientMidFrame();
    void endsRightAfterItsStart();
    void refusedSocketFolderStillStartsAndEnds();
};

void TestStatusService::statusTable_data()
{
    QTest::addColumn<QStringList>("entries");  // made in the sync folder; "x/" is a folder
    QTest::addColumn<QStringList>("unsynced"); // item paths with a row in the unsynced table
    QTest::addColumn<QStringList>("filters");  // the server's filtered extensions
    QTest::addColumn<QString>("asked");        // "<sync>" is the sync folder
    QTest::addColumn<quint32>("header");
    QTest::addColumn<bool>("terminated");      // the path field holds a zero unit
    QTest::addColumn<int>("expected");         // reply byte, or -1: closed without one

    const QStringList none;
    const QStringList tmp{QStringLiteral(".tmp")};
    const int closed = ShellExtensionClient::Closed;
    QTest::newRow("Office lock file") << QStringList{"~$a.docx"} << QStringList{"\\~$a.docx"} << none
                                      << "<sync>/~$a.docx" << 0u << true << 1;
    QTest::newRow("thumbnail cache in capitals, in a sub-folder")
        << QStringList{"sub/THUMBS.DB"} << none << none << "<sync>/sub/THUMBS.DB" << 0u << true << 1;
    QTest::newRow("Desktop.ini in a sub-folder") << QStringList{"sub/desktop.INI"} << none << none
                                                 << "<sync>/sub/desktop.INI" << 0u << true << 1;
    QTest::newRow("filtered extension in another case") << QStringList{"a.TMP"} << QStringList{"\\a.TMP"} << tmp
                                                         << "<sync>/a.TMP" << 0u << true << 1;
    QTest::newRow("filtered extension of a missing file") << none << none << tmp << "<sync>/gone.tmp" << 0u << true << 1;
    QTest::newRow("folder named with a filtered extension, synced")
        << QStringList{"f.tmp/"} << none << tmp << "<sync>/f.tmp" << 0u << true << 2;
    QTest::newRow("folder named with a filtered extension, unsynced")
        << QStringList{"f.tmp/"} << QStringList{"\\f.tmp"} << tmp << "<sync>/f.tmp" << 0u << true << 3;
    QTest::newRow("unsynced file") << QStringList{"docs/a.txt"} << QStringList{"\\docs\\a.txt"} << none
                                   << "<sync>/docs/a.txt" << 0u << true << 3;
    QTest::newRow("parent folder of an unsynced file")
        << QStringList{"docs/a.txt"} << QStringList{"\\docs\\a.txt"} << none << "<sync>/docs" << 0u << true << 3;
    QTest::newRow("sibling of an unsynced file") << QStringList{"docs/a.txt", "docs/b.txt"} << QStringList{"\\docs\\a.txt"}
                                                 << none << "<sync>/docs/b.txt" << 0u << true << 2;
    QTest::newRow("folder whose name begins like an unsynced one")
        << QStringList{"doc/", "docs/a.txt"} << QStringList{"\\docs\\a.txt"} << none << "<sync>/doc" << 0u << true << 2;
    QTest::newRow("synced file") << QStringList{"b.txt"} << none << none << "<sync>/b.txt" << 0u << true << 2;
    QTest::newRow("header all ones, synced") << QStringList{"b.txt"} << none << none << "<sync>/b.txt" << 0xFFFFFFFFu
                                             << true << 2;
    QTest::newRow("header all ones, unsynced") << QStringList{"b.txt"} << QStringList{"\\b.txt"} << none
                                               << "<sync>/b.txt" << 0xFFFFFFFFu << true << 3;
    QTest::newRow("'..' staying inside") << QStringList{"docs/", "b.txt"} << QStringList{"\\b.txt"} << none
                                         << "<sync>/docs/../b.txt" << 0u << true << 3;
    // The sync folder's path deeper down is a name like any other: it stays in the item path.
    QTest::newRow("sync folder path repeated deeper down")
        << none << QStringList{"\\in<sync>\\c.txt"} << none << "<sync>/in<sync>/c.txt" << 0u << true << 3;
    QTest::newRow("the sync folder itself") << none << QStringList{"\\x"} << none << "<sync>" << 0u << true << closed;
    QTest::newRow("the sync folder with a slash") << none << none << none << "<sync>/" << 0u << true << closed;
    QTest::newRow("outside") << none << none << none << "/tmp/x" << 0u << true << closed;
    QTest::newRow("sibling folder sharing the prefix") << none << none << none << "<sync>2/a" << 0u << true << closed;
    QTest::newRow("'..' leaving the folder") << none << none << none << "<sync>/a/../../x" << 0u << true << closed;
    QTest::newRow("empty path") << none << none << none << "" << 0u << true << closed;
    QTest::newRow("path field without a zero unit")
        << QStringList{"b.txt"} << none << none << "<sync>/b.txt" << 0u << false << closed;
}

void TestStatusService::statusTable()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, unsynced);
    QFETCH(QStringList, filters);
    QFETCH(QString, asked);
    QFETCH(quint32, header);
    QFETCH(bool, terminated);
    QFETCH(int, expected);

    StatusServiceFixture fixture;
    QVERIFY(fixture.sync.isValid());
    for (const QString &entry : entries) {
        if (entry.endsWith(QLatin1Char('/')))
            QVERIFY(fixture.sync.local().createFolder(entry.chopped(1)));
        else
            QVERIFY(fixture.sync.local().create(entry, "content"));
    }
    for (const QString &row : unsynced)
        QVERIFY(fixture.addUnsyncedRow(row));
    fixture.sync.session().setWebFilterFormats(filters);
    fixture.start();
    QVERIFY(fixture.waitUntilListening());

    ShellExtensionClient client(fixture.socketPath());
    QVERIFY(client.open());
    QVERIFY(client.send(ShellExtensionClient::statusFrame(fixture.expand(asked), header, terminated)));
    QCOMPARE(client.readByte(), expected);
    if (expected == ShellExtensionClient::Closed)
        QVERIFY(client.waitForClosed());
}

void TestStatusService::unreadableDatabaseAnswers3_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("unsynced table missing") << QStringLiteral("table");
    QTest::newRow("database file missing") << QStringLiteral("file");
}

void TestStatusService::unreadableDatabaseAnswers3()
{
    // A lookup that fails is never reported as synced.
    QFETCH(QString, damage);
    StatusServiceFixture fixture;
    QVERIFY(fixture.sync.local().create(QStringLiteral("b.txt"), "content"));
    const QString database = fixture.sync.databasePath();
    if (damage == QLatin1String("table")) {
        QVERIFY(UserDatabase(database).unintializeTempUnsyncedTable());
    } else {
        UserDatabase::closeFile(database);
        QVERIFY(QFile::remove(database));
    }
    fixture.start();
    QVERIFY(fixture.waitUntilListening());

    QCOMPARE(fixture.ask(QStringLiteral("<sync>/b.txt")), 3);
    // Asking never makes a missing database anew.
    if (damage == QLatin1String("file"))
        QVERIFY(!QFileInfo::exists(database));
}

void TestStatusService::cutFrameGetsNothingServiceGoesOn()
{
    StatusServiceFixture fixture;
    QVERIFY(fixture.sync.local().create(QStringLiteral("b.txt"), "content"));
    fixture.start();
    QVERIFY(fixture.waitUntilListening());
    LogCapture log;

    {
        ShellExtensionClient cut(fixture.socketPath());
        QVERIFY(cut.open());
        QVERIFY(cut.send(ShellExtensionClient::statusFrame(fixture.expand(QStringLiteral("<sync>/b.txt"))).left(300)));
        cut.close();
    }
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("Receive status fail")), 30000);
    QCOMPARE(fixture.ask(QStringLiteral("<sync>/b.txt")), 2);
}

void TestStatusService::manyRequestsAndClients()
{
    StatusServiceFixture fixture;
    QVERIFY(fixture.sync.local().create(QStringLiteral("b.txt"), "content"));
    QVERIFY(fixture.sync.local().create(QStringLiteral("c.txt"), "content"));
    QVERIFY(fixture.addUnsyncedRow(QStringLiteral("\\c.txt")));
    fixture.start();
    QVERIFY(fixture.waitUntilListening());

    // One connection, many requests: sent at once, they arrive in pieces of any size.
    ShellExtensionClient client(fixture.socketPath());
    QVERIFY(client.open());
    QByteArray requests;
    for (int i = 0; i < 50; ++i)
        requests += ShellExtensionClient::statusFrame(fixture.expand(i % 2 ? "<sync>/c.txt" : "<sync>/b.txt"));
    QVERIFY(client.send(requests));
    for (int i = 0; i < 50; ++i)
        QCOMPARE(client.readByte(), i % 2 ? 3 : 2);
    client.close();

    // More clients in turn than may be connected at once: each one that leaves is removed.
    for (int i = 0; i < StatusService::MaxClients + 45; ++i)
        QCOMPARE(fixture.ask(QStringLiteral("<sync>/b.txt")), 2);
}

void TestStatusService::clientsBeyondTheCapAreClosed()
{
    StatusServiceFixture fixture;
    QVERIFY(fixture.sync.local().create(QStringLiteral("b.txt"), "content"));
    fixture.start();
    QVERIFY(fixture.waitUntilListening());
    LogCapture log;

    std::vector<std::unique_ptr<ShellExtensionClient>> clients;
    for (int i = 0; i < StatusService::MaxClients; ++i) {
        clients.push_back(std::make_unique<ShellExtensionClient>(fixture.socketPath()));
        QVERIFY(clients.back()->open());
    }
    // Each of them is served, so each is counted by the service.
    QCOMPARE(clients.front()->askStatus(fixture.expand(QStringLiteral("<sync>/b.txt"))), 2);
    QCOMPARE(clients.back()->askStatus(fixture.expand(QStringLiteral("<sync>/b.txt"))), 2);

    ShellExtensionClient oneTooMany(fixture.socketPath());
    QVERIFY(oneTooMany.open());
    QVERIFY(oneTooMany.waitForClosed());
    QVERIFY(log.contains(QStringLiteral("are connected already")));

    // A place that comes free is taken again (once the service has seen the client leave).
    clients.front()->close();
    int answer = ShellExtensionClient::Closed;
    const auto answeredOnce = [&] {
        if (answer != 2)
            answer = fixture.ask(QStringLiteral("<sync>/b.txt"));
        return answer == 2;
    };
    QTRY_VERIFY_WITH_TIMEOUT(answeredOnce(), 30000);
}

void TestStatusService::namesForTargets_data()
{
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("name");
    QTest::newRow("no entry") << false << QString() << QStringLiteral("VEKCache");
    QTest::newRow("empty Target") << true << QString() << QStringLiteral("VEKCache");
    QTest::newRow("ASCII folder") << true << QStringLiteral("/data/sync")
                                  << QStringLiteral("VEKCache-207eb04652b872ea59b16935a9cdf3d643ce42ae");
    QTest::newRow("folder with CJK names, hashed as UTF-8")
        << true << QStringLiteral("/home/陈/书匣同步盘") << QStringLiteral("VEKCache-93d0b26d021484d28aff406bc7180ca37027ad1a");
}

void TestStatusService::namesForTargets()
{
    QFETCH(bool, written);
    QFETCH(QString, target);
    QFETCH(QString, name);
    StatusServiceFixture fixture;
    QVERIFY(fixture.sync.local().create(QStringLiteral("b.txt"), "content"));
    if (written) {
        CRegistry key(HKEY_CLASSES_ROOT, kTargetKey, KEY_ALL_ACCESS, true);
        const std::wstring value = target.toStdWString();
        QCOMPARE(key.setStringValue(value.c_str(), L"Target"), long(ERROR_SUCCESS));
    }
    QCOMPARE(cacheStatusPipeName(), name);

    // The service listens on that name.
    fixture.start();
    QVERIFY(fixture.waitUntilListening());
    QCOMPARE(QFileInfo(fixture.socketPath()).fileName(), name);
    QCOMPARE(fixture.ask(QStringLiteral("<sync>/b.txt")), 2);
}

void TestStatusService::endsWithAClientMidFrame()
{
    // No terminate(): quit() ends the loop even while a client holds half a request, and the
    // client and the socket file go with it.
    StatusServiceFixture fixture;
    fixture.start();
    QVERIFY(fixture.waitUntilListening());
    const QString socketPath = fixture.socketPath();
    ShellExtensionClient client(socketPath);
    QVERIFY(client.open());
    QVERIFY(client.send(ShellExtensionClient::statusFrame(fixture.expand(QStringLiteral("<sync>/b.txt"))).left(100)));
    ShellExtensionClient idle(socketPath);
    QVERIFY(idle.open());
    LogCapture log;
    // An answer on the later connection: the service has taken both.
    QCOMPARE(idle.askStatus(fixture.expand(QStringLiteral("<sync>/x"))), 2);

    fixture.stop();
    QVERIFY(client.waitForClosed());
    QVERIFY(idle.waitForClosed());
    QVERIFY(!QFileInfo::exists(socketPath));
    QVERIFY2(log.contains(QStringLiteral("There are 2 threads response to status request of explorer.")),
             qPrintable(log.lines().join(QLatin1Char('\n'))));
}

void TestStatusService::endsRightAfterItsStart()
{
    // A login that ends at once: a quit() that comes before the loop runs still ends it, and
    // no socket file stays behind.
    StatusServiceFixture fixture;
    for (int i = 0; i < 20; ++i) {
        fixture.start();
        fixture.stop();
    }
    QVERIFY(QDir(fixture.sandbox.runtimeDir() + QStringLiteral("/vek")).isEmpty());
}

void TestStatusService::refusedSocketFolderStillStartsAndEnds()
{
    // The login goes on without overlays: the thread starts (the hub's sign of readiness) and
    // ends as usual.
    StatusServiceFixture fixture;
    const QString folder = fixture.sandbox.runtimeDir() + QStringLiteral("/vek");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                              | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    LogCapture log;
    fixture.start();
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("is not available")), 30000);
    QVERIFY(fixture.service->isRunning());
    QVERIFY(QDir(folder).isEmpty());
    fixture.stop();
}

QTEST_GUILESS_MAIN(TestStatusService)
#include "tst_statusservice.moc"
