#include "CryptoInitializer.h"
#include "DesCipher.h"
#include "JsonAdapter.h"
#include "SecretStore.h"
#include "TestPaths.h"
#include "TestSettingsSandbox.h"

#include <QtTest>

class TestCrypto : public QObject
{
    Q_OBJECT
private slots:
    void desKnownAnswers_data();
    void desKnownAnswers();
    void desRejectsForeignCipherText();
    void selfTestPasses();
    void secretRoundTrip();
    void secretNeverInClear();
    void legacyClearValueIsReported();
    void keyFileIsPrivate();

private:
    CryptoInitializer _crypto;
    TestSettingsSandbox _sandbox;
};

void TestCrypto::desKnownAnswers_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("encrypted");
    QFile file(gTestSharedDir() + QStringLiteral("/testdata/auth-vectors.json"));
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

QTEST_GUILESS_MAIN(TestCrypto)
#include "tst_crypto.moc"
