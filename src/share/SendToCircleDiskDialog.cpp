/*
 * Lets the user choose a circle and a folder in it, then asks the server to put the given items
 * there. Loading is a chain: the system circles first, then the user circles and the first system
 * circle's root. The place shown is _circleId with the parallel lists _folderIds and _folderNames.
 * The navigation slots edit these and call showCurrentFolder(), which locks the navigation until
 * endFolderLoading(). Sending takes the last folder id as its target.
 */
#include "SendToCircleDiskDialog.h"

#include "AddressBarButton.h"
#include "AddressBarWidget.h"
#include "BaseMessageBox.h"
#include "CircleListModel.h"
#include "CircleResourceListModel.h"
#include "ExplorerItems.h"
#include "ItemDataRoles.h"
#include "ShareWindows.h"
#include "ui_SendtoCircleDiskWidget.h"

#include <QEvent>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QScrollArea>

namespace {

constexpr int kReloadPolicy = 4; // always asks the server, keeps the reply
constexpr int kCircleRowHeight = 32;
const QString kCircleRoot = QStringLiteral("-1");

// A failure without an error object gives an empty message.
QString messageOf(const HTTPErrorSP &error)
{
    return error ? error->message() : QString();
}

} // namespace

SendToCircleDiskDialog::SendToCircleDiskDialog(const QStringList &itemIds, const QStringList &itemPaths,
                                               QWidget *parent)
    : BaseDialog(parent)
    , _ui(new Ui::SendtoCircleDiskWidget)
    , _itemIds(itemIds)
    , _itemPaths(itemPaths)
{
    gAppInitShareResources();
    setTitle(QStringLiteral("发送到"));
    setTitleIcon(QStringLiteral(":/images/dialoglogo/sendto_logo.png"), QSize(32, 32));
    setTitleBarBackground(QStringLiteral(":/images/base/frame/frame_titlebar.png"));
    setTitleBarHeight(60);

    _ui->setupUi(addFormHolder());
    _ui->_leftDisk_ScrollArea->installEventFilter(this);
    _ui->_leftDisk_ScrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    _systemCircleModel = new CircleListModel(0, this);
    _userCircleModel = new CircleListModel(1, this);
    _resourceModel = std::make_unique<CircleResourceListModel>(true, nullptr);
    _rest = new CircleResourceRest(this);
    _ui->_systemCirlceListView->setModel(_systemCircleModel);
    _ui->_userCircleListView->setModel(_userCircleModel);
    _ui->_resourceListView->setModel(_resourceModel.get());

    connect(_systemCircleModel, &CircleListModel::modelDidFinishLoad, this,
            &SendToCircleDiskDialog::systemCircleModelDidFinishLoad);
    connect(_userCircleModel, &CircleListModel::modelDidFinishLoad, this,
            &SendToCircleDiskDialog::userCircleModelDidFinishLoad);
    for (CircleListModel *circles : {_systemCircleModel, _userCircleModel})
        connect(circles, &CircleListModel::modelDidFailLoad, this, &SendToCircleDiskDialog::circleModelDidFailLoad);
    connect(_resourceModel.get(), &CircleResourceListModel::modelDidFinishLoad, this,
            &SendToCircleDiskDialog::resourceModelDidFinishLoad);
    connect(_resourceModel.get(), &CircleResourceListModel::modelDidFailLoad, this,
            &SendToCircleDiskDialog::resourceModelDidFailLoad);
    connect(_rest, &CircleResourceRest::didFinished, this, &SendToCircleDiskDialog::sendActionDidFinished);
    connect(_rest, &CircleResourceRest::didFailed, this, &SendToCircleDiskDialog::sendActionDidFailed);
    connect(_ui->_resourceListView, &QAbstractItemView::activated, this,
            &SendToCircleDiskDialog::resourceListViewActivated);
    // A view gets its selection model from setModel(), so these connections must come after the
    // setModel() calls above; a later setModel() would bring a new selection model without them.
    for (QListView *view : {_ui->_systemCirlceListView, _ui->_userCircleListView})
        connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
                &SendToCircleDiskDialog::circleCurrentChanged);
    connect(_ui->_backButton, &QPushButton::clicked, this, &SendToCircleDiskDialog::backToParentFolder);
    connect(_ui->_updateBtn, &QPushButton::clicked, this, &SendToCircleDiskDialog::updateCurrentFolder);
    AddressBarButton *breadcrumb = _ui->_addressBarWidget->buttonRow();
    connect(breadcrumb, &AddressBarButton::itemBtnClicked, this, &SendToCircleDiskDialog::jumpToItemFolder);
    connect(breadcrumb, &AddressBarButton::itemMenuClicked, this, &SendToCircleDiskDialog::jumpToItemFolder);
    connect(_ui->_sureButton, &QPushButton::clicked, this, &SendToCircleDiskDialog::sureButtonClick);
    connect(_ui->CancelButton, &QPushButton::clicked, this, &SendToCircleDiskDialog::reject);

    // Only the first list is loaded here, once all the slots are connected. Its end starts the
    // second one.
    _systemCircleModel->load(kReloadPolicy, false);
    resize(626, 485);
}

// The views let go of the resource model before it goes.
SendToCircleDiskDialog::~SendToCircleDiskDialog()
{
    // The members are destroyed before the base class deletes the child widgets, so the view would
    // otherwise outlive its model.
    _ui->_resourceListView->setModel(nullptr);
}

bool SendToCircleDiskDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _ui->_leftDisk_ScrollArea) {
        if (event->type() == QEvent::Enter)
            _ui->_leftDisk_ScrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        else if (event->type() == QEvent::Leave)
            _ui->_leftDisk_ScrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    // The event is only watched: the base decides its fate, so the scroll area still gets it.
    return BaseDialog::eventFilter(watched, event);
}

void SendToCircleDiskDialog::showEvent(QShowEvent *event)
{
    BaseDialog::showEvent(event);
}

// Ten rows need 320 px: a view 200 px high gets that as its minimum height, one already 400 px
// high is left alone.
void SendToCircleDiskDialog::growToRows(QListView *view, int rows)
{
    const int needed = rows * kCircleRowHeight;
    if (view->height() < needed)
        view->setMinimumHeight(needed);
}

void SendToCircleDiskDialog::systemCircleModelDidFinishLoad(AbstractHTTPRequestItemModelWP model)
{
    // Started before the early returns, so the user circles are loaded even when there is no
    // system circle.
    _userCircleModel->load(kReloadPolicy, false);
    if (!model)
        return;
    growToRows(_ui->_systemCirlceListView, _systemCircleModel->rowCount());
    if (_systemCircleModel->rowCount() == 0)
        return;
    // A folder of a circle is the target: the files of the folders passed on the way are
    // not needed. With no organisation circle the model stays as built.
    _resourceModel->setFoldersOnly(true);
    // Making the row current triggers circleCurrentChanged(), which starts listing the circle's
    // root. The folders-only setting therefore has to be made before this line.
    _ui->_systemCirlceListView->setCurrentIndex(_systemCircleModel->index(0, 0));
}

void SendToCircleDiskDialog::userCircleModelDidFinishLoad(AbstractHTTPRequestItemModelWP model)
{
    // No row is made current here. Without a system circle, _folderIds stays empty and no folder
    // is listed until the user picks a circle.
    if (model)
        growToRows(_ui->_userCircleListView, _userCircleModel->rowCount());
}

void SendToCircleDiskDialog::circleModelDidFailLoad(AbstractHTTPRequestItemModelWP, HTTPErrorSP error)
{
    BaseMessageBox::critical(messageOf(error), this);
    // One failed list is enough to close the dialog, even when the other has loaded.
    reject();
}

void SendToCircleDiskDialog::circleCurrentChanged(const QModelIndex &current, const QModelIndex &)
{
    // Clearing the other list reports its current row gone: that changes nothing here.
    if (!current.isValid())
        return;
    QListView *other = current.model() == _systemCircleModel ? _ui->_userCircleListView : _ui->_systemCirlceListView;
    // clear() drops the current row along with the selection. With clearSelection() the old row
    // would stay current, and a later click on that same row would report no change. The signal
    // this sends comes back into this slot with an invalid index and ends at the check above.
    other->selectionModel()->clear();
    _circleId = current.data(ItemDataRole::RowId).toString();
    // Ids and names start with one entry each and must keep the same length. Opening a folder with
    // id "7" makes the ids "-1", "7" and the names the circle's and the folder's.
    _folderIds = QStringList{kCircleRoot};
    _folderNames = QStringList{current.data(Qt::DisplayRole).toString()};
    showCurrentFolder();
}

void SendToCircleDiskDialog::showCurrentFolder()
{
    // The path is empty until a circle is chosen; the refresh button does nothing then, and
    // constLast() below is never called on an empty list.
    if (_folderIds.isEmpty())
        return;
    showLoading(_ui->_resourceListView->rect().center() + QPoint(130, 70));
    _ui->_addressBarWidget->setPathList(_folderNames);
    // The path bar, refresh and back stay off while the listing runs; both ways it can end go
    // through endFolderLoading(). The circle lists are not locked.
    _ui->_addressBarWidget->setEnabled(false);
    _ui->_updateBtn->setEnabled(false);
    _ui->_backButton->setEnabled(false);
    // The circle and the folder are set before load(), so that the request is for the new place
    // and not the last one.
    _resourceModel->setCircleId(_circleId);
    _resourceModel->setFolderId(_folderIds.constLast());
    _resourceModel->load(kReloadPolicy, false);
}

void SendToCircleDiskDialog::endFolderLoading()
{
    hideLoading();
    _ui->_addressBarWidget->setEnabled(true);
    _ui->_updateBtn->setEnabled(true);
    // A path of one entry is the circle's root, where back has nowhere to go; from two entries on
    // it is enabled.
    _ui->_backButton->setEnabled(_folderIds.size() > 1);
}

void SendToCircleDiskDialog::resourceModelDidFinishLoad(AbstractHTTPRequestItemModelWP)
{
    endFolderLoading();
    // NoUpdate makes the first row current, where the arrow keys start, without selecting it.
    _ui->_resourceListView->selectionModel()->setCurrentIndex(_resourceModel->index(0, 0),
                                                               QItemSelectionModel::NoUpdate);
}

void SendToCircleDiskDialog::resourceModelDidFailLoad(AbstractHTTPRequestItemModelWP, HTTPErrorSP error)
{
    // The path keeps the folder that failed: "确 定" sends into it, "刷新" tries it again.
    endFolderLoading();
    BaseMessageBox::critical(messageOf(error), this);
}

void SendToCircleDiskDialog::resourceListViewActivated(const QModelIndex &index)
{
    // Activating a file does nothing: only a folder can extend the path.
    if (!index.isValid() || !index.data(ItemDataRole::CloudIsFolder).toBool())
        return;
    _folderIds << index.data(ItemDataRole::CloudItemId).toString();
    _folderNames << index.data(Qt::DisplayRole).toString();
    showCurrentFolder();
}

void SendToCircleDiskDialog::backToParentFolder()
{
    // The root has no parent (the button is disabled there).
    if (_folderIds.size() < 2)
        return;
    // The list shrinks before the reload, since showCurrentFolder() lists whatever id is last.
    _folderIds.removeLast();
    if (!_folderNames.isEmpty())
        _folderNames.removeLast();
    showCurrentFolder();
}

// index counts from the circle's root at 0. With the path root, A, B, C, index 1 keeps root and A;
// index 3 removes nothing and just lists C again.
void SendToCircleDiskDialog::jumpToItemFolder(int index)
{
    while (_folderIds.size() > index + 1)
        _folderIds.removeLast();
    while (_folderNames.size() > index + 1)
        _folderNames.removeLast();
    showCurrentFolder();
}

void SendToCircleDiskDialog::updateCurrentFolder()
{
    showCurrentFolder();
}

void SendToCircleDiskDialog::sureButtonClick()
{
    // Besides a send under way, this covers a press before any circle is chosen, when _folderIds
    // is still empty and there is no target.
    if (_sending || _itemIds.isEmpty() || _itemPaths.isEmpty() || _folderIds.isEmpty())
        return;
    // Sorts the items into file ids and folder ids, which the request takes apart, and into those
    // that cannot be sent.
    const ExplorerItems items = gAppSortExplorerItems(_itemIds, _itemPaths);
    if (items.hasRefusals()) {
        // Nothing goes when one item cannot: the user learns which before anything is sent.
        BaseMessageBox::information(items.refusalText(QStringLiteral("以下项目尚未同步，不能发送：\n"),
                                                      QStringLiteral("以下项目不在同步盘中，不能发送：\n")),
                                    this);
        return;
    }
    if (items.fileIds.isEmpty() && items.folderIds.isEmpty())
        return;
    // The server takes the circle's root as an empty target.
    const QString target = _folderIds.constLast() == kCircleRoot ? QString() : _folderIds.constLast();
    // Set before the request goes out, so that another call of this slot returns at the first
    // check.
    _sending = true;
    _ui->_sureButton->setEnabled(false);
    _rest->sendFilesAndFolders(items.fileIds, items.folderIds, _circleId, target, QString());
}

void SendToCircleDiskDialog::sendActionDidFinished(CircleResourceRest::Action action)
{
    // _rest reports its actions through the same two signals, so the slots let through only the
    // one started here.
    if (action != CircleResourceRest::SendFilesAndFolders)
        return;
    BaseMessageBox::information(QStringLiteral("发送成功！"), this);
    // _sending is still set while the message shows, so no second send can start before the dialog
    // closes.
    accept();
}

void SendToCircleDiskDialog::sendActionDidFailed(CircleResourceRest::Action action, HTTPErrorSP error)
{
    if (action != CircleResourceRest::SendFilesAndFolders)
        return;
    BaseMessageBox::critical(messageOf(error), this);
    // The dialog stays for another try.
    _sending = false;
    // The flag and the button go back together: with _sending left set, an enabled button would do
    // nothing.
    _ui->_sureButton->setEnabled(true);
}
