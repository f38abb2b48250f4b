/*
 * Runs a dialog in which people are collected from several pages into a chosen list, then either
 * sent off as a new discussion or emitted as ids. Both constructors end in init(), which builds
 * the picker and the create model, connects them and starts loading the frequent contacts.
 * addSharer() and subSharer() change the chosen list, and updateChosenButtons() then sets the
 * confirm button from that list, _addingMembers and _creating. createDicussion() branches on the
 * mode; in create mode createDidFinished() receives the outcome.
 */
#include "CreateDiscussionDialog.h"

#include "AppPaths.h"
#include "BaseMessageBox.h"
#include "ChoosedUserListModel.h"
#include "ContactPicker.h"
#include "CreateDiscussionModel.h"
#include "FriendsListViewModel.h"
#include "GRTreeModel.h"
#include "ORGTreeModel.h"
#include "PickerContacts.h"
#include "PickerSearchBar.h"
#include "SendToListView.h"
#include "SendToTreeView.h"
#include "ShareWindows.h"
#include "SrarchListViewModel.h"
#include "ui_CreateDiscussionWidget.h"

#include <QLabel>

namespace {

constexpr int kReloadPolicy = 4; // always asks the server, keeps the reply
// Compared with the trimmed name: a length of 20 is accepted, 21 is refused.
constexpr int kMaxNameLength = 20;
const QString kNobodyChosen = QStringLiteral("请选择讨论组成员");

} // namespace

CreateDiscussionDialog::CreateDiscussionDialog(QWidget *parent)
    : BaseDialog(parent)
    , ui(new Ui::CreateDiscussionWidget)
{
    setTitle(QStringLiteral("创建讨论组"));
    setTitleBarBackground(QStringLiteral(":/images/base/frame/frame_titlebar.png"));
    gAppInitShareResources();
    ui->setupUi(_centralWidget);
    resize(650, 485);
    init();
}

CreateDiscussionDialog::CreateDiscussionDialog(const QString &discussionName, QWidget *parent)
    : BaseDialog(parent)
    , ui(new Ui::CreateDiscussionWidget)
{
    setTitle(QStringLiteral("添加讨论组成员"));
    setTitleBarBackground(QStringLiteral(":/images/base/frame/frame_titlebar.png"));
    gAppInitShareResources();
    ui->setupUi(_centralWidget);
    ui->_titleLineEdit->setText(discussionName);
    ui->_titleLineEdit->setEnabled(false);
    ui->_sureButton->setText(QStringLiteral("添加"));
    // Set before init(), whose updateChosenButtons() reads it: confirm must start disabled here
    // while nobody is chosen.
    _addingMembers = true;
    resize(650, 485);
    init();
}

CreateDiscussionDialog::~CreateDiscussionDialog()
{
    // Frees only the struct of widget pointers; the widgets themselves were set up in
    // _centralWidget. The null pointer is what eventFilter() tests before it compares views.
    delete ui;
    ui = nullptr;
}

void CreateDiscussionDialog::init()
{
    ui->_allSharerChecked->hide();

    // These views show scroll bars only while the mouse is over them; eventFilter() switches the
    // policy on enter and leave.
    const QList<QAbstractItemView *> scrolledViews{ui->_resourceTreeView, ui->_groupTreeView, ui->_friendListView};
    for (QAbstractItemView *view : scrolledViews) {
        view->installEventFilter(this);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }

    ui->dataStackedWidget->setCurrentIndex(ContactPicker::OrganisationPage);
    ui->_sureButton->setDefault(true);

    // The constructors resize before init(), so the centre follows the new size: at 650 x 485 it
    // is (324, 242) and the position passed is (259, 242). loadCircleDataFinishedSlot() ends the
    // loading display.
    showLoading(rect().center() - QPoint(65, 0));

    // The share dialog's picker: its pages, search bar and selection rule.
    _picker = new ContactPicker(ui, this);
    connect(_picker->organisation(), &ORGTreeModel::loadCircleDataFinished, this,
            &CreateDiscussionDialog::loadCircleDataFinishedSlot);
    _createModel = new CreateDiscussionModel(this);

    // activated fires only when the user picks an entry, so a change of the combo box made in code
    // does not switch the page.
    connect(ui->_selectTheSharerComboBox, QOverload<int>::of(&QComboBox::activated), this,
            &CreateDiscussionDialog::comboBoxCurrentIndexChanged);
    connect(ui->_searchButton, &QPushButton::clicked, this, &CreateDiscussionDialog::searchSharer);
    connect(ui->_closeSearch, &QToolButton::clicked, this, &CreateDiscussionDialog::closeSearched);
    // The slot name is overloaded, so one must be selected. The bool version would take the
    // button's checked state for keepSelection.
    connect(ui->_addsharerButton, &QPushButton::clicked, this, QOverload<>::of(&CreateDiscussionDialog::addSharer));
    connect(ui->_subsharerButton, &QPushButton::clicked, this, &CreateDiscussionDialog::subSharer);
    connect(ui->CancelButton, &QPushButton::clicked, this, &CreateDiscussionDialog::reject);
    connect(ui->_sureButton, &QPushButton::clicked, this, &CreateDiscussionDialog::createDicussion);
    connect(ui->_sharerListView, &QAbstractItemView::activated, this, &CreateDiscussionDialog::subSharer);
    for (SendToTreeView *view : {ui->_resourceTreeView, ui->_groupTreeView}) {
        connect(view, &QAbstractItemView::doubleClicked, this, &CreateDiscussionDialog::doubleClickedAddSharer);
        connect(view, &SendToTreeView::selectedIndexs, this, &CreateDiscussionDialog::selectedIndexsSlot);
    }
    for (SendToListView *view : {ui->_friendListView, ui->_searchListView}) {
        connect(view, &QAbstractItemView::doubleClicked, this, &CreateDiscussionDialog::doubleClickedAddSharer);
        connect(view, &SendToListView::selectedIndexs, this, &CreateDiscussionDialog::selectedIndexsSlot);
    }
    connect(ui->_sharerListView, &SendToListView::selectedIndexs, this, &CreateDiscussionDialog::subSelectedIndexsSlot);
    connect(_picker->results(), &AbstractHTTPRequestItemModel::modelDidFinishLoad, this,
            &CreateDiscussionDialog::searchModelDidFinishLoad);
    connect(_picker->frequent(), &AbstractHTTPRequestItemModel::modelDidFailLoad, this,
            &CreateDiscussionDialog::friendsListModelDidFailLoad);
    connect(_picker->frequent(), &AbstractHTTPRequestItemModel::modelDidFinishLoad, this,
            &CreateDiscussionDialog::friendsModelDidFinishLoad);
    connect(_createModel, &CreateDiscussionModel::didFinished, this, &CreateDiscussionDialog::createDidFinished);
    // Circles that arrive after their page was shown empty take the notice away.
    connect(_picker->circles(), &GRTreeModel::groupDataLoaded, this, [this] {
        if (_noCircleLabel && _picker->circles()->rowCount() > 0)
            _noCircleLabel->hide();
    });

    updateChosenButtons();
    // Started after the connects above, so neither its answer nor its failure can be missed.
    _picker->frequent()->load(kReloadPolicy, false);
    ui->_resourceTreeView->expandToDepth(1);
}

bool CreateDiscussionDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (!ui)
        return BaseDialog::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    const bool scrolledView =
        watched == ui->_resourceTreeView || watched == ui->_groupTreeView || watched == ui->_friendListView;
    if (scrolledView && (type == QEvent::Enter || type == QEvent::Leave)) {
        auto *view = static_cast<QAbstractItemView *>(watched);
        const Qt::ScrollBarPolicy policy = type == QEvent::Enter ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
        view->setVerticalScrollBarPolicy(policy);
        view->setHorizontalScrollBarPolicy(policy);
    }
    return BaseDialog::eventFilter(watched, event);
}

void CreateDiscussionDialog::comboBoxCurrentIndexChanged(int page)
{
    // The combo box index is used directly as the page index, so the entries must stand in the
    // order of the stacked pages.
    ui->dataStackedWidget->setCurrentIndex(page);
    if (page == ContactPicker::CirclePage)
        gAppShowPickerPageNotice(_noCircleLabel, ui->_groupTreeView, QStringLiteral("目前您还没有群组云盘。"),
                                 _picker->circles()->rowCount() == 0);
    else if (page == ContactPicker::FrequentPage)
        gAppShowPickerPageNotice(_noFriendsLabel, ui->_friendListView, QStringLiteral("目前您还没有常用的联系人。"),
                                 _picker->frequent()->rowCount() == 0);
    // Stays off until a view reports a selection through selectedIndexsSlot().
    ui->_addsharerButton->setEnabled(false);
}

void CreateDiscussionDialog::searchSharer()
{
    _picker->searchBar()->search();
}

void CreateDiscussionDialog::closeSearched()
{
    _picker->searchBar()->close();
}

void CreateDiscussionDialog::searchModelDidFinishLoad(AbstractHTTPRequestItemModelWP model)
{
    _picker->searchBar()->searchFinished(model);
}

void CreateDiscussionDialog::addSharer()
{
    addSharer(false);
}

void CreateDiscussionDialog::doubleClickedAddSharer()
{
    addSharer(true);
}

void CreateDiscussionDialog::addSharer(bool keepSelection)
{
    // Has to run before the selection is cleared, because the selection is what gets added.
    QAbstractItemView *view = _picker->chooseFromShownPage();
    if (!keepSelection) {
        view->clearSelection();
        view->viewport()->update();
    }
    updateChosenButtons();
}

void CreateDiscussionDialog::subSharer()
{
    _picker->chosen()->removeUsers(ui->_sharerListView->selectionModel()->selectedIndexes());
    if (_picker->chosen()->rowCount() == 0)
        ui->_subsharerButton->setEnabled(false);
    updateChosenButtons();
    // Ticks start afresh after a removal, in the list and in the "all" box together, so the two do
    // not disagree.
    _picker->chosen()->clearChecked();
    ui->_allSharerChecked->setChecked(false);
}

void CreateDiscussionDialog::updateChosenButtons()
{
    // With nobody chosen and no create running, create mode gives (false || true), so confirm is
    // enabled; add-members mode gives (false || false), so it is disabled. While _creating is set,
    // confirm is disabled whatever is chosen.
    const bool chosen = _picker->chosen()->rowCount() > 0;
    // "创建" with nobody chosen stays pressable to say why nothing is created.
    ui->_sureButton->setEnabled((chosen || !_addingMembers) && !_creating);
    ui->_allSharerChecked->setEnabled(chosen);
}

void CreateDiscussionDialog::createDicussion()
{
    QStringList userIds;
    QStringList orgIds;
    QStringList circleIds;
    // Only user ids count here: "7" and "9" leave as "7,9". A choice that yields none returns
    // without a signal and leaves the dialog open.
    if (_addingMembers) {
        _picker->chosen()->splitChosenIds(userIds, orgIds, circleIds);
        if (userIds.isEmpty())
            return;
        emit addUserIds(userIds.join(QLatin1Char(',')));
        close();
        return;
    }
    // Covers calls that do not come through the disabled button, since this is a public slot.
    if (_creating)
        return;
    const QString name = ui->_titleLineEdit->text().trimmed();
    if (name.isEmpty() || name.size() > kMaxNameLength) {
        BaseMessageBox::information(name.isEmpty() ? QStringLiteral("讨论组名为空，请输入讨论组名")
                                                   : QStringLiteral("讨论组名不能超过20个字"),
                                    this);
        ui->_titleLineEdit->setFocus();
        return;
    }
    _picker->chosen()->splitChosenIds(userIds, orgIds, circleIds);
    if (userIds.isEmpty()) {
        BaseMessageBox::information(kNobodyChosen, this);
        return;
    }
    // One create per press: confirm stays disabled until the answer.
    _creating = true;
    updateChosenButtons();
    _createModel->create(name, userIds);
}

void CreateDiscussionDialog::createDidFinished(bool success, const QString &message)
{
    // Cleared before the message, for success and failure alike. After a failure this slot leaves
    // the dialog open with its name and chosen list, so the user can try again.
    _creating = false;
    updateChosenButtons();
    BaseMessageBox::information(message, this);
    if (success) {
        emit createDiscussSuccess();
        close();
    }
}

void CreateDiscussionDialog::selectedIndexsSlot(const QModelIndexList &list)
{
    ui->_addsharerButton->setEnabled(!list.isEmpty());
}

void CreateDiscussionDialog::subSelectedIndexsSlot(const QModelIndexList &list)
{
    ui->_subsharerButton->setEnabled(!list.isEmpty());
}

// If the frequent contacts fail to load, the dialog closes, whatever the other pages hold. A
// missing error object gives an empty message.
void CreateDiscussionDialog::friendsListModelDidFailLoad(AbstractHTTPRequestItemModelWP, HTTPErrorSP error)
{
    BaseMessageBox::critical(error ? error->message() : QString(), this);
    close();
}

void CreateDiscussionDialog::friendsModelDidFinishLoad(AbstractHTTPRequestItemModelWP)
{
    // The organisation tree gets its width here, when the frequent contacts arrive, from the
    // stacked widget's width at that moment; the fixed width does not follow a later resize.
    ui->_resourceTreeView->setFixedWidth(ui->dataStackedWidget->width());
    // The label starts as null and this reply can come before the page is opened, hence the test.
    if (_noFriendsLabel && _picker->frequent()->rowCount() > 0)
        _noFriendsLabel->hide();
}

void CreateDiscussionDialog::loadCircleDataFinishedSlot()
{
    hideLoading();
}
