/*
 * Checks DES against known answers, and the store that encrypts secrets with a key kept in a file
 * or in the desktop keychain. The loaded key is process-wide state: initTestCase() loads it, most
 * tests use it as it is, and those that forget it must load it again before they end. Where the
 * key is looked for depends on environment variables, the settings and the key file, so the later
 * tests change these and put them back. SeparateStart does this for a whole simulated start of the
 * client.
 */
#include "AppSettings.h"
#include "CryptoInitializer.h"
#include "DesCipher.h"
#include "JsonAdapter.h"
#include "SecretStore.h"
#include "StandInFileManager.h"
#include "TestPaths.h"
#include "TestSettingsSandbox.h"

#include <QThread>
#include <QtTest>

#include <memory>
#include <vector>

class TestCrypto : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void desKnownAnswers_data();
    void desKnownAnswers();
    void desRejectsForeignCipherText();
    void selfTestPasses();
    void secretRoundTrip();
    void secretNeverInClear();
    void legacyClearValueIsReported();
    void keyFileIsPrivate();
    void noKeyLoadedFailsWithoutMakingOne();
    void keyReadOnlyFromTheStoreThatHoldsIt_data();
    void keyReadOnlyFromTheStoreThatHoldsIt();
    void secretsFromWorkerThreads();

private:
    // Constructed before the other members and destroyed after them, so it is there for the whole
    // run.
    CryptoInitializer _crypto;
    TestSettingsSandbox _sandbox;
    // A session bus of the test's own with no keyring on it: a desktop without a keyring
    // daemon. Started first, because Qt binds to the session bus address once.
    StandInFileManager _keyringlessBus{false};
    // Kept so that single rows can switch to this bus later through the environment.
    QByteArray _keyringlessBusAddress;
};

void TestCrypto::initTestCase()
{
    // Starting the bus changes this variable for the whole process. The outer value is saved first
    // and put back below, so the other tests do not run on the test's own bus.
    const QByteArray outerBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    QString error;
    QVERIFY2(_keyringlessBus.start(&error), qPrintable(error));
    _keyringlessBusAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // A null array means the variable was not set at all, which differs from set but empty, so it
    // is unset again.
    if (outerBus.isNull())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", outerBus);
    QVERIFY(SecretStore::loadKey());
}

void TestCrypto::desKnownAnswers_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("encrypted");
    QFile file(gTestDataFile(QStringLiteral("auth-vectors.json")));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QVariantList cases = gAppJsonParse(file.readAll()).toMap().value(QStringLiteral("des")).toList();
    // A damaged data file also ends here, because a failed parse gives an empty map and then an
    // empty list. Without this check there would be no vectors to test.
    QVERIFY(!cases.isEmpty());
    int row = 0;
    for (const QVariant &entry : cases) {
        const QVariantMap known = entry.toMap();
        QTest::addRow("vector %d", row++) << known.value(QStringLiteral("plain")).toString()
                                          << known.value(QStringLiteral("key_text")).toString()
                                          << known.value(QStringLiteral("encrypted")).toString();
    }
}

void TestCrypto::desKnownAnswers()
{
    QFETCH(QString, plain);
    QFETCH(QString, key);
    QFETCH(QString, encrypted);
    // Both directions are compared with the recorded text, so two errors that cancel each other in
    // a round trip would still be seen.
    QCOMPARE(gAppDesEncrypt(plain, key), encrypted);
    QCOMPARE(gAppDesDecrypt(encrypted, key), plain);
}

void TestCrypto::desRejectsForeignCipherText()
{
    const QString encrypted = gAppDesEncrypt(QStringLiteral("secret"), QStringLiteral("12345678"));
    // A wrong key of the right length must be noticed and give null, not unreadable text.
    QVERIFY(gAppDesDecrypt(encrypted, QStringLiteral("87654321")).isNull());
    // Neither the exclamation mark nor the space that %20 stands for belongs to the Base64
    // alphabet.
    QVERIFY(gAppDesDecrypt(QStringLiteral("not%20base64!"), QStringLiteral("12345678")).isNull());
}

void TestCrypto::selfTestPasses()
{
    QVERIFY(DesCipher::isSupported());
    QVERIFY(DesCipher::selfTest());
}

void TestCrypto::secretRoundTrip()
{
    // Holds a quote, a %1 that QString::arg() would replace, a space and characters outside
    // Latin-1, so careless formatting or conversion of the text would show.
    const QString plain = QString::fromUtf8("p\"a%1ss 口令");
    const QString stored = SecretStore::protect(plain);
    QVERIFY(SecretStore::isProtected(stored));
    // Starts with the opposite of the expected answer, so true can only come from the call.
    bool wasProtected = false;
    QCOMPARE(SecretStore::unprotect(stored, &wasProtected), plain);
    QVERIFY(wasProtected);
    QVERIFY(SecretStore::protect(QString()).isEmpty());
}

void TestCrypto::secretNeverInClear()
{
    const QString plain = QStringLiteral("hunter2hunter2");
    const QString first = SecretStore::protect(plain);
    QVERIFY(!first.contains(plain));
    // The first eight characters are skipped and the rest is decoded, because clear text hidden
    // only by Base64 would pass the check above.
    QVERIFY(!QByteArray::fromBase64(first.mid(8).toLatin1()).contains(plain.toUtf8()));
    // A fresh IV each time: equal secrets do not give equal stored values.
    QVERIFY(first != SecretStore::protect(plain));
    // Tampered values give nothing rather than garbage.
    QString tampered = first;
    // Takes whichever of A and B is not there already, so the character surely changes. The third
    // place from the end lies before the padding, which is at most two equals signs.
    tampered[tampered.size() - 3] = tampered.at(tampered.size() - 3) == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    QVERIFY(SecretStore::unprotect(tampered) != plain);
}

void TestCrypto::legacyClearValueIsReported()
{
    bool wasProtected = true;
    // A value that was never protected comes back unchanged, and the flag alone tells the caller
    // that it was stored in clear.
    QCOMPARE(SecretStore::unprotect(QStringLiteral("oldpass"), &wasProtected), QStringLiteral("oldpass"));
    QVERIFY(!wasProtected);
}

void TestCrypto::keyFileIsPrivate()
{
    SecretStore::protect(QStringLiteral("x"));
    const QFileInfo key(SecretStore::keyFilePath());
    QVERIFY(key.exists());
    // The mask leaves only the group and other bits, and none may be set: mode 0600 passes, while
    // 0640 fails by its group read bit.
    QCOMPARE(key.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                                  | QFileDevice::WriteOther),
             QFileDevice::Permissions());
}

void TestCrypto::noKeyLoadedFailsWithoutMakingOne()
{
    const QString stored = SecretStore::protect(QStringLiteral("kept"));
    const QString keyFile = SecretStore::keyFilePath();
    const QByteArray keyBytes = [&] {
        QFile file(keyFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    QVERIFY(!keyBytes.isEmpty());

    // With a session bus in reach the keychain would have been asked; nothing may be asked,
    // waited for or made on demand, so no event of this thread runs inside the calls.
    const QByteArray previousBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // An address is set but nothing listens there, and the file-only switch is off, so the
    // settings of this moment do not rule the keychain out.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vek-test-bus");
    qunsetenv("VEK_SECRET_FILE_ONLY");
    // Both copies have to go, the one in memory and the one on disk, or the calls below would
    // still find a key.
    SecretStore::forgetKey();
    QVERIFY(QFile::remove(keyFile));
    bool eventRan = false;
    // A timer of zero fires as soon as this thread handles events. Had one of the calls below run
    // an event loop of its own, eventRan would already be true when it is checked.
    QTimer::singleShot(0, this, [&] { eventRan = true; });
    QVERIFY(!SecretStore::isKeyLoaded());
    QVERIFY(SecretStore::protect(QStringLiteral("secret")).isNull());
    // An empty secret needs no key, so it gives an empty result in this state as well.
    QCOMPARE(SecretStore::protect(QString()), QStringLiteral(""));
    QCOMPARE(SecretStore::unprotect(stored), QString());
    QVERIFY(!eventRan);
    QVERIFY(!QFileInfo::exists(keyFile));
    // Shows that the timer was really waiting, which gives the earlier check for false its
    // meaning.
    QTRY_VERIFY(eventRan);
    qputenv("VEK_SECRET_FILE_ONLY", "1");
    if (previousBus.isNull())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", previousBus);

    // Only the application's thread loads the key.
    QFile restore(keyFile);
    QVERIFY(restore.open(QIODevice::WriteOnly));
    restore.write(keyBytes);
    restore.close();
    // Starts as true, so the false expected below must have been written by the worker. wait()
    // makes it visible to this thread.
    bool loadedOnWorker = true;
    std::unique_ptr<QThread> worker(QThread::create([&] { loadedOnWorker = SecretStore::loadKey(); }));
    worker->start();
    QVERIFY(worker->wait());
    QVERIFY(!loadedOnWorker);
    QVERIFY(!SecretStore::isKeyLoaded());

    // The stored key is read back, not replaced: what was protected before is readable.
    QVERIFY(SecretStore::loadKey());
    QCOMPARE(SecretStore::unprotect(stored), QStringLiteral("kept"));
    QFile reread(keyFile);
    QVERIFY(reread.open(QIODevice::ReadOnly));
    QCOMPARE(reread.readAll(), keyBytes);
}

namespace {

// A start of the client in settings folders of its own, with the environment it is given;
// the test's own folders, environment and key come back afterwards.
class SeparateStart
{
public:
    explicit SeparateStart(const QString &outerSettings)
        : _outerSettings(outerSettings)
        , _outerConfigHome(qgetenv("XDG_CONFIG_HOME"))
        , _bus(qgetenv("DBUS_SESSION_BUS_ADDRESS"))
    {
        // A key still in memory would spare loadKey() the search that the test is about.
        SecretStore::forgetKey();
    }
    // The body runs before _sandbox is destroyed. Environment and settings path go back first,
    // because loadKey() then searches by them. The key of the simulated start is forgotten before
    // that, so that the outer one is read again.
    ~SeparateStart()
    {
        qputenv("VEK_SECRET_FILE_ONLY", "1");
        if (_bus.isNull())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", _bus);
        qputenv("XDG_CONFIG_HOME", _outerConfigHome);
        // QSettings keeps this path for the whole process, so it would otherwise still point to
        // the simulated start's folder.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, _outerSettings);
        SecretStore::forgetKey();
        SecretStore::loadKey();
    }
    // bus: the session bus address, null for none.
    void setEnvironment(bool fileOnly, const QByteArray &bus)
    {
        if (fileOnly)
            qputenv("VEK_SECRET_FILE_ONLY", "1");
        else
            qunsetenv("VEK_SECRET_FILE_ONLY");
        if (!bus.isNull())
            qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

private:
    QString _outerSettings;
    QByteArray _outerConfigHome;
    QByteArray _bus;
    TestSettingsSandbox _sandbox; // last: made once the outer values are kept
};

// A missing file and an empty one both give an empty array, so callers can compare a removed key
// file with QByteArray().
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

void TestCrypto::keyReadOnlyFromTheStoreThatHoldsIt_data()
{
    QTest::addColumn<bool>("earlierFileKey"); // an earlier start made a key in the file
    QTest::addColumn<QString>("recorded");    // where the settings say the key is; "" nothing
    QTest::addColumn<bool>("keyFileKept");    // the key file is still there
    QTest::addColumn<bool>("earlierSettings"); // settings of an earlier start exist
    QTest::addColumn<bool>("fileOnly");       // VEK_SECRET_FILE_ONLY
    QTest::addColumn<bool>("bus");            // a session bus with no keyring on it
    QTest::addColumn<QString>("logged");      // what the log says when no key is loaded
    QTest::addColumn<bool>("loaded");

    const QString keychainOutOfReach = QStringLiteral("kept in the keychain, which cannot be reached");
    QTest::newRow("a key in the keychain, no session bus now")
        << false << "keychain" << false << true << false << false << keychainOutOfReach << false;
    // The key file looks usable, but the record names the keychain. Taking the file's key would
    // leave the secrets protected with the other key unreadable.
    QTest::newRow("a key in the keychain, a key file of another start beside it")
        << true << "keychain" << true << true << false << false << keychainOutOfReach << false;
    QTest::newRow("a key in the keychain, file only now")
        << false << "keychain" << false << true << true << false << keychainOutOfReach << false;
    QTest::newRow("a key in the keychain, a session bus without a keyring now")
        << false << "keychain" << false << true << false << true << QStringLiteral("keychain did not answer")
        << false;
    QTest::newRow("a key in the file, the file gone")
        << true << "file" << false << true << true << false << QStringLiteral("is missing or damaged") << false;
    QTest::newRow("a key in the file, a session bus now") << true << "file" << true << true << false << true
                                                          << QString() << true;
    QTest::newRow("nothing recorded, a key file of an older version")
        << true << "" << true << true << false << false << QString() << true;
    // Earlier settings mean that a key may exist somewhere. With no bus the keychain cannot be
    // asked, so the load fails and no second key is made.
    QTest::newRow("nothing recorded, earlier settings without a key file, no session bus")
        << false << "" << false << true << false << false << QStringLiteral("not in the key file and the keychain")
        << false;
    // Differs from the row before only in the bus: here one can be reached and has no keyring on
    // it, and a key is made in the file.
    QTest::newRow("nothing recorded, earlier settings without a key file, a session bus without a keyring")
        << false << "" << false << true << false << true << QString() << true;
    // Without settings of an earlier start there is no older key to lose, so one may be made at
    // once.
    QTest::newRow("a first key, no session bus") << false << "" << false << false << false << false << QString()
                                                 << true;
    QTest::newRow("a first key, a session bus without a keyring")
        << false << "" << false << false << false << true << QString() << true;
    QTest::newRow("a first key, file only") << false << "" << false << false << true << false << QString() << true;
}

void TestCrypto::keyReadOnlyFromTheStoreThatHoldsIt()
{
    QFETCH(bool, earlierFileKey);
    QFETCH(QString, recorded);
    QFETCH(bool, keyFileKept);
    QFETCH(bool, earlierSettings);
    QFETCH(bool, fileOnly);
    QFETCH(bool, bus);
    QFETCH(QString, logged);
    QFETCH(bool, loaded);
    // Must come before the key path is asked for, so that the path lies in the simulated start's
    // folders. The argument is the outer settings folder, which the destructor puts back.
    SeparateStart start(_sandbox.path() + QStringLiteral("/settings"));
    const QString keyFile = SecretStore::keyFilePath();
    QString stored;
    if (earlierFileKey) {
        QVERIFY(SecretStore::loadKey());
        stored = SecretStore::protect(QStringLiteral("kept"));
        SecretStore::forgetKey();
    }
    // Empty when no earlier start made a key. Otherwise these are the bytes that a refused load
    // must leave untouched.
    const QByteArray keyBefore = fileBytes(keyFile);
    if (!keyFileKept)
        QFile::remove(keyFile);
    const QString settingsFile = AppSettings().fileName();
    // For a row with earlier settings but nothing recorded, the value is written here and removed
    // below, so the settings have been written and yet name no holder.
    if (earlierSettings || !recorded.isEmpty())
        AppSettings().setValue(QStringLiteral("Secrets/KeyHolder"), recorded);
    if (recorded.isEmpty())
        AppSettings().remove(QStringLiteral("Secrets/KeyHolder"));
    // A first start must not find a settings file, so what the steps above may have written is
    // deleted.
    if (!earlierSettings)
        QFile::remove(settingsFile);
    // Set only now, so that the preparation above does not run in the row's environment.
    start.setEnvironment(fileOnly, bus ? _keyringlessBusAddress : QByteArray());

    // Has to stand before the call. The row's text is a pattern, so it need only match part of the
    // message, and the test fails if no such message comes.
    if (!loaded)
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(logged));
    QCOMPARE(SecretStore::loadKey(), loaded);
    if (!loaded) {
        // Nothing made, nothing replaced: the client runs without saved secrets.
        QVERIFY(SecretStore::protect(QStringLiteral("new")).isNull());
        // A kept key file must be the same byte for byte, and a missing one must still be missing.
        QCOMPARE(fileBytes(keyFile), keyFileKept ? keyBefore : QByteArray());
        QCOMPARE(AppSettings().value(QStringLiteral("Secrets/KeyHolder")).toString(), recorded);
        return;
    }
    if (!stored.isEmpty())
        QCOMPARE(SecretStore::unprotect(stored), QStringLiteral("kept"));
    // Where nothing answers on the bus the key went to (or stayed in) the file, and a later
    // start reads it from there whatever its environment.
    QCOMPARE(AppSettings().value(QStringLiteral("Secrets/KeyHolder")).toString(), QStringLiteral("file"));
    const QString protectedNow = SecretStore::protect(QStringLiteral("later"));
    SecretStore::forgetKey();
    QVERIFY(SecretStore::loadKey()); // the next start on the same desktop
    QCOMPARE(SecretStore::unprotect(protectedNow), QStringLiteral("later"));
    SecretStore::forgetKey();
    // The third start has neither the file-only switch nor a bus, so the recorded holder has to
    // lead it to the file.
    start.setEnvironment(false, QByteArray());
    QVERIFY(SecretStore::loadKey());
    QCOMPARE(SecretStore::unprotect(protectedNow), QStringLiteral("later"));
}

void TestCrypto::secretsFromWorkerThreads()
{
    // Once loaded, protecting and reading secrets is plain computation on any thread.
    const QString fromGuiThread = SecretStore::protect(QStringLiteral("shared"));
    std::vector<std::unique_ptr<QThread>> workers;
    // One slot for each worker, starting at -1 so that a worker which never finished cannot pass
    // for one without failures. The vector is not resized while they run and each thread writes
    // only its own slot, so no lock is needed.
    std::vector<int> failures(4, -1);
    for (int index = 0; index < 4; ++index) {
        // The vector and the shared text are captured by reference and must outlive the threads,
        // but index is copied because the loop goes on changing it.
        workers.emplace_back(QThread::create([&failures, &fromGuiThread, index] {
            int failed = 0;
            for (int round = 0; round < 50; ++round) {
                const QString plain = QStringLiteral("worker %1 round %2").arg(index).arg(round);
                failed += SecretStore::unprotect(SecretStore::protect(plain)) != plain;
                failed += SecretStore::unprotect(fromGuiThread) != QStringLiteral("shared");
            }
            failures[index] = failed;
        }));
        workers.back()->start();
    }
    // The results may be read only after every worker has ended.
    for (auto &worker : workers)
        QVERIFY(worker->wait());
    QCOMPARE(failures, std::vector<int>(4, 0));
}

QTEST_GUILESS_MAIN(TestCrypto)
#include "tst_crypto.moc"
