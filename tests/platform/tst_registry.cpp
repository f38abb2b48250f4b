/*
 * Checks the registry helpers by writing through one path and reading through another: a second
 * CRegistry or a one-shot reader for stored values, the desktop file itself for the autostart
 * entry. Errors come in two kinds, exceptions for null constructor arguments and returned codes
 * for the rest. The test functions share _sandbox, which lives as long as the test object, so what
 * one stores is still there for the next.
 */
#include "CRegistry.h"
#include "ShellHelpers.h"
#include "TestSettingsSandbox.h"

#include <QtTest>

#include <stdexcept>

// The registry's stand-ins: the start-with-the-system entry (Autostart) and the per-user
// INI store of the other keys (RegistryStore), through the helpers the client calls.
class TestRegistry : public QObject
{
    Q_OBJECT
private slots:
    void autostartWriteRead();
    void registryNullArgumentsThrow();
    void registryMissingKeyIsNotThrown();
    void registryValues();
    void oneShotReaders();

private:
    TestSettingsSandbox _sandbox;
};

void TestRegistry::autostartWriteRead()
{
    QVERIFY(!gAppIsAutoRun());
    gAppSetAutoRun(true);
    QVERIFY(gAppIsAutoRun());
    const QString entry = _sandbox.path() + QStringLiteral("/xdg/autostart/vek.desktop");
    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("Exec=" + gAppAutoRunCommand().toUtf8()));
    file.close();

    gAppSetAutoRun(false);
    // Switching off leaves the file in place, so its existence alone does not mean that autostart
    // is on.
    QVERIFY(QFileInfo::exists(entry));
    QVERIFY(!gAppIsAutoRun());
}

void TestRegistry::registryNullArgumentsThrow()
{
    QVERIFY_EXCEPTION_THROWN(CRegistry(HKEY_NULL, L"Software", KEY_READ, false), std::invalid_argument);
    QVERIFY_EXCEPTION_THROWN(CRegistry(HKEY_CURRENT_USER, nullptr, KEY_READ, false), std::invalid_argument);
}

void TestRegistry::registryMissingKeyIsNotThrown()
{
    CRegistry key(HKEY_LOCAL_MACHINE, L"Software\\Missing", KEY_ALL_ACCESS, false);
    // A missing key opened without the create flag yields a closed object, and reads and writes on
    // it return ERROR_INVALID_HANDLE.
    QVERIFY(!key.isOpen());
    QCOMPARE(key.setStringValue(L"x", L"name"), long(ERROR_INVALID_HANDLE));
    QString value;
    QCOMPARE(key.queryStringValue(value, L"name"), long(ERROR_INVALID_HANDLE));
}

void TestRegistry::registryValues()
{
    {
        // The block destroys the writing object before the key is opened again, so the values read
        // below come from the store.
        CRegistry key(HKEY_CURRENT_USER, L"Software\\Classes\\CLSID\\{2D744CA6}", KEY_ALL_ACCESS, true);
        QVERIFY(key.isOpen());
        QCOMPARE(key.setStringValue(nullptr, L"Target"), long(ERROR_INVALID_PARAMETER));
        QCOMPARE(key.setStringValue(L"/home/u/sync", L"Target"), long(ERROR_SUCCESS));
        // A null name addresses the key's default value, while a null text is refused as a
        // parameter error.
        QCOMPARE(key.setStringValue(L"default text", nullptr), long(ERROR_SUCCESS));
        QCOMPARE(key.setDwordValue(42, L"Flags"), long(ERROR_SUCCESS));
    }
    CRegistry key(HKEY_CURRENT_USER, L"Software\\Classes\\CLSID\\{2D744CA6}", KEY_READ, false);
    QVERIFY(key.isOpen());
    QString text;
    int type = 0;
    QCOMPARE(key.queryStringValue(text, L"Target", &type), long(ERROR_SUCCESS));
    QCOMPARE(text, QStringLiteral("/home/u/sync"));
    QCOMPARE(type, int(CRegistry::REG_SZ));
    QCOMPARE(key.queryStringValue(text, nullptr), long(ERROR_SUCCESS));
    QCOMPARE(text, QStringLiteral("default text"));
    quint32 flags = 0;
    QCOMPARE(key.queryDwordValue(flags, L"Flags"), long(ERROR_SUCCESS));
    QCOMPARE(flags, 42u);
    // The key is open here, so a missing value has its own code, distinct from the invalid handle
    // of a closed key.
    QCOMPARE(key.queryStringValue(text, L"Missing"), long(ERROR_FILE_NOT_FOUND));
    // Opened for reading only.
    QCOMPARE(key.setStringValue(L"y", L"Target"), long(ERROR_ACCESS_DENIED));
}

void TestRegistry::oneShotReaders()
{
    {
        CRegistry key(HKEY_CLASSES_ROOT, L".txt\\ShellNew", KEY_ALL_ACCESS, true);
        key.setStringValue(L"template.txt", L"FileName");
    }
    QString value;
    QCOMPARE(readClassesRootRegValue(L".txt\\ShellNew", L"FileName", value), 0L);
    QCOMPARE(value, QStringLiteral("template.txt"));
    // The one-shot readers wrap the error code as an HRESULT: ERROR_FILE_NOT_FOUND is 2, which
    // gives 0x80070002. CRegistry's own methods return the bare 2.
    QCOMPARE(readCurrentUserRegValue(L"Nope", L"x", value), long(0x80070000UL | ERROR_FILE_NOT_FOUND));
    // The same path and name exist under the classes root, so this also shows that the roots are
    // kept apart.
    QCOMPARE(readLocalMachineRegValue(L".txt\\ShellNew", L"FileName", value), long(0x80070000UL | ERROR_FILE_NOT_FOUND));
}

QTEST_MAIN(TestRegistry)
#include "tst_registry.moc"
