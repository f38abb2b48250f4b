// CircleDiskDialog: browsing the cloud-disk page (the disks of the left column, the folders of
// the address bar, the view modes and the results of the listings).
#include "CircleDiskDialog.h"

#include "CloudDiskPageIds.h"
#include "ActionResultTip.h"
#include "AddressBarButton.h"
#include "AddressBarWidget.h"
#include "CircleListModel.h"
#include "CircleResourceListModel.h"
#include "CloudDiskButton.h"
#include "CloudDiskFileDetailDelegate.h"
#include "CloudDiskItemDelegate.h"
#include "CloudDiskView.h"
#include "CloudMySharerDlg.h"
#include "HasNewMsgToolButton.h"
#include "ItemDataRoles.h"
#include "MySharedResourceListModel.h"
#include "OthersSharedResourceListModel.h"
#include "OutChainListView.h"
#include "OutChainModel.h"
#include "RecycleResourceModel.h"
#include "TAShareResourceModel.h"
#include "TitleBar.h"
#include "TitleBarForm.h"
#include "ui_CloudDiskWidget.h"

#include <QLabel>
#include <QTimer>

namespace {

// Turns a choice in the left column into a listing: the choice resets the selection and two
// parallel paths, one of folder ids and one of names, and then a model is loaded for the last id.
// The address bar and refresh button are off while the own disk or a circle is being listed, and
// the finish and fail handlers turn them on again through endListing. Jumping and going back
// shorten both paths and then go through reloadShownPage, which picks what to load by the checked
// button. Changing the view mode swaps the delegate and the icon size without listing again.
const QString kOwnDiskCircleId = QStringLiteral("-1");

// The shared-with-me view's title, the only entry of its path at its root.
// The feed, the links and the bins are never stored.

// Pages of the toolbar stack.

// Height of one row of the circle lists of the left column.
constexpr int kCircleRowHeight = 32;

struct ViewModeLook
{
    const char *picture;  // picture of the view-mode button
    int iconSizeKind;     // icon size the listing model serves
    int cellEdge;         // cell edge of the icon delegate; 0 in detail rows
};

// The row number is the view mode, 0 to 3, that the show...ListModel slots store in _viewMode.
// fileListModelChanged and iconSizeKindShown test that range with literal numbers, so a new row
// needs both changed too.
const ViewModeLook kViewModes[] = {
    {"filelist_super", 1, 220}, {"filelist_large", 2, 120}, {"filelist_middle", 3, 80}, {"filelist_detail", 4, 0}};

// The selection is empty after a listing: the toolbar's buttons that need one wait for it.
void disableSelectionButtons(Ui::CloudDiskWidget &ui)
{
    // Only the buttons of the toolbar page now in front are touched; a page without a case keeps
    // its buttons as they are.
    switch (ui._cloudTop_stackedWidget->currentIndex()) {
    case kDiskToolbar:
        ui._download_widget->setEnabled(false);
        ui._more_widget->setEnabled(false);
        break;
    case kMySharesToolbar:
        ui._myShareCancelBtn->setEnabled(false);
        break;
    case kFeedToolbar:
        ui._taShareDownloadWidget->setEnabled(false);
        break;
    case kRecycleToolbar:
        ui._restoreFile_btn->setEnabled(false);
        ui._deleteFile_btn->setEnabled(false);
        break;
    default:
        break;
    }
}

QString viewModeButtonStyle(const char *picture)
{
    // One arg() call fills both %1 markers: "filelist_large" gives filelist_large_normal.png and
    // filelist_large_pressed.png. The leading dot limits the rule to QPushButton itself, leaving
    // out its subclasses.
    return QStringLiteral(".QPushButton {border-image: url(:/images/clouddisk/%1_normal.png);}"
                          "\t\t\t\t\t\t"
                          ".QPushButton:pressed{border-image: url(:/images/clouddisk/%1_pressed.png);}")
        .arg(QLatin1String(picture));
}

} // namespace

void CircleDiskDialog::showLoadingOverPage()
{
    // The indicator is drawn only while the title bar has the cloud disk in front, but _loading is
    // set either way, so it also records a listing started behind another page.
    if (_titleBar->ui->cloudDiskButton->isChecked())
        showLoadingAtCentreOf(_ui->_cloud_stackedWidget);
    _loading = true;
}

void CircleDiskDialog::hideLoadingOverPage()
{
    hideLoading();
    _loading = false;
}

// Must run before a view sets its own flag, path or share mode, since it wipes all three. The id
// path is left holding the root while the name path is left empty, so the caller has to supply the
// first name to bring the two back level.
void CircleDiskDialog::leaveShownDisk()
{
    _myDiskShown = false;
    _myShareShown = false;
    _taShareShown = false;
    _selectedItems.clear();
    _pendingDeletes.clear();
    _folderIdPath = QStringList{kRootFolderId};
    _folderNamePath.clear();
    if (_detailDelegate)
        _detailDelegate->_shareListMode = false;
}

void CircleDiskDialog::currentDiskBtnClicked()
{
    // userCircleModelDidFinishLoad also calls this slot directly. The sender is then none of the
    // buttons, and the own disk is recognised by its checked state instead.
    QObject *origin = sender();
    leaveShownDisk();

    // The special views first: a click on one of them leaves the own disk's button checked
    // until the view unchecks it.
    if (origin == _ui->_myShareDisk_btn) {
        changeToMyShareDisk();
    } else if (origin == _ui->_taShareDisk_btn) {
        changeToTAShareDisk();
    } else if (origin == _ui->_outerLink_btn) {
        // The two share views call settleSpecialView themselves; the links and the bin are settled
        // here. It comes last because it copies the root icon and the name path to the address bar
        // as they stand at that moment.
        changeToOuterLink();
        settleSpecialView(_ui->_outerLink_btn);
    } else if (origin == _ui->_recycle_btn) {
        changeToRecycle();
        _ui->_taShare_widget->hide();
        _ui->_fileListMenu_btn->hide();
        settleSpecialView(_ui->_recycle_btn);
    } else if (origin == _ui->_cloudDisk_btn || _ui->_cloudDisk_btn->isChecked()) {
        _ui->_fileListMenu_btn->show();
        _ui->_taShare_widget->hide();
        // A click on the checked button has just unchecked it: the own disk stays chosen.
        _ui->_cloudDisk_btn->setChecked(true);
        for (CloudDiskButton *other :
             {_ui->_myShareDisk_btn, _ui->_taShareDisk_btn, _ui->_outerLink_btn, _ui->_recycle_btn})
            other->setChecked(false);
        // QItemSelectionModel::reset() emits no signals, so dropping the chosen circle does not
        // call currentDiskChanged and start a second listing.
        for (QListView *circles : {_ui->_org_listView, _ui->_group_listView}) {
            circles->reset();
            circles->selectionModel()->reset();
        }
        _ui->_cloudTop_stackedWidget->setCurrentIndex(0);
        _ui->_resourceView_stackedWidget->setCurrentIndex(0);
        _addressRootIcon = QPixmap(QStringLiteral(":/images/clouddisk/cloud_myclouddisk.png"));
        _myDiskShown = true;
        _resourceModel->setMyDisk(true);
        _currentCircleId = kOwnDiskCircleId;
        // leaveShownDisk emptied the name path, so this becomes entry 0, beside the root id
        // already in _folderIdPath.
        _folderNamePath.append(_ui->_cloudDisk_btn->text().trimmed());

        // The share views put their own models into this same list view, so the disk's model may
        // have to be put back.
        if (_ui->_resourceListView->model() != _resourceModel)
            _ui->_resourceListView->setModel(_resourceModel);
        // The rows of the folder left behind never show under the new path.
        clearListing();
        reloadResourceModel();
    } else {
        AddressBarWidget *breadcrumb = _ui->_addressBarWidget;
        breadcrumb->setPixmap(_addressRootIcon);
        breadcrumb->setPathList(_folderNamePath);
        breadcrumb->setEnabled(false);
        _ui->_backButton->setEnabled(false);
        _ui->_updateBtn->setEnabled(_taShareShown);
    }
    _ui->_org_listView->update();
    _ui->_group_listView->update();
}

void CircleDiskDialog::currentDiskChanged(const QModelIndex &current, const QModelIndex &)
{
    // An invalid index means that no row is current any more; the page stays as it is.
    if (!current.isValid())
        return;
    _myDiskShown = false;
    _myShareShown = false;
    _taShareShown = false;

    QObject *origin = sender();
    QListView *org = _ui->_org_listView;
    QListView *group = _ui->_group_listView;
    // The sender may be a list or its selection model, as the slot serves both. Only one of the
    // two lists may show a chosen circle, and the silent reset of the other does not lead back
    // here.
    if (origin == org || origin == org->selectionModel())
        group->selectionModel()->reset();
    else if (origin == group || origin == group->selectionModel())
        org->selectionModel()->reset();
    _ui->_fileListMenu_btn->show();
    _ui->_taShare_widget->hide();
    _ui->_cloudTop_stackedWidget->setCurrentIndex(0);
    _ui->_resourceView_stackedWidget->setCurrentIndex(0);
    _addressRootIcon = QPixmap(QStringLiteral(":/images/sendto/rootfolder.png"));

    _selectedItems.clear();
    _pendingDeletes.clear();
    for (CloudDiskButton *disk : {_ui->_cloudDisk_btn, _ui->_myShareDisk_btn, _ui->_taShareDisk_btn,
                                  _ui->_outerLink_btn, _ui->_recycle_btn})
        disk->setChecked(false);
    org->update();
    group->update();

    _resourceModel->setMyDisk(false);
    // Each circle opens at its root: one id and one name, the name being the row's text. The two
    // paths must stay the same length for jumping and going back to cut them alike.
    _folderIdPath = QStringList{kRootFolderId};
    _folderNamePath = QStringList{current.data().toString()};
    _currentCircleId = current.data(ItemDataRole::CloudItemId).toString();
    if (_ui->_resourceListView->model() != _resourceModel)
        _ui->_resourceListView->setModel(_resourceModel);
    clearListing();
    reloadResourceModel();
}

void CircleDiskDialog::diskClicked(const QModelIndex &index)
{
    // A click on the row that is already current emits no currentChanged, so this call is what
    // lists such a circle again. The previous index is not used, hence the empty one.
    currentDiskChanged(index, QModelIndex());
}

void CircleDiskDialog::reloadResourceModel()
{
    // The my-shares view has neither circle nor folder to pass on: its own model is loaded and the
    // address bar is left as settleSpecialView set it.
    if (_myShareShown) {
        if (_mySharedModel)
            _mySharedModel->load(kListingCachePolicy, false);
        showLoadingOverPage();
        return;
    }
    showLoadingOverPage();
    AddressBarWidget *breadcrumb = _ui->_addressBarWidget;
    breadcrumb->setPixmap(_addressRootIcon);
    breadcrumb->setPathList(_folderNamePath);
    // These stay off until the answer is in, so the path cannot be changed under a running
    // request. endListing enables the bar and the refresh button; the finish and fail handlers
    // decide on the back button.
    breadcrumb->setEnabled(false);
    _ui->_updateBtn->setEnabled(false);
    _ui->_backButton->setEnabled(false);
    // Going back from the root can leave the id path empty, and last() needs at least one entry.
    if (_folderIdPath.isEmpty())
        _folderIdPath.append(kRootFolderId);
    // The records of the selection name the folder shown.
    _ui->_resourceListView->_currentFolderId = _folderIdPath.last();
    _resourceModel->setCircleId(_currentCircleId);
    _resourceModel->setFolderId(_folderIdPath.last());
    _resourceModel->load(kListingCachePolicy, false);
}

void CircleDiskDialog::jumpToItemFolder(const int &index)
{
    bool shortened = false;
    // The index counts from 0 and names the entry that becomes the last one. With the names [disk,
    // A, B], index 0 drops B and A, while index 2 drops nothing.
    while (_folderNamePath.size() - 1 > index) {
        _folderNamePath.removeLast();
        shortened = true;
    }
    while (_folderIdPath.size() - 1 > index)
        _folderIdPath.removeLast();
    // Picking the entry already shown only refreshes it, so its rows stay until the answer
    // arrives. Rows of a deeper folder must not stand under the shorter path.
    if (shortened) {
        clearListing();
    }
    reloadShownPage(true);
}

void CircleDiskDialog::backToParentFolder()
{
    if (!_folderNamePath.isEmpty())
        _folderNamePath.removeLast();
    if (!_folderIdPath.isEmpty())
        _folderIdPath.removeLast();
    // reloadResourceModel sets this too, but the reload of a sharer's items does not, so the list
    // is told its new folder here.
    if (!_folderIdPath.isEmpty())
        _ui->_resourceListView->_currentFolderId = _folderIdPath.last();
    clearListing();
    reloadShownPage(false);
}

void CircleDiskDialog::clearListing()
{
    // Only the disk's own model is emptied, whereas the selection is cleared whatever model the
    // list shows. The sharer's model is emptied in reloadTASharedResourceModel.
    _resourceModel->clear();
    _ui->_resourceListView->clearSelection();
}

void CircleDiskDialog::updateCurrentFolder()
{
    // At the shared-with-me view's root the feed itself is listed again.
    if (_ui->_taShareDisk_btn->isChecked() && _taShareFeedModel && _folderNamePath == QStringList{kFeedTitle}) {
        // The false asks for the feed from its start; slotShowMoreDynamic passes true to get
        // further entries.
        _taShareFeedModel->load(kNoStoreCachePolicy, false, kFeedPageSize);
        showLoadingOverPage();
        return;
    }
    reloadShownPage(true);
}

void CircleDiskDialog::reloadShownPage(bool withLinks)
{
    // The checked button decides here, not the shown flags. The my-shares view has no branch of
    // its own: it falls through to reloadResourceModel, which tells it by _myShareShown.
    if (_ui->_taShareDisk_btn->isChecked()) {
        // An empty sharer means "keep the present path": the folder at its end is listed, or the
        // feed if only the title is left.
        reloadTASharedResourceModel(QString());
    } else if (_ui->_outerLink_btn->isChecked()) {
        // Moving back inside the links has nothing to list again.
        if (!withLinks || !_outChainModel)
            return;
        _ui->_outerLinkListView->clearClickedRows();
        _outChainModel->reload(kNoStoreCachePolicy, false);
        showLoadingOverPage();
    } else if (_ui->_recycle_btn->isChecked()) {
        reloadRecycleResourceModel();
    } else {
        reloadResourceModel();
    }
}

void CircleDiskDialog::endListing()
{
    _selectedItems.clear();
    _pendingDeletes.clear();
    hideLoadingOverPage();
    _ui->_addressBarWidget->setEnabled(true);
    _ui->_updateBtn->setEnabled(true);
}

void CircleDiskDialog::resourceModelDidFinishLoad(const AbstractHTTPRequestItemModelWP &)
{
    endListing();
    // Going back needs a parent: [disk] leaves the button off, [disk, A] turns it on.
    _ui->_backButton->setEnabled(_folderNamePath.size() > 1);
    disableSelectionButtons(*_ui);
    // The same folder listed again keeps the selection the list gave back: the commands act on it.
    const QList<tag_SELECTEDITEM> kept = _ui->_resourceListView->selectedRecords();
    // This has to follow endListing, which empties _selectedItems and would throw the kept records
    // away.
    if (!kept.isEmpty())
        addSelectedFile(kept);
    // Nothing shared any more: the panel of an item no longer listed goes.
    if (_ui->_cloudTop_stackedWidget->currentIndex() == kMySharesToolbar && _mySharedModel
        && _mySharedModel->rowCount() == 0 && _sharerPanel && _sharerPanel->isVisible())
        slideSharerPanelOut();
}

void CircleDiskDialog::resourceModelDidFailLoad(const AbstractHTTPRequestItemModelWP &, const HTTPErrorSP &error)
{
    _resourceModel->clear();
    endListing();
    _ui->_backButton->setEnabled(_folderIdPath.size() > 1);
    disableSelectionButtons(*_ui);
    _actionResultTip->showResult(error ? error->message() : QString());
}


void CircleDiskDialog::systemCircleModelDidFinishLoad(const AbstractHTTPRequestItemModelWP &model)
{
    // The groups are requested only from here, so their answer, which may open the own disk,
    // follows that of the first list.
    _groupCircleModel->load(kListingCachePolicy, false);
    if (model)
        _ui->_org_listView->setFixedHeight(kCircleRowHeight * _orgCircleModel->rowCount());
}

void CircleDiskDialog::userCircleModelDidFinishLoad(const AbstractHTTPRequestItemModelWP &model)
{
    if (!model)
        return;
    // A share view or the links page opened before this answer came stays in front. Otherwise the
    // own disk is checked first, because that is what sends currentDiskBtnClicked into its
    // own-disk branch.
    if (!_taShareShown && !_myShareShown && !_ui->_outerLink_btn->isChecked()) {
        _ui->_cloudDisk_btn->setChecked(true);
        currentDiskBtnClicked();
    }
    const int height = kCircleRowHeight * _groupCircleModel->rowCount();
    // The list only grows: 10 rows ask for 320 pixels, and a list already 400 high keeps its
    // height.
    if (height > _ui->_group_listView->height())
        _ui->_group_listView->setFixedHeight(height);
}

void CircleDiskDialog::fileListModelChanged(int mode)
{
    // The reset() at the end clears the view's selection, so the records and the buttons that
    // depend on them are dropped along with it.
    _selectedItems.clear();
    _pendingDeletes.clear();
    _ui->_download_widget->setEnabled(false);
    _ui->_more_widget->setEnabled(false);
    _ui->_myShareCancelBtn->setEnabled(false);

    CloudDiskView *list = _ui->_resourceListView;
    // An unknown mode gets 80-pixel icon cells and ends here, with the button picture and the
    // models' icon sizes unchanged.
    if (mode < 0 || mode > 3) {
        _iconDelegate->setItemSize(80);
        list->setViewMode(QListView::IconMode);
        return;
    }
    const ViewModeLook &look = kViewModes[mode];
    _ui->_fileListMenu_btn->setStyleSheet(viewModeButtonStyle(look.picture));
    // Mode 1 has an edge of 120 and gets the icon delegate; mode 3 has 0 and gets the detail rows.
    if (look.cellEdge > 0) {
        _iconDelegate->setItemSize(look.cellEdge);
        list->setItemDelegate(_iconDelegate);
        list->setViewMode(QListView::IconMode);
        list->setSpacing(3);
    } else {
        // Made at the first switch to detail rows and owned by the dialog. Until then the pointer
        // is null, so its other users test it first.
        if (!_detailDelegate) {
            _detailDelegate = new CloudDiskFileDetailDelegate(this);
            connect(_detailDelegate, &CloudDiskFileDetailDelegate::selectedFilePos, this,
                    &CircleDiskDialog::saveLastSelectFilePos);
        }
        list->setItemDelegate(_detailDelegate);
        list->setViewMode(QListView::ListMode);
        list->setSpacing(1);
    }
    _resourceModel->setIconSize(look.iconSizeKind);
    // The share models exist only once their views have been used. One created later takes its
    // size from iconSizeKindShown.
    if (_mySharedModel)
        _mySharedModel->setIconSize(look.iconSizeKind);
    if (_othersSharedModel)
        _othersSharedModel->setIconSize(look.iconSizeKind);
    if (_recycleModel)
        _recycleModel->setIconSize(look.iconSizeKind);
    list->reset();
}

int CircleDiskDialog::iconSizeKindShown() const
{
    // Outside the range this falls back to row 2, whose 80-pixel cell matches the fallback in
    // fileListModelChanged.
    return _viewMode >= 0 && _viewMode <= 3 ? kViewModes[_viewMode].iconSizeKind : kViewModes[2].iconSizeKind;
}

void CircleDiskDialog::showSuperListModel()
{
    // The mode is stored as well as applied, so that models created later start with the same icon
    // size.
    _viewMode = 0;
    fileListModelChanged(_viewMode);
}

void CircleDiskDialog::showLargeListModel()
{
    _viewMode = 1;
    fileListModelChanged(_viewMode);
}

void CircleDiskDialog::showMiddleListModel()
{
    _viewMode = 2;
    fileListModelChanged(_viewMode);
}

void CircleDiskDialog::showDetailListModel()
{
    _viewMode = 3;
    fileListModelChanged(_viewMode);
}

void CircleDiskDialog::saveLastSelectFilePos(const QModelIndex &index, const QRect &rect)
{
    // The values are copied out at once and the index is not kept, so they outlast a reset of the
    // model.
    _lastSelectedPermissions = index.data(ItemDataRole::CloudPermissions).toList();
    _lastSelectedRect = rect;
}

void CircleDiskDialog::resetListView()
{
    // The slot is unhooked during the reset and hooked up again afterwards, so clearing the
    // circles cannot start a listing while another view is being entered.
    for (QListView *circles : {_ui->_org_listView, _ui->_group_listView}) {
        disconnect(circles->selectionModel(), &QItemSelectionModel::currentChanged, this,
                   &CircleDiskDialog::currentDiskChanged);
        circles->selectionModel()->reset();
        connect(circles->selectionModel(), &QItemSelectionModel::currentChanged, this,
                &CircleDiskDialog::currentDiskChanged);
    }
}
