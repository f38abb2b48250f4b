// CircleDiskDialog: the transfer panel of the cloud-disk page (its tabs, counts and lists, its
// slides) and the flights of the ghosts whose arrival starts uploads and downloads.
#include "CircleDiskDialog.h"

#include "BaseMessageBox.h"
#include "ChatPageRules.h"
#include "CloudDiskFileDetailDelegate.h"
#include "CloudDiskItemDelegate.h"
#include "CloudDiskView.h"
#include "DesktopOpener.h"
#include "DirsAndFilesTransferDown.h"
#include "FileTransferTaskQueue.h"
#include "FileTransferTreeModelV3.h"
#include "FileTransferTreeViewV3.h"
#include "ItemDataRoles.h"
#include "ShellHelpers.h"
#include "TitleBar.h"
#include "TitleBarForm.h"
#include "TransferViewInstall.h"
#include "TransferViewRecords.h"
#include "User.h"
#include "UserDatabase.h"
#include "UserManager.h"
#include "WindowRegistry.h"
#include "ui_CloudDiskWidget.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kMainWindow = QStringLiteral("CircleDiskDialog");
// The start and pause labels double as state: the buttons' handlers read the current text back to
// decide what a click does, so any code that sets these buttons must use these two constants.
const QString kStartAll = QStringLiteral("全部开始");
const QString kPauseAll = QStringLiteral("全部暂停");

// Each slide step moves the panel 100 pixels and the next follows 5 ms later, so a 600 pixel slide
// takes six steps.
constexpr int kSlideStepPx = 100;
constexpr int kSlideStepMs = 5;
// The panel leaves this much of the window above it.
constexpr int kPanelMargin = 80;
constexpr int kFlightStepMs = 10;

const char kTransferMenuStyle[] =
    "QMenu {background-color: white; width: 88px; border: 1px solid #2673c5; font-size: 12px; color: #838383;}"
    "QMenu::item {padding: 3px 6px; height: 20px; margin-left: 1px;}"
    "QMenu::item:enabled {color: #305c86;}"
    "QMenu::item:enabled:selected {color: white; background-color: #2673c5; border: 1px solid transparent;"
    " margin-top: 1px; margin-bottom: 1px;}";

// A 75 x 90 picture with the name below it, shown where a drag or a flight is.
QWidget *newGhost(QWidget *parent, const QPixmap &picture, const QString &name)
{
    auto *ghost = new QWidget(parent);
    ghost->setFixedSize(75, 90);
    auto *layout = new QVBoxLayout(ghost);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *icon = new QLabel(ghost);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(picture);
    auto *text = new QLabel(name, ghost);
    // QLabel otherwise guesses the format, and a file name containing something like <b> would be
    // rendered as markup instead of shown as it is.
    text->setTextFormat(Qt::PlainText);
    text->setFixedSize(70, 35);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(icon);
    layout->addWidget(text);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    ghost->show();
    return ghost;
}

// The picture and name of a dropped local file or folder.
QWidget *newDropGhost(QWidget *parent, const QUrl &url)
{
    // cleanPath drops a trailing slash. Without that, a folder given as "C:/a/b/" would have an
    // empty fileName() and the ghost would carry no name; this way it reads "b".
    const QString path = QDir::toNativeSeparators(QDir::cleanPath(url.toLocalFile()));
    const QFileInfo info(path);
    const bool folder = info.isDir();
    // A folder named "v1.2" would otherwise yield the suffix "2", so folders pass an empty one.
    const QString suffix = folder ? QString() : info.suffix();
    const QPixmap picture = loadIconByFileExtension(3, suffix, folder)
                                .scaled(50, 50, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return newGhost(parent, picture, info.fileName());
}

} // namespace

void CircleDiskDialog::initTransferPanel()
{
    // One single-shot timer serves both slides. Each step arms it again, so a slide ends when a
    // step returns without doing so, and restarting it replaces the pending step: the two
    // directions can't run at the same time.
    _panelSlideTimer = new QTimer(this);
    _panelSlideTimer->setSingleShot(true);
    // The direction is read when the timer fires, not when it is armed, so a click in mid-slide
    // turns the panel around at the next step.
    connect(_panelSlideTimer, &QTimer::timeout, this,
            [this] { _panelSlidingUp ? showUpDwonFileList() : closedUpDwonFileList(); });

    const struct
    {
        // Address of the member to fill, because the models don't exist until the loop below
        // creates them.
        FileTransferTreeModelV3 **model;
        FileTransferTreeViewV3 *view;
        int listType;
    } lists[] = {{&_uploadListModel, _ui->_upload_treeView, UploadList},
                 {&_downloadListModel, _ui->_download_treeView, DownloadList},
                 {&_finishedListModel, _ui->_loaded_treeView, HistoryList}};
    // This has to run before the connections below, which take the model pointers as senders and
    // receivers.
    for (const auto &list : lists) {
        *list.model = new FileTransferTreeModelV3(list.listType, this);
        installTransferDelegatesV3(list.view, list.listType, *list.model, this);
    }
    // The dialog emits fileDeleted with a task id when an activated row's local file is gone; the
    // finished list is told through this connection.
    connect(this, &CircleDiskDialog::fileDeleted, _finishedListModel, &FileTransferTreeModelV3::slotFileDeleted);

    connect(UserManager::sharedInstance(), &UserManager::userDidFinishLogin, this,
            &CircleDiskDialog::userDidFinishLogin);
    connect(_ui->_cloud_UpDownListBtn, &QPushButton::clicked, this, &CircleDiskDialog::showUpDownListBtnClicked);
    connect(_titleBar->ui->_titleRollBtn, &QToolButton::clicked, this, &CircleDiskDialog::closeUpDownListBtnClicked);
    for (QPushButton *tab : {_ui->_upload_btn, _ui->_download_btn, _ui->_loaded_btn})
        connect(tab, &QPushButton::clicked, this, &CircleDiskDialog::cloudTabChanged);
    connect(_ui->_start_upload, &QPushButton::clicked, this, &CircleDiskDialog::uploadStartPauseAll);
    connect(_ui->_cancel_upload, &QPushButton::clicked, this, &CircleDiskDialog::cancelAllUploadTask);
    connect(_uploadListModel, &FileTransferTreeModelV3::taskFinished, this, &CircleDiskDialog::updateUpTaskCount);
    connect(_ui->_start_download, &QPushButton::clicked, this, &CircleDiskDialog::downloadStartPauseAll);
    connect(_ui->_cancel_download, &QPushButton::clicked, this, &CircleDiskDialog::cancelAllDownloadTask);
    connect(_downloadListModel, &FileTransferTreeModelV3::taskFinished, this, &CircleDiskDialog::updateDownTaskCount);
    connect(_ui->_clearLoadedRecord_btn, &QPushButton::clicked, this, &CircleDiskDialog::clearAllRecord);
    connect(_finishedListModel, &FileTransferTreeModelV3::taskFinished, this, &CircleDiskDialog::loadedTaskCount);
    connect(_ui->_loaded_treeView, &QTreeView::activated, this, &CircleDiskDialog::loadedTreeViewActivated);
    connect(_ui->_loaded_treeView, &FileTransferTreeViewV3::showContextMenu, this,
            &CircleDiskDialog::SlotTransferContextMenu);

    // The tip label is optional here, hence the null check before its events are routed through
    // the dialog.
    if (_dragTipLabel)
        _dragTipLabel->installEventFilter(this);
}

// ---- the panel's tabs ------------------------------------------------------------------

void CircleDiskDialog::cloudTabChanged()
{
    // The order of the tabs is the order of the pages in the stacked widget: 0 uploads, 1
    // downloads, 2 finished. A call that doesn't come from one of these buttons gives index -1 and
    // changes nothing.
    const QList<QPushButton *> tabs{_ui->_upload_btn, _ui->_download_btn, _ui->_loaded_btn};
    const int page = tabs.indexOf(qobject_cast<QPushButton *>(sender()));
    if (page < 0)
        return;
    // Setting the state of all three leaves exactly the clicked tab checked, whatever the click
    // itself did to its button.
    for (QPushButton *tab : tabs)
        tab->setChecked(tab == tabs.at(page));
    _ui->_transfer_stackedWidget->setCurrentIndex(page);
}

// The label names what the click will do. With 全部开始 showing, the label flips to 全部暂停 and the model
// receives false; with 全部暂停 showing, it receives true. The next count report sets the label again
// from the rows that are really active.
void CircleDiskDialog::uploadStartPauseAll()
{
    const bool start = _ui->_start_upload->text() == kStartAll;
    _ui->_start_upload->setText(start ? kPauseAll : kStartAll);
    _uploadListModel->allTasksPausedOrExecuteHandle(!start);
}

void CircleDiskDialog::downloadStartPauseAll()
{
    const bool start = _ui->_start_download->text() == kStartAll;
    _ui->_start_download->setText(start ? kPauseAll : kStartAll);
    _downloadListModel->allTasksPausedOrExecuteHandle(!start);
}

void CircleDiskDialog::cancelAllUploadTask()
{
    cancelAllTasksOfType(FileTransferTask::Upload, QStringLiteral("是否确定取消全部正在上传文件？"));
}

void CircleDiskDialog::cancelAllDownloadTask()
{
    cancelAllTasksOfType(FileTransferTask::Download, QStringLiteral("是否确定取消全部正在下载文件？"));
}

// Asks first, then goes through the unfinished tasks the database lists for this direction. A task
// with a loader is cancelled by the queue; one without is ended here by hand, since no loader
// would ever report its end.
void CircleDiskDialog::cancelAllTasksOfType(int type, const QString &question)
{
    // The dialog can be destroyed while the question is open, so a guarded pointer is checked
    // before any member is touched again.
    const QPointer<CircleDiskDialog> self(this);
    if (!BaseMessageBox::confirm(question, this) || !self)
        return;
    // Fetched after the answer, because the session may have ended while the question was showing.
    FileTransferTaskQueue *queue = sessionQueue();
    if (!queue) {
        qWarning() << "no transfer queue (signed out or the sync folder is moving): nothing cancelled";
        return;
    }
    UserDatabase database;
    for (FileTransferTask task : database.runningTransferTasks(type)) {
        if (queue->hasLoader(task)) {
            queue->cancelTask(task);
            continue;
        }
        // Nothing runs it: the row says cancelled, and the lists drop it on the report.
        task.state = FileTransferTask::Cancelled;
        // The order matters: the row is saved before stateChanged goes out, so a receiver that
        // reads the database finds the task already cancelled.
        task.markEnded();
        database.updateTransferTask(task);
        queue->removeLoader(task);
        emit queue->stateChanged(task);
    }
}

void CircleDiskDialog::updateUpTaskCount(int count)
{
    showTaskCount(FileTransferTask::Upload, count);
}

void CircleDiskDialog::updateDownTaskCount(int count)
{
    showTaskCount(FileTransferTask::Download, count);
}

// Refreshes everything that depends on one direction's count. The button that opens the panel
// shows the sum of both, using the other direction's last reported count: 3 uploads and 2
// downloads give 传输列表(5). Negative counts are taken as 0.
void CircleDiskDialog::showTaskCount(int type, int count)
{
    const bool upload = type == FileTransferTask::Upload;
    (upload ? _uploadTaskCount : _downloadTaskCount) = qMax(count, 0);
    _ui->_cloud_UpDownListBtn->setText(QStringLiteral("传输列表(%1)").arg(_uploadTaskCount + _downloadTaskCount));

    // The list holds a row for every unfinished task of its direction and keeps count of those
    // that wait or run: a report costs the same however many tasks are queued.
    const FileTransferTreeModelV3 *list = upload ? _uploadListModel : _downloadListModel;
    const int unfinished = qMax(count, 0);
    // One waiting or running task is enough to offer 全部暂停. With 4 unfinished tasks and none
    // active, the button offers 全部开始 and stays enabled; with no tasks it is disabled.
    const bool active = unfinished > 0 && list->activeFileRowCount() > 0;
    QPushButton *startAll = upload ? _ui->_start_upload : _ui->_start_download;
    QPushButton *cancelAll = upload ? _ui->_cancel_upload : _ui->_cancel_download;
    startAll->setText(active ? kPauseAll : kStartAll);
    startAll->setEnabled(unfinished > 0);
    cancelAll->setEnabled(unfinished > 0);
    if (upload) {
        _ui->_upload_btn->setText(QStringLiteral("正在上传(%1)").arg(unfinished));
        _ui->_upload_record_label->setText(QStringLiteral("共有%1个文件在上传").arg(unfinished));
        _ui->_upload_treeView->initHeaderSections();
    } else {
        _ui->_download_btn->setText(QStringLiteral("正在下载(%1)").arg(unfinished));
        _ui->_download_record_label->setText(QStringLiteral("共有%1个文件在下载").arg(unfinished));
        _ui->_download_treeView->initHeaderSections();
    }
}

void CircleDiskDialog::loadedTaskCount(int count)
{
    _ui->_loaded_btn->setText(QStringLiteral("传输完成(%1)").arg(count));
    _ui->_loaded_record_label->setText(QStringLiteral("共传输完成%1个文件").arg(count));
    _ui->_clearLoadedRecord_btn->setEnabled(count > 0);
}

void CircleDiskDialog::clearAllRecord()
{
    _finishedListModel->clearHistory();
}

// Opens the transferred file or folder if it is still on disk. A row with no path, or whose path
// no longer exists, is reported through fileDeleted with its task id instead.
void CircleDiskDialog::loadedTreeViewActivated(const QModelIndex &index)
{
    const QString path = index.data(ItemDataRole::LocalPathRole).toString();
    if (!path.isEmpty() && QFileInfo::exists(path))
        DesktopOpener::open(path, this);
    else
        emit fileDeleted(index.data(ItemDataRole::TaskIdRole).toString());
}

void CircleDiskDialog::SlotTransferContextMenu(const QModelIndex &index, const QPoint &globalPos)
{
    // Built on first use and kept, owned by the dialog.
    if (!_transferMenu) {
        _transferMenu = new QMenu(this);
        _transferMenu->addAction(QStringLiteral("打开文件位置"), this, &CircleDiskDialog::openFileLocation);
        _transferMenu->setStyleSheet(QLatin1String(kTransferMenuStyle));
    }
    // popup() returns at once, before an action is chosen, so the row is kept in a member for
    // openFileLocation() to read later.
    _transferMenuIndex = index;
    _transferMenu->popup(globalPos);
}

void CircleDiskDialog::openFileLocation()
{
    QString path = _transferMenuIndex.data(ItemDataRole::LocalPathRole).toString();
    if (path.isEmpty())
        return;
    // A folder row opens itself, a file row the folder holding it: "D:/a/b.txt" becomes "D:/a".
    // The cut looks for '/', so the stored path must use forward slashes; with none in it,
    // left(-1) keeps the whole string.
    if (_transferMenuIndex.data(ItemDataRole::FolderRowRole).toInt() != 1)
        path = path.left(path.lastIndexOf(QLatin1Char('/')));
    DesktopOpener::open(path, this);
}

// ---- ends of folder transfers ----------------------------------------------------------

void CircleDiskDialog::endFolderTransfer()
{
    hideLoadingOverPage();
}

void CircleDiskDialog::allInTransferQueue(int)
{
    endFolderTransfer();
}

void CircleDiskDialog::dirUpAllInTransferQueue(int)
{
    // Unlike allInTransferQueue(), this rereads the listing, because an upload changes what the
    // page shows.
    reloadResourceModel();
    endFolderTransfer();
}

void CircleDiskDialog::anyFailed(const HTTPErrorSP &error)
{
    showFolderTransferFailure(error);
}

void CircleDiskDialog::dirUpAnyFailed(const HTTPErrorSP &error)
{
    showFolderTransferFailure(error);
}

void CircleDiskDialog::showFolderTransferFailure(const HTTPErrorSP &error)
{
    // The loading cover goes first, so the page is uncovered even when the error is null and no
    // message follows.
    endFolderTransfer();
    if (error)
        BaseMessageBox::critical(error->message(), this);
}

// ---- the panel -------------------------------------------------------------------------

void CircleDiskDialog::setUpDownListCurrentIndex(int index)
{
    // Opens the panel at full size without sliding. A slide step still pending would change the
    // heights set below, so it is stopped first.
    _panelSlideTimer->stop();
    _titleBar->ui->_rollWidget->show();
    _ui->_clouddisk_widget->setFixedHeight(0);
    _ui->_cloud_UpDownListWidget->setFixedHeight(height() - kPanelMargin);
    // Only 0 (uploads) and 1 (downloads) select a tab. Any other index still opens the panel but
    // leaves the current tab as it is.
    const QList<QPushButton *> tabs{_ui->_upload_btn, _ui->_download_btn};
    if (index < 0 || index >= tabs.size())
        return;
    for (QPushButton *tab : {_ui->_upload_btn, _ui->_download_btn, _ui->_loaded_btn})
        tab->setChecked(tab == tabs.at(index));
    _ui->_transfer_stackedWidget->setCurrentIndex(index);
}

void CircleDiskDialog::showUpDownListBtnClicked()
{
    _panelSlidingUp = true;
    _panelSlideTimer->start(kSlideStepMs);
}

// One step of the upward slide. It arms the timer again until the panel has reached the top or its
// full height, and only then shows the roll-up widget and lays out the list headers.
void CircleDiskDialog::showUpDwonFileList()
{
    QWidget *panel = _ui->_cloud_UpDownListWidget;
    QWidget *page = _ui->_clouddisk_widget;
    const int top = panel->y();
    const int tallest = height() - kPanelMargin;
    // Up, or as far up as the window lets it: a panel at its tallest over a page of no height
    // cannot rise any more.
    if (top <= 0 || (page->height() == 0 && panel->height() >= tallest)) {
        _titleBar->ui->_rollWidget->show();
        for (FileTransferTreeViewV3 *list : {_ui->_upload_treeView, _ui->_download_treeView, _ui->_loaded_treeView})
            list->initHeaderSections();
        return;
    }
    // The page gives way only when the next step would no longer fit. In an area 600 high with the
    // page at 600 and the panel at 0, 0 + 600 + 100 reaches 600, so the page shrinks to 500.
    if (panel->height() + page->height() + kSlideStepPx >= _ui->_cloud_stackedWidget->height())
        page->setFixedHeight(qMax(0, page->height() - kSlideStepPx));
    // Moving up and growing by the same step keeps the panel's bottom edge in place until the
    // height limit is reached.
    panel->move(panel->x(), top - kSlideStepPx);
    panel->setFixedHeight(qMin(panel->height() + kSlideStepPx, tallest));
    _panelSlidingUp = true;
    _panelSlideTimer->start(kSlideStepMs);
}

void CircleDiskDialog::closeUpDownListBtnClicked()
{
    _titleBar->ui->_rollWidget->hide();
    _panelSlidingUp = false;
    _panelSlideTimer->start(kSlideStepMs);
}

// One step of the downward slide, repeated until the panel has no height or its top lies at the
// bottom of the area.
void CircleDiskDialog::closedUpDwonFileList()
{
    QWidget *panel = _ui->_cloud_UpDownListWidget;
    QWidget *page = _ui->_clouddisk_widget;
    QStackedWidget *area = _ui->_cloud_stackedWidget;
    if (panel->y() >= area->geometry().bottom() || panel->height() == 0)
        return;
    // The page takes over what the panel frees. In an area 600 high, a panel going from 50 to 0
    // (clamped, not -50) lets the page grow to the full 600.
    panel->setFixedHeight(qMax(0, panel->height() - kSlideStepPx));
    if (panel->height() + page->height() < area->height())
        page->setFixedHeight(area->height() - panel->height());
    _panelSlidingUp = false;
    _panelSlideTimer->start(kSlideStepMs);
}

void CircleDiskDialog::showTransferQueueDialog()
{
    // The steps the root window asks for, through the registry, so the open window is raised
    // and given them and no second one is built.
    const QVariantMap arguments{{QStringLiteral("hideShadowTips"), true},
                                {QStringLiteral("page"), QStringLiteral("cloudDisk")},
                                {QStringLiteral("showUpDownList"), true}};
    WindowRegistry::raiseOrRun(kMainWindow, arguments);
}

void CircleDiskDialog::userDidFinishLogin()
{
    // The three lists are attached to the task queue here, on the login signal, not when the
    // models are created.
    for (FileTransferTreeModelV3 *list : {_uploadListModel, _downloadListModel, _finishedListModel})
        list->connectTaskQueue();
    connectSyncSession();
}

// ---- ghosts and flights ----------------------------------------------------------------

void CircleDiskDialog::trackDiskDrag(const QPoint &position)
{
    trackDrag(_ui->_resourceView_stackedWidget, position);
}

void CircleDiskDialog::trackChatDrag(const QPoint &position)
{
    trackDrag(_ui->_chatViewWidget, position);
}

// The position is in the coordinates of the area, which is also the ghost's parent. The first move
// builds the ghost from the first dropped item; later moves only shift it.
void CircleDiskDialog::trackDrag(QWidget *area, const QPoint &position)
{
    if (_droppedUrls.isEmpty())
        return;
    if (!_dragAnimLabel)
        _dragAnimLabel = newDropGhost(area, _droppedUrls.first());
    // The offset puts the pointer inside the 75 x 90 ghost: a pointer at (200, 200) puts its
    // corner at (170, 160). This corner is also where the flight starts after the drop.
    _dragAnimPos = position - QPoint(30, 40);
    _dragAnimLabel->move(_dragAnimPos);
}

void CircleDiskDialog::startToUpload()
{
    _dragOver = false;
    // What is dropped goes where the page was when it was dropped.
    const QList<QUrl> urls = _droppedUrls;
    // With no folder opened, "-1" stands in for the folder id.
    const QString folderId = _folderIdPath.isEmpty() ? QStringLiteral("-1") : _folderIdPath.last();
    const QString circleId = _currentCircleId;
    const bool myDisk = _myDiskShown;
    const QRect area = _ui->_resourceView_stackedWidget->rect();
    // The ghost flies to the bottom right corner, 45 pixels in from the edge: an area of 800 x 600
    // gives (754, 599). The upload runs from the arrival callback, so it starts only when the
    // flight lands.
    GhostFlight flight{TransferFlight(_dragAnimPos, area.bottomRight() - QPoint(45, 0)), _dragAnimLabel,
                       [this, urls, folderId, circleId, myDisk] {
                           uploadDroppedUrls(urls, folderId, circleId, myDisk);
                       }};
    // The ghost flies on its own; the next drag makes its own.
    _dragAnimLabel.clear();
    // An earlier drop still flying in this slot is landed first, which starts its upload early
    // instead of losing it. The delay of 0 queues the first step for the next turn of the event
    // loop.
    startFlight(_dropFlight, std::move(flight), &CircleDiskDialog::moveDragAnimation, 0);
}

void CircleDiskDialog::startToUploadFromIM()
{
    _dragOver = false;
    const QList<QUrl> urls = _droppedUrls;
    // The chat open when the files were dropped, whatever opens during the flight.
    if (!_openSession.open)
        return;
    const QString sessionId = _openSession.id;
    const QVariantMap session = _openSession.map;
    const QRect area = _ui->_chatViewWidget->rect();
    GhostFlight flight{TransferFlight(_dragAnimPos, area.bottomRight() - QPoint(45, 0)), _dragAnimLabel,
                       [this, urls, sessionId, session] { uploadDroppedToChat(urls, sessionId, session); }};
    _dragAnimLabel.clear();
    startFlight(_chatFlight, std::move(flight), &CircleDiskDialog::moveDragAnimationFromIM, 0);
}

void CircleDiskDialog::moveDragAnimation()
{
    stepFlight(_dropFlight, &CircleDiskDialog::moveDragAnimation);
}

void CircleDiskDialog::moveDragAnimationFromIM()
{
    stepFlight(_chatFlight, &CircleDiskDialog::moveDragAnimationFromIM);
}

void CircleDiskDialog::uploadDroppedToChat(const QList<QUrl> &urls, const QString &sessionId,
                                           const QVariantMap &session)
{
    FileTransferTaskQueue *queue = sessionQueue();
    if (!queue || sessionId.isEmpty()) {
        qWarning() << "no transfer queue or no chat session: nothing sent to the chat";
        return;
    }
    const QString circleId = gAppChatUploadCircle(session);
    const bool ownDisk = gAppChatUploadIsOwnDisk(circleId);
    // One batch tag per item, a second apart, so the chat tells the items apart.
    qint64 seconds = QDateTime::currentSecsSinceEpoch();
    // Three items dropped at second 1000 are tagged with 1000, 1001 and 1002. The tag is
    // remembered before its upload is started, so it is known however soon the upload ends.
    for (const QUrl &url : urls) {
        const QString path = QDir::toNativeSeparators(url.toLocalFile());
        const QString tag = gAppChatUploadTag(sessionId, seconds++);
        // The upload is sent into this chat when it ends, whichever chat is open then.
        rememberChatUploadBatch(tag, session);
        if (QFileInfo(path).isDir())
            startFolderUpload(path, QStringLiteral("-1"), circleId, 0, ownDisk, tag, sessionId);
        else
            queue->uploadFileToChat(circleId, path, tag, sessionId);
    }
    // The recent list is reloaded only if the chat that received the files is still the open one.
    if (sessionId == _openSession.id)
        reLoadRecentSession(false);
}

void CircleDiskDialog::startDownloadAnimation()
{
    flyDownloads(_selectedItems);
}

void CircleDiskDialog::flyDownloads(const QList<tag_SELECTEDITEM> &items)
{
    // Landing the previous flight starts its downloads now. It comes before the check for an empty
    // list, so it happens even when there is nothing new to fly.
    landFlight(_downloadFlight);
    if (items.isEmpty())
        return;
    // One ghost flies for the whole batch, with the picture, name and starting point of the last
    // item.
    const tag_SELECTEDITEM &last = items.last();
    // An item whose thumbnail has not come shows its type's icon.
    const QPixmap picture = last.thumbnail.isNull()
        ? loadIconByFileExtension(3, QFileInfo(last.name).suffix(), last.isDir)
        : last.thumbnail;
    QWidget *ghost = newGhost(_ui->_clouddisk_widget,
                              picture.scaled(50, 50, Qt::KeepAspectRatio, Qt::SmoothTransformation), last.name);
    QPushButton *button = _ui->_cloud_UpDownListBtn;
    // The button's centre is carried up through the bottom widget into the coordinates of the
    // page, which is the ghost's parent.
    const QPoint target = _ui->_cloud_bottom_widget->mapToParent(button->mapToParent(button->rect().center()));
    // The call must read _downloadAnimPos before the assignment replaces it: for a shared item it
    // still holds the global point where the menu was opened.
    _downloadAnimPos = downloadFlightStart(last, target);
    ghost->move(_downloadAnimPos);
    // The items as they are now, with their target folders: a listing, a click or another
    // download meanwhile leaves them as they were.
    GhostFlight flight{TransferFlight(_downloadAnimPos, target), ghost, [this, items] {
                           const QString editFolder = UserManager::sharedInstance()->user()->localEditDir();
                           // Taken by value, because the captured list is const and an item
                           // without a target folder has one filled in. That folder is the user's
                           // local edit folder, created if it isn't there yet.
                           for (tag_SELECTEDITEM item : items) {
                               if (item.localDir.isEmpty()) {
                                   item.localDir = editFolder;
                                   QDir().mkpath(editFolder);
                               }
                               downloadSelectedItem(item);
                           }
                       }};
    startFlight(_downloadFlight, std::move(flight), &CircleDiskDialog::moveDownloadAnimation, kFlightStepMs);
}

// Picks the starting point by the page showing: the menu position for shares (1), the selected
// item for the file list (0), and the stored position unchanged for any other page.
QPoint CircleDiskDialog::downloadFlightStart(const tag_SELECTEDITEM &item, const QPoint &target) const
{
    QStackedWidget *files = _ui->_resourceView_stackedWidget;
    if (files->currentIndex() == 1) {
        // The shared item's menu stored where it was opened, in global coordinates.
        QListView *shares = _ui->_taShareListView;
        return files->mapToParent(shares->mapToParent(shares->mapFromGlobal(_downloadAnimPos)));
    }
    if (files->currentIndex() != 0)
        return _downloadAnimPos;

    CloudDiskView *list = _ui->_resourceListView;
    QPoint start = files->mapToParent(list->mapToParent(_lastSelectedRect.topLeft()));
    // The value is used in two units: as a number of rows in the detail view, where it is
    // multiplied by the row height, and as pixels in the icon view.
    const int scrolled = list->verticalScrollBar()->value();
    if (_viewMode == 3 && _detailDelegate) {
        // Rows scrolled out of sight start at the list's top, or just above the button.
        const int top = files->y();
        const int rowHeight = _detailDelegate->_rowHeight;
        // Bottom edge of the row on the page. Row 4 with rows 30 high, top 50 and 2 rows scrolled
        // gives 5 * 30 + 50 - 60 = 140. With 5 rows scrolled it gives 50, which is the top, so the
        // row counts as out of sight.
        const int bottom = (item.row + 1) * rowHeight + top - rowHeight * scrolled;
        start.setX(170);
        if (bottom <= top)
            start.setY(top);
        else if (bottom - top > list->height())
            start.setY(target.y() - 15);
        else
            start.setY(bottom);
        return start;
    }
    const int edge = _iconDelegate->itemSize();
    // At least one per row, so a very narrow list can't cause a division by zero. Width 640 and
    // edge 100 give 640 / 106 = 6 per row.
    const int perRow = qMax(1, list->width() / (edge + 6));
    // Row 13 with 6 per row lies in the third line, so its bottom is 300 for an edge of 100.
    // Scrolled by 300, the flight starts at y 60; scrolled by 50 in a list 200 high, it starts
    // just above the button. In between, the selected item's own corner is kept.
    const int bottom = (item.row / perRow + 1) * edge;
    if (bottom <= scrolled)
        start.setY(60);
    else if (bottom > list->height() + scrolled)
        start.setY(target.y() - 15);
    return start;
}

void CircleDiskDialog::moveDownloadAnimation()
{
    stepFlight(_downloadFlight, &CircleDiskDialog::moveDownloadAnimation);
}

// Puts a flight into its slot and sends it off. Whatever the slot held is landed first, so no
// arrival is dropped. A path that ends at once lands here without a timer.
void CircleDiskDialog::startFlight(std::optional<GhostFlight> &slot, GhostFlight flight,
                                   void (CircleDiskDialog::*step)(), int delayMs)
{
    landFlight(slot);
    slot.emplace(std::move(flight));
    // The counter is shared by all slots, so a serial identifies one flight and a late timer can
    // tell its own from a successor.
    slot->serial = ++_flightSerial;
    if (slot->ghost)
        slot->ghost->move(slot->path.position());
    if (slot->path.endsAtOnce()) {
        landFlight(slot);
        return;
    }
    scheduleFlightStep(slot, step, delayMs);
}

void CircleDiskDialog::scheduleFlightStep(std::optional<GhostFlight> &slot, void (CircleDiskDialog::*step)(),
                                          int delayMs)
{
    // A flight landed early leaves its timer behind; it must not step the flight after it.
    const int serial = slot->serial;
    // The slot is captured by reference, so it must be a member of this dialog. With the dialog as
    // the timer's context, the callback is dropped when the dialog is destroyed and the reference
    // can't outlive it.
    QTimer::singleShot(delayMs, this, [this, &slot, step, serial] {
        if (slot && slot->serial == serial)
            (this->*step)();
    });
}

// Advances the path by one step and draws the ghost there, the last position included, then either
// schedules the next step or lands. An empty slot is ignored.
void CircleDiskDialog::stepFlight(std::optional<GhostFlight> &slot, void (CircleDiskDialog::*step)())
{
    if (!slot)
        return;
    const bool flying = slot->path.step();
    // The ghost can be gone before its flight ends, for instance with its parent; the flight then
    // goes on unseen and still arrives.
    if (slot->ghost)
        slot->ghost->move(slot->path.position());
    if (flying)
        scheduleFlightStep(slot, step, kFlightStepMs);
    else
        landFlight(slot);
}

void CircleDiskDialog::landFlight(std::optional<GhostFlight> &slot)
{
    if (!slot)
        return;
    // The flight is moved out and the slot emptied before the arrival runs. An arrival that starts
    // another flight in the same slot finds it free, and this one can't land twice.
    const GhostFlight landed = std::move(*slot);
    slot.reset();
    delete landed.ghost.data();
    if (landed.arrival)
        landed.arrival();
}
