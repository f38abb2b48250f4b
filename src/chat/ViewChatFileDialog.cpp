/*
 * Browses the folder of a chat attachment level by level and previews or saves its items. Two
 * parallel lists, of ids and of names, hold the path; navigation edits both and reloads the model,
 * whose finish or fail signal gives the controls back. A save-as first records the clicked item in
 * _saveAs, then queues a folder at once or waits for a file's version list, and learns the outcome
 * from signals of the transfer queue and the downloader. Those handlers match tasks against
 * _saveAs, and reportSaveAs empties it, so later signals of that download find nothing to report.
 */
#include "ViewChatFileDialog.h"

#include "AddressBarButton.h"
#include "BaseMessageBox.h"
#include "ChatAttachmentInfo.h"
#include "DirsAndFilesTransferDown.h"
#include "FileRevisionModel.h"
#include "FileTransferTaskQueue.h"
#include "FolderChooser.h"
#include "ItemDataRoles.h"
#include "UserDatabase.h"
#include "ViewChatFileDelegate.h"
#include "ViewChatFileModel.h"
#include "ui_ViewChatFileWidget.h"

#include <QDebug>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

namespace {

const QStringList &documentExtensions()
{
    // Split once, on the first call, and then kept. The entries are lower case and have no dot,
    // the form previewRow gives a name's ending before it looks here.
    static const QStringList extensions =
        QStringLiteral("xls/xlsb/xlsm/xlsx/pot/potm/potx/pps/ppsm/ppsx/ppt/pptm/pptx/doc/docm/docx/dot/dotm/dotx/"
                       "txt/log/java/jsp")
            .split(QLatin1Char('/'));
    return extensions;
}

const QStringList &pictureExtensions()
{
    static const QStringList extensions = QStringLiteral("jpg/png/bmp/ioc/jpeg/gif").split(QLatin1Char('/'));
    return extensions;
}

// A file row's name as the list shows it, without the two leading spaces.
QString shownName(const QModelIndex &index)
{
    return index.data(Qt::DisplayRole).toString().mid(2);
}

void showBox(const QString &text)
{
    BaseMessageBox::showMessage(text, QString(), QString(), QString(), QString(), 0);
}

} // namespace

ViewChatFileDialog::ViewChatFileDialog(QStringList descriptor, const QVariantMap &messageRecord, QWidget *parent)
    : BaseDialog(parent)
    , _ui(std::make_unique<Ui::ViewChatFileWidget>())
    , _descriptor(std::move(descriptor))
{
    // The folder's name comes from its sender: the title label shows it as plain text.
    setTitle(field(FieldName));
    setTitleBarBackground(QStringLiteral(":/images/base/frame/frame_titlebar.png"));
    setTitleBarHeight(60);
    setMinimizeButtonVisible(false);

    _ui->setupUi(addFormHolder());
    _ui->_cloudListView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A child of the list view, centred by a layout on that view, so it keeps its place when the
    // view is resized. It stays hidden until a reply shows whether there are rows.
    _emptyLabel = new QLabel(QStringLiteral("该文件夹为空"), _ui->_cloudListView);
    _emptyLabel->setStyleSheet(QStringLiteral("color:#676767;"));
    auto *emptyLayout = new QHBoxLayout(_ui->_cloudListView);
    emptyLayout->addWidget(_emptyLabel, 0, Qt::AlignCenter);
    _emptyLabel->hide();

    // Entry 0 of both lists is the attachment's own folder and is never removed; the last entry is
    // the folder on show. The lists must grow and shrink together, since a breadcrumb position
    // indexes both.
    _pathIds << field(FieldId);
    _pathNames << field(FieldName);
    _ui->_addressBarWidget->setPathList(_pathNames);
    _ui->_backButton->setEnabled(false);
    resize(350, 460);

    _model = new ViewChatFileModel(_descriptor, this);
    connect(_model, &AbstractHTTPRequestItemModel::modelDidFinishLoad, this,
            &ViewChatFileDialog::resourceModelDidFinishLoad);
    connect(_model, &AbstractHTTPRequestItemModel::modelDidFailLoad, this,
            &ViewChatFileDialog::resourceModelDidFailLoad);
    connect(_ui->_backButton, &QPushButton::clicked, this, &ViewChatFileDialog::backToParentFolder);
    connect(_ui->_addressBarWidget->buttonRow(), &AddressBarButton::itemBtnClicked, this,
            &ViewChatFileDialog::jumpToItemFolder);
    connect(_ui->_addressBarWidget->buttonRow(), &AddressBarButton::itemMenuClicked, this,
            &ViewChatFileDialog::jumpToItemFolder);
    connect(_ui->CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto *rows = new ViewChatFileDelegate(_ui->_cloudListView);
    connect(rows, &ViewChatFileDelegate::itemClicked, this, &ViewChatFileDialog::resourceListViewActivated);
    connect(rows, &ViewChatFileDelegate::changeCursor, this, &ViewChatFileDialog::changeCursorSlot);
    connect(rows, &ViewChatFileDelegate::saveAsBtnClicked, this, &ViewChatFileDialog::downLoadTo);
    _ui->_cloudListView->setItemDelegate(rows);
    // The view has its selection model from here on; resourceModelDidFinishLoad uses it, so this
    // precedes the first load.
    _ui->_cloudListView->setModel(_model);

    // The first listing shows no loading animation.
    _model->setFolderId(field(FieldId));
    // load builds its request path at once from the folder id and this record, so both are set
    // before it. Without the record, a circle's folder would be asked for as one on a personal
    // disk or a received one.
    _model->setMessageRecord(messageRecord);
    _model->load(0, false);
}

// Defined here because the header only forward-declares the Ui class, which the unique_ptr must
// see whole to delete it. The downloader is a child of the dialog, but QObject would delete it
// only after this class's members are gone; deleting it here ends it while they still exist.
ViewChatFileDialog::~ViewChatFileDialog()
{
    // Its chains end quietly with the browser.
    delete _downloader;
}

// A mouse release that reaches the dialog drops the list's selection, and the event then takes its
// normal way through the base class.
bool ViewChatFileDialog::event(QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        _ui->_cloudListView->clearSelection();
        _ui->_cloudListView->update();
    }
    return BaseDialog::event(event);
}

bool ViewChatFileDialog::eventFilter(QObject *watched, QEvent *event)
{
    return BaseDialog::eventFilter(watched, event);
}

void ViewChatFileDialog::changeCursorSlot(bool pointingHand)
{
    setCursor(pointingHand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Shows the folder at the end of the path, so callers change _pathIds and _pathNames first. The
// address bar and back button stay disabled until showListing, because the model ignores a load
// while another one runs and the path would then run ahead of the rows.
void ViewChatFileDialog::loadCurrentFolder()
{
    showLoading(_ui->_cloudListView->rect().center() + QPoint(-40, 70));
    _emptyLabel->hide();
    _ui->_addressBarWidget->setPathList(_pathNames);
    _ui->_addressBarWidget->setEnabled(false);
    _ui->_backButton->setEnabled(false);
    _model->setFolderId(_pathIds.constLast());
    _model->load(4, false);
}

void ViewChatFileDialog::backToParentFolder()
{
    // With one entry left the attachment's own folder is on show, and there is nothing above it to
    // go to.
    if (_pathIds.size() < 2)
        return;
    _pathIds.removeLast();
    _pathNames.removeLast();
    loadCurrentFolder();
}

void ViewChatFileDialog::jumpToItemFolder(int position)
{
    if (position < 0 || position >= _pathIds.size())
        return;
    // Drops what lies below the clicked entry: with four entries and position 1, two are removed
    // and two stay. A click on the last entry removes nothing and simply lists the folder again.
    while (_pathIds.size() > position + 1) {
        _pathIds.removeLast();
        _pathNames.removeLast();
    }
    loadCurrentFolder();
}

void ViewChatFileDialog::showListing()
{
    hideLoading();
    _ui->_addressBarWidget->setEnabled(true);
    // Back is possible only below the attachment's own folder.
    _ui->_backButton->setEnabled(_pathIds.size() > 1);
}

void ViewChatFileDialog::resourceModelDidFinishLoad(AbstractHTTPRequestItemModelWP)
{
    showListing();
    // The first row is current (for the keys) but not selected.
    _ui->_cloudListView->selectionModel()->setCurrentIndex(_model->index(0), QItemSelectionModel::NoUpdate);
    _emptyLabel->setVisible(_model->rowCount() == 0);
}

// A listing that fails ends the browser, whichever level it was for: the dialog is closed first
// and the server's message shown after it. A null error gives an empty text.
void ViewChatFileDialog::resourceModelDidFailLoad(AbstractHTTPRequestItemModelWP, HTTPErrorSP error)
{
    _emptyLabel->setVisible(_model->rowCount() == 0);
    showListing();
    close();
    BaseMessageBox::critical(error ? error->message() : QString());
}

void ViewChatFileDialog::resourceListViewActivated(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    if (!index.data(ItemDataRole::CloudIsFolder).toBool()) {
        previewRow(index);
        return;
    }
    // The path and the rows would no longer belong together.
    if (_model->isLoading())
        return;
    // This is the id the model reports for the row, and it becomes the folder id of the next
    // listing.
    _pathIds << index.data(ItemDataRole::CloudItemId).toString();
    _pathNames << index.data(Qt::DisplayRole).toString();
    loadCurrentFolder();
}

void ViewChatFileDialog::previewRow(const QModelIndex &index)
{
    const QString text = index.data(Qt::DisplayRole).toString();
    // Only the part after the last dot counts, in lower case: "a.b.XLSX" gives "xlsx". A name
    // without a dot gives an empty extension, which is in neither list and so is refused.
    const int dot = text.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : text.mid(dot + 1).toLower();
    if (!documentExtensions().contains(extension) && !pictureExtensions().contains(extension)) {
        showBox(QStringLiteral("此文件不支持预览"));
        return;
    }
    emit previewFile(index.data(ItemDataRole::CloudItemId).toString(), shownName(index),
                     index.data(ItemDataRole::CloudSize).toLongLong(), field(FieldCircleId).isEmpty());
}

// Saves a row to a local folder. Everything needed later is copied from the row before any request
// starts; the outcome then arrives through signals, except where queueing fails at once.
// Cancelling the folder chooser ends it without a message.
void ViewChatFileDialog::downLoadTo(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const QString folder = browseForFolder(QStringLiteral("请选择下载文件存放目录: "), this, true);
    if (folder.isEmpty())
        return;
    // A name typed into the chooser is a folder to make.
    if (!QDir().mkpath(folder)) {
        qWarning().noquote() << "cannot make the download folder" << folder;
        showBox(QStringLiteral("下载失败"));
        return;
    }
    FileTransferTaskQueue *queue = gAppChatTransferQueue("save-as from a chat folder");
    if (!queue)
        return;
    const QVariantMap item = index.data(ItemDataRole::RowMap).toMap();
    const QString extension = item.value(QStringLiteral("ext_type")).toString();
    // Starting from a fresh record also drops the tag and ended tasks of an earlier save-as, which
    // would otherwise be counted into this one.
    _saveAs = SaveAs();
    _saveAs.id = index.data(ItemDataRole::CloudItemId).toString();
    // The record keeps name and extension apart: "plan" with "pdf" becomes "plan.pdf", and an
    // empty extension adds no dot.
    _saveAs.localName = item.value(QStringLiteral("name")).toString();
    if (!extension.isEmpty())
        _saveAs.localName += QLatin1Char('.') + extension;
    _saveAs.size = index.data(ItemDataRole::CloudSize).toLongLong();
    _saveAs.isFolder = index.data(ItemDataRole::CloudIsFolder).toBool();
    _downloadFolder = folder;

    // One connection, however many save-as run: each outcome is shown once.
    connect(queue, &FileTransferTaskQueue::downloadFinish, this, &ViewChatFileDialog::fileDownloadFinished,
            Qt::UniqueConnection);
    connect(queue, &FileTransferTaskQueue::stateChanged, this, &ViewChatFileDialog::fileStateChanged,
            Qt::UniqueConnection);
    // Made on the first save-as and kept for later ones, so anyFailed is connected just once.
    if (!_downloader) {
        _downloader = new DirsAndFilesTransferDown(true, this);
        connect(_downloader, &DirsAndFilesTransferDown::anyFailed, this, &ViewChatFileDialog::folderDownloadFailed);
    }

    if (!_saveAs.isFolder) {
        // The download starts when the file's version list arrives; an older list is not waited for.
        if (_versionModel)
            _versionModel->deleteLater();
        // The QPointer now names the new list. A replaced one lives on until the event loop
        // deletes it and may still signal; the handlers compare the sender with this pointer to
        // ignore it.
        _versionModel = new FileRevisionModel(_saveAs.id, this);
        connect(_versionModel, &AbstractHTTPRequestItemModel::modelDidFinishLoad, this,
                &ViewChatFileDialog::fileRevisionModelDidFinishLoad);
        connect(_versionModel, &AbstractHTTPRequestItemModel::modelDidFailLoad, this,
                &ViewChatFileDialog::fileRevisionModelDidFailLoad);
        _versionModel->load(0, false);
        return;
    }
    // An empty circle id means that the folder lies on a personal disk; otherwise it is fetched
    // from that circle.
    const bool queued = field(FieldCircleId).isEmpty()
        ? _downloader->downloadDirFromCloudDisk(_saveAs.id, field(FieldOwnerId), _downloadFolder, true,
                                                field(FieldMessageId))
        : _downloader->downloadDirFromCircle(_saveAs.id, field(FieldOwnerId), field(FieldCircleId), _downloadFolder,
                                             true, field(FieldMessageId));
    // Nothing was queued, so no task would ever report the end; the failure is told here instead.
    if (!queued) {
        reportSaveAs(false);
        return;
    }
    _downloader->startNext();
}

void ViewChatFileDialog::fileRevisionModelDidFinishLoad(AbstractHTTPRequestItemModelWP model)
{
    // The last two tests matter when a folder save-as was begun while a file's list was on its
    // way: _versionModel still matches, but _saveAs now describes the folder.
    if (model != _versionModel || _saveAs.id.isEmpty() || _saveAs.isFolder)
        return;
    startFileDownload();
}

// Needs the downloader and the _saveAs record that downLoadTo prepared. The task is queued first
// and startNext then sets it going.
bool ViewChatFileDialog::startFileDownload()
{
    // A circle's file is fetched from its circle; the attachment's parent id ("-1") names none.
    const QString circleId = field(FieldCircleId).isEmpty() ? field(FieldParentId) : field(FieldCircleId);
    // The name is the sender's: one that would leave the chosen folder is refused.
    if (!_downloader->downloadFileFromCircle(_saveAs.id, circleId, _saveAs.localName, _saveAs.size,
                                             _downloadFolder, true, field(FieldCircleId).isEmpty(), 0,
                                             field(FieldMessageId), field(FieldOwnerId))) {
        reportSaveAs(false);
        return false;
    }
    _downloader->startNext();
    return true;
}

void ViewChatFileDialog::fileRevisionModelDidFailLoad(AbstractHTTPRequestItemModelWP model, HTTPErrorSP)
{
    if (model != _versionModel)
        return;
    showBox(QStringLiteral("下载失败: ") + QStringLiteral("获取文件版本失败"));
}

// The queue reports other transfers too, so uploads and tasks of other messages are passed over.
// Once reportSaveAs has run, the id and folder are empty and this first test also stops late
// reports.
void ViewChatFileDialog::fileDownloadFinished(const FileTransferTask &task)
{
    if (task.type == FileTransferTask::Upload || _downloadFolder.isEmpty() || _saveAs.id.isEmpty()
        || task.sessionid != field(FieldMessageId))
        return;
    // A single file, or the record of a folder without files.
    if (task.prid.isEmpty() && (task.rid == _saveAs.id || task.rid == field(FieldId))) {
        if (task.state == FileTransferTask::Done || task.state == FileTransferTask::Failed)
            reportSaveAs(task.state == FileTransferTask::Done);
        return;
    }
    // A file inside the saved folder: it counts towards the folder's outcome and shows no message
    // of its own.
    if (_saveAs.isFolder && !task.pid.isEmpty() && gAppFolderOfTask(task) == _saveAs.id)
        folderTaskEnded(task);
}

void ViewChatFileDialog::fileStateChanged(const FileTransferTask &task)
{
    // A cancelled file is never reported as finished, yet it ends its part of the folder.
    if (task.state == FileTransferTask::Cancelled)
        fileDownloadFinished(task);
}

void ViewChatFileDialog::folderTaskEnded(const FileTransferTask &task)
{
    if (task.state != FileTransferTask::Done && task.state != FileTransferTask::Failed
        && task.state != FileTransferTask::Cancelled)
        return;
    // The first report names the download; tasks of an earlier save-as of the same folder are
    // another download's.
    if (_saveAs.pid.isEmpty())
        _saveAs.pid = task.pid;
    if (task.pid != _saveAs.pid)
        return;
    // Keyed by task id, so a task reported twice replaces its entry and is not counted twice.
    _saveAs.ended.insert(task.id, task.state);
    qint64 count = 0;
    // The folder is finished when as many tasks have ended as the database counts under the tag.
    // With three tasks, two ends keep waiting and the third decides. If the count cannot be read,
    // the next report tries again.
    if (!UserDatabase().tasksInTagStat(_saveAs.pid, &count) || _saveAs.ended.size() < count)
        return;
    const QList<int> states = _saveAs.ended.values();
    // One failed or cancelled task makes the whole folder a failure. The list holds at least the
    // task just inserted, so all_of never passes on an empty range.
    reportSaveAs(std::all_of(states.cbegin(), states.cend(), [](int state) { return state == FileTransferTask::Done; }));
}

// Serves folders only; a single file's failure comes through the queue. After the first report the
// id is empty, so further failures stay silent.
void ViewChatFileDialog::folderDownloadFailed()
{
    if (_saveAs.isFolder && !_saveAs.id.isEmpty())
        reportSaveAs(false);
}

// The record is cleared before the box is shown, so a signal handled while the box is up finds no
// save-as and cannot report a second time.
void ViewChatFileDialog::reportSaveAs(bool succeeded)
{
    _saveAs = SaveAs();
    _downloadFolder.clear();
    showBox(succeeded ? QStringLiteral("下载成功") : QStringLiteral("下载失败"));
}
