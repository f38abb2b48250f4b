// Browsing the main window's cloud-disk page against a devserver with the demo account signed
// in: the disks of the left column, folders in and out, the view modes, failed listings, the
// records of a selection, and what is shown when the user moves on while a listing loads.
#include "ActionResultTip.h"
#include "AddressBarWidget.h"
#include "CircleDiskDialog.h"
#include "CircleListModel.h"
#include "CircleResourceListModel.h"
#include "CloudDiskButton.h"
#include "CloudDiskFileDetailDelegate.h"
#include "CloudDiskItemDelegate.h"
#include "CloudDiskView.h"
#include "DemoAccounts.h"
#include "DialogAutoAnswer.h"
#include "ItemDataRoles.h"
#include "MainWindowTestKit.h"
#include "MainWindowTestSteps.h"
#include "ui_CloudDiskWidget.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextDocument>
#include <QtTest>

// Drives the main window as a user would and compares what it shows with what the devserver itself
// lists. Each test opens its own window from the shared kit, acts on it, waits for the listing and
// then reads rows, breadcrumb and folder path. The expected values come from serverListing and
// circleId, which ask the server by signed requests outside the client's models. Faults and
// request counts live in the server and outlast a window, so cleanup clears the faults, and tests
// that count requests reset the counts just before the action they measure.
class TestMainWindowNavigation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void openingLoadsCirclesThenMyDisk();
    void groupCircleRestartsPath();
    void secondClickOnMyDiskReloads();
    void jumpAndBack();
    void viewModes_data();
    void viewModes();
    void listingFailureKeepsPath();
    void circleListFailureCloses();
    void markupNameShownLiterally();
    void movingOnWhileListingHeld_data();
    void movingOnWhileListingHeld();
    void selectionRecords_data();
    void selectionRecords();
    void emptySelection();

private:
    // The server's own listing of a folder: name -> record (folders and files).
    QMap<QString, QVariantMap> serverListing(const QString &circleId, const QString &folderId);
    QString circleId(const QString &name, int type);
    void addFault(const QVariantMap &fault);

    // Shared by the whole run: the account signs in once, and the server behind it keeps its state
    // from one test to the next.
    MainWindowTestKit _kit;
};

namespace {

const QString kUserId = QString::fromLatin1(DemoAccounts::DemoUserId);
const QString kMyDisk = QStringLiteral("我的云盘");
// Stands for my disk wherever a circle id is expected. The same text is also the folder id of a
// disk's top, so serverListing(kOwnDisk, "-1") reads the top of my disk.
const QString kOwnDisk = QStringLiteral("-1");

// Keeps the model's row order and does not sort, so comparing the result also checks the order of
// the circles.
QStringList circleNames(const CircleListModel *model)
{
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names.append(model->index(row, 0).data().toString());
    return names;
}

// Clicks a circle of the left column the way the user does: it becomes the list's current row.
bool selectCircle(CircleDiskDialog &window, QListView *list, const QString &name)
{
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        if (index.data().toString() == name) {
            // Qt reports a change of the current index only when it really changes, so choosing
            // the row that is already current would not make the window switch.
            list->setCurrentIndex(index);
            // The window must have taken over the circle by the time setCurrentIndex returns. The
            // rows come later, so a caller that needs them waits for the listing itself.
            return window._currentCircleId == index.data(ItemDataRole::CloudItemId).toString();
        }
    }
    // False means either that no row has this name or, from the return above, that the window did
    // not switch.
    return false;
}

} // namespace

// When this fails, Qt Test runs none of the test functions, so they can rely on a signed-in
// account.
void TestMainWindowNavigation::initTestCase()
{
    QVERIFY(_kit.signIn());
}

// Runs after each data row, also a failed one, so a fault that was not used up cannot reach the
// requests of the next row.
void TestMainWindowNavigation::cleanup()
{
    _kit.server().admin(QStringLiteral("fault/clear"));
    _kit.server().printLogTailIfTestFailed();
}

// Reads a folder straight from the server, giving the tests a second source that does not pass
// through the client's parsing. My disk and circles have different endpoints, but both answers are
// reduced to one map keyed by the name as the window shows it.
QMap<QString, QVariantMap> TestMainWindowNavigation::serverListing(const QString &circleId, const QString &folderId)
{
    const bool myDisk = circleId == kOwnDisk;
    const QString path = myDisk
        ? QStringLiteral("/pda/%1/my_disk/%2?get_sync_type=2").arg(kUserId, folderId)
        : QStringLiteral("/pda/%1/circle/%2/folder/%3?get_type=1&order_id=-1&page_size=100").arg(kUserId, circleId, folderId);
    QVariantMap reply = _kit.server().signedJson("GET", path, {}, QString::fromLatin1(DemoAccounts::DemoUser),
                                                 QString::fromLatin1(DemoAccounts::Password));
    // My disk's folders and files sit one level down, under "my_disk"; a circle's are at the top
    // of the reply. After this step both have the same shape.
    if (myDisk)
        reply = reply.value(QStringLiteral("my_disk")).toMap();
    // A QMap keeps its keys in order, so keys() is sorted already. Two entries of one name in a
    // folder would collapse into one, so the comparisons need distinct names there.
    QMap<QString, QVariantMap> byName;
    for (const QString &kind : {QStringLiteral("folders"), QStringLiteral("files")}) {
        for (const QVariant &entry : reply.value(kind).toList()) {
            QVariantMap record = entry.toMap();
            // The server sends the extension apart from the name: a file named "a" with ext_type
            // "txt" becomes "a.txt". With an empty ext_type no dot is added, and folders keep
            // their name as it is.
            const QString extension = record.value(QStringLiteral("ext_type")).toString();
            QString name = record.value(QStringLiteral("name")).toString();
            if (kind == QLatin1String("files") && !extension.isEmpty())
                name += QLatin1Char('.') + extension;
            // The id the client goes by: own disk items by their "remote_id".
            record.insert(QStringLiteral("clientId"),
                          record.value(myDisk ? QStringLiteral("remote_id") : QStringLiteral("id")));
            // Trimmed because the lookups use plain names, while a listed name may carry blanks at
            // its ends.
            byName.insert(name.trimmed(), record);
        }
    }
    return byName;
}

// Finds a circle's id by name. The tests pass type 0 for the circles of the org list and 1 for
// those of the group list; an unknown name gives an empty string.
QString TestMainWindowNavigation::circleId(const QString &name, int type)
{
    const QVariantMap reply = _kit.server().signedJson("GET", QStringLiteral("/pda/%1/circle?type=%2").arg(kUserId).arg(type),
                                                       {}, QString::fromLatin1(DemoAccounts::DemoUser),
                                                       QString::fromLatin1(DemoAccounts::Password));
    // Goes through every value of the reply instead of naming the key of the list. A value that is
    // not a list, such as a result code, turns into an empty list and is passed over.
    for (const QVariant &value : reply) {
        for (const QVariant &entry : value.toList()) {
            const QVariantMap circle = entry.toMap();
            if (circle.value(QStringLiteral("name")).toString() == name)
                return circle.value(QStringLiteral("id")).toString();
        }
    }
    return {};
}

// Registers a fault and insists on the id the server gives it; without that check a rejected fault
// would leave a test running against a healthy server. QVERIFY2 returns from this helper alone, so
// after a failure the calling test still runs on, already marked as failed.
void TestMainWindowNavigation::addFault(const QVariantMap &fault)
{
    const QVariantMap reply = _kit.server().admin(QStringLiteral("fault"), fault);
    QVERIFY2(reply.contains(QStringLiteral("id")), qPrintable(fault.value(QStringLiteral("path")).toString()));
}

// Records the load signals with the row count of the preceding model at that moment, which turns
// the order of the loads into plain strings that can be compared.
void TestMainWindowNavigation::openingLoadsCirclesThenMyDisk()
{
    QVERIFY(_kit.server().resetRequestCounts());
    auto window = _kit.open();
    QVERIFY(window);
    // Each load starts once the one before it has filled its rows.
    QStringList order;
    // Connected after open() has returned, when the load of the org circles may already be under
    // way; the log therefore begins with the group circles.
    connect(window->_groupCircleModel, &AbstractHTTPRequestItemModel::modelDidStartLoad, window.get(), [&] {
        order.append(QStringLiteral("group started after %1 org").arg(window->_orgCircleModel->rowCount()));
    });
    connect(window->_resourceModel, &AbstractHTTPRequestItemModel::modelDidStartLoad, window.get(), [&] {
        order.append(QStringLiteral("disk started after %1 group").arg(window->_groupCircleModel->rowCount()));
    });
    connect(window->_resourceModel, &AbstractHTTPRequestItemModel::modelDidFinishLoad, window.get(),
            [&order] { order.append(QStringLiteral("disk finished")); });

    QVERIFY(MainWindowTestKit::waitForListing(*window));
    // The demo account has one org circle and two group circles. A load that started too early
    // would log a lower count, for example "group started after 0 org".
    QCOMPARE(order, (QStringList{"group started after 1 org", "disk started after 2 group", "disk finished"}));
    QCOMPARE(circleNames(window->_orgCircleModel), QStringList{"产品部"});
    QCOMPARE(circleNames(window->_groupCircleModel), (QStringList{"读书会", "项目组"}));
    QCOMPARE(MainWindowTestKit::breadcrumb(*window), QStringList{kMyDisk});
    QVERIFY(window->_ui->_cloudDisk_btn->isChecked());
    QVERIFY(!window->_ui->_backButton->isEnabled());
    QCOMPARE(window->_currentCircleId, kOwnDisk);
    // The two circle lists share one route and differ in the type parameter of the query, so they
    // count as two requests of the same route.
    QCOMPARE(_kit.server().requestCount(QStringLiteral("GET /pda/{uid}/circle")), 2);
    QCOMPARE(_kit.server().requestCount(QStringLiteral("GET /pda/{uid}/my_disk/{id}")), 1);
    // serverListing uses the my_disk route too, so it has to come after the count of 1 has been
    // checked. Both sides are sorted because the order of the rows is not the subject here.
    QStringList expected = serverListing(kOwnDisk, QStringLiteral("-1")).keys();
    QStringList shown = MainWindowTestKit::rowNames(*window);
    std::sort(expected.begin(), expected.end());
    std::sort(shown.begin(), shown.end());
    QCOMPARE(shown, expected);
}

// Goes from a folder of my disk through an org circle to a group circle. Starting below the top
// matters: a path that was merely extended would show up as additional breadcrumb parts.
void TestMainWindowNavigation::groupCircleRestartsPath()
{
    auto window = _kit.openLoaded();
    QVERIFY(window);
    Ui::CloudDiskWidget &ui = *window->_ui;
    QVERIFY(MainWindowTestKit::enterFolder(*window, QStringLiteral("工作资料")));
    QVERIFY(selectCircle(*window, ui._org_listView, QStringLiteral("产品部")));
    QVERIFY(MainWindowTestKit::waitForListing(*window));

    QVERIFY(selectCircle(*window, ui._group_listView, QStringLiteral("读书会")));
    QVERIFY(MainWindowTestKit::waitForListing(*window));
    for (CloudDiskButton *disk : {ui._cloudDisk_btn, ui._myShareDisk_btn, ui._taShareDisk_btn, ui._outerLink_btn,
                                  ui._recycle_btn})
        QVERIFY2(!disk->isChecked(), qPrintable(disk->objectName()));
    const QString reading = circleId(QStringLiteral("读书会"), 1);
    QCOMPARE(window->_currentCircleId, reading);
    // A single "-1" is the new circle's top; the id of the folder entered before must be gone.
    QCOMPARE(window->_folderIdPath, QStringList{"-1"});
    QCOMPARE(MainWindowTestKit::breadcrumb(*window), QStringList{"读书会"});
    // If the org list kept its current row, a later click on the same circle would change nothing
    // there and the window would not hear of it.
    QVERIFY(!ui._org_listView->selectionModel()->currentIndex().isValid());
    QVERIFY(!ui._backButton->isEnabled());
    // The shown names need sorting, while the expected ones come out of the map in order.
    QStringList shown = MainWindowTestKit::rowNames(*window);
    QStringList expected = serverListing(reading, QStringLiteral("-1")).keys();
    std::sort(shown.begin(), shown.end());
    QCOMPARE(shown, expected);
}

// The button is already checked when it is clicked, so the reload cannot depend on a change of its
// checked state. The click must also lead from the folder back to the top.
void TestMainWindowNavigation::secondClickOnMyDiskReloads()
{
    auto window = _kit.openLoaded();
    QVERIFY(window);
    QVERIFY(MainWindowTestKit::enterFolder(*window, QStringLiteral("工作资料")));
    // Opening the window and entering the folder used the same route, so the counts start over
    // right before the click.
    QVERIFY(_kit.server().resetRequestCounts());

    window->_ui->_cloudDisk_btn->click();
    QVERIFY(MainWindowTestKit::waitForListing(*window));
    // The second click must not toggle the button off.
    QVERIFY(window->_ui->_cloudDisk_btn->isChecked());
    QCOMPARE(window->_folderIdPath, QStringList{"-1"});
    QCOMPARE(MainWindowTestKit::breadcrumb(*window), QStringList{kMyDisk});
    QCOMPARE(_kit.server().requestQueries(QStringLiteral("GET /pda/{uid}/my_disk/{id}")).size(), 1);
    QVERIFY(MainWindowTestKit::rowNames(*window).contains(QStringLiteral("欢迎使用书匣.txt")));
}

// Walks three folders down, then up once by a breadcrumb jump and once by the back command, and
// checks after each that the names, the ids and the view's own folder agree.
void TestMainWindowNavigation::jumpAndBack()
{
    auto window = _kit.openLoaded();
    QVERIFY(window);
    // The id is taken from the server, so the path check further down does not compare the window
    // with itself.
    const QString work = serverListing(kOwnDisk, QStringLiteral("-1")).value(QStringLiteral("工作资料")).value("clientId").toString();
    QVERIFY(!work.isEmpty());
    for (const char *folder : {"工作资料", "2026 项目", "第三层 图片"})
        QVERIFY2(MainWindowTestKit::enterFolder(*window, QString::fromUtf8(folder)), folder);
    QCOMPARE(MainWindowTestKit::breadcrumb(*window), (QStringList{kMyDisk, "工作资料", "2026 项目", "第三层 图片"}));
    QVERIFY(window->_ui->_backButton->isEnabled());
    QVERIFY(MainWindowTestKit::rowNames(*window).contains(QStringLiteral("风景 副本.png")));

    // The argument is an index into the path, where 0 is the disk itself. From the four parts
    // shown here, index 1 keeps the first two and drops the two folders below.
    window->jumpToItemFolder(1);
    QVERIFY(MainWindowTestKit::waitForListing(*window));
    QCOMPARE(MainWindowTestKit::breadcrumb(*window), (QStringList{kMyDisk, "工作资料"}));
    QCOMPARE(window->_folderIdPath, (QStringList{"-1", work}));
    // The view holds a folder id of its own beside the window's path; the two have to move
    // together.
    QCOMPARE(window->_ui->_resourceListView->_currentFolderId, work);
    QVERIFY(MainWindowTestKit::rowNames(*window).contains(QStringLiteral("2026 项目")));
    QVERIFY(window->_ui->_backButton->isEnabled());

    window->backToParentFolder();
    QVERIFY(MainWindowTestKit::waitForListing(*window));
    QCOMPARE(MainWindowTestKit::breadcrumb(*window), QStringList{kMyDisk});
    QCOMPARE(window->_ui->_resourceListView->_currentFolderId, QStringLiteral("-1"));
    QVERIFY(!window->_ui->_backButton->isEnabled());
    QVERIFY(MainWindowTestKit::rowNames(*window).contains(QStringLiteral("工作资料")));

    // At the root Backspace has nowhere to go.
    QVERIFY(_kit.server().resetRequestCounts());
    QTest::keyClick(window.get(), Qt::Key_Backspace);
    // Checked without waiting: a reload started by the key would have set _loading already.
    QVERIFY(!window->_loading);
    QCOMPARE(window->_folderIdPath, QStringList{"-1"});
}

void TestMainWindowNavigation::viewModes_data()
{
    // The slot is looked up by name at run time, so renaming it breaks the row when the test runs
    // and not when it is built.
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<int>("cellEdge"); // 0: detail rows
    QTest::addColumn<int>("iconHeight");
    QTest::addColumn<QString>("picture");

    // The icon is smaller than its cell: 210 in 220 here, 110 in 120 for large and 55 in 80 for
    // middle. The last column is the stem of the menu button's picture, to which the test adds
    // "_normal.png".
    QTest::newRow("super") << QByteArray("showSuperListModel") << 220 << 210 << "filelist_super";
    QTest::newRow("large") << QByteArray("showLargeListModel") << 120 << 110 << "filelist_large";
    QTest::newRow("middle") << QByteArray("showMiddleListModel") << 80 << 55 << "filelist_middle";
    QTest::newRow("detail") << QByteArray("showDetailListModel") << 0 << 20 << "filelist_detail";
}

// Switches the mode with a selection in place and checks the delegate, the list's layout, the icon
// size and that nothing of the selection is left, neither in the view nor in the window.
void TestMainWindowNavigation::viewModes()
{
    QFETCH(QByteArray, slot);
    QFETCH(int, cellEdge);
    QFETCH(int, iconHeight);
    QFETCH(QString, picture);

    auto window = _kit.openLoaded();
    QVERIFY(window);
    Ui::CloudDiskWidget &ui = *window->_ui;
    CloudDiskView *list = ui._resourceListView;
    QItemSelectionModel *selection = list->selectionModel();
    // Needs at least two rows at the top of my disk.
    selection->select(list->model()->index(0, 0), QItemSelectionModel::Select);
    selection->select(list->model()->index(1, 0), QItemSelectionModel::Select);
    // The commands keep their own copy of the selection; a mode change forgets it.
    window->_selectedItems = {tag_SELECTEDITEM(), tag_SELECTEDITEM()};
    // Enabled by hand, so that finding both disabled at the end is the work of the mode change and
    // not of how they started.
    ui._download_widget->setEnabled(true);
    ui._more_widget->setEnabled(true);

    QVERIFY(QMetaObject::invokeMethod(window.get(), slot.constData()));
    if (cellEdge > 0) {
        QCOMPARE(list->itemDelegate(), static_cast<QAbstractItemDelegate *>(window->_iconDelegate));
        QCOMPARE(window->_iconDelegate->itemSize(), cellEdge);
        QCOMPARE(list->viewMode(), QListView::IconMode);
        QCOMPARE(list->spacing(), 3);
    } else {
        // Checked first so that the comparison below cannot succeed with two null pointers.
        QVERIFY(window->_detailDelegate);
        QCOMPARE(list->itemDelegate(), static_cast<QAbstractItemDelegate *>(window->_detailDelegate));
        QCOMPARE(list->viewMode(), QListView::ListMode);
        QCOMPARE(list->spacing(), 1);
    }
    // The file's type icon comes in the size the mode asked the model for.
    const QModelIndex text = rowNamed(*window, QStringLiteral("欢迎使用书匣.txt"));
    QVERIFY(text.isValid());
    QCOMPARE(text.data(Qt::DecorationRole).value<QPixmap>().height(), iconHeight);
    QVERIFY(!selection->hasSelection());
    QVERIFY(window->_selectedItems.isEmpty());
    QVERIFY(!ui._download_widget->isEnabled());
    QVERIFY(!ui._more_widget->isEnabled());
    QVERIFY(ui._fileListMenu_btn->styleSheet().contains(picture + QStringLiteral("_normal.png")));
    // Changing the mode is no navigation: the path stays where it was.
    QCOMPARE(MainWindowTestKit::breadcrumb(*window), QStringList{kMyDisk});
}

// A failed reload inside a folder empties the rows but leaves the path, and the refresh button
// brings the same rows back once the server answers again.
void TestMainWindowNavigation::listingFailureKeepsPath()
{
    auto window = _kit.openLoaded();
    QVERIFY(window);
    QVERIFY(MainWindowTestKit::enterFolder(*window, QStringLiteral("工作资料")));
    const QString work = window->_folderIdPath.last();
    const QStringList rows = MainWindowTestKit::rowNames(*window);
    const QString message = QStringLiteral("目录暂时无法读取");
    // The path is given without its query. The server answers with this result and message in
    // place of the listing, and the message is the text the tip has to show.
    addFault({{"path", QStringLiteral("/pda/%1/my_disk/%2").arg(kUserId, work)}, {"result", 4004}, {"message", message}});

    window->updateCurrentFolder();
    QVERIFY(MainWindowTestKit::waitForListing(*window));
    // The rows of the earlier successful listing must not stay on screen as if they were current.
    QCOMPARE(window->_resourceModel->rowCount(), 0);
    QCOMPARE(MainWindowTestKit::breadcrumb(*window), (QStringList{kMyDisk, "工作资料"}));
    QVERIFY(window->_actionResultTip->isVisible());
    QCOMPARE(window->_actionResultTip->text(), message);
    // Back and refresh are the user's ways out of the failed folder, so both have to stay usable.
    QVERIFY(window->_ui->_backButton->isEnabled());
    QVERIFY(window->_ui->_updateBtn->isEnabled());
    // The tip goes away by itself; the time given here is an upper limit and not a fixed wait.
    QTRY_VERIFY_WITH_TIMEOUT(!window->_actionResultTip->isVisible(), 20000);

    // Cleared explicitly, so the retry does not depend on how many times the fault applies.
    _kit.server().admin(QStringLiteral("fault/clear"));
    QVERIFY(_kit.server().resetRequestCounts());
    window->_ui->_updateBtn->click();
    QVERIFY(MainWindowTestKit::waitForListing(*window));
    QCOMPARE(_kit.server().requestQueries(QStringLiteral("GET /pda/{uid}/my_disk/{id}")).size(), 1);
    // Compared without sorting: the retry has to give the same rows in the same order as before
    // the failure.
    QCOMPARE(MainWindowTestKit::rowNames(*window), rows);
}

// Without its circles the window does not stay open: it reports the server's message in one box
// and finishes.
void TestMainWindowNavigation::circleListFailureCloses()
{
    const QString message = QStringLiteral("圈子列表暂时无法读取");
    addFault({{"path", QStringLiteral("/pda/%1/circle").arg(kUserId)}, {"result", 4004}, {"message", message}});
    QStringList shown;
    // Answers the message box from code, since a modal box would otherwise wait for a user. It is
    // in place before the window opens, so it also catches a box shown early.
    DialogAutoAnswer::Scope scope([&shown](QDialog *box) {
        shown.append(SessionFixture::messageText(box));
        return int(QDialog::Accepted);
    });
    auto window = _kit.open();
    QVERIFY(window);
    QSignalSpy finished(window.get(), &QDialog::finished);
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 20000);
    QVERIFY(window->isHidden());
    // Both circle lists have the path of the fault and differ in the query alone, yet the user
    // must see a single box.
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().contains(message), qPrintable(shown.first()));
}

// Checks that a file name which looks like markup reaches the user as typed.
void TestMainWindowNavigation::markupNameShownLiterally()
{
    auto window = _kit.openLoaded();
    QVERIFY(window);
    QVERIFY(MainWindowTestKit::enterFolder(*window, QStringLiteral("工作资料")));
    const QModelIndex markup = rowNamed(*window, QStringLiteral("<b>加粗.txt"));
    QVERIFY(markup.isValid());
    const QString tip = markup.data(Qt::ToolTipRole).toString();
    // The tip is rich text (a tool tip decides by looking), with the name escaped in it.
    QVERIFY2(Qt::mightBeRichText(tip), qPrintable(tip));
    // Rendering the tip and reading it back as plain text shows what the user sees. If the name
    // were not escaped, the tag would be consumed and the text would start with "名称：加粗.txt".
    QTextDocument shown;
    shown.setHtml(tip);
    QVERIFY2(shown.toPlainText().startsWith(QStringLiteral("名称：<b>加粗.txt")), qPrintable(shown.toPlainText()));
}

void TestMainWindowNavigation::movingOnWhileListingHeld_data()
{
    QTest::addColumn<bool>("toGroupCircle"); // else from a folder of my disk back to its top

    QTest::newRow("another circle") << true;
    QTest::newRow("my disk") << false;
}

// Whatever the user moves on to while a listing is still on its way, the rows, the path and the
// circle shown belong together: the late listing neither shows nor replaces the new one.
void TestMainWindowNavigation::movingOnWhileListingHeld()
{
    QFETCH(bool, toGroupCircle);

    auto window = _kit.openLoaded();
    QVERIFY(window);
    Ui::CloudDiskWidget &ui = *window->_ui;
    // Both ids are fetched before the fault is set, and an empty one would make the paths and
    // comparisons below meaningless.
    const QString product = circleId(QStringLiteral("产品部"), 0);
    const QString reading = circleId(QStringLiteral("读书会"), 1);
    QVERIFY(!product.isEmpty() && !reading.isEmpty());
    QString heldPath;
    if (toGroupCircle) {
        heldPath = QStringLiteral("/pda/%1/circle/%2/folder/-1").arg(kUserId, product);
    } else {
        const QString work =
            serverListing(kOwnDisk, QStringLiteral("-1")).value(QStringLiteral("工作资料")).value("clientId").toString();
        heldPath = QStringLiteral("/pda/%1/my_disk/%2").arg(kUserId, work);
    }
    // Held twice: the client's call, then the test's own, which returns after the client's.
    addFault({{"path", heldPath}, {"delay_ms", 3000}, {"times", 2}});

    if (toGroupCircle) {
        QVERIFY(selectCircle(*window, ui._org_listView, QStringLiteral("产品部")));
        // The breadcrumb turns to the new circle at once, while its listing is still being held.
        QCOMPARE(MainWindowTestKit::breadcrumb(*window), QStringList{"产品部"});
        QVERIFY(selectCircle(*window, ui._group_listView, QStringLiteral("读书会")));
    } else {
        // enterFolder returns with the folder loaded, which is too late for this test. The path is
        // therefore extended by hand, ids and names together, and the reload started directly.
        const QModelIndex work = rowNamed(*window, QStringLiteral("工作资料"));
        window->_folderIdPath.append(work.data(ItemDataRole::CloudItemId).toString());
        window->_folderNamePath.append(QStringLiteral("工作资料"));
        window->reloadResourceModel();
        // Makes sure that the folder's listing is really on its way when the button is clicked.
        QVERIFY(window->_loading);
        ui._cloudDisk_btn->click();
    }
    // Until the listing comes nothing of another folder is shown.
    QCOMPARE(window->_resourceModel->rowCount(), 0);

    const QString circle = toGroupCircle ? reading : kOwnDisk;
    const QStringList path{toGroupCircle ? QStringLiteral("读书会") : kMyDisk};
    // The fault names the folder that was left, so this listing of the new place is not delayed.
    QStringList expected = serverListing(circle, QStringLiteral("-1")).keys();
    std::sort(expected.begin(), expected.end());
    // Reads the rows afresh on each call, once when the new listing has arrived and once after the
    // late one.
    const auto rowsShown = [&window] {
        QStringList names = MainWindowTestKit::rowNames(*window);
        std::sort(names.begin(), names.end());
        return names;
    };
    QVERIFY(MainWindowTestKit::waitForListing(*window));
    QCOMPARE(rowsShown(), expected);
    QCOMPARE(window->_currentCircleId, circle);
    QCOMPARE(MainWindowTestKit::breadcrumb(*window), path);

    // The held reply has gone out by the time the test's own held call returns.
    const QString held = toGroupCircle ? heldPath + QStringLiteral("?get_type=1&order_id=-1&page_size=100")
                                       : heldPath + QStringLiteral("?get_sync_type=2");
    // The reply itself is ignored; what counts is when it returns. This call was sent later and is
    // held for the same 3000 ms, so the client's held reply has left the server before it.
    _kit.server().signedJson("GET", held, {}, QString::fromLatin1(DemoAccounts::DemoUser),
                             QString::fromLatin1(DemoAccounts::Password));
    // Runs the event loop for a moment, so a late reply that has reached the client gets its
    // chance to disturb the rows before they are compared again.
    QTest::qWait(200);
    QCOMPARE(rowsShown(), expected);
    QCOMPARE(window->_currentCircleId, circle);
    QCOMPARE(MainWindowTestKit::breadcrumb(*window), path);
    // The dropped listing must not leave the window marked as loading.
    QVERIFY(!window->_loading);
}

// The folders column is a small script: a plain name enters that folder, "-jump N" jumps to part N
// of the path and "-circle NAME" chooses a group circle.
void TestMainWindowNavigation::selectionRecords_data()
{
    QTest::addColumn<QString>("circle"); // "" my disk
    QTest::addColumn<QStringList>("folders"); // entered from the disk's top
    QTest::addColumn<QStringList>("selected");

    QTest::newRow("own disk top") << QString() << QStringList{} << QStringList{"工作资料", "欢迎使用书匣.txt"};
    QTest::newRow("own disk folder") << QString() << QStringList{"工作资料"} << QStringList{"季度 报告.docx", "README"};
    // Jumping to part 1 from "2026 项目" leads back to "工作资料", so the records must carry the id of
    // that folder and not of the one just left.
    QTest::newRow("own disk after a jump up")
        << QString() << QStringList{"工作资料", "2026 项目", "-jump 1"} << QStringList{"2026 项目", "<b>加粗.txt"};
    QTest::newRow("circle top") << QStringLiteral("产品部") << QStringList{} << QStringList{"设计稿", "需求说明.txt"};
    QTest::newRow("circle folder") << QStringLiteral("产品部") << QStringList{"设计稿"} << QStringList{"晚霞.jpg"};
    QTest::newRow("other circle after a folder")
        << QStringLiteral("产品部") << QStringList{"设计稿", "-circle 读书会"} << QStringList{"本月书单.txt"};
}

// Follows the steps of the row, selects the named items and compares the records the view emits
// with the server's own listing of the same folder.
void TestMainWindowNavigation::selectionRecords()
{
    QFETCH(QString, circle);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, selected);

    auto window = _kit.openLoaded();
    QVERIFY(window);
    Ui::CloudDiskWidget &ui = *window->_ui;
    if (!circle.isEmpty()) {
        QVERIFY(selectCircle(*window, ui._org_listView, circle));
        QVERIFY(MainWindowTestKit::waitForListing(*window));
    }
    for (const QString &step : folders) {
        if (step.startsWith(QLatin1String("-jump "))) {
            // "-jump " has six characters, so "-jump 1" leaves "1". In the same way "-circle " has
            // eight and leaves the circle's name.
            window->jumpToItemFolder(step.mid(6).toInt());
            QVERIFY(MainWindowTestKit::waitForListing(*window));
        } else if (step.startsWith(QLatin1String("-circle "))) {
            QVERIFY(selectCircle(*window, ui._group_listView, step.mid(8)));
            QVERIFY(MainWindowTestKit::waitForListing(*window));
        } else {
            QVERIFY2(MainWindowTestKit::enterFolder(*window, step), qPrintable(step));
        }
    }
    // Both ids are read from the window after the last step, so the server is asked for the folder
    // the window claims to show.
    const QString circleShown = window->_currentCircleId;
    const QString folderShown = window->_folderIdPath.last();
    const QMap<QString, QVariantMap> server = serverListing(circleShown, folderShown);

    CloudDiskView *list = ui._resourceListView;
    QSignalSpy records(list, &CloudDiskView::selectedFileItem);
    for (const QString &name : selected) {
        const QModelIndex index = rowNamed(*window, name);
        QVERIFY2(index.isValid(), qPrintable(name));
        // Select adds to the selection, so the view reports a growing list and the last report
        // holds all the names.
        list->selectionModel()->select(index, QItemSelectionModel::Select);
    }
    QVERIFY(!records.isEmpty());
    const QList<tag_SELECTEDITEM> items = records.last().at(0).value<QList<tag_SELECTEDITEM>>();
    QCOMPARE(items.size(), selected.size());
    for (const tag_SELECTEDITEM &item : items) {
        QVERIFY2(server.contains(item.name), qPrintable(item.name)); // trimmed: files are listed with two blanks
        const QVariantMap &listed = server.value(item.name);
        QCOMPARE(item.id, listed.value(QStringLiteral("clientId")).toString());
        // The top of a disk is "-1" in the window's path but an empty folder id in the record.
        QCOMPARE(item.folderId, folderShown == QLatin1String("-1") ? QString() : folderShown);
        // A folder has neither version nor checksum. A file needs both, and its checksum must be
        // the one the server lists.
        if (item.isDir) {
            QCOMPARE(item.version, 0u);
            QVERIFY(item.checksum.isEmpty());
        } else {
            QCOMPARE(item.checksum, listed.value(QStringLiteral("file_md5")).toString().trimmed());
            QVERIFY(!item.checksum.isEmpty());
            QVERIFY(item.version >= 1);
        }
        // The circle, local folder and sharer fields stay empty in these records, also when the
        // items were selected in a circle.
        QVERIFY(item.circleId.isEmpty());
        QVERIFY(item.localDir.isEmpty());
        QVERIFY(item.sharerId.isEmpty() && item.sharerName.isEmpty());
    }
}

// Clearing a selection must be reported as well, by one signal with an empty list; with no signal
// a receiver would go on using the old records.
void TestMainWindowNavigation::emptySelection()
{
    auto window = _kit.openLoaded();
    QVERIFY(window);
    CloudDiskView *list = window->_ui->_resourceListView;
    list->selectionModel()->select(list->model()->index(0, 0), QItemSelectionModel::Select);
    // Attached after the first selection, so the single record counted below belongs to
    // clearSelection.
    QSignalSpy records(list, &CloudDiskView::selectedFileItem);
    list->clearSelection();
    QCOMPARE(records.size(), 1);
    QVERIFY(records.first().at(0).value<QList<tag_SELECTEDITEM>>().isEmpty());
}

QTEST_MAIN(TestMainWindowNavigation)
#include "tst_mainwindownavigation.moc"
