/*
 * Lets the user browse or search a cloud disk, gather files and folders in a second list and send
 * them off through a signal. _pathIds and _pathNames run in parallel, root first, and
 * loadCurrentFolder lists the last id; the resource model answers through its finish and fail
 * signals, which unlock the navigation again. A search puts a placeholder entry on the path, and
 * locating a hit replaces the path with the hit's real folders. The gathered items sit in a model
 * of their own, so they outlast each change of folder.
 */
#include "SelectCloudFileDialog.h"

#include "AddressBarButton.h"
#include "BaseMessageBox.h"
#include "CloudResourceListModel.h"
#include "FrameLook.h"
#include "ItemDataRoles.h"
#include "SessionServices.h"
#include "ShareWindows.h"
#include "ui_SelectCloudFileWidget.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

namespace {

const QString kRootId = QStringLiteral("-1");
// Also the mark by which jumpToItemFolder tells the search entry from a folder.
const QString kSearchResult = QStringLiteral("搜索结果");
const int kCircleDisk = 2;
const int kSearchDelayMs = 100;

// Empty without an installed session; selectedIndexsSlot then holds nothing back.
QString syncDiskId()
{
    const SessionServices *session = SessionServices::installed();
    return session ? session->syncDiskId() : QString();
}

} // namespace

SelectCloudFileDialog::SelectCloudFileDialog(const QModelIndex &sessionIndex, int diskKind, QWidget *parent)
    : BaseDialog(parent)
    , _ui(std::make_unique<Ui::SelectCloudFileWidget>())
    , _diskKind(diskKind)
    , _sessionIndex(sessionIndex)
{
    gAppInitFrameResources();
    gAppInitShareResources(); // the search, add and remove pictures
    setTitleBarBackground(QStringLiteral(":/images/base/frame/frame_titlebar.png"));
    setTitleBarHeight(60);
    setMinimizeButtonVisible(false);

    _ui->setupUi(addFormHolder());
    // These widgets report to eventFilter, which handles the scroll bars on hover, the Return key
    // in the search field and the clearing of selections.
    for (QWidget *watched : {_ui->widget_3, static_cast<QWidget *>(_ui->_addressBarWidget), static_cast<QWidget *>(_ui->_searchEdit),
                             static_cast<QWidget *>(_ui->_cloudListView), static_cast<QWidget *>(_ui->_selectFileListView)})
        watched->installEventFilter(this);
    for (QAbstractItemView *list : {static_cast<QAbstractItemView *>(_ui->_cloudListView),
                                    static_cast<QAbstractItemView *>(_ui->_selectFileListView)}) {
        // Both bars start hidden; eventFilter shows the vertical one while the mouse is over the
        // list.
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }

    _noResultLabel = new QLabel(QStringLiteral("没有搜索到符合查询条件的内容"), _ui->_cloudListView);
    _noResultLabel->setStyleSheet(QStringLiteral("color:#464646;font: 9pt '微软雅黑';"));
    _noResultLabel->setAlignment(Qt::Alignment(0x84));
    // A layout on the list view itself keeps the label over the rows and follows the list's size.
    auto *overList = new QHBoxLayout(_ui->_cloudListView);
    overList->addWidget(_noResultLabel);
    _noResultLabel->hide();

    // Filled by addSelectedFile alone: this dialog never asks it to load.
    _selectedModel = new CloudResourceListModel(diskKind, this);
    _ui->_selectFileListView->setModel(_selectedModel);
    _resourceModel = new CloudResourceListModel(diskKind, this);

    if (diskKind == kCircleDisk) {
        // For a circle's disk, the name and id come from the session row the dialog was opened
        // for.
        const QVariantMap session = sessionIndex.data(ItemDataRole::RowMap).toMap();
        _rootName = session.value(QStringLiteral("circle_name")).toString();
        // The title label shows text as it is, so a circle name never runs as markup.
        setTitle(QStringLiteral("选择%1文件").arg(_rootName));
        const QString circleId = session.value(QStringLiteral("circle_id")).toString();
        // Both models need the circle's id before the first load at the end of the constructor.
        _selectedModel->setCircleId(circleId);
        _resourceModel->setCircleId(circleId);
    } else {
        _rootName = QStringLiteral("我的云盘");
        setTitle(QStringLiteral("选择我的云盘文件"));
    }
    // The two lists must keep the same length, since positions in the address bar index both of
    // them.
    _pathIds = QStringList{kRootId};
    _pathNames = QStringList{_rootName};
    _ui->_addressBarWidget->setPathList(_pathNames);
    _ui->_backButton->setEnabled(false);
    _ui->_addsharerButton->setEnabled(false);
    _ui->_subsharerButton->setEnabled(false);
    _ui->_sureButton->setEnabled(false);

    // Connected before the first load, so that its outcome cannot be missed.
    connect(_resourceModel, &AbstractHTTPRequestItemModel::modelDidFinishLoad, this,
            &SelectCloudFileDialog::resourceModelDidFinishLoad);
    connect(_resourceModel, &AbstractHTTPRequestItemModel::modelDidFailLoad, this,
            &SelectCloudFileDialog::resourceModelDidFailLoad);
    connect(_resourceModel, &CloudResourceListModel::locateFileFinished, this,
            &SelectCloudFileDialog::locateFileFinishedSlot);
    connect(_ui->_cloudListView, &QAbstractItemView::activated, this, &SelectCloudFileDialog::resourceListViewActivated);
    connect(_ui->_cloudListView, &SendToListView::selectedIndexs, this, &SelectCloudFileDialog::selectedIndexsSlot);
    connect(_ui->_cloudListView, &SendToListView::showContextMenu, this, &SelectCloudFileDialog::showContextMenuSlot);
    connect(_ui->_selectFileListView, &SendToListView::selectedIndexs, this,
            &SelectCloudFileDialog::subSelectedIndexsSlot);
    connect(_ui->_backButton, &QPushButton::clicked, this, &SelectCloudFileDialog::backToParentFolder);
    // A button and a drop-down entry both hand over a position in the path, so one slot serves
    // them.
    connect(_ui->_addressBarWidget->buttonRow(), &AddressBarButton::itemBtnClicked, this,
            &SelectCloudFileDialog::jumpToItemFolder);
    connect(_ui->_addressBarWidget->buttonRow(), &AddressBarButton::itemMenuClicked, this,
            &SelectCloudFileDialog::jumpToItemFolder);
    connect(_ui->_addsharerButton, &QPushButton::clicked, this, &SelectCloudFileDialog::addSelectedFile);
    connect(_ui->_subsharerButton, &QPushButton::clicked, this, &SelectCloudFileDialog::subSelectedFile);
    connect(_ui->_searchButton, &QPushButton::clicked, this, &SelectCloudFileDialog::searchFile);
    connect(_ui->_closeButton, &QPushButton::clicked, this, &SelectCloudFileDialog::clearSearchKey);
    connect(_ui->_sureButton, &QPushButton::clicked, this, &SelectCloudFileDialog::sendFiles);
    connect(_ui->CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    _ui->_cloudListView->setModel(_resourceModel);
    // The first listing does not go through loadCurrentFolder, so no loading sign is shown for it;
    // its end still runs through endLoading.
    _resourceModel->load(0, false);
}

SelectCloudFileDialog::~SelectCloudFileDialog() = default;

// Changes the path only. The caller has to refresh the address bar or list the folder afterwards.
void SelectCloudFileDialog::resetPathToRoot()
{
    _pathIds = QStringList{kRootId};
    _pathNames = QStringList{_rootName};
}

// The sign is set off from the list's middle: a list of 400 by 300 has its centre at (199, 149),
// which becomes (159, 219) before it is mapped to the dialog.
void SelectCloudFileDialog::showLoadingOverList()
{
    const QRect area = _ui->_cloudListView->rect().translated(-40, 70);
    showLoading(_ui->_cloudListView->mapTo(this, area.center()));
}

// The common way to list the folder at the end of the path, after opening, going back, jumping or
// emptying the search. The address bar and the back button stay locked until endLoading, so the
// path cannot be changed through them meanwhile.
void SelectCloudFileDialog::loadCurrentFolder()
{
    showLoadingOverList();
    _searchMode = false;
    _ui->_addressBarWidget->setPathList(_pathNames);
    _ui->_addressBarWidget->setEnabled(false);
    _ui->_backButton->setEnabled(false);
    // endLoading does not undo this: the button waits for a new selection among the new rows.
    _ui->_addsharerButton->setEnabled(false);
    _resourceModel->setFolderId(_pathIds.constLast());
    // A listing still under way is replaced: its reply would no longer match the path.
    _resourceModel->load(4, false);
}

void SelectCloudFileDialog::endLoading()
{
    hideLoading();
    _ui->_addressBarWidget->setEnabled(true);
    // The root alone has no parent. During a search the placeholder makes two entries, so Back
    // leaves the results for the root.
    _ui->_backButton->setEnabled(_pathIds.size() > 1);
}

void SelectCloudFileDialog::resourceModelDidFinishLoad(AbstractHTTPRequestItemModelWP)
{
    endLoading();
    // Only a search says that nothing was found; an empty folder just shows no rows.
    _noResultLabel->setVisible(_searchMode && _resourceModel->rowCount() == 0);
}

void SelectCloudFileDialog::resourceModelDidFailLoad(AbstractHTTPRequestItemModelWP, HTTPErrorSP error)
{
    // The path keeps the folder that failed while the rows stay those of the last listing.
    endLoading();
    // Comes after endLoading, so the loading sign is gone when the message appears. Without an
    // error object the message is empty.
    BaseMessageBox::critical(error ? error->message() : QString(), this);
}

// Only folders open; activating a file does nothing. The id and the name are appended together to
// keep the lists parallel.
void SelectCloudFileDialog::resourceListViewActivated(const QModelIndex &index)
{
    if (!index.isValid() || !index.data(ItemDataRole::CloudIsFolder).toBool())
        return;
    _pathIds.append(index.data(ItemDataRole::CloudItemId).toString());
    _pathNames.append(index.data(Qt::DisplayRole).toString());
    loadCurrentFolder();
}

void SelectCloudFileDialog::backToParentFolder()
{
    // The root entry is never removed, so the path keeps at least one folder to list.
    if (_pathIds.size() < 2)
        return;
    _pathIds.removeLast();
    _pathNames.removeLast();
    loadCurrentFolder();
}

void SelectCloudFileDialog::jumpToItemFolder(int index)
{
    if (index < 0 || index >= _pathNames.size())
        return;
    // "搜索结果" stands for no folder: going there lists the folder before it.
    if (_pathNames.at(index) == kSearchResult) {
        _pathIds.removeAt(index);
        _pathNames.removeAt(index);
    }
    // Cuts away what lies below the chosen folder: root, A, B, C with index 1 becomes root, A.
    // Choosing the last folder cuts nothing and lists it again.
    while (_pathIds.size() > index + 1) {
        _pathIds.removeLast();
        _pathNames.removeLast();
    }
    if (_pathIds.isEmpty())
        resetPathToRoot();
    loadCurrentFolder();
}

// Rebuilds the path from the folders above the located item. They are read from the back, so the
// list C, B, A gives root, A, B, C.
void SelectCloudFileDialog::locateFileFinishedSlot(const QVariantList &parentFolders)
{
    resetPathToRoot();
    for (auto it = parentFolders.crbegin(); it != parentFolders.crend(); ++it) {
        const QVariantMap folder = it->toMap();
        _pathIds.append(folder.value(QStringLiteral("_id")).toString());
        _pathNames.append(folder.value(QStringLiteral("name")).toString());
    }
    _ui->_addressBarWidget->setPathList(_pathNames);
    // Without a wanted id only the path is updated. Otherwise the rows already in the model are
    // searched, and if none has the id, the selection stays as it was.
    if (_locatedId.isEmpty())
        return;
    for (int row = 0; row < _resourceModel->rowCount(); ++row) {
        if (_resourceModel->itemId(_resourceModel->itemAt(row)) == _locatedId) {
            // Clear is not among the flags, so rows already selected stay selected.
            _ui->_cloudListView->selectionModel()->setCurrentIndex(_resourceModel->index(row),
                                                                  QItemSelectionModel::Select | QItemSelectionModel::Current);
            return;
        }
    }
}

// Searches for the trimmed text. A blank field means leaving the search, so the root is listed
// instead.
void SelectCloudFileDialog::searchFile()
{
    _noResultLabel->hide();
    const QString key = _ui->_searchEdit->text().trimmed();
    if (key.isEmpty()) {
        resetPathToRoot();
        loadCurrentFolder();
        return;
    }
    // Set before the request, because resourceModelDidFinishLoad reads it to decide on the label.
    _searchMode = true;
    // The placeholder needs an id to keep the lists parallel, and it borrows the root's.
    _pathIds = QStringList{kRootId, kRootId};
    _pathNames = QStringList{_rootName, kSearchResult};
    _resourceModel->setFolderId(kRootId);
    _ui->_addressBarWidget->setPathList(_pathNames);
    // Entry 1 is the result list already on show, so it cannot be clicked.
    _ui->_addressBarWidget->setItemEnabled(1, false);
    // Encoding turns "a b&c" into "a%20b%26c". The result is plain ASCII, so fromLatin1 loses
    // nothing, whatever script the key is in.
    _resourceModel->searchFiles(QString::fromLatin1(QUrl::toPercentEncoding(key)));
    showLoadingOverList();
}

void SelectCloudFileDialog::clearSearchKey()
{
    _ui->_searchEdit->clear();
    // With the field empty, this lists the root.
    searchFile();
}

void SelectCloudFileDialog::showContextMenuSlot(const QModelIndex &index, const QPoint &pos)
{
    // Locating makes sense only for a search hit; in a folder listing the item's place is already
    // on show.
    if (!_searchMode || !index.isValid())
        return;
    QMenu menu(this);
    menu.setStyleSheet(QStringLiteral("QMenu{background-color:#ffffff;border:1px solid #c3dae9;}"
                                      "QMenu::item:selected{background-color:#2673c5;color:#ffffff;}"));
    QAction *locate = menu.addAction(QStringLiteral("定位该文件"));
    // The action carries the row's data, so the slot needs no index that might not outlive the
    // menu's event loop.
    locate->setData(index.data(ItemDataRole::RowMap));
    connect(locate, &QAction::triggered, this, &SelectCloudFileDialog::locateCloudFile);
    // Blocks until the menu closes and takes a global position. The chosen action fires before
    // this returns, while the menu on the stack still exists.
    menu.exec(pos);
}

void SelectCloudFileDialog::locateCloudFile()
{
    // The action is the signal's sender, so a direct call of this slot finds none and does
    // nothing.
    const auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    const QVariantMap item = action->data().toMap();
    // A folder (no extension key) lies in "parent_remote_id", a file in "folder_remote_id".
    QString folderId = item.contains(QStringLiteral("ext_type")) ? item.value(QStringLiteral("folder_remote_id")).toString()
                                                                 : item.value(QStringLiteral("parent_remote_id")).toString();
    // An item that names no folder is taken to lie in the root.
    if (folderId.isEmpty())
        folderId = kRootId;
    _searchMode = false;
    // Must be stored before the request: locateFileFinishedSlot selects the row by it.
    _locatedId = _resourceModel->itemId(item);
    _resourceModel->setFolderId(folderId);
    _resourceModel->locateFolder();
}

void SelectCloudFileDialog::selectedIndexsSlot(const QModelIndexList &indexes)
{
    // The sync disk is browsed into, never sent.
    const QString syncDisk = syncDiskId();
    // A single sync disk among the selected rows blocks adding all of them.
    bool canAdd = !indexes.isEmpty();
    for (const QModelIndex &index : indexes) {
        if (!syncDisk.isEmpty() && index.data(ItemDataRole::CloudItemId).toString() == syncDisk)
            canAdd = false;
    }
    _ui->_addsharerButton->setEnabled(canAdd);
    _ui->_cloudListView->viewport()->update();
    // A selection in one list clears the other, so adding and removing do not compete.
    clearSelection(_ui->_selectFileListView);
}

void SelectCloudFileDialog::subSelectedIndexsSlot(const QModelIndexList &indexes)
{
    _ui->_subsharerButton->setEnabled(!indexes.isEmpty());
    _ui->_selectFileListView->viewport()->update();
    clearSelection(_ui->_cloudListView);
}

void SelectCloudFileDialog::addSelectedFile()
{
    for (const QModelIndex &index : _ui->_cloudListView->selectedIndexes())
        _selectedModel->addItem(index);
    // Sending becomes possible as soon as one item is gathered; subSelectedFile takes it back when
    // the last one goes.
    _ui->_sureButton->setEnabled(_selectedModel->rowCount() > 0);
    clearSelection(_ui->_cloudListView);
}

void SelectCloudFileDialog::subSelectedFile()
{
    _selectedModel->removeItems(_ui->_selectFileListView->selectedIndexes());
    // Asked anew after the removal, since the view may still have rows selected.
    _ui->_subsharerButton->setEnabled(!_ui->_selectFileListView->selectedIndexes().isEmpty());
    _ui->_sureButton->setEnabled(_selectedModel->rowCount() > 0);
}

void SelectCloudFileDialog::sendFiles()
{
    // Folders and files go out separately, with the kind of disk they come from. The dialog is
    // then hidden without accept(), so the receiver learns of the choice from this signal and not
    // from a dialog result.
    emit sendFolderAndFiles(_diskKind, _selectedModel->selectedFolders(), _selectedModel->selectedFiles());
    hide();
}

void SelectCloudFileDialog::clearSelection(QAbstractItemView *view)
{
    view->clearSelection();
    view->viewport()->update();
}

// A release gets this far when no child has taken it, as on the empty ground of the dialog, and
// then it clears both lists.
bool SelectCloudFileDialog::event(QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        clearSelection(_ui->_cloudListView);
        clearSelection(_ui->_selectFileListView);
    }
    return BaseDialog::event(event);
}

bool SelectCloudFileDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Null for the watched widgets that are not lists; hovering over those changes no scroll bar.
    auto *list = qobject_cast<QAbstractItemView *>(watched);
    switch (event->type()) {
    case QEvent::Enter:
        if (list)
            list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        break;
    case QEvent::Leave:
        if (list)
            list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        break;
    case QEvent::MouseButtonRelease:
        // A click on a watched widget drops the selection of each list without the focus, so the
        // list in use keeps its own.
        for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(_ui->_cloudListView),
                                        static_cast<QAbstractItemView *>(_ui->_selectFileListView)}) {
            if (!view->hasFocus())
                clearSelection(view);
        }
        break;
    case QEvent::KeyRelease:
        // Return starts a search; the keypad's Enter does not.
        if (watched == _ui->_searchEdit && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Return)
            QTimer::singleShot(kSearchDelayMs, this, &SelectCloudFileDialog::searchFile);
        break;
    default:
        break;
    }
    // Nothing is swallowed here: the watched widgets still get their events unless the base class
    // stops them.
    return BaseDialog::eventFilter(watched, event);
}
