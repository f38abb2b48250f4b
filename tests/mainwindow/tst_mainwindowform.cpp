// The main window's designer form: every widget, layout and page the window's slots reach by
// name exists with its class, the form starts on the pages the window relies on, and its texts,
// tool tips and fonts are those a user should see.
#include "AddressBarButton.h"
#include "AddressBarWidget.h"
#include "FrameLook.h"
#include "MainWindowLook.h"
#include "WidgetPixels.h"
#include "ui_CloudDiskWidget.h"

#include <QLabel>
#include <QListView>
#include <QStandardItemModel>
#include <QtTest>

#include <memory>

namespace {

// Rows are plain literals, so the table costs no QObject. A row fails if either the name is
// missing from the form or the object found under it has another class, so renaming or promoting a
// widget in the form means editing its row here too.
struct FormObject
{
    // Object name to look up; it also serves as the tag of the test row, so a failure names the
    // widget.
    const char *name;
    // The exact run-time class, not a base class: a widget promoted from QPushButton to
    // CloudDiskButton has to be listed as CloudDiskButton.
    const char *className;
};

// Object name and class of everything the window and the later pages reach by name. Widgets of
// subsystems that come later stand as the Qt class they derive from until they are promoted.
const FormObject formTable[] = {
    {"verticalLayout_20", "QVBoxLayout"}, {"_cloud_stackedWidget", "QStackedWidget"},
    // Cloud-disk page: toolbar, address row, disk column, file area, bottom bar, transfer panel.
    {"page", "QWidget"}, {"_clouddisk_widget", "QWidget"}, {"gridLayout", "QGridLayout"},
    {"_cloudTop_stackedWidget", "QStackedWidget"}, {"page_9", "QWidget"}, {"widget_4", "QWidget"},
    {"_upload_cloud_btn", "QPushButton"}, {"_uploadMenu_btn", "QPushButton"}, {"_download_widget", "QWidget"},
    {"_download_cloud_btn", "QPushButton"}, {"_downloadMenu_btn", "QPushButton"},
    {"_newFolder_cloud_btn", "QPushButton"}, {"_new_widget", "QWidget"}, {"_new_cloud_btn", "QPushButton"},
    {"_newMenu_btn", "QPushButton"}, {"_more_widget", "QWidget"}, {"_more_cloud_btn", "QPushButton"},
    {"_moreMenu_btn", "QPushButton"}, {"page_10", "QWidget"}, {"_myShareCancelBtn", "QPushButton"},
    {"page_13", "QWidget"}, {"_taShareDownloadWidget", "QWidget"}, {"_taShareDownload_btn", "QPushButton"},
    {"_taShareMenu_btn", "QPushButton"}, {"page_16", "QWidget"}, {"_addDate_btn", "QPushButton"},
    {"_updateNumber_btn", "QPushButton"}, {"_cancelOuterLink_btn", "QPushButton"}, {"page_18", "QWidget"},
    {"_recycleWidget", "QWidget"}, {"_restoreFile_btn", "QPushButton"}, {"_deleteFile_btn", "QPushButton"},
    {"_clearRecycle_btn", "QPushButton"}, {"_recycleUsedSpacelabel", "QLabel"},
    {"horizontalLayout_11", "QHBoxLayout"}, {"widget_3", "QWidget"}, {"_backButton", "QPushButton"},
    {"_addressBarWidget", "AddressBarWidget"}, {"page_11", "QWidget"}, {"page_12", "QWidget"},
    {"_updateBtn", "QPushButton"}, {"_fileListMenu_btn", "QPushButton"}, {"_taShare_widget", "QWidget"},
    {"_taShare_lineEdit", "QLineEdit"}, {"_taShare_btn", "QPushButton"}, {"widget_6", "QWidget"},
    {"_leftDisk_ScrollArea", "QScrollArea"}, {"scrollAreaWidgetContents_3", "QWidget"},
    {"verticalLayout_2", "QVBoxLayout"}, {"_cloudDisk_btn", "CloudDiskButton"},
    {"_syncDisk_btn", "CloudDiskButton"}, {"line_11", "QFrame"}, {"_myShareDisk_btn", "CloudDiskButton"},
    {"_taShareDisk_btn", "CloudDiskButton"}, {"_outerLink_btn", "CloudDiskButton"}, {"line_12", "QFrame"},
    {"_recycle_btn", "CloudDiskButton"}, {"label", "QLabel"}, {"line_8", "QFrame"},
    {"_org_listView", "QListView"}, {"label_2", "QLabel"}, {"line_5", "QFrame"},
    {"_group_listView", "QListView"}, {"_resourceView_stackedWidget", "QStackedWidget"},
    {"page_14", "QWidget"}, {"_resourceListView", "CloudDiskView"}, {"page_15", "QWidget"},
    {"_taShareListView", "TAShareListView"}, {"page_17", "QWidget"}, {"_outerLinkListView", "OutChainListView"},
    {"page_19", "QWidget"}, {"_recycleListView", "RecycleListView"}, {"_cloud_bottom_widget", "QWidget"},
    {"_downloadSetup_btn", "QPushButton"}, {"_cloud_UpDownListBtn", "QPushButton"},
    {"_cloud_UpDownListWidget", "QWidget"}, {"horizontalLayout_8", "QHBoxLayout"},
    {"_upload_btn", "QPushButton"}, {"_download_btn", "QPushButton"}, {"_loaded_btn", "QPushButton"},
    {"_transfer_stackedWidget", "QStackedWidget"}, {"page_6", "QWidget"}, {"_upload_record_label", "QLabel"},
    {"_start_upload", "QPushButton"}, {"_cancel_upload", "QPushButton"}, {"_upload_treeView", "FileTransferTreeViewV3"},
    {"page_7", "QWidget"}, {"_download_record_label", "QLabel"}, {"_start_download", "QPushButton"},
    {"_cancel_download", "QPushButton"}, {"_download_treeView", "FileTransferTreeViewV3"}, {"page_8", "QWidget"},
    {"_loaded_record_label", "QLabel"}, {"_clearLoadedRecord_btn", "QPushButton"},
    {"_loaded_treeView", "FileTransferTreeViewV3"},
    // Sync page.
    {"page_2", "QWidget"}, {"widget", "QWidget"}, {"_syncing_btn", "QPushButton"},
    {"_synced_btn", "QPushButton"}, {"_syncConflict_btn", "QPushButton"},
    {"_sync_stackedWidget", "QStackedWidget"}, {"page_3", "QWidget"}, {"_syncingView", "SyncTableView"},
    {"page_5", "QWidget"}, {"_synced_record_label", "QLabel"}, {"_synced_cbx", "CloudDiskComboBox"},
    {"_clearSyncedRecord_btn", "QPushButton"}, {"_detailView", "SyncTableView"}, {"page_4", "QWidget"},
    {"_conflictView", "SyncTableView"}, {"_space_label", "QLabel"}, {"_space_progress", "QProgressBar"},
    {"_setupSyncDisk_btn", "QPushButton"}, {"_openSyncDisk_btn", "QPushButton"},
    // Chat page.
    {"page_20", "QWidget"}, {"_searchWidget", "QWidget"}, {"_searchEdit", "QLineEdit"},
    {"_searchContectBtn", "QToolButton"}, {"widget_5", "QWidget"}, {"_sessionWidget", "QWidget"},
    {"_session_btn", "QPushButton"}, {"_contectWidget", "QWidget"}, {"_contector_btn", "QPushButton"},
    {"_dicussWidget", "QWidget"}, {"_discussGroup_btn", "QPushButton"},
    {"_contect_stackedWidget", "QStackedWidget"}, {"page_23", "QWidget"},
    {"_recentSessionListView", "RecentSessionListView"}, {"page_24", "QWidget"}, {"_contectorTreeView", "ContectorTreeView"},
    {"page_25", "QWidget"}, {"_discussTableView", "DiscussionTableView"}, {"page_26", "QWidget"},
    {"_session_scrollArea", "QScrollArea"}, {"_contectorWidget", "QWidget"},
    {"_contectorWidgetTip", "QLabel"}, {"_searchContectorView", "SearchContectorView"}, {"_discussWidget", "QWidget"},
    {"_discussWidgetTip", "QLabel"}, {"_searchDiscussionView", "QListView"},
    {"_chatStackedWidget", "QStackedWidget"}, {"page_30", "QWidget"}, {"widget_7", "QWidget"},
    {"_userNameLineEdit", "QLineEdit"}, {"_chatWidget", "QWidget"}, {"_chatBtn", "QPushButton"},
    {"_recentFileWidget", "QWidget"}, {"_recentFileBtn", "QPushButton"}, {"_historyRecordWidget", "QWidget"},
    {"_historyRecordBtn", "QPushButton"}, {"_discussMemberWidget", "QWidget"},
    {"_discussMemberBtn", "QPushButton"}, {"widget_8", "QWidget"},
    {"_sessioncStackedWidget", "QStackedWidget"}, {"page_21", "QWidget"}, {"_chatViewWidget", "QWidget"},
    {"_chatTableView", "SessionTableView"}, {"_chatSeperatWidget", "QWidget"},
    {"_selectExpressionBtn", "QPushButton"}, {"_upload_widget", "QWidget"},
    {"_selectCloudFileBtn", "QPushButton"}, {"_uploadMenuBtn", "QPushButton"},
    {"_screenShotBtn", "QPushButton"}, {"_upLoadQueueBtn", "IMUpLoadButton"},
    {"_contentTextBrowser", "ChatComposerEdit"}, {"_sendMessageWidget", "QWidget"},
    {"_sendMessageBtn", "QPushButton"}, {"_sendMessageBtn_menu", "QPushButton"}, {"page_22", "QWidget"},
    {"_recentFileListView", "RecentFileListView"}, {"page_27", "QWidget"}, {"_histroyTableView", "HistoryTableView"},
    {"line", "QFrame"}, {"_startSearchBtn", "QPushButton"}, {"_searchRecordWidget", "QWidget"},
    {"_searchScopeCbx", "QComboBox"}, {"_searchContent", "QLineEdit"}, {"_searchRecordBtn", "QPushButton"},
    {"_quitSearchBtn", "QPushButton"}, {"_selectDateBtn", "QPushButton"}, {"_goTopBtn", "QToolButton"},
    {"_goFrontBtn", "QToolButton"}, {"_goBehindBtn", "QToolButton"}, {"_goBottomBtn", "QToolButton"},
    {"page_28", "QWidget"}, {"_memberListView", "DiscussMemberListView"}, {"_renameDiscussBtn", "QPushButton"},
    {"_changeMgrBtn", "QPushButton"}, {"_quitDiscussBtn", "QPushButton"}, {"page_31", "QWidget"},
    {"_chatToolTip", "QLabel"},
};

// The form built into a widget of its own, as the window builds it into its central widget.
struct BuiltForm
{
    // Both members exist before this body runs, so setupUi can fill the pointers in ui with
    // children it creates under holder.
    BuiltForm() { ui.setupUi(&holder); }
    // Finds layouts as well as widgets, since both are QObjects below holder. An unknown name
    // gives null, which callers check before use.
    QObject *object(const QString &name)
    {
        // findChild searches descendants only, so the root's own name is compared first. The
        // "CloudDiskWidget" windowTitle row of texts_data depends on this.
        return name == holder.objectName() ? &holder : holder.findChild<QObject *>(name);
    }
    // Matches type as well as name, subclasses included: asking for QListView finds a
    // RecycleListView derived from it. Null means that either the name or the type did not match.
    // Unlike object(), it never returns holder itself.
    template <typename T>
    T *widget(const QString &name) { return holder.findChild<T *>(name); }

    // Owns every widget of the form. The pointers in ui are plain and become invalid as soon as
    // holder is destroyed, so neither they nor a looked-up widget may outlive the BuiltForm.
    QWidget holder;
    Ui::CloudDiskWidget ui;
};

// Lists the entries in index order, because a combo box has no single Qt property that holds them
// all. An empty box gives an empty list.
QStringList itemTexts(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

} // namespace

// Tests that only look things up share _form. Tests that click, change pages or show the form
// build a BuiltForm of their own, so the result of one test does not depend on which ran before. A
// new test that alters the form should do the same.
class TestMainWindowForm : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls this once before the first test, and calls each function ending in _data before
    // the test of the same name to fill its rows. The names are therefore part of the mechanism
    // and must be changed in pairs.
    void initTestCase();
    void formObjects_data();
    void formObjects();
    void startState();
    void sizes_data();
    void sizes();
    void texts_data();
    void texts();
    void styleReachesEveryPage_data();
    void styleReachesEveryPage();
    void fontsFallBackToCjkFont();
    void selectedRowsKeepLinksReadable_data();
    void selectedRowsKeepLinksReadable();

private:
    // The lookups only read the form: one form serves them all.
    std::unique_ptr<BuiltForm> _form;
};

void TestMainWindowForm::initTestCase()
{
    // The look the application gives every window: the fonts and the base style sheet.
    gAppInstallFonts();
    gAppInitMainWindowPictures();
    // Set on the application rather than on one widget, so the shared form and every form built
    // later by a test start with the same base style.
    qApp->setStyleSheet(gAppBaseStyleSheet());
    // Built last, so the fonts and the style sheet are already in place when its widgets are
    // created. The test object is destroyed before the QApplication that QTEST_MAIN creates, so
    // these widgets never outlive the application.
    _form = std::make_unique<BuiltForm>();
}

void TestMainWindowForm::formObjects_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    // Streaming a const char * into a row stores a QString, which is why the columns are declared
    // as QString although the table holds literals.
    for (const FormObject &object : formTable)
        QTest::newRow(object.name) << object.name << object.className;
}

void TestMainWindowForm::formObjects()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QObject *object = _form->object(name);
    QVERIFY2(object, qPrintable(name));
    // className() gives the most derived class that has its own meta-object, so a subclass does
    // not pass as its base. A plain QPushButton named "_cloudDisk_btn" would be found above, yet
    // fail here against "CloudDiskButton".
    QCOMPARE(QString::fromLatin1(object->metaObject()->className()), className);
}

void TestMainWindowForm::startState()
{
    // A fresh form, because this test clicks a button and must see the state exactly as setupUi
    // leaves it. It is never shown, so the size read below is the one set while building.
    BuiltForm form;
    Ui::CloudDiskWidget &ui = form.ui;
    QCOMPARE(form.holder.objectName(), QStringLiteral("CloudDiskWidget"));
    QCOMPARE(form.holder.size(), QSize(810, 494));
    QCOMPARE(form.holder.minimumSize(), QSize(300, 210));

    // Before any page slot runs the chat page shows, with the first page of every inner stack
    // except the sync page's finished list.
    const QList<QPair<QStackedWidget *, QWidget *>> shownPages = {
        {ui._cloud_stackedWidget, ui.page_20},         {ui._cloudTop_stackedWidget, ui.page_9},
        {ui._resourceView_stackedWidget, ui.page_14},  {ui._transfer_stackedWidget, ui.page_6},
        {ui._sync_stackedWidget, ui.page_5},           {ui._contect_stackedWidget, ui.page_23},
        {ui._chatStackedWidget, ui.page_30},           {ui._sessioncStackedWidget, ui.page_21},
    };
    // Compares the page widgets themselves rather than indexes, so the check still holds its
    // meaning if pages are reordered inside a stack.
    for (const auto &stackAndPage : shownPages)
        QCOMPARE(stackAndPage.first->currentWidget(), stackAndPage.second);
    // The order fixes the page numbers: 0 is the cloud-disk page, 1 the sync page and 2 the chat
    // page. The page column of styleReachesEveryPage_data uses these numbers, so moving a page
    // here means changing those rows too.
    const QList<QWidget *> topPages = {ui.page, ui.page_2, ui.page_20};
    for (int i = 0; i < topPages.size(); ++i)
        QCOMPARE(ui._cloud_stackedWidget->widget(i), topPages.at(i));

    // The address bar keeps its own button row shown; the designer pages only follow it.
    QCOMPARE(ui._addressBarWidget->count(), 3);
    // Checked against the widget's own buttonRow(), since that row is created by AddressBarWidget
    // and has no name in the form table. Together with the next line it shows that the pages added
    // by the form neither replaced the row nor became current.
    QCOMPARE(ui._addressBarWidget->currentWidget(), ui._addressBarWidget->buttonRow());
    QCOMPARE(ui._addressBarWidget->widget(1), ui.page_11);

    // The transfer panel is closed and the recycle bin's used space takes no room.
    QCOMPARE(ui._cloud_UpDownListWidget->maximumHeight(), 0);
    // The label is squeezed to no width rather than hidden, so it still carries its text;
    // texts_data expects "回收站已占用空间：0M" on it. The transfer panel above is closed in the same way,
    // by a maximum height of 0.
    QCOMPARE(ui._recycleUsedSpacelabel->maximumWidth(), 0);

    // The sync-folder button opens the folder and never stays checked; the others are tabs.
    const QList<QPushButton *> tabs = {ui._cloudDisk_btn, ui._myShareDisk_btn, ui._taShareDisk_btn,
                                       ui._outerLink_btn, ui._recycle_btn};
    // No disk tab is checked in the form as built, so the first selection has to come from code
    // that runs afterwards.
    for (QPushButton *tab : tabs) {
        QVERIFY2(tab->isCheckable(), qPrintable(tab->objectName()));
        QVERIFY(!tab->isChecked());
    }
    // Clicked before the checks on purpose: a checkable button would be left checked by this
    // click, while a plain one only emits its signal.
    ui._syncDisk_btn->click();
    QVERIFY(!ui._syncDisk_btn->isCheckable());
    QVERIFY(!ui._syncDisk_btn->isChecked());

    // The checked tab and the visible page are separate states that the form sets independently:
    // _syncing_btn is checked here while the sync stack stands on page_5, as compared above.
    QVERIFY(ui._upload_btn->isChecked());
    QVERIFY(ui._syncing_btn->isChecked());
    QVERIFY(!ui._start_upload->isEnabled());
    QVERIFY(!ui._cancel_download->isEnabled());
    QVERIFY(!ui._userNameLineEdit->isEnabled());
    // Qt derives this shortcut from the "&S" in the button text "发送(&S)" each time the text is
    // set. Changing the marked letter in the text therefore changes the key as well.
    QCOMPARE(ui._sendMessageBtn->shortcut(), QKeySequence(QStringLiteral("Alt+S")));
    QCOMPARE(ui._space_progress->value(), 24);
    QVERIFY(!ui._space_progress->isTextVisible());
}

void TestMainWindowForm::sizes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QSize>("maximum");
    // QWIDGETSIZE_MAX is the maximum every QWidget starts with, so it stands for "no upper limit"
    // in the expected sizes, just as 0 stands for "no minimum".
    const int none = QWIDGETSIZE_MAX;
    // Minimum and maximum are equal on both axes, so no layout can stretch or shrink the widget:
    // "_backButton" is expected at 28x28 in both columns.
    const auto fixed = [](const char *name, int width, int height) {
        QTest::newRow(name) << name << QSize(width, height) << QSize(width, height);
    };
    // Only a lower bound. A 0 leaves that axis free: "widget_3" with 0 and 30 expects a minimum of
    // 0x30 and no maximum.
    const auto atLeast = [none](const char *name, int width, int height) {
        QTest::newRow(name) << name << QSize(width, height) << QSize(none, none);
    };
    // Pins the width and leaves the height free: "widget_6" with 170 expects a minimum of 170x0
    // and a maximum of 170 by unlimited.
    const auto fixedWidth = [none](const char *name, int width) {
        QTest::newRow(name) << name << QSize(width, 0) << QSize(width, none);
    };
    // The counterpart for height: "_cloudTop_stackedWidget" with 40 expects a minimum of 0x40 and
    // a maximum of unlimited by 40.
    const auto fixedHeight = [none](const char *name, int height) {
        QTest::newRow(name) << name << QSize(0, height) << QSize(none, height);
    };
    fixedHeight("_cloudTop_stackedWidget", 40);
    fixed("widget_4", 96, 28);
    fixed("_upload_cloud_btn", 75, 28);
    fixed("_uploadMenu_btn", 20, 28);
    fixed("_newFolder_cloud_btn", 110, 28);
    fixed("_addDate_btn", 112, 30);
    fixed("_clearRecycle_btn", 112, 30);
    // Written out because it has an upper limit without a matching minimum, which none of the
    // helpers above can express. The rows for "label", "_cloud_UpDownListWidget" and
    // "_space_progress" are spelled out for the same reason.
    QTest::newRow("_recycleUsedSpacelabel") << "_recycleUsedSpacelabel" << QSize(0, 0) << QSize(0, none);
    atLeast("_clouddisk_widget", 0, 500);
    fixedWidth("widget_6", 170);
    fixedHeight("_cloudDisk_btn", 32);
    fixedHeight("_recycle_btn", 32);
    QTest::newRow("label") << "label" << QSize(0, 0) << QSize(50, none);
    atLeast("widget_3", 0, 30);
    fixed("_backButton", 28, 28);
    fixed("_fileListMenu_btn", 28, 28);
    fixed("_taShare_widget", 200, 28);
    fixed("_taShare_btn", 25, 28);
    QTest::newRow("_cloud_UpDownListWidget") << "_cloud_UpDownListWidget" << QSize(0, 0) << QSize(none, 0);
    fixed("_start_upload", 95, 28);
    fixed("_clearLoadedRecord_btn", 95, 28);
    QTest::newRow("_space_progress") << "_space_progress" << QSize(0, 0) << QSize(150, 10);
    fixed("_openSyncDisk_btn", 100, 28);
    fixed("_searchWidget", 213, 35);
    fixed("_searchContectBtn", 30, 30);
    fixedWidth("widget_5", 213);
    fixedWidth("_sessionWidget", 71);
    fixedHeight("_session_btn", 27);
    fixedHeight("_contectorWidgetTip", 25);
    atLeast("_userNameLineEdit", 330, 25);
    fixed("_chatBtn", 45, 28);
    fixed("_recentFileBtn", 75, 28);
    fixedWidth("widget_8", 12);
    atLeast("_chatViewWidget", 0, 100);
    fixedHeight("_chatSeperatWidget", 33);
    fixed("_selectCloudFileBtn", 25, 23);
    fixedWidth("_upLoadQueueBtn", 250);
    fixedHeight("_contentTextBrowser", 70);
    fixed("_sendMessageWidget", 85, 30);
    fixed("_sendMessageBtn", 75, 25);
    fixed("_sendMessageBtn_menu", 22, 25);
    atLeast("_histroyTableView", 0, 400);
    fixed("_searchContent", 100, 26);
    fixed("_quitSearchBtn", 51, 26);
    fixed("_selectDateBtn", 100, 28);
    fixed("_goBottomBtn", 20, 28);
    fixed("_changeMgrBtn", 110, 28);
}

// The sizes the form gives, as they stand once the style has been applied.
void TestMainWindowForm::sizes()
{
    QFETCH(QString, name);
    QFETCH(QSize, minimum);
    QFETCH(QSize, maximum);
    auto *widget = _form->widget<QWidget>(name);
    QVERIFY(widget);
    // Width and height rules of a style sheet are applied when a widget is polished and may
    // replace the sizes set by the form. Without this call an unshown widget could report its
    // sizes before those rules took effect. Polishing again does nothing, so the shared form can
    // be used.
    widget->ensurePolished();
    QCOMPARE(widget->minimumSize(), minimum);
    QCOMPARE(widget->maximumSize(), maximum);
}

void TestMainWindowForm::texts_data()
{
    QTest::addColumn<QString>("name");
    // Either the name of a real Qt property or the word "items", which texts() handles itself for
    // combo boxes.
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("value");
    // Values are compared character by character, so the leading spaces in " 我的云盘" and "   联系人"
    // and the "&" in "发送(&S)" are part of what is expected.
    const char *const rows[][3] = {
        {"CloudDiskWidget", "windowTitle", "Form"},
        {"_upload_cloud_btn", "text", "上传"},
        {"_download_cloud_btn", "text", "下载"},
        {"_taShareDownload_btn", "text", "下载"},
        {"_newFolder_cloud_btn", "text", "新建文件夹"},
        {"_new_cloud_btn", "text", "新建"},
        {"_more_cloud_btn", "text", "更多"},
        {"_myShareCancelBtn", "text", "取消分享"},
        {"_addDate_btn", "text", "延长30天"},
        {"_updateNumber_btn", "text", "更新提取码"},
        {"_cancelOuterLink_btn", "text", "取消外链"},
        {"_restoreFile_btn", "text", "还原"},
        {"_restoreFile_btn", "toolTip", "还原选中文件"},
        {"_deleteFile_btn", "text", "删除"},
        {"_deleteFile_btn", "toolTip", "删除选中文件"},
        {"_clearRecycle_btn", "text", "清空回收站"},
        {"_clearRecycle_btn", "toolTip", "清空该云盘回收站"},
        {"_recycleUsedSpacelabel", "text", "回收站已占用空间：0M"},
        {"_cloudDisk_btn", "text", " 我的云盘"},
        {"_syncDisk_btn", "text", "同步盘目录"},
        {"_myShareDisk_btn", "text", "我的分享"},
        {"_taShareDisk_btn", "text", "TA人分享"},
        {"_outerLink_btn", "text", "外链管理"},
        {"_recycle_btn", "text", "回收站"},
        {"label", "text", "组织云盘"},
        {"label_2", "text", "群组云盘"},
        {"_downloadSetup_btn", "text", "下载设置"},
        {"_cloud_UpDownListBtn", "text", "传输列表"},
        {"_upload_btn", "text", "正在上传"},
        {"_download_btn", "text", "正在下载"},
        {"_loaded_btn", "text", "传输完成"},
        {"_upload_record_label", "text", "共有0个文件在上传"},
        {"_download_record_label", "text", "共有0个文件在下载"},
        {"_loaded_record_label", "text", "共传输完成0个文件"},
        {"_start_upload", "text", "全部开始"},
        {"_start_download", "text", "全部开始"},
        {"_cancel_upload", "text", "全部取消"},
        {"_cancel_download", "text", "全部取消"},
        {"_clearLoadedRecord_btn", "text", "清空记录"},
        {"_syncing_btn", "text", "正在同步"},
        {"_synced_btn", "text", "同步完成"},
        {"_syncConflict_btn", "text", "同步冲突"},
        {"_synced_record_label", "text", "共有0条记录"},
        {"_synced_cbx", "items", "全部|成功|失败"},
        {"_clearSyncedRecord_btn", "text", "清除记录"},
        {"_space_label", "text", "400M/50G"},
        {"_setupSyncDisk_btn", "text", "设置同步盘"},
        {"_openSyncDisk_btn", "text", "打开同步盘目录"},
        {"_searchEdit", "placeholderText", "搜索联系人或讨论组"},
        {"_session_btn", "text", "会话"},
        {"_contector_btn", "text", "联系人"},
        {"_discussGroup_btn", "text", "讨论组"},
        {"_contectorWidgetTip", "text", "   联系人"},
        {"_discussWidgetTip", "text", "   讨论组"},
        {"_chatBtn", "text", "聊天"},
        {"_recentFileBtn", "text", "最近文件"},
        {"_historyRecordBtn", "text", "历史记录"},
        {"_discussMemberBtn", "text", "详情"},
        {"_selectExpressionBtn", "toolTip", "选择表情"},
        {"_selectCloudFileBtn", "toolTip", "发送文件"},
        {"_uploadMenuBtn", "toolTip", "发送文件"},
        {"_screenShotBtn", "toolTip", "屏幕截图"},
        {"_upLoadQueueBtn", "text", "上传队列"},
        {"_contentTextBrowser", "plainText", ""},
        {"_sendMessageBtn", "text", "发送(&S)"},
        {"_searchScopeCbx", "items", "全部|最近一个月|最近三个月|最近一年"},
        {"_searchContent", "placeholderText", "搜索聊天记录"},
        {"_quitSearchBtn", "text", "取消"},
        {"_selectDateBtn", "text", "2015-07-02"},
        {"_goTopBtn", "toolTip", "第一页"},
        {"_goFrontBtn", "toolTip", "上一页"},
        {"_goBehindBtn", "toolTip", "下一页"},
        {"_goBottomBtn", "toolTip", "最后页"},
        {"_renameDiscussBtn", "text", "修改讨论组名"},
        {"_changeMgrBtn", "text", "移交管理"},
        {"_quitDiscussBtn", "text", "退出/解散讨论组"},
        {"_chatToolTip", "text", "暂无会话"},
    };
    for (const auto &row : rows) {
        // The tag joins name and property because a widget may have several rows:
        // "_restoreFile_btn text" and "_restoreFile_btn toolTip" stay distinct.
        QTest::addRow("%s %s", row[0], row[1])
            << QString::fromUtf8(row[0]) << QString::fromUtf8(row[1]) << QString::fromUtf8(row[2]);
    }
}

void TestMainWindowForm::texts()
{
    QFETCH(QString, name);
    QFETCH(QString, property);
    QFETCH(QString, value);
    QObject *object = _form->object(name);
    QVERIFY2(object, qPrintable(name));
    // "items" is no Qt property, so the entries are joined with "|" to fit one value: a box
    // holding 全部, 成功 and 失败 gives "全部|成功|失败". This checks their number and order too, but an entry
    // must not contain "|" itself.
    if (property == QLatin1String("items")) {
        // The cast accepts subclasses, which "_synced_cbx" needs because it is a
        // CloudDiskComboBox.
        auto *box = qobject_cast<QComboBox *>(object);
        QVERIFY(box);
        QCOMPARE(itemTexts(box).join(QLatin1Char('|')), value);
        return;
    }
    const QVariant shown = object->property(property.toLatin1().constData());
    // An unknown property yields an invalid QVariant, whose toString() is empty. Without this
    // check a misspelt property would pass wherever an empty value is expected, as in the
    // plainText row of "_contentTextBrowser".
    QVERIFY2(shown.isValid(), qPrintable(property));
    QCOMPARE(shown.toString(), value);
}

void TestMainWindowForm::styleReachesEveryPage_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("pointSize");
    // An invalid QColor() means that the row makes no claim about the colour and only the font
    // size is compared.
    QTest::addColumn<QColor>("button");
    QTest::newRow("message editor") << "_contentTextBrowser" << 2 << 12 << QColor();
    QTest::newRow("send button") << "_sendMessageBtn" << 2 << 9 << QColor(75, 137, 198);
    QTest::newRow("no chat open") << "_chatToolTip" << 2 << 20 << QColor();
    QTest::newRow("recent chats") << "_recentSessionListView" << 2 << 9 << QColor(237, 246, 255);
    QTest::newRow("upload button") << "widget_4" << 0 << 9 << QColor(0, 170, 0);
    QTest::newRow("transfer tree") << "_upload_treeView" << 0 << 9 << QColor(Qt::white);
    QTest::newRow("sync tab") << "_syncing_btn" << 1 << 10 << QColor();
}

// The look of every page is set up by the form, also on the pages shown first: widgets that Qt
// polishes while the form is built never see a style sheet that the retranslation sets later on
// one of their containers, so the form's style sheets are not translated (set as it is built).
void TestMainWindowForm::styleReachesEveryPage()
{
    QFETCH(QString, name);
    QFETCH(int, page);
    QFETCH(int, pointSize);
    QFETCH(QColor, button);
    BuiltForm form;
    // The page is chosen before show(), because a stacked widget shows only its current page and
    // widgets on the others would stay hidden.
    form.ui._cloud_stackedWidget->setCurrentIndex(page);
    form.holder.show();
    auto *widget = form.widget<QWidget>(name);
    QVERIFY(widget);
    // pointSize() returns -1 for a font given in pixels, so this also requires that the size was
    // set in points.
    QCOMPARE(widget->font().pointSize(), pointSize);
    if (button.isValid())
        QCOMPARE(widget->palette().color(QPalette::Button), button);
}

// The form asks for "微软雅黑" and, for the empty chat page, "新宋体": both must come out as the
// installed CJK font, with the glyphs of every text the form shows.
void TestMainWindowForm::fontsFallBackToCjkFont()
{
    BuiltForm form;
    form.holder.show();
    // substitute() returns the name unchanged when no replacement is registered. The check that
    // follows therefore stops the test if the font setup did nothing, instead of comparing every
    // widget with a font that is not there.
    const QString cjkFamily = QFont::substitute(QStringLiteral("微软雅黑"));
    QVERIFY(cjkFamily != QLatin1String("微软雅黑"));

    int checked = 0;
    // Walks all descendants, including those on pages that are not visible. Widgets that are none
    // of the three kinds below, such as combo boxes, keep an empty text and are skipped.
    for (QWidget *widget : form.holder.findChildren<QWidget *>()) {
        QString text;
        if (auto *label = qobject_cast<QLabel *>(widget))
            text = label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            text = button->text();
        else if (auto *edit = qobject_cast<QLineEdit *>(widget))
            text = edit->placeholderText();
        // One Han character is enough to select a text. "400M/50G" and "2015-07-02" are skipped,
        // while "TA人分享" is taken and has its Latin letters checked as well.
        const bool cjk = std::any_of(text.cbegin(), text.cend(),
                                     [](QChar c) { return c.script() == QChar::Script_Han; });
        if (!cjk)
            continue;
        // Showing the form polishes only what becomes visible, so widgets on hidden pages need
        // this before their font is final.
        widget->ensurePolished();
        const QString what = widget->objectName() + QLatin1Char(' ') + text;
        // QFontInfo reports the family really used, whereas QFont::family() would only repeat the
        // requested name and hide a failed fallback.
        QVERIFY2(QFontInfo(widget->font()).family().compare(cjkFamily, Qt::CaseInsensitive) == 0,
                 qPrintable(what + QLatin1String(": ") + QFontInfo(widget->font()).family()));
        const QFontMetrics metrics(widget->font());
        // A matching family alone does not prove that a character can be drawn, so each one is
        // looked up in the font, spaces and punctuation included.
        for (const QChar c : text)
            QVERIFY2(metrics.inFont(c), qPrintable(what));
        ++checked;
    }
    // Guards against a loop that passes because it found nothing to check. The limit is a lower
    // bound: new texts do not disturb it, but removing many may require lowering it.
    QVERIFY2(checked >= 60, qPrintable(QString::number(checked))); // every text of the form was seen
}

void TestMainWindowForm::selectedRowsKeepLinksReadable_data()
{
    QTest::addColumn<QString>("name");
    // Index in _resourceView_stackedWidget, not in the outer stack as in
    // styleReachesEveryPage_data.
    QTest::addColumn<int>("page");
    QTest::newRow("TA人分享") << "_taShareListView" << 1;
    QTest::newRow("外链管理") << "_outerLinkListView" << 2;
    QTest::newRow("回收站") << "_recycleListView" << 3;
}

// The rows of the cloud-disk page's own lists are widgets whose names are blue links; a
// selected row shows them on the form's selection colour, which must leave them readable.
void TestMainWindowForm::selectedRowsKeepLinksReadable()
{
    QFETCH(QString, name);
    QFETCH(int, page);
    // Must stay equal to the colour written in the label's HTML below, since the pixel search
    // looks for this value.
    const QColor link(QStringLiteral("#2673c5")); // the rows' link colour
    BuiltForm form;
    // The form starts on the chat page, so both the outer and the inner stack have to be switched
    // before the list can be visible and painted.
    form.ui._cloud_stackedWidget->setCurrentIndex(0);
    form.ui._resourceView_stackedWidget->setCurrentIndex(page);
    form.holder.resize(900, 600);
    form.holder.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form.holder));
    auto *view = form.widget<QListView>(name);
    QVERIFY(view);
    // Declared after form, so it is destroyed first, while the view still exists; setModel() does
    // not take ownership of it. The items are empty, so the only text in a row comes from its
    // label.
    QStandardItemModel rows(2, 1);
    // Has to come before the index widgets and the selection: both belong to the model currently
    // set, and setting another one would discard them.
    view->setModel(&rows);
    for (int row = 0; row < 2; ++row) {
        auto *label = new QLabel(QStringLiteral("<span style='color:#2673c5;'><b>李四 季度报告.docx</b></span>"));
        label->setTextFormat(Qt::RichText);
        // The view takes ownership of the label and places it over the row, so it must not be
        // deleted here.
        view->setIndexWidget(rows.index(row, 0), label);
    }
    // Row 0 is selected and row 1 is not, so the same checks below cover both backgrounds.
    view->selectionModel()->select(rows.index(0, 0), QItemSelectionModel::ClearAndSelect);
    // Lets pending events run, so that the labels are placed and the selection is applied before
    // the picture is taken.
    QTest::qWait(0);

    // Taken from the viewport because visualRect() gives its rectangles in viewport coordinates; a
    // picture of the whole view could be offset by its frame.
    const QImage image = view->viewport()->grab().toImage();
    for (int row = 0; row < 2; ++row) {
        const QRect rect = view->visualRect(rows.index(row, 0));
        // Shows that the link was really painted in this row. Without it, an empty or misplaced
        // row could still pass the contrast check on background alone.
        QVERIFY(gTestPixelsNear(image, rect, link) > 0);
        // The text covers fewer pixels than the area around it, so the most frequent colour of the
        // row is taken as its background.
        const QColor background = gTestCommonestColour(image, rect);
        QVERIFY2(gTestContrast(background, link) >= 3.0,
                 qPrintable(QStringLiteral("row %1: %2 on %3").arg(row).arg(link.name(), background.name())));
    }
}

// Creates the QApplication that the widgets and qApp need, then runs the tests. The moc file is
// included after it because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestMainWindowForm)
#include "tst_mainwindowform.moc"
