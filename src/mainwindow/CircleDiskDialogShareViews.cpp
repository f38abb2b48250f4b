// CircleDiskDialog: what the user shared and with whom (the my-shares view and its sharer
// panel), and what others shared with him (the shared-with-me feed, the list of sharers, one
// sharer's items, and the feed entries' menu and opening).

#include "CircleDiskDialog.h"

#include "CloudDiskPageIds.h"
#include "PreviewTypes.h"
#include "ActionResultTip.h"
#include "AddressBarWidget.h"
#include "BaseMessageBox.h"
#include "CircleResourceListModel.h"
#include "CloudDiskButton.h"
#include "CloudDiskFileDetailDelegate.h"
#include "CloudDiskView.h"
#include "CloudMySharerDlg.h"
#include "FilePreviewDialog.h"
#include "FileRevisionModel.h"
#include "FileSystemHelpers.h"
#include "ItemDataRoles.h"
#include "ItemPath.h"
#include "MySharedResourceListModel.h"
#include "OrderByTimesListModel.h"
#include "OthersSharedResourceListModel.h"
#include "TAShareListView.h"
#include "TAShareResourceModel.h"
#include "UserDatabase.h"
#include "WindowRegistry.h"
#include "ui_CloudDiskWidget.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

namespace {

const QString kMainWindow = QStringLiteral("CircleDiskDialog");
// The shared-with-me view's title: the first entry of its sharer names and of its path.

// The feed and the sharer list are never stored: each entry into the view asks again.

// Toolbar and list pages of the share views.

// The sharer panel: its width, how far it starts outside the page, its slide steps.
constexpr int kSharerPanelWidth = 250;
constexpr int kSlideStepPx = 80;
constexpr int kSlideStepMs = 5;
// The panel's right edge lies this far right of the page's last column once it is in.
constexpr int kPanelOverhang = 12;

constexpr int kSuggestionRowHeight = 21;

// The preview kind of a file opened from the feed.
constexpr int kFeedPreview = 3;

} // namespace

// ---- entering the views ----------------------------------------------------------------

void CircleDiskDialog::changeToMyShareDisk()
{
    leaveShownDisk();
    resetListView();
    if (!_mySharedModel) {
        _mySharedModel = new MySharedResourceListModel(this);
        _mySharedModel->setIconSize(iconSizeKindShown());
        connect(_mySharedModel, &AbstractHTTPRequestItemModel::modelDidFinishLoad, this,
                &CircleDiskDialog::resourceModelDidFinishLoad);
        connect(_mySharedModel, &AbstractHTTPRequestItemModel::modelDidFailLoad, this,
                &CircleDiskDialog::resourceModelDidFailLoad);
    }
    if (_detailDelegate)
        _detailDelegate->_shareListMode = true;
    _myShareShown = true;
    _ui->_fileListMenu_btn->show();
    _ui->_taShare_widget->hide();
    _ui->_cloudTop_stackedWidget->setCurrentIndex(kMySharesToolbar);
    _ui->_resourceView_stackedWidget->setCurrentIndex(kFileListPage);
    _ui->_resourceListView->setModel(_mySharedModel);
    _mySharedModel->load(kListingCachePolicy, false);
    showLoadingOverPage();
    _addressRootIcon = QPixmap(QStringLiteral(":/images/clouddisk/cloud_myshare.png"));
    _folderNamePath = QStringList{_ui->_myShareDisk_btn->text().trimmed()};
    settleSpecialView(_ui->_myShareDisk_btn);
}

void CircleDiskDialog::changeToTAShareDisk()
{
    if (_ui->_cloud_UpDownListWidget->height() > 0)
        closeUpDownListBtnClicked();
    leaveShownDisk();
    resetListView();
    _taShareShown = true;
    _ui->_taShare_widget->show();
    _ui->_fileListMenu_btn->hide();
    _ui->_cloudTop_stackedWidget->setCurrentIndex(kFeedToolbar);
    _ui->_resourceView_stackedWidget->setCurrentIndex(kFeedListPage);
    _ui->_taShareDownloadWidget->setEnabled(false);
    _ui->_backButton->setEnabled(false);

    _addressRootIcon = QPixmap(QStringLiteral(":/images/clouddisk/cloud_tashare.png"));
    _folderIdPath = QStringList{kRootFolderId};
    const QString title = _ui->_taShareDisk_btn->text().trimmed();
    _folderNamePath = QStringList{title};
    _ui->_addressBarWidget->setPixmap(_addressRootIcon);
    _ui->_addressBarWidget->setPathList(_folderNamePath);
    setSharerBoxQuietly(title);

    if (!_taShareFeedModel) {
        _taShareFeedModel = new TAShareResourceModel(this);
        connect(_taShareFeedModel, &AbstractHTTPRequestItemModel::modelDidFinishLoad, this,
                &CircleDiskDialog::sharerModelDidFinishLoad);
        connect(_taShareFeedModel, &AbstractHTTPRequestItemModel::modelDidFailLoad, this,
                &CircleDiskDialog::sharerModelDidFailLoad);
    }
    if (_ui->_taShareListView->model() != _taShareFeedModel)
        _ui->_taShareListView->setModel(_taShareFeedModel);
    _taShareFeedModel->load(kNoStoreCachePolicy, false, kFeedPageSize);
    showLoadingOverPage();

    if (!_sharerModel) {
        _sharerModel = new OrderByTimesListModel(this);
        connect(_sharerModel, &AbstractHTTPRequestItemModel::modelDidFinishLoad, this,
                &CircleDiskDialog::sharerModelDidFinishLoad);
        connect(_sharerModel, &AbstractHTTPRequestItemModel::modelDidFailLoad, this,
                &CircleDiskDialog::sharerModelDidFailLoad);
    }
    _sharerModel->load(kNoStoreCachePolicy, false);
    settleSpecialView(_ui->_taShareDisk_btn);
}

void CircleDiskDialog::settleSpecialView(QAbstractButton *button)
{
    _resourceModel->setMyDisk(false);
    _currentCircleId.clear();
    for (CloudDiskButton *disk : {_ui->_cloudDisk_btn, _ui->_myShareDisk_btn, _ui->_taShareDisk_btn,
                                  _ui->_outerLink_btn, _ui->_recycle_btn})
        disk->setChecked(disk == button);
    AddressBarWidget *breadcrumb = _ui->_addressBarWidget;
    breadcrumb->setPixmap(_addressRootIcon);
    breadcrumb->setPathList(_folderNamePath);
    breadcrumb->setEnabled(false);
    _ui->_backButton->setEnabled(false);
    // The feed has no listing of its own to wait for: it may be refreshed at once.
    _ui->_updateBtn->setEnabled(_taShareShown);
}

// ---- the feed and the sharers ------------------------------------------------------------

void CircleDiskDialog::sharerModelDidFinishLoad(const AbstractHTTPRequestItemModelWP &)
{
    _ui->_updateBtn->setEnabled(true);
    hideLoadingOverPage();
    _sharerNames = QStringList{kFeedTitle};
    if (_sharerModel) {
        for (int row = 0; row < _sharerModel->rowCount(); ++row)
            _sharerNames.append(_sharerModel->nameAt(row));
    }
    // With the filter connected: the names matching the title are offered.
    _ui->_taShare_lineEdit->setText(kFeedTitle);
}

void CircleDiskDialog::sharerModelDidFailLoad(const AbstractHTTPRequestItemModelWP &, const HTTPErrorSP &)
{
    _ui->_updateBtn->setEnabled(true);
    hideLoadingOverPage();
}

void CircleDiskDialog::slotShowMoreDynamic()
{
    if (_taShareFeedModel)
        _taShareFeedModel->load(kNoStoreCachePolicy, true, kFeedPageSize);
}

void CircleDiskDialog::showAllSharer()
{
    if (_sharerSuggestList->isVisible()) {
        _sharerSuggestList->hide();
        return;
    }
    _sharerSuggestList->clear();
    _sharerSuggestList->addItems(_sharerNames);
    _sharerSuggestList->setFixedHeight(kSuggestionRowHeight * _sharerSuggestList->count());
    showSharerPopup();
}

void CircleDiskDialog::shareNameEdited()
{
    const int found = _sharerNames.indexOf(_ui->_taShare_lineEdit->text());
    // Entry 0 is the view's title, not a sharer.
    if (found > 0)
        openSharerOfRow(found - 1);
}

void CircleDiskDialog::openSharerOfRow(int row)
{
    if (!_sharerModel || row < 0 || row >= _sharerModel->rowCount())
        return;
    reloadTASharedResourceModel(_sharerModel->idAt(row) + QLatin1Char(',') + _sharerModel->nameAt(row));
}

void CircleDiskDialog::reloadTASharedResourceModel(const QString &sharer)
{
    OthersSharedResourceListModel *model = othersSharedModel();
    model->clear();
    if (_ui->_resourceListView->model() != model)
        _ui->_resourceListView->setModel(model);
    _ui->_resourceView_stackedWidget->setCurrentIndex(kFileListPage);
    disconnectSharerFilter();
    if (!sharer.isEmpty()) {
        // "id,name": the name is everything after the first comma (names may hold commas).
        const int comma = sharer.indexOf(QLatin1Char(','));
        const QString id = comma < 0 ? sharer : sharer.left(comma);
        const QString name = comma < 0 ? QString() : sharer.mid(comma + 1);
        _folderIdPath = QStringList{kRootFolderId, kRootFolderId};
        _folderNamePath = QStringList{_folderNamePath.value(0, kFeedTitle), name};
        model->setSharerId(id);
        model->setFolderId(_folderIdPath.last());
        model->load(kListingCachePolicy, false);
        _ui->_taShare_lineEdit->setText(name);
    } else if (_folderNamePath.size() > 1) {
        _ui->_taShare_lineEdit->setText(_folderNamePath.value(1));
        if (_folderIdPath.isEmpty())
            _folderIdPath.append(kRootFolderId);
        model->setFolderId(_folderIdPath.last());
        model->load(kListingCachePolicy, false);
    } else {
        // Back at the view's root: the feed again, listed afresh (no sharer's folder to list).
        _ui->_taShare_lineEdit->setText(_folderNamePath.value(0, kFeedTitle));
        _folderIdPath = QStringList{kRootFolderId};
        _ui->_resourceView_stackedWidget->setCurrentIndex(kFeedListPage);
        _ui->_taShareDownloadWidget->setEnabled(false);
        if (_taShareFeedModel)
            _taShareFeedModel->load(kNoStoreCachePolicy, false, kFeedPageSize);
    }
    connectSharerFilter();
    _ui->_addressBarWidget->setPixmap(_addressRootIcon);
    _ui->_addressBarWidget->setPathList(_folderNamePath);
    _ui->_addressBarWidget->setEnabled(false);
    _ui->_updateBtn->setEnabled(false);
    _ui->_backButton->setEnabled(_folderNamePath.size() > 1);
    showLoadingOverPage();
}

void CircleDiskDialog::reloadTASharedResourceModel()
{
    reloadTASharedResourceModel(QString());
}

OthersSharedResourceListModel *CircleDiskDialog::othersSharedModel()
{
    if (!_othersSharedModel) {
        _othersSharedModel = new OthersSharedResourceListModel(this);
        _othersSharedModel->setIconSize(iconSizeKindShown());
        connect(_othersSharedModel, &AbstractHTTPRequestItemModel::modelDidFinishLoad, this,
                &CircleDiskDialog::resourceModelDidFinishLoad);
        connect(_othersSharedModel, &AbstractHTTPRequestItemModel::modelDidFailLoad, this,
                &CircleDiskDialog::resourceModelDidFailLoad);
    }
    return _othersSharedModel;
}

void CircleDiskDialog::connectSharerFilter()
{
    connect(_ui->_taShare_lineEdit, &QLineEdit::textChanged, this, &CircleDiskDialog::OnRadarChange,
            Qt::UniqueConnection);
}

void CircleDiskDialog::disconnectSharerFilter()
{
    disconnect(_ui->_taShare_lineEdit, &QLineEdit::textChanged, this, &CircleDiskDialog::OnRadarChange);
}

void CircleDiskDialog::setSharerBoxQuietly(const QString &text)
{
    disconnectSharerFilter();
    _ui->_taShare_lineEdit->setText(text);
    connectSharerFilter();
}

// ---- the my-shares view: withdrawing and the sharer panel ----------------------------------

void CircleDiskDialog::cancelShareFile()
{
    if (_selectedItems.isEmpty())
        return;
    const tag_SELECTEDITEM &item = _selectedItems.first();
    _sharerPanel->cancelShare(item.id, item.isDir);
}

void CircleDiskDialog::reloadMyShareResource(bool succeeded)
{
    // The panel shows the result itself and reloads the list when it goes.
    if (_sharerPanel->isVisible())
        return;
    if (_mySharedModel)
        _mySharedModel->load(kListingCachePolicy, false);
    _actionResultTip->showResult(succeeded ? QStringLiteral("取消分享成功") : QStringLiteral("取消分享失败"));
}

void CircleDiskDialog::showFileOfSharers()
{
    const QPoint pageCorner = _ui->_clouddisk_widget->mapTo(this, _ui->_clouddisk_widget->rect().topRight());
    // It starts outside the page and slides in over its right part.
    _sharerPanel->move(pageCorner + QPoint(kSlideStepPx, 1));
    _shadowLabel->show();
    _sharerPanel->show();
    // Over the shadow.
    _sharerPanel->raise();
    _sharerPanelSlidingIn = true;
    QTimer::singleShot(kSlideStepMs, this, &CircleDiskDialog::cloudSharerDlgMoveLeft);
}

void CircleDiskDialog::hideCloudSharerDlg(bool reload)
{
    if (reload && _mySharedModel)
        _mySharedModel->load(kListingCachePolicy, false);
    slideSharerPanelOut();
}

void CircleDiskDialog::slideSharerPanelOut()
{
    // A slide in still under way stops: the two would hold the panel where it is for ever.
    _sharerPanelSlidingIn = false;
    QTimer::singleShot(kSlideStepMs, this, &CircleDiskDialog::cloudSharerDlgMoveRight);
}

int CircleDiskDialog::sharerPanelRestX() const
{
    const int right = _ui->_clouddisk_widget->rect().right();
    return right + kPanelOverhang - _sharerPanel->width();
}

void CircleDiskDialog::cloudSharerDlgMoveLeft()
{
    if (!_sharerPanelSlidingIn)
        return;
    const int rest = sharerPanelRestX();
    const int x = _sharerPanel->x();
    // The last step is shorter when less than a whole step is left.
    const int newX = x - rest >= kSlideStepPx ? x - kSlideStepPx : rest;
    _sharerPanel->move(newX, _sharerPanel->y());
    if (newX > rest)
        QTimer::singleShot(kSlideStepMs, this, &CircleDiskDialog::cloudSharerDlgMoveLeft);
}

void CircleDiskDialog::cloudSharerDlgMoveRight()
{
    if (_sharerPanelSlidingIn)
        return;
    if (!_sharerPanel->isVisible()) {
        _shadowLabel->hide();
        return;
    }
    const int right = _ui->_clouddisk_widget->rect().right();
    const int x = _sharerPanel->x() + kSlideStepPx;
    _sharerPanel->move(x, _sharerPanel->y());
    if (x - kPanelOverhang < right) {
        QTimer::singleShot(kSlideStepMs, this, &CircleDiskDialog::cloudSharerDlgMoveRight);
        return;
    }
    _shadowLabel->hide();
    _sharerPanel->hide();
}

// ---- the sharer suggestions under the search box ---------------------------------------------

void CircleDiskDialog::showSharerPopup()
{
    QListWidget *list = _sharerSuggestList;
    list->setStyleSheet(QStringLiteral("border:1px solid #8fc0dd;"));
    list->setFixedWidth(_ui->_taShare_widget->width() + 3);
    // Right under the box, wherever the form has put it.
    QLineEdit *box = _ui->_taShare_lineEdit;
    list->move(box->mapTo(this, box->rect().bottomLeft()) + QPoint(0, 1));
    list->show();
    list->raise();
    list->setCurrentRow(0);
}

void CircleDiskDialog::OnRadarChange(const QString &text)
{
    QListWidget *list = _sharerSuggestList;
    list->clear();
    if (!text.isEmpty()) {
        for (const QString &name : qAsConst(_sharerNames)) {
            if (name.contains(text, Qt::CaseSensitive))
                list->addItem(name);
        }
    }
    if (list->count() == 0) {
        list->hide();
        return;
    }
    list->setFixedHeight(kSuggestionRowHeight * list->count());
    showSharerPopup();
}

void CircleDiskDialog::listWidgetItemCliked(QListWidgetItem *item)
{
    if (!item)
        return;
    // The list is cleared below the item by the filter: its text is taken first.
    const QString text = item->text();
    setSharerBoxQuietly(text);
    _sharerSuggestList->hide();
    const int found = _sharerNames.indexOf(text);
    if (found == 0) {
        _ui->_resourceView_stackedWidget->setCurrentIndex(kFeedListPage);
        _ui->_taShareDownloadWidget->setEnabled(false);
        _folderIdPath = QStringList{kRootFolderId};
        _folderNamePath = QStringList{_folderNamePath.value(0, kFeedTitle)};
        _ui->_addressBarWidget->setPathList(_folderNamePath);
        _ui->_backButton->setEnabled(false);
        if (_taShareFeedModel)
            _taShareFeedModel->load(kNoStoreCachePolicy, false, kFeedPageSize);
    } else if (found > 0) {
        openSharerOfRow(found - 1);
    }
}

// ---- feed entries: their menu and their opening ------------------------------------------------

tag_SELECTEDITEM CircleDiskDialog::itemFromDynamic(const tag_DYNAMIC &entry)
{
    tag_SELECTEDITEM item;
    item.id = entry.obj_id;
    item.name = entry.obj_name;
    item.size = entry.file_size;
    item.isDir = entry.obj_type;
    item.thumbnail = entry.thumb;
    // The item knows whose it is whatever the page shows when its download starts.
    item.sharerId = entry.user_id;
    item.sharerName = entry.user_name;
    return item;
}

bool CircleDiskDialog::feedShown() const
{
    return _taShareShown && _ui->_resourceView_stackedWidget->currentIndex() == kFeedListPage;
}

void CircleDiskDialog::slotPreviewFile(const tag_DYNAMIC &entry)
{
    if (entry.obj_name == QLatin1String(".")) {
        BaseMessageBox::showError(QStringLiteral("文件名不合法！"), QString(), QStringLiteral("确 定"), QString(), 0);
        return;
    }
    othersSharedModel()->setSharerId(entry.user_id);
    if (entry.obj_type) {
        _folderIdPath << kRootFolderId << entry.obj_id;
        _folderNamePath << entry.user_name << entry.obj_name;
        reloadTASharedResourceModel(QString());
        return;
    }
    const tag_SELECTEDITEM item = itemFromDynamic(entry);
    _selectedItems = QList<tag_SELECTEDITEM>{item};
    _imagePreviewRid.clear();
    openFeedFile(item);
}

void CircleDiskDialog::openFeedFile(const tag_SELECTEDITEM &item)
{
    // The feed names no version: the local copy is current only for the version the server
    // holds now, which is asked first.
    const int serial = ++_feedOpenSerial;
    auto *versions = new FileRevisionModel(item.id, this);
    const auto answered = [this, versions, serial, item](bool ok, const QString &error) {
        versions->deleteLater();
        if (serial != _feedOpenSerial)
            return;
        if (!ok) {
            _actionResultTip->showResult(error);
            return;
        }
        tag_SELECTEDITEM current = item;
        if (versions->rowCount() > 0)
            current.version = versions->index(0, 0).data(ItemDataRole::CloudVersion).toUInt();
        openFeedFileOfVersion(current);
    };
    connect(versions, &AbstractHTTPRequestItemModel::modelDidFinishLoad, this,
            [answered](const AbstractHTTPRequestItemModelWP &) { answered(true, QString()); });
    connect(versions, &AbstractHTTPRequestItemModel::modelDidFailLoad, this,
            [answered](const AbstractHTTPRequestItemModelWP &, const HTTPErrorSP &error) {
                answered(false, error ? error->message() : QString());
            });
    versions->load(kNoStoreCachePolicy, false);
}

void CircleDiskDialog::openFeedFileOfVersion(tag_SELECTEDITEM item)
{
    // Each sharer's files have a folder of their own under the one shown, so the same name
    // shared by two colleagues never meets.
    const QString shown = localEditFolderShown();
    const QString folder = shown.isEmpty() ? QString() : gAppJoinName(shown, item.sharerName);
    const QString copy = folder.isEmpty() ? QString() : gAppJoinName(folder, item.name);
    if (copy.isEmpty()) {
        _actionResultTip->showResult(QStringLiteral("\"%1\"不能用作本地文件名").arg(item.sharerName + QLatin1Char('/') + item.name));
        return;
    }
    item.folderId = shownFolderId();
    item.localDir = QDir::toNativeSeparators(folder);
    const bool exists = QFileInfo(copy).isFile();
    if (exists)
        item.checksum = QString::fromLatin1(gAppFileChecksum(copy));
    if (gAppIsPreviewedDocument(item.name)) {
        replacePreview(item, kFeedPreview, true);
        return;
    }
    const bool picture = gAppIsPreviewedPicture(item.name);
    // Only a copy recorded for this very file, version and content stands for it; the record
    // is only read here, never changed.
    const bool current = exists && UserDatabase().isCurrentEditCopy(copy, item.id, int(item.version), item.checksum);
    if (current) {
        if (picture) {
            replacePreview(item, kFeedPreview, false);
            _previewDialog->setPreviewPath(copy);
        } else {
            openWhenIdle(copy, false);
        }
        return;
    }
    if (!QDir().mkpath(folder))
        qWarning().noquote() << "the feed's local folder could not be made:" << folder;
    _openAfterDownload = item;
    if (_selectedItems.isEmpty())
        _selectedItems.append(item);
    else
        _selectedItems[0] = item;
    if (!picture) {
        flyDownloads({item});
        return;
    }
    _imagePreviewRid = item.id;
    downloadSelectedItem(item);
    // Previewed as a feed file once it is in, whatever the page shows then.
    if (_startedDownloads.contains(item.id))
        _startedDownloads[item.id].previewKind = kFeedPreview;
}

// ---- the window on the shared-with-me view ------------------------------------------------

void CircleDiskDialog::showSharersDialog()
{
    // Through the registry, as the root window asks, so an open window is raised and given
    // the page and no second one is built.
    const QVariantMap arguments{{QStringLiteral("hideShadowTips"), true}, {QStringLiteral("page"), QStringLiteral("taShare")}};
    WindowRegistry::raiseOrRun(kMainWindow, arguments);
}

void CircleDiskDialog::initShareViews()
{
    _sharerPanel = new CloudMySharerDlg(this);
    _sharerPanel->hide();
    _sharerPanel->setFixedSize(kSharerPanelWidth, _ui->_clouddisk_widget->height() - 2);
    connect(_sharerPanel, &CloudMySharerDlg::hideSharerDlg, this, &CircleDiskDialog::hideCloudSharerDlg);
    connect(_sharerPanel, &CloudMySharerDlg::cancelShareSucceed, this, &CircleDiskDialog::reloadMyShareResource);

    connect(_ui->_myShareCancelBtn, &QAbstractButton::clicked, this, &CircleDiskDialog::cancelShareFile);
    connect(_ui->_taShareMenu_btn, &QAbstractButton::clicked, this, &CircleDiskDialog::showTaShareMenu);
    TAShareListView *feed = _ui->_taShareListView;
    connect(feed, &TAShareListView::rowLinkActivated, this,
            qOverload<const QString &>(&CircleDiskDialog::reloadTASharedResourceModel));
    connect(feed, &TAShareListView::taShareFileDownloadMenu, this, &CircleDiskDialog::slotTAShareFileDownloadMenu);
    connect(feed, &TAShareListView::previewFile, this, &CircleDiskDialog::slotPreviewFile);
    connect(feed, &TAShareListView::showMoreDynamic, this, &CircleDiskDialog::slotShowMoreDynamic);
    connect(_ui->_taShare_btn, &QAbstractButton::clicked, this, &CircleDiskDialog::showAllSharer);
    connect(_ui->_taShare_lineEdit, &QLineEdit::editingFinished, this, &CircleDiskDialog::shareNameEdited);
    connectSharerFilter();
    connect(_sharerSuggestList, &QListWidget::itemClicked, this, &CircleDiskDialog::listWidgetItemCliked);

    for (CloudDiskButton *disk : {_ui->_myShareDisk_btn, _ui->_taShareDisk_btn}) {
        connect(disk, &QAbstractButton::clicked, this, &CircleDiskDialog::currentDiskBtnClicked);
        disk->setEnabled(true);
    }
}
