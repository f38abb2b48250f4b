/*
 * Builds the main window and switches it between its cloud, sync and chat pages. The constructor
 * sets up the title bar, the form and the icon list, then initCloudDisk creates the circle models,
 * connects the signals and starts the first load. The three title bar buttons lead to one slot
 * each, which sets the title, the bar's height, the checked button and the page of
 * _cloud_stackedWidget. All pages share one loading spinner, so every switch hides it before
 * deciding whether the new page needs it. The destructor takes things down in a deliberate order.
 */
#include "CircleDiskDialog.h"

#include "ActionResultTip.h"
#include "AddressBarButton.h"
#include "AddressBarWidget.h"
#include "AppSettings.h"
#include "CircleListModel.h"
#include "CircleResourceListModel.h"
#include "CloudDiskButton.h"
#include "CloudDiskFileDetailDelegate.h"
#include "CloudDiskItemDelegate.h"
#include "CloudDiskTextEdit.h"
#include "CloudDiskView.h"
#include "FilePreviewDialog.h"
#include "HasNewMsgToolButton.h"
#include "HistoryTableView.h"
#include "MainWindowLook.h"
#include "RecentFileListView.h"
#include "SessionModel.h"
#include "SessionTableView.h"
#include "ShellHelpers.h"
#include "SyncingModel.h"
#include "TitleBar.h"
#include "TitleBarForm.h"
#include "ui_CloudDiskWidget.h"
#include "UserManager.h"
#include "WindowFailure.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

namespace {

const QString kImages = QStringLiteral(":/images/clouddisk/");

// The chat rows are measured again once the page has its final size.
constexpr int kChatRowsResizeDelayMs = 50;

// The pointer must be null or point to a live object. Deleting a QObject also removes it from its
// parent's children, so the base class does not delete it again later.
template <typename T>
void deleteAndClear(T *&object)
{
    delete object;
    object = nullptr;
}

// The title bar's dynamic button: a dot while the activity feed holds unseen actions.
QString dynamicButtonStyle(bool hasNew)
{
    // The name fills %2 in all three rules: with new actions, the normal picture is
    // :/images/clouddisk/cloud_hasdynamic_normal.png.
    const QString name = hasNew ? QStringLiteral("cloud_hasdynamic") : QStringLiteral("cloud_dynamic");
    // Without a border and background of its own the styled button paints a dark square
    // behind its picture.
    return QStringLiteral(".QToolButton {image: url(%1%2_normal.png); border: none; background: transparent;}"
                          ".QToolButton:hover {image: url(%1%2_hover.png);}"
                          ".QToolButton:pressed {image: url(%1%2_pressed.png);}")
        .arg(kImages, name);
}

} // namespace

CircleDiskDialog::CircleDiskDialog(QWidget *parent)
    : BaseDialog(parent)
{
    gAppInitMainWindowPictures();
    // Keys typed in the chat, the search boxes and the lists are theirs: Esc never hides the
    // window and Return presses none of its buttons.
    setDialogKeysEnabled(false);
    setTitle(QStringLiteral("云盘"));
    setTitleIcon(QStringLiteral(":/images/dialoglogo/clouddisk_logo.png"), QSize(80, 38));
    setTitleBarBackground(QStringLiteral(":/images/base/frame/frame_titlebar.png"));
    setTitleLabelVisible(false);
    setCloudDiskButtonVisible(true);
    setSyncDiskButtonVisible(true);
    setChatButtonVisible(true);
    setDynamicButtonVisible(true);
    setMenuButtonVisible(true);
    setTitleBarHeight(170);

    _ui = std::make_unique<Ui::CloudDiskWidget>();
    _ui->setupUi(addFormHolder());
    resize(900, 580);

    const struct
    {
        CloudDiskButton *button;
        const char *picture;
    } navigation[] = {{_ui->_cloudDisk_btn, "cloud_myclouddisk"}, {_ui->_syncDisk_btn, "cloud_syncdisk"},
                      {_ui->_myShareDisk_btn, "cloud_myshare"},   {_ui->_taShareDisk_btn, "cloud_tashare"},
                      {_ui->_outerLink_btn, "cloud_outchain"},    {_ui->_recycle_btn, "cloud_recycle"}};
    // Each button gets a pair of pictures by naming rule: "cloud_recycle" stands for
    // cloud_recycle.png and, when selected, cloud_recycle_select.png. A new entry needs both files
    // in the resources.
    for (const auto &entry : navigation) {
        const QString picture = kImages + QLatin1String(entry.picture);
        entry.button->setPixmaps(picture + QStringLiteral(".png"), picture + QStringLiteral("_select.png"));
    }

    // Shown once per configuration: the first window after installation.
    if (gAppShowDragUploadTip()) {
        _dragTipLabel = new QLabel(this);
        _dragTipLabel->setPixmap(QPixmap(kImages + QStringLiteral("cloud_shadow_tip.png")));
        _dragTipLabel->setFixedSize(881, 499);
        _dragTipLabel->move(8, 70);
        _dragTipLabel->show();
        // Stored at once, not when the tip is hidden, so a second window already finds it switched
        // off. That window never creates _dragTipLabel, which is why hideShadowTipLabel tests the
        // pointer.
        gAppSetShowDragUploadTip(false);
    }

    _ui->_addressBarWidget->setItemMaxWidth(150);
    _ui->_resourceView_stackedWidget->setCurrentIndex(0);

    // A child of the window, not of the form, so it can lie over the form's widgets; event() hides
    // it on a mouse press.
    _sharerSuggestList = new QListWidget(this);
    _sharerSuggestList->hide();
    _ui->_taShare_widget->hide();
    _ui->_leftDisk_ScrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _ui->_contectorTreeView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _ui->_discussTableView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    _iconDelegate = new CloudDiskItemDelegate(this);
    _iconDelegate->setItemSize(80);
    _resourceModel = new CircleResourceListModel(false, this);
    CloudDiskView *list = _ui->_resourceListView;
    list->setModel(_resourceModel);
    list->setViewMode(QListView::IconMode);
    list->setResizeMode(QListView::Adjust);
    list->setMovement(QListView::Snap);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSpacing(3);
    list->setAcceptDrops(false);
    list->setItemDelegate(_iconDelegate);

    _ui->_resourceView_stackedWidget->setAcceptDrops(true);
    _ui->_chatViewWidget->setAcceptDrops(true);
    _ui->_cloudTop_stackedWidget->setCurrentIndex(0);

    fileListModelChanged(_viewMode);
    _ui->_fileListMenu_btn->setIconSize(QSize(28, 28));
    _ui->_upLoadQueueBtn->hide();

    initSyncPage();

    // The checked tab and the page shown must agree: the upload button goes with page 0 of the
    // transfer stack.
    _ui->_upload_btn->setChecked(true);
    _ui->_download_btn->setChecked(false);
    _ui->_loaded_btn->setChecked(false);
    _ui->_transfer_stackedWidget->setCurrentIndex(0);
    _ui->_newFolder_cloud_btn->hide();
    _ui->_new_widget->show();

    // Comes last because it connects the resource model and the icon delegate made above, and
    // starts a load whose answer uses the form.
    initCloudDisk();
}

CircleDiskDialog::~CircleDiskDialog()
{
    // Transfers whose ghost is still in the air start now rather than never.
    landFlight(_dropFlight);
    landFlight(_chatFlight);
    landFlight(_downloadFlight);
    // Now, not later: at the program's end this window goes in the application's last round of
    // deferred deletes, and one asked for there never runs; the preview's web page would outlive
    // the application object, and the web engine crashes at its own end.
    delete _previewDialog.data();
    // Widgets losing their focus as the window goes (an editor, the sharer box) reach no slot
    // of a window whose form is gone.
    for (QObject *child : findChildren<QObject *>())
        child->disconnect(this);
    // The form's widgets go first; the helpers after them, in the order they were made.
    _ui.reset();
    deleteAndClear(_dragTipLabel);
    deleteAndClear(_shadowLabel);
    deleteAndClear(_iconDelegate);
    deleteAndClear(_resourceModel);
    deleteAndClear(_orgCircleModel);
    deleteAndClear(_groupCircleModel);
    deleteAndClear(_sharerSuggestList);
    deleteAndClear(_actionResultTip);
}

// Qt passes on to the window the presses and keys that the child under them ignored. A Backspace
// that an editable text box uses up therefore edits its text and does not leave the folder.
bool CircleDiskDialog::event(QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        _sharerSuggestList->hide();
        _ui->_taShare_lineEdit->clearFocus();
        hideCalendarUnlessPressedOn(static_cast<QMouseEvent *>(event)->pos());
    } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Backspace
               && _ui->_backButton->isEnabled()) {
        backToParentFolder();
        // The key has been used: passing it on to BaseDialog as well would handle it twice.
        return true;
    }
    return BaseDialog::event(event);
}

void CircleDiskDialog::cloudDiskBtnClicked()
{
    setTitle(QStringLiteral("云盘"));
    setTitleBarHeight(60);
    checkPageButton(_titleBar->ui->cloudDiskButton);
    _titleBar->setSyncStatusVisible(false);
    _ui->_cloud_stackedWidget->setCurrentIndex(0);
    // The spinner may belong to the page being left. It is hidden first, then shown again, centred
    // on the page stack, if this page is still loading.
    hideLoading();
    if (_loading)
        showLoadingAtCentreOf(_ui->_cloud_stackedWidget);
    // Whether the transfer panel is open is judged by its height, not by a flag: at 460 against a
    // disk widget of 430 the roll widget shows, at 0 it is hidden.
    _titleBar->ui->_rollWidget->setVisible(_ui->_cloud_UpDownListWidget->height() > _ui->_clouddisk_widget->height());
}

void CircleDiskDialog::syncDiskBtnClicked()
{
    setTitle(QStringLiteral("同步盘"));
    setTitleBarHeight(170);
    checkPageButton(_titleBar->ui->syncDiskButton);
    _titleBar->setSyncStatusVisible(true);
    _titleBar->ui->_rollWidget->hide();
    _ui->_cloud_stackedWidget->setCurrentIndex(1);
    hideShadowTipLabel();
    // The spinner of another page never stays; a run not yet settled shows its own.
    hideLoading();
    // Three outcomes: a settled run goes to its result panel; an unsettled one with the syncing
    // tab checked and no rows yet shows the spinner; with rows present, the list itself is enough.
    // In a window of 900 by 580 the centre is (449, 289), so the spinner is placed at (399, 339).
    if (syncSettled())
        showResultPanelWhenIdle();
    else if (_ui->_syncing_btn->isChecked() && _syncingModel->rowCount() == 0)
        showLoading(rect().center() + QPoint(-50, 50));
}

void CircleDiskDialog::chatBtnClicked()
{
    setTitle(QStringLiteral("聊天"));
    setTitleBarHeight(60);
    _titleBar->ui->chatButton->setText(QStringLiteral("聊天"));
    _titleBar->setSyncStatusVisible(false);
    _ui->_cloud_stackedWidget->setCurrentIndex(2);
    hideLoading();
    // Measured now so the rows are right at first sight, and again after the delay, when the
    // layout has settled.
    resizeRowsToContents();
    QTimer::singleShot(kChatRowsResizeDelayMs, this, &CircleDiskDialog::resizeRowsToContents);
    _titleBar->ui->chatButton->setHasNewMsg(false);
    hideShadowTipLabel();
    if (_ui->_cloud_UpDownListWidget->height() > _ui->_clouddisk_widget->height())
        _titleBar->ui->_rollWidget->hide();
    if (_chatFlashTimer)
        _chatFlashTimer->stop();
    // This slot runs on every visit to the page, so the connections must be unique: otherwise,
    // after three visits, one save request would reach its slot three times.
    connect(_ui->_chatTableView, &SessionTableView::saveFileToCloudDiskSignal, this,
            &CircleDiskDialog::saveShareFileToCloudDiskSlot, Qt::UniqueConnection);
    connect(_ui->_recentFileListView, &RecentFileListView::saveFileToCloudDiskSignal, this,
            &CircleDiskDialog::saveCircleFileToCloudDiskSlot, Qt::UniqueConnection);
    connect(_ui->_histroyTableView, &HistoryTableView::saveFileToCloudDiskSignal, this,
            &CircleDiskDialog::saveHistoryFileToCloudDiskSlot, Qt::UniqueConnection);
    // Rows that came while another page was shown are laid out again.
    const bool chatWasShown = _titleBar->ui->chatButton->isChecked();
    // The chat button's state has to be read before this call changes it.
    checkPageButton(_titleBar->ui->chatButton);
    if (_sessionModel && !chatWasShown)
        _sessionModel->refreshRows();
}

// Makes the given button the one checked of the three. setChecked emits toggled but not clicked,
// so this does not call the page slots again.
void CircleDiskDialog::checkPageButton(QAbstractButton *page)
{
    for (QAbstractButton *button : std::initializer_list<QAbstractButton *>{
             _titleBar->ui->cloudDiskButton, _titleBar->ui->syncDiskButton, _titleBar->ui->chatButton})
        button->setChecked(button == page);
}

void CircleDiskDialog::hasNewDynamic()
{
    // Reads the count afresh instead of relying on the signal, so the same method also serves for
    // the first picture during set-up.
    _titleBar->ui->dynamicButton->setStyleSheet(dynamicButtonStyle(UserManager::sharedInstance()->circleFlowCount() > 0));
}

void CircleDiskDialog::hideActionResultTip()
{
    _actionResultTip->hideTip();
}

void CircleDiskDialog::hideShadowTipLabel()
{
    if (_dragTipLabel)
        _dragTipLabel->hide();
    if (_shadowLabel)
        _shadowLabel->hide();
    if (_sharerPanel)
        hideCloudSharerDlg(false);
}

// Serves both circle lists, so the model that failed is not looked at. The call shows a message
// box and then closes the window: code that uses the window should not follow it.
void CircleDiskDialog::circleModelDidFailLoad(const AbstractHTTPRequestItemModelWP &, const HTTPErrorSP &error)
{
    gAppShowFailureAndClose(this, error);
}

void CircleDiskDialog::showLoadingAtCentreOf(QWidget *area)
{
    // The area's centre is in its own coordinates, and mapTo turns it into the window's, which
    // requires the area to be inside this window. Half the spinner's size is then taken off to get
    // its top left corner: a centre of (450, 300) and a spinner of 40 by 40 give (430, 280).
    const QPoint centre = area->mapTo(this, area->rect().center());
    showLoading(centre - QPoint(_loadingWidget->width() / 2, _loadingWidget->height() / 2));
}

void CircleDiskDialog::initCloudDisk()
{
    _shadowLabel = new QLabel(this);
    // Stretched without regard to its proportions, so that the picture fills the label's fixed 880
    // by 499 exactly.
    _shadowLabel->setPixmap(
        QPixmap(kImages + QStringLiteral("cloud_shadow.png")).scaled(880, 499, Qt::IgnoreAspectRatio));
    _shadowLabel->setFixedSize(880, 499);
    _shadowLabel->move(10, 70);
    _shadowLabel->hide();

    UserManager *user = UserManager::sharedInstance();
    connect(user, &UserManager::cdFlowActionCountChanged, this, &CircleDiskDialog::hasNewDynamic);
    // The signal reports later changes only; without this call the button would have no picture
    // until the first one.
    hasNewDynamic();

    // setModel replaces a view's selection model: the lists' connections follow it.
    _orgCircleModel = new CircleListModel(0, this);
    _ui->_org_listView->setModel(_orgCircleModel);
    _groupCircleModel = new CircleListModel(1, this);
    _ui->_group_listView->setModel(_groupCircleModel);

    TitleBarForm *tabs = _titleBar->ui.get();
    connect(tabs->cloudDiskButton, &QAbstractButton::clicked, this, &CircleDiskDialog::cloudDiskBtnClicked);
    connect(tabs->syncDiskButton, &QAbstractButton::clicked, this, &CircleDiskDialog::syncDiskBtnClicked);
    connect(tabs->chatButton, &QAbstractButton::clicked, this, &CircleDiskDialog::chatBtnClicked);

    AddressBarButton *breadcrumb = _ui->_addressBarWidget->buttonRow();
    // A click on a folder and a choice from its menu both mean going to that folder, so they share
    // a slot.
    connect(breadcrumb, &AddressBarButton::itemBtnClicked, this, &CircleDiskDialog::jumpToItemFolder);
    connect(breadcrumb, &AddressBarButton::itemMenuClicked, this, &CircleDiskDialog::jumpToItemFolder);
    connect(_ui->_backButton, &QPushButton::clicked, this, &CircleDiskDialog::backToParentFolder);
    connect(_ui->_updateBtn, &QPushButton::clicked, this, &CircleDiskDialog::updateCurrentFolder);
    connect(_ui->_cloudDisk_btn, &QPushButton::clicked, this, &CircleDiskDialog::currentDiskBtnClicked);
    for (QListView *circles : {_ui->_org_listView, _ui->_group_listView}) {
        // currentChanged also fires when the arrow keys or the program move the current row.
        // activated comes from the user opening a row, even one that is already current, so
        // neither signal can replace the other.
        connect(circles->selectionModel(), &QItemSelectionModel::currentChanged, this,
                &CircleDiskDialog::currentDiskChanged);
        connect(circles, &QListView::activated, this, &CircleDiskDialog::diskClicked);
    }

    // The finish and fail signals of all three models are connected before anything is loaded. A
    // failed circle list closes the window, whereas the resource model has a failure slot of its
    // own.
    connect(_iconDelegate, &CloudDiskItemDelegate::selectedFilePos, this, &CircleDiskDialog::saveLastSelectFilePos);
    connect(_resourceModel, &AbstractHTTPRequestItemModel::modelDidFinishLoad, this,
            &CircleDiskDialog::resourceModelDidFinishLoad);
    connect(_resourceModel, &AbstractHTTPRequestItemModel::modelDidFailLoad, this,
            &CircleDiskDialog::resourceModelDidFailLoad);
    connect(_orgCircleModel, &AbstractHTTPRequestItemModel::modelDidFinishLoad, this,
            &CircleDiskDialog::systemCircleModelDidFinishLoad);
    connect(_orgCircleModel, &AbstractHTTPRequestItemModel::modelDidFailLoad, this,
            &CircleDiskDialog::circleModelDidFailLoad);
    connect(_groupCircleModel, &AbstractHTTPRequestItemModel::modelDidFinishLoad, this,
            &CircleDiskDialog::userCircleModelDidFinishLoad);
    connect(_groupCircleModel, &AbstractHTTPRequestItemModel::modelDidFailLoad, this,
            &CircleDiskDialog::circleModelDidFailLoad);

    // It also shows the server's messages, which it keeps plain.
    _actionResultTip = new ActionResultTip(QSize(690, 28), QPoint(0, 0), QStringLiteral("删除成功"), _ui->_resourceListView);
    _actionResultTip->setObjectName(QStringLiteral("_actionResultTip"));

    // Started only now that its signals are connected, so that an answer delivered at once is not
    // missed. Of the three models, this is the one this method loads itself.
    _orgCircleModel->load(kListingCachePolicy, false);

    // Nothing is selected yet.
    _ui->_download_widget->setEnabled(false);
    _ui->_more_widget->setEnabled(false);

    _ui->_discussMemberWidget->hide();

    // Controls whose commands are not built yet stay disabled; each is enabled where it gets
    // connected.
    for (QWidget *notYetWired : std::initializer_list<QWidget *>{_ui->_myShareDisk_btn, _ui->_taShareDisk_btn,
                                                                 _ui->_outerLink_btn, _ui->_recycle_btn})
        notYetWired->setEnabled(false);

    // These steps have to follow the loop above: a control enabled by one of them would be
    // switched off again if the loop ran later. They also rely on the form, the models and the
    // result tip already being there.
    initTransferPanel();
    initTransferStarts();
    initItemCommands();
    initChatPage();
    initSyncPageWiring();
    initShareViews();
    initLinksAndRecycle();
    initEventFilter();
}
