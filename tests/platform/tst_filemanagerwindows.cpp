/*
 * Checks the FileManagerWindows interface through the object that installed() returns: the Linux
 * one, which has no windows to report, and a fake with windows set up by the test.
 * getExplorerWindowPathAndSelection takes no such object as an argument and works on the installed
 * one, so a test creates its fake before calling it. A fake installs itself when built and gives
 * way when destroyed, which keeps one test's windows out of the next.
 */
#include "FakeFileManagerWindows.h"
#include "FileManagerWindows.h"
#include "NoFileManagerWindows.h"

#include <QtTest>

#include <memory>

class TestFileManagerWindows : public QObject
{
    Q_OBJECT
private slots:
    void linuxReportsNoWindows();
    void query_data();
    void query();
    void raiseIsRecorded();
    void fakeInstallsForItsLife();
};

void TestFileManagerWindows::linuxReportsNoWindows()
{
    FileManagerWindows *windows = FileManagerWindows::installed();
    QVERIFY(dynamic_cast<NoFileManagerWindows *>(windows));

    // Starts with an entry so that the empty list afterwards shows it was cleared, not just left
    // alone.
    QList<FileManagerWindowId> ids{1};
    QVERIFY(windows->listWindows(&ids));
    QVERIFY(ids.isEmpty());
    QVERIFY(!windows->isWindow(1));

    // No window to match, yet the list was read: true, outputs as they were.
    QString folder = QStringLiteral("before");
    QStringList names{QStringLiteral("kept")};
    // True means the list of windows could be read, not that window 1 was found; callers have to
    // look at the outputs to tell.
    QVERIFY(getExplorerWindowPathAndSelection(1, folder, names, 3));
    QCOMPARE(folder, QStringLiteral("before"));
    QCOMPARE(names, QStringList{QStringLiteral("kept")});

    // No window to dock into: nothing in front, no address, no view area, nothing embedded.
    QVERIFY(windows->topLevelWindows().isEmpty());
    QCOMPARE(windows->lastForegroundWindow(), FileManagerWindowId(0));
    FileManagerAddress address;
    QVERIFY(!windows->readAddress(1, &address));
    QRect host, holder;
    QVERIFY(!windows->viewArea(1, &host, &holder));
    QVERIFY(!windows->holdsPanel(1));
    QVERIFY(!windows->embedPanel(1, 42));
}

// Selector 1 asks for the folder, 2 for the selected names and 3 for both. The folder is replaced,
// while names are added behind those already in the list, so "kept" comes first in each row.
void TestFileManagerWindows::query_data()
{
    QTest::addColumn<FileManagerWindowId>("window");
    QTest::addColumn<int>("selector");
    QTest::addColumn<bool>("listFails");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("names");

    const QString before = QStringLiteral("before");
    const QString docs = QStringLiteral("/home/u/Sync/docs");
    const QStringList kept{QStringLiteral("kept")};
    const QStringList keptAndSelected{QStringLiteral("kept"), QStringLiteral("a.txt"), QStringLiteral("b c.txt")};

    QTest::newRow("folder") << FileManagerWindowId(7) << 1 << false << true << docs << kept;
    QTest::newRow("names appended") << FileManagerWindowId(7) << 2 << false << true << before << keptAndSelected;
    QTest::newRow("both") << FileManagerWindowId(7) << 3 << false << true << docs << keptAndSelected;
    // An id that isn't listed is no failure: the result is true and both outputs keep their old
    // values.
    QTest::newRow("unknown window") << FileManagerWindowId(8) << 3 << false << true << before << kept;
    // Window 11 has an empty folder, so "before" stays, yet its selected name is still added.
    QTest::newRow("no file-system folder")
        << FileManagerWindowId(11) << 3 << false << true << before << QStringList{QStringLiteral("kept"), QStringLiteral("Music")};
    // The walk goes on past a match: the last listing's folder, every listing's names.
    QTest::newRow("listed twice") << FileManagerWindowId(12) << 3 << false << true << QStringLiteral("/srv/share")
                                  << QStringList{QStringLiteral("kept"), QStringLiteral("one"), QStringLiteral("one")};
    // Window 7 exists here too, but a list that can't be read gives false and touches neither
    // output.
    QTest::newRow("list unreadable") << FileManagerWindowId(7) << 3 << true << false << before << kept;
}

void TestFileManagerWindows::query()
{
    QFETCH(FileManagerWindowId, window);
    QFETCH(int, selector);
    QFETCH(bool, listFails);

    FakeFileManagerWindows fake;
    // Stands before the windows the rows ask for. Its "/tmp" and "other" appear in no expected
    // value, so they would show up if ids were not compared.
    fake.addWindow(9, QStringLiteral("/tmp"), {QStringLiteral("other")});
    fake.addWindow(7, QStringLiteral("/home/u/Sync/docs"), {QStringLiteral("a.txt"), QStringLiteral("b c.txt")});
    fake.addWindow(11, QString(), {QStringLiteral("Music")});
    fake.addWindow(12, QStringLiteral("/srv/share"), {QStringLiteral("one")});
    // Puts window 12 in the list a second time, which is why its name "one" is expected twice.
    fake.listAgain(12);
    fake.setListFails(listFails);

    // Both outputs start filled, since values left alone could not be told from cleared ones
    // otherwise.
    QString folder = QStringLiteral("before");
    QStringList names{QStringLiteral("kept")};
    QTEST(getExplorerWindowPathAndSelection(window, folder, names, selector), "result");
    QTEST(folder, "folder");
    QTEST(names, "names");
}

void TestFileManagerWindows::raiseIsRecorded()
{
    FakeFileManagerWindows fake;
    fake.addWindow(7, QStringLiteral("/home/u/Sync"), {}, true);

    // Goes through installed() as a caller would, not to the fake directly, so it also shows that
    // the call arrives there.
    FileManagerWindows::installed()->restoreAndRaise(7);
    QCOMPARE(fake.calls(), QStringList{QStringLiteral("raise 7")});
    QVERIFY(!fake.isMinimised(7));
}

void TestFileManagerWindows::fakeInstallsForItsLife()
{
    // Taken before any fake exists, as the object that must be back afterwards.
    FileManagerWindows *const linuxWindows = FileManagerWindows::installed();
    {
        FakeFileManagerWindows fake;
        QCOMPARE(FileManagerWindows::installed(), &fake);
        // A window of the fake's is seen only through what is installed.
        fake.addWindow(7, QStringLiteral("/home/u/Sync"));
        // Empty at first, so the path can only have come from the fake's window.
        QString folder;
        QStringList names;
        QVERIFY(getExplorerWindowPathAndSelection(7, folder, names, 1));
        QCOMPARE(folder, QStringLiteral("/home/u/Sync"));
    }
    QCOMPARE(FileManagerWindows::installed(), linuxWindows);

    // nullptr brings the Linux one back over a live fake, and that fake's end leaves it so.
    auto fake = std::make_unique<FakeFileManagerWindows>();
    // From here the fake is alive but no longer installed. Its destructor must notice that and not
    // put back or remove anything.
    FileManagerWindows::install(nullptr);
    QCOMPARE(FileManagerWindows::installed(), linuxWindows);
    // Ends the fake at a chosen point, which is why it is held by a unique_ptr here and not by a
    // block as above.
    fake.reset();
    QCOMPARE(FileManagerWindows::installed(), linuxWindows);
}

QTEST_MAIN(TestFileManagerWindows)
#include "tst_filemanagerwindows.moc"
