// CircleDiskDialog: the commands on the items of the cloud-disk page (open, edit, open with,
// download, delete, share, link, versions), new folders and files, renaming in place, and
// the answers of the folder and file actions.
#include "CircleDiskDialog.h"

#include "CloudDiskPageIds.h"
#include "PreviewTypes.h"
#include "ActionResultTip.h"
#include "BaseMessageBox.h"
#include "CircleResourceListModel.h"
#include "CloudDiskItemDelegate.h"
#include "CloudDiskTextEdit.h"
#include "CloudDiskView.h"
#include "CreateFolderDialog.h"
#include "FilePreviewDialog.h"
#include "FilePropertyDialog.h"
#include "FilePropertyModel.h"
#include "FileRevisionDialog.h"
#include "FileSystemHelpers.h"
#include "FileTransferTask.h"
#include "FolderChooser.h"
#include "ItemPath.h"
#include "ItemRights.h"
#include "CloudMySharerDlg.h"
#include "NewFileTemplates.h"
#include "OthersSharedResourceListModel.h"
#include "RecycleResourceModel.h"
#include "TitleBar.h"
#include "TitleBarForm.h"
#include "UserDatabase.h"
#include "User.h"
#include "UserManager.h"
#include "WindowRegistry.h"
#include "ui_CloudDiskWidget.h"

#include <QAction>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

namespace {


// Opens the version list as the main window does (the root window passes 0).
constexpr int kVersionsFromMainWindow = 1;
// The share dialog's form for a selection of the file list.
constexpr int kShareSelectionMode = 1;

// Pages of the toolbar stack.

// Where the rename editor sits against the cell the item was painted in.
constexpr int kDetailIconWidth = 22 + 5;
// In the icon view the rename editor starts this far above the bottom of the painted cell, so that
// it covers the name drawn there.
constexpr int kNameBandHeight = 20;

// A file's name before its last "."; a folder's whole name.
QString editableNameOf(const tag_SELECTEDITEM &item)
{
    // Only the last dot counts: "report.tar.gz" gives "report.tar", and "README" has no dot and
    // stays whole. A folder named "v1.2" stays whole too, since its dot does not start an
    // extension.
    const int dot = item.name.lastIndexOf(QLatin1Char('.'));
    return item.isDir || dot < 0 ? item.name : item.name.left(dot);
}

// Names go to the server percent-encoded as UTF-8; letters, digits and "-._~" stay as they are.
QString encodedName(const QString &name)
{
    // Percent-encoded output is plain ASCII, so reading it as Latin-1 loses nothing. A name such
    // as "a b" becomes "a%20b".
    return QString::fromLatin1(QUrl::toPercentEncoding(name));
}

// Both answer handlers ask this first, because a delete is matched against _pendingDeletes while
// the other actions keep no list of open requests.
bool isDeleteAction(CircleResourceRest::Action action)
{
    return action == CircleResourceRest::DeleteFolder || action == CircleResourceRest::DeleteFile;
}

// An empty text means that the action succeeds without a tip; resourceRestActionDidFinished tests
// for it.
QString resultTextOf(CircleResourceRest::Action action)
{
    switch (action) {
    case CircleResourceRest::CreateFolder:
        return QStringLiteral("创建文件夹成功");
    case CircleResourceRest::UpdateFolder:
    case CircleResourceRest::UpdateFile:
        return QStringLiteral("重命名成功");
    case CircleResourceRest::DeleteFolder:
    case CircleResourceRest::DeleteFile:
        return QStringLiteral("删除成功");
    default:
        return QString();
    }
}

QString unsafePathTip(const QString &name)
{
    return QStringLiteral("\"%1\"不能用作本地文件名").arg(name);
}

} // namespace

void CircleDiskDialog::initItemCommands()
{
    _resourceRest = new CircleResourceRest(this);
    connect(_resourceRest, &CircleResourceRest::didFinished, this, &CircleDiskDialog::resourceRestActionDidFinished);
    connect(_resourceRest, &CircleResourceRest::didFailed, this, &CircleDiskDialog::resourceRestActionDidFailed);
    // The recycle view fills and shows it.
    _recycleModel = new RecycleResourceModel(this);

    CloudDiskView *list = _ui->_resourceListView;
    connect(list, &QAbstractItemView::activated, this, &CircleDiskDialog::resourceListViewActivated);
    connect(list, &CloudDiskView::showContextMenu, this, &CircleDiskDialog::SlotDiskContextMenu);
    connect(list, &CloudDiskView::renameFileByF2, this, &CircleDiskDialog::renameItem);
    connect(list, &CloudDiskView::selectedFileItem, this, &CircleDiskDialog::addSelectedFile);

    connect(_ui->_uploadMenu_btn, &QAbstractButton::clicked, this, &CircleDiskDialog::showUploadBtnMenu);
    connect(_ui->_download_cloud_btn, &QAbstractButton::clicked, this, &CircleDiskDialog::downloadItem);
    connect(_ui->_downloadMenu_btn, &QAbstractButton::clicked, this, &CircleDiskDialog::showDownloadBtnMenu);
    connect(_ui->_fileListMenu_btn, &QAbstractButton::clicked, this, &CircleDiskDialog::showFileListMenu);
    connect(_ui->_moreMenu_btn, &QAbstractButton::clicked, this, &CircleDiskDialog::showMoreBtnMenu);
    connect(_ui->_more_cloud_btn, &QAbstractButton::clicked, this, &CircleDiskDialog::showMoreBtnMenu);
    connect(_ui->_new_cloud_btn, &QAbstractButton::clicked, this, &CircleDiskDialog::showNewBtnMenu);
    connect(_ui->_newMenu_btn, &QAbstractButton::clicked, this, &CircleDiskDialog::showNewBtnMenu);
    connect(_ui->_newFolder_cloud_btn, &QAbstractButton::clicked, this, &CircleDiskDialog::createDirToCloudDisk);
    connect(_ui->_taShareDownload_btn, &QAbstractButton::clicked, this, &CircleDiskDialog::downloadItem);
    connect(_ui->_deleteFile_btn, &QAbstractButton::clicked, this, &CircleDiskDialog::deleteRecycleFile);
    connect(_titleBar->ui->dynamicButton, &QAbstractButton::clicked, this, &CircleDiskDialog::dynamicBtnClicked);

    // Enabling comes after the connections above, so a button enabled here already has its slot at
    // the first click.
    for (QWidget *wired : std::initializer_list<QWidget *>{_ui->_fileListMenu_btn, _ui->_uploadMenu_btn, _ui->_new_widget,
                                                           _ui->_newFolder_cloud_btn, _titleBar->ui->dynamicButton})
        wired->setEnabled(true);
}

// ---- selection ------------------------------------------------------------------------

void CircleDiskDialog::addSelectedFile(const QList<tag_SELECTEDITEM> &items)
{
    // The commands work on this stored copy, not on the view's own selection, so the list has to
    // report a change of selection before a command can act on it. The toolbar switch below
    // follows the page shown at that moment.
    _selectedItems = items;
    const bool any = !items.isEmpty();
    switch (_ui->_cloudTop_stackedWidget->currentIndex()) {
    case kDiskToolbar:
        _ui->_download_widget->setEnabled(any);
        _ui->_more_widget->setEnabled(any);
        break;
    case kMySharesToolbar:
        // Cancelling a share takes exactly one item, while the panel below is filled from the
        // first item even when several are selected.
        _ui->_myShareCancelBtn->setEnabled(items.size() == 1);
        if (any) {
            // The panel lists who the first item is shared with, ready for "查看分享".
            _sharerPanel->setObjectId(items.first().id);
            _sharerPanel->setObjectType(items.first().isDir);
            _sharerPanel->loadSharees(kListingCachePolicy, false);
        }
        break;
    case kFeedToolbar:
        _ui->_taShareDownloadWidget->setEnabled(any);
        break;
    case kRecycleToolbar:
        // Restoring works on a single item, whereas deleteRecycleFile sends the ids of the whole
        // selection, hence the two different conditions.
        _ui->_restoreFile_btn->setEnabled(items.size() == 1);
        _ui->_deleteFile_btn->setEnabled(any);
        break;
    default:
        break;
    }
}

std::optional<tag_SELECTEDITEM> CircleDiskDialog::firstSelectedOfShownDisk() const
{
    // The caller gets a copy stamped with the circle now shown. Changing it leaves _selectedItems
    // as it was, and an empty selection gives no value, so callers must test the result before
    // using it.
    if (_selectedItems.isEmpty())
        return std::nullopt;
    tag_SELECTEDITEM item = _selectedItems.first();
    item.circleId = _currentCircleId;
    return item;
}

// ---- local copies ---------------------------------------------------------------------

QString CircleDiskDialog::localEditFolderShown() const
{
    // The path mirrors the address bar: names "A" and "B" give the edit directory followed by A/B.
    // One name that cannot be joined empties the whole result; skipping it would put the files of
    // that folder among those of its parent.
    QString folder = UserManager::sharedInstance()->user()->localEditDir();
    // The names of the address bar come from the server: each must stay one folder deep.
    for (const QString &name : _folderNamePath) {
        folder = gAppJoinName(folder, name);
        if (folder.isEmpty())
            return QString();
    }
    return folder;
}

// Returns where the copy belongs, whether or not a file is there, and an empty path when a folder
// or file name cannot be joined. As a side effect the item's checksum is replaced by that of the
// file on disk, if one exists; isCurrentLocalCopy relies on this.
QString CircleDiskDialog::localCopyOf(tag_SELECTEDITEM &item) const
{
    const QString folder = localEditFolderShown();
    const QString copy = folder.isEmpty() ? QString() : gAppJoinName(folder, item.name);
    if (!copy.isEmpty() && QFileInfo(copy).isFile())
        item.checksum = QString::fromLatin1(gAppFileChecksum(copy));
    return copy;
}

// Expects item.checksum to hold the checksum of the file on disk, as localCopyOf leaves it. True
// means that the copy can be opened without a download, either because it holds edits still to be
// uploaded or because the database knows this version of it.
bool CircleDiskDialog::isCurrentLocalCopy(const QString &path, const tag_SELECTEDITEM &item) const
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    UserDatabase database;
    // Saved edits the online-edit handler has not uploaded yet (offline, or an upload that
    // failed or was refused): a download would open a second copy beside them, so the copy
    // is opened as it is and its record kept, and the edit goes up from there.
    const FileTransferTask record = database.getTasksByFileDir(localEditFolderShown()).value(path);
    // A path without a record yields a default task with an empty path, which drops through to the
    // version test. With a record, a checksum that differs from the file's shows that the file was
    // changed after it was recorded.
    if (!record.path.isEmpty() && record.file_checksum != item.checksum) {
        qInfo().noquote() << "the local copy" << path << "holds edits not uploaded yet: opened as it is";
        return true;
    }
    // The share pages list no versions: such an item has no current copy.
    if (item.version == 0)
        return false;
    return database.fileExistInEditDir(path, int(item.version), item.checksum);
}

// Gives a download its target folder, in the caller's item and in the first entry of the selection
// alike. On false the user has already been told that the name cannot be used locally, and callers
// must not start the download.
bool CircleDiskDialog::prepareDownloadForOpening(tag_SELECTEDITEM &item)
{
    const QString folder = localEditFolderShown();
    if (folder.isEmpty() || gAppJoinName(folder, item.name).isEmpty()) {
        _actionResultTip->showResult(unsafePathTip(item.name));
        return false;
    }
    if (!QDir().mkpath(folder))
        qWarning().noquote() << "the local-edit folder could not be made:" << folder;
    item.localDir = QDir::toNativeSeparators(folder);
    if (_selectedItems.isEmpty())
        _selectedItems.append(item);
    else
        _selectedItems[0] = item;
    return true;
}

void CircleDiskDialog::replacePreview(const tag_SELECTEDITEM &item, int kind, bool document)
{
    // One preview is kept at a time, so the earlier window goes before the new one is made.
    // Deleting a null pointer does nothing, which covers the first preview and one that has
    // already gone.
    delete _previewDialog.data();
    // A window of its own, not one over the main window; the main window deletes it as it goes.
    auto *preview = new FilePreviewDialog(item, kind);
    // Only a document preview reports back, since filePreviewResult answers its failure with a
    // download. A picture is previewed from a local file that openLocalCopyOrDownload has already
    // found.
    if (document)
        connect(preview, &FilePreviewDialog::filePreviewFinished, this, &CircleDiskDialog::filePreviewResult);
    _previewDialog = preview;
    preview->show();
}

// ---- open, edit, open with ------------------------------------------------------------

void CircleDiskDialog::resourceListViewActivated(const QModelIndex &index)
{
    // On the page of the user's own shares, activating an item does nothing. In the bin it shows
    // the properties instead of opening the item.
    if (!index.isValid() || _myShareShown)
        return;
    if (!_ui->_recycle_btn->isChecked()) {
        openDiskFile();
        return;
    }
    showBinItemPropertiesAt(index.row());
}

void CircleDiskDialog::showBinItemProperties()
{
    if (recycleViewShown() && _selectedItems.size() == 1)
        showBinItemPropertiesAt(_selectedItems.first().row);
}

void CircleDiskDialog::showBinItemPropertiesAt(int row)
{
    const QVariantMap record = _recycleModel->itemAt(row);
    // An earlier properties window is closed first, so the new one does not stand beside a window
    // for another record.
    BaseDialog::closeDialog(QStringLiteral("FilePropertyDialog"));
    // A window of its own; nothing of this window is touched once it has run.
    FilePropertyDialog properties(_recycleDiskId, record);
    // A restore or delete done from the properties ends them and the bin is listed again.
    connect(properties.model(), &FilePropertyModel::recycleOperation, this, &CircleDiskDialog::filePropertyOperation);
    // Slots run in the order they were connected, so filePropertyOperation handles the restore or
    // delete before this connection ends the dialog.
    connect(properties.model(), &FilePropertyModel::recycleOperation, &properties, &QDialog::accept);
    properties.exec();
}

// Tries the cases from the most special to the plainest: a folder in a sharer's listing, a file of
// the feed, another folder, a document that can be previewed, and last a file opened from its
// local copy or a download. Entering a folder extends the id path and the name path together; they
// must stay in step, as localEditFolderShown builds the local folder from the names.
void CircleDiskDialog::openDiskFile()
{
    std::optional<tag_SELECTEDITEM> first = firstSelectedOfShownDisk();
    if (!first)
        return;
    tag_SELECTEDITEM item = *first;
    if (item.isDir && _taShareShown) {
        // A feed entry (it names its sharer) opens at the sharer's top; a folder of a sharer's
        // listing one level down.
        _ui->_resourceListView->_currentFolderId = item.id;
        // A feed entry adds two levels to both paths: the root id with the sharer's name, then the
        // folder's id with its own name. A folder inside the listing has no sharer name and adds
        // one level to each.
        if (!item.sharerName.isEmpty())
            _folderIdPath.append(kRootFolderId);
        _folderIdPath.append(item.id);
        if (!item.sharerName.isEmpty())
            _folderNamePath.append(item.sharerName);
        _folderNamePath.append(item.name);
        reloadTASharedResourceModel(QString());
        return;
    }
    if (!item.isDir && feedShown()) {
        openFeedFile(item);
        return;
    }
    if (item.isDir) {
        // The folder id and both paths are set before the reload, so that the listing and the
        // address it belongs to change together.
        _ui->_resourceListView->_currentFolderId = item.id;
        _folderIdPath.append(item.id);
        _folderNamePath.append(item.name);
        reloadResourceModel();
        return;
    }

    if (gAppIsPreviewedDocument(item.name)) {
        // The preview right is checked only on a circle's disk, which is shown when none of the
        // other three pages is. There a document with "file_prev" is previewed, one with only
        // "file_download" goes on to the local copy or download below, and one with neither stops
        // at the tip.
        const bool circleDisk = !_myShareShown && !_myDiskShown && !_taShareShown;
        const bool mayPreview = !circleDisk || gAppItemHasRight(item.permissions, QStringLiteral("file_prev"));
        if (!mayPreview && !gAppItemHasRight(item.permissions, QStringLiteral("file_download"))) {
            _actionResultTip->showUntilHidden(QStringLiteral("%1无预览也无下载权限").arg(item.name));
            return;
        }
        if (mayPreview) {
            item.folderId = shownFolderId();
            item.localDir = QDir::toNativeSeparators(localEditFolderShown());
            replacePreview(item, previewKindShown(), true);
            return;
        }
    }
    // This has to be set before the call below, which compares it with the item's id to decide
    // between showing a picture preview and starting a program.
    if (gAppIsPreviewedPicture(item.name))
        _imagePreviewRid = item.id;
    openLocalCopyOrDownload(item, false, false);
}

// Shared by plain opening, editing and "open with". The item is taken by value, so the checksum
// and folder filled in here do not change the caller's copy.
void CircleDiskDialog::openLocalCopyOrDownload(tag_SELECTEDITEM item, bool chooseProgram, bool edit)
{
    // This comes before isCurrentLocalCopy because it also puts the file's checksum into the item,
    // and the test below compares that.
    const QString copy = localCopyOf(item);
    // Editing or choosing a program overrides the preview, even for a picture whose id is still
    // marked from an earlier opening.
    const bool picture = !edit && !chooseProgram && _imagePreviewRid == item.id;
    if (isCurrentLocalCopy(copy, item)) {
        if (picture) {
            item.localDir = QDir::toNativeSeparators(localEditFolderShown());
            replacePreview(item, previewKindShown(), false);
            _previewDialog->setPreviewPath(copy);
            // The mark stands for a preview still to come, so it is cleared once the picture is on
            // screen.
            _imagePreviewRid.clear();
            return;
        }
        openWhenIdle(copy, chooseProgram);
        return;
    }
    if (!prepareDownloadForOpening(item)) {
        forgetDownload(item.id);
        return;
    }
    // The command opens one file: only that one is downloaded, whatever else is selected.
    _openAfterDownload = item;
    if (edit)
        _editRid = item.id;
    if (chooseProgram)
        _openWithRid = item.id;
    if (picture)
        downloadSelectedItem(item);
    else
        flyDownloads({item});
}

// A document preview that fails falls back to a download: the preview window is closed, the target
// folder is prepared and the file is marked to be opened when it has arrived. A preview that
// succeeds needs nothing more.
void CircleDiskDialog::filePreviewResult(bool ok, tag_SELECTEDITEM item)
{
    if (ok)
        return;
    if (_previewDialog)
        _previewDialog->close();
    if (!prepareDownloadForOpening(item))
        return;
    _openAfterDownload = item;
    downloadSelectedItem(item);
}

void CircleDiskDialog::editFile()
{
    if (std::optional<tag_SELECTEDITEM> item = firstSelectedOfShownDisk())
        openLocalCopyOrDownload(*item, false, true);
}

void CircleDiskDialog::openMethod()
{
    if (std::optional<tag_SELECTEDITEM> item = firstSelectedOfShownDisk())
        openLocalCopyOrDownload(*item, true, false);
}

// ---- downloads ------------------------------------------------------------------------

void CircleDiskDialog::downloadItem()
{
    // Unlike opening a file, this uses the user's download directory and leaves _openAfterDownload
    // alone.
    if (_selectedItems.isEmpty())
        return;
    const QString folder = UserManager::sharedInstance()->user()->defaultDownloadDir();
    if (!QDir().mkpath(folder))
        qWarning().noquote() << "the download folder could not be made:" << folder;
    markForDownloadOnly(folder);
}

void CircleDiskDialog::downloadToItem()
{
    if (_selectedItems.isEmpty())
        return;
    // A listing that ends while the chooser is open clears the selection: the items are the
    // ones the user asked for.
    const QList<tag_SELECTEDITEM> chosenItems = _selectedItems;
    // The chooser runs an event loop in which this window can be destroyed. The guard is therefore
    // tested before the first member is touched again, and an empty folder means that the user
    // backed out.
    const QPointer<CircleDiskDialog> alive(this);
    const QString folder = browseForFolder(QStringLiteral("请选择下载文件存放目录: "), this, true);
    if (!alive || folder.isEmpty())
        return;
    _selectedItems = chosenItems;
    markForDownloadOnly(folder);
}

void CircleDiskDialog::markForDownloadOnly(const QString &folder)
{
    // Items of a sharer's listing take his id along: the flight may land on another page.
    const QString sharerShown = _taShareShown && _othersSharedModel ? _othersSharedModel->sharerId() : QString();
    // A sharer id the item already carries wins over that of the listing shown. An id already
    // waiting in _downloadRids is not added twice, so repeating the command on the same item
    // leaves one entry for it.
    for (tag_SELECTEDITEM &item : _selectedItems) {
        item.localDir = folder;
        item.circleId = _currentCircleId;
        if (item.sharerId.isEmpty())
            item.sharerId = sharerShown;
        if (!_downloadRids.contains(item.id))
            _downloadRids.append(item.id);
    }
    startDownloadAnimation();
}

// ---- delete and the answers of the folder and file actions -----------------------------

void CircleDiskDialog::deleteItem()
{
    if (_selectedItems.isEmpty())
        return;
    // The selection can change while the question is open, so the items the user was asked about
    // are copied first. The guard is tested after the box returns, because only then is it known
    // whether this window outlived it.
    const QList<tag_SELECTEDITEM> items = _selectedItems;
    const QPointer<CircleDiskDialog> alive(this);
    if (!BaseMessageBox::confirm(QStringLiteral("确定要删除此对象？"), this) || !alive)
        return;
    showLoadingOverPage();
    // A batch still waiting for answers keeps its items: the reload waits for every answer.
    for (const tag_SELECTEDITEM &item : items) {
        // The item is listed before its request goes out, so that its answer finds it in the list.
        // The handlers count a batch as ended when this list is empty.
        _pendingDeletes.append(item);
        if (item.isDir)
            _resourceRest->deleteFolder(item.id, _currentCircleId, _myDiskShown);
        else
            _resourceRest->deleteFile(item.id, _currentCircleId, _myDiskShown);
    }
}

// Removes one entry at most and tells whether there was one. An id put in the list by two requests
// thus needs two answers, and an answer nobody waits for changes nothing.
bool CircleDiskDialog::takePendingDelete(const QString &itemId)
{
    const auto answered = [&itemId](const tag_SELECTEDITEM &item) { return item.id == itemId; };
    const auto found = std::find_if(_pendingDeletes.begin(), _pendingDeletes.end(), answered);
    if (found == _pendingDeletes.end())
        return false;
    _pendingDeletes.erase(found);
    return true;
}

void CircleDiskDialog::resourceRestActionDidFinished(CircleResourceRest::Action action, const QString &itemId)
{
    hideLoadingOverPage();
    // Another action reloads the listing at once, unless deletes are still open; then the last
    // delete answer does it. With A and B being deleted, the answer for A leaves B waiting and
    // does not reload, and the answer for B empties the list and does.
    bool batchEnded = !isDeleteAction(action) && _pendingDeletes.isEmpty();
    if (isDeleteAction(action) && takePendingDelete(itemId)) {
        // A deleted item also leaves the selection, or the next command would still be aimed at
        // it.
        _selectedItems.erase(std::remove_if(_selectedItems.begin(), _selectedItems.end(),
                                            [&itemId](const tag_SELECTEDITEM &item) { return item.id == itemId; }),
                             _selectedItems.end());
        batchEnded = _pendingDeletes.isEmpty();
    }
    if (batchEnded)
        _resourceModel->load(kListingCachePolicy, false);
    const QString text = resultTextOf(action);
    if (!text.isEmpty())
        _actionResultTip->showResult(text);
}

void CircleDiskDialog::resourceRestActionDidFailed(CircleResourceRest::Action action, const HTTPErrorSP &error,
                                                   const QString &itemId)
{
    hideLoadingOverPage();
    // The error may be null; the message is then empty.
    const QString message = error ? error->message() : QString();
    // The refused item stays selected; the others of the batch may be gone: the folder is
    // listed once every answer is in.
    if (isDeleteAction(action) && takePendingDelete(itemId) && _pendingDeletes.isEmpty())
        _resourceModel->load(kListingCachePolicy, false);
    qDebug().noquote() << QStringLiteral("CircleDiskDialog::resourceRestActionDidFailed(%1): ").arg(__LINE__) + message;
    // This depends on the order of the enum: actions up to DeleteFile show their error to the
    // user, and one declared after it is only logged. Keep that in mind when adding a value.
    if (action <= CircleResourceRest::DeleteFile)
        _actionResultTip->showResult(message);
}

// ---- share, link, recycle, feed, versions ----------------------------------------------

void CircleDiskDialog::shareFiles()
{
    if (_selectedItems.isEmpty())
        return;
    // The list travels inside a QVariant, which requires tag_SELECTEDITEM to be known to Qt's
    // meta-type system.
    const QVariantMap arguments{{QStringLiteral("items"), QVariant::fromValue(_selectedItems)},
                                {QStringLiteral("mode"), kShareSelectionMode}};
    WindowRegistry::run(QStringLiteral("ShareToDialog"), arguments);
}

void CircleDiskDialog::createOutChain()
{
    if (_selectedItems.isEmpty())
        return;
    const QString first = _selectedItems.first().name;
    // One item gives its own name as the title, such as "a.txt"; several give the first name with
    // a suffix, "a.txt等".
    const QString title = _selectedItems.size() == 1 ? first : first + QStringLiteral("等");
    QStringList fileRids;
    QStringList folderRids;
    // Files and folders are handed over in separate lists, so each id is sorted by its kind.
    // qAsConst keeps the loop from detaching the shared list.
    for (const tag_SELECTEDITEM &item : qAsConst(_selectedItems))
        (item.isDir ? folderRids : fileRids).append(item.id);
    BaseDialog::closeDialog(QStringLiteral("CreateOutChainDialog"));
    WindowRegistry::run(QStringLiteral("CreateOutChainDialog"), {{QStringLiteral("title"), title},
                                                                 {QStringLiteral("fileRids"), fileRids},
                                                                 {QStringLiteral("folderRids"), folderRids}});
}

void CircleDiskDialog::deleteRecycleFile()
{
    // The ids are collected before the question is shown, so what gets deleted is what was
    // selected when the user asked, even if the bin is listed again meanwhile.
    QStringList ids;
    for (const tag_SELECTEDITEM &item : qAsConst(_selectedItems))
        ids.append(item.id);
    const QPointer<CircleDiskDialog> alive(this);
    const int answer = BaseMessageBox::showMessage(QStringLiteral("确定要删除选中的文件？"), QString(),
                                                   QStringLiteral("确 定"), QStringLiteral("取 消"), QString(), 1);
    if (!alive || answer != 1 || ids.isEmpty())
        return;
    _recycleModel->deleteItems(ids);
}

void CircleDiskDialog::dynamicBtnClicked()
{
    emit UserManager::sharedInstance()->cdFlowActionCountChanged();
    // A window that is already open is activated; a new one is run only when there is none to
    // activate.
    if (!BaseDialog::activateDialog(QStringLiteral("CircleDiskActionFlowDialog")))
        WindowRegistry::run(QStringLiteral("CircleDiskActionFlowDialog"), {});
}

void CircleDiskDialog::updateImageFileThumbSlot(const QString &fileId)
{
    _resourceModel->removeThumbnail(fileId);
}

void CircleDiskDialog::showFileVersion()
{
    // The command works on the first selected item, and a folder there ends it without a message.
    if (_selectedItems.isEmpty() || _selectedItems.first().isDir)
        return;
    BaseDialog::closeDialog(QStringLiteral("FileRevisionDialog"));
    const QPointer<CircleDiskDialog> self(this);
    WindowRegistry::run(QStringLiteral("FileRevisionDialog"),
                        {{QStringLiteral("rid"), _selectedItems.first().id},
                         {QStringLiteral("kind"), kVersionsFromMainWindow},
                         {QStringLiteral("circleId"), _currentCircleId}},
                        [self](QWidget *window) {
                            // The cast gives null for a window of another kind, and then nothing
                            // is connected. Otherwise a thumbnail change reported by the version
                            // list reaches updateImageFileThumbSlot, which drops the old thumbnail
                            // from the listing.
                            if (auto *versions = qobject_cast<FileRevisionDialog *>(window))
                                connect(versions, &FileRevisionDialog::updateImageFileThumb, self.data(),
                                        &CircleDiskDialog::updateImageFileThumbSlot);
                        });
}

// ---- new folder, new file -------------------------------------------------------------

void CircleDiskDialog::createDirToCloudDisk()
{
    // Nothing new goes into a bin.
    if (recycleViewShown())
        return;
    const QPointer<CircleDiskDialog> alive(this);
    CreateFolderDialog dialog(QStringLiteral("新建文件夹"), this);
    dialog.setWindowFlags(Qt::Dialog);
    // The dialog's answer is kept in a local variable, so the guard can be tested before anything
    // of this window is used.
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (!alive || !accepted)
        return;
    showLoadingOverPage();
    _resourceRest->createFolder(encodedName(dialog.name()), _currentCircleId, shownFolderId(), _myDiskShown);
}

void CircleDiskDialog::newFileToCloudDisk()
{
    if (recycleViewShown())
        return;
    // sender() is valid only while a slot is being run by a signal, so it is read before the
    // dialog starts its own event loop. A direct call finds no action and ends here.
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    // The menu action carries the extension in its icon text, including the dot, because
    // newFileTarget appends it to the name as it is. It is copied now so that the action is not
    // needed after the dialog.
    const QString extension = action->iconText();
    const QPointer<CircleDiskDialog> alive(this);
    CreateFolderDialog dialog(QStringLiteral("新建文件"), this);
    dialog.setWindowFlags(Qt::Dialog);
    dialog.setPlaceholderText(QStringLiteral("请输入文件的名字"));
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (!alive || !accepted)
        return;
    newFileOfType(extension, dialog.name());
}

// Makes the file locally and records it in the database; the upload is not started here. True
// means that both the file and its row exist. The steps must keep this order, since a row without
// its file would give the online-edit handler nothing to upload.
bool CircleDiskDialog::newFileOfType(const QString &extension, const QString &name)
{
    const QString folder = localEditFolderShown();
    if (folder.isEmpty()) {
        // An empty folder does not tell which name was refused, so the tip shows the whole
        // address.
        _actionResultTip->showResult(unsafePathTip(_folderNamePath.join(QLatin1Char('/'))));
        return false;
    }
    if (!QDir().mkpath(folder)) {
        qWarning().noquote() << "the local-edit folder could not be made:" << folder;
        return false;
    }
    const QString target = newFileTarget(folder, name, extension);
    if (target.isEmpty()) {
        _actionResultTip->showResult(unsafePathTip(name + extension));
        return false;
    }
    // The template provider logs a failed copy and leaves nothing behind.
    if (!NewFileTemplates::createFile(extension, target))
        return false;
    // The row ties the local path to the folder and circle now shown. The file's own id stays
    // empty because the server does not know the file yet.
    FileTransferTask task;
    task.path = target;
    task.prid = shownFolderId();
    task.cid = _currentCircleId;
    task.rid.clear();
    // The online-edit handler uploads the recorded file; the upload's end opens it.
    task.sessionid = QStringLiteral("1");
    if (!UserDatabase().insertFileEditLog(task)) {
        qWarning().noquote() << "the new file's local-edit row was not written:" << target;
        return false;
    }
    return true;
}

// Gives a free path in the folder, or an empty one if the name cannot be used locally. That is
// settled on the plain name first, before numbered names are tried.
QString CircleDiskDialog::newFileTarget(const QString &folder, const QString &name, const QString &extension) const
{
    // A name listed in the folder shown counts as taken too: the new file's upload must never
    // become the newest version of a file already there.
    QStringList listed;
    for (int row = 0; row < _resourceModel->rowCount(); ++row)
        listed.append(_resourceModel->index(row, 0).data().toString().trimmed());
    // A name is taken if a local file has it or the listing shows it. The listing is compared
    // without regard to case, so "Plan.docx" also blocks "plan.docx".
    const auto taken = [&](const QString &fileName) {
        return QFileInfo::exists(gAppJoinName(folder, fileName)) || listed.contains(fileName, Qt::CaseInsensitive);
    };
    const QString plain = name + extension;
    if (gAppJoinName(folder, plain).isEmpty())
        return QString();
    if (!taken(plain))
        return gAppJoinName(folder, plain);
    // The dot is removed because the pattern below puts in its own. With "Plan" and ".docx"
    // already taken, the first try is "Plan(1).docx", then "Plan(2).docx", until one is free.
    const QString bareExtension = QString(extension).remove(QLatin1Char('.'));
    for (int counter = 1;; ++counter) {
        // The three texts are filled in by a single arg call, so a "%2" inside the user's name
        // stays as typed; chained calls would replace it.
        const QString numbered = QStringLiteral("%1(%2).%3").arg(name, QString::number(counter), bareExtension);
        if (!taken(numbered))
            return gAppJoinName(folder, numbered);
    }
}

// ---- rename ---------------------------------------------------------------------------

void CircleDiskDialog::renameItem()
{
    // Shared items and the items of a bin keep their names.
    if (_selectedItems.isEmpty() || _ui->_myShareDisk_btn->isChecked() || _ui->_taShareDisk_btn->isChecked()
        || recycleViewShown())
        return;
    // An editor left from an earlier rename is removed first, so two never lie over the list.
    delete _renameEdit.data();
    const tag_SELECTEDITEM &item = _selectedItems.first();
    CloudDiskView *list = _ui->_resourceListView;
    const bool detail = _viewMode == 3;
    // In the detail view the editor grows sideways and reports its width; in the icon view it
    // grows downwards and reports its height. The matching signal is connected below.
    CloudDiskTextEdit *editor = detail ? new CloudDiskTextEdit(1, 200, 22, list)
                                       : new CloudDiskTextEdit(0, _iconDelegate->itemSize(), 28, list);
    _renameEdit = editor;
    connect(editor, &CloudDiskTextEdit::fileNameChanged, this, &CircleDiskDialog::slotFileNameChanged);
    if (detail)
        connect(editor, &CloudDiskTextEdit::textEditWidthChanged, this, &CircleDiskDialog::slotTextEditWidthChanged);
    else
        connect(editor, &CloudDiskTextEdit::textEditHeightChanged, this, &CircleDiskDialog::slotTextEditHeightChanged);
    editor->setIsFolder(item.isDir);
    editor->setFileName(item.name);
    // A detail cell at (0, 44) puts the editor at (27, 44), to the right of the icon. An icon cell
    // whose bottom edge is at y 119 puts the editor's top at 99.
    editor->move(detail ? _lastSelectedRect.topLeft() + QPoint(kDetailIconWidth, 0)
                        : _lastSelectedRect.bottomLeft() - QPoint(0, kNameBandHeight));
    editor->show();
    // The position is stored before any correction, since keepRenameEditInside uses it as the
    // place to return to. The call that follows handles an editor that already sticks out at its
    // first size.
    _renameEditPos = editor->pos();
    if (detail)
        slotTextEditWidthChanged(editor->width());
    else
        slotTextEditHeightChanged(editor->height());
}

void CircleDiskDialog::slotFileNameChanged(const QString &name)
{
    // The selection can be emptied while the editor is open, and then there is no item left to
    // rename.
    if (_selectedItems.isEmpty())
        return;
    const tag_SELECTEDITEM item = _selectedItems.first();
    const QString newName = name.trimmed();
    // A blank name would leave the item nameless: the old name stays.
    if (newName.isEmpty() || newName == editableNameOf(item))
        return;
    showLoadingOverPage();
    if (item.isDir)
        _resourceRest->updateFolder(item.id, encodedName(newName), _currentCircleId, shownFolderId(), _myDiskShown);
    else
        _resourceRest->updateFile(item.id, encodedName(newName), _currentCircleId, shownFolderId(), _myDiskShown);
}

void CircleDiskDialog::slotTextEditHeightChanged(int height)
{
    keepRenameEditInside(height, false);
}

void CircleDiskDialog::slotTextEditWidthChanged(int width)
{
    keepRenameEditInside(width, true);
}

// Moves the editor back just far enough to stay visible, then lets it return as it shrinks. In a
// list 500 wide, an editor placed at 350 with width 200 ends at 549, which is 50 too far, so it
// moves to 300. Shrunk to 170 it moves to 330, and at 120 it is back at 350.
void CircleDiskDialog::keepRenameEditInside(int extent, bool horizontal)
{
    // A size change can arrive when the editor is already gone.
    if (!_renameEdit)
        return;
    QWidget *list = _ui->_resourceListView;
    // Both in the list's coordinates, the editor being its child.
    const QRect editor = _renameEdit->geometry();
    const int start = horizontal ? editor.left() : editor.top();
    // QRect's right and bottom are the last pixel inside, hence the minus one. The extent comes
    // from the caller, so the geometry read above serves for the position only.
    const int end = start + extent - 1;
    const int overflow = end - (horizontal ? list->rect().right() : list->rect().bottom());
    const int anchor = horizontal ? _renameEditPos.x() : _renameEditPos.y();
    int newStart = start;
    if (overflow > 0)
        newStart = start - overflow;
    else if (start >= anchor)
        newStart = anchor;
    else
        // Back down towards where it was placed, never past it.
        newStart = qMin(start - overflow, anchor);
    // Only the axis that grows is moved. The focus is set again so that typing can go on.
    _renameEdit->move(horizontal ? QPoint(newStart, editor.top()) : QPoint(editor.left(), newStart));
    _renameEdit->setFocus();
}
