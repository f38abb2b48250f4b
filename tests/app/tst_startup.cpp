// Start-up: the application's proxy, the hot-key codes and their recognition, the window
// registry's refusal, and one instance per user with two real client processes.
#include "AppSettings.h"
#include "CryptoInitializer.h"
#include "HotKeyCode.h"
#include "NetworkProxyFactory.h"
#include "RootHiddenWindow.h"
#include "SecretStore.h"
#include "TestChildProcess.h"
#include "TestPaths.h"
#include "TestSettingsSandbox.h"
#include "VekApplication.h"
#include "WindowRegistry.h"

#include <QFile>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Connects to the socket given and sends the show request: exit code 3 when it cannot
// connect, 0 when answered, 4 when the connection ends without an answer.
const char *const kShowRequestScript =
    "import socket, sys\n"
    "s = socket.socket(socket.AF_UNIX)\n"
    "try:\n"
    "    s.connect(sys.argv[1])\n"
    "except OSError:\n"
    "    sys.exit(3)\n"
    "try:\n"
    "    s.sendall(b'show\\n')\n"
    "    sys.exit(0 if s.recv(64) == b'shown\\n' else 4)\n"
    "except OSError:\n"
    "    sys.exit(4)\n";

// The client as another user of the machine would start it.
class OtherUserProcess : public QProcess
{
protected:
    // QProcess calls this in the forked child just before the program is executed, so the identity
    // changes there alone and the test process keeps the rights it has.
    void setupChildProcess() override
    {
        // The group goes first: once setuid() has given up root, setgid() would no longer be
        // permitted. Exit code 99 lies outside the script's own 0, 3 and 4, so a failed switch
        // cannot pass for a refusal by the client.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(99);
    }
};

// A desktop session of its own for client processes: home, settings, data and runtime
// folders in a temporary folder, no display.
struct ClientSession
{
    // Removed with everything in it when the session ends. The tests declare the session before
    // their client processes, so the processes are destroyed first and do not lose their folders
    // while running.
    QTemporaryDir dir;
    // Builds on the environment of the test run, so PATH and the like still hold for the client,
    // and replaces what would lead it to the real user's folders or screen. The folders named here
    // are not created by this method.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        // The folder name is the variable's name in lower case: XDG_RUNTIME_DIR becomes
        // "xdg_runtime_dir" below the session's folder. runtimeDir() spells that name out, so both
        // have to change together.
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            env.insert(QString::fromLatin1(name), dir.filePath(QString::fromLatin1(name).toLower()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VEK_SECRET_FILE_ONLY"), QStringLiteral("1"));
        env.remove(QStringLiteral("DISPLAY"));
        return env;
    }
    QString runtimeDir() const { return dir.filePath(QStringLiteral("xdg_runtime_dir")); }
    // Creates the runtime folder alone. The mode is set explicitly because mkpath() leaves it to
    // the umask, while a runtime folder has to be closed to group and others. A session that
    // replaces or unsets XDG_RUNTIME_DIR does without this call.
    bool prepare() const
    {
        return QDir().mkpath(runtimeDir()) && ::chmod(QFile::encodeName(runtimeDir()).constData(), 0700) == 0;
    }
};

// Reads the whole log again at every call, so a condition polled with it sees lines as the process
// writes them. A log that cannot be opened reads as empty text, which a waiting condition takes as
// "not yet".
QString logText(const TestChildProcess &process)
{
    QFile log(process.logPath());
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

} // namespace

// Needs the VekApplication that main() creates first, since hotKeyRecognition() presses keys on
// that instance. The sandbox member is constructed before the crypto member and destroyed after
// it, and both last for the whole run.
class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void proxyFactory_data();
    void proxyFactory();
    void hotKeyCodes();
    void hotKeyRecognition_data();
    void hotKeyRecognition();
    void registryRefusesAnUnknownKind();
    void outChainTitle_data();
    void outChainTitle();
    void secondStartHandsOverAndEnds();
    void secondStartEndsWithoutARuntimeFolder_data();
    void secondStartEndsWithoutARuntimeFolder();

private:
    TestSettingsSandbox _sandbox;
    CryptoInitializer _crypto;
};

void TestStartup::initTestCase()
{
    // Runs once ahead of the test functions, so the key has been loaded before proxyFactory()
    // saves proxies with passwords.
    SecretStore::loadKey();
}

// A storedType of -1 stands for no stored choice, and an expectedType of -1 for no fixed answer:
// that row is compared with what Qt reports for the system. Other values are
// QNetworkProxy::ProxyType numbers.
void TestStartup::proxyFactory_data()
{
    QTest::addColumn<int>("storedType");
    QTest::addColumn<int>("expectedType");

    QTest::newRow("nothing stored: direct") << -1 << int(QNetworkProxy::NoProxy);
    QTest::newRow("2: direct") << int(QNetworkProxy::NoProxy) << int(QNetworkProxy::NoProxy);
    QTest::newRow("3: the stored HTTP proxy") << int(QNetworkProxy::HttpProxy) << int(QNetworkProxy::HttpProxy);
    QTest::newRow("1: the stored SOCKS5 proxy") << int(QNetworkProxy::Socks5Proxy) << int(QNetworkProxy::Socks5Proxy);
    QTest::newRow("100: the system's settings") << int(AppProxyTypeSystem) << -1;
}

void TestStartup::proxyFactory()
{
    QFETCH(int, storedType);
    QFETCH(int, expectedType);
    AppSettings().clear();
    // Both proxies are stored for each row, with texts made from their type number, so the answer
    // shows which entry was read: type 3 has to give proxy3.example, user3 and secret3, and the
    // SOCKS5 entry would give proxy1.example instead.
    for (int type : {int(QNetworkProxy::HttpProxy), int(QNetworkProxy::Socks5Proxy)}) {
        QNetworkProxy stored(QNetworkProxy::ProxyType(type), QStringLiteral("proxy%1.example").arg(type), 3128,
                             QStringLiteral("user%1").arg(type), QStringLiteral("secret%1").arg(type));
        QVERIFY(gAppSaveProxySettings(stored));
    }
    // The choice is written after the two saves, so the row decides it whatever the saves left
    // behind. A negative value removes the setting to reach the case of a first start.
    if (storedType >= 0)
        gAppSaveProxyType(storedType);
    else
        AppSettings().remove(QStringLiteral("ProxyType"));

    NetworkProxyFactory factory;
    // The two forms a query takes here: a web request with its URL, and a plain TCP connection
    // with just host and port. The factory has to answer both alike.
    const QNetworkProxyQuery web(QUrl(QStringLiteral("http://files.example/pda/userinfo")));
    const QNetworkProxyQuery broker(QStringLiteral("push.example"), 1883, QString(), QNetworkProxyQuery::TcpSocket);
    // The system's proxy depends on the machine running the test, so the factory's answer is held
    // against Qt's own for the same query and not against a constant.
    if (expectedType < 0) {
        QCOMPARE(factory.queryProxy(web), QNetworkProxyFactory::systemProxyForQuery(web));
        QCOMPARE(factory.queryProxy(broker), QNetworkProxyFactory::systemProxyForQuery(broker));
        return;
    }
    // One proxy for every host and protocol, with its stored credentials.
    for (const QNetworkProxyQuery &query : {web, broker}) {
        const QList<QNetworkProxy> answer = factory.queryProxy(query);
        QCOMPARE(answer.size(), 1);
        QCOMPARE(int(answer.first().type()), expectedType);
        // A direct connection has no host or credentials to compare, so its type is enough.
        if (expectedType != QNetworkProxy::NoProxy) {
            QCOMPARE(answer.first().hostName(), QStringLiteral("proxy%1.example").arg(expectedType));
            QCOMPARE(answer.first().user(), QStringLiteral("user%1").arg(expectedType));
            QCOMPARE(answer.first().password(), QStringLiteral("secret%1").arg(expectedType));
        }
    }
}

void TestStartup::hotKeyCodes()
{
    // The modifiers sit above bit 16 and the key in the low byte: Control and Alt together are 3,
    // 'A' is 0x41, which gives 0x30000 + 0x41 = 0x30041.
    const unsigned ctrlAltA = HotKeyCode::make(HotKeyCode::Control | HotKeyCode::Alt, 'A');
    QCOMPARE(ctrlAltA, 0x30041u);
    // The marker must not leak into either part, since a code is taken apart with the marker still
    // set.
    QCOMPARE(HotKeyCode::modifiers(ctrlAltA | HotKeyCode::RegisteredMarker), 3u);
    QCOMPARE(HotKeyCode::keyCode(ctrlAltA | HotKeyCode::RegisteredMarker), 0x41u);
    QVERIFY(!HotKeyCode::isRegistered(ctrlAltA));
    QVERIFY(HotKeyCode::isRegistered(ctrlAltA | HotKeyCode::RegisteredMarker));
    // Shift is 4, giving 0x40000, and 0x170 is cut to 0x70. Without the cut, the extra 0x100 would
    // stay in the code between key and modifiers.
    QCOMPARE(HotKeyCode::make(HotKeyCode::Shift, 0x170), 0x40070u); // only the low byte is a key
}

// The first two columns are the codes stored in the settings, the next two the key press as it is
// reported, and the last two how often each signal must be emitted for it.
void TestStartup::hotKeyRecognition_data()
{
    QTest::addColumn<uint>("screenCode");
    QTest::addColumn<uint>("messageCode");
    QTest::addColumn<uint>("modifiers");
    QTest::addColumn<uint>("key");
    QTest::addColumn<int>("screenSignals");
    QTest::addColumn<int>("messageSignals");

    QTest::newRow("Ctrl+Alt+A is the screen key") << 0x30041u << 0x30042u << 3u << 0x41u << 1 << 0;
    // 0x38041 is 0x30041 with bit 0x8000 set, and the press of modifiers 3 and key 0x41 still has
    // to match it.
    QTest::newRow("the marker bit takes no part") << 0x38041u << 0u << 3u << 0x41u << 1 << 0;
    // The key agrees but the modifiers are 2 and not 3: a part of the combination is not enough.
    QTest::newRow("Ctrl+A alone is nothing") << 0x30041u << 0x30042u << 2u << 0x41u << 0 << 0;
    QTest::newRow("Ctrl+Alt+B is the message key") << 0x30041u << 0x38042u << 3u << 0x42u << 0 << 1;
    // 0x60051 splits into modifiers 6 and key 0x51, so the press fits both stored codes. One press
    // must not start two actions, and the screen key has precedence.
    QTest::newRow("both the same: only the screen") << 0x60051u << 0x60051u << 6u << 0x51u << 1 << 0;
    // Here the press equals the stored zeros, so plain equality would report a match. A code of 0
    // has to be treated as no hot key.
    QTest::newRow("no key stored matches nothing") << 0u << 0u << 0u << 0u << 0 << 0;
}

void TestStartup::hotKeyRecognition()
{
    QFETCH(uint, screenCode);
    QFETCH(uint, messageCode);
    QFETCH(uint, modifiers);
    QFETCH(uint, key);
    QFETCH(int, screenSignals);
    QFETCH(int, messageSignals);
    {
        // Read again at every press: a key stored now counts for the next one.
        ConfigIniSettings config(ConfigIniSettings::ForWriting);
        // The writing object lives in a scope of its own, so it is gone before the key press below
        // makes the application read these values.
        config.setValue(QStringLiteral("App/capturescreenhotkey"), screenCode);
        config.setValue(QStringLiteral("App/capturemsghotkey"), messageCode);
    }
    // The cast succeeds because main() creates a VekApplication and not a plain QApplication.
    auto *application = qobject_cast<VekApplication *>(QCoreApplication::instance());
    QSignalSpy screen(application, &VekApplication::captureScreenSignal);
    QSignalSpy message(application, &VekApplication::captureMsgSignal);
    application->hotKeyPressed(modifiers, key);
    QCOMPARE(screen.count(), screenSignals);
    QCOMPARE(message.count(), messageSignals);
}

void TestStartup::registryRefusesAnUnknownKind()
{
    // The expected warning has to be announced before the call that logs it. An announced message
    // that does not arrive fails the test, so this checks the warning as well as the return value.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no window is registered for .*ShareToDialog")));
    QVERIFY(!WindowRegistry::run(QStringLiteral("ShareToDialog"), {{QStringLiteral("rids"), QStringList{"7"}}}));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no window is registered for .*ScreenShotWidget")));
    QVERIFY(!WindowRegistry::create(QStringLiteral("ScreenShotWidget"), QVariantMap()));
    // A registered kind that is not open is not "applied" either.
    WindowRegistry::registerKind(QStringLiteral("TestKind"), [](const QVariantMap &) { return new QDialog; });
    // The factory registered above would create a dialog, but applying to an open window must not
    // fall back on creating one.
    QVERIFY(!WindowRegistry::applyToOpen(QStringLiteral("TestKind"), QVariantMap()));
    // The registry is reached through static calls and outlives this function, so the kind is
    // taken out again.
    WindowRegistry::unregisterKind(QStringLiteral("TestKind"));
    QVERIFY(!WindowRegistry::isRegistered(QStringLiteral("TestKind")));
}

// The title is the last part of the first path, with "等" added when there is more than one path.
// So {a.txt, b} gives "a.txt等", and a trailing slash must not leave the title empty.
void TestStartup::outChainTitle_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QString>("title");

    QTest::newRow("one file") << QStringList{"/home/u/同步盘/报告.docx"} << QStringLiteral("报告.docx");
    QTest::newRow("two items") << QStringList{"/home/u/同步盘/a.txt", "/home/u/同步盘/b"} << QStringLiteral("a.txt等");
    QTest::newRow("a folder with a trailing slash") << QStringList{"/home/u/同步盘/资料/"} << QStringLiteral("资料");
    // The path begins with a slash, so the backslash stays in the title. The rows below begin with
    // a backslash, and there it separates the folders.
    QTest::newRow("a backslash is part of a name here") << QStringList{"/s/a\\b.txt"} << QStringLiteral("a\\b.txt");
    QTest::newRow("an item path of a file-manager command")
        << QStringList{"\\资料\\报告.docx", "\\b"} << QStringLiteral("报告.docx等");
    QTest::newRow("an item path of one file") << QStringList{"\\工作资料\\报告.docx"} << QStringLiteral("报告.docx");
    QTest::newRow("two item paths")
        << QStringList{"\\工作资料\\报告.docx", "\\照片"} << QStringLiteral("报告.docx等");
}

void TestStartup::outChainTitle()
{
    QFETCH(QStringList, paths);
    QFETCH(QString, title);
    QCOMPARE(RootHiddenWindow::outChainTitle(paths), title);
}

void TestStartup::secondStartHandsOverAndEnds()
{
    ClientSession desktop;
    QVERIFY(desktop.prepare());
    TestChildProcess first(QStringLiteral("first.log"));
    first.setProgram(gTestClientBinary());
    first.setProcessEnvironment(desktop.environment());
    QString error;
    // Ready once its login dialog is up: a request before that would open one and wait on it.
    QVERIFY2(first.startAndWait(QStringLiteral("the first client"), 30000,
                                [&first] { return logText(first).contains(QStringLiteral("login dialog opened")); },
                                &error),
             qPrintable(error));
    // The client makes this folder below the runtime folder, and its socket is found in it further
    // down.
    const QFileInfo privateDir(desktop.runtimeDir() + QStringLiteral("/vek"));
    QVERIFY(privateDir.isDir());
    // Picks out the six permission bits of group and others, which must all be clear: 0700 gives
    // 0, while 0750 would leave the group's read and execute bits.
    QCOMPARE(int(privateDir.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                             | QFile::WriteOther | QFile::ExeOther)),
             0);

    QProcess second;
    second.setProgram(gTestClientBinary());
    // The same environment as the first client's, so both look for a running instance in the same
    // place.
    second.setProcessEnvironment(desktop.environment());
    second.start();
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    // The second process may have ended before the first has logged its reaction, so the log is
    // polled and not read once.
    QTRY_VERIFY_WITH_TIMEOUT(logText(first).contains(QStringLiteral("the open login dialog was brought forward")),
                             10000);
    // A count and not just a search: the same check further down shows that the other user's
    // attempts added no request.
    QCOMPARE(logText(first).count(QStringLiteral("a later start asks this instance to show itself")), 1);

    // Another user of the machine is refused: by the folder's mode, and by the peer check
    // where the folder and the socket are opened up.
    // The system's interpreter: one under root's own folders is out of the other user's reach.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    // Switching to another user takes root's rights. Without them, or without the interpreter,
    // this part is left out and the rest of the test still counts.
    if (::geteuid() == 0 && !python.isEmpty()) {
        const QString socketPath = privateDir.filePath() + QStringLiteral("/vek-instance");
        const auto strangerAsks = [&] {
            OtherUserProcess stranger;
            stranger.start(python, {QStringLiteral("-c"), QString::fromLatin1(kShowRequestScript), socketPath});
            if (!stranger.waitForFinished(30000))
                qWarning() << "the stranger did not run:" << stranger.errorString();
            return stranger.exitCode();
        };
        QCOMPARE(strangerAsks(), 3); // cannot even connect
        // Every folder on the way needs the execute bit for others, and connecting needs write
        // access to the socket itself. With these modes the file system no longer stops the other
        // user, which leaves the client's own check of its peer to refuse.
        for (const QString &path : {desktop.dir.path(), desktop.runtimeDir(), privateDir.filePath()})
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0711), 0);
        QCOMPARE(::chmod(QFile::encodeName(socketPath).constData(), 0777), 0);
        QCOMPARE(strangerAsks(), 4); // connected, but never answered
        QTRY_VERIFY(logText(first).contains(QStringLiteral("a connection from another user")));
        // Still 1, from the second start: the refused connection was not taken for a show request.
        QCOMPARE(logText(first).count(QStringLiteral("a later start asks this instance to show itself")), 1);
    }
    QVERIFY(first.state() == QProcess::Running);
}

void TestStartup::secondStartEndsWithoutARuntimeFolder_data()
{
    QTest::addColumn<QString>("runtimeVariable"); // relative to the session's folder; empty: unset
    // Without XDG_RUNTIME_DIR the sockets go to "<temporary folder>/vek-<uid>", which is
    // refused when another user made it first.
    QTest::newRow("XDG_RUNTIME_DIR names a folder that cannot be made") << QStringLiteral("no-parent/runtime");
    // The empty text selects the branch that removes the variable from the environment.
    QTest::newRow("XDG_RUNTIME_DIR unset") << QString();
}

void TestStartup::secondStartEndsWithoutARuntimeFolder()
{
    QFETCH(QString, runtimeVariable);
    ClientSession desktop;
    QProcessEnvironment environment = desktop.environment();
    if (runtimeVariable.isEmpty())
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    else
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), desktop.dir.filePath(runtimeVariable));
    const QString tmp = desktop.dir.filePath(QStringLiteral("tmp"));
    // Points the clients' temporary folder into the session, so the blocked "vek-<uid>" path is
    // made there and the machine's shared temporary folder stays untouched.
    environment.insert(QStringLiteral("TMPDIR"), tmp);
    const struct passwd *user = ::getpwuid(::geteuid());
    QVERIFY(user);
    const QString taken = tmp + QStringLiteral("/vek-%1").arg(user->pw_uid);
    QVERIFY(QDir().mkpath(tmp));
    // As root, the folder is really handed to another user, closed to everyone but its owner. Its
    // name still carries this user's id, so it is the path the clients would choose.
    if (::geteuid() == 0) {
        QVERIFY(QDir().mkpath(taken));
        QVERIFY(QFile::setPermissions(taken, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(::chown(QFile::encodeName(taken).constData(), 65534, 65534), 0);
    } else {
        // Without the right to give a folder away: a file in its place is refused as well.
        QFile file(taken);
        // Opening for writing is enough to create the file, which then occupies the path where a
        // folder is needed.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    TestChildProcess first(QStringLiteral("first.log"));
    first.setProgram(gTestClientBinary());
    first.setProcessEnvironment(environment);
    QString error;
    // The first client has to come up although the place for its socket is blocked: a missing
    // socket folder must not prevent a start.
    QVERIFY2(first.startAndWait(QStringLiteral("the first client"), 30000,
                                [&first] { return logText(first).contains(QStringLiteral("login dialog opened")); },
                                &error),
             qPrintable(error));

    // The second start never gets as far as a login dialog of its own: it says why it ends.
    TestChildProcess second(QStringLiteral("second.log"));
    second.setProgram(gTestClientBinary());
    second.setProcessEnvironment(environment);
    second.start();
    // Waits for either outcome, the end of the process or a login dialog of its own. A wrong
    // second start then fails at the next line with its log, without using up the 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning
                                 || logText(second).contains(QStringLiteral("login dialog opened")),
                             30000);
    QVERIFY2(second.state() == QProcess::NotRunning, qPrintable(logText(second)));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    // Ending because another instance runs is a normal end, so the code is 0 here as it is after a
    // successful handover.
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(logText(second).contains(QStringLiteral("vek already runs for this user")), qPrintable(logText(second)));
    QVERIFY(first.state() == QProcess::Running);

    // The lock of a client that died is taken over by the next start.
    first.kill();
    // Waits until the killed process is really gone. Started earlier, the third client could still
    // meet the lock of a living one.
    QVERIFY(first.waitForFinished(30000));
    TestChildProcess third(QStringLiteral("third.log"));
    third.setProgram(gTestClientBinary());
    // The environment is unchanged, so the third start meets the same blocked folder and the same
    // lock as the first two.
    third.setProcessEnvironment(environment);
    QVERIFY2(third.startAndWait(QStringLiteral("the start after a crash"), 30000,
                                [&third] { return logText(third).contains(QStringLiteral("login dialog opened")); },
                                &error),
             qPrintable(error));
}

// Written out in place of QTEST_MAIN, which would create a QApplication: the hot-key test needs
// the program's own class. The application is built before the test object and destroyed after it.
int main(int argc, char *argv[])
{
    VekApplication application(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
