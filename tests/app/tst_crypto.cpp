#include "CryptoInitializer.h"
#include "DesCipher.h"
#include "JsonAdapter.h"
#include "SecretStore.h"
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
    void secretsFromWorkerThreads();

private:
    CryptoInitializer _crypto;
    TestSettingsSandbox _sandbox;
};

void TestCrypto::initTestCase()
{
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
    QCOMPARE(gAppDesEncrypt(plain, key), encrypted);
    QCOMPARE(gAppDesDecrypt(encrypted, key), plain);
}

void TestCrypto::desRejectsForeignCipherText()
{
    const QString encrypted = gAppDesEncrypt(QStringLiteral("secret"), QStringLiteral("12345678"));
    QVERIFY(gAppDesDecrypt(encrypted, QStringLiteral("87654321")).isNull());
    QVERIFY(gAppDesDecrypt(QStringLiteral("not%20base64!"), QStringLiteral("12345678")).isNull());
}

void TestCrypto::selfTestPasses()
{
    QVERIFY(DesCipher::isSupported());
    QVERIFY(DesCipher::selfTest());
}

void TestCrypto::secretRoundTrip()
{
    const QString plain = QString::fromUtf8("p\"a%1ss 口令");
    const QString stored = SecretStore::protect(plain);
    QVERIFY(SecretStore::isProtected(stored));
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
    QVERIFY(!QByteArray::fromBase64(first.mid(8).toLatin1()).contains(plain.toUtf8()));
    // A fresh IV each time: equal secrets do not give equal stored values.
    QVERIFY(first != SecretStore::protect(plain));
    // Tampered values give nothing rather than garbage.
    QString tampered = first;
    tampered[tampered.size() - 3] = tampered.at(tampered.size() - 3) == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    QVERIFY(SecretStore::unprotect(tampered) != plain);
}

void TestCrypto::legacyClearValueIsReported()
{
    bool wasProtected = true;
    QCOMPARE(SecretStore::unprotect(QStringLiteral("oldpass"), &wasProtected), QStringLiteral("oldpass"));
    QVERIFY(!wasProtected);
}

void TestCrypto::keyFileIsPrivate()
{
    SecretStore::protect(QStringLiteral("x"));
    const QFileInfo key(SecretStore::keyFilePath());
    QVERIFY(key.exists());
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
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vek-test-bus");
    qunsetenv("VEK_SECRET_FILE_ONLY");
    SecretStore::forgetKey();
    QVERIFY(QFile::remove(keyFile));
    bool eventRan = false;
    QTimer::singleShot(0, this, [&] { eventRan = true; });
    QVERIFY(!SecretStore::isKeyLoaded());
    QVERIFY(SecretStore::protect(QStringLiteral("secret")).isNull());
    QCOMPARE(SecretStore::protect(QString()), QStringLiteral(""));
    QCOMPARE(SecretStore::unprotect(stored), QString());
    QVERIFY(!eventRan);
    QVERIFY(!QFileInfo::exists(keyFile));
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

void TestCrypto::secretsFromWorkerThreads()
{
    // Once loaded, protecting and reading secrets is plain computation on any thread.
    const QString fromGuiThread = SecretStore::protect(QStringLiteral("shared"));
    std::vector<std::unique_ptr<QThread>> workers;
    std::vector<int> failures(4, -1);
    for (int index = 0; index < 4; ++index) {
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
    for (auto &worker : workers)
        QVERIFY(worker->wait());
    QCOMPARE(failures, std::vector<int>(4, 0));
}

QTEST_GUILESS_MAIN(TestCrypto)
#include "tst_crypto.moc"
