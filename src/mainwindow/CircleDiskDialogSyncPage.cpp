// The sync page: the engine's progress, the used space, the items in progress, the log; the
// window's menu.

#include "CircleDiskDialog.h"

#include "AboutDialog.h"
#include "AppPaths.h"
#include "BaseMessageBox.h"
#include "DialogAutoAnswer.h"
#include "FileSyncerQueue.h"
#include "FormatHelpers.h"
#include "HasNewMsgToolButton.h"
#include "SyncDetailDelegate.h"
#include "SyncDetailModel.h"
#include "SyncFolderBrowser.h"
#include "SyncingDelegate.h"
#include "SyncingModel.h"
#include "SyncProgressBarDelegate.h"
#include "SyncTableView.h"
#include "TitleBar.h"
#include "TitleBarForm.h"
#include "UserDatabase.h"
#include "UserManager.h"
#include "WindowRegistry.h"
#include "ui_CloudDiskWidget.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kAnalysingText = QStringLiteral("正在查找文件变化，请稍等...");
// The two places take files done and files in all. With 10 files of which 3 are still pending, the
// callers pass 10 - 3 and 10, and the strip reads 7/10.
const QString kProgressText = QStringLiteral("正在进行同步(%1/%2)，请稍等...");
// This text and the two below are compared with the strip's label in syncSettled, so the label
// must be given these constants themselves and not a reworded copy.
const QString kFinishedText = QStringLiteral("已同步完成");
const QString kPausedText = QStringLiteral("同步已暂停");
// A run that left failures has not finished the sync: its retry comes by itself.
const QString kFailuresText = QStringLiteral("部分文件同步失败，稍后重试");
// Looked for inside longer texts. slotSyncProgressChanged takes an engine text that contains it as
// a sign to reload the conflicts, and syncSettled takes a strip text that contains it as settled.
// Each finished text that reports conflicts must therefore keep this word, and the analysing and
// progress texts must not have it.
const QString kConflictWord = QStringLiteral("冲突");
// The sync button's texts are also its mode.
const QString kPauseButton = QStringLiteral("暂停同步");
const QString kSyncNowButton = QStringLiteral("立即同步");
const QString kConflictsButton = QStringLiteral("进入处理");
const QString kLastSyncText = QStringLiteral("上次同步完成时间:%1");
const QString kLastSyncKey = QStringLiteral("app/lastsynctime");
const QString kTimeFormat = QStringLiteral("yyyy/MM/dd hh:mm");
// The href value carries no meaning: a QLabel emits linkActivated only for an anchor, and both
// slots ignore the string they receive.
const QString kNextTimeLink = QStringLiteral("<a href='1'><span style='color:#ffffff'>下次处理</span></a>");
const QString kConflictLink =
    QStringLiteral("有%1个文件产生冲突，需要你<a href='1'><span style='color:#0000aa'>进行处理</span></a>");
const QString kConflictIcon = QStringLiteral(":/images/clouddisk/cloud_sync_conflict.png");
const QString kSucceededIcon = QStringLiteral(":/images/clouddisk/cloud_sync_succeed.png");
const QString kPreferences = QStringLiteral("PreferenceDialog");
const QString kMainWindow = QStringLiteral("CircleDiskDialog");

// Filter codes of the log model: every row, successes, failures, conflicts.
constexpr int kAllLogs = 17;
constexpr int kSucceededLogs = 1;
constexpr int kFailedLogs = 16;
constexpr int kConflictLogs = 14;

// A finished report waits this long for the file manager's side panel to end its animation.
constexpr int kFinishedRetryMs = 500;
// A pause or a sync-now is not undone by a second click at once.
constexpr int kSyncButtonRestMs = 1000;

// Where the spinner goes on the sync page (its top-left corner, in window coordinates).
const QPoint kSpinnerShift(-50, 50);
// Added to the centre of the stacked widget in startSearchSlot, while the shift above is added to
// the centre of the whole window in syncTabChanged.
const QPoint kSearchSpinnerShift(-50, 200);

// A null engine counts as not running, so callers can pass the result of sessionSyncEngine
// unchecked. Paused, Failed and Finished are all "not running".
bool isRunning(const SyncEngine *engine)
{
    return engine && (engine->currentState() == SyncEngine::Analysing || engine->currentState() == SyncEngine::Syncing);
}

// A failed run retries by itself: the page settles on it as on a pause, with the run's own text.
bool isPauseLike(SyncEngine::State state)
{
    return state == SyncEngine::Paused || state == SyncEngine::Failed;
}

QString nowText()
{
    return QDateTime::currentDateTime().toString(kTimeFormat);
}

// Returns a whole percentage from 0 to 100, rounded down. A total of 0 counts as full. From 100
// bytes up it divides by a hundredth of the total, so a large used value is never multiplied.
// Below that, total / 100 would be 0, so it multiplies first: 20 of 50 gives 2000 / 50 = 40.
int usedPercent(qint64 total, qint64 used)
{
    qint64 percent = 100;
    if (total != 0)
        percent = total / 100 != 0 ? qint64(used / (total / 100.0)) : used * 100 / total;
    if (percent > 100)
        percent = 100;
    // Rounding down must not make a little used space look like none: 5 of 1000 gives 0.5, cut to
    // 0 and raised to 1 here. Only a used value of exactly 0 shows an empty bar.
    if (percent == 0 && used != 0)
        percent = 1;
    return int(percent);
}

} // namespace

// ---- construction and wiring -----------------------------------------------------------

void CircleDiskDialog::initSyncPage()
{
    // The three models have to exist before connectSyncSession runs below, because it reloads the
    // log and the conflicts and ties the list of running items to the session's queue.
    auto *logPainter = new SyncDetailDelegate(this);
    _ui->_detailView->setItemDelegate(logPainter);
    // Without mouse tracking a view gets move events only while a button is held, so nothing drawn
    // or handled on hover would react.
    _ui->_detailView->setMouseTracking(true);
    _syncLogModel = new SyncDetailModel(kAllLogs, this);
    _ui->_detailView->setModel(_syncLogModel);
    _ui->_sync_stackedWidget->setCurrentIndex(0);
    _conflictModel = new SyncDetailModel(kConflictLogs, this);
    _ui->_conflictView->setModel(_conflictModel);
    _ui->_conflictView->setItemDelegate(logPainter);
    _ui->_conflictView->setMouseTracking(true);
    _ui->_syncingView->setItemDelegate(new SyncingDelegate(this));
    _ui->_syncingView->setMouseTracking(true);
    _syncingModel = new SyncingModel(this);
    connect(_syncingModel, &SyncingModel::fileSyncing, this, &CircleDiskDialog::fileSyncingSlot);
    _ui->_syncingView->setModel(_syncingModel);
    _ui->_syncingView->setItemDelegateForColumn(2, new SyncProgressBarDelegate(this));
    // The counts, the used space and the session's engine and relay.
    connectSyncSession();

    // File names come from the disk and the server: never taken for markup.
    _titleBar->ui->_syncDate_label->setTextFormat(Qt::PlainText);
    _titleBar->ui->_dealConflict_label->setTextFormat(Qt::RichText);
    // Comes after connectSyncSession: the panel's first content is chosen by refreshSyncResult,
    // which counts the conflict rows loaded there.
    buildSyncResultPanel();
    connect(UserManager::sharedInstance(), &UserManager::userSyncDiskUsedSpaceChanged, this,
            &CircleDiskDialog::userSyncDiskUsedSpaceChanged);
}

// Builds the result message that lies over the list of running items. It is a child of that view
// with a fixed size and place and belongs to no layout, so it does not follow a resize, and it
// must be hidden whenever the list has rows to show.
void CircleDiskDialog::buildSyncResultPanel()
{
    _syncResultPanel = new QWidget(_ui->_syncingView);
    _syncResultPanel->setObjectName(QStringLiteral("_syncResultPanel"));
    auto *row = new QHBoxLayout(_syncResultPanel);
    auto *texts = new QVBoxLayout;
    _syncResultHeadLabel = new QLabel(_syncResultPanel);
    _syncResultHeadLabel->setAlignment(Qt::AlignCenter);
    _syncResultHeadLabel->setStyleSheet(QStringLiteral("font:20pt \"微软雅黑\";color:#464646"));
    _syncConflictLinkLabel = new QLabel(_syncResultPanel);
    _syncConflictLinkLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _syncConflictLinkLabel->setTextFormat(Qt::RichText);
    texts->addStretch(45);
    texts->addWidget(_syncResultHeadLabel);
    texts->addWidget(_syncConflictLinkLabel);
    texts->addStretch(30);
    row->addLayout(texts);
    _syncResultIconLabel = new QLabel(_syncResultPanel);
    row->addWidget(_syncResultIconLabel);
    _syncResultPanel->resize(550, 200);
    // Needs all three labels above, since each outcome writes to them. It may also hide the panel,
    // but the visibility is decided again at the end from the row count and the engine's state.
    refreshSyncResult();
    _syncResultPanel->move(200, 50);
    // A run under way has no result yet.
    _syncResultPanel->setVisible(_syncingModel->rowCount() == 0 && !isRunning(sessionSyncEngine()));
}

// Ties the page to the current session and reloads what depends on it. It may run again for the
// same session: the unique connections keep a second call from doubling the reports. The relay's
// signal is queued, so the log is reloaded from the event loop and not inside the relay's emit.
void CircleDiskDialog::connectSyncSession()
{
    UserManager *session = UserManager::sharedInstance();
    // Each login has its own relay and engine; the old ones took their connections with them.
    if (FileSyncerQueue *relay = session->fileSyncerQueue())
        connect(relay, &FileSyncerQueue::updateSyncSignal, this, &CircleDiskDialog::updateDetialModel,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    if (SyncEngine *engine = sessionSyncEngine())
        connect(engine, &SyncEngine::syncProgressChanged, this, &CircleDiskDialog::slotSyncProgressChanged,
                Qt::UniqueConnection);
    _syncingModel->connectSyncerQueue();
    // A login on a moved folder reads another database.
    _syncLogModel->setUnwrittenLogSource(session->fileSyncerQueue());
    updateDetialModel();
    _conflictModel->reLoadData();
    refreshConflictTab();
    userSyncDiskUsedSpaceChanged();
}

// Must follow initSyncPage, which creates the conflict link label and the model of running items
// connected here.
void CircleDiskDialog::initSyncPageWiring()
{
    for (QPushButton *tab : {_ui->_syncing_btn, _ui->_synced_btn, _ui->_syncConflict_btn})
        connect(tab, &QPushButton::clicked, this, &CircleDiskDialog::syncTabChanged);
    // qOverload picks the int version, since in Qt 5 currentIndexChanged also has a version that
    // takes a string.
    connect(_ui->_synced_cbx, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &CircleDiskDialog::selectSuccessOrNot);
    connect(_ui->_clearSyncedRecord_btn, &QPushButton::clicked, this, &CircleDiskDialog::deleteSyncData);
    connect(_ui->_openSyncDisk_btn, &QPushButton::clicked, this, &CircleDiskDialog::browseToSyncDir);
    connect(_ui->_setupSyncDisk_btn, &QPushButton::clicked, this, &CircleDiskDialog::setupSyncDisk);
    TitleBarForm *strip = _titleBar->ui.get();
    connect(strip->_circleSyncBtn, &QToolButton::clicked, this, &CircleDiskDialog::circleSyncBtnClicked);
    connect(strip->_dealConflict_label, &QLabel::linkActivated, this, &CircleDiskDialog::dealConflictNextTime);
    connect(_syncConflictLinkLabel, &QLabel::linkActivated, this, &CircleDiskDialog::conflictLinkActivated);
    connect(_ui->_conflictView, &QAbstractItemView::clicked, this, &CircleDiskDialog::dealConflict);
    // Direct, so the slot runs inside the model's emit and on the thread that emits. The slot
    // writes to widgets, hence the signal must come from the GUI thread.
    connect(_syncingModel, &SyncingModel::taskInQueueChanged, this, &CircleDiskDialog::updateSyncFileState,
            Qt::DirectConnection);

    connect(strip->menuButton, &QToolButton::clicked, this, &CircleDiskDialog::showCloudDiskMenu);
    connect(_ui->_downloadSetup_btn, &QPushButton::clicked, this, &CircleDiskDialog::showDownloadSetup);
    connect(_ui->_syncDisk_btn, &QPushButton::clicked, this, &CircleDiskDialog::browseToSyncDir);
}

// Looked up at each use and not kept, because every login brings its own engine. The result is
// null when the session has no services, and callers have to allow for that.
SyncEngine *CircleDiskDialog::sessionSyncEngine()
{
    LocalServicesHub *hub = UserManager::sharedInstance()->cacheService();
    return hub ? hub->syncEngine() : nullptr;
}

// ---- the engine's reports --------------------------------------------------------------

void CircleDiskDialog::slotSyncProgressChanged(SyncEngine::State state, const QString &text)
{
    // Failed is stored as Paused, so the rest of the page has one settled state to test. The
    // difference survives only in the text the engine sends, which goes unchanged to the strip and
    // the result panel.
    if (isPauseLike(state)) {
        _lastSyncState = SyncEngine::Paused;
        hideLoading();
        showRunNotFinished(text);
        selectSuccessOrNot(0);
    } else if (state == SyncEngine::Analysing) {
        _lastSyncState = SyncEngine::Analysing;
        startSearchSlot();
    } else if (state == SyncEngine::Finished) {
        _lastSyncState = SyncEngine::Finished;
        syncFinshedSlot();
    } else if (state == SyncEngine::Syncing) {
        // This branch leaves _lastSyncState as it was. After a pause, fileSyncingSlot therefore
        // keeps the pause's texts until an Analysing or Finished report has replaced the Paused
        // mark.
        fileSyncingSlot();
    }
    // Checked for every state, after the state's own handling. refreshSyncResult then goes by the
    // engine's current state, so a conflict reported in mid-run updates the conflict rows while
    // the strip goes on showing the run.
    if (text.contains(kConflictWord)) {
        _conflictModel->reloadWithFilter(kConflictLogs);
        refreshSyncResult();
    }
}

void CircleDiskDialog::startSearchSlot()
{
    _syncingModel->reloadQueue();
    _titleBar->ui->_circleSyncBtn->setText(kPauseButton);
    _titleBar->ui->_syncResult_label->setText(kAnalysingText);
    _titleBar->ui->_syncDate_label->clear();
    // "下次处理" belongs to the finished run: during a run it would call the run finished.
    _titleBar->ui->_dealConflict_label->clear();
    _syncResultPanel->hide();
    // The spinner covers the list of running items only, so it is shown just when the sync page
    // and its first tab are both in front. Someone who switches to that tab later gets it from
    // syncTabChanged.
    if (_titleBar->ui->syncDiskButton->isChecked() && _ui->_syncing_btn->isChecked())
        showLoading(_ui->_sync_stackedWidget->rect().center() + kSearchSpinnerShift);
}

void CircleDiskDialog::fileSyncingSlot()
{
    hideLoading();
    _syncResultPanel->hide();
    QString text = kAnalysingText;
    // Pending files decide which count is shown. While some are left, the total comes from the
    // relay. With none left, the engine's count for its step is used, so 12 files read 12/12. If
    // that is 0 too, the analysing text stays.
    const int left = _syncingModel->pendingCount();
    FileSyncerQueue *relay = UserManager::sharedInstance()->fileSyncerQueue();
    if (left > 0) {
        int total = relay ? relay->totalCount() : left;
        // Keeps the done count from going negative: a total of 8 with 10 left would read -2/8, so
        // the total is raised to 10 and the text reads 0/10. The new total is stored for the next
        // report. Without a relay total equals left, so this branch is never entered with a null
        // relay.
        if (total < left) {
            total = left;
            relay->setTotalCount(total);
        }
        text = kProgressText.arg(total - left).arg(total);
    } else if (SyncEngine *engine = sessionSyncEngine()) {
        const int stepFiles = engine->stepFileCount();
        if (stepFiles > 0)
            text = kProgressText.arg(stepFiles - left).arg(stepFiles);
    }
    // A pause keeps its texts against the list's progress reports.
    if (_lastSyncState != SyncEngine::Paused)
        showSyncProgress(text);
}

// Sets the strip's text and the button together, because the button's text decides what a click
// does: while progress is shown, a click has to pause.
void CircleDiskDialog::showSyncProgress(const QString &text)
{
    _titleBar->ui->_syncResult_label->setText(text);
    _titleBar->ui->_circleSyncBtn->setText(kPauseButton);
}

void CircleDiskDialog::syncFinshedSlot()
{
    // A retry that finds a new run under way ends here: "finished" is never shown mid-run.
    if (isRunning(sessionSyncEngine()))
        return;
    // While the side panel is visible and still moving, the result is put off and this method
    // calls itself again through the timer. Each retry passes the running check above first, so a
    // run begun in the meantime cancels the late result.
    FileSyncerQueue *relay = UserManager::sharedInstance()->fileSyncerQueue();
    if (relay && relay->isPanelVisible() && !relay->isAnimationFinished()) {
        QTimer::singleShot(kFinishedRetryMs, this, &CircleDiskDialog::syncFinshedSlot);
        return;
    }
    hideLoading();
    // The run's last word on its table may still wait for the list's next read.
    _syncingModel->reloadIfDue();
    // The panel and the rows share the same area: if anything remains in the list, the rows stay
    // visible and the result is told by the strip alone.
    _syncResultPanel->setVisible(_syncingModel->rowCount() == 0);
    const QString now = nowText();
    _titleBar->ui->_syncDate_label->setText(kLastSyncText.arg(now));
    // Stored by the session, which never writes into a hidden folder that has gone.
    UserManager::sharedInstance()->setOption(kLastSyncKey, now);

    // Read again before counting, as the run may have added or settled conflicts. The count
    // chooses between the two result displays and is also the number shown in them.
    _conflictModel->reLoadData();
    const int conflicts = _conflictModel->rowCount();
    if (conflicts > 0) {
        showResultWithConflicts(conflicts, QStringLiteral("已同步完成，发现 %1 个冲突文件").arg(conflicts),
                                QStringLiteral("已同步完成，但是有文件冲突"));
    } else {
        showResultWithoutConflicts();
    }
    refreshConflictTab();
}

void CircleDiskDialog::showResultWithConflicts(int conflicts, const QString &finishedText, const QString &headText)
{
    // Failures left mean the sync has not finished: the strip says so, and the conflicts are
    // offered beside it all the same.
    SyncEngine *engine = sessionSyncEngine();
    const bool failuresLeft = engine && engine->failuresLeft();
    TitleBarForm *strip = _titleBar->ui.get();
    strip->_syncResult_label->setText(failuresLeft ? kFailuresText : finishedText);
    // This text turns the button into a way to the conflict tab: circleSyncBtnClicked sees it and
    // starts no sync. The link beside it, handled by dealConflictNextTime, gives the sync-now
    // button back.
    strip->_circleSyncBtn->setText(kConflictsButton);
    strip->_dealConflict_label->setText(kNextTimeLink);
    _syncResultHeadLabel->setText(failuresLeft ? kFailuresText : headText);
    _syncResultIconLabel->setPixmap(QPixmap(kConflictIcon));
    _syncConflictLinkLabel->setText(kConflictLink.arg(conflicts));
}

void CircleDiskDialog::showResultWithoutConflicts()
{
    SyncEngine *engine = sessionSyncEngine();
    const bool failuresLeft = engine && engine->failuresLeft();
    TitleBarForm *strip = _titleBar->ui.get();
    strip->_syncResult_label->setText(failuresLeft ? kFailuresText : kFinishedText);
    strip->_circleSyncBtn->setText(kSyncNowButton);
    strip->_dealConflict_label->clear();
    _syncResultHeadLabel->setText(failuresLeft ? kFailuresText : QStringLiteral("已完成所有同步"));
    // With failures left the warning picture is used although there is no conflict, so that the
    // icon agrees with the text beside it.
    _syncResultIconLabel->setPixmap(QPixmap(failuresLeft ? kConflictIcon : kSucceededIcon));
    _syncConflictLinkLabel->clear();
}

void CircleDiskDialog::showRunNotFinished(const QString &text)
{
    // Also the result panel: shown again on the tab, it must not tell of the last good run.
    TitleBarForm *strip = _titleBar->ui.get();
    strip->_syncResult_label->setText(text);
    strip->_circleSyncBtn->setText(kSyncNowButton);
    _syncResultHeadLabel->setText(text);
    _syncResultIconLabel->setPixmap(QPixmap(kConflictIcon));
    _syncConflictLinkLabel->clear();
}

// Rebuilds the progress text for a page that has missed the earlier reports. The engine's step
// count comes first. Without one, the largest size the queue has had serves as the total: a peak
// of 20 with 5 left reads 15/20. With neither there is only the analysing text.
void CircleDiskDialog::showRunUnderWay(const SyncEngine &engine)
{
    const int stepFiles = engine.stepFileCount();
    const int left = _syncingModel->pendingCount();
    const int peak = _syncingModel->peakCount();
    QString text = kAnalysingText;
    if (stepFiles > 0)
        text = kProgressText.arg(stepFiles - left).arg(stepFiles);
    else if (left > 0 && peak > 0)
        text = kProgressText.arg(peak - left).arg(peak);
    showSyncProgress(text);
}

// Chooses what the page says by the first case that applies: pause or failure, a run under way,
// conflicts, then a plain finish. The order matters, since conflict rows from an earlier run may
// still be loaded while a new run goes on.
void CircleDiskDialog::refreshSyncResult()
{
    TitleBarForm *strip = _titleBar->ui.get();
    // The engine's state now, not the last good run's: a page built while a failed run's retry
    // waits, a pause, or a run under way says so.
    SyncEngine *engine = sessionSyncEngine();
    if (engine && isPauseLike(engine->currentState())) {
        _lastSyncState = SyncEngine::Paused;
        // A failed run says that its retry comes by itself; only a pause says paused.
        showRunNotFinished(engine->currentState() == SyncEngine::Failed ? engine->currentText() : kPausedText);
        return;
    }
    if (isRunning(engine)) {
        showRunUnderWay(*engine);
        _syncResultPanel->hide();
        return;
    }
    // Counts the rows the model holds now and does not reload it, so a caller that expects new
    // conflicts has to reload the model first.
    const int conflicts = _conflictModel->rowCount();
    if (conflicts >= 1) {
        showResultWithConflicts(conflicts, QStringLiteral("完成同步，发现 %1 个冲突文件").arg(conflicts),
                                QStringLiteral("同步完成，但是有文件冲突"));
        return;
    }
    FileSyncerQueue *relay = UserManager::sharedInstance()->fileSyncerQueue();
    // A missing relay is treated as an animation that has ended, so the result is shown at once.
    // The date comes from the stored options, or is the current time when none has been stored
    // yet.
    if (!relay || relay->isAnimationFinished()) {
        // A window opened after the run says what the run left, as the one open then did.
        showResultWithoutConflicts();
        const QString last = QSettings(gAppUserOptionsPath(), QSettings::IniFormat).value(kLastSyncKey).toString();
        strip->_syncDate_label->setText(kLastSyncText.arg(last.isEmpty() ? nowText() : last));
        return;
    }
    // The side panel still plays its animation: the page shows the run until it has ended.
    if (!engine)
        return;
    showRunUnderWay(*engine);
    QTimer::singleShot(kFinishedRetryMs, this, &CircleDiskDialog::syncFinshedSlot);
}

void CircleDiskDialog::updateSyncFileState(FSNode node)
{
    // Takes what follows the last backslash, so "docs\a.txt" gives "a.txt". Without a backslash
    // lastIndexOf returns -1 and the whole path is kept.
    const QString name = node.item_path.mid(node.item_path.lastIndexOf(QLatin1Char('\\')) + 1);
    // Both values go into one arg call, which fills the places in a single pass. With two chained
    // calls a file name containing "%2" would have the size put inside it.
    _titleBar->ui->_syncDate_label->setText(
        QStringLiteral("%1 (%2)").arg(name, gAppFormatFileSize(node.file_size, true, 2)));
    _syncResultPanel->hide();
}

void CircleDiskDialog::userSyncDiskUsedSpaceChanged()
{
    // When no disk space is cached yet, the label and the bar keep what they show, as zeros would
    // be drawn as a full disk.
    qint64 total = 0;
    qint64 used = 0;
    if (!UserManager::sharedInstance()->cachedDiskSpace(&total, &used))
        return;
    _ui->_space_label->setText(gAppFormatFileSize(used, false, 2) + QLatin1Char('/')
                               + gAppFormatFileSize(total, false, 2));
    const int percent = usedPercent(total, used);
    // The bar turns red from 91 on. The percentage is rounded down, so 90.9 still counts as 90 and
    // stays blue.
    const QString chunkColour = percent <= 90 ? QStringLiteral("rgb(85, 170, 255)") : QStringLiteral("rgb(255, 0, 0)");
    _ui->_space_progress->setStyleSheet(
        QStringLiteral("QProgressBar { border:none;border-radius:2px;background-color: rgb(194, 194, 194);}"
                       "QProgressBar::chunk{border-radius:2px; margin:0px; background-color: %1;}")
            .arg(chunkColour));
    _ui->_space_progress->setValue(percent);
}

// ---- the status strip and the tabs -----------------------------------------------------

bool CircleDiskDialog::syncSettled() const
{
    // The strip's own text serves as state here. The analysing and progress texts match none of
    // the cases, and neither does a label still empty, so during a run the page is unsettled
    // unless the last state kept is a pause.
    const QString status = _titleBar->ui->_syncResult_label->text();
    // A pause may say more than "同步已暂停" (the sync folder missing): it is settled all the same.
    return status == kFinishedText || status == kPausedText || status == kFailuresText || status.contains(kConflictWord)
        || _lastSyncState == SyncEngine::Paused;
}

void CircleDiskDialog::showResultPanelWhenIdle()
{
    if (_syncingModel->rowCount() == 0)
        _syncResultPanel->show();
}

void CircleDiskDialog::circleSyncBtnClicked()
{
    // The button's text selects the action. The conflict case returns early and leaves the button
    // enabled, as it only changes the tab. The other two change the text before calling the
    // engine, so the page answers at once, and then disable the button for its rest time.
    QToolButton *button = _titleBar->ui->_circleSyncBtn;
    if (button->text() == kConflictsButton) {
        showConflictTab();
        return;
    }
    SyncEngine *engine = sessionSyncEngine();
    if (button->text() == kPauseButton) {
        hideLoading();
        _titleBar->ui->_syncResult_label->setText(kPausedText);
        button->setText(kSyncNowButton);
        button->setEnabled(false);
        if (engine)
            engine->stopSyncing(true);
    } else {
        button->setText(kPauseButton);
        button->setEnabled(false);
        if (engine)
            engine->syncNow();
    }
    QTimer::singleShot(kSyncButtonRestMs, this, &CircleDiskDialog::syncNowEnabled);
}

// Only enables the button again. Its text may have been changed by an engine report during the
// rest, and that newer text is the mode the next click uses.
void CircleDiskDialog::syncNowEnabled()
{
    _titleBar->ui->_circleSyncBtn->setEnabled(true);
}

void CircleDiskDialog::syncTabChanged()
{
    // The tab is found through sender(), so this works only as a slot called by a signal: in a
    // direct call sender() is null and no branch is taken. The checked marks are set by hand, so
    // that clicking the current tab cannot leave it unchecked.
    QObject *tab = sender();
    if (tab == _ui->_syncing_btn) {
        _ui->_syncing_btn->setChecked(true);
        _ui->_synced_btn->setChecked(false);
        _ui->_syncConflict_btn->setChecked(false);
        _ui->_sync_stackedWidget->setCurrentIndex(0);
        // A settled page shows its result, if the list is empty. An unsettled one shows the
        // spinner only while the list is empty, since rows already tell that work is going on.
        if (syncSettled()) {
            hideLoading();
            showResultPanelWhenIdle();
        } else if (_syncingModel->rowCount() == 0) {
            showLoading(rect().center() + kSpinnerShift);
        }
    } else if (tab == _ui->_synced_btn) {
        _ui->_syncing_btn->setChecked(false);
        _ui->_synced_btn->setChecked(true);
        _ui->_syncConflict_btn->setChecked(false);
        _ui->_sync_stackedWidget->setCurrentIndex(1);
        hideLoading();
    } else if (tab == _ui->_syncConflict_btn) {
        changeToConflictPage();
    }
}

// Leaves the spinner alone. A click on the tab itself can come during a run, which is why
// changeToConflictPage hides the spinner as well.
void CircleDiskDialog::showConflictTab()
{
    _ui->_syncing_btn->setChecked(false);
    _ui->_synced_btn->setChecked(false);
    _ui->_syncConflict_btn->setChecked(true);
    _ui->_sync_stackedWidget->setCurrentIndex(2);
}

void CircleDiskDialog::changeToConflictPage()
{
    showConflictTab();
    hideLoading();
}

void CircleDiskDialog::conflictLinkActivated(const QString &)
{
    showConflictTab();
}

// Changes only the strip. The conflict rows and their tab stay, so the next finished run offers
// the conflicts again if they are still there.
void CircleDiskDialog::dealConflictNextTime(const QString &)
{
    _titleBar->ui->_dealConflict_label->clear();
    _titleBar->ui->_syncResult_label->setText(kFinishedText);
    _titleBar->ui->_circleSyncBtn->setText(kSyncNowButton);
}

// ---- the log ---------------------------------------------------------------------------

void CircleDiskDialog::selectSuccessOrNot(int index)
{
    // Turns the combo box's index into a filter code: 0 gives 17, 1 gives 1 and anything else 16.
    // The record count depends on the filter, so it is refreshed after the reload.
    _syncLogModel->reloadWithFilter(index == 0 ? kAllLogs : index == 1 ? kSucceededLogs : kFailedLogs);
    showSyncLogCount();
    judgeClearEnable();
}

void CircleDiskDialog::updateDetialModel()
{
    _syncLogModel->reLoadData();
    showSyncLogCount();
    judgeClearEnable();
}

void CircleDiskDialog::deleteSyncData()
{
    _syncLogModel->clearLogs();
    _ui->_detailView->viewport()->update();
    // Going back to index 0 reloads the log through selectSuccessOrNot, but only when another
    // index was selected, because an unchanged index emits no signal. That is why the button and
    // the count are refreshed explicitly below.
    _ui->_synced_cbx->setCurrentIndex(0);
    judgeClearEnable();
    showSyncLogCount();
}

void CircleDiskDialog::judgeClearEnable()
{
    // Signed out there is no log to clear (and no database to open).
    UserManager *session = UserManager::sharedInstance();
    const FileSyncerQueue *relay = session->fileSyncerQueue();
    // Entries the relay has not yet written count as clearable too. They are tested first, so the
    // database is asked only when there are none, and not at all while signed out.
    const bool clearable = session->state() == UserManager::LoggedIn
        && ((relay && !relay->unwrittenSyncLogs().isEmpty()) || UserDatabase().checkIsClearable());
    _ui->_clearSyncedRecord_btn->setEnabled(clearable);
}

void CircleDiskDialog::showSyncLogCount()
{
    _ui->_synced_record_label->setText(QStringLiteral("共有 %1 条记录").arg(_syncLogModel->rowCount()));
}

// ---- the sync folder and the preferences -----------------------------------------------

void CircleDiskDialog::openPreferences(int page)
{
    QVariantMap arguments;
    if (page)
        arguments.insert(QStringLiteral("page"), page);
    const auto follow = [this](QWidget *dialog) {
        // Connected by name because the dialog arrives as a plain QWidget, whose class does not
        // declare this signal. The unique connection keeps one folder change from being started
        // several times after the preferences were opened more than once.
        connect(dialog, SIGNAL(startChangeSyncDir(QString)), this, SLOT(startChangeSyncDir(QString)),
                Qt::UniqueConnection);
    };
    // An open preferences dialog is brought to the front and reused. Page 0 means no particular
    // page, so it then stays where the user left it. Otherwise the page is passed to the open
    // dialog. The position is given only to a new one.
    if (BaseDialog::activateDialog(kPreferences)) {
        if (!page)
            return;
        WindowRegistry::applyToOpen(kPreferences, arguments);
        if (BaseDialog *open = BaseDialog::findDialog(kPreferences))
            follow(open);
        return;
    }
    arguments.insert(QStringLiteral("position"), QPoint(width() / 2, height() / 2));
    WindowRegistry::run(kPreferences, arguments, follow);
}

void CircleDiskDialog::setupSyncDisk()
{
    openPreferences(1);
}

void CircleDiskDialog::showDownloadSetup()
{
    openPreferences(2);
}

void CircleDiskDialog::showOptionsDialog()
{
    openPreferences(0);
}

void CircleDiskDialog::startChangeSyncDir(const QString &folder)
{
    // Logs out keeping the password, moves the folder and signs in again (an empty folder or
    // the current one changes nothing); a refused move says why.
    QPointer<CircleDiskDialog> self(this);
    QString error;
    // If this window is deleted during the call, the QPointer becomes null and the message is
    // shown without a parent instead of with a dangling one. A refusal without a text shows
    // nothing.
    if (!UserManager::sharedInstance()->changeSyncDir(folder, &error) && !error.isEmpty())
        BaseMessageBox::critical(error, self.data());
}

void CircleDiskDialog::browseToSyncDir()
{
    UserManager *session = UserManager::sharedInstance();
    const QString syncDir = session->syncDirPath();
    if (syncDir.isEmpty()) {
        qInfo() << "no sync folder while signed out: nothing to show";
        return;
    }
    gAppBrowseToSyncDir(syncDir, session->cacheService(), this);
}

void CircleDiskDialog::showCircleDiskDialog()
{
    if (_sharerPanel)
        hideCloudSharerDlg(false);
    BaseDialog::activateDialog(kMainWindow);
    // Prefers the window registered as open under this name, which need not be this object, and
    // falls back to this one when none is found.
    auto *open = qobject_cast<CircleDiskDialog *>(BaseDialog::findDialog(kMainWindow));
    (open ? open : this)->syncDiskBtnClicked();
}

// ---- the window's menu -----------------------------------------------------------------

void CircleDiskDialog::createCloudDiskMenu()
{
    _mainMenu = new QMenu(this);
    _mainMenu->setObjectName(QStringLiteral("_mainMenu"));
    // Adds an entry and connects it to a member slot, with an empty icon path leaving the entry
    // without an icon. Only the sync entry's action is kept, because its text and icon change
    // later.
    const auto add = [this](const QString &text, const QString &icon, void (CircleDiskDialog::*slot)()) {
        QAction *action = _mainMenu->addAction(text);
        if (!icon.isEmpty())
            action->setIcon(QIcon(icon));
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    _toggleSyncAction = add(kSyncNowButton, QStringLiteral(":/images/tray/tray_sync.png"), &CircleDiskDialog::toggleSync);
    _mainMenu->addSeparator();
    add(QStringLiteral("打开同步盘目录"), QStringLiteral(":/images/tray/tray_open_syncdisk.png"),
        &CircleDiskDialog::browseToSyncDir);
    _mainMenu->addSeparator();
    add(QStringLiteral("设置"), QStringLiteral(":/images/tray/tray_setup.png"), &CircleDiskDialog::showOptionsDialog);
    add(QStringLiteral("关于书匣"), QString(), &CircleDiskDialog::about);
    _mainMenu->addSeparator();
    // Fixed for the menu's life, as the company list was when it was built.
    if (UserManager::sharedInstance()->isMultiCompanyUser())
        add(QStringLiteral("切换公司"), QString(), &CircleDiskDialog::changedCompany);
    add(QStringLiteral("注销"), QStringLiteral(":/images/tray/tray_logout.png"), &CircleDiskDialog::toggleLogInOff);
    add(QStringLiteral("退出"), QStringLiteral(":/images/tray/tray_exit.png"), &CircleDiskDialog::quit);
}

void CircleDiskDialog::showCloudDiskMenu()
{
    // Built at the first opening and then reused, so only the sync entry is brought up to date
    // below, from the engine's state at this moment.
    if (!_mainMenu)
        createCloudDiskMenu();
    if (UserManager::sharedInstance()->cacheService()) {
        const bool running = isRunning(sessionSyncEngine());
        _toggleSyncAction->setText(running ? kPauseButton : kSyncNowButton);
        _toggleSyncAction->setIcon(QIcon(running ? QStringLiteral(":/images/tray/tray_stop.png")
                                                 : QStringLiteral(":/images/tray/tray_sync.png")));
    } else {
        _toggleSyncAction->setText(kSyncNowButton);
    }
    QToolButton *anchor = _titleBar->ui->menuButton;
    _mainMenu->popup(anchor->mapToGlobal(anchor->rect().bottomLeft()) - QPoint(50, 0));
}

void CircleDiskDialog::toggleSync()
{
    // Goes by the engine's state now and not by the entry's text: if the run ended while the menu
    // was open, choosing the pause entry starts a new sync.
    if (SyncEngine *engine = sessionSyncEngine()) {
        if (isRunning(engine))
            engine->stopSyncing(true);
        else
            engine->syncNow();
    }
    showCircleDiskDialog();
}

void CircleDiskDialog::toggleLogInOff()
{
    UserManager *session = UserManager::sharedInstance();
    // This may close the window whose menu is running, so from here on only the session is used
    // and no member of this object.
    BaseDialog::closeAllDialogsExcept({});
    if (session->state() == UserManager::LoggedIn)
        session->logout(true);
}

void CircleDiskDialog::quit()
{
    // As the tray's 退出: the windows close first, so that they (with their previews) are
    // deleted before the application object goes.
    BaseDialog::closeAllDialogsExcept({});
    UserManager::sharedInstance()->logout(false);
    QCoreApplication::quit();
}

void CircleDiskDialog::about()
{
    if (BaseDialog::activateDialog(QStringLiteral("AboutDialog")))
        return;
    // A local object, destroyed when exec returns. While it is open, a second request finds it by
    // name above and only brings it to the front.
    AboutDialog dialog;
    DialogAutoAnswer::exec(&dialog);
}

void CircleDiskDialog::changedCompany()
{
    // The timer below uses the application as its context and its function captures nothing, so
    // the login dialog still opens when this window has been deleted by then. With this window as
    // context, its deletion would cancel the call.
    BaseDialog::closeAllDialogsExcept({});
    // The company choice runs once the menu's slot has returned and the windows have gone.
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        WindowRegistry::run(QStringLiteral("LoginDialog"), {{QStringLiteral("companySwitch"), true}});
    });
}
