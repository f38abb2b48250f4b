#include "CRegistry.h"
#include "ShellHelpers.h"
#include "TestSettingsSandbox.h"

#include <QtTest>

#include <stdexcept>

class TestShell : public QObject
{
    Q_OBJECT
private slots:
    void autostartWriteRead();
    void registryNullArgumentsThrow();
    void registryMissingKeyIsNotThrown();
    void registryValues();
    void oneShotReaders();
    void largeIconsFallBack();

private:
    TestSettingsSandbox _sandbox;
};

void TestShell::autostartWriteRead()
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
    QVERIFY(QFileInfo::exists(entry));
    QVERIFY(!gAppIsAutoRun());
}

void TestShell::registryNullArgumentsThrow()
{
    QVERIFY_EXCEPTION_THROWN(CRegistry(HKEY_NULL, L"Software", KEY_READ, false), std::invalid_argument);
    QVERIFY_EXCEPTION_THROWN(CRegistry(HKEY_CURRENT_USER, nullptr, KEY_READ, false), std::invalid_argument);
}

void TestShell::registryMissingKeyIsNotThrown()
{
    CRegistry key(HKEY_LOCAL_MACHINE, L"Software\\Missing", KEY_ALL_ACCESS, false);
    QVERIFY(!key.isOpen());
    QCOMPARE(key.setStringValue(L"x", L"name"), long(ERROR_INVALID_HANDLE));
    QString value;
    QCOMPARE(key.queryStringValue(value, L"name"), long(ERROR_INVALID_HANDLE));
}

void TestShell::registryValues()
{
    {
        CRegistry key(HKEY_CURRENT_USER, L"Software\\Classes\\CLSID\\{2D744CA6}", KEY_ALL_ACCESS, true);
        QVERIFY(key.isOpen());
        QCOMPARE(key.setStringValue(nullptr, L"Target"), long(ERROR_INVALID_PARAMETER));
        QCOMPARE(key.setStringValue(L"/home/u/sync", L"Target"), long(ERROR_SUCCESS));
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
    QCOMPARE(key.queryStringValue(text, L"Missing"), long(ERROR_FILE_NOT_FOUND));
    // Opened for reading only.
    QCOMPARE(key.setStringValue(L"y", L"Target"), long(ERROR_ACCESS_DENIED));
}

void TestShell::oneShotReaders()
{
    {
        CRegistry key(HKEY_CLASSES_ROOT, L".txt\\ShellNew", KEY_ALL_ACCESS, true);
        key.setStringValue(L"template.txt", L"FileName");
    }
    QString value;
    QCOMPARE(readClassesRootRegValue(L".txt\\ShellNew", L"FileName", value), 0L);
    QCOMPARE(value, QStringLiteral("template.txt"));
    QCOMPARE(readCurrentUserRegValue(L"Nope", L"x", value), long(0x80070000UL | ERROR_FILE_NOT_FOUND));
    QCOMPARE(readLocalMachineRegValue(L".txt\\ShellNew", L"FileName", value), long(0x80070000UL | ERROR_FILE_NOT_FOUND));
}

void TestShell::largeIconsFallBack()
{
    // A one-icon theme, so the test does not depend on what the machine has installed.
    QTemporaryDir themes;
    const QString theme = themes.filePath(QStringLiteral("vektest"));
    QVERIFY(QDir().mkpath(theme + QStringLiteral("/scalable")));
    QFile index(theme + QStringLiteral("/index.theme"));
    QVERIFY(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=vektest\nDirectories=scalable\n\n"
                "[scalable]\nSize=64\nMinSize=8\nMaxSize=512\nType=Scalable\n");
    index.close();
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(theme + QStringLiteral("/scalable/application-pdf.png")));
    QIcon::setThemeSearchPaths({themes.path()});
    QIcon::setThemeName(QStringLiteral("vektest"));

    bool found = false;
    const QPixmap plain = gAppFileIconPixmap(QStringLiteral("pdf"), &found);
    QVERIFY(found);
    QVERIFY(!plain.isNull());
    QCOMPARE(gAppFileIconPixmap(QStringLiteral("pdf")).cacheKey(), plain.cacheKey()); // from the cache

    // Kinds 1 to 4 have their sizes; any other kind is the plain suffix icon.
    QCOMPARE(loadIconByFileExtension(3, QStringLiteral("pdf"), false).width(), 55);
    QCOMPARE(loadIconByFileExtension(1, QStringLiteral("pdf"), false).width(), 210);
    QCOMPARE(loadIconByFileExtension(3, QStringLiteral("pdf"), false).width(), 55);
    QCOMPARE(loadIconByFileExtension(5, QStringLiteral("pdf"), false).cacheKey(), plain.cacheKey());

    // A suffix the theme has no icon for gives a null picture and says so.
    bool unknownFound = true;
    QVERIFY(gAppFileIconPixmap(QStringLiteral("zzz-unknown"), &unknownFound).isNull());
    QVERIFY(!unknownFound);
}

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
