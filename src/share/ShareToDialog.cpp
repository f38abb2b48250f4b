/*
 * Runs the dialog that collects recipients and sends one share request for a fixed set of items.
 * Both constructors store the items, build the form through commonInit and then start loading the
 * frequent contacts. Adding and removing people changes the picker's chosen list, and the confirm
 * button is enabled from that list and from _sharing. Pressing it splits the chosen list into
 * user, organisation and circle ids and passes them with the item ids to SharedClient. The answer
 * comes back through a signal, clears _sharing and, after a message, can end the dialog.
 */
#include "ShareToDialog.h"

#include "AppPaths.h"
#include "BaseMessageBox.h"
#include "ChoosedUserListModel.h"
#include "ContactPicker.h"
#include "ExplorerItems.h"
#include "FriendsListViewModel.h"
#include "GRTreeModel.h"
#include "ORGTreeModel.h"
#include "PickerContacts.h"
#include "PickerSearchBar.h"
#include "RichTextHelpers.h"
#include "ShareWindows.h"
#include "SrarchListViewModel.h"
#include "ui_ShareToWidget.h"

#include <QDebug>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>

namespace {

constexpr int kReloadPolicy = 4; // always asks the server, keeps the reply

// The name of an item path ("\a\b.txt" → "b.txt").
QString itemName(const QString &itemPath)
{
    // A path without a backslash comes back whole, and one that ends in a backslash gives an empty
    // name.
    return itemPath.section(QLatin1Char('\\'), -1);
}

} // namespace

ShareToDialog::ShareToDialog(const QStringList &serverIds, const QStringList &itemPaths, QWidget *parent)
    : BaseDialog(parent)
    , ui(new Ui::ShareToWidget)
    , _shareFileIds(serverIds)
    , _localPaths(itemPaths)
{
    // Has to come first: it creates the labels that setItemNames fills and the picker whose load
    // starts below, and it connects the load's signals before that load begins.
    commonInit();
    QStringList names;
    for (const QString &path : itemPaths)
        names << itemName(path);
    // A lone path has its name shown in full; the names of several paths are joined and shortened
    // to fit.
    setItemNames(names, itemPaths.size() == 1);
    _picker->frequent()->load(kReloadPolicy, false);
    resize(645, 485);
}

ShareToDialog::ShareToDialog(const QList<tag_SELECTEDITEM> &items, int shareMode, QWidget *parent)
    : BaseDialog(parent)
    , ui(new Ui::ShareToWidget)
{
    commonInit();
    _fromSelection = true;
    _shareMode = shareMode;
    QStringList names;
    // The folder flag is known here, so the ids are split once and sureClicked sends both lists as
    // they stand, without sortExplorerItems.
    for (const tag_SELECTEDITEM &item : items) {
        (item.isDir ? _shareFolderIds : _shareFileIds) << item.id;
        names << item.name;
    }
    setItemNames(names, false);
    _picker->frequent()->load(kReloadPolicy, false);
    resize(645, 485);
}

ShareToDialog::~ShareToDialog()
{
    // The client is a child of the dialog. Deleting it here also takes it off the child list, so
    // the QObject destructor does not delete it again.
    delete _sharedClient;
    _sharedClient = nullptr;
    // This frees just the struct of pointers; the widgets belong to their parents. The null set
    // below is what eventFilter tests before it uses the form.
    delete ui;
    ui = nullptr;
}

void ShareToDialog::commonInit()
{
    // The pictures must be registered before the form and the title icon look up their ":/images"
    // paths.
    gAppInitShareResources();
    ui->setupUi(_centralWidget);
    setTitle(QStringLiteral("分享给"));
    setTitleIcon(QStringLiteral(":/images/dialoglogo/shareto_logo.png"), QSize(32, 32));
    setTitleBarBackground(QStringLiteral(":/images/base/frame/frame_titlebar.png"));

    ui->_allSharerChecked->hide();
    // The tree's scroll bars stay hidden until the mouse enters it; eventFilter switches them on
    // Enter and Leave.
    ui->_resourceTreeView->installEventFilter(this);
    ui->_resourceTreeView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui->_resourceTreeView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui->dataStackedWidget->setCurrentIndex(ContactPicker::OrganisationPage);
    ui->_sureButton->setEnabled(false);
    ui->_sureButton->setDefault(true);
    // The confirm button is the default button, so Return in the search box has to be caught by
    // eventFilter to start a search instead.
    ui->_searchEdit->installEventFilter(this);

    // The picker works on the widgets of the form, so it follows setupUi, and it precedes the
    // connections below, which take its models as senders.
    _picker = new ContactPicker(ui, this);
    ui->_resourceTreeView->expandToDepth(1);
    _sharedClient = new SharedClient(this);

    connect(ui->_searchButton, &QPushButton::clicked, this, &ShareToDialog::searchSharer);
    connect(ui->_addsharerButton, &QPushButton::clicked, this, &ShareToDialog::addSharer);
    connect(ui->_subsharerButton, &QPushButton::clicked, this, &ShareToDialog::subSharer);
    connect(ui->_sharerListView, &QAbstractItemView::activated, this, &ShareToDialog::subSharer);
    connect(ui->_sureButton, &QPushButton::clicked, this, &ShareToDialog::sureClicked);
    connect(ui->CancelButton, &QPushButton::clicked, this, &ShareToDialog::reject);
    connect(ui->_closeSearch, &QToolButton::clicked, this, &ShareToDialog::closeSearched);
    // activated reports the user's choices only, so changing the combo box from code would not
    // switch the page.
    connect(ui->_selectTheSharerComboBox, QOverload<int>::of(&QComboBox::activated), this,
            &ShareToDialog::comboBoxCurrentIndexChanged);
    for (SendToTreeView *view : {ui->_resourceTreeView, ui->_groupTreeView}) {
        connect(view, &QAbstractItemView::doubleClicked, this, &ShareToDialog::addSharer);
        connect(view, &SendToTreeView::selectedIndexs, this, &ShareToDialog::selectedIndexsSlot);
    }
    for (SendToListView *view : {ui->_friendListView, ui->_searchListView}) {
        connect(view, &QAbstractItemView::doubleClicked, this, &ShareToDialog::addSharer);
        connect(view, &SendToListView::selectedIndexs, this, &ShareToDialog::selectedIndexsSlot);
    }
    connect(ui->_sharerListView, &SendToListView::selectedIndexs, this, &ShareToDialog::subSelectedIndexsSlot);
    connect(_picker->results(), &AbstractHTTPRequestItemModel::modelDidStartLoad, this,
            &ShareToDialog::searchModelDidStartLoad);
    connect(_picker->results(), &AbstractHTTPRequestItemModel::modelDidFinishLoad, this,
            &ShareToDialog::searchModelDidFinishLoad);
    connect(_picker->frequent(), &AbstractHTTPRequestItemModel::modelDidFailLoad, this,
            &ShareToDialog::friendsListModelDidFailLoad);
    connect(_picker->frequent(), &AbstractHTTPRequestItemModel::modelDidFinishLoad, this,
            &ShareToDialog::friendsModelDidFinishLoad);
    connect(_sharedClient, &SharedClient::didFinished, this, &ShareToDialog::sharedClientDidFinished);
    connect(_sharedClient, &SharedClient::didFailed, this, &ShareToDialog::sharedClientDidFailed);
    connect(_picker->circles(), &GRTreeModel::groupDataLoaded, this, &ShareToDialog::setLabelHidden);
}

void ShareToDialog::setItemNames(const QStringList &names, bool singlePath)
{
    const QString joined = names.join(QStringLiteral(", "));
    QString shown = joined;
    if (singlePath) {
        shown = names.value(0);
    } else {
        // What remains beside the caption, less 50 pixels: a dialog 640 wide with a caption of 60
        // leaves 530 for the names.
        const int available = width() - ui->label->width() - 50;
        if (fontMetrics().horizontalAdvance(joined) > available)
            shown = fontMetrics().elidedText(joined, Qt::ElideRight, available) + QStringLiteral("...");
    }
    ui->_fileName->setText(shown);
    // The tooltip lists all names, even when the label shows a shortened text.
    ui->_fileName->setToolTip(gAppToolTipFromPlainText(joined));
}

bool ShareToDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (!ui)
        return BaseDialog::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (watched == ui->_resourceTreeView && (type == QEvent::Enter || type == QEvent::Leave)) {
        const Qt::ScrollBarPolicy policy = type == QEvent::Enter ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
        ui->_resourceTreeView->setHorizontalScrollBarPolicy(policy);
        ui->_resourceTreeView->setVerticalScrollBarPolicy(policy);
    }
    if (watched == ui->_searchEdit && type == QEvent::KeyPress && ui->_searchEdit->hasFocus()) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            searchSharer();
            // Consuming the key keeps it from travelling on to the dialog, where it would press
            // the default button.
            return true;
        }
    }
    return BaseDialog::eventFilter(watched, event);
}

void ShareToDialog::comboBoxCurrentIndexChanged(int index)
{
    // The combo box index is used directly as the page index, so the order of its entries must
    // match the stacked pages and the ContactPicker page constants.
    ui->dataStackedWidget->setCurrentIndex(index);
    if (index == ContactPicker::OrganisationPage) {
        ui->_resourceTreeView->clearSelection();
    } else if (index == ContactPicker::CirclePage) {
        ui->_groupTreeView->clearSelection();
        qDebug() << "share: circles listed" << _picker->circles()->rowCount();
        // The last argument is the condition for the notice, evaluated again each time this page
        // is chosen.
        gAppShowPickerPageNotice(_noCircleLabel, ui->_groupTreeView, QStringLiteral("目前您还没有群组云盘。"),
                                 _picker->circles()->rowCount() == 0);
    } else if (index == ContactPicker::FrequentPage) {
        // The list is also empty while its first load is still running, so the notice can appear
        // early; friendsModelDidFinishLoad hides it once rows are there.
        if (_picker->frequent()->rowCount() == 0)
            gAppShowPickerPageNotice(_noFriendsLabel, ui->_friendListView, QStringLiteral("目前您还没有常用的联系人。"),
                                     true);
        ui->_friendListView->clearSelection();
    }
    ui->_addsharerButton->setEnabled(false);
    _picker->clearPageChecks();
}

void ShareToDialog::setLabelHidden()
{
    // The circles can finish loading before their page was ever chosen, and the label is still
    // null then.
    if (_noCircleLabel)
        _noCircleLabel->hide();
}

void ShareToDialog::searchSharer()
{
    _picker->searchBar()->search();
}

void ShareToDialog::closeSearched()
{
    _picker->searchBar()->close();
}

void ShareToDialog::searchModelDidStartLoad(AbstractHTTPRequestItemModelWP)
{
    _picker->clearPageChecks();
}

void ShareToDialog::searchModelDidFinishLoad(AbstractHTTPRequestItemModelWP model)
{
    _picker->searchBar()->searchFinished(model);
}

void ShareToDialog::selectedIndexsSlot(QModelIndexList list)
{
    ui->_addsharerButton->setEnabled(!list.isEmpty());
}

void ShareToDialog::subSelectedIndexsSlot(QModelIndexList list)
{
    ui->_subsharerButton->setEnabled(!list.isEmpty());
}

void ShareToDialog::addSharer()
{
    // Serves the add button and the double clicks of all four source views; the picker works out
    // which page is shown and returns its view, which must not be null.
    QAbstractItemView *view = _picker->chooseFromShownPage();
    updateSureButton();
    // The rows are painted on the viewport, so an update of the view itself would not redraw them.
    view->viewport()->update();
}

void ShareToDialog::subSharer()
{
    _picker->chosen()->removeUsers(ui->_sharerListView->selectionModel()->selectedIndexes());
    // While somebody remains in the list the condition of the confirm button has not changed, so
    // the buttons need attention only when the last one goes.
    if (_picker->chosen()->rowCount() == 0) {
        ui->_subsharerButton->setEnabled(false);
        updateSureButton();
    }
    _picker->chosen()->clearChecked();
}

bool ShareToDialog::sortExplorerItems(QStringList &fileIds, QStringList &folderIds)
{
    const ExplorerItems items = gAppSortExplorerItems(_shareFileIds, _localPaths);
    // One refused item stops the whole share: with three items and one refusal, the other two are
    // not sent either, and the output lists stay untouched.
    if (items.hasRefusals()) {
        BaseMessageBox::information(items.refusalText(QStringLiteral("以下项目尚未同步，不能分享：\n"),
                                                      QStringLiteral("以下项目不在同步盘中，不能分享：\n")),
                                    this);
        return false;
    }
    fileIds = items.fileIds;
    folderIds = items.folderIds;
    return true;
}

void ShareToDialog::sureClicked()
{
    // Tested here as well as through the button state, so a call during a running request sends
    // nothing.
    if (_sharing || _picker->chosen()->rowCount() == 0)
        return;
    QStringList userIds;
    QStringList orgIds;
    QStringList circleIds;
    _picker->chosen()->splitChosenIds(userIds, orgIds, circleIds);
    // Built afresh for each press, so that a second press never sends an id twice.
    QStringList fileIds;
    QStringList folderIds;
    if (_fromSelection) {
        fileIds = _shareFileIds;
        folderIds = _shareFolderIds;
    } else if (!sortExplorerItems(fileIds, folderIds)) {
        return;
    }
    if (fileIds.isEmpty() && folderIds.isEmpty())
        return;
    // Must precede share(): a body that cannot be encoded makes the client emit didFailed before
    // share() returns, and setting the flag afterwards would leave the button disabled for good.
    setSharing(true);
    const QString comma = QStringLiteral(",");
    // The order here is users, circles, organisations, while splitChosenIds fills users,
    // organisations, circles. All three are plain strings, so the compiler would not notice a
    // swap. Items from the file manager go out with mode 1.
    _sharedClient->share(fileIds, folderIds, userIds.join(comma), circleIds.join(comma), orgIds.join(comma),
                         _fromSelection ? _shareMode : 1);
}

void ShareToDialog::setSharing(bool sharing)
{
    _sharing = sharing;
    updateSureButton();
}

void ShareToDialog::updateSureButton()
{
    ui->_sureButton->setEnabled(!_sharing && _picker->chosen()->rowCount() > 0);
}

void ShareToDialog::sharedClientDidFinished(SharedClient::Action action, QString)
{
    // The client reports its cancel actions through the same signals; only the answer to a share
    // concerns this dialog.
    if (action != SharedClient::AddShare)
        return;
    setSharing(false);
    if (runModalStep([this] { BaseMessageBox::information(QStringLiteral("分享成功！"), this); }))
        accept();
}

void ShareToDialog::sharedClientDidFailed(SharedClient::Action action, HTTPErrorSP error)
{
    if (action != SharedClient::AddShare)
        return;
    setSharing(false);
    // The error pointer may be null, which gives an empty message. The text is captured by value,
    // so the step does not depend on the error object.
    const QString text = error ? error->message() : QString();
    if (runModalStep([this, text] { BaseMessageBox::critical(text, this); }))
        reject();
}

void ShareToDialog::friendsListModelDidFailLoad(AbstractHTTPRequestItemModelWP, HTTPErrorSP error)
{
    const QString text = error ? error->message() : QString();
    // Without the frequent contacts the whole dialog closes after the message, even if the other
    // pages have loaded.
    if (runModalStep([this, text] { BaseMessageBox::critical(text, this); }))
        close();
}

void ShareToDialog::friendsModelDidFinishLoad(AbstractHTTPRequestItemModelWP)
{
    ui->_resourceTreeView->setFixedWidth(ui->dataStackedWidget->width());
    // An empty reply leaves the notice in place, since it is still true.
    if (_noFriendsLabel && _picker->frequent()->rowCount() > 0)
        _noFriendsLabel->hide();
}
