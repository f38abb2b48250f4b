#include "CloudMoveFileDialog.h"

#include "AddressBarButton.h"
#include "BaseMessageBox.h"
#include "CloudMoveFileModel.h"
#include "ItemDataRoles.h"
#include "ShareWindows.h"
#include "ui_CloudMoveFileWidget.h"

#include <QTimer>

namespace {

const QString kRootId = QStringLiteral("-1");
const int kCloseDelayMs = 100;

} // namespace

CloudMoveFileDialog::CloudMoveFileDialog(QString objectId, const int &objectKind, bool fromShare, QWidget *parent)
    : BaseDialog(parent)
    , _ui(std::make_unique<Ui::CloudMoveFileWidget>())
    , _model(new CloudMoveFileModel(this))
    , _folderIds{kRootId}
    , _folderNames{QStringLiteral("我的云盘")}
    , _objectId(std::move(objectId))
    , _objectKind(objectKind)
    , _fromShare(fromShare)
{
    gAppInitShareResources(); // the back button's pictures
    setTitle(QStringLiteral("转存至"));
    setTitleBarBackground(QStringLiteral(":/images/base/frame/frame_titlebar.png"));
    setTitleBarHeight(60);
    setMinimizeButtonVisible(false);
    _ui->setupUi(addFormHolder());
    _ui->_cloudListView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _ui->_addressBarWidget->setPathList(_folderNames);
    // There is no parent of the root to go back to.
    _ui->_backButton->setEnabled(false);
    resize(350, 460);

    connect(_model, &AbstractHTTPRequestItemModel::modelDidFinishLoad, this,
            &CloudMoveFileDialog::resourceModelDidFinishLoad);
    connect(_model, &AbstractHTTPRequestItemModel::modelDidFailLoad, this,
            &CloudMoveFileDialog::resourceModelDidFailLoad);
    connect(_ui->_cloudListView, &QAbstractItemView::pressed, this, &CloudMoveFileDialog::resourceListViewActivated);
    connect(_ui->_backButton, &QPushButton::clicked, this, &CloudMoveFileDialog::backToParentFolder);
    connect(_ui->_addressBarWidget->buttonRow(), &AddressBarButton::itemBtnClicked, this,
            &CloudMoveFileDialog::jumpToItemFolder);
    connect(_ui->_addressBarWidget->buttonRow(), &AddressBarButton::itemMenuClicked, this,
            &CloudMoveFileDialog::jumpToItemFolder);
    connect(_ui->_sureButton, &QPushButton::clicked, this, &CloudMoveFileDialog::sendSelectFolder);
    connect(_ui->CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    _ui->_cloudListView->setModel(_model);
    // The root listing shows no loading animation.
    _model->load(0, false);
}

CloudMoveFileDialog::~CloudMoveFileDialog() = default;

void CloudMoveFileDialog::resourceListViewActivated(const QModelIndex &index)
{
    // While a listing loads the rows on screen belong to the folder being left: opening one
    // would put it on the path below a folder it does not lie in.
    if (!index.isValid() || _model->isLoading())
        return;
    _folderIds.append(index.data(ItemDataRole::RowId).toString());
    _folderNames.append(index.data(Qt::DisplayRole).toString());
    showCurrentFolder();
}

void CloudMoveFileDialog::backToParentFolder()
{
    if (_folderIds.size() < 2 || _model->isLoading())
        return;
    _folderIds.removeLast();
    _folderNames.removeLast();
    showCurrentFolder();
}

void CloudMoveFileDialog::jumpToItemFolder(int position)
{
    if (position < 0 || _model->isLoading())
        return;
    while (_folderIds.size() > position + 1)
        _folderIds.removeLast();
    while (_folderNames.size() > position + 1)
        _folderNames.removeLast();
    showCurrentFolder();
}

void CloudMoveFileDialog::showCurrentFolder()
{
    showLoading(_ui->_cloudListView->geometry().center() + QPoint(-40, 70));
    _ui->_addressBarWidget->setPathList(_folderNames);
    _ui->_addressBarWidget->setEnabled(false);
    _ui->_backButton->setEnabled(false);
    _model->setFolderId(_folderIds.constLast());
    _model->load(4, false);
}

void CloudMoveFileDialog::endLoading()
{
    hideLoading();
    _ui->_addressBarWidget->setEnabled(true);
    _ui->_backButton->setEnabled(_folderIds.size() > 1);
}

void CloudMoveFileDialog::resourceModelDidFinishLoad(AbstractHTTPRequestItemModelWP)
{
    endLoading();
    // The first row is where the keyboard starts; nothing is selected for the user.
    _ui->_cloudListView->selectionModel()->setCurrentIndex(_model->index(0, 0), QItemSelectionModel::NoUpdate);
}

void CloudMoveFileDialog::resourceModelDidFailLoad(AbstractHTTPRequestItemModelWP, HTTPErrorSP error)
{
    // The path keeps the folder that failed to open: "确定" chooses it, back leads to its parent.
    endLoading();
    BaseMessageBox::critical(error ? error->message() : QString(), this);
}

void CloudMoveFileDialog::sendSelectFolder()
{
    // The dialog closes a moment after the choice; presses in between choose nothing more.
    if (_chosen)
        return;
    _chosen = true;
    emit selectFolder(_objectId, _objectKind, _fromShare, _folderIds.constLast());
    QTimer::singleShot(kCloseDelayMs, this, &QWidget::close);
}
