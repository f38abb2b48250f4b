/*
 * Builds the settings window and keeps the first two pages in step with the navigation lists
 * beside them. A list entry and its section share one number: choosing an entry scrolls the page
 * to that section, and the wheel or a released scroll bar, seen by the event filter, selects the
 * entry of the section at the scroll position. The constructor creates the form first, fills the
 * lists and only then connects them, so opening the window scrolls nothing. The destructor stores
 * pending changes while the form can still be read.
 */
#include "PreferenceDialog.h"

#include "FilterFormatModel.h"
#include "PreferenceDelegate.h"
#include "ui_PreferenceDialog.h"

#include <QNetworkAccessManager>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QThread>
#include <QWheelEvent>

// The pictures are compiled into this static library; naming the initialiser keeps the linker
// from dropping them. Outside the anonymous namespace: the macro declares a global function.
static void initPreferenceResources()
{
    // The initialiser of a local static runs once per process, so a dialog opened later does not
    // register the pictures again.
    static const bool done = [] {
        Q_INIT_RESOURCE(preferences);
        return true;
    }();
    Q_UNUSED(done)
}

namespace {

// The contents widget's coordinates of a section's first and last row.
int sectionTop(QWidget *section, QWidget *contents)
{
    return section->mapTo(contents, QPoint(0, 0)).y();
}

// The last row is inclusive: a section at y = 100 with a height of 50 ends at 149, and the next
// one can begin at 150.
int sectionBottom(QWidget *section, QWidget *contents)
{
    return section->mapTo(contents, section->rect().bottomLeft()).y();
}

int sectionAt(const QList<QWidget *> &sections, QWidget *contents, int y)
{
    for (int i = 0; i < sections.size(); ++i) {
        if (sectionTop(sections.at(i), contents) <= y && y <= sectionBottom(sections.at(i), contents))
            return i;
    }
    // A position between two sections ends here too: with sections at 0 to 99 and 110 to 199, y =
    // 105 gives 0.
    return 0;
}

QStandardItemModel *navigationModel(const QStringList &texts, QObject *parent)
{
    auto *model = new QStandardItemModel(parent);
    for (const QString &text : texts)
        model->appendRow(new QStandardItem(text)); // owned by the model
    return model;
}

} // namespace

PreferenceDialog::PreferenceDialog(QWidget *parent)
    : BaseDialog(parent)
    , ui(new Ui_PreferenceDialog)
{
    // Comes before the first use of a ":/images" path, which Qt can resolve only once its resource
    // is registered.
    initPreferenceResources();
    setTitle(QStringLiteral("设置"));
    setTitleIcon(QStringLiteral(":/images/dialoglogo/setup_logo.png"), QSize(32, 32));
    setTitleBarBackground(QStringLiteral(":/images/base/frame/frame_titlebar.png"));
    setTitleBarHeight(60);
    // Creates the widgets behind the ui pointers; nothing above this line may use them.
    ui->setupUi(addFormHolder());

    // Scroll areas and bars are watched to update the lists, the controls to keep the wheel from
    // changing them, and the two line edits to capture hot keys. A control added here also needs
    // its branch in eventFilter().
    for (QObject *watched : std::initializer_list<QObject *>{
             ui->scrollAreaWidgetContents, ui->scrollAreaWidgetContents_2,
             ui->_scrollArea_Basic->verticalScrollBar(), ui->_scrollArea_Sync->verticalScrollBar(),
             ui->_proxyType, ui->_testConnectionButton, ui->_transferThreadCount, ui->_addFormat,
             ui->_deleteFormat, ui->_captureScreenLineEdit, ui->_getMsgLineEdit})
        watched->installEventFilter(this);
    const QRegularExpression oneLetterOrDigit(QStringLiteral("[a-zA-Z0-9]"));
    ui->_captureScreenLineEdit->setValidator(new QRegularExpressionValidator(oneLetterOrDigit, this));
    ui->_getMsgLineEdit->setValidator(new QRegularExpressionValidator(oneLetterOrDigit, this));

    initNavigation();
    _testNetworkManager = new QNetworkAccessManager(this);
    loadGeneralSettings();
    loadProxySettings();
    loadHotKeys();
    // setModel() gives a view a new selection model, so this connection has to follow
    // initNavigation().
    connect(ui->_itemsView_Basic->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &PreferenceDialog::basicItemChanged);

    ui->_scrollArea_Sync->verticalScrollBar()->setSingleStep(5);
    connect(ui->_itemsView_Sync->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &PreferenceDialog::syncItemChanged);
    initSyncPage();
    initFilterSection();
    initTransferPage();
}

PreferenceDialog::~PreferenceDialog()
{
    // Reads its values through ui, so it has to run before ui is deleted.
    saveSettings();
    if (_sizeWorker) {
        // The count only reads the file system; it notices the flag within one entry.
        *_sizeCancel = true;
        // Blocks until the thread has ended, so that it does not outlive the dialog. Whoever sets
        // _sizeWorker must set _sizeCancel as well, because the flag is written without a null
        // check.
        _sizeWorker->wait();
    }
    delete ui;
}

// The three pages' buttons and navigation lists; the lists share one delegate.
void PreferenceDialog::initNavigation()
{
    showPage(0);
    for (QPushButton *button : pageButtons())
        connect(button, &QPushButton::clicked, this, &PreferenceDialog::tabChanged);
    ui->_scrollArea_Basic->verticalScrollBar()->setSingleStep(5);

    // A view does not take ownership of its delegate, so the dialog is the parent and one object
    // can serve all three lists.
    _navigationDelegate = new PreferenceDelegate(this);
    const auto setUp = [this](QListView *list, const QStringList &texts) {
        list->setModel(navigationModel(texts, this));
        list->setItemDelegate(_navigationDelegate);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // The first entry starts out current and selected, matching a page that opens at scroll
        // position 0.
        const QModelIndex first = list->model()->index(0, 0);
        list->selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect);
    };
    // The order must match basicSections(), because the row number is used as the section index:
    // row 3, "网络设置", leads to widget_netsetup. The sync list depends on syncSections() in the same
    // way.
    setUp(ui->_itemsView_Basic, {QStringLiteral("登录"), QStringLiteral("帐户信息"), QStringLiteral("密码修改"),
                                 QStringLiteral("网络设置"), QStringLiteral("声音提醒"), QStringLiteral("软件更新"),
                                 QStringLiteral("全局热键"), QStringLiteral("加速键")});
    setUp(ui->_itemsView_Sync, {QStringLiteral("同步目录"), QStringLiteral("同步线程"), QStringLiteral("文件过滤")});
    setUp(ui->_itemsView_FileTransfer, {QStringLiteral("文件管理")});
}

QList<QWidget *> PreferenceDialog::basicSections() const
{
    return {ui->widget_login, ui->widget_account, ui->widget_changepassword, ui->widget_netsetup,
            ui->widget_voice, ui->widget_softupdate, ui->widget_hotkey, ui->widget_acceleratorkey};
}

QList<QWidget *> PreferenceDialog::syncSections() const
{
    return {ui->widget_syncdir, ui->widget_syncthread, ui->widget_syncfilter};
}

// The page of the stacked widget and the one checked button above it.
void PreferenceDialog::showPage(int page)
{
    ui->_stackedWidget->setCurrentIndex(page);
    const QList<QPushButton *> buttons = pageButtons();
    for (int i = 0; i < buttons.size(); ++i)
        buttons.at(i)->setChecked(i == page);
}

QList<QPushButton *> PreferenceDialog::pageButtons() const
{
    // The position in this list is the page number in the stacked widget, so the order here
    // decides which page a button opens.
    return {ui->_basicSetupBtn, ui->_syncSetupBtn, ui->_fileTransferBtn};
}

void PreferenceDialog::showSyncSettings()
{
    showPage(1);
    ui->_scrollArea_Sync->verticalScrollBar()->setValue(0);
}

void PreferenceDialog::showTransferSettings()
{
    showPage(2);
}

void PreferenceDialog::setDiskProbe(DiskProbe probe)
{
    _diskProbe = std::move(probe);
}

int PreferenceDialog::basicSectionAt(int y) const
{
    return sectionAt(basicSections(), ui->scrollAreaWidgetContents, y);
}

int PreferenceDialog::syncSectionAt(int y) const
{
    return sectionAt(syncSections(), ui->scrollAreaWidgetContents_2, y);
}

void PreferenceDialog::tabChanged()
{
    // The clicked button is checked again, so a click on the checked button leaves it checked.
    const int page = pageButtons().indexOf(qobject_cast<QPushButton *>(sender()));
    // indexOf() gives -1 when the sender is none of the three buttons; page 2 is shown then.
    showPage(page < 0 ? 2 : page);
}

// Runs for a user's choice and also when followScroll() moves the highlight. The row is -1 when
// the list has no current entry, and then nothing scrolls.
void PreferenceDialog::scrollToSection(QScrollBar *bar, const QList<QWidget *> &sections, QWidget *contents, int row)
{
    // The entry of the section already at the scroll position leaves the page where it is.
    if (row < 0 || row >= sections.size() || row == sectionAt(sections, contents, bar->value()))
        return;
    // The bar limits the value to its range: with a maximum of 600, a section that begins at 800
    // scrolls the page to 600 only.
    bar->setValue(sectionTop(sections.at(row), contents));
}

void PreferenceDialog::basicItemChanged(QModelIndex current, QModelIndex)
{
    scrollToSection(ui->_scrollArea_Basic->verticalScrollBar(), basicSections(), ui->scrollAreaWidgetContents,
                    current.row());
}

void PreferenceDialog::syncItemChanged(QModelIndex current, QModelIndex)
{
    scrollToSection(ui->_scrollArea_Sync->verticalScrollBar(), syncSections(), ui->scrollAreaWidgetContents_2,
                    current.row());
}

void PreferenceDialog::followScroll(QScrollBar *bar, const QList<QWidget *> &sections, QWidget *contents,
                                    QAbstractItemView *list)
{
    // The entry is the section at the position the bar has now; choosing it does not scroll
    // (it is the section at that position), so the highlight never moves the page.
    const QModelIndex entry = list->model()->index(sectionAt(sections, contents, bar->value()), 0);
    list->selectionModel()->setCurrentIndex(entry, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Current);
}

bool PreferenceDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The hot-key fields are handled completely by hotKeyEvent(), whose result decides whether the
    // field still sees the event.
    if (watched == ui->_captureScreenLineEdit || watched == ui->_getMsgLineEdit)
        return hotKeyEvent(watched, event);

    QScrollBar *basicBar = ui->_scrollArea_Basic->verticalScrollBar();
    QScrollBar *syncBar = ui->_scrollArea_Sync->verticalScrollBar();
    const QEvent::Type type = event->type();
    // The list is updated without consuming the event, which goes on to the base class below.
    if ((type == QEvent::Wheel && watched == ui->scrollAreaWidgetContents)
        || (type == QEvent::MouseButtonRelease && watched == basicBar))
        followScroll(basicBar, basicSections(), ui->scrollAreaWidgetContents, ui->_itemsView_Basic);
    else if ((type == QEvent::Wheel && watched == ui->scrollAreaWidgetContents_2)
             || (type == QEvent::MouseButtonRelease && watched == syncBar))
        followScroll(syncBar, syncSections(), ui->scrollAreaWidgetContents_2, ui->_itemsView_Sync);

    if (type == QEvent::Wheel) {
        // The wheel over these controls scrolls their page and never changes them.
        QScrollBar *bar = nullptr;
        if (watched == ui->_proxyType || watched == ui->_testConnectionButton)
            bar = basicBar;
        else if (watched == ui->_transferThreadCount || watched == ui->_addFormat || watched == ui->_deleteFormat)
            bar = syncBar;
        if (bar) {
            // A usual wheel notch is 120, so it moves the page by 15: turning down gives -120 and
            // adds 15 to the value. The bar keeps the result within its range.
            bar->setValue(bar->value() - static_cast<QWheelEvent *>(event)->angleDelta().y() / 8);
            // Consumes the event, so that the combo box or button under the pointer does not get
            // it.
            return true;
        }
    }
    return BaseDialog::eventFilter(watched, event);
}

void PreferenceDialog::saveSettings()
{
    saveProxySettings();
    saveFilterFormats();
}
