// The settings dialog's frame, signed in to the demo account: the form as data (names,
// classes, texts, states, sizes), the navigation between entries and sections on both
// scrolled pages, the wheel over controls, the page buttons, and that opening and closing an
// untouched dialog stores nothing but the proxy record it loaded.
#include "AppPaths.h"
#include "AppSettings.h"
#include "DemoAccounts.h"
#include "GlobalDatabase.h"
#include "PreferenceDialog.h"
#include "PreferenceTestKit.h"
#include "SecretStore.h"
#include "SessionFixture.h"
#include "ShellHelpers.h"
#include "TitleBar.h"
#include "TitleBarForm.h"
#include "UserDatabase.h"
#include "UserManager.h"
#include "WidgetPixels.h"
#include "ui_PreferenceDialog.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QNetworkProxy>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QtTest>

#include <memory>

namespace {

// formObjects skips the text comparison for a row that carries this value, but still compares the
// class name and the state string.
const QString kAny = QStringLiteral("*"); // a value the section's loader fills in: not compared here

// What the form table says of a widget: button, label and check texts, a line edit's
// placeholder, a combo's or list's entries joined by "|".
QString textOf(QWidget *widget)
{
    // A line edit is described by its placeholder, not its content, so loaded values stay out of
    // the table. The proxy saved in initTestCase has the user "u", and the _user row can still
    // expect an empty text.
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        return edit->placeholderText();
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return button->text();
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->text();
    QStringList entries;
    if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        for (int i = 0; i < combo->count(); ++i)
            entries << combo->itemText(i);
        return entries.join(QLatin1Char('|'));
    }
    if (auto *list = qobject_cast<QListView *>(widget)) {
        // The model is tested on each turn because a view without one returns null; such a list
        // gives an empty string. Subclasses of QListView take this branch too, since qobject_cast
        // accepts derived classes.
        for (int row = 0; list->model() && row < list->model()->rowCount(); ++row)
            entries << list->model()->index(row, 0).data().toString();
        return entries.join(QLatin1Char('|'));
    }
    // Plain widgets, stacked widgets and scroll areas end here. A null QString compares equal to
    // an empty one, so their rows can pass QString() as the expected text.
    return QString();
}

// The states the form tables name. A check box's or radio button's check comes from the
// stored value (its section's tests), so only page buttons report "checked".
QString stateOf(QWidget *widget)
{
    // The words are appended in a fixed order and the joined string is compared as a whole, so a
    // table row must list them in the order of the tests below. "checkable,checked,flat,nofocus"
    // matches; the same words in another order would fail.
    QStringList state;
    // isEnabled() is also false when a parent widget is disabled, so "disabled" can come from an
    // enclosing widget as well as from the control itself.
    if (!widget->isEnabled())
        state << QStringLiteral("disabled");
    if (auto *button = qobject_cast<QPushButton *>(widget)) {
        if (button->isCheckable())
            state << QStringLiteral("checkable");
        if (button->isChecked())
            state << QStringLiteral("checked");
        if (button->isFlat())
            state << QStringLiteral("flat");
    }
    // The focus policy is reported for buttons and combos alone. Labels and plain widgets have
    // Qt::NoFocus by default, so without this condition the word would turn up in rows where it
    // says nothing.
    if ((qobject_cast<QAbstractButton *>(widget) || qobject_cast<QComboBox *>(widget))
        && widget->focusPolicy() == Qt::NoFocus)
        state << QStringLiteral("nofocus");
    if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        if (edit->isReadOnly())
            state << QStringLiteral("readonly");
        if (edit->echoMode() == QLineEdit::Password)
            state << QStringLiteral("password");
    }
    if (widget->contextMenuPolicy() == Qt::NoContextMenu)
        state << QStringLiteral("nocontextmenu");
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        // The whole alignment value is compared, so a label counts as centred when it is centred
        // both ways and has no other flag. Qt's default, left and vertically centred, does not
        // match.
        if (label->alignment() == Qt::AlignCenter)
            state << QStringLiteral("centred");
    }
    if (auto *list = qobject_cast<QListView *>(widget)) {
        if (list->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
            state << QStringLiteral("scrollbaroff");
        if (list->selectionMode() == QAbstractItemView::ExtendedSelection)
            state << QStringLiteral("extended");
    }
    if (auto *area = qobject_cast<QScrollArea *>(widget)) {
        if (area->widgetResizable())
            state << QStringLiteral("resizable");
    }
    return state.join(QLatin1Char(','));
}

// A bundle of pointers into one dialog's form, so that the same test code can run on either
// scrolled page. It owns nothing and must not outlive the dialog it was taken from.
struct Page
{
    QListView *list;
    QScrollBar *bar;
    QWidget *contents;
    // The position in this list is also the row in the navigation list: topOf looks a section up
    // here with the number that choose passes to the list. Both orders have to change together.
    QList<QWidget *> sections;
};

// Page 0 is the general page and any other number gives the sync page. The sections are written
// out by hand in the order of the navigation entries, so a new section has to be added here at the
// same position as its entry in the list.
Page pageOf(PreferenceDialog &dialog, int page)
{
    Ui_PreferenceDialog *ui = dialog.form();
    if (page == 0)
        return {ui->_itemsView_Basic, basicPageBar(dialog), ui->scrollAreaWidgetContents,
                {ui->widget_login, ui->widget_account, ui->widget_changepassword, ui->widget_netsetup, ui->widget_voice,
                 ui->widget_softupdate, ui->widget_hotkey, ui->widget_acceleratorkey}};
    return {ui->_itemsView_Sync, syncPageBar(dialog), ui->scrollAreaWidgetContents_2,
            {ui->widget_syncdir, ui->widget_syncthread, ui->widget_syncfilter}};
}

// The result is measured inside the scrolled contents widget, not on the visible part, so it stays
// the same while the page scrolls and can be compared directly with the scroll bar's value. It
// needs a finished layout, so showOn comes first.
int topOf(const Page &page, int section)
{
    return page.sections.at(section)->mapTo(page.contents, QPoint(0, 0)).y();
}

// Sets the current row through the view, as a program would, without a mouse event. Choosing the
// row that is already current changes nothing and sends no change signal, so tests first move to
// another row.
void choose(const Page &page, int row)
{
    page.list->setCurrentIndex(page.list->model()->index(row, 0));
}

// Sends one wheel event with a vertical angle of delta to the widget's centre. sendEvent delivers
// it before returning, so the caller can check the scroll bar on the next line. A usual mouse
// wheel gives 120 for one notch; a negative value turns it towards the user.
void wheel(QWidget *widget, int delta)
{
    const QPointF at = QRectF(widget->rect()).center();
    QWheelEvent event(at, widget->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// The dialog shown (so its layouts have sizes) on the given page.
void showOn(PreferenceDialog &dialog, int page)
{
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Page 0 needs no call, because the tests take the general page to be the one the dialog opens
    // on. Any other page than 1 would leave the dialog there as well.
    if (page == 1)
        dialog.showSyncSettings();
    // Lets posted layout requests run after the page change, so that the section positions and the
    // bar's range are settled before a test reads them.
    QCoreApplication::processEvents();
}

QStringList keysOf(const QString &iniPath)
{
    QSettings settings(iniPath, QSettings::IniFormat);
    return settings.allKeys();
}

} // namespace

// One signed-in session serves the whole run, while each test builds its own dialog, so a page's
// scroll position or highlight cannot leak into the next test. The page tests share a path: showOn
// gives the dialog real sizes, pageOf collects the list, bar and sections of one page, then choose
// or wheel acts and the bar and the current row are compared.
class PreferenceFormTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void formObjects_data();
    void formObjects();
    void sizes();
    void navigationPictures();
    void navigation_data();
    void navigation();
    void entryOfTheSectionInViewStays();
    void scrollFollowsHighlight_data();
    void scrollFollowsHighlight();
    void wheelForwarding_data();
    void wheelForwarding();
    void pageButtons();
    void openingWritesNothing();

private:
    // Set in initTestCase and dropped in cleanupTestCase, so the stored proxy and the hot keys
    // chosen at the start stay in force for all the tests.
    std::unique_ptr<SessionFixture> _fixture;
};

// Qt Test runs none of the tests when a check in here fails, so a missing server or a refused
// sign-in is reported once, not as a failure of each row. The steps build on each other: server,
// sign-in, key, then the values to be stored.
void PreferenceFormTest::initTestCase()
{
    _fixture = std::make_unique<SessionFixture>();
    QVERIFY(_fixture->startServer());
    QVERIFY(_fixture->signIn(QString::fromLatin1(DemoAccounts::DemoUser), QString::fromLatin1(DemoAccounts::Password)));
    // The key is loaded before the proxy is saved, because the record contains a password and
    // openingWritesNothing expects to find it protected in the settings.
    QVERIFY(SecretStore::loadKey());
    // Values the form rows rely on: an HTTP proxy without a host (its fields enabled, the
    // test button not) and no hot keys (no service is installed here).
    QVERIFY(gAppSaveProxySettings(QNetworkProxy(QNetworkProxy::HttpProxy, QString(), 8080, QStringLiteral("u"),
                                                QStringLiteral("secret-p"))));
    _fixture->session()->setCaptureScreenHotkey(0);
    _fixture->session()->setCaptureMsgHotkey(0);
}

void PreferenceFormTest::cleanupTestCase()
{
    _fixture.reset();
}

// The row's tag is the object name, and formObjects uses it to look the widget up. There is no
// separate name column, so changing a tag changes which widget is tested.
void PreferenceFormTest::formObjects_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("state");
    const auto row = [](const char *name, const char *className, const QString &text, const char *state = "") {
        QTest::newRow(name) << QString::fromLatin1(className) << text << QString::fromLatin1(state);
    };
    // The frame.
    row("PreferenceWidget", "QWidget", QString());
    // This is the one page button with "checked", because the dialog opens on the general page.
    // The two other buttons differ from it in that word alone.
    row("_basicSetupBtn", "QPushButton", QStringLiteral("基本设置"), "checkable,checked,flat,nofocus");
    row("_syncSetupBtn", "QPushButton", QStringLiteral("同步设置"), "checkable,flat,nofocus");
    row("_fileTransferBtn", "QPushButton", QStringLiteral("文件传输"), "checkable,flat,nofocus");
    row("_stackedWidget", "QStackedWidget", QString());
    row("page", "QWidget", QString());
    row("page_2", "QWidget", QString());
    row("page_3", "QWidget", QString());
    // The entries are compared in order, which also protects pageOf: its list of sections is
    // matched to these rows by position.
    row("_itemsView_Basic", "QListView", QStringLiteral("登录|帐户信息|密码修改|网络设置|声音提醒|软件更新|全局热键|加速键"),
        "scrollbaroff");
    row("_itemsView_Sync", "QListView", QStringLiteral("同步目录|同步线程|文件过滤"), "scrollbaroff");
    row("_itemsView_FileTransfer", "QListView", QStringLiteral("文件管理"), "scrollbaroff");
    row("_scrollArea_Basic", "QScrollArea", QString(), "resizable");
    row("scrollAreaWidgetContents", "QWidget", QString());
    row("_scrollArea_Sync", "QScrollArea", QString(), "resizable");
    row("scrollAreaWidgetContents_2", "QWidget", QString());
    row("scrollArea_3", "QScrollArea", QString(), "resizable");
    // The general page's sections, each titled with its navigation text.
    row("widget_login", "QWidget", QString());
    row("label_login", "QLabel", QStringLiteral("登录"));
    row("_autoStart", "QCheckBox", QStringLiteral("开机时启动书匣"));
    row("widget_account", "QWidget", QString());
    row("label_accountTitle", "QLabel", QStringLiteral("帐户信息"));
    row("_autoLogin", "QCheckBox", QStringLiteral("自动登录"));
    row("_label_account", "QLabel", kAny);
    row("widget_changepassword", "QWidget", QString());
    row("label_passwordTitle", "QLabel", QStringLiteral("密码修改"));
    row("_teOldPwd", "QLineEdit", QStringLiteral("当前密码"), "password,nocontextmenu");
    row("_teNewPwd", "QLineEdit", QStringLiteral("新密码"), "password,nocontextmenu");
    row("_teConfirmPwd", "QLineEdit", QStringLiteral("确认密码"), "password,nocontextmenu");
    row("_changePwdWarning", "QLabel", QStringLiteral("提示：密码为6到12位同时包含数字、字母或\n特殊字符(空格除外)，字母区分大小写"));
    row("_changePwd", "QPushButton", QStringLiteral("修改"));
    row("_clearPwd", "QPushButton", QStringLiteral("清空"));
    row("widget_netsetup", "QWidget", QString());
    row("label_netTitle", "QLabel", QStringLiteral("网络设置"));
    row("label_proxyType", "QLabel", QStringLiteral("代理类型："));
    // The position in the combo is not the number of the stored record. HTTP stands at index 2
    // here, while its record is kept under 3, the value of QNetworkProxy::HttpProxy, as
    // openingWritesNothing shows.
    row("_proxyType", "QComboBox", QStringLiteral("不使用代理|使用浏览器设置|HTTP|SOCKS5"), "nofocus,nocontextmenu");
    row("label_host", "QLabel", QStringLiteral("地    址："));
    row("label_port", "QLabel", QStringLiteral("端    口："));
    row("label_user", "QLabel", QStringLiteral("用 户 名："));
    row("label_password", "QLabel", QStringLiteral("密    码："));
    row("_hostName", "QLineEdit", QString(), "nocontextmenu");
    row("_port", "QLineEdit", QString(), "nocontextmenu");
    row("_user", "QLineEdit", QString(), "nocontextmenu");
    row("_password", "QLineEdit", QString(), "password,nocontextmenu");
    row("_testConnectionButton", "QPushButton", QStringLiteral("测试连接"), "disabled");
    row("_testResult", "QLabel", QString());
    row("widget_voice", "QWidget", QString());
    row("label_voiceTitle", "QLabel", QStringLiteral("声音提醒"));
    row("_messageSound", "QCheckBox", QStringLiteral("开启声音提醒"));
    row("widget_softupdate", "QWidget", QString());
    row("label_updateTitle", "QLabel", QStringLiteral("软件更新"));
    row("_updateVersion", "QPushButton", QStringLiteral("检测新版本"));
    row("_versionLabel", "QLabel", kAny);
    row("widget_hotkey", "QWidget", QString());
    row("label_hotkeyTitle", "QLabel", QStringLiteral("全局热键"));
    row("label_function", "QLabel", QStringLiteral("功能说明"));
    row("label_hotkeyColumn", "QLabel", QStringLiteral("热键"));
    row("_captureScreenWidget", "QWidget", QString());
    row("label_captureScreen", "QLabel", QStringLiteral("捕捉屏幕"));
    row("_captureScreenLineEdit", "QLineEdit", QString(), "nocontextmenu");
    row("_captureScreenLabel", "QLabel", QStringLiteral("正常"), "centred");
    row("_getMsgWidget", "QWidget", QString());
    row("label_getMsg", "QLabel", QStringLiteral("提取消息"));
    row("_getMsgLineEdit", "QLineEdit", QString(), "nocontextmenu");
    row("_getMsgLabel", "QLabel", QStringLiteral("正常"), "centred");
    row("widget_acceleratorkey", "QWidget", QString());
    row("label_acceleratorTitle", "QLabel", QStringLiteral("加速键"));
    row("label_sendMessage", "QLabel", QStringLiteral("会话中发送消息："));
    row("_ctrlRadioButton", "QRadioButton", QStringLiteral("按ctrl+enter键"));
    row("_enterRadioButton", "QRadioButton", QStringLiteral("按enter键"));
    // The sync page.
    row("widget_syncdir", "QWidget", QString());
    row("label_18", "QLabel", QStringLiteral("同步目录"));
    row("_syncFolderPathEdit", "QLineEdit", QStringLiteral("请输入同步目录"), "readonly,nocontextmenu");
    row("_changePathButton", "QPushButton", QStringLiteral("更改目录"));
    row("widget_syncthread", "QWidget", QString());
    row("label_20", "QLabel", QStringLiteral("同步线程"));
    row("label_21", "QLabel", QStringLiteral("同时同步的最大任务数"));
    // The class is compared by its exact name, so replacing the subclass with a plain QComboBox
    // would fail, although textOf reads the entries of both alike. Unlike _proxyType, this combo
    // accepts the focus.
    row("_transferThreadCount", "CloudDiskComboBox", QStringLiteral("1|2|3|4|5|6|7|8|9|10"));
    row("label_22", "QLabel", QStringLiteral("（重启后生效）"));
    row("widget_syncfilter", "QWidget", QString());
    row("label_23", "QLabel", QStringLiteral("文件过滤"));
    row("label_24", "QLabel", QStringLiteral("设置后，这台电脑对应的文件不会同步到云盘"));
    row("lineEdit", "QLineEdit", QStringLiteral("请输入不同步的文件格式，如 \"exe\""), "nocontextmenu");
    row("_addFormat", "QPushButton", QStringLiteral("添加"), "disabled");
    row("_resetFormat", "QPushButton", QStringLiteral("重置"));
    row("listView", "FilterListView", kAny, "extended");
    row("_deleteFormat", "QPushButton", QStringLiteral("删除"), "disabled");
    // The transfer page.
    row("widget_16", "QWidget", QString());
    row("label_32", "QLabel", QStringLiteral("文件管理"));
    row("label_33", "QLabel", QStringLiteral("默认把下载的文件保存到这些文件夹中"));
    row("_default_download", "QLineEdit", QStringLiteral("请输入默认路径"), "readonly,nocontextmenu");
    row("_changeDir", "QPushButton", QStringLiteral("更改目录"));
    row("_openDir", "QPushButton", QStringLiteral("打开文件夹"));
}

void PreferenceFormTest::formObjects()
{
    QFETCH(QString, className);
    QFETCH(QString, text);
    QFETCH(QString, state);
    // The dialog is built anew for each row and is not shown, so the states come from construction
    // and loading alone.
    PreferenceDialog dialog(nullptr);
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    auto *widget = dialog.findChild<QWidget *>(name);
    QVERIFY2(widget, qPrintable(name));
    // className() names the object's real class, not the QWidget type it was looked up with, so a
    // control of the wrong type is caught even if its text and state agree.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    if (text != kAny)
        QCOMPARE(textOf(widget), text);
    QCOMPARE(stateOf(widget), state);
}

void PreferenceFormTest::sizes()
{
    PreferenceDialog dialog(nullptr);
    showOn(dialog, 0);
    Ui_PreferenceDialog *ui = dialog.form();
    auto *form = dialog.findChild<QWidget *>(QStringLiteral("PreferenceWidget"));
    QVERIFY(form);
    // Minimum and maximum are the same size, which fixes the form: a layout with larger contents
    // cannot stretch it past 700 by 380.
    QCOMPARE(form->minimumSize(), QSize(700, 380));
    QCOMPARE(form->maximumSize(), QSize(700, 380));
    QCOMPARE(form->size(), QSize(700, 380));
    // The sync and transfer lists are measured while the general page is in front, so their width
    // has to hold without their page having been opened.
    for (QListView *list : {ui->_itemsView_Basic, ui->_itemsView_Sync, ui->_itemsView_FileTransfer}) {
        QCOMPARE(list->width(), 130);
        QCOMPARE(list->visualRect(list->model()->index(0, 0)).height(), 25);
    }
    QCOMPARE(ui->listView->height(), 180);

    auto *bar = dialog.findChild<TitleBar *>();
    QVERIFY(bar);
    QCOMPARE(bar->height(), 60);
    QCOMPARE(bar->ui->titleLabel->text(), QStringLiteral("设置"));
    QCOMPARE(bar->ui->titleIconLabel->size(), QSize(32, 32));
    QVERIFY(!bar->ui->titleIconLabel->pixmap(Qt::ReturnByValue).isNull());
}

// The selected entry carries the blue marker, the others the grey one.
void PreferenceFormTest::navigationPictures()
{
    PreferenceDialog dialog(nullptr);
    showOn(dialog, 0);
    QListView *list = dialog.form()->_itemsView_Basic;
    // The viewport is rendered, not the list with its frame, because visualRect answers in
    // viewport coordinates. The rectangles below can therefore be used on the image without an
    // offset.
    const QImage image = gTestRendered(*list->viewport());
    const QColor markerBlue(0x27, 0x60, 0x9d);
    const auto markerArea = [list](int row) {
        // Cuts a row down to the marker near its right end. For a row 130 wide and 25 high this
        // leaves 130 - 105 - 8 = 17 by 25 - 3 - 5 = 17 pixels.
        return list->visualRect(list->model()->index(row, 0)).adjusted(105, 3, -8, -5);
    };
    // Row 0 is expected to be selected without a call to choose, since the dialog opens on its
    // first entry. The count has a lower bound, not an exact value, so smoothed edges do not
    // matter.
    QVERIFY(gTestPixelsNear(image, markerArea(0), markerBlue) > 5);
    QCOMPARE(gTestPixelsNear(image, markerArea(1), markerBlue), 0);
    QVERIFY(gTestPixelsNear(image, markerArea(1), QColor(0xc8, 0xce, 0xd6)) > 5);
}

void PreferenceFormTest::navigation_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("entry");
    QTest::addColumn<bool>("reachesTop");
    // Indexed by navigation row. The last two general sections lie too close to the end of the
    // page: the bar reaches its maximum before their top gets to the upper edge.
    const bool reaches[] = {true, true, true, true, true, true, false, false};
    for (int entry = 0; entry < 8; ++entry)
        QTest::addRow("general %d", entry) << 0 << entry << reaches[entry];
    QTest::newRow("sync 0") << 1 << 0 << true;
    QTest::newRow("sync 1") << 1 << 1 << true;
    QTest::newRow("sync 2") << 1 << 2 << false;
}

// Choosing an entry puts its section at the top of the page, or scrolls as far as the page
// goes when the section cannot reach the top; the highlight stays on the chosen entry.
void PreferenceFormTest::navigation()
{
    QFETCH(int, page);
    QFETCH(int, entry);
    QFETCH(bool, reachesTop);
    PreferenceDialog dialog(nullptr);
    showOn(dialog, page);
    const Page p = pageOf(dialog, page);
    // A fresh dialog is already on the first entry, so choosing row 0 at once would change nothing
    // and prove nothing. Row 0 is therefore approached from row 1, and the others from row 0.
    choose(p, entry == 0 ? 1 : 0); // start from another section at the top
    choose(p, entry);
    // Checks the table against the real layout first. If a section grows or shrinks enough to
    // change the answer, the test stops here, not at a bar position that is harder to explain.
    QCOMPARE(topOf(p, entry) <= p.bar->maximum(), reachesTop);
    QCOMPARE(p.bar->value(), reachesTop ? topOf(p, entry) : p.bar->maximum());
    // General entries 6 and 7 both leave the bar at its maximum, so the position alone cannot tell
    // them apart. The highlight has to come from the choice, not be worked out again from the
    // scroll position.
    QCOMPARE(p.list->currentIndex().row(), entry);
    QVERIFY(p.list->selectionModel()->isRowSelected(entry, QModelIndex()));
    // Current row and selected rows are separate things in Qt, so both are compared; a second row
    // left selected would show here.
    QCOMPARE(p.list->selectionModel()->selectedRows().size(), 1);
}

// The entry of the section already at the scroll position leaves the page where it is.
void PreferenceFormTest::entryOfTheSectionInViewStays()
{
    PreferenceDialog dialog(nullptr);
    showOn(dialog, 0);
    const Page p = pageOf(dialog, 0);
    // Moves the highlight to another entry first. If row 3 were already current, choosing it below
    // would send no change and the test would pass without testing anything.
    choose(p, 5);
    // Three pixels past the section's top, so a jump back to the top would show as a difference of
    // 3.
    const int inside = topOf(p, 3) + 3;
    p.bar->setValue(inside);
    QCOMPARE(dialog.basicSectionAt(inside), 3);
    choose(p, 3);
    QCOMPARE(p.bar->value(), inside);
}

void PreferenceFormTest::scrollFollowsHighlight_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("release"); // a mouse release on the bar, else a wheel over the contents
    QTest::newRow("general, wheel") << 0 << false;
    QTest::newRow("general, bar released") << 0 << true;
    QTest::newRow("sync, wheel") << 1 << false;
    QTest::newRow("sync, bar released") << 1 << true;
}

// Scrolling the page highlights the entry of the section at the scroll position.
void PreferenceFormTest::scrollFollowsHighlight()
{
    QFETCH(int, page);
    QFETCH(bool, release);
    PreferenceDialog dialog(nullptr);
    showOn(dialog, page);
    const Page p = pageOf(dialog, page);
    int followed = 0;
    // Runs from the last section to the first because a fresh dialog already highlights row 0.
    // Going upwards, the first step would pass even if the highlight did not follow at all.
    for (int section = p.sections.size() - 1; section >= 0; --section) {
        // A section that cannot reach the top is left out: setValue would stop at the maximum,
        // where another section lies at the scroll position. navigation_data shows which ones: 6
        // and 7 on the general page, 2 on the sync page.
        if (topOf(p, section) > p.bar->maximum())
            continue;
        p.bar->setValue(topOf(p, section));
        if (release) {
            // A release without a press before it, so the bar keeps the value just set and the
            // highlight is what the event can change.
            QMouseEvent event(QEvent::MouseButtonRelease, QPointF(2, 2), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(p.bar, &event);
        } else {
            // A turn of 0 scrolls nothing by itself, so the position set above stays and the event
            // serves as the trigger for the highlight.
            wheel(p.contents, 0);
        }
        QCOMPARE(p.list->currentIndex().row(), section);
        QCOMPARE(p.list->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(p.bar->value(), topOf(p, section)); // the highlight never moves the page
        ++followed;
    }
    // Guards against a loop that skipped everything. The sync page gives exactly two, sections 1
    // and 0, which is why the limit is not higher.
    QVERIFY(followed >= 2);
}

void PreferenceFormTest::wheelForwarding_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("moved");
    const char *general[] = {"_proxyType", "_testConnectionButton"};
    const char *sync[] = {"_transferThreadCount", "_addFormat", "_deleteFormat"};
    for (const char *control : general) {
        // The bar moves against the sign of the turn: -120 / 8 is -15, and the value grows by 15.
        // Starting from 20, down ends at 35 and up at 5.
        QTest::addRow("%s down", control) << QString::fromLatin1(control) << 0 << -120 << 15;
        QTest::addRow("%s up", control) << QString::fromLatin1(control) << 0 << 120 << -15;
    }
    for (const char *control : sync) {
        QTest::addRow("%s down", control) << QString::fromLatin1(control) << 1 << -120 << 15;
        QTest::addRow("%s up", control) << QString::fromLatin1(control) << 1 << 120 << -15;
    }
    // delta / 8 truncates toward zero: a small turn moves nothing.
    QTest::newRow("_proxyType small") << QStringLiteral("_proxyType") << 0 << 7 << 0;
    // The negative turn tells truncation from rounding down: -7 / 8 rounded down would be -1 and
    // would move the bar by one.
    QTest::newRow("_transferThreadCount small") << QStringLiteral("_transferThreadCount") << 1 << -7 << 0;
}

// The wheel over these controls scrolls their page by delta/8 and never changes a combo.
void PreferenceFormTest::wheelForwarding()
{
    QFETCH(QString, control);
    QFETCH(int, page);
    QFETCH(int, delta);
    QFETCH(int, moved);
    PreferenceDialog dialog(nullptr);
    showOn(dialog, page);
    const Page p = pageOf(dialog, page);
    // Gives the start value of 20 room for 15 in both directions, so neither end of the bar can
    // cut a movement short and falsify the result.
    QVERIFY(p.bar->maximum() > 40);
    p.bar->setValue(20);
    auto *widget = dialog.findChild<QWidget *>(control);
    QVERIFY(widget);
    auto *combo = qobject_cast<QComboBox *>(widget);
    // Remembered because a QComboBox normally steps through its entries on a wheel turn. For a
    // button the -1 is a filler that is not compared.
    const int index = combo ? combo->currentIndex() : -1;
    wheel(widget, delta);
    QCOMPARE(p.bar->value(), 20 + moved);
    if (combo)
        QCOMPARE(combo->currentIndex(), index);
}

// A button shows its page and is the only one checked, also when it was checked already.
void PreferenceFormTest::pageButtons()
{
    PreferenceDialog dialog(nullptr);
    Ui_PreferenceDialog *ui = dialog.form();
    QPushButton *buttons[] = {ui->_basicSetupBtn, ui->_syncSetupBtn, ui->_fileTransferBtn};
    // Both 1 and 0 are clicked twice in a row: a plain checkable button would switch itself off on
    // the second click. Page 2 is reached from page 1 and from page 0.
    for (int clicked : {1, 1, 2, 0, 0, 2}) {
        buttons[clicked]->click();
        QCOMPARE(ui->_stackedWidget->currentIndex(), clicked);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(buttons[i]->isChecked(), i == clicked);
    }
}

// Building the dialog stores nothing; destroying it untouched writes back only the proxy
// record it loaded, with the same values and the password still protected, and no filter rows.
void PreferenceFormTest::openingWritesNothing()
{
    // Creates the autostart entry before the snapshot, so there is a real file whose change would
    // be noticed.
    gAppSetAutoRun(true);
    QVERIFY(gAppIsAutoRun());
    const QString settingsPath = AppSettings().fileName();
    const QString configPath = ConfigIniSettings::pathForWriting();
    const QString autostartPath = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart/vek.desktop");
    const QString globalPath = GlobalDatabase::databasePath();
    const QString userPath = gAppUserDatabasePath();
    QStringList userFilters, serverFilters;
    {
        // A warm-up open: a schema step of a first open is not the dialog's (the session
        // opened the global database at sign-in).
        UserDatabase user;
        userFilters = user.selectFilterFormatItems(0);
        serverFilters = user.selectFilterFormatItems(1);
    }
    // Reads the files again on each call. The order of the list matters, because the checks refer
    // to the autostart entry as index 2.
    const auto snapshot = [&] {
        return QStringList{fileDigest(settingsPath), fileDigest(configPath), fileDigest(autostartPath),
                           fileDigest(globalPath), fileDigest(userPath)};
    };
    const QStringList before = snapshot();
    // Without this check, a missing autostart entry could look the same before and after, and the
    // comparison would prove nothing.
    QVERIFY(!before.at(2).isEmpty());
    // A digest cannot show a rewrite with identical bytes, so the write counter is compared along
    // with it.
    const quint64 generation = ConfigIniSettings::writeGeneration();
    // The values are copied into a map now, because QSettings objects for the same file share
    // their data within a process. Read later, this object would already show what the dialog
    // wrote.
    QSettings stored(settingsPath, QSettings::IniFormat);
    QVariantMap storedValues;
    for (const QString &key : stored.allKeys())
        storedValues.insert(key, stored.value(key));

    {
        // The inner block ends the dialog's life before the settings are compared. What is checked
        // inside it concerns building the dialog, what follows it concerns destroying it.
        PreferenceDialog dialog(nullptr);
        QCoreApplication::processEvents();
        QCOMPARE(snapshot(), before);
        QCOMPARE(ConfigIniSettings::writeGeneration(), generation);
    }

    QSettings after(settingsPath, QSettings::IniFormat);
    // Keys from both sides are visited, so an added key and a removed one are both noticed: the
    // missing side yields an invalid value that differs. A key present in both is looked at twice,
    // which does no harm.
    for (const QString &key : after.allKeys() + storedValues.keys()) {
        if (after.value(key) == storedValues.value(key))
            continue;
        // The loaded HTTP record written back: the same values (a protected password may be
        // protected anew, so it is compared by what it reads back).
        QVERIFY2(key == QLatin1String("ProxyType") || key.startsWith(QLatin1String("Proxies/3/")), qPrintable(key));
        if (key == QLatin1String("Proxies/3/Password"))
            QVERIFY(SecretStore::isProtected(after.value(key).toString()));
        else
            QCOMPARE(after.value(key), storedValues.value(key));
    }
    // Index 3 is the value of QNetworkProxy::HttpProxy, the type saved in initTestCase. Reading
    // through the application's own function shows that the record still gives back the plain
    // password.
    QCOMPARE(gAppNetworkProxy(3).password(), QStringLiteral("secret-p"));
    QCOMPARE(gAppNetworkProxy(3).port(), quint16(8080));
    UserDatabase user;
    QCOMPARE(user.selectFilterFormatItems(0), userFilters);
    QCOMPARE(user.selectFilterFormatItems(1), serverFilters);
    QCOMPARE(fileDigest(autostartPath), before.at(2));
    gAppSetAutoRun(false);
}

QTEST_MAIN(PreferenceFormTest)
#include "tst_preferenceform.moc"
