#include "CreateDiscussionDialog.h"

#include "AppPaths.h"
#include "BaseMessageBox.h"
#include "ChoosedUserListModel.h"
#include "CreateDiscussionModel.h"
#include "FriendsListViewModel.h"
#include "GRTreeModel.h"
#include "ORGTreeModel.h"
#include "PickerContacts.h"
#include "PickerSelection.h"
#include "SendToListView.h"
#include "SendToTreeView.h"
#include "ShareWindows.h"
#include "SrarchListViewModel.h"
#include "ui_CreateDiscussionWidget.h"

#include <QHeaderView>
#include <QLabel>
#include <QUrl>

namespace {

constexpr int kOrgPage = 0;
constexpr int kCirclePage = 1;
constexpr int kFriendsPage = 2;
constexpr int kSearchPage = 3;
constexpr int kReloadPolicy = 4; // always asks the server, keeps the reply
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
    _addingMembers = true;
    resize(650, 485);
    init();
}

CreateDiscussionDialog::~CreateDiscussionDialog()
{
    delete ui;
    ui = nullptr;
}

void CreateDiscussionDialog::init()
{
    ui->_selectTheSharerComboBox->addItems(
        {QStringLiteral("组织架构"), QStringLiteral("群组"), QStringLiteral("常用联系人")});
    ui->_selectTheSharerComboBox->setEditable(false);
    ui->_resourceTreeView->header()->setSectionResizeMode(QHeaderView::Stretch);
    ui->_resourceTreeView->header()->setStretchLastSection(false);
    ui->_allSharerChecked->hide();

    for (QAbstractItemView *view : {pageView(kOrgPage), pageView(kCirclePage), pageView(kFriendsPage)}) {
        view->installEventFilter(this);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }

    ui->_searchWidget->hide();
    ui->dataStackedWidget->setCurrentIndex(kOrgPage);
    ui->_sureButton->setDefault(true);
    ui->_addsharerButton->setEnabled(false);
    ui->_subsharerButton->setEnabled(false);

    showLoading(rect().center() - QPoint(65, 0));

    _orgTreeModel = new ORGTreeModel(this, true, false);
    connect(_orgTreeModel, &ORGTreeModel::loadCircleDataFinished, this,
            &CreateDiscussionDialog::loadCircleDataFinishedSlot);
    ui->_resourceTreeView->setModel(_orgTreeModel);
    _circleTreeModel = new GRTreeModel(this);
    ui->_groupTreeView->setModel(_circleTreeModel);
    _friendsModel = new FriendsListViewModel(this);
    ui->_friendListView->setModel(_friendsModel);
    _searchModel = new SrarchListViewModel(this);
    ui->_searchListView->setModel(_searchModel);
    _choosedModel = new ChoosedUserListModel(this);
    ui->_sharerListView->setModel(_choosedModel);
    _createModel = new CreateDiscussionModel(this);
    // The share dialog's rule: the selection of the view last clicked is the one the arrows use.
    new PickerSelection(ui->dataStackedWidget,
                        {pageView(kOrgPage), pageView(kCirclePage), pageView(kFriendsPage), pageView(kSearchPage)},
                        ui->_sharerListView, ui->_addsharerButton, ui->_subsharerButton, this);

    connect(ui->_selectTheSharerComboBox, QOverload<int>::of(&QComboBox::activated), this,
            &CreateDiscussionDialog::comboBoxCurrentIndexChanged);
    connect(ui->_searchButton, &QPushButton::clicked, this, &CreateDiscussionDialog::searchSharer);
    connect(ui->_closeSearch, &QToolButton::clicked, this, &CreateDiscussionDialog::closeSearched);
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
    // Checked rows of a picker enable the add button; those of the chosen list, the remove button.
    gAppEnableOnPickerChecks(_orgTreeModel, ui->_addsharerButton, this);
    gAppEnableOnPickerChecks(_circleTreeModel, ui->_addsharerButton, this);
    gAppEnableOnPickerChecks(_friendsModel, ui->_addsharerButton, this);
    gAppEnableOnPickerChecks(_searchModel, ui->_addsharerButton, this);
    gAppEnableOnPickerChecks(_choosedModel, ui->_subsharerButton, this);
    connect(_searchModel, &AbstractHTTPRequestItemModel::modelDidFinishLoad, this,
            &CreateDiscussionDialog::searchModelDidFinishLoad);
    connect(_friendsModel, &AbstractHTTPRequestItemModel::modelDidFailLoad, this,
            &CreateDiscussionDialog::friendsListModelDidFailLoad);
    connect(_friendsModel, &AbstractHTTPRequestItemModel::modelDidFinishLoad, this,
            &CreateDiscussionDialog::friendsModelDidFinishLoad);
    connect(_createModel, &CreateDiscussionModel::didFinished, this, &CreateDiscussionDialog::createDidFinished);
    // Circles that arrive after their page was shown empty take the notice away.
    connect(_circleTreeModel, &GRTreeModel::groupDataLoaded, this, [this] {
        if (_noCircleLabel && _circleTreeModel->rowCount() > 0)
            _noCircleLabel->hide();
    });

    updateChosenButtons();
    _friendsModel->load(kReloadPolicy, false);
    ui->_resourceTreeView->expandToDepth(1);
}

QAbstractItemView *CreateDiscussionDialog::pageView(int page) const
{
    switch (page) {
    case kOrgPage:
        return ui->_resourceTreeView;
    case kCirclePage:
        return ui->_groupTreeView;
    case kFriendsPage:
        return ui->_friendListView;
    default:
        return ui->_searchListView;
    }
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
    ui->dataStackedWidget->setCurrentIndex(page);
    if (page == kCirclePage)
        showNotice(_noCircleLabel, ui->_groupTreeView, QStringLiteral("目前您还没有群组云盘。"),
                   _circleTreeModel->rowCount() == 0);
    else if (page == kFriendsPage)
        showNotice(_noFriendsLabel, ui->_friendListView, QStringLiteral("目前您还没有常用的联系人。"),
                   _friendsModel->rowCount() == 0);
    ui->_addsharerButton->setEnabled(false);
}

void CreateDiscussionDialog::showNotice(QLabel *&label, QAbstractItemView *view, const QString &text, bool empty)
{
    if (empty) {
        if (!label)
            label = gAppPickerPageNotice(view, text);
        label->show();
    } else if (label) {
        label->hide();
    }
}

void CreateDiscussionDialog::searchSharer()
{
    ui->_searchEdit->setFocus();
    if (!_isSearching) {
        ui->_selectTheSharerComboBox->hide();
        ui->_searchEdit->clear();
        ui->_searchWidget->show();
        _isSearching = true;
        return;
    }
    const QString text = ui->_searchEdit->text().trimmed();
    if (text.isEmpty()) {
        BaseMessageBox::information(QStringLiteral("搜索内容不能为空。"), this);
        return;
    }
    _searchModel->clear();
    _searchModel->searchContacts(0, QString::fromLatin1(QUrl::toPercentEncoding(text)));
    ui->dataStackedWidget->setCurrentIndex(kSearchPage);
}

void CreateDiscussionDialog::closeSearched()
{
    if (!_isSearching)
        return;
    ui->_searchWidget->hide();
    ui->_selectTheSharerComboBox->show();
    ui->dataStackedWidget->setCurrentIndex(ui->_selectTheSharerComboBox->currentIndex());
    ui->_addsharerButton->setEnabled(false);
    _isSearching = false;
}

void CreateDiscussionDialog::searchModelDidFinishLoad(AbstractHTTPRequestItemModelWP model)
{
    if (!model)
        return;
    if (gAppSearchFoundNoOne(_searchModel))
        BaseMessageBox::information(QStringLiteral("此用户不存在，请重新查询！"), this);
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
    const int page = ui->dataStackedWidget->currentIndex();
    QAbstractItemView *view = pageView(page);
    gAppChooseFromPickerPage(view, page, _orgTreeModel, _circleTreeModel, _choosedModel);
    if (!keepSelection) {
        view->clearSelection();
        view->viewport()->update();
    }
    updateChosenButtons();
}

void CreateDiscussionDialog::subSharer()
{
    _choosedModel->removeUsers(ui->_sharerListView->selectionModel()->selectedIndexes());
    if (_choosedModel->rowCount() == 0)
        ui->_subsharerButton->setEnabled(false);
    updateChosenButtons();
    _choosedModel->clearChecked();
    ui->_allSharerChecked->setChecked(false);
}

void CreateDiscussionDialog::updateChosenButtons()
{
    const bool chosen = _choosedModel->rowCount() > 0;
    // "创建" with nobody chosen stays pressable to say why nothing is created.
    ui->_sureButton->setEnabled((chosen || !_addingMembers) && !_creating);
    ui->_allSharerChecked->setEnabled(chosen);
}

void CreateDiscussionDialog::createDicussion()
{
    QStringList userIds;
    QStringList orgIds;
    QStringList circleIds;
    if (_addingMembers) {
        _choosedModel->splitChosenIds(userIds, orgIds, circleIds);
        if (userIds.isEmpty())
            return;
        emit addUserIds(userIds.join(QLatin1Char(',')));
        close();
        return;
    }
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
    _choosedModel->splitChosenIds(userIds, orgIds, circleIds);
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

void CreateDiscussionDialog::friendsListModelDidFailLoad(AbstractHTTPRequestItemModelWP, HTTPErrorSP error)
{
    BaseMessageBox::critical(error ? error->message() : QString(), this);
    close();
}

void CreateDiscussionDialog::friendsModelDidFinishLoad(AbstractHTTPRequestItemModelWP)
{
    ui->_resourceTreeView->setFixedWidth(ui->dataStackedWidget->width());
    if (_noFriendsLabel && _friendsModel->rowCount() > 0)
        _noFriendsLabel->hide();
}

void CreateDiscussionDialog::loadCircleDataFinishedSlot()
{
    hideLoading();
}
