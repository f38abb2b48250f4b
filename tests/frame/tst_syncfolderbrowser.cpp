#include "DesktopOpener.h"
#include "FakeFileManagerWindows.h"
#include "LocalServicesHub.h"
#include "StandInOpener.h"
#include "SyncFolderBrowser.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A hub whose explorer monitor saw one window showing the sync folder.
class SeenWindowHub : public LocalServicesHub
{
public:
    explicit SeenWindowHub(FileManagerWindowId window)
        : _window(window)
    {
    }
    bool isRunning() const override { return true; }
    SyncEngine *syncEngine() const override { return nullptr; }
    FileManagerWindowId explorerWindowShowingSyncDir() const override { return _window; }

private:
    FileManagerWindowId _window;
};

} // namespace

class TestSyncFolderBrowser : public QObject
{
    Q_OBJECT
private slots:
    void raisesOrOpens_data();
    void raisesOrOpens();
};

// The window the hub saw is raised only while it still exists and shows the sync folder or a
// folder below it; otherwise the sync folder opens.
void TestSyncFolderBrowser::raisesOrOpens_data()
{
    QTest::addColumn<bool>("withHub");
    QTest::addColumn<bool>("windowOpen");
    QTest::addColumn<QString>("shownBelowSync"); // null: another folder
    QTest::addColumn<bool>("raised");
    QTest::newRow("no hub") << false << true << QString() << false;
    QTest::newRow("the sync folder") << true << true << QString("") << true;
    QTest::newRow("a folder below it") << true << true << QString("项目/图纸") << true;
    QTest::newRow("another folder") << true << true << QString() << false;
    QTest::newRow("window gone") << true << false << QString("项目") << false;
}

void TestSyncFolderBrowser::raisesOrOpens()
{
    QFETCH(bool, withHub);
    QFETCH(bool, windowOpen);
    QFETCH(QString, shownBelowSync);
    QFETCH(bool, raised);
    QTemporaryDir root;
    const QString syncDir = root.filePath(QStringLiteral("同步盘"));
    QVERIFY(QDir().mkpath(syncDir));
    // A sibling whose name starts like the sync folder's is not below it.
    const QString shown = shownBelowSync.isNull() ? root.filePath(QStringLiteral("同步盘2"))
                                                  : QDir(syncDir).filePath(shownBelowSync);
    FakeFileManagerWindows windows;
    constexpr FileManagerWindowId kSeen = 7;
    if (windowOpen)
        windows.addWindow(kSeen, QDir::cleanPath(shown), {}, true);
    SeenWindowHub hub(kSeen);
    StandInOpener opener(0);

    QCOMPARE(gAppBrowseToSyncDir(syncDir, withHub ? &hub : nullptr), raised);

    if (raised) {
        QCOMPARE(windows.calls(), QStringList{QStringLiteral("raise 7")});
        QVERIFY(!windows.isMinimised(kSeen));
        QTest::qWait(200);
        QVERIFY(opener.calls().isEmpty());
    } else {
        QVERIFY(windows.calls().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(opener.calls(), QList<QStringList>{QStringList{syncDir}}, 30000);
    }
}

QTEST_MAIN(TestSyncFolderBrowser)
#include "tst_syncfolderbrowser.moc"
