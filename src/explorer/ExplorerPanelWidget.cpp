/*
 * Drives the docked panel: it plays the sync animations, shows used space and activity, and opens
 * dialogs for the selected items. Engine reports enter through showSyncProgress, which stores the
 * text and picks a movie; frame signals and timers carry the sequence on and read the stored text
 * again. updateSelection decides which file buttons are on and fills _selectedPaths, which the
 * dialog slots read on a click. The caption of the sync button is state too: it decides what a
 * click does. Collapsing only hides the menu and tells the controller, which does the placing.
 */
#include "ExplorerPanelWidget.h"

#include "BaseDialog.h"
#include "CacheService.h"
#include "FileSyncerQueue.h"
#include "FormatHelpers.h"
#include "ItemPath.h"
#include "UserDatabase.h"
#include "UserManager.h"
#include "WindowRegistry.h"
#include "ui_RightPanelUI_Third.h"

#include <QDebug>
#include <QFileInfo>
#include <QMouseEvent>
#include <QMovie>
#include <QPointer>
#include <QTimer>

// Outside the anonymous namespace: Q_INIT_RESOURCE declares the initialiser where it is used.
static void initPanelResources()
{
    // The pictures are compiled into this static library; naming the initialiser keeps the
    // linker from dropping them.
    static const bool done = [] {
        Q_INIT_RESOURCE(explorer);
        return true;
    }();
    Q_UNUSED(done)
}

namespace {

// Compared as well as shown: syncNow stops the engine only while the button reads kPauseText, and
// removeSyncAnimation brings the idle picture back only under kSyncNowText.
const QString kPauseText = QStringLiteral("暂停同步");
const QString kSyncNowText = QStringLiteral("立即同步");
// Also searched for in the engine's text, like the next two, so the wording has to match what the
// engine sends. Without this one in the text the finishing animation does not start.
const QString kFinishedText = QStringLiteral("同步已完成");
const QString kPausedText = QStringLiteral("同步暂停");
const QString kConflictText = QStringLiteral("解决冲突");

const QString kAnalysingMovie = QStringLiteral(":images/explorer/explorer_third/explorer_analy.gif");
const QString kSyncingMovie = QStringLiteral(":images/explorer/explorer_third/explorer_sync.gif");
const QString kFinishingMovie = QStringLiteral(":images/explorer/explorer_third/explorer_finish.gif");
const QString kImageDir = QStringLiteral(":/images/explorer/explorer_third/");

// These names go both to BaseDialog, to activate or close an open dialog, and to WindowRegistry,
// to open one, so both must get the same spelling.
const QString kMainWindow = QStringLiteral("CircleDiskDialog");
const QString kActivityFeed = QStringLiteral("CircleDiskActionFlowDialog");
const QString kVersionHistory = QStringLiteral("FileRevisionDialog");
const QString kShareDialog = QStringLiteral("ShareToDialog");
const QString kSendDialog = QStringLiteral("SendToCircleDiskDialog");

const QString kTipStyle = QStringLiteral("color:#ffffff; background-color:#2673c5;");
const QString kActivityTip = QStringLiteral("动态");

constexpr int kPanelWidth = 320;
constexpr int kSyncNowPauseMs = 1000;
constexpr int kReadyCheckMs = 100;
constexpr int kFinalStatusMs = 5000;

// The look of a tip button: its images for the three states, named by their common stem.
QString tipButtonStyle(const QString &imageStem, const QString &minWidth)
{
    // The stem "ta_share" gives ":/images/explorer/explorer_third/ta_share_normal.png" and its
    // _hover and _pressed siblings, so a new button needs all three pictures.
    return QStringLiteral("PanelTipButton{min-width:%1;min-height:36px;max-height:36px;"
                          "border-image:url(%2%3_normal.png);}"
                          "PanelTipButton:hover{border-image:url(%2%3_hover.png);}"
                          "PanelTipButton:pressed{border-image:url(%2%3_pressed.png);}")
        .arg(minWidth, kImageDir, imageStem);
}

// Whether a folder of the path is a zip archive shown as a folder: its items are not the
// sync folder's own.
bool isInsideZipFolder(const QString &folderPath)
{
    // Judged by the names alone, the last folder included: "a.zip/b" and "A.ZIP" match, while
    // "a.zip.bak" has the suffix ".bak" and does not.
    const QStringList parts = folderPath.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        const int dot = part.lastIndexOf(QLatin1Char('.'));
        const QString suffix = dot < 0 ? part : part.mid(dot);
        if (suffix.compare(QLatin1String(".zip"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Null while logged out.
FileSyncerQueue *syncProgressRelay()
{
    return UserManager::sharedInstance()->fileSyncerQueue();
}

} // namespace

// Made without a parent, because the controller embeds it by its window id afterwards. The form
// must be set up before anything touches _ui, and the signals are connected before the first
// values are fetched at the end.
ExplorerPanelWidget::ExplorerPanelWidget(FileManagerWindowId host, CacheService *hub)
    : QWidget(nullptr)
    , _host(host)
    , _cacheService(hub)
    , _ui(std::make_unique<Ui::RightPanelUI_Third>())
{
    qInfo() << "side panel made for file-manager window" << _host;
    initPanelResources();
    _ui->setupUi(this);
    setMaximumWidth(kPanelWidth);
    _ui->synchro_label->setContextMenuPolicy(Qt::NoContextMenu);
    // Lets eventFilter see a click on the edit before the edit itself does.
    _ui->_remarkEdit->installEventFilter(this);

    _ui->shareButton->setSubTitle(QStringLiteral("通过云端快速分享文件/文件夹"));
    _ui->moveToCircleButton->setSubTitle(QStringLiteral("通过云端快速发送文件/文件夹"));
    _ui->showFileRevisionHistoryButton->setSubTitle(QStringLiteral("管理文件的云端历史版本"));
    setTipButtonLooks();

    connect(_ui->syncNow_Button, &QToolButton::clicked, this, &ExplorerPanelWidget::syncNow);
    connect(_ui->showSyncLog_Button, &QToolButton::clicked, this, &ExplorerPanelWidget::showSyncLogDialog);
    connect(_ui->synchro_label, &QLabel::linkActivated, this, &ExplorerPanelWidget::showSyncLogDialog);
    connect(_ui->showSharerButton, &QToolButton::clicked, this, &ExplorerPanelWidget::showSharerDialog);
    connect(_ui->showCircleDiskButton, &QToolButton::clicked, this, &ExplorerPanelWidget::showCircleDiskDialog);
    connect(_ui->showNewDynamicButton, &QToolButton::clicked, this, &ExplorerPanelWidget::showNewDynamicDialog);
    connect(_ui->shareButton, &QPushButton::clicked, this, &ExplorerPanelWidget::share);
    connect(_ui->moveToCircleButton, &QPushButton::clicked, this, &ExplorerPanelWidget::moveToCircleDisk);
    connect(_ui->showFileRevisionHistoryButton, &QPushButton::clicked, this,
            &ExplorerPanelWidget::showFileRevisionHistoryDialog);
    connect(_ui->_hideMenu, &QToolButton::clicked, this, &ExplorerPanelWidget::hideMenu);
    connect(_ui->_remarkEdit, &QLineEdit::editingFinished, this, &ExplorerPanelWidget::remarkEdit);
    UserManager *session = UserManager::sharedInstance();
    connect(session, &UserManager::userSyncDiskUsedSpaceChanged, this,
            &ExplorerPanelWidget::userSyncDiskUsedSpaceChanged);
    connect(session, &UserManager::cdFlowActionCountChanged, this, &ExplorerPanelWidget::cdFlowActionCountChanged);
    _menuHidden = false;
    _canShowMenu = true;

    // The connections above bring only later changes, so the present figures are fetched once
    // here.
    userSyncDiskUsedSpaceChanged();
    cdFlowActionCountChanged();
    if (FileSyncerQueue *relay = syncProgressRelay())
        relay->setPanelVisible(true);
    // A panel docked in the middle of a run picks up the engine's present state and text instead
    // of waiting for the next report.
    if (SyncEngine *engine = _cacheService ? _cacheService->syncEngine() : nullptr)
        showSyncProgress(engine->currentState(), engine->currentText());
}

ExplorerPanelWidget::~ExplorerPanelWidget()
{
    // The sync page no longer waits for an animation nobody sees.
    if (FileSyncerQueue *relay = syncProgressRelay())
        relay->setPanelVisible(false);
    _analysingMovie.reset();
    _syncingMovie.reset();
    _finishingMovie.reset();
}

void ExplorerPanelWidget::setTipButtonLooks()
{
    _ui->showSharerButton->setTipText(QStringLiteral("TA人分享"));
    _ui->showSharerButton->setTipStyleSheet(kTipStyle, tipButtonStyle(QStringLiteral("ta_share"), QStringLiteral("36px")));
    _ui->showCircleDiskButton->setTipText(QStringLiteral("打开主面板"));
    _ui->showCircleDiskButton->setTipStyleSheet(kTipStyle,
                                                tipButtonStyle(QStringLiteral("cloud_circle"), QStringLiteral("112px")));
    setActivityButtonLooks(false);
}

void ExplorerPanelWidget::setActivityButtonLooks(bool unread)
{
    const QString stem = unread ? QStringLiteral("has_dynamic") : QStringLiteral("dynamic");
    _ui->showNewDynamicButton->setTipText(kActivityTip);
    _ui->showNewDynamicButton->setTipStyleSheet(kTipStyle, tipButtonStyle(stem, QStringLiteral("36px")));
}

// ---- sync state ---------------------------------------------------------------------

void ExplorerPanelWidget::showSyncProgress(SyncEngine::State state, const QString &text)
{
    // Stored before the switch, since setSyncAnimationEnd and endAnimationFrameChange read it,
    // perhaps many timer rounds later.
    _progressText = text;
    switch (state) {
    case SyncEngine::Analysing:
        _ui->syncNow_Button->setText(kPauseText);
        setSyncAnimationStart();
        Q_FALLTHROUGH();
    case SyncEngine::Syncing:
        // Files are moving: the syncing animation plays at once, whatever played before.
        _analysingMovie = makeMovie(kAnalysingMovie, &ExplorerPanelWidget::startAnimationFrameChange);
        // Starting over clears the frame counters, so a finish has to wait until this new movie
        // has reached its last frame.
        startSyncingAnimation();
        _ui->syncNow_Button->setText(kPauseText);
        _ui->synchro_label->setText(_progressText);
        break;
    case SyncEngine::Finished:
        setSyncAnimationEnd();
        break;
    case SyncEngine::Paused:
        setSyncAnimationPaused();
        break;
    default:
        break;
    }
}

std::unique_ptr<QMovie> ExplorerPanelWidget::makeMovie(const QString &fileName,
                                                       void (ExplorerPanelWidget::*frameSlot)(int))
{
    auto movie = std::make_unique<QMovie>(fileName);
    // The connection belongs to the movie object: replacing or resetting the movie ends its calls
    // to the slot.
    connect(movie.get(), &QMovie::frameChanged, this, frameSlot);
    return movie;
}

void ExplorerPanelWidget::showMovie(QMovie *movie)
{
    _ui->syncgif_label->setStyleSheet(QStringLiteral("border:0;"));
    _ui->syncgif_label->setMovie(movie);
}

void ExplorerPanelWidget::setAnimationFinishedFlag(bool finished)
{
    if (FileSyncerQueue *relay = syncProgressRelay())
        relay->setAnimationFinished(finished);
}

void ExplorerPanelWidget::setSyncAnimationStart()
{
    _analysingMovie.reset();
    _syncingMovie.reset();
    _finishingMovie.reset();
    _analysingMovie = makeMovie(kAnalysingMovie, &ExplorerPanelWidget::startAnimationFrameChange);
    showMovie(_analysingMovie.get());
    _analysingMovie->start();
    _maxSyncingFrame = 0;
    _syncingFrameShown = false;
    // Keeps the relay's flag down until endAnimationFrameChange raises it on the last finishing
    // frame.
    setAnimationFinishedFlag(false);
}

void ExplorerPanelWidget::startAnimationFrameChange(int frame)
{
    // Frames count from 0, so a movie of 12 hands over at frame 11. A format that reports no count
    // gives 0 frames, and then the first frame is enough.
    if (!_analysingMovie || frame < _analysingMovie->frameCount() - 1)
        return;
    startSyncingAnimation();
}

void ExplorerPanelWidget::startSyncingAnimation()
{
    _syncingMovie.reset();
    // Only stopped, not deleted: the call may come from inside this movie's own frameChanged
    // signal, and destroying the sender there would leave QMovie running on a dead object.
    if (_analysingMovie)
        _analysingMovie->stop();
    _maxSyncingFrame = 0;
    _syncingFrameShown = false;
    _syncingMovie = makeMovie(kSyncingMovie, &ExplorerPanelWidget::syncingAnimationFrameChange);
    showMovie(_syncingMovie.get());
    _syncingMovie->start();
    setAnimationFinishedFlag(false);
}

void ExplorerPanelWidget::syncingAnimationFrameChange(int frame)
{
    // Tells "frame 0 was shown" from "nothing was shown yet"; the highest frame is 0 in both
    // cases.
    _syncingFrameShown = true;
    // The highest frame is kept, not the latest: a looping movie of 30 is back at 0 soon after
    // frame 29, and a check coming then must still see that it played through.
    _maxSyncingFrame = qMax(_maxSyncingFrame, frame);
}

void ExplorerPanelWidget::setSyncAnimationPaused()
{
    _ui->syncNow_Button->setText(kSyncNowText);
    _ui->synchro_label->setText(kPausedText);
    // Stopped, not deleted: the label keeps the frame the pause came on.
    for (QMovie *movie : {_analysingMovie.get(), _syncingMovie.get(), _finishingMovie.get()}) {
        if (movie)
            movie->stop();
    }
}

void ExplorerPanelWidget::setSyncAnimationEnd()
{
    // The finishing animation follows a syncing one played to its end, never cuts it short,
    // and waits for the engine's finished text.
    const bool syncingPlayed = _syncingFrameShown
        && (!_syncingMovie || _maxSyncingFrame >= _syncingMovie->frameCount() - 1);
    if (!syncingPlayed || !_progressText.contains(kFinishedText)) {
        // Looks again every 100 ms: of 30 frames, a highest frame of 28 still waits and 29 passes.
        // With the panel as its context, the timer's call is dropped once the panel is destroyed.
        QTimer::singleShot(kReadyCheckMs, this, &ExplorerPanelWidget::setSyncAnimationEnd);
        return;
    }
    _finishingMovie.reset();
    if (_syncingMovie)
        _syncingMovie->stop();
    _finishingMovie = makeMovie(kFinishingMovie, &ExplorerPanelWidget::endAnimationFrameChange);
    showMovie(_finishingMovie.get());
    setAnimationFinishedFlag(false);
    _finishingMovie->start();
}

void ExplorerPanelWidget::endAnimationFrameChange(int frame)
{
    if (!_finishingMovie || frame < _finishingMovie->frameCount() - 1)
        return;
    // Stopped on its last frame but deleted only by the timer below, outside its own signal. The
    // label shows that frame until then.
    _finishingMovie->stop();
    setAnimationFinishedFlag(true);
    // With conflicts the engine's text gives way to the short finished text and a red link, whose
    // click reaches showSyncLogDialog through linkActivated.
    if (_progressText.contains(kConflictText)) {
        const QString link = QStringLiteral("<a href='%1'><span style='color:#FF0000'>(%2)</span></a>")
                                 .arg(kConflictText, kConflictText);
        _ui->synchro_label->setText(kFinishedText + link);
        _ui->syncNow_Button->setText(kSyncNowText);
    } else {
        _ui->synchro_label->setText(_progressText);
        // Tested again because a newer report may have replaced the text while the finishing movie
        // played; for other texts the button keeps its caption.
        if (_progressText.contains(kFinishedText) || _progressText.contains(kPausedText))
            _ui->syncNow_Button->setText(kSyncNowText);
    }
    QTimer::singleShot(kFinalStatusMs, this, &ExplorerPanelWidget::removeSyncAnimation);
}

void ExplorerPanelWidget::removeSyncAnimation()
{
    _finishingMovie.reset();
    // If the button offers a pause by now, a new run has taken over the label and its picture is
    // left alone.
    if (_ui->syncNow_Button->text() == kSyncNowText)
        _ui->syncgif_label->setStyleSheet(
            QStringLiteral("border:0;image:url(:images/explorer/explorer_third/explorer_normal.png)"));
}

void ExplorerPanelWidget::syncNow()
{
    // Off for one second, until syncEnabled: a quick second click cannot reverse the first one.
    _ui->syncNow_Button->setEnabled(false);
    if (SyncEngine *engine = _cacheService ? _cacheService->syncEngine() : nullptr) {
        // The caption decides, not the engine's state, so each place that changes the state shown
        // must set the caption with it.
        if (_ui->syncNow_Button->text() == kPauseText)
            engine->stopSyncing(true);
        else
            engine->syncNow();
    }
    QTimer::singleShot(kSyncNowPauseMs, this, &ExplorerPanelWidget::syncEnabled);
}

void ExplorerPanelWidget::syncEnabled()
{
    _ui->syncNow_Button->setEnabled(true);
}

// ---- used space and activity --------------------------------------------------------

void ExplorerPanelWidget::userSyncDiskUsedSpaceChanged()
{
    qint64 total = 0;
    qint64 used = 0;
    // Until the first figures come, the form's stay.
    if (!UserManager::sharedInstance()->cachedDiskSpace(&total, &used))
        return;
    _ui->_spaceState->setText(QStringLiteral("空间：") + gAppFormatFileSize(used, false, 2) + QLatin1Char('/')
                              + gAppFormatFileSize(total, false, 2));
    // A total of 0 leaves the bar full. A total of 50 with 20 used takes the whole-number way: 20
    // * 100 / 50 is 40.
    int percent = 100;
    if (total != 0) {
        // Below 100 bytes a hundredth would be 0: whole-number arithmetic instead.
        if (total / 100 != 0)
            percent = int(double(used) / (double(total) / 100.0));
        else
            percent = int(used * 100 / total);
    }
    // More used than the total stays at 100: 1200 of 1000 gives 120 first. At the other end, 5 of
    // 1000 gives 0.5, cut to 0 and raised to 1 below.
    percent = qMin(percent, 100);
    // Something stored shows as something.
    if (percent == 0 && used != 0)
        percent = 1;
    // 90 percent is still green; red begins at 91.
    const QString chunkColour = percent > 90 ? QStringLiteral("rgb(255, 0, 0)") : QStringLiteral("rgb(0, 255, 127)");
    _ui->Space_progressBar->setStyleSheet(
        QStringLiteral("QProgressBar { border:none;background-color: rgb(170, 255, 255);}"
                       "QProgressBar::chunk{margin:0px; background-color: %1;}")
            .arg(chunkColour));
    _ui->Space_progressBar->setValue(percent);
}

void ExplorerPanelWidget::cdFlowActionCountChanged()
{
    // One unseen action is enough for the unread picture; a count of 0 brings the plain one back.
    setActivityButtonLooks(UserManager::sharedInstance()->circleFlowCount() >= 1);
}

void ExplorerPanelWidget::showNewDynamicDialog()
{
    setActivityButtonLooks(false);
    // Every listener reads the stored count again.
    UserManager::sharedInstance()->emitCdFlowActionCountChanged();
    if (BaseDialog::activateDialog(kActivityFeed))
        return;
    WindowRegistry::run(kActivityFeed, QVariantMap());
}

// ---- the main window ----------------------------------------------------------------

void ExplorerPanelWidget::showSyncLogDialog()
{
    // Both the log button and the link in the label lead here, and sender() tells them apart. It
    // is null on a direct call, which then opens the page like the button does.
    QVariantMap arguments{{QStringLiteral("page"), QStringLiteral("syncDisk")}};
    // The red link of a finished run goes straight to the conflicts.
    if (sender() == _ui->synchro_label)
        arguments.insert(QStringLiteral("conflicts"), true);
    WindowRegistry::raiseOrRun(kMainWindow, arguments);
}

void ExplorerPanelWidget::showShareManagerDialog()
{
    WindowRegistry::raiseOrRun(kMainWindow, {{QStringLiteral("hideShadowTips"), true}, {QStringLiteral("page"), QStringLiteral("myShare")}});
}

void ExplorerPanelWidget::showSharerDialog()
{
    WindowRegistry::raiseOrRun(kMainWindow, {{QStringLiteral("hideShadowTips"), true}, {QStringLiteral("page"), QStringLiteral("taShare")}});
}

void ExplorerPanelWidget::showCircleDiskDialog()
{
    // An open main window keeps the page it shows.
    if (BaseDialog::activateDialog(kMainWindow))
        return;
    WindowRegistry::run(kMainWindow, {{QStringLiteral("page"), QStringLiteral("cloudDisk")}});
}

// ---- the selected items -------------------------------------------------------------

void ExplorerPanelWidget::setSelectionControlsEnabled(bool enabled)
{
    // updateSelection turns the whole group off first and then switches on singly what the
    // selection allows.
    for (QWidget *control :
         std::initializer_list<QWidget *>{_ui->shareButton, _ui->moveToCircleButton, _ui->showFileRevisionHistoryButton,
                                          _ui->remarkWidget, _ui->_remarkEdit, _ui->_remarkIamge, _ui->_remarkLabel})
        control->setEnabled(enabled);
}

// Judges the selection as a whole: one item that is ignored, not synced or outside the sync folder
// keeps all the file buttons off. No names, or a zip folder anywhere in the path, ends it before a
// single item is looked up.
void ExplorerPanelWidget::updateSelection(const QString &folderPath, const QStringList &names)
{
    if (!_cacheService)
        return;
    if (names.isEmpty() || isInsideZipFolder(folderPath)) {
        setSelectionControlsEnabled(false);
        return;
    }
    // The hub's folder: the panel may be asked while the login is still setting up its user.
    const QString syncDir = _cacheService->syncDir();
    QStringList itemPaths;
    bool ignored = false;
    bool allSynced = true;
    QString lastFullPath;
    for (const QString &name : names) {
        lastFullPath = folderPath + QLatin1Char('/') + name;
        const QString itemPath = gAppItemPathFromLocal(syncDir, lastFullPath);
        if (itemPath.isNull()) {
            // Not an item of the sync folder (a sibling folder that merely begins like it).
            allSynced = false;
            continue;
        }
        itemPaths.append(itemPath);
        if (_cacheService->isIgnoredPath(itemPath))
            ignored = true;
        // Only status 2 passes: of three items with 2, 2 and some other value, the whole selection
        // is refused.
        if (_cacheService->statusOfPath(lastFullPath) != 2)
            allSynced = false;
    }
    setSelectionControlsEnabled(false);
    // The buttons act on the server's copies: every item must have one, as it is here.
    if (ignored || !allSynced)
        return;
    _ui->shareButton->setEnabled(true);
    _ui->moveToCircleButton->setEnabled(true);
    // With a single name lastFullPath is that item's own path. The history button serves one file,
    // so a folder or a second item leaves it off.
    if (names.size() == 1 && !QFileInfo(lastFullPath).isDir())
        _ui->showFileRevisionHistoryButton->setEnabled(true);
    // Stored only when the buttons come on. A refused selection leaves the older paths in place,
    // but the buttons that read them are off by then.
    _selectedPaths = itemPaths;
}

void ExplorerPanelWidget::runSelectionDialog(const QString &kind)
{
    // A dialog of this kind still open belongs to an earlier selection, so it is closed before the
    // new one starts.
    BaseDialog::closeDialog(kind);
    QStringList rids;
    UserDatabase database;
    // Rids and paths go out as parallel lists: an unknown item adds an empty rid instead of none,
    // so the same position means the same item in both.
    for (const QString &path : qAsConst(_selectedPaths))
        rids.append(database.getRidByItemPath(path)); // empty for an item it does not know
    WindowRegistry::run(kind, {{QStringLiteral("rids"), rids}, {QStringLiteral("paths"), _selectedPaths}});
}

void ExplorerPanelWidget::share()
{
    runSelectionDialog(kShareDialog);
}

void ExplorerPanelWidget::moveToCircleDisk()
{
    runSelectionDialog(kSendDialog);
}

void ExplorerPanelWidget::showFileRevisionHistoryDialog()
{
    BaseDialog::closeDialog(kVersionHistory);
    // Read before the emit below, whose slots may change the selection or delete the panel. An
    // empty list gives an empty path here, not an out-of-range access.
    const QString rid = UserDatabase().getRidByItemPath(_selectedPaths.value(0));
    QPointer<ExplorerPanelWidget> guard(this);
    // The controller clears the selection, so the file buttons are off while the dialog runs.
    emit selectionChanged();
    // If a slot deleted the panel meanwhile, no dialog is opened.
    if (!guard)
        return;
    WindowRegistry::run(kVersionHistory, {{QStringLiteral("rid"), rid}, {QStringLiteral("kind"), 0}});
}

// ---- collapsing ---------------------------------------------------------------------

void ExplorerPanelWidget::hideMenu()
{
    // Toggles the menu. The state changes before each emit, because the controller answers with a
    // new layout that reads menuHidden().
    if (!_menuHidden) {
        collapseMenu();
        emit menuToggled(true);
        return;
    }
    // Only opening can be forbidden; the collapse above goes through whatever the flag says.
    if (!_canShowMenu)
        return;
    _ui->_menuWidget->show();
    _ui->_hideMenu->setText(QStringLiteral(">"));
    _menuHidden = false;
    // In an area of, say, 300 px the controller's layout calls collapseMenu right away, so the
    // menu just opened is hidden again.
    emit menuToggled(false);
}

void ExplorerPanelWidget::collapseMenu()
{
    // Emits nothing, since the layout calls it while it is placing the panel; hideMenu does the
    // telling for a click. A repeated call changes nothing.
    if (_menuHidden)
        return;
    _ui->_menuWidget->hide();
    _ui->_hideMenu->setText(QStringLiteral("<"));
    _menuHidden = true;
}

void ExplorerPanelWidget::setCanShowMenu(bool canShow)
{
    // Takes effect at the next click on the handle; a menu already open stays open.
    _canShowMenu = canShow;
}

void ExplorerPanelWidget::remarkEdit()
{
}

// ---- events -------------------------------------------------------------------------

bool ExplorerPanelWidget::eventFilter(QObject *watched, QEvent *event)
{
    // A click into the remark gives it the focus even in a window that is not active.
    if (watched == _ui->_remarkEdit && event->type() == QEvent::MouseButtonPress && !_ui->_remarkEdit->hasFocus())
        _ui->_remarkEdit->setFocus();
    // The press is not consumed: the base class answers false, so the edit still gets it and
    // places its cursor.
    return QWidget::eventFilter(watched, event);
}

void ExplorerPanelWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // The host window must not open its own context menu over the panel.
    if (event->button() == Qt::RightButton) {
        // An accepted release ends here; an ignored one would travel on to the parent.
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
