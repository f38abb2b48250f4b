// The file-manager window monitor against the driven stand-in for the desktop's windows: which
// events lead to which checks, what the checks report, and what the start does to the windows.

#include "ExplorerMonitor.h"

#include "FakeFileManagerWindows.h"
#include "LogCapture.h"

#include <QWidget>
#include <QtTest>

#include <memory>

namespace {

const QString kSync = QStringLiteral("/home/user/书匣同步盘");
// Built from kSync while the statics are initialised. Within one source file that happens from top
// to bottom, so kSync has to stay above this line.
const QString kInside = kSync + QStringLiteral("/报告");
const QString kElsewhere = QStringLiteral("/home/user/文档");
// Stands for a window on the sync folder's navigation entry in the tables.
const QString kEntry = QStringLiteral("<entry>");

const QString kResized = QStringLiteral("resized");

// Each wait runs the event loop, so the events of a burst arrive separately. Five of them spread
// over about 150 ms, and the tests still expect a single check from them.
constexpr int kEventGapMs = 30;
// Beyond another timer round after the expected reports: a further one would have come by then.
constexpr int kSettleMs = 400;
// An upper limit, not a delay: the QTRY macros return as soon as their condition holds.
constexpr int kWaitMs = 5000;

} // namespace

// The monitor reports what is expected, and nothing more once it has settled.
#define COMPARE_SETTLED(...) \
    do { \
        const QStringList wanted = (__VA_ARGS__); \
        QTRY_COMPARE_WITH_TIMEOUT(_reports, wanted, kWaitMs); \
        QTest::qWait(kSettleMs); \
        QCOMPARE(_reports, wanted); \
    } while (false)

// Turns the monitor's signals into strings in _reports, so a test can compare which reports came,
// how many and in what order. The tests act on the fake windows, either directly or through
// play(), and clear _reports between their set-up and the part they judge.
class TestExplorerMonitor : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void desktopBurstGivesOneCheckThenOneResize_data();
    void desktopBurstGivesOneCheckThenOneResize();
    void selectionBurstGivesOneEnterWithFolderAndNames();
    void viewMovesWhileFollowedGiveOneResize();
    void navigatingOutLeavesAndStopsTracking();
    void otherWindowsInFrontKeepThePanel_data();
    void otherWindowsInFrontKeepThePanel();
    void eventsThatDoNotCount_data();
    void eventsThatDoNotCount();
    void syncFolderWindow_data();
    void syncFolderWindow();
    void unreadableWindowsArePassedOver_data();
    void unreadableWindowsArePassedOver();
    void startMonitoring_data();
    void startMonitoring();

private:
    // Opens the windows in z-order, the first in front; kEntry for the navigation entry.
    void openWindows(const QStringList &folders);
    // Starts the monitor and brings the window to the front: it is docked and followed.
    void dockInto(FileManagerWindowId window);
    // Plays the events kEventGapMs apart, in the window's name where one needs a window.
    void play(const QStringList &events, FileManagerWindowId window);

    // Declared before the monitor, so that even without cleanup() the members are destroyed in the
    // reverse order and the monitor goes first.
    std::unique_ptr<FakeFileManagerWindows> _windows;
    std::unique_ptr<ExplorerMonitor> _monitor;
    QStringList _reports;
};

// Runs before every test function and every data row, so no row sees windows, tracking or reports
// of the one before. The fake is in place before the monitor is constructed.
void TestExplorerMonitor::init()
{
    _windows = std::make_unique<FakeFileManagerWindows>();
    _monitor = std::make_unique<ExplorerMonitor>(kSync);
    _reports.clear();
    connect(_monitor.get(), &ExplorerMonitor::explorerEnterOurFavourFolder, this,
            [this](FileManagerWindowId window, const QString &path, const QStringList &names) {
                // The two-string arg() fills %2 and %3 in one pass, so a percent sign in a path
                // cannot be taken for a place marker. With no folder and no names the text is
                // "enter 1  []", with two spaces, which the expectations below spell out.
                _reports << QStringLiteral("enter %1 %2 [%3]").arg(window).arg(path, names.join(QLatin1Char(',')));
            });
    connect(_monitor.get(), &ExplorerMonitor::explorerLeaveOurFavourFolder, this,
            [this] { _reports << QStringLiteral("leave"); });
    connect(_monitor.get(), &ExplorerMonitor::explorerResized, this, [this] { _reports << kResized; });
}

void TestExplorerMonitor::cleanup()
{
    // The monitor goes while the windows it watches still exist; its connections to the test end
    // with it.
    _monitor.reset();
    _windows.reset();
}

void TestExplorerMonitor::openWindows(const QStringList &folders)
{
    for (int i = 0; i < folders.size(); ++i) {
        // Ids follow the position in the list: {kElsewhere, kInside} gives window 1 elsewhere, in
        // front, and window 2 inside the sync folder. An id of 0 is left free to mean no window.
        const FileManagerWindowId id = i + 1;
        const bool entry = folders.at(i) == kEntry;
        // An entry window has an empty path, just like a window on no file-system folder. The flag
        // set on the next line is what tells the two apart.
        _windows->addWindow(id, entry ? QString() : folders.at(i));
        _windows->setShowsSyncFolderEntry(id, entry);
    }
}

// Needs the window in front at the start to be this one or one outside the sync folder; otherwise
// the start enters another window and the check of the first report fails. The QTRY and QVERIFY
// macros return from this helper alone, so after a failure here the calling test still runs on.
void TestExplorerMonitor::dockInto(FileManagerWindowId window)
{
    _monitor->startMonitoring();
    _windows->bringToFront(window);
    // The resize report comes after the enter, so waiting for it means the whole first check has
    // been reported before the list is cleared.
    QTRY_VERIFY_WITH_TIMEOUT(_reports.contains(kResized), kWaitMs);
    // The space after the number keeps window 1 from matching a report for window 10.
    QVERIFY(_reports.first().startsWith(QStringLiteral("enter %1 ").arg(window)));
    QVERIFY(_monitor->isSelectionTracking());
    QVERIFY(_monitor->isLocationTracking());
    _reports.clear();
}

// The window matters to "front", "select" and "view"; the other events ignore it. An unknown name
// fails the test and drops the rest of the list, so a typing error in a table cannot pass as an
// event without effect.
void TestExplorerMonitor::play(const QStringList &events, FileManagerWindowId window)
{
    for (const QString &event : events) {
        if (event == QLatin1String("front"))
            _windows->bringToFront(window);
        else if (event == QLatin1String("other program"))
            _windows->switchToOtherProgram();
        else if (event == QLatin1String("address"))
            emit _windows->addressChanged();
        else if (event == QLatin1String("capture"))
            emit _windows->captureEnded(true);
        else if (event == QLatin1String("capture elsewhere"))
            emit _windows->captureEnded(false);
        else if (event == QLatin1String("minimise"))
            emit _windows->minimiseEnded();
        else if (event == QLatin1String("select"))
            _windows->select(window, {QStringLiteral("a.txt")});
        else if (event == QLatin1String("view"))
            _windows->resizeViewArea(window, QRect(100, 100, 900, 500), QRect(260, 100, 740, 500));
        else
            QFAIL(qPrintable(QStringLiteral("no such event: ") + event));
        QTest::qWait(kEventGapMs);
    }
}

void TestExplorerMonitor::desktopBurstGivesOneCheckThenOneResize_data()
{
    QTest::addColumn<QStringList>("events");
    const QString front = QStringLiteral("front");
    QTest::newRow("foreground and address") << QStringList{front, "address", "address", front, "address"};
    QTest::newRow("captures in and out of the file manager")
        << QStringList{"capture", "capture elsewhere", "capture"};
    QTest::newRow("restored from the task bar") << QStringList{"minimise", "address"};
    // Ends with another program in front, yet the expected result is the same as in the other
    // rows: window 1 is entered and a resize follows.
    QTest::newRow("everything") << QStringList{front, "capture", "minimise", "address", "other program"};
}

void TestExplorerMonitor::desktopBurstGivesOneCheckThenOneResize()
{
    QFETCH(QStringList, events);
    // Started while no window is open, so the start itself has nothing to enter. With the window
    // already open it would report an enter at once, and the count of two below would no longer
    // stand for one check.
    _monitor->startMonitoring();
    openWindows({kSync});
    // The foreground window is the one the checks examine.
    _windows->bringToFront(1);
    // One enter and one resize from the first check. Both must be in before the list is cleared,
    // or a late one would be counted with the burst.
    QTRY_COMPARE_WITH_TIMEOUT(_reports.size(), 2, kWaitMs);
    _reports.clear();

    play(events, 1);
    // An enter that comes from a check carries neither folder nor names, unlike those from the
    // start and from a selection.
    COMPARE_SETTLED(QStringList{QStringLiteral("enter 1  []"), kResized});
    QCOMPARE(_monitor->currentWindow(), FileManagerWindowId(1));
    QVERIFY(_monitor->isSelectionTracking());
    QVERIFY(_monitor->isLocationTracking());
}

void TestExplorerMonitor::selectionBurstGivesOneEnterWithFolderAndNames()
{
    // Window 1 is in front and elsewhere, so the start enters nothing and the first report
    // dockInto() sees is the one for window 2.
    openWindows({kElsewhere, kInside});
    dockInto(2);

    _windows->select(2, {QStringLiteral("x.doc")});
    QTest::qWait(kEventGapMs);
    _windows->select(2, {QStringLiteral("x.doc"), QStringLiteral("y")});
    QTest::qWait(kEventGapMs);
    // Focus moves raise selection events too.
    emit _windows->selectionChanged();
    // Three events end in one report with the state after the last of them: x.doc alone is never
    // reported, and no resize follows.
    COMPARE_SETTLED(QStringList{QStringLiteral("enter 2 %1 [x.doc,y]").arg(kInside)});
}

void TestExplorerMonitor::viewMovesWhileFollowedGiveOneResize()
{
    openWindows({kSync});
    dockInto(1);

    // All three events carry the same rectangles. One resize is expected for them, and no further
    // enter.
    play({QStringLiteral("view"), QStringLiteral("view"), QStringLiteral("view")}, 1);
    COMPARE_SETTLED(QStringList{kResized});
}

void TestExplorerMonitor::navigatingOutLeavesAndStopsTracking()
{
    openWindows({kInside});
    dockInto(1);

    // The new path begins with the whole text of kSync, so a bare prefix comparison would still
    // count it as inside. The separator has to be part of the decision.
    _windows->navigate(1, kSync + QStringLiteral("2"));
    COMPARE_SETTLED(QStringList{QStringLiteral("leave"), kResized});
    QVERIFY(!_monitor->isSelectionTracking());
    QVERIFY(!_monitor->isLocationTracking());
    // The controller still finds the window it takes the panel out of.
    QCOMPARE(_monitor->currentWindow(), FileManagerWindowId(1));

    _reports.clear();
    // Both kinds of tracking are off at this point and the window is not brought to the front
    // again, so the return has to be noticed from the navigation itself.
    _windows->navigate(1, kInside);
    COMPARE_SETTLED(QStringList{QStringLiteral("enter 1  []"), kResized});
    QVERIFY(_monitor->isSelectionTracking());
    QVERIFY(_monitor->isLocationTracking());
}

void TestExplorerMonitor::otherWindowsInFrontKeepThePanel_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("expected");
    const QString again = QStringLiteral("enter 1  []");
    // The last file-manager window in front is still ours: it is reported again.
    QTest::newRow("another program") << QStringList{"other program"} << QStringList{again, kResized};
    QTest::newRow("another program, then a click elsewhere")
        << QStringList{"other program", "capture elsewhere"} << QStringList{again, kResized};
    // A window on another folder is not the one followed: nothing is entered or left.
    QTest::newRow("a file-manager window elsewhere") << QStringList{"front"} << QStringList{kResized};
}

void TestExplorerMonitor::otherWindowsInFrontKeepThePanel()
{
    QFETCH(QStringList, events);
    QFETCH(QStringList, expected);
    openWindows({kSync, kElsewhere});
    dockInto(1);

    // The events are played for window 2 while window 1 is the one followed. The current window
    // must still be 1 afterwards, even in the row where 2 comes to the front.
    play(events, 2);
    COMPARE_SETTLED(expected);
    QCOMPARE(_monitor->currentWindow(), FileManagerWindowId(1));
    QVERIFY(_monitor->isLocationTracking());
}

void TestExplorerMonitor::eventsThatDoNotCount_data()
{
    // "not started" leaves the monitor idle, "started" stops short of the first foreground check,
    // and "left" docks the window and then navigates it out of the sync folder.
    QTest::addColumn<QString>("stage");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("desktop events before the start")
        << QStringLiteral("not started") << QStringList{"front", "address", "capture", "minimise"};
    QTest::newRow("selections before the first check") << QStringLiteral("started") << QStringList{"select"};
    QTest::newRow("view moves before an enter") << QStringLiteral("started") << QStringList{"view"};
    QTest::newRow("selections after a leave") << QStringLiteral("left") << QStringList{"select", "select"};
    QTest::newRow("view moves after a leave") << QStringLiteral("left") << QStringList{"view", "view"};
}

void TestExplorerMonitor::eventsThatDoNotCount()
{
    QFETCH(QString, stage);
    QFETCH(QStringList, events);
    openWindows({kSync});
    if (stage == QLatin1String("started")) {
        _monitor->startMonitoring();
        // Window 1 is on the sync folder, so the start has already reported an enter. It is
        // dropped here, as the row is about what the events add.
        _reports.clear();
    } else if (stage == QLatin1String("left")) {
        dockInto(1);
        _windows->navigate(1, kElsewhere);
        // The leave and the resize after it. Clearing before both have arrived would let the
        // second one count against the events.
        QTRY_COMPARE_WITH_TIMEOUT(_reports.size(), 2, kWaitMs);
        _reports.clear();
    }

    play(events, 1);
    // An empty list matches at once, so the wait for the reports proves nothing here. The settling
    // time and the second comparison in the macro are what catch an unwanted report.
    COMPARE_SETTLED(QStringList());
}

void TestExplorerMonitor::syncFolderWindow_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("counts");
    QTest::newRow("the sync folder") << kSync << true;
    QTest::newRow("with a closing separator") << kSync + QStringLiteral("/") << true;
    QTest::newRow("a sub-folder") << kInside + QStringLiteral("/2024") << true;
    QTest::newRow("the navigation entry") << kEntry << true;
    QTest::newRow("a sibling whose name starts alike") << kSync + QStringLiteral("2") << false;
    QTest::newRow("the parent") << QStringLiteral("/home/user") << false;
    QTest::newRow("elsewhere") << kElsewhere << false;
    // The same empty path as the navigation entry has, but without the entry flag, so it must not
    // count.
    QTest::newRow("no folder of the file system") << QString() << false;
}

void TestExplorerMonitor::syncFolderWindow()
{
    QFETCH(QString, folder);
    QFETCH(bool, counts);
    // Started first: the start would close a window on the navigation entry.
    _monitor->startMonitoring();
    openWindows({kElsewhere, folder});

    // Read and written by the call: it names the window to begin with and comes back as the window
    // whose address was read. Window 2 is readable, so it must come back unchanged.
    FileManagerWindowId window = 2;
    QCOMPARE(_monitor->isSyncFolderWindow(kSync, window), counts);
    QCOMPARE(window, FileManagerWindowId(2));

    // The same answer through the checks: only a window that counts is entered.
    _windows->bringToFront(2);
    QTRY_VERIFY_WITH_TIMEOUT(_reports.contains(kResized), kWaitMs);
    // A check reports the resize whether or not the window counts. The first report therefore
    // tells the cases apart: an enter for a window that counts, the resize itself for one that
    // does not.
    QCOMPARE(_reports.first(), counts ? QStringLiteral("enter 2  []") : kResized);
}

void TestExplorerMonitor::unreadableWindowsArePassedOver_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QList<FileManagerWindowId>>("unreadable");
    // 0 begins with the front window; another id begins with that window and goes on to those
    // behind it.
    QTest::addColumn<FileManagerWindowId>("start");
    QTest::addColumn<bool>("counts");
    QTest::addColumn<FileManagerWindowId>("read");
    using Ids = QList<FileManagerWindowId>;
    QTest::newRow("the front one is read") << QStringList{kSync, kElsewhere} << Ids{} << FileManagerWindowId(0)
                                           << true << FileManagerWindowId(1);
    QTest::newRow("the one behind an unreadable front one")
        << QStringList{kElsewhere, kInside, kElsewhere} << Ids{1} << FileManagerWindowId(0) << true
        << FileManagerWindowId(2);
    // Window 1 is skipped as unreadable and window 2 is elsewhere, so the answer is no. Window 3
    // is on the sync folder but is not asked any more.
    QTest::newRow("the first readable one decides")
        << QStringList{kSync, kElsewhere, kSync} << Ids{1} << FileManagerWindowId(0) << false
        << FileManagerWindowId(2);
    QTest::newRow("from a given unreadable window on")
        << QStringList{kSync, kElsewhere, kEntry} << Ids{2} << FileManagerWindowId(2) << true
        << FileManagerWindowId(3);
    QTest::newRow("none readable") << QStringList{kSync, kSync} << Ids{1, 2} << FileManagerWindowId(0) << false
                                   << FileManagerWindowId(0);
    // Nothing lies behind window 2, so no other window is read and the id passed in stays as it
    // was. Window 1, in front of it, is not tried although it is on the sync folder.
    QTest::newRow("an unreadable last window") << QStringList{kSync, kSync} << Ids{2} << FileManagerWindowId(2)
                                               << false << FileManagerWindowId(2);
    QTest::newRow("no window") << QStringList{} << Ids{} << FileManagerWindowId(0) << false
                               << FileManagerWindowId(0);
}

void TestExplorerMonitor::unreadableWindowsArePassedOver()
{
    QFETCH(QStringList, folders);
    QFETCH(QList<FileManagerWindowId>, unreadable);
    QFETCH(FileManagerWindowId, start);
    QFETCH(bool, counts);
    QFETCH(FileManagerWindowId, read);
    openWindows(folders);
    for (const FileManagerWindowId id : unreadable)
        _windows->setAddressReadable(id, false);

    FileManagerWindowId window = start;
    // Asked without startMonitoring(): the question is answered on the spot and does not depend on
    // the monitor running.
    QCOMPARE(_monitor->isSyncFolderWindow(kSync, window), counts);
    QCOMPARE(window, read);
}

void TestExplorerMonitor::startMonitoring_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<bool>("panelInFront");
    QTest::addColumn<QStringList>("closed");
    // 0: none.
    QTest::addColumn<FileManagerWindowId>("entered");
    const QStringList none;
    QTest::newRow("a front window on the folder")
        << QStringList{kInside, kEntry} << false << QStringList{"close 2"} << FileManagerWindowId(1);
    // With windows 1 and 3 closed, window 2 is the first one left. The choice of the window to
    // enter thus has to come after the closing.
    QTest::newRow("entry windows closed, the one by path behind them gets the panel")
        << QStringList{kEntry, kSync, kEntry} << false << QStringList{"close 1", "close 3"}
        << FileManagerWindowId(2);
    QTest::newRow("the front window already holds our panel")
        << QStringList{kSync} << true << none << FileManagerWindowId(0);
    // Window 2 is on the sync folder but behind, and the start does not look past a readable front
    // window.
    QTest::newRow("a front window elsewhere")
        << QStringList{kElsewhere, kSync} << false << none << FileManagerWindowId(0);
    QTest::newRow("a sibling whose name starts alike")
        << QStringList{kSync + QStringLiteral("2")} << false << none << FileManagerWindowId(0);
    QTest::newRow("no window") << QStringList{} << false << none << FileManagerWindowId(0);
}

void TestExplorerMonitor::startMonitoring()
{
    QFETCH(QStringList, folders);
    QFETCH(bool, panelInFront);
    QFETCH(QStringList, closed);
    QFETCH(FileManagerWindowId, entered);
    openWindows(folders);
    for (FileManagerWindowId id = 1; id <= FileManagerWindowId(folders.size()); ++id)
        _windows->setSelection(id, {QStringLiteral("a.txt"), QStringLiteral("b")});
    // Lives until the end of the test, so the window handle embedded below stays valid throughout
    // the start.
    QWidget panel;
    if (panelInFront)
        QVERIFY(_windows->embedPanel(1, panel.winId()));
    // Forgets what the set-up did to the windows, so that the calls compared below are those of
    // the start alone.
    _windows->clearCalls();
    LogCapture log;

    _monitor->startMonitoring();
    // Compared without any wait: closing windows and reporting the enter must both be done when
    // startMonitoring() returns.
    QCOMPARE(_windows->calls(), closed);
    // At once, with the window's folder and selection.
    const QString enter = QStringLiteral("enter %1 %2 [a.txt,b]").arg(entered).arg(folders.value(int(entered) - 1));
    QCOMPARE(_reports, entered ? QStringList{enter} : QStringList());
    QCOMPARE(_monitor->currentWindow(), entered);
    QCOMPARE(log.contains(QStringLiteral("ExplorerPanelWidget is exist")), panelInFront);
    // Following the window waits for the first foreground check.
    QVERIFY(!_monitor->isSelectionTracking());
    QVERIFY(!_monitor->isLocationTracking());
}

// With the widgets module this creates a QApplication, which the QWidget in startMonitoring()
// cannot do without.
QTEST_MAIN(TestExplorerMonitor)
#include "tst_explorermonitor.moc"
