/*
 * Checks the application's settings accessors: server host, update and tip flags, proxies, and the
 * folder and file paths derived from them. Values pass through two stores, AppSettings and
 * ConfigIniSettings, and several tests also swap the config file next to the executable to see
 * which values follow a new build and which stay with the user. One secret key, loaded before the
 * first test, serves the proxy password tests. Stored settings and the current user are reset
 * before each test, so the tests do not depend on each other's order.
 */
#include "AppPaths.h"
#include "AppSettings.h"
#include "CryptoInitializer.h"
#include "ExecutableFolderConfig.h"
#include "SecretStore.h"
#include "TestCurrentUser.h"
#include "TestSettingsSandbox.h"

#include <QtTest>

// QtTest runs the private slots in declaration order, treating initTestCase and init as hooks and
// a slot ending in _data as the table for its namesake. The rest are tests.
class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void serverHost();
    void defaults();
    void ignoredVersion();
    void firstRunTipShownOnce();
    void typedServerHostAgainstANewBuild_data();
    void typedServerHostAgainstANewBuild();
    void oldValuesNextToTheExecutableTakenOverOnce();
    void proxyDefaultPorts_data();
    void proxyDefaultPorts();
    void proxyRoundTripKeepsEachType();
    void proxyPasswordStoredProtected();
    void proxyPasswordLeftInClearIsRewritten();
    void proxyKeptWhenPasswordCannotBeProtected();
    void applicationFolders();
    void pathGettersCreateNothing();
    void ensureHiddenDir();

private:
    // Members are constructed in this order and destroyed in reverse, so this one is in place
    // before the sandbox and the session and outlasts both. All three exist before initTestCase
    // runs.
    CryptoInitializer _crypto;
    TestSettingsSandbox _sandbox;
    TestCurrentUser _session;
};

void TestSettings::initTestCase()
{
    // If this fails, QtTest runs none of the tests.
    QVERIFY(SecretStore::loadKey());
}

// Runs before every test and again before every row of a data-driven one, so each row also starts
// from empty stores.
void TestSettings::init()
{
    AppSettings().clear();
    ConfigIniSettings(ConfigIniSettings::ForWriting).clear();
    // A fresh User drops the sync folder a previous test may have set, which the per-user path
    // getters depend on.
    _session.user() = User();
}

void TestSettings::serverHost()
{
    QCOMPARE(gAppServerHost(), QString::fromLatin1(gAppDefaultServerHost));
    // The spaces and the tab around the host check that the getter trims what was stored; the port
    // stays part of the value.
    ConfigIniSettings(ConfigIniSettings::ForWriting).setValue(QStringLiteral("SERVER/HTTP_HOST"),
                                                              QStringLiteral("  disk.example.com:8080 \t"));
    QCOMPARE(gAppServerHost(), QStringLiteral("disk.example.com:8080"));
}

void TestSettings::defaults()
{
    // 2 is QNetworkProxy::NoProxy, so an untouched installation connects directly.
    QCOMPARE(gAppProxyType(), 2);
    QCOMPARE(gAppMaxTransferCount(), 3);
    QVERIFY(gAppNeedMessageSound());
    QVERIFY(gAppShowDragUploadTip());
    gAppSetMaxTransferCount(5);
    gAppSetNeedMessageSound(false);
    gAppSetShowDragUploadTip(false);
    QCOMPARE(gAppMaxTransferCount(), 5);
    QVERIFY(!gAppNeedMessageSound());
    QVERIFY(!gAppShowDragUploadTip());
}

void TestSettings::ignoredVersion()
{
    QVERIFY(gAppShouldOfferVersion(QStringLiteral("1.3.2")));
    gAppSetIgnoredVersion(QStringLiteral("1.3.2"));
    QVERIFY(!gAppShouldOfferVersion(QStringLiteral("1.3.2")));
    // Ignoring covers exactly the version named: after 1.3.2 is ignored, 1.3.3 is still offered.
    QVERIFY(gAppShouldOfferVersion(QStringLiteral("1.3.3")));
}

namespace {

// Both configs hold nothing but the host, so an App value read beside either one comes from the
// user's file or from a default in code.
const QByteArray kBuildConfig = "[SERVER]\nHTTP_HOST=127.0.0.1:8780\n";
// Another size too: QSettings takes a file of the same size and time for unchanged.
const QByteArray kNextBuildConfig = "[SERVER]\nHTTP_HOST=localhost:8790\n";

} // namespace

// The file next to the executable is the build's: the flag goes to the user's file and
// outlives a new build.
void TestSettings::firstRunTipShownOnce()
{
    ExecutableFolderConfig executable;
    QVERIFY(executable.write(kBuildConfig));
    QVERIFY(gAppShowDragUploadTip());
    gAppSetShowDragUploadTip(false);
    // Unchanged bytes prove that the setter wrote somewhere else.
    QCOMPARE(executable.bytes(), kBuildConfig);
    QVERIFY(executable.write(kNextBuildConfig));
    // The replaced file has no such flag and the default is true, so false can come only from the
    // stored user value.
    QVERIFY(!gAppShowDragUploadTip());
}

// A host the user types is the user's; typing the build's own host keeps following the build.
void TestSettings::typedServerHostAgainstANewBuild_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("afterNewBuild");
    QTest::newRow("another server") << "disk.example.com:8080" << "disk.example.com:8080";
    QTest::newRow("the build's server") << "127.0.0.1:8780" << "localhost:8790";
}

void TestSettings::typedServerHostAgainstANewBuild()
{
    QFETCH(QString, typed);
    ExecutableFolderConfig executable;
    QVERIFY(executable.write(kBuildConfig));
    gAppSetServerHost(typed);
    // Holds for both rows; they differ only once the build's file is replaced.
    QCOMPARE(gAppServerHost(), typed);
    QCOMPARE(executable.bytes(), kBuildConfig);
    QVERIFY(executable.write(kNextBuildConfig));
    QTEST(gAppServerHost(), "afterNewBuild");
}

void TestSettings::oldValuesNextToTheExecutableTakenOverOnce()
{
    ExecutableFolderConfig executable;
    // Written before the old file appears, so the takeover meets a key the user already has: 0
    // here against 1 there.
    ConfigIniSettings(ConfigIniSettings::ForWriting).setValue(QStringLiteral("App/sendmsgshortcut"), 0);
    // Left by an older version beside the build's server.
    const QByteArray old = kBuildConfig
        + "[App]\ncapturescreenhotkey=131137\nsendmsgshortcut=1\nshowDragUploadTip=false\n";
    QVERIFY(executable.write(old));
    // This read has to happen while the old file is in place, since the next write removes the
    // value from there. 131137 in the file is 0x20041.
    QCOMPARE(ConfigIniSettings().value(QStringLiteral("App/capturescreenhotkey")).toUInt(), 0x20041u);
    QCOMPARE(executable.bytes(), old);

    QVERIFY(executable.write(kNextBuildConfig));
    QCOMPARE(ConfigIniSettings().value(QStringLiteral("App/capturescreenhotkey")).toUInt(), 0x20041u);
    // The value already in the user's file stays.
    QCOMPARE(ConfigIniSettings().value(QStringLiteral("App/sendmsgshortcut")).toUInt(), 0u);
    // The old file said false and the default is true, so this value was taken over as well.
    QVERIFY(!gAppShowDragUploadTip());
    // The build's server is a default, never the user's.
    QCOMPARE(gAppServerHost(), QStringLiteral("localhost:8790"));

    // Once only: what a later build brings stays a default.
    QVERIFY(executable.write(kNextBuildConfig + "[App]\ncapturemsghotkey=7\n"));
    // This alone would pass for a copied value too; the absence of the key after the next swap
    // shows that it was read from the build's file and not kept.
    QCOMPARE(ConfigIniSettings().value(QStringLiteral("App/capturemsghotkey")).toUInt(), 7u);
    QVERIFY(executable.write(kNextBuildConfig));
    QVERIFY(!ConfigIniSettings().contains(QStringLiteral("App/capturemsghotkey")));
}

void TestSettings::proxyDefaultPorts_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("port");
    QTest::newRow("http") << int(QNetworkProxy::HttpProxy) << 80;
    QTest::newRow("socks5") << int(QNetworkProxy::Socks5Proxy) << 1080;
    // A type without a default port of its own gets 0.
    QTest::newRow("other") << int(QNetworkProxy::HttpCachingProxy) << 0;
}

void TestSettings::proxyDefaultPorts()
{
    QFETCH(int, type);
    // Nothing is stored at this point, so the proxy is built from the type alone, with an empty
    // host and password.
    const QNetworkProxy proxy = gAppNetworkProxy(type);
    QCOMPARE(int(proxy.type()), type);
    QTEST(int(proxy.port()), "port");
    QVERIFY(proxy.hostName().isEmpty());
    QVERIFY(proxy.password().isEmpty());
}

void TestSettings::proxyRoundTripKeepsEachType()
{
    gAppSaveProxySettings(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("http.local"), 3128,
                                        QStringLiteral("hu"), QStringLiteral("hp")));
    // The second save makes SOCKS5 the current type but must leave the HTTP entry intact, because
    // each type keeps its own host, port and credentials.
    gAppSaveProxySettings(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("socks.local"), 1081,
                                        QStringLiteral("su"), QStringLiteral("sp")));
    QCOMPARE(gAppProxyType(), int(QNetworkProxy::Socks5Proxy));
    const QNetworkProxy http = gAppNetworkProxy(QNetworkProxy::HttpProxy);
    QCOMPARE(http.hostName(), QStringLiteral("http.local"));
    QCOMPARE(http.port(), quint16(3128));
    QCOMPARE(http.user(), QStringLiteral("hu"));
    QCOMPARE(http.password(), QStringLiteral("hp"));
    const QNetworkProxy socks = gAppNetworkProxy(QNetworkProxy::Socks5Proxy);
    QCOMPARE(socks.hostName(), QStringLiteral("socks.local"));
    QCOMPARE(socks.password(), QStringLiteral("sp"));
}

void TestSettings::proxyPasswordStoredProtected()
{
    gAppSaveProxySettings(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("h"), 1, QStringLiteral("u"),
                                        QStringLiteral("s3cret-proxy")));
    // Reads the raw file instead of going through the getter, which would return the password in
    // clear.
    QFile file(AppSettings().fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("s3cret-proxy"));
}

void TestSettings::proxyPasswordLeftInClearIsRewritten()
{
    // The 3 in the key is the numeric value of QNetworkProxy::HttpProxy.
    const QString key = QStringLiteral("Proxies/3/Password");
    AppSettings().setValue(key, QStringLiteral("oldclear"));
    QCOMPARE(gAppNetworkProxy(QNetworkProxy::HttpProxy).password(), QStringLiteral("oldclear"));
    // The read just above had to return the clear text and also replace it in the store with its
    // protected form. The second read then shows that the rewritten value still opens to the same
    // password.
    QVERIFY(SecretStore::isProtected(AppSettings().value(key).toString()));
    QCOMPARE(gAppNetworkProxy(QNetworkProxy::HttpProxy).password(), QStringLiteral("oldclear"));
}

void TestSettings::proxyKeptWhenPasswordCannotBeProtected()
{
    QVERIFY(gAppSaveProxySettings(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("old.local"), 3128,
                                                QStringLiteral("ou"), QStringLiteral("old-pass"))));
    // The stored form is kept for comparison, to show that the failed save did not touch the entry
    // at all.
    const QString storedBefore = AppSettings().value(QStringLiteral("Proxies/3/Password")).toString();
    SecretStore::forgetKey();
    // Both warnings must be announced before the save that emits them; QtTest fails the test if
    // either one does not appear.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no secret key is loaded")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be protected now")));
    const bool saved = gAppSaveProxySettings(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("new.local"),
                                                           8080, QStringLiteral("nu"), QStringLiteral("new-pass")));
    // The key comes back before the result is checked, because a failing QVERIFY leaves the
    // function at once and would leave later tests without a key. The password reads below need it
    // too.
    QVERIFY(SecretStore::loadKey());
    QVERIFY(!saved);
    QCOMPARE(AppSettings().value(QStringLiteral("Proxies/3/Password")).toString(), storedBefore);
    const QNetworkProxy kept = gAppNetworkProxy(QNetworkProxy::HttpProxy);
    // A refused save is all or nothing: the new host must not end up beside the old password.
    QCOMPARE(kept.hostName(), QStringLiteral("old.local"));
    QCOMPARE(kept.password(), QStringLiteral("old-pass"));

    // An empty password needs no key.
    SecretStore::forgetKey();
    const bool savedWithoutPassword = gAppSaveProxySettings(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("open.local"), 80, QStringLiteral("nu")));
    QVERIFY(SecretStore::loadKey());
    QVERIFY(savedWithoutPassword);
    QCOMPARE(gAppNetworkProxy(QNetworkProxy::HttpProxy).hostName(), QStringLiteral("open.local"));
}

void TestSettings::applicationFolders()
{
    const QString settingsFolder = QFileInfo(AppSettings().fileName()).absolutePath();
    QCOMPARE(gAppApplicationDataDir(), settingsFolder + QStringLiteral("/vek"));
    QCOMPARE(gAppDataDir(), settingsFolder + QStringLiteral("/vek/Data"));
    QCOMPARE(gAppCachesDir(), settingsFolder + QStringLiteral("/vek/Caches"));
    // Checked after the getters have run: asking for a path does not create the folder.
    QVERIFY(!QFileInfo::exists(gAppDataDir()));
}

void TestSettings::pathGettersCreateNothing()
{
    const QString before = QDir::currentPath();
    // Hidden entries are listed too, since the folder to watch for, .vek, starts with a dot.
    const QStringList entriesBefore = QDir(before).entryList(QDir::AllEntries | QDir::Hidden);

    // No sync folder: every per-user path is null, nothing is made in the working folder.
    QVERIFY(gAppUserHiddenDir().isNull());
    QVERIFY(gAppUserCacheDir().isNull());
    QVERIFY(gAppUserDatabasePath().isNull());
    QVERIFY(gAppUserOptionsPath().isNull());
    QVERIFY(gAppEnsureUserHiddenDir().isNull());
    // With no options file to read, the revision falls back to 0.
    QCOMPARE(gAppCurrentRevision(), 0);
    QCOMPARE(QDir(before).entryList(QDir::AllEntries | QDir::Hidden), entriesBefore);

    // A sync folder that does not exist yet is not made by the getters either.
    const QString sync = _sandbox.path() + QStringLiteral("/not-yet/sync");
    _session.user().setSyncDirPath(sync);
    QCOMPARE(gAppUserHiddenDir(), sync + QStringLiteral("/.vek"));
    QCOMPARE(gAppUserDatabasePath(), sync + QStringLiteral("/.vek/vek.db"));
    QCOMPARE(gAppUserOptionsPath(), sync + QStringLiteral("/.vek/options.ini"));
    QCOMPARE(gAppUserCacheDir(), sync + QStringLiteral("/.vek/cache"));
    QCOMPARE(gAppCurrentRevision(), 0);
    // Looks at the topmost missing folder, so creating any level below it would be noticed.
    QVERIFY(!QFileInfo::exists(_sandbox.path() + QStringLiteral("/not-yet")));
}

void TestSettings::ensureHiddenDir()
{
    QTemporaryDir sync;
    // The inner folder does not exist yet, so the call below has to create it along with .vek.
    _session.user().setSyncDirPath(sync.path() + QStringLiteral("/inner"));
    const QString hidden = gAppEnsureUserHiddenDir();
    // The returned path is canonical, which matters where the temporary folder is reached through
    // a symbolic link. For a missing folder canonicalFilePath would be empty.
    QCOMPARE(hidden, QFileInfo(sync.path() + QStringLiteral("/inner/.vek")).canonicalFilePath());
    QVERIFY(QFileInfo(hidden).isDir());
    const QString cache = gAppEnsureUserCacheDir();
    QCOMPARE(cache, hidden + QStringLiteral("/cache"));
    QVERIFY(QFileInfo(cache).isDir());

    // The temporary QSettings writes its file when destroyed at the end of this statement, so the
    // getter on the next line finds 17 on disk.
    QSettings(gAppUserOptionsPath(), QSettings::IniFormat).setValue(QStringLiteral("app/revision"), 17);
    QCOMPARE(gAppCurrentRevision(), 17);
}

// Supplies main with a QCoreApplication, so the tests run without a display. The moc output is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
