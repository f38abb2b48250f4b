// The external links the user made and the recycle bins of his disks.

#include "CircleDiskDialog.h"

#include "ActionResultTip.h"
#include "AddressBarWidget.h"
#include "BaseMessageBox.h"
#include "CloudDiskButton.h"
#include "CloudDiskPageIds.h"
#include "CloudDiskView.h"
#include "OutChainListView.h"
#include "OutChainModel.h"
#include "RecycleListView.h"
#include "RecycleResourceModel.h"
#include "ui_CloudDiskWidget.h"

#include <QPointer>

namespace {

constexpr int kLinkPageSize = 10;

const QString kNoLinkSelected = QStringLiteral("请先选择外链");
const QString kLinkIcon = QStringLiteral(":/images/clouddisk/cloud_outchain.png");
const QString kRecycleIcon = QStringLiteral(":/images/clouddisk/cloud_recycle.png");

// The list row below the last link stands for "more" and names no link.
int linkCount(const QModelIndexList &indexes, const OutChainModel *model)
{
    if (!model)
        return 0;
    const int links = model->rows().size();
    int count = 0;
    for (const QModelIndex &index : indexes)
        count += index.isValid() && index.row() < links ? 1 : 0;
    return count;
}

} // namespace

// ---- external links -------------------------------------------------------------------

void CircleDiskDialog::changeToOuterLink()
{
    resetListView();
    _ui->_taShare_widget->hide();
    _ui->_fileListMenu_btn->hide();
    _ui->_cloudTop_stackedWidget->setCurrentIndex(kLinkToolbar);
    _ui->_resourceView_stackedWidget->setCurrentIndex(kLinkListPage);
    // The rows are about to be replaced: nothing is selected until the view says so again.
    itemSelectChanged({});
    showViewRoot(kLinkIcon, _ui->_outerLink_btn);

    if (!_outChainModel) {
        _outChainModel = new OutChainModel(this);
        connect(_outChainModel, &AbstractHTTPRequestItemModel::modelDidFinishLoad, this,
                &CircleDiskDialog::outChainModelDidFinishLoad);
        connect(_outChainModel, &AbstractHTTPRequestItemModel::modelDidFailLoad, this,
                &CircleDiskDialog::outChainModelDidFailLoad);
        connect(_outChainModel, &OutChainModel::operationSuccess, _ui->_outerLinkListView,
                &OutChainListView::operationSuccessSlot);
        connect(_outChainModel, &OutChainModel::deleteSuccess, _ui->_outerLinkListView,
                &OutChainListView::deleteSuccessSlot);
    }
    if (_ui->_outerLinkListView->model() != _outChainModel)
        _ui->_outerLinkListView->setModel(_outChainModel);
    _ui->_outerLinkListView->clearClickedRows();
    _outChainModel->reload(kNoStoreCachePolicy, false);
    showLoadingOverPage();
}

bool CircleDiskDialog::linkViewShown() const
{
    return _ui->_cloudTop_stackedWidget->currentIndex() == kLinkToolbar;
}

void CircleDiskDialog::outChainModelDidFinishLoad(const AbstractHTTPRequestItemModelWP &)
{
    // The link writes answer here too, maybe after the user has gone to another view whose
    // listing is still loading.
    if (!linkViewShown())
        return;
    _ui->_updateBtn->setEnabled(true);
    hideLoadingOverPage();
}

void CircleDiskDialog::outChainModelDidFailLoad(const AbstractHTTPRequestItemModelWP &model, const HTTPErrorSP &)
{
    // The list view reports failed operations itself.
    outChainModelDidFinishLoad(model);
}

void CircleDiskDialog::slotShowMoreDOutChain()
{
    if (_outChainModel)
        _outChainModel->loadPage(kNoStoreCachePolicy, true, kLinkPageSize);
}

void CircleDiskDialog::itemSelectChanged(QModelIndexList selected)
{
    _selectedOutChains = selected;
    const int links = linkCount(_selectedOutChains, _outChainModel);
    _ui->_addDate_btn->setEnabled(links > 0);
    _ui->_cancelOuterLink_btn->setEnabled(links > 0);
    _ui->_updateNumber_btn->setEnabled(links == 1);
}

void CircleDiskDialog::linkCommandPressed(QObject *pressed)
{
    auto *command = qobject_cast<QAbstractButton *>(pressed);
    const QList<QAbstractButton *> commands{_ui->_addDate_btn, _ui->_updateNumber_btn, _ui->_cancelOuterLink_btn};
    if (!command || !commands.contains(command) || command->isEnabled()
        || linkCount(_selectedOutChains, _outChainModel) > 0)
        return;
    ActionResultTip *tip = _ui->_outerLinkListView->resultTip();
    tip->hideTip();
    tip->showResult(kNoLinkSelected);
}

void CircleDiskDialog::addOutChainDate()
{
    if (_outChainModel)
        _outChainModel->extendLinks(_selectedOutChains);
}

void CircleDiskDialog::updateChainCode()
{
    if (linkCount(_selectedOutChains, _outChainModel) != 1)
        return;
    for (const QModelIndex &index : qAsConst(_selectedOutChains)) {
        if (index.row() < _outChainModel->rows().size()) {
            // The selected link, opened or not: the open row may be another one.
            _outChainModel->changeChainCode(index);
            return;
        }
    }
}

void CircleDiskDialog::deleteOutChain()
{
    if (!_outChainModel)
        return;
    // The rows move up once the links are gone: no row stays marked as opened.
    _ui->_outerLinkListView->clearClickedRows();
    _outChainModel->deleteLinks(_selectedOutChains);
}

// ---- recycle bins ---------------------------------------------------------------------

void CircleDiskDialog::changeToRecycle()
{
    resetListView();
    _ui->_taShare_widget->hide();
    _ui->_fileListMenu_btn->hide();
    _ui->_cloudTop_stackedWidget->setCurrentIndex(kRecycleToolbar);
    _ui->_recycleWidget->hide();
    _ui->_resourceView_stackedWidget->setCurrentIndex(kBinListPage);
    showViewRoot(kRecycleIcon, _ui->_recycle_btn);

    _recycleModel->clear();
    if (_ui->_recycleListView->model() != _recycleModel)
        _ui->_recycleListView->setModel(_recycleModel);
    _recycleModel->load(kNoStoreCachePolicy, QString(), QString());
    showLoadingOverPage();
}

void CircleDiskDialog::showViewRoot(const QString &icon, QAbstractButton *diskButton)
{
    _addressRootIcon = QPixmap(icon);
    _folderNamePath = QStringList{diskButton->text().trimmed()};
    _ui->_addressBarWidget->setPixmap(_addressRootIcon);
    _ui->_addressBarWidget->setPathList(_folderNamePath);
}

bool CircleDiskDialog::recycleViewShown() const
{
    return _ui->_cloudTop_stackedWidget->currentIndex() == kRecycleToolbar;
}

bool CircleDiskDialog::binEntered() const
{
    // The address bar holds "回收站" alone at the list of bins, and the bin's name after it.
    return _folderNamePath.size() > 1;
}

void CircleDiskDialog::reloadRecycleResourceModel()
{
    forgetBinSelection();
    AddressBarWidget *breadcrumb = _ui->_addressBarWidget;
    breadcrumb->setPixmap(_addressRootIcon);
    breadcrumb->setPathList(_folderNamePath);
    _ui->_backButton->setEnabled(false);
    if (!binEntered()) {
        _ui->_recycleWidget->hide();
        _ui->_resourceView_stackedWidget->setCurrentIndex(kBinListPage);
        _recycleModel->clear();
        _recycleModel->load(kNoStoreCachePolicy, QString(), QString());
    } else {
        _ui->_updateBtn->setEnabled(false);
        breadcrumb->setEnabled(false);
        _ui->_recycleWidget->show();
        _ui->_clearRecycle_btn->setVisible(_recycleClearable);
        _ui->_resourceView_stackedWidget->setCurrentIndex(kFileListPage);
        if (_ui->_resourceListView->model() != _recycleModel)
            _ui->_resourceListView->setModel(_recycleModel);
        _recycleModel->clear();
        loadEnteredBin();
    }
    showLoadingOverPage();
}

void CircleDiskDialog::loadEnteredBin()
{
    _recycleModel->load(kNoStoreCachePolicy, _recycleDiskId, _recycleDiskKind);
}

void CircleDiskDialog::forgetBinSelection()
{
    _selectedItems.clear();
    _ui->_resourceListView->clearSelection();
    _ui->_restoreFile_btn->setEnabled(false);
    _ui->_deleteFile_btn->setEnabled(false);
}

void CircleDiskDialog::recycleModelDidFinishLoad(const AbstractHTTPRequestItemModelWP &)
{
    // Bin operations answer here too, maybe after the user has gone to another view.
    if (!recycleViewShown())
        return;
    _ui->_addressBarWidget->setEnabled(true);
    _ui->_updateBtn->setEnabled(true);
    _ui->_backButton->setEnabled(binEntered());
    _recycleModel->insertDiskRows();
    hideLoadingOverPage();
}

void CircleDiskDialog::recycleModelDidFailLoad(const AbstractHTTPRequestItemModelWP &model, const HTTPErrorSP &error)
{
    if (!recycleViewShown())
        return;
    recycleModelDidFinishLoad(model);
    _actionResultTip->showResult(error ? error->message() : QString());
}

void CircleDiskDialog::restoreRecycleFile()
{
    // One item per click: the server answers with the one path it went back to.
    if (!_selectedItems.isEmpty())
        _recycleModel->restoreItem(_selectedItems.first().id);
}

void CircleDiskDialog::clearRecycleFile()
{
    confirmAndClearBin(_recycleDiskId);
}

void CircleDiskDialog::clearRecycleSlot(const QString &diskId)
{
    _recycleDiskId = diskId;
    confirmAndClearBin(diskId);
}

void CircleDiskDialog::confirmAndClearBin(const QString &diskId)
{
    if (diskId.isEmpty())
        return;
    const QPointer<CircleDiskDialog> alive(this);
    const int answer = BaseMessageBox::showMessage(QStringLiteral("确定要永久清空此云盘回收站？"), QString(),
                                                   QStringLiteral("确 定"), QStringLiteral("取 消"), QString(), 1);
    // The bin asked about is emptied, whatever was entered while the box was up.
    if (!alive || answer != 1)
        return;
    _recycleModel->clearRecycleBin(diskId);
}

void CircleDiskDialog::recycleOperationSlot(const int &code, const QString &text)
{
    forgetBinSelection();
    // A failure changed nothing on the server: the rows stay as they are.
    if (code != RecycleResourceModel::Failed && recycleViewShown() && binEntered()) {
        _recycleModel->clear();
        loadEnteredBin();
    }
    if (code == RecycleResourceModel::Restored)
        BaseMessageBox::information(text, this); // it carries the path the item went back to
    else
        _actionResultTip->showResult(text);
}

void CircleDiskDialog::checkOrgDetailSlot(const QString &text)
{
    // "kind,id,may_empty,name"; the name may hold commas itself.
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() < 4)
        return;
    _recycleDiskKind = parts.at(0);
    _recycleDiskId = parts.at(1);
    _recycleClearable = parts.at(2).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    // Bins are entered from the list of bins only: the path is its root and the bin.
    _folderNamePath = QStringList{_folderNamePath.value(0, _ui->_recycle_btn->text().trimmed()),
                                  text.section(QLatin1Char(','), 3)};
    reloadRecycleResourceModel();
}

void CircleDiskDialog::filePropertyOperation(const QString &)
{
    // The properties dialog has shown the result already.
    forgetBinSelection();
    if (recycleViewShown() && binEntered())
        loadEnteredBin();
    BaseDialog::closeDialog(QStringLiteral("FilePropertyDialog"));
}

void CircleDiskDialog::initLinksAndRecycle()
{
    // Made with the item commands, which delete from its bin.
    Q_ASSERT(_recycleModel);
    connect(_recycleModel, &AbstractHTTPRequestItemModel::modelDidFinishLoad, this,
            &CircleDiskDialog::recycleModelDidFinishLoad);
    connect(_recycleModel, &AbstractHTTPRequestItemModel::modelDidFailLoad, this,
            &CircleDiskDialog::recycleModelDidFailLoad);
    connect(_recycleModel, &RecycleResourceModel::recycleOperation, this, &CircleDiskDialog::recycleOperationSlot);
    connect(_recycleModel, &RecycleResourceModel::recycleOperation, _ui->_recycleListView,
            &RecycleListView::recycleOperationSlot);
    connect(_ui->_restoreFile_btn, &QAbstractButton::clicked, this, &CircleDiskDialog::restoreRecycleFile);
    connect(_ui->_clearRecycle_btn, &QAbstractButton::clicked, this, &CircleDiskDialog::clearRecycleFile);
    connect(_ui->_recycleListView, &RecycleListView::clearRecycle, this, &CircleDiskDialog::clearRecycleSlot);
    connect(_ui->_recycleListView, &RecycleListView::checkOrgDetail, this, &CircleDiskDialog::checkOrgDetailSlot);

    connect(_ui->_outerLinkListView, &OutChainListView::selectChanged, this, &CircleDiskDialog::itemSelectChanged);
    connect(_ui->_outerLinkListView, &OutChainListView::showMoreOutChain, this,
            &CircleDiskDialog::slotShowMoreDOutChain);
    connect(_ui->_addDate_btn, &QAbstractButton::clicked, this, &CircleDiskDialog::addOutChainDate);
    connect(_ui->_updateNumber_btn, &QAbstractButton::clicked, this, &CircleDiskDialog::updateChainCode);
    connect(_ui->_cancelOuterLink_btn, &QAbstractButton::clicked, this, &CircleDiskDialog::deleteOutChain);

    // Unique: the disk column's wiring may have connected them already.
    for (CloudDiskButton *disk : {_ui->_outerLink_btn, _ui->_recycle_btn}) {
        connect(disk, &QAbstractButton::clicked, this, &CircleDiskDialog::currentDiskBtnClicked, Qt::UniqueConnection);
        disk->setEnabled(true);
    }
}
