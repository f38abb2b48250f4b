/*
 * Drives PrivateLocalServer through real folders, sockets and a second process, and reads the
 * results back from the file system instead of relying on what the server reports. The test
 * functions that follow initTestCase build a TestSettingsSandbox before any path is asked for,
 * because the private folder is worked out from the runtime directory in the environment. The
 * refusal test plants an obstacle where the folder should be and then tries to listen. The peer
 * test opens the modes after listening and forks a client with another user id. Two cases need
 * root and are skipped without it.
 */
#include "PrivateLocalServer.h"

#include "LogCapture.h"
#include "TestSettingsSandbox.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// lstat does not follow a link, so a link reports its own mode and not its target's. A failure
// gives -1, which no masked mode can equal, so a missing path fails the comparison.
int modeOf(const QString &path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

bool setMode(const QString &path, int mode)
{
    // Unlike mkpath, chmod is not narrowed by the umask, so the tests get exactly the bits they
    // name.
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

constexpr uid_t kNobody = 65534;

} // namespace

// The sockets of the program are private to the user: a folder only the user can enter, a
// socket only the user can open, and a peer check for whatever gets through anyway.
class TestPrivateLocalServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<QLocalSocket *>(); }
    void folderAndSocketAreUserOnly();
    void unsetRuntimeVariableUsesAFolderOfTheUser();
    void unusableFolderIsRefusedAndLeftAsItIs_data();
    void unusableFolderIsRefusedAndLeftAsItIs();
    void anotherUserIsClosedUnanswered();
};

void TestPrivateLocalServer::folderAndSocketAreUserOnly()
{
    TestSettingsSandbox sandbox;
    PrivateLocalServer server;
    QSignalSpy connections(&server, &PrivateLocalServer::newConnection);
    QVERIFY(server.listen(QStringLiteral("probe")));

    const QString folder = sandbox.runtimeDir() + QStringLiteral("/vek");
    QCOMPARE(PrivateLocalServer::privateRuntimeDir(), folder);
    QCOMPARE(PrivateLocalServer::socketPath(QStringLiteral("probe")), folder + QStringLiteral("/probe"));
    // Compared as octal text so that a failure prints 755 and not 493. The mask in modeOf keeps
    // the sticky and set-id bits too: 01700 would read "1700" and fail.
    QCOMPARE(QString::number(modeOf(folder), 8), QStringLiteral("700"));
    QCOMPARE(QString::number(modeOf(folder + QStringLiteral("/probe")), 8), QStringLiteral("600"));

    // The user's own connection passes the peer check.
    QLocalSocket client;
    client.connectToServer(folder + QStringLiteral("/probe"));
    QVERIFY(client.waitForConnected(10000));
    // A connected client shows just that the kernel queued the connection. The signal needs the
    // event loop, which the QTRY macro keeps turning.
    QTRY_COMPARE_WITH_TIMEOUT(connections.count(), 1, 10000);
}

void TestPrivateLocalServer::unsetRuntimeVariableUsesAFolderOfTheUser()
{
    // Not the toolkit's "<tmp>/runtime-<user>", which another user can make first.
    TestSettingsSandbox sandbox;
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QByteArray previousTmp = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    const QString dir = PrivateLocalServer::privateRuntimeDir();
    // Put back before the comparisons, because a failing QCOMPARE returns from the function at
    // once.
    qputenv("TMPDIR", previousTmp);

    QCOMPARE(dir, tmp.path() + QStringLiteral("/vek-%1").arg(::geteuid()));
    QCOMPARE(QString::number(modeOf(dir), 8), QStringLiteral("700"));
}

void TestPrivateLocalServer::unusableFolderIsRefusedAndLeftAsItIs_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder open to the group and others") << QStringLiteral("mode 0755");
    // The group has no rights here, so a check of the group bits alone would let this folder
    // through.
    QTest::newRow("folder writable by others") << QStringLiteral("mode 0703");
    QTest::newRow("a file in its place") << QStringLiteral("file");
    QTest::newRow("a link to a private folder") << QStringLiteral("link");
    QTest::newRow("folder of another user") << QStringLiteral("owner");
}

void TestPrivateLocalServer::unusableFolderIsRefusedAndLeftAsItIs()
{
    QFETCH(QString, kind);
    TestSettingsSandbox sandbox;
    const QString folder = sandbox.runtimeDir() + QStringLiteral("/vek");
    if (kind.startsWith(QLatin1String("mode"))) {
        QVERIFY(QDir().mkpath(folder));
        // mid(5) skips "mode ", and base 8 turns "0755" into 493, that is rwxr-xr-x.
        QVERIFY(setMode(folder, kind.mid(5).toInt(nullptr, 8)));
    } else if (kind == QLatin1String("file")) {
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (kind == QLatin1String("link")) {
        const QString target = sandbox.path() + QStringLiteral("/elsewhere");
        QVERIFY(QDir().mkpath(target));
        // The target would pass by itself, being the user's own and 0700, so the link is the one
        // reason left to refuse it.
        QVERIFY(setMode(target, 0700));
        QVERIFY(QFile::link(target, folder));
    } else {
        if (::geteuid() != 0)
            QSKIP("only root can give a folder to another user");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(setMode(folder, 0700));
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), kNobody, kNobody), 0);
    }
    const int modeBefore = modeOf(folder);

    LogCapture log;
    PrivateLocalServer server;
    QVERIFY(!server.listen(QStringLiteral("probe")));
    QVERIFY(PrivateLocalServer::privateRuntimeDir().isEmpty());
    QVERIFY(PrivateLocalServer::socketPath(QStringLiteral("probe")).isEmpty());
    // In the link case this path leads into the target folder, so a socket made through the link
    // would be found as well.
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/probe")));
    QVERIFY2(log.contains(QStringLiteral("no local sockets")), qPrintable(log.lines().join(QLatin1Char('\n'))));
    // A folder with the wrong mode must not be repaired: 0755 stays 0755 and is not tightened to
    // 0700.
    QCOMPARE(modeOf(folder), modeBefore);
}

void TestPrivateLocalServer::anotherUserIsClosedUnanswered()
{
    if (::geteuid() != 0)
        QSKIP("needs root to run a client as another user");
    TestSettingsSandbox sandbox;
    PrivateLocalServer server;
    QSignalSpy connections(&server, &PrivateLocalServer::newConnection);
    QVERIFY(server.listen(QStringLiteral("probe")));
    const QString path = PrivateLocalServer::socketPath(QStringLiteral("probe"));

    // Open the way to the socket, as a careless user might: only the peer check is left.
    for (const QString &folder : {sandbox.path(), sandbox.runtimeDir(), PrivateLocalServer::privateRuntimeDir()})
        QVERIFY(setMode(folder, 0711));
    QVERIFY(setMode(path, 0666));

    // Everything the child needs is made before the fork: it only makes system calls.
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    // The strict comparison leaves room for the closing zero, which the zeroed structure already
    // holds behind the copied path.
    QVERIFY(size_t(native.size()) < sizeof(address.sun_path));
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const QByteArray request(528, 'r');

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. Each exit code names the step that failed, and 0 stands for a connection closed
        // without an answer.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(10);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0)
            ::_exit(11);
        // No SIGPIPE when the server has closed already: that is an answer too.
        if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) < 0 && errno != EPIPE && errno != ECONNRESET)
            ::_exit(12);
        char answer = 0;
        // Blocks until the server sends a byte or closes. End of stream reads as 0; a close with
        // the request still unread can show up as ECONNRESET.
        const ssize_t got = ::read(fd, &answer, 1);
        ::_exit(got == 0 || (got < 0 && errno == ECONNRESET) ? 0 : 13);
    }

    LogCapture log;
    int status = 0;
    bool ended = false;
    // WNOHANG keeps the event loop turning; a blocking wait would hang, since the child waits for
    // a server living in this process. `ended` remembers the success, because a second waitpid for
    // a child already collected returns -1 and the macro may evaluate the condition again.
    const auto childEnded = [&] { return ended || (ended = ::waitpid(child, &status, WNOHANG) == child); };
    QTRY_VERIFY_WITH_TIMEOUT(childEnded(), 30000);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0); // connected, then closed without a byte
    QCOMPARE(connections.count(), 0);
    QVERIFY(log.contains(QStringLiteral("a connection from another user")));
}

QTEST_GUILESS_MAIN(TestPrivateLocalServer)
#include "tst_privatelocalserver.moc"
