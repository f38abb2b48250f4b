// The side panel with the demo account signed in against a devserver of its own, on the
// login's own hub, engine and progress relay: the sync display and its animations driven frame
// by frame, the used space, the selection, sync now, collapsing, the tip labels, the activity
// button, and the windows it asks the registry for (recorded, and with the real main window).
#include "BaseDialog.h"
#include "CacheService.h"
#include "CircleDiskDialog.h"
#include "DemoAccounts.h"
#include "DialogAutoAnswer.h"
#include "DiskWindows.h"
#include "ExplorerPanelWidget.h"
#include "ExplorerSessionObjects.h"
#include "FileSyncerQueue.h"
#include "FormatHelpers.h"
#include "MainWindowRegistration.h"
#include "MainWindowTestKit.h"
#include "MetaTypes.h"
#include "PanelTipButton.h"
#include "SessionTimers.h"
#include "ShareWindows.h"
#include "TransferSessionObjects.h"
#include "User.h"
#include "UserDatabase.h"
#include "UserManager.h"
#include "WindowRegistry.h"
#include "ui_CloudDiskWidget.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

const QString kMainWindow = QStringLiteral("CircleDiskDialog");
const QString kFeed = QStringLiteral("CircleDiskActionFlowDialog");
const QString kHistory = QStringLiteral("FileRevisionDialog");
const QString kShare = QStringLiteral("ShareToDialog");
const QString kSend = QStringLiteral("SendToCircleDiskDialog");
const QString kPause = QStringLiteral("暂停同步");
const QString kSyncNow = QStringLiteral("立即同步");
const QString kFinished = QStringLiteral("同步已完成");
const QString kSyncingText = QStringLiteral("正在进行同步(1/2)，请稍等...");
const QString kAnalysingMovie = QStringLiteral(":images/explorer/explorer_third/explorer_analy.gif");
const QString kSyncingMovie = QStringLiteral(":images/explorer/explorer_third/explorer_sync.gif");
const QString kFinishingMovie = QStringLiteral(":images/explorer/explorer_third/explorer_finish.gif");
// Top-level items of the demo account's sync disk.
const QString kFile1 = QStringLiteral("风景.png");
const QString kFile2 = QStringLiteral("晚霞.jpg");
const QString kFolder = QStringLiteral("工作资料");
constexpr int kRunMs = 60000;
// Longer than a few of the panel's 100 ms readiness checks.
constexpr int kSeveralChecksMs = 350;

SyncEngine *engine()
{
    return UserManager::sharedInstance()->syncEngine();
}

CacheService *hub()
{
    return dynamic_cast<CacheService *>(UserManager::sharedInstance()->cacheService());
}

FileSyncerQueue *relay()
{
    return UserManager::sharedInstance()->fileSyncerQueue();
}

QString syncDir()
{
    return UserManager::sharedInstance()->user()->syncDirPath();
}

template <class T>
T *part(const ExplorerPanelWidget &panel, const char *name)
{
    return panel.findChild<T *>(QString::fromLatin1(name));
}

QLabel *gif(const ExplorerPanelWidget &panel)
{
    return part<QLabel>(panel, "syncgif_label");
}

// The file of the animation the panel shows; empty when none.
QString shownMovie(const ExplorerPanelWidget &panel)
{
    QMovie *movie = gif(panel)->movie();
    return movie ? movie->fileName() : QString();
}

// Hands the panel one frame index of the animation it shows, as the animation would.
void showFrame(ExplorerPanelWidget &panel, const char *slot, int frame)
{
    QVERIFY(QMetaObject::invokeMethod(&panel, slot, Q_ARG(int, frame)));
}

// The tip label of a tip button: a window of its own.
QLabel *tipLabel(const QString &text)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *label = qobject_cast<QLabel *>(widget);
        if (label && label->text() == text)
            return label;
    }
    return nullptr;
}

QString itemPath(const QString &name)
{
    return QLatin1Char('\\') + name;
}

// "<sync>" stands for the sync folder.
QString local(QString path)
{
    return path.replace(QLatin1String("<sync>"), syncDir());
}

struct Request
{
    QString kind;
    QVariantMap arguments;
    int selectionChanges; // the panel's selectionChanged() signals when the window was made
};

// Stands in for the windows of the kinds: records what was asked and makes a small dialog,
// ended at once.
class RecordingRegistry
{
public:
    explicit RecordingRegistry(const QStringList &kinds, QSignalSpy *selectionChanges = nullptr)
        : _answer([](QDialog *) { return int(QDialog::Rejected); })
        , _kinds(kinds)
    {
        for (const QString &kind : kinds) {
            WindowRegistry::registerKind(kind, [this, kind, selectionChanges](const QVariantMap &arguments) -> QWidget * {
                _requests.append({kind, arguments, selectionChanges ? selectionChanges->count() : -1});
                return new QDialog;
            });
        }
    }
    ~RecordingRegistry()
    {
        for (const QString &kind : qAsConst(_kinds))
            WindowRegistry::unregisterKind(kind);
    }
    const QList<Request> &requests() const { return _requests; }

private:
    DialogAutoAnswer::Scope _answer;
    const QStringList _kinds;
    QList<Request> _requests;
};

} // namespace

class TestExplorerPanelWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void stateTable_data();
    void stateTable();
    void finishingWaitsForTheLastSyncingFrame_data();
    void finishingWaitsForTheLastSyncingFrame();
    void panelBuiltFinishedKeepsWaiting();
    void pauseKeepsTheLastFrames_data();
    void pauseKeepsTheLastFrames();
    void panelVisibleWhileItExists();
    void usedSpace_data();
    void usedSpace();
    void selection_data();
    void selection();
    void fileButtonsAskForTheirWindows();
    void collapseAndExpand();
    void tipLabelAboveItsButton_data();
    void tipLabelAboveItsButton();
    void activityButtonFollowsTheCount_data();
    void activityButtonFollowsTheCount();
    void activityButtonOpensTheFeed();
    void pageButtonsAskForTheMainWindow_data();
    void pageButtonsAskForTheMainWindow();
    void openMainWindowIsRaisedOnThePage_data();
    void openMainWindowIsRaisedOnThePage();
    void syncNowPausesForOneSecond();

private:
    std::unique_ptr<ExplorerPanelWidget> makePanel(CacheService *withHub)
    {
        return std::make_unique<ExplorerPanelWidget>(FileManagerWindowId(7), withHub);
    }
    // A panel showing the syncing animation, stopped so that the test hands it its frames.
    std::unique_ptr<ExplorerPanelWidget> syncingPanel();
    // Plays the syncing animation to its last frame and the finishing one up to its last but
    // one; false when the finishing animation did not start.
    bool playToTheFinishingEnd(ExplorerPanelWidget &panel, const QString &finishedText);

    MainWindowTestKit _kit;
};

void TestExplorerPanelWidget::initTestCase()
{
    gAppRegisterMetaTypes();
    gAppRegisterTransferSessionObjects();
    gAppRegisterExplorerSessionObjects();
    QVERIFY(_kit.signIn());
    QVERIFY(hub());
    QVERIFY(relay());
    // The first run brings the demo account's files.
    QVERIFY(_kit.settleSyncEngine(kRunMs));
    for (const QString &name : {kFile1, kFile2, kFolder})
        QVERIFY2(QFileInfo::exists(syncDir() + QLatin1Char('/') + name), qPrintable(name));
    // Beside the sync folder, with a name that begins like it.
    QVERIFY(QDir().mkpath(syncDir() + QStringLiteral("2")));
    QFile sibling(syncDir() + QStringLiteral("2/x.txt"));
    QVERIFY(sibling.open(QIODevice::WriteOnly));
}

void TestExplorerPanelWidget::init()
{
    // The recording tests replace some; every test starts from the program's own windows.
    gAppRegisterMainWindow();
    gAppRegisterDiskWindows();
    gAppRegisterShareWindows();
}

void TestExplorerPanelWidget::cleanup()
{
    BaseDialog::closeAllDialogsExcept({});
}

std::unique_ptr<ExplorerPanelWidget> TestExplorerPanelWidget::syncingPanel()
{
    auto panel = makePanel(nullptr);
    panel->showSyncProgress(SyncEngine::Syncing, kSyncingText);
    if (QMovie *movie = gif(*panel)->movie())
        movie->stop();
    return panel;
}

bool TestExplorerPanelWidget::playToTheFinishingEnd(ExplorerPanelWidget &panel, const QString &finishedText)
{
    QMovie *syncing = gif(panel)->movie();
    if (!syncing)
        return false;
    for (int frame = 0; frame < syncing->frameCount(); ++frame)
        showFrame(panel, "syncingAnimationFrameChange", frame);
    panel.showSyncProgress(SyncEngine::Finished, finishedText);
    if (!QTest::qWaitFor([&panel] { return shownMovie(panel) == kFinishingMovie; }, 5000))
        return false;
    QMovie *finishing = gif(panel)->movie();
    finishing->stop();
    for (int frame = 0; frame < finishing->frameCount() - 1; ++frame)
        showFrame(panel, "endAnimationFrameChange", frame);
    return true;
}

// What each engine state shows on a new panel.
void TestExplorerPanelWidget::stateTable_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("movie"); // empty: the still image

    const QString analysing = QStringLiteral("正在查找文件变化，请稍等...");
    QTest::newRow("idle") << int(SyncEngine::Idle) << analysing << kSyncNow << kFinished << QString();
    QTest::newRow("analysing: syncing animation at once")
        << int(SyncEngine::Analysing) << analysing << kPause << analysing << kSyncingMovie;
    QTest::newRow("syncing") << int(SyncEngine::Syncing) << kSyncingText << kPause << kSyncingText << kSyncingMovie;
    QTest::newRow("finished, nothing played yet") << int(SyncEngine::Finished) << kFinished << kSyncNow << kFinished
                                                  << QString();
    QTest::newRow("paused") << int(SyncEngine::Paused) << QStringLiteral("同步已暂停") << kSyncNow
                            << QStringLiteral("同步暂停") << QString();
    QTest::newRow("failed") << int(SyncEngine::Failed) << QStringLiteral("同步失败") << kSyncNow << kFinished
                            << QString();
}

void TestExplorerPanelWidget::stateTable()
{
    QFETCH(int, state);
    QFETCH(QString, text);
    QFETCH(QString, button);
    QFETCH(QString, label);
    QFETCH(QString, movie);
    auto panel = makePanel(nullptr);
    panel->showSyncProgress(SyncEngine::State(state), text);
    QCOMPARE(part<QToolButton>(*panel, "syncNow_Button")->text(), button);
    QCOMPARE(part<QLabel>(*panel, "synchro_label")->text(), label);
    QCOMPARE(shownMovie(*panel), movie);
    if (!movie.isEmpty())
        QVERIFY(!relay()->isAnimationFinished());
}

// The finishing animation waits for the syncing one's last frame and the finished text; its
// own last frame gives the final status.
void TestExplorerPanelWidget::finishingWaitsForTheLastSyncingFrame_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("label");

    QTest::newRow("finished") << QStringLiteral("同步已完成，共 3 个文件") << QStringLiteral("同步已完成，共 3 个文件");
    QTest::newRow("conflicts: red link")
        << QStringLiteral("同步已完成，发现 1 个冲突文件(解决冲突)")
        << QStringLiteral("同步已完成<a href='解决冲突'><span style='color:#FF0000'>(解决冲突)</span></a>");
}

void TestExplorerPanelWidget::finishingWaitsForTheLastSyncingFrame()
{
    QFETCH(QString, text);
    QFETCH(QString, label);
    RecordingRegistry registry({kMainWindow});
    auto panel = syncingPanel();
    QLabel *status = part<QLabel>(*panel, "synchro_label");
    QMovie *syncing = gif(*panel)->movie();
    QVERIFY(syncing);
    QCOMPARE(syncing->fileName(), kSyncingMovie);
    QVERIFY(syncing->frameCount() >= 1);

    // Every frame but the last: the finished report waits.
    for (int frame = 0; frame < syncing->frameCount() - 1; ++frame)
        showFrame(*panel, "syncingAnimationFrameChange", frame);
    panel->showSyncProgress(SyncEngine::Finished, text);
    QTest::qWait(kSeveralChecksMs);
    QCOMPARE(shownMovie(*panel), kSyncingMovie);
    // The last frame, with a report that is not the finished text yet: still waiting.
    showFrame(*panel, "syncingAnimationFrameChange", syncing->frameCount() - 1);
    panel->showSyncProgress(SyncEngine::Finished, QStringLiteral("正在完成..."));
    QTest::qWait(kSeveralChecksMs);
    QCOMPARE(shownMovie(*panel), kSyncingMovie);

    panel->showSyncProgress(SyncEngine::Finished, text);
    QTRY_COMPARE(shownMovie(*panel), kFinishingMovie);
    QCOMPARE(syncing->state(), QMovie::NotRunning);
    QMovie *finishing = gif(*panel)->movie();
    finishing->stop();
    for (int frame = 0; frame < finishing->frameCount() - 1; ++frame) {
        showFrame(*panel, "endAnimationFrameChange", frame);
        QVERIFY(!relay()->isAnimationFinished());
    }
    QCOMPARE(status->text(), kSyncingText);

    showFrame(*panel, "endAnimationFrameChange", finishing->frameCount() - 1);
    QVERIFY(relay()->isAnimationFinished());
    QCOMPARE(status->text(), label);
    QCOMPARE(part<QToolButton>(*panel, "syncNow_Button")->text(), kSyncNow);

    // The link opens the sync page's conflict list; the details button only the sync page.
    emit status->linkActivated(QStringLiteral("解决冲突"));
    part<QToolButton>(*panel, "showSyncLog_Button")->click();
    QCOMPARE(registry.requests().size(), 2);
    QCOMPARE(registry.requests().at(0).arguments,
             (QVariantMap{{QStringLiteral("page"), QStringLiteral("syncDisk")}, {QStringLiteral("conflicts"), true}}));
    QCOMPARE(registry.requests().at(1).arguments, (QVariantMap{{QStringLiteral("page"), QStringLiteral("syncDisk")}}));

    // Back to the still image.
    QVERIFY(QMetaObject::invokeMethod(panel.get(), "removeSyncAnimation"));
    QVERIFY(!gif(*panel)->movie());
    QVERIFY(gif(*panel)->styleSheet().contains(QStringLiteral("explorer_normal.png")));
}

// Built while the engine reports a finished run, before any syncing animation has played: the
// panel keeps checking and finishes only after a later syncing animation reached its end.
void TestExplorerPanelWidget::panelBuiltFinishedKeepsWaiting()
{
    QVERIFY(_kit.settleSyncEngine(kRunMs));
    auto panel = makePanel(hub());
    QTest::qWait(kSeveralChecksMs);
    QVERIFY(!gif(*panel)->movie());
    QCOMPARE(part<QLabel>(*panel, "synchro_label")->text(), kFinished);

    panel->showSyncProgress(SyncEngine::Syncing, kSyncingText);
    QMovie *syncing = gif(*panel)->movie();
    QVERIFY(syncing);
    syncing->stop();
    QTest::qWait(kSeveralChecksMs);
    QCOMPARE(shownMovie(*panel), kSyncingMovie);
    QVERIFY(playToTheFinishingEnd(*panel, kFinished));
}

// A pause stops what runs and keeps its frame; nothing is deleted.
void TestExplorerPanelWidget::pauseKeepsTheLastFrames_data()
{
    QTest::addColumn<bool>("finishing");
    QTest::newRow("while syncing") << false;
    QTest::newRow("while finishing") << true;
}

void TestExplorerPanelWidget::pauseKeepsTheLastFrames()
{
    QFETCH(bool, finishing);
    auto panel = syncingPanel();
    if (finishing)
        QVERIFY(playToTheFinishingEnd(*panel, kFinished));
    QMovie *movie = gif(*panel)->movie();
    QVERIFY(movie);
    // Paused somewhere past its first frame.
    movie->start();
    if (movie->frameCount() > 1)
        QTRY_VERIFY(movie->currentFrameNumber() > 0);
    const int frame = movie->currentFrameNumber();

    panel->showSyncProgress(SyncEngine::Paused, QStringLiteral("同步已暂停"));
    QCOMPARE(gif(*panel)->movie(), movie);
    QCOMPARE(movie->state(), QMovie::NotRunning);
    QTest::qWait(200);
    QCOMPARE(movie->currentFrameNumber(), frame);
    QCOMPARE(part<QToolButton>(*panel, "syncNow_Button")->text(), kSyncNow);
    QCOMPARE(part<QLabel>(*panel, "synchro_label")->text(), QStringLiteral("同步暂停"));
}

void TestExplorerPanelWidget::panelVisibleWhileItExists()
{
    relay()->setPanelVisible(false);
    auto panel = makePanel(hub());
    QVERIFY(relay()->isPanelVisible());
    panel.reset();
    QVERIFY(!relay()->isPanelVisible());
}

void TestExplorerPanelWidget::usedSpace_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("used");
    QTest::addColumn<int>("percent");
    QTest::addColumn<bool>("red");

    const qint64 large = Q_INT64_C(10) * 1024 * 1024 * 1024;
    QTest::newRow("total 0: full") << qint64(0) << qint64(0) << 100 << true;
    QTest::newRow("1 byte of a large total") << large << qint64(1) << 1 << false;
    QTest::newRow("nothing used") << large << qint64(0) << 0 << false;
    QTest::newRow("90 percent") << qint64(1000) << qint64(900) << 90 << false;
    QTest::newRow("91 percent") << qint64(1000) << qint64(910) << 91 << true;
    QTest::newRow("above the total") << qint64(1000) << qint64(2500) << 100 << true;
    QTest::newRow("total below 100 bytes") << qint64(99) << qint64(33) << 33 << false;
    QTest::newRow("total below 100 bytes, 1 byte") << qint64(99) << qint64(1) << 1 << false;
}

void TestExplorerPanelWidget::usedSpace()
{
    QFETCH(qint64, total);
    QFETCH(qint64, used);
    QFETCH(int, percent);
    QFETCH(bool, red);
    auto panel = makePanel(nullptr);
    UserManager::sharedInstance()->updateSyncDiskSpace(
        {{QStringLiteral("total_size"), total}, {QStringLiteral("used_size"), used}}, false);
    QCOMPARE(part<QLabel>(*panel, "_spaceState")->text(),
             QStringLiteral("空间：") + gAppFormatFileSize(used, false, 2) + QLatin1Char('/')
                 + gAppFormatFileSize(total, false, 2));
    auto *bar = part<QProgressBar>(*panel, "Space_progressBar");
    QCOMPARE(bar->value(), percent);
    QCOMPARE(bar->styleSheet().contains(QStringLiteral("rgb(255, 0, 0)")), red);
    // A new panel reads the stored figures.
    QCOMPARE(part<QProgressBar>(*makePanel(nullptr), "Space_progressBar")->value(), percent);
}

// Which file buttons a selection enables, and that the buttons then act on its items.
void TestExplorerPanelWidget::selection_data()
{
    QTest::addColumn<QString>("folder"); // "<sync>" stands for the sync folder
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("unsynced");
    QTest::addColumn<bool>("shareAndSend");
    QTest::addColumn<bool>("history");

    const QStringList none;
    QTest::newRow("inside a .ZIP folder") << "<sync>/pack.ZIP" << QStringList{kFile1} << none << false << false;
    QTest::newRow("below a .zip folder") << "<sync>/a.zip/inner" << QStringList{kFile1} << none << false << false;
    QTest::newRow("one unsynced") << "<sync>" << QStringList{kFile1, kFile2} << QStringList{kFile2} << false << false;
    // A name the sync leaves alone (not on disk: only the rule tells it apart).
    QTest::newRow("one ignored") << "<sync>" << QStringList{kFile1, QStringLiteral("Thumbs.db")} << none << false
                                 << false;
    QTest::newRow("two files") << "<sync>" << QStringList{kFile1, kFile2} << none << true << false;
    QTest::newRow("one folder") << "<sync>" << QStringList{kFolder} << none << true << false;
    QTest::newRow("one file") << "<sync>" << QStringList{kFile1} << none << true << true;
    QTest::newRow("a folder beside the sync folder") << "<sync>2" << QStringList{QStringLiteral("x.txt")} << none
                                                      << false << false;
    QTest::newRow("no names") << "<sync>" << QStringList() << none << false << false;
}

void TestExplorerPanelWidget::selection()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, names);
    QFETCH(QStringList, unsynced);
    QFETCH(bool, shareAndSend);
    QFETCH(bool, history);
    RecordingRegistry registry({kShare});
    auto panel = makePanel(hub());
    auto *shareButton = part<QPushButton>(*panel, "shareButton");
    auto *sendButton = part<QPushButton>(*panel, "moveToCircleButton");
    auto *historyButton = part<QPushButton>(*panel, "showFileRevisionHistoryButton");
    QVERIFY(!shareButton->isEnabled());
    // An earlier selection the buttons act on while the new one does not qualify.
    panel->updateSelection(syncDir(), {kFolder});
    QVERIFY(shareButton->isEnabled());

    UserDatabase database;
    for (const QString &name : unsynced)
        QVERIFY(database.updateUnsyncedItem(itemPath(name), 1, 1));
    QVERIFY(hub()->isIgnoredPath(itemPath(QStringLiteral("Thumbs.db"))));
    panel->updateSelection(local(folder), names);
    for (const QString &name : unsynced)
        QVERIFY(database.removeTempUnyncedItem(itemPath(name), 1, false));

    QCOMPARE(shareButton->isEnabled(), shareAndSend);
    QCOMPARE(sendButton->isEnabled(), shareAndSend);
    QCOMPARE(historyButton->isEnabled(), history);
    for (const char *remark : {"remarkWidget", "_remarkEdit", "_remarkIamge", "_remarkLabel"})
        QVERIFY2(!part<QWidget>(*panel, remark)->isEnabled(), remark);

    QVERIFY(QMetaObject::invokeMethod(panel.get(), "share"));
    QCOMPARE(registry.requests().size(), 1);
    QStringList expected{itemPath(kFolder)};
    if (shareAndSend) {
        expected.clear();
        for (const QString &name : names)
            expected << itemPath(name);
    }
    QCOMPARE(registry.requests().at(0).arguments.value(QStringLiteral("paths")).toStringList(), expected);
}

// Share, send and history ask for their windows with the selection's ids and paths; a path the
// database does not know gives an empty id.
void TestExplorerPanelWidget::fileButtonsAskForTheirWindows()
{
    auto panel = makePanel(hub());
    QSignalSpy selectionChanges(panel.get(), &ExplorerPanelWidget::selectionChanged);
    RecordingRegistry registry({kShare, kSend, kHistory}, &selectionChanges);
    const QString rid = UserDatabase().getRidByItemPath(itemPath(kFile1));
    QVERIFY(!rid.isEmpty());
    const QString unknown = QStringLiteral("不在库中.txt");

    panel->updateSelection(syncDir(), {kFile1, unknown});
    part<QPushButton>(*panel, "shareButton")->click();
    part<QPushButton>(*panel, "moveToCircleButton")->click();
    panel->updateSelection(syncDir(), {kFile1});
    part<QPushButton>(*panel, "showFileRevisionHistoryButton")->click();

    const QVariantMap two{{QStringLiteral("rids"), QStringList{rid, QString()}},
                          {QStringLiteral("paths"), QStringList{itemPath(kFile1), itemPath(unknown)}}};
    QCOMPARE(registry.requests().size(), 3);
    QCOMPARE(registry.requests().at(0).kind, kShare);
    QCOMPARE(registry.requests().at(0).arguments, two);
    QCOMPARE(registry.requests().at(1).kind, kSend);
    QCOMPARE(registry.requests().at(1).arguments, two);
    QCOMPARE(registry.requests().at(2).kind, kHistory);
    QCOMPARE(registry.requests().at(2).arguments,
             (QVariantMap{{QStringLiteral("rid"), rid}, {QStringLiteral("kind"), 0}}));
    // The controller clears the selection before the version window runs.
    QCOMPARE(registry.requests().at(2).selectionChanges, 1);
    QCOMPARE(selectionChanges.count(), 1);
}

void TestExplorerPanelWidget::collapseAndExpand()
{
    auto panel = makePanel(nullptr);
    panel->show();
    QSignalSpy toggled(panel.get(), &ExplorerPanelWidget::menuToggled);
    auto *toggle = part<QToolButton>(*panel, "_hideMenu");
    QWidget *content = part<QWidget>(*panel, "_menuWidget");
    QCOMPARE(panel->maximumWidth(), 320);
    QVERIFY(!panel->menuHidden());
    QCOMPARE(toggle->text(), QStringLiteral(">"));

    toggle->click();
    QVERIFY(panel->menuHidden());
    QVERIFY(!content->isVisible());
    QCOMPARE(toggle->text(), QStringLiteral("<"));
    toggle->click();
    QVERIFY(!panel->menuHidden());
    QVERIFY(content->isVisible());
    QCOMPARE(toggle->text(), QStringLiteral(">"));
    QCOMPARE(toggled.count(), 2);
    QCOMPARE(toggled.at(0).at(0).toBool(), true);
    QCOMPARE(toggled.at(1).at(0).toBool(), false);

    // The window is too narrow: collapsed without a signal, and only once.
    panel->collapseMenu();
    panel->collapseMenu();
    QVERIFY(panel->menuHidden());
    QVERIFY(!content->isVisible());
    QCOMPARE(toggled.count(), 2);

    QVERIFY(QMetaObject::invokeMethod(panel.get(), "setCanShowMenu", Q_ARG(bool, false)));
    toggle->click();
    QVERIFY(panel->menuHidden());
    QCOMPARE(toggled.count(), 2);
    QVERIFY(QMetaObject::invokeMethod(panel.get(), "setCanShowMenu", Q_ARG(bool, true)));
    toggle->click();
    QVERIFY(!panel->menuHidden());
    QCOMPARE(toggled.count(), 3);
    QCOMPARE(toggled.at(2).at(0).toBool(), false);
}

void TestExplorerPanelWidget::tipLabelAboveItsButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("tip");
    QTest::newRow("main window") << "showCircleDiskButton" << "打开主面板";
    QTest::newRow("shared with me") << "showSharerButton" << "TA人分享";
    QTest::newRow("activity") << "showNewDynamicButton" << "动态";
}

void TestExplorerPanelWidget::tipLabelAboveItsButton()
{
    QFETCH(QString, button);
    QFETCH(QString, tip);
    auto panel = makePanel(nullptr);
    panel->move(200, 300);
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    auto *tipButton = panel->findChild<PanelTipButton *>(button);
    QVERIFY(tipButton);
    QLabel *label = tipLabel(tip);
    QVERIFY(label);
    QCOMPARE(label->width(), QFontMetrics(tipButton->font()).horizontalAdvance(tip) + 10);
    QVERIFY(!label->isVisible());

    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(tipButton->mapToGlobal(QPoint(1, 1))));
    QApplication::sendEvent(tipButton, &enter);
    QVERIFY(label->isVisible());
    QCOMPARE(label->pos(), tipButton->mapToGlobal(QPoint(0, 0)) - QPoint(0, label->height() + 8));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(tipButton, &leave);
    QVERIFY(!label->isVisible());
}

void TestExplorerPanelWidget::activityButtonFollowsTheCount_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("unread");
    QTest::newRow("below 0") << -1 << false;
    QTest::newRow("none") << 0 << false;
    QTest::newRow("one") << 1 << true;
    QTest::newRow("several") << 7 << true;
}

void TestExplorerPanelWidget::activityButtonFollowsTheCount()
{
    QFETCH(int, count);
    QFETCH(bool, unread);
    UserManager *session = UserManager::sharedInstance();
    session->setCircleFlowState(QStringLiteral("9"), 0);
    auto panel = makePanel(nullptr);
    auto *button = part<QToolButton>(*panel, "showNewDynamicButton");
    QVERIFY(button->styleSheet().contains(QStringLiteral("/dynamic_normal.png")));
    session->setCircleFlowState(QStringLiteral("9"), count);
    // Also a new panel reads the stored count.
    auto newPanel = makePanel(nullptr);
    for (QToolButton *shown : {button, part<QToolButton>(*newPanel, "showNewDynamicButton")}) {
        const QString style = shown->styleSheet();
        QCOMPARE(style.contains(QStringLiteral("/has_dynamic_normal.png")), unread);
        QCOMPARE(style.contains(QStringLiteral("/dynamic_normal.png")), !unread);
        QVERIFY(style.contains(QStringLiteral("min-width:36px")));
    }
    QVERIFY(tipLabel(QStringLiteral("动态")));
}

// A click shows the no-unread images, lets every listener read the stored count again and asks
// for one feed window.
void TestExplorerPanelWidget::activityButtonOpensTheFeed()
{
    UserManager *session = UserManager::sharedInstance();
    session->setCircleFlowState(QStringLiteral("9"), 2);
    QToolButton *button = nullptr;
    QStringList stylesAtSignal;
    // Connected before the panel's own connection, so it sees the click's look.
    const QMetaObject::Connection probe = connect(session, &UserManager::cdFlowActionCountChanged, this, [&] {
        if (button)
            stylesAtSignal << button->styleSheet();
    });
    auto panel = makePanel(nullptr);
    button = part<QToolButton>(*panel, "showNewDynamicButton");
    QVERIFY(button->styleSheet().contains(QStringLiteral("has_dynamic")));
    RecordingRegistry registry({kFeed});
    button->click();
    disconnect(probe);
    QCOMPARE(stylesAtSignal.size(), 1);
    QVERIFY(!stylesAtSignal.at(0).contains(QStringLiteral("has_dynamic")));
    QCOMPARE(registry.requests().size(), 1);
    QCOMPARE(registry.requests().at(0).kind, kFeed);
    QVERIFY(registry.requests().at(0).arguments.isEmpty());
    // The stored count still says unread.
    QVERIFY(button->styleSheet().contains(QStringLiteral("has_dynamic")));
    session->setCircleFlowState(QStringLiteral("9"), 0);
}

// With no main window open, each page button asks for a new one with its page.
void TestExplorerPanelWidget::pageButtonsAskForTheMainWindow_data()
{
    QTest::addColumn<QString>("trigger"); // a button, "link" or a slot without a button
    QTest::addColumn<QVariantMap>("arguments");
    QTest::newRow("sync details") << "showSyncLog_Button" << QVariantMap{{"page", "syncDisk"}};
    QTest::newRow("conflict link") << "link" << QVariantMap{{"page", "syncDisk"}, {"conflicts", true}};
    QTest::newRow("shared with me") << "showSharerButton" << QVariantMap{{"hideShadowTips", true}, {"page", "taShare"}};
    QTest::newRow("my shares") << "showShareManagerDialog"
                               << QVariantMap{{"hideShadowTips", true}, {"page", "myShare"}};
    QTest::newRow("main window") << "showCircleDiskButton" << QVariantMap{{"page", "cloudDisk"}};
}

void TestExplorerPanelWidget::pageButtonsAskForTheMainWindow()
{
    QFETCH(QString, trigger);
    QFETCH(QVariantMap, arguments);
    RecordingRegistry registry({kMainWindow});
    auto panel = makePanel(nullptr);
    if (trigger == QLatin1String("link"))
        emit part<QLabel>(*panel, "synchro_label")->linkActivated(QStringLiteral("解决冲突"));
    else if (auto *button = panel->findChild<QToolButton *>(trigger))
        button->click();
    else
        QVERIFY(QMetaObject::invokeMethod(panel.get(), trigger.toLatin1().constData()));
    QCOMPARE(registry.requests().size(), 1);
    QCOMPARE(registry.requests().at(0).kind, kMainWindow);
    QCOMPARE(registry.requests().at(0).arguments, arguments);
}

// With the program's own windows, an open main window is raised on the page asked for and no
// second one is built.
void TestExplorerPanelWidget::openMainWindowIsRaisedOnThePage_data()
{
    QTest::addColumn<QString>("openOn");
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("syncTab"); // -1: not the sync page
    QTest::newRow("sync details") << "cloudDisk" << "showSyncLog_Button" << 1 << 0;
    QTest::newRow("conflict link") << "cloudDisk" << "link" << 1 << 2;
    QTest::newRow("shared with me") << "syncDisk" << "showSharerButton" << 0 << -1;
    QTest::newRow("main window keeps its page") << "syncDisk" << "showCircleDiskButton" << 1 << 0;
}

void TestExplorerPanelWidget::openMainWindowIsRaisedOnThePage()
{
    QFETCH(QString, openOn);
    QFETCH(QString, trigger);
    QFETCH(int, page);
    QFETCH(int, syncTab);
    std::unique_ptr<CircleDiskDialog> window = _kit.open({{QStringLiteral("page"), openOn}});
    QVERIFY(window);
    QVERIFY(MainWindowTestKit::waitForListing(*window));
    QTRY_VERIFY(BaseDialog::findDialog(kMainWindow) == window.get());
    int runs = 0;
    DialogAutoAnswer::Scope modalRuns([&runs](QDialog *) {
        ++runs;
        return int(QDialog::Rejected);
    });

    auto panel = makePanel(hub());
    if (trigger == QLatin1String("link"))
        emit part<QLabel>(*panel, "synchro_label")->linkActivated(QStringLiteral("解决冲突"));
    else
        panel->findChild<QToolButton *>(trigger)->click();

    QCOMPARE(runs, 0);
    int mainWindows = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        mainWindows += qobject_cast<CircleDiskDialog *>(widget) ? 1 : 0;
    QCOMPARE(mainWindows, 1);
    QCOMPARE(window->_ui->_cloud_stackedWidget->currentIndex(), page);
    if (syncTab >= 0)
        QCOMPARE(window->_ui->_sync_stackedWidget->currentIndex(), syncTab);
}

// Sync now pauses a running sync; the button is off for a second after each click.
void TestExplorerPanelWidget::syncNowPausesForOneSecond()
{
    SyncEngine *sync = engine();
    QVERIFY(_kit.settleSyncEngine(kRunMs));
    // The walk waits for the filter list as long as the server holds it.
    _kit.server().admin(
        QStringLiteral("fault"),
        {{"path", QStringLiteral("/pda/%1/filter_ext/filter_exts").arg(QString::fromLatin1(DemoAccounts::DemoUserId))},
         {"method", "GET"},
         {"delay_ms", 30000}});
    sync->triggerTimeout();
    QTRY_COMPARE_WITH_TIMEOUT(sync->state(), SyncEngine::Analysing, 10000);

    auto panel = makePanel(hub());
    auto *button = part<QToolButton>(*panel, "syncNow_Button");
    QCOMPARE(button->text(), kPause);
    button->click();
    QVERIFY(!button->isEnabled());
    QCOMPARE(sync->state(), SyncEngine::Paused);
    // A second click meanwhile does not pause the run started since.
    sync->triggerTimeout();
    QTRY_COMPARE(sync->state(), SyncEngine::Analysing);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(sync->state(), SyncEngine::Analysing);
    QTRY_VERIFY(button->isEnabled());

    // Paused, the same button starts a run.
    sync->stopSyncing(true);
    panel->showSyncProgress(SyncEngine::Paused, sync->currentText());
    QCOMPARE(button->text(), kSyncNow);
    button->click();
    QVERIFY(!button->isEnabled());
    QTRY_VERIFY(sync->state() != SyncEngine::Paused);
    QTRY_VERIFY(button->isEnabled());
}

QTEST_MAIN(TestExplorerPanelWidget)
#include "tst_explorerpanelwidget.moc"
