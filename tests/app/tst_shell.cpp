#include "ShellHelpers.h"
#include "TestSettingsSandbox.h"

#include <QtTest>

class TestShell : public QObject
{
    Q_OBJECT
private slots:
    void breezeStandsInWhereNoThemeIsSet();
    void largeIconsFallBack();

private:
    TestSettingsSandbox _sandbox;
};

void TestShell::breezeStandsInWhereNoThemeIsSet()
{
    if (!QFileInfo::exists(QStringLiteral("/usr/share/icons/breeze/index.theme")))
        QSKIP("the Breeze icon theme is not installed");
    QVERIFY(QIcon::themeName().isEmpty()); // offscreen: no platform theme
    bool found = false;
    QVERIFY(!gAppFileIconPixmap(QStringLiteral("odt"), &found).isNull());
    QVERIFY(!found); // only the bundled picture so far
    gAppUseBreezeIconsWhereNoThemeIsSet();
    QCOMPARE(QIcon::themeName(), QStringLiteral("breeze"));
    QVERIFY(!gAppFileIconPixmap(QStringLiteral("ods"), &found).isNull());
    QVERIFY(found);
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

    // A suffix the theme has no icon for says so and gets the bundled generic picture, at
    // every size the views ask for.
    bool unknownFound = true;
    QVERIFY(!gAppFileIconPixmap(QStringLiteral("zzz-unknown"), &unknownFound).isNull());
    QVERIFY(!unknownFound);
    gAppFileIconPixmap(QStringLiteral("zzz-unknown"), &unknownFound); // now from the cache
    QVERIFY(!unknownFound);
    QCOMPARE(loadIconByFileExtension(2, QStringLiteral("zzz-unknown"), false).size(), QSize(110, 110));
    QCOMPARE(loadIconByFileExtension(4, QString(), true).size(), QSize(20, 20));
}

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
