/*
 * Talks to a running ContextMenuService over its local socket and compares the signals it raises
 * with expected lines of text. One synced folder, with links leading out of it, serves the whole
 * run, while init starts a fresh service for a test row and cleanup destroys it. Signals land in
 * _raised as formatted lines, so one comparison covers content, number and order. Silence cannot
 * be waited for, so many tests finish with a sentinel command whose line shows that everything
 * sent before it on that connection is done. Tests that change the shared folder or session
 * restore them through scope guards, because later tests rely on both.
 */
#include "CommandSyncFolder.h"
#include "ContextMenuResponse.h"
#include "ContextMenuService.h"
#include "LocalServicesHub.h"
#include "LogCapture.h"
#include "PrivateLocalServer.h"
#include "ShellExtensionClient.h"
#include "SyncFolderFixture.h"
#include "TestSettingsSandbox.h"

#include <QLocalServer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <memory>
#include <vector>

#include <unistd.h>

namespace {

// What the session shows while somebody is signed in: a hub is there.
class SignedInHub : public LocalServicesHub
{
public:
    bool isRunning() const override { return true; }
    // There is no engine to ask, so the ids the tests expect have to be found without one.
    SyncEngine *syncEngine() const override { return nullptr; }
};

// An empty list gives an empty string, which is why expected lines contain bare parts such as
// "files= folders=".
QString joined(const QStringList &list)
{
    return list.join(QLatin1Char(','));
}

} // namespace

// The command socket as a file-manager extension uses it: item paths in, the matching
// server ids out as signals on the GUI thread, never a byte back.
class TestContextMenuService : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase once, init and cleanup around each test row, and a _data slot
    // before the slot it is named after. The _data slots run after initTestCase, so they can
    // already ask for ids.
    void initTestCase();
    void init();
    void cleanup();

    void commands_data();
    void commands();
    void messagesSplitAndJoinedAcrossWrites();
    void lengthLimit_data();
    void lengthLimit();
    void emptyMessageEndsTheConnection();
    void pathsLeavingTheSyncFolderAreRefused_data();
    void pathsLeavingTheSyncFolderAreRefused();
    void loggedOutRaisesNothingAndKeepsListening();
    void folderWithoutDatabaseGivesNoIdsAndStaysAsItIs();
    void pathsAreResolvedInTheFolderHandedOverNotTheSessions();
    void finishedClientsAreRemovedAtOnce();
    void clientsBeyondTheLimitAreClosed();
    void stopsWithAClientMidMessage();
    void bytesBeforeTheResponseAreServed();
    void commandSocketNames_data();
    void commandSocketNames();

private:
    // Needs the fixture that initTestCase creates, so it must not be called earlier.
    QString rid(const QString &treePath) const { return _sync->ridOf(treePath); }
    // A client on the running service's socket (the service may still be setting it up).
    std::unique_ptr<ShellExtensionClient> connectClient();
    // A command that always raises a signal: once its line is in, every earlier message of
    // the same connection has been served.
    QByteArray sentinel() const { return ShellExtensionClient::commandMessage(3, QStringLiteral(R"(\docs)")); }
    // Tests wait for this line with contains(), so no other command in such a test may ask for the
    // version history of docs, or the wait would end too early.
    QString sentinelLine() const { return QStringLiteral("version ") + rid(QStringLiteral("docs")); }

    // Members are destroyed in reverse order of declaration, so the settings sandbox outlasts the
    // fixture and the service goes before the folder and the hub.
    TestSettingsSandbox _sandbox;
    std::unique_ptr<SyncFolderFixture> _sync;
    // Where the links of the sync folder lead out to.
    QTemporaryDir _outside;
    // The folder the service is handed, as a login hands it.
    std::shared_ptr<CommandSyncFolder> _folder = std::make_shared<CommandSyncFolder>();
    // The session is given only the address of this object, so it is a member and not a local of
    // initTestCase.
    SignedInHub _hub;
    // Set only between init and cleanup; stopsWithAClientMidMessage empties it earlier itself.
    std::unique_ptr<ContextMenuService> _service;
    // Every signal of the service, in order, one line each.
    QStringList _raised;
};

void TestContextMenuService::initTestCase()
{
    _sync = std::make_unique<SyncFolderFixture>();
    QVERIFY(_sync->isValid());
    // "escape/passwd" has to be an ordinary file in an ordinary folder at this point, so that it
    // is recorded before the link takes its place.
    for (const QString &file : {"a.txt", "b.txt", "c.txt", "文档.txt", "docs/d.txt", "escape/passwd"})
        QVERIFY(_sync->local().create(file, "x"));
    // Must come before the links are made: what is recorded is the tree as it stands here, so
    // "dangling" and "inside-link" are unknown to the records.
    QVERIFY(_sync->markAllSynced());
    // Recorded as synced, "escape" has since become a link out of the folder; more links:
    // one that leads nowhere, one that stays inside.
    QVERIFY(_outside.isValid());
    // QFile::link does not replace an existing entry, so the real folder has to go first.
    QVERIFY(_sync->local().remove("escape"));
    QVERIFY(QFile::link(_outside.path(), _sync->localPath("escape")));
    QVERIFY(QFile::link(_outside.filePath("gone"), _sync->localPath("dangling")));
    QVERIFY(QFile::link(_sync->localPath("docs"), _sync->localPath("inside-link")));
    // The target of \escape\passwd really exists, so a refusal of that path cannot be put down to
    // a missing file.
    QFile secret(_outside.filePath(QStringLiteral("passwd")));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    _sync->activate();
    // The service shares this object through the shared pointer, so a later set() in a test
    // reaches a service that is already running.
    _folder->set(_sync->syncDir());
    _sync->session().setCacheService(&_hub);
}

void TestContextMenuService::init()
{
    _raised.clear();
    _service = std::make_unique<ContextMenuService>(_folder);
    // With the test object as context, the lambdas run in its thread, so _raised needs no lock. It
    // also means that signals from another thread arrive only while the event loop runs, as it
    // does inside QTest::qWait and the QTRY macros.
    connect(_service.get(), &ContextMenuCommands::shareFileSignal, this, [this](const QStringList &ids, const QStringList &paths) {
        _raised << QStringLiteral("share ids=%1 paths=%2").arg(joined(ids), joined(paths));
    });
    connect(_service.get(), &ContextMenuCommands::sendFileSignal, this, [this](const QStringList &ids, const QStringList &paths) {
        _raised << QStringLiteral("send ids=%1 paths=%2").arg(joined(ids), joined(paths));
    });
    connect(_service.get(), &ContextMenuCommands::createOutChainSignal, this,
            [this](const QStringList &fileIds, const QStringList &folderIds, const QStringList &paths) {
                _raised << QStringLiteral("link files=%1 folders=%2 paths=%3").arg(joined(fileIds), joined(folderIds), joined(paths));
            });
    connect(_service.get(), &ContextMenuCommands::showFileVersionSignal, this,
            [this](const QString &id) { _raised << QStringLiteral("version ") + id; });
    // Started only after the connections are made, so that no signal can be missed.
    _service->start();
}

void TestContextMenuService::cleanup()
{
    // Gives up the socket name before the next init starts another service on it. A reset of an
    // already empty pointer does nothing, so a test may destroy the service itself.
    _service.reset();
}

// Tries up to 200 times with 50 ms between attempts, about 10 seconds of waiting. The client is
// returned even if none succeeded, so it is never null but may be closed; callers find out through
// isOpen() or a failing send().
std::unique_ptr<ShellExtensionClient> TestContextMenuService::connectClient()
{
    const QString path = PrivateLocalServer::socketPath(cacheCommandPipeName());
    auto client = std::make_unique<ShellExtensionClient>(path);
    for (int attempt = 0; attempt < 200 && !client->open(); ++attempt)
        QTest::qWait(50);
    return client;
}

void TestContextMenuService::commands_data()
{
    // The rows show the numbering: 0 is share, 1 is send, 2 is the link command and 3 is version
    // history. Share and send leave unknown paths out of both lists, so ids and paths keep
    // matching by position; the link command keeps all non-empty paths.
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("paths");
    QTest::addColumn<QStringList>("raised");

    const QString a = rid("a.txt");
    const QString b = rid("b.txt");
    QTest::newRow("share: an unknown path is dropped")
        << 0 << R"(\unknown.txt|\a.txt)" << QStringList{"share ids=" + a + R"( paths=\a.txt)"};
    QTest::newRow("send: ids in the order of the paths")
        << 1 << R"(\b.txt|\a.txt)" << QStringList{"send ids=" + b + "," + a + R"( paths=\b.txt,\a.txt)"};
    QTest::newRow("share: no known path raises nothing") << 0 << R"(\x|\y)" << QStringList{};
    QTest::newRow("share: a name in another letter case is another item") << 0 << R"(\A.TXT)" << QStringList{};
    QTest::newRow("share: non-ASCII name")
        << 0 << R"(\文档.txt)" << QStringList{"share ids=" + rid("文档.txt") + R"( paths=\文档.txt)"};
    QTest::newRow("link: unknown paths stay, without ids")
        << 2 << R"(\x|\y)" << QStringList{R"(link files= folders= paths=\x,\y)"};
    // Four paths give two file ids, one folder id and one unknown item, and the path list still
    // holds all four in the order sent.
    QTest::newRow("link: files and folders apart")
        << 2 << R"(\a.txt|\docs|\docs\d.txt|\x)"
        << QStringList{QStringLiteral(R"(link files=%1,%2 folders=%3 paths=\a.txt,\docs,\docs\d.txt,\x)")
                           .arg(a, rid("docs/d.txt"), rid("docs"))};
    // b.txt comes first in the message though not in the alphabet, so the id has to follow the
    // order of the paths.
    QTest::newRow("version: the first of three ids") << 3 << R"(\b.txt|\a.txt|\c.txt)" << QStringList{"version " + b};
    QTest::newRow("version: no known path raises nothing") << 3 << R"(\x)" << QStringList{};
    QTest::newRow("command 7 raises nothing") << 7 << R"(\a.txt)" << QStringList{};
    // Splitting \a.txt||\b.txt| at the bars gives four parts, two of them empty; only the two
    // named ones may come through.
    QTest::newRow("empty parts never reach the signal")
        << 0 << R"(\a.txt||\b.txt|)" << QStringList{"share ids=" + a + "," + b + R"( paths=\a.txt,\b.txt)"};
    QTest::newRow("link: empty parts are no unknown items")
        << 2 << R"(|\a.txt||\x|)" << QStringList{"link files=" + a + R"( folders= paths=\a.txt,\x)"};
    QTest::newRow("no paths at all") << 0 << "" << QStringList{};
    // d.txt is recorded under docs and not under inside-link, so the path passes the check for
    // leaving the folder but comes back without an id.
    QTest::newRow("link: a link that stays inside the folder is served")
        << 2 << R"(\inside-link\d.txt)" << QStringList{R"(link files= folders= paths=\inside-link\d.txt)"};
}

void TestContextMenuService::commands()
{
    QFETCH(int, command);
    QFETCH(QString, paths);
    QFETCH(QStringList, raised);

    auto client = connectClient();
    QVERIFY(client->isOpen());
    // The sentinel on the same connection also shows that it stays open after any command.
    QVERIFY(client->send(ShellExtensionClient::commandMessage(quint8(command), paths)));
    QVERIFY(client->send(sentinel()));
    QTRY_VERIFY_WITH_TIMEOUT(_raised.contains(sentinelLine()), 20000);
    // Comparing the whole list also catches a signal too many. For rows that expect nothing, the
    // sentinel line alone has to be there.
    QCOMPARE(_raised, raised << sentinelLine());
    QVERIFY(client->isOpen());
    QCOMPARE(client->readByte(0), ShellExtensionClient::NoReply);
}

void TestContextMenuService::messagesSplitAndJoinedAcrossWrites()
{
    auto client = connectClient();
    QVERIFY(client->isOpen());
    const QByteArray first = ShellExtensionClient::commandMessage(0, QStringLiteral(R"(\a.txt)"));
    const QByteArray second = ShellExtensionClient::commandMessage(1, QStringLiteral(R"(\b.txt)"));
    const QByteArray third = sentinel();
    // Two whole messages and a length word cut in two, then the rest in small pieces.
    const QByteArray all = first + second + third;
    // The length word has four bytes; the first write ends after two of them, so the service has
    // to keep a partial length until more arrives.
    const int cut = first.size() + second.size() + 2;
    QVERIFY(client->send(all.left(cut)));
    for (int at = cut; at < all.size(); at += 3) {
        QVERIFY(client->send(all.mid(at, 3)));
        // The pause gives the service a chance to read the pieces separately; without it they
        // could run together into a few large reads.
        QTest::qWait(1);
    }
    QTRY_VERIFY_WITH_TIMEOUT(_raised.contains(sentinelLine()), 20000);
    QCOMPARE(_raised,
             QStringList({"share ids=" + rid("a.txt") + R"( paths=\a.txt)", "send ids=" + rid("b.txt") + R"( paths=\b.txt)",
                          sentinelLine()}));
}

void TestContextMenuService::lengthLimit_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("served");
    QTest::newRow("the largest message is served") << int(ContextMenuResponse::MaxMessageSize) << true;
    QTest::newRow("one byte more closes the connection") << int(ContextMenuResponse::MaxMessageSize) + 1 << false;
}

void TestContextMenuService::lengthLimit()
{
    QFETCH(int, size);
    QFETCH(bool, served);

    // "\a.txt" and as many "|" as fill the message (empty parts are dropped), cut to its size.
    const int bars = (size - 2 - 2 - 2 * 6 + 1) / 2;
    QByteArray message = ShellExtensionClient::commandMessage(0, QStringLiteral(R"(\a.txt)") + QString(bars, QLatin1Char('|')));
    message.truncate(4 + size);
    // The length word in front was written for the uncut message, so it is overwritten with the
    // size under test. It does not count its own four bytes, hence the 4 + size above.
    qToLittleEndian(quint32(size), message.data());

    auto client = connectClient();
    QVERIFY(client->isOpen());
    client->send(message); // may fail half-way once the service has closed the connection
    if (served) {
        QVERIFY(client->send(sentinel()));
        QTRY_VERIFY_WITH_TIMEOUT(_raised.contains(sentinelLine()), 20000);
        QCOMPARE(_raised, QStringList({"share ids=" + rid("a.txt") + R"( paths=\a.txt)", sentinelLine()}));
    } else {
        // A sentinel on this connection would never be answered, so the closing itself is what is
        // waited for.
        QVERIFY(client->waitForClosed());
        // The service goes on with other clients; nothing came of the refused message.
        auto next = connectClient();
        QVERIFY(next->send(sentinel()));
        QTRY_VERIFY_WITH_TIMEOUT(_raised.contains(sentinelLine()), 20000);
        QCOMPARE(_raised, QStringList{sentinelLine()});
    }
}

void TestContextMenuService::emptyMessageEndsTheConnection()
{
    auto client = connectClient();
    QVERIFY(client->isOpen());
    QVERIFY(client->send(sentinel()));
    QTRY_VERIFY_WITH_TIMEOUT(_raised.contains(sentinelLine()), 20000);
    // The end and the command go out in a single write, so the command is already on its way when
    // the service meets the end.
    QVERIFY(client->send(ShellExtensionClient::endOfConnection() + ShellExtensionClient::commandMessage(0, R"(\a.txt)")));
    QVERIFY(client->waitForClosed());
    // What followed the end was not served.
    QVERIFY(connectClient()->send(sentinel()));
    // The first sentinel's line is already in the list, so contains() would succeed at once; the
    // count of two shows that the second one has been served.
    QTRY_COMPARE_WITH_TIMEOUT(_raised.size(), 2, 20000);
    QCOMPARE(_raised, QStringList({sentinelLine(), sentinelLine()}));
}

void TestContextMenuService::pathsLeavingTheSyncFolderAreRefused_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("paths");

    // The paths leave by climbing, by being absolute or through a link. \docs\..\..\a.txt goes
    // into docs, back to the root and then one level above it, although its last name also exists
    // inside. \dangling has to be refused even though its target does not exist.
    const QStringList leaving = {
        R"(\..\..\..\etc\passwd)",
        R"(..\..\..\etc\passwd)",
        R"(\docs\..\..\a.txt)",
        QStringLiteral("/etc/passwd"),
        R"(\escape\passwd)", // recorded by the sync: without the check it would get its id
        R"(\escape)",
        R"(\dangling)",
        R"(\a.txt|\..\etc\passwd)", // one path out refuses the paths inside too
    };
    // Four commands with eight path lists give 32 rows.
    for (int command = 0; command <= 3; ++command) {
        for (const QString &paths : leaving)
            QTest::addRow("command %d %s", command, qPrintable(paths)) << command << paths;
    }
}

void TestContextMenuService::pathsLeavingTheSyncFolderAreRefused()
{
    QFETCH(int, command);
    QFETCH(QString, paths);

    // Has to exist before the command is sent, or the refusal could be logged unseen.
    LogCapture log;
    auto client = connectClient();
    QVERIFY(client->isOpen());
    QVERIFY(client->send(ShellExtensionClient::commandMessage(quint8(command), paths)));
    QVERIFY(client->send(sentinel()));
    QTRY_VERIFY_WITH_TIMEOUT(_raised.contains(sentinelLine()), 20000);
    QCOMPARE(_raised, QStringList{sentinelLine()});
    // An unknown path raises nothing for share, send and version either, so only the log tells a
    // refusal from a failed lookup. For the link command the missing signal is proof as well,
    // since it keeps unknown paths.
    QVERIFY(log.contains(QStringLiteral("names a path outside the sync folder")));
    QVERIFY(client->isOpen());
}

void TestContextMenuService::loggedOutRaisesNothingAndKeepsListening()
{
    LogCapture log;
    _sync->session().setCacheService(nullptr);
    // A failing check returns from the test at once; the guard then still signs the session in for
    // the tests that follow.
    auto signIn = qScopeGuard([this] { _sync->session().setCacheService(&_hub); });

    auto client = connectClient();
    QVERIFY(client->send(ShellExtensionClient::commandMessage(0, R"(\a.txt)")));
    QVERIFY(client->send(sentinel()));
    // The sentinel raises no signal while nobody is signed in, so its log entry marks the end
    // instead. It was sent last, so the entry for the share command must be there by then.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("version history command of the file manager is dropped")), 20000);
    QVERIFY(log.contains(QStringLiteral("share command of the file manager is dropped")));
    QVERIFY(_raised.isEmpty());

    // The next login is served by the same service.
    signIn.dismiss();
    _sync->session().setCacheService(&_hub);
    auto next = connectClient();
    QVERIFY(next->send(sentinel()));
    QTRY_COMPARE_WITH_TIMEOUT(_raised, QStringList{sentinelLine()}, 20000);
}

void TestContextMenuService::folderWithoutDatabaseGivesNoIdsAndStaysAsItIs()
{
    // A sync folder of a login that never synced (or whose database went away).
    QTemporaryDir dir;
    const QString syncDir = dir.filePath(QStringLiteral("sync"));
    QVERIFY(QDir().mkpath(syncDir + QStringLiteral("/.vek")));
    _folder->set(syncDir);
    // The folder object is shared by all tests, so it has to point back to the synced folder even
    // after a failed check.
    auto restore = qScopeGuard([this] { _folder->set(_sync->syncDir()); });

    auto client = connectClient();
    QVERIFY(client->send(ShellExtensionClient::commandMessage(0, R"(\a.txt)")));
    // Stands in for the sentinel, which needs an id and would raise nothing here. The link command
    // raises its signal without ids, and by then the share command before it has been dealt with.
    QVERIFY(client->send(ShellExtensionClient::commandMessage(2, R"(\a.txt|\docs)")));
    QTRY_COMPARE_WITH_TIMEOUT(_raised, QStringList{R"(link files= folders= paths=\a.txt,\docs)"}, 20000);
    // Looking up must not make a database.
    QCOMPARE(QDir(syncDir + QStringLiteral("/.vek")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestContextMenuService::pathsAreResolvedInTheFolderHandedOverNotTheSessions()
{
    // The session names a folder of its own; the service keeps to the one it was handed.
    QTemporaryDir other;
    // This folder holds no records, so a service that followed the session would find no id for
    // \docs and the sentinel would raise nothing.
    QVERIFY(QDir().mkpath(other.filePath(QStringLiteral(".vek"))));
    _sync->session().setSyncDirPath(other.path());
    auto restore = qScopeGuard([this] {
        _sync->session().setSyncDirPath(_sync->syncDir());
        _folder->set(_sync->syncDir());
    });
    auto client = connectClient();
    QVERIFY(client->send(sentinel()));
    QTRY_COMPARE_WITH_TIMEOUT(_raised, QStringList{sentinelLine()}, 20000);

    // Nothing handed over (between logins): nothing is served, whatever the session says.
    LogCapture log;
    // An empty path stands for no folder. The client stays connected through the change, so the
    // folder has to be looked up for each message and not once per connection.
    _folder->set(QString());
    _sync->session().setSyncDirPath(_sync->syncDir());
    // With a folder in place, even the unknown \x would raise a link signal; its absence in the
    // last comparison shows that the command was dropped.
    QVERIFY(client->send(ShellExtensionClient::commandMessage(2, R"(\x)")));
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("no sync folder is handed over")), 20000);
    // Must wait for the log entry above: set any earlier, the folder could be back before the link
    // command is looked at, which would then be served.
    _folder->set(_sync->syncDir());
    QVERIFY(client->send(sentinel()));
    QTRY_COMPARE_WITH_TIMEOUT(_raised, QStringList({sentinelLine(), sentinelLine()}), 20000);
}

void TestContextMenuService::finishedClientsAreRemovedAtOnce()
{
    // More clients in turn than may be connected at once: each is served.
    const int clients = ContextMenuService::MaxClients + 45;
    for (int i = 0; i < clients; ++i) {
        auto client = connectClient();
        QVERIFY2(client->isOpen(), qPrintable(QString::number(i)));
        QVERIFY(client->send(ShellExtensionClient::commandMessage(3, R"(\a.txt)")));
        // Closed right after sending, without waiting for the signal, so a command must be served
        // even when its sender has already gone.
        client->close();
    }
    QTRY_COMPARE_WITH_TIMEOUT(_raised.size(), clients, 30000);
    QCOMPARE(_raised.count(QStringLiteral("version ") + rid("a.txt")), clients);
}

void TestContextMenuService::clientsBeyondTheLimitAreClosed()
{
    // Keeps the clients alive, since dropping one would free its place.
    std::vector<std::unique_ptr<ShellExtensionClient>> clients;
    for (int i = 0; i < ContextMenuService::MaxClients; ++i) {
        clients.push_back(connectClient());
        // A local connect can succeed before the server has accepted it, so being open proves
        // little; a served sentinel proves that the service holds the connection.
        QVERIFY(clients.back()->send(sentinel()));
    }
    // Once all have been served, all are connected on the service's side.
    QTRY_COMPARE_WITH_TIMEOUT(_raised.size(), ContextMenuService::MaxClients, 30000);

    // The connection itself may succeed; the refusal shows in its being closed again.
    auto refused = connectClient();
    QVERIFY(refused->waitForClosed());

    // A place that frees up is taken again.
    clients.front()->close();
    // The service may take a moment to notice the closed client, so the whole expression is
    // repeated with a new client each time. That client is a temporary and disconnects after each
    // try, so the retries do not fill the free place themselves.
    QTRY_VERIFY_WITH_TIMEOUT(connectClient()->send(sentinel()) && _raised.size() > ContextMenuService::MaxClients, 20000);
}

void TestContextMenuService::stopsWithAClientMidMessage()
{
    auto client = connectClient();
    QVERIFY(client->isOpen());
    // Nine bytes are the length word and five bytes of the body, so the service knows how much is
    // to come and is left waiting for it.
    QVERIFY(client->send(ShellExtensionClient::commandMessage(0, R"(\a.txt)").left(9)));
    _service.reset(); // returns: quit() ends the event loop whatever the client does
    QVERIFY(client->waitForClosed());
    QVERIFY(_raised.isEmpty());
    // The socket file has to be gone as well once the service is destroyed.
    QVERIFY(!QFileInfo::exists(PrivateLocalServer::socketPath(cacheCommandPipeName())));
}

void TestContextMenuService::bytesBeforeTheResponseAreServed()
{
    // A socket whose client wrote a command and its end before the response took it over.
    QTemporaryDir dir;
    QLocalServer server;
    QVERIFY(server.listen(dir.filePath(QStringLiteral("s"))));
    ShellExtensionClient client(server.fullServerName());
    QVERIFY(client.open());
    QVERIFY(client.send(sentinel() + ShellExtensionClient::endOfConnection()));
    QVERIFY(server.waitForNewConnection(10000));
    QLocalSocket *socket = server.nextPendingConnection();
    QVERIFY(socket);
    const qint64 sent = sentinel().size() + ShellExtensionClient::endOfConnection().size();
    // Collects all bytes in the socket's buffer first. No further readyRead may come after that,
    // so a response that only waited for the signal would never start.
    while (socket->bytesAvailable() < sent && socket->waitForReadyRead(10000)) {
    }
    QCOMPARE(socket->bytesAvailable(), sent);

    ContextMenuResponse response(socket, _folder);
    // The spies are attached after construction and would miss signals raised in the constructor,
    // so the test counts on the bytes being served from the event loop, which the wait below runs.
    QSignalSpy versions(&response, &ContextMenuResponse::showFileVersion);
    QSignalSpy finished(&response, &ContextMenuResponse::finished);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(versions.count(), 1);
    QCOMPARE(versions.first().first().toString(), rid(QStringLiteral("docs")));
}

void TestContextMenuService::commandSocketNames_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::addColumn<QString>("suffix");
    // The suffix is a dash, the effective user id and the session number, both as eight hex
    // digits. User 1000 in session 42 gives "-000003e80000002a".
    const QString uid = QString::asprintf("-%08x", unsigned(::geteuid()));
    QTest::newRow("session 42") << QByteArray("42\n") << uid + "0000002a";
    QTest::newRow("session 0") << QByteArray("0") << uid + "00000000";
    // 4294967295 is the largest value that fits eight hex digits; the next row is one higher and
    // gives no suffix.
    QTest::newRow("no login session set") << QByteArray("4294967295") << uid + "ffffffff";
    QTest::newRow("beyond 32 bits") << QByteArray("4294967296") << QString();
    QTest::newRow("negative") << QByteArray("-1") << QString();
    QTest::newRow("not a number") << QByteArray("x") << QString();
    QTest::newRow("empty file") << QByteArray("") << QString();
    QTest::newRow("no file") << QByteArray() << QString();
}

void TestContextMenuService::commandSocketNames()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, suffix);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("sessionid"));
    // A null array means no file at all, while QByteArray("") is empty but not null and creates an
    // empty file. The inner block closes the file, and so flushes it, before it is read below.
    if (!content.isNull()) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
    }
    QCOMPARE(logonSessionSuffix(file), suffix);
    // Takes no file name, so it checks the name used on the machine running the test, whatever the
    // row. Both forms are accepted: with 16 hex digits or with no suffix.
    QVERIFY(QRegularExpression(QStringLiteral("^VEKCacheCommand(-[0-9a-f]{16})?$")).match(cacheCommandPipeName()).hasMatch());
}

// Runs on a QCoreApplication, so there is an event loop for the signals but no display is needed.
QTEST_GUILESS_MAIN(TestContextMenuService)
#include "tst_contextmenuservice.moc"
