// The external-link and recycle-bin views of the main window's cloud-disk page against a
// devserver with the demo account signed in: the link commands and the requests they send,
// failed listings and replies that come after the user left, the list of bins, entering a
// bin, restoring, emptying, deleting and the items' properties, and the two disk buttons that
// lead there.
#include "ActionResultTip.h"
#include "AddressBarWidget.h"
#include "CircleDiskDialog.h"
#include "CloudDiskButton.h"
#include "CloudDiskView.h"
#include "DemoAccounts.h"
#include "DialogAutoAnswer.h"
#include "ExplorerSessionObjects.h"
#include "FilePropertyDialog.h"
#include "FilePropertyModel.h"
#include "ItemDataRoles.h"
#include "MainWindowTestKit.h"
#include "MainWindowTestSteps.h"
#include "MessageRecorder.h"
#include "MetaTypes.h"
#include "OutChainListView.h"
#include "OutChainModel.h"
#include "RecycleListView.h"
#include "RecycleResourceModel.h"
#include "TransferSessionObjects.h"
#include "ui_CloudDiskWidget.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

namespace {

// Used as text in request paths and converted to a number for the admin calls.
const QString kUserId = QString::fromLatin1(DemoAccounts::DemoUserId);
// An upper limit and not a delay: the waits return as soon as their condition holds.
constexpr int kWaitMs = 30000;

// The route strings are keys for the server's request counters. The braces stay in the text as
// they are, so one key covers requests for any link, disk or item.
const QString kLinkList = QStringLiteral("GET /pda/{uid}/out_chain/list");
// Extending a link and giving it a new code both go to this route; body.type in the query tells
// them apart, 1 for an extension and 0 for a new code.
const QString kLinkWrite = QStringLiteral("PUT /pda/{uid}/out_chain/{id}");
const QString kLinkDelete = QStringLiteral("DELETE /pda/{uid}/out_chain/{id}");
const QString kBinList = QStringLiteral("GET /pda/{uid}/recycle/workspace");
const QString kBinItems = QStringLiteral("GET /pda/{uid}/recycle/{disk}");
const QString kRestore = QStringLiteral("PUT /pda/{uid}/recycle/{disk}/{id}");
// Emptying a whole bin and deleting chosen items differ by the trailing {ids}, so the two are
// counted separately.
const QString kEmpty = QStringLiteral("DELETE /pda/{uid}/recycle/delete/{disk}");
const QString kPurge = QStringLiteral("DELETE /pda/{uid}/recycle/delete/{disk}/{ids}");

const QString kOwnBin = QStringLiteral("我的云盘");
const QString kClearQuestion = QStringLiteral("确定要永久清空此云盘回收站？");

// The records carry percent-encoded text, so it is decoded before it is compared: %E4%BA%91
// becomes 云. Text without a percent sign comes back unchanged.
QString decoded(const QVariant &value)
{
    return QUrl::fromPercentEncoding(value.toString().toUtf8());
}

// A row of the list of bins, as the row announces it when chosen.
struct Bin
{
    QString kind;
    QString id;
    QString flag;
    QString name;
    // The order matters, because checkOrgDetailSlot takes the parts by position. Fields 1, 7, true
    // and 产品部 give "1,7,true,产品部"; the name comes last, so a comma inside it does not shift the
    // other parts.
    QString text() const { return QStringList{kind, id, flag, name}.join(QLatin1Char(',')); }
};

// Takes the bin from the records the window has already loaded, so the list of bins must be
// showing. An unknown name gives a Bin with empty fields, which callers detect by its empty id.
Bin binNamed(const CircleDiskDialog &window, const QString &name)
{
    for (const QVariant &disk : window._recycleModel->disks()) {
        const QVariantMap record = disk.toMap();
        if (decoded(record.value(QStringLiteral("name"))) == name)
            return {record.value(QStringLiteral("type")).toString(), record.value(QStringLiteral("id")).toString(),
                    record.value(QStringLiteral("has_permission")).toString(), name};
    }
    return {};
}

// The header widget of a bin's row in the list of bins.
QWidget *binRow(const CircleDiskDialog &window, const QString &name)
{
    // The position in disks() is used as the model row, so both must keep the same order. The
    // result is null when the bin is not listed and also when its row has no widget yet, which
    // lets callers wait for it.
    const QVariantList disks = window._recycleModel->disks();
    for (int row = 0; row < disks.size(); ++row) {
        if (decoded(disks.at(row).toMap().value(QStringLiteral("name"))) == name)
            return window._ui->_recycleListView->indexWidget(window._recycleModel->index(row, 0));
    }
    return nullptr;
}

// Ids are compared where a listing may have changed the rows, since an index taken before a reset
// can no longer be used.
QStringList binItemIds(const CircleDiskDialog &window)
{
    QStringList ids;
    const RecycleResourceModel *model = window._recycleModel;
    for (int row = 0; row < model->rowCount(); ++row)
        ids << model->index(row, 0).data(ItemDataRole::CloudItemId).toString();
    return ids;
}

// The shown text is trimmed before the comparison, so padding around a name does not matter. A
// missing item gives an invalid index. The index holds only until the next listing, so callers
// copy the id out first or search again.
QModelIndex binItemNamed(const CircleDiskDialog &window, const QString &name)
{
    const RecycleResourceModel *model = window._recycleModel;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data().toString().trimmed() == name)
            return index;
    }
    return {};
}

// Finds a link by its id, because its row can change whenever the list is loaded again. Returns -1
// when it is not listed, which is how the tests recognise a deleted link.
int linkRow(const OutChainModel *model, const QString &linkId)
{
    const QVariantList links = model->rows();
    for (int row = 0; row < links.size(); ++row) {
        if (links.at(row).toMap().value(QStringLiteral("remote_id")).toString() == linkId)
            return row;
    }
    return -1;
}

// Gathers the rows into one selection and applies it in a single step, so the view reports one
// change and not one per row. ClearAndSelect drops what was selected before; an empty list
// therefore clears the selection.
void selectRows(QAbstractItemView *view, const QList<int> &rows)
{
    QItemSelection selection;
    for (int row : rows) {
        const QModelIndex index = view->model()->index(row, 0);
        selection.select(index, index);
    }
    view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// The page of the top bar, then the page of the resource area. The link view is 3 and 2, the list
// of bins 4 and 3, and an entered bin 4 and 0.
QStringList pagesOf(const CircleDiskDialog &window)
{
    return {QString::number(window._ui->_cloudTop_stackedWidget->currentIndex()),
            QString::number(window._ui->_resourceView_stackedWidget->currentIndex())};
}

// Compares pixels, because two pixmaps loaded separately from one file are different objects.
bool sameIcon(const QPixmap &shown, const QString &path)
{
    return shown.toImage() == QPixmap(path).toImage();
}

} // namespace

// The tests check an action from up to three sides: the requests the server counted, the state of
// the window's widgets, and the server's own record read through demoCall. Counters are reset just
// before the action, so that requests made while opening the window do not mix in. Changes on the
// server outlive a test, so the tests that alter links or bins first make their own with addLinks,
// binFile or an admin call.
class TestMainWindowLinksRecycle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void linkSelectionEnablesCommands_data();
    void linkSelectionEnablesCommands();
    void linkCommandsSendOneRequestPerLink_data();
    void linkCommandsSendOneRequestPerLink();
    void oneClickArmsTheLinkCommands_data();
    void oneClickArmsTheLinkCommands();
    void twoLinkCommandsInARow_data();
    void twoLinkCommandsInARow();
    void listingFailures_data();
    void listingFailures();
    void lateRepliesLeaveTheDiskAlone_data();
    void lateRepliesLeaveTheDiskAlone();
    void binsListedAndEntered_data();
    void binsListedAndEntered();
    void restoreSeveralRestoresTheFirst();
    void emptyBin_data();
    void emptyBin();
    void operationResults_data();
    void operationResults();
    void deleteAndPropertiesFromTheBin();
    void binContextMenuEntries_data();
    void binContextMenuEntries();
    void specialViewButtons_data();
    void specialViewButtons();
    void binNavigation();

private:
    // The window on the link view or on the list of bins, their first listing done. The disk
    // button is checked as its click checks it.
    std::unique_ptr<CircleDiskDialog> openOnLinks();
    std::unique_ptr<CircleDiskDialog> openOnBins();
    static bool enterBin(CircleDiskDialog &window, const QString &name);
    static bool waitIdle(const CircleDiskDialog &window);
    // New links of the demo user, valid for thirty days: their ids.
    QStringList addLinks(int count);
    // A file of the demo user's own disk, deleted into its bin.
    bool binFile(const QString &name);
    QVariantMap demoCall(const QByteArray &verb, const QString &path);

    MainWindowTestKit _kit;
    // The disk that binFile puts its files on. Its id is also the id of the user's own bin, as
    // emptyBin checks.
    QString _ownDiskId;
    // Raised for each generated title or file name, so that data rows of one test do not meet the
    // leftovers of an earlier row.
    int _serial = 0;
};

void TestMainWindowLinksRecycle::initTestCase()
{
    // The types are registered before a window exists, because a queued signal can carry a custom
    // type only once that type is known to the meta-object system.
    gAppRegisterMetaTypes();
    qRegisterMetaType<tag_SELECTEDITEM>();
    qRegisterMetaType<QList<tag_SELECTEDITEM>>();
    gAppRegisterTransferSessionObjects();
    gAppRegisterExplorerSessionObjects();
    QVERIFY(_kit.signIn());
    _ownDiskId = _kit.server().syncDiskOf(QString::fromLatin1(DemoAccounts::DemoUser),
                                          QString::fromLatin1(DemoAccounts::Password));
    QVERIFY(!_ownDiskId.isEmpty());
}

void TestMainWindowLinksRecycle::cleanup()
{
    // cleanup() runs after each data row, also after a failed one. A planted fault that was never
    // used up would otherwise hit the next row's requests.
    _kit.server().admin(QStringLiteral("fault/clear"));
    _kit.server().printLogTailIfTestFailed();
}

// Runs the event loop until the window stops loading, and returns false on timeout. It returns at
// once if nothing is loading, so the action that starts a listing has to come first.
bool TestMainWindowLinksRecycle::waitIdle(const CircleDiskDialog &window)
{
    return QTest::qWaitFor([&window] { return !window._loading; }, kWaitMs);
}

std::unique_ptr<CircleDiskDialog> TestMainWindowLinksRecycle::openOnLinks()
{
    auto window = _kit.openLoaded();
    if (!window)
        return nullptr;
    window->_ui->_outerLink_btn->setChecked(true);
    window->changeToOuterLink();
    // The window and its model finish separately, so both are waited for. The model pointer is
    // tested before isBusy() because it may still be null.
    const bool listed = QTest::qWaitFor(
        [&window] { return !window->_loading && window->_outChainModel && !window->_outChainModel->isBusy(); }, kWaitMs);
    // The move has to be written out: inside a conditional expression the local unique_ptr is not
    // moved by itself. On a timeout the caller gets null, and its QVERIFY fails.
    return listed ? std::move(window) : nullptr;
}

std::unique_ptr<CircleDiskDialog> TestMainWindowLinksRecycle::openOnBins()
{
    auto window = _kit.openLoaded();
    if (!window)
        return nullptr;
    window->_ui->_recycle_btn->setChecked(true);
    window->changeToRecycle();
    // The list must also be non-empty, so a listing that ended without delivering bins does not
    // pass as done.
    const bool listed = QTest::qWaitFor(
        [&window] { return !window->_loading && !window->_recycleModel->disks().isEmpty(); }, kWaitMs);
    return listed ? std::move(window) : nullptr;
}

// Sends the slot the same text that a pressed row announces. A path of two entries, the root and
// the bin, shows that the bin was really entered; an unlisted bin returns false before anything is
// sent.
bool TestMainWindowLinksRecycle::enterBin(CircleDiskDialog &window, const QString &name)
{
    const Bin bin = binNamed(window, name);
    if (bin.id.isEmpty())
        return false;
    window.checkOrgDetailSlot(bin.text());
    return waitIdle(window) && window._folderNamePath.size() == 2;
}

// Makes the links on the server without going through the window, so they have to be added before
// the window lists them. Links from one call share a title, so tests tell them apart by id.
QStringList TestMainWindowLinksRecycle::addLinks(int count)
{
    const QVariantMap reply = _kit.server().admin(
        QStringLiteral("out_chain"), {{QStringLiteral("user_id"), kUserId.toLongLong()},
                                      {QStringLiteral("count"), count},
                                      {QStringLiteral("expire_type"), 2},
                                      {QStringLiteral("title"), QStringLiteral("测试链接%1").arg(++_serial)}});
    return reply.value(QStringLiteral("ids")).toStringList();
}

// Asks the server directly as the demo user. The tests use it to check what was really stored,
// independent of what the window shows.
QVariantMap TestMainWindowLinksRecycle::demoCall(const QByteArray &verb, const QString &path)
{
    return _kit.server().signedJson(verb, path, {}, QString::fromLatin1(DemoAccounts::DemoUser),
                                    QString::fromLatin1(DemoAccounts::Password),
                                    QString::fromLatin1(DemoAccounts::MainCompanyId));
}

// Creates the file with its own name as content, then deletes it through the ordinary API, which
// is what puts it in the bin. If no id came back, the && stops before a delete is sent to a path
// without one.
bool TestMainWindowLinksRecycle::binFile(const QString &name)
{
    const QString id = _kit.server().addFileWithVersions(_ownDiskId, name, {name.toUtf8()});
    return !id.isEmpty()
        && demoCall("DELETE", QStringLiteral("/pda/%1/file/%2").arg(kUserId, id)).value(QStringLiteral("result")).toInt()
        == 200;
}

// ---- external links -------------------------------------------------------------------

void TestMainWindowLinksRecycle::linkSelectionEnablesCommands_data()
{
    // links is how many rows are selected; the other three columns are the enabled states expected
    // of the buttons. Extending and deleting take one link or more, a new code exactly one.
    QTest::addColumn<int>("links");
    QTest::addColumn<bool>("extend");
    QTest::addColumn<bool>("newCode");
    QTest::addColumn<bool>("remove");

    QTest::newRow("none") << 0 << false << false << false;
    QTest::newRow("one") << 1 << true << true << true;
    QTest::newRow("two: no new code") << 2 << true << false << true;
}

void TestMainWindowLinksRecycle::linkSelectionEnablesCommands()
{
    QFETCH(int, links);
    QFETCH(bool, extend);
    QFETCH(bool, newCode);
    QFETCH(bool, remove);

    auto window = openOnLinks();
    QVERIFY(window);
    Ui::CloudDiskWidget &ui = *window->_ui;
    QCOMPARE(pagesOf(*window), (QStringList{QStringLiteral("3"), QStringLiteral("2")}));
    // Nothing is selected on entry.
    QVERIFY(!ui._addDate_btn->isEnabled() && !ui._updateNumber_btn->isEnabled() && !ui._cancelOuterLink_btn->isEnabled());
    // The selection below uses rows 0 to 2, so at least three links must be listed.
    QVERIFY(window->_outChainModel->rows().size() >= 3);

    // Selects three rows first, so that the selection under test is a real change. Without this
    // the "none" row would go from nothing to nothing and never show that the buttons are disabled
    // again.
    selectRows(ui._outerLinkListView, {0, 1, 2});
    QList<int> rows;
    // Selects the first rows: links = 2 gives rows 0 and 1.
    for (int row = 0; row < links; ++row)
        rows << row;
    selectRows(ui._outerLinkListView, rows);
    QCOMPARE(window->_selectedOutChains.size(), links);
    QCOMPARE(ui._addDate_btn->isEnabled(), extend);
    QCOMPARE(ui._updateNumber_btn->isEnabled(), newCode);
    QCOMPARE(ui._cancelOuterLink_btn->isEnabled(), remove);

    // The commands look alike enabled or not: a press on one with no link selected says so.
    ActionResultTip *tip = ui._outerLinkListView->resultTip();
    for (QAbstractButton *command : {ui._addDate_btn, ui._updateNumber_btn, ui._cancelOuterLink_btn}) {
        // Hidden before each press, so a tip left by the previous button cannot count for this
        // one.
        tip->hideTip();
        if (command->isEnabled())
            continue;
        QTest::mouseClick(command, Qt::LeftButton);
        // With two links selected, only the new code button is disabled, and pressing it must stay
        // silent: the message would be wrong, since links are selected.
        QCOMPARE(tip->isVisible(), links == 0);
        if (links == 0)
            QCOMPARE(tip->text(), QStringLiteral("请先选择外链"));
    }
}

void TestMainWindowLinksRecycle::linkCommandsSendOneRequestPerLink_data()
{
    // Buttons are named by their object name, because no window exists yet when the data rows are
    // built.
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("links");
    QTest::addColumn<QString>("route");

    QTest::newRow("extend two") << QStringLiteral("_addDate_btn") << 2 << kLinkWrite;
    // Selected without being opened: the code is still changed on the server.
    QTest::newRow("new code of one") << QStringLiteral("_updateNumber_btn") << 1 << kLinkWrite;
    QTest::newRow("delete two") << QStringLiteral("_cancelOuterLink_btn") << 2 << kLinkDelete;
}

// Adds its own links, selects them, presses one command and expects one request per link. After
// that each command is checked in its own way: the extension by the days shown, the new code and
// the deletion by the server's record.
void TestMainWindowLinksRecycle::linkCommandsSendOneRequestPerLink()
{
    QFETCH(QString, button);
    QFETCH(int, links);
    QFETCH(QString, route);

    // Added before the window opens, so that its first listing already contains them.
    const QStringList ids = addLinks(links);
    QCOMPARE(ids.size(), links);
    auto window = openOnLinks();
    QVERIFY(window);
    OutChainModel *model = window->_outChainModel;
    QList<int> rows;
    for (const QString &id : ids)
        rows << linkRow(model, id);
    QVERIFY(!rows.contains(-1));
    selectRows(window->_ui->_outerLinkListView, rows);
    auto *command = window->findChild<QAbstractButton *>(button);
    QVERIFY(command && command->isEnabled());

    QVERIFY(_kit.server().resetRequestCounts());
    command->click();
    QTRY_COMPARE_WITH_TIMEOUT(_kit.server().requestCount(route), links, kWaitMs);
    // The success of the writes is followed by a new listing. The checks on rows and selection are
    // valid only once the model and the window are both idle again.
    QTRY_VERIFY_WITH_TIMEOUT(!model->isBusy() && !window->_loading, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(window->_ui->_outerLinkListView->resultTip()->text(), QStringLiteral("操作成功"), kWaitMs);

    const QStringList queries = _kit.server().requestQueries(route);
    if (button == QLatin1String("_cancelOuterLink_btn")) {
        // The rows were listed again without them: no selection is left over the rows that
        // replaced them.
        QVERIFY(window->_selectedOutChains.isEmpty());
        QVERIFY(!window->_ui->_addDate_btn->isEnabled() && !window->_ui->_cancelOuterLink_btn->isEnabled());
    } else {
        // The same links, listed again: they stay selected.
        QList<int> selected;
        for (const QModelIndex &index : qAsConst(window->_selectedOutChains))
            selected << index.row();
        // Both lists are sorted because the order of selection need not be the row order. The
        // expected rows date from before the command, so this also requires the links to have kept
        // their places.
        std::sort(selected.begin(), selected.end());
        std::sort(rows.begin(), rows.end());
        QCOMPARE(selected, rows);
    }
    if (button == QLatin1String("_addDate_btn")) {
        for (const QString &query : queries)
            QVERIFY2(query.contains(QStringLiteral("body.type=1")), qPrintable(query));
        // Thirty days more on top of the thirty left.
        QTRY_VERIFY_WITH_TIMEOUT(linkRow(model, ids.first()) >= 0, kWaitMs);
        // The rows are looked up again for each link, since the list was reloaded. 30 days left
        // plus 30 added gives the 60 in the text.
        for (const QString &id : ids)
            QCOMPARE(decoded(model->rows().value(linkRow(model, id)).toMap().value(QStringLiteral("status"))),
                     QStringLiteral("60天后过期"));
    } else if (button == QLatin1String("_updateNumber_btn")) {
        QCOMPARE(queries.size(), 1);
        // The code is chosen on the client and sent as four lower-case letters. It is captured
        // here so that it can be compared with the one the server stored.
        QRegularExpression sent(QStringLiteral("body.chain_code=([a-z]{4})"));
        const QRegularExpressionMatch match = sent.match(queries.first());
        QVERIFY2(match.hasMatch() && queries.first().contains(QStringLiteral("body.type=0")), qPrintable(queries.first()));
        const QVariantMap detail = demoCall("GET", QStringLiteral("/pda/%1/out_chain/%2/detail").arg(kUserId, ids.first()))
                                       .value(QStringLiteral("chain_info"))
                                       .toMap();
        QCOMPARE(detail.value(QStringLiteral("chain_code")).toString(), match.captured(1));
    } else {
        // Waits until the list is filled again. While it is empty, every link would seem to be
        // gone and the check below would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(model->rows().size() >= 3, kWaitMs);
        for (const QString &id : ids)
            QCOMPARE(linkRow(model, id), -1);
        const QVariantMap gone = demoCall("GET", QStringLiteral("/pda/%1/out_chain/%2/detail").arg(kUserId, ids.first()));
        // The server no longer finds the link, so asking for its details has to give a result
        // other than 200.
        QVERIFY(gone.value(QStringLiteral("result")).toInt() != 200);
    }
}

void TestMainWindowLinksRecycle::oneClickArmsTheLinkCommands_data()
{
    QTest::addColumn<bool>("expired");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("route");

    // Two kinds of link times three commands gives six rows. An expired link must accept the same
    // commands as a live one.
    for (const bool expired : {false, true}) {
        const char *link = expired ? "expired" : "live";
        QTest::addRow("%s, 延长30天", link) << expired << QStringLiteral("_addDate_btn") << kLinkWrite;
        QTest::addRow("%s, 更新提取码", link) << expired << QStringLiteral("_updateNumber_btn") << kLinkWrite;
        QTest::addRow("%s, 取消外链", link) << expired << QStringLiteral("_cancelOuterLink_btn") << kLinkDelete;
    }
}

// Uses a real mouse click on the row, where the tests above set the selection directly. The click
// also opens the link, which redraws the row, and the selection has to survive that.
void TestMainWindowLinksRecycle::oneClickArmsTheLinkCommands()
{
    QFETCH(bool, expired);
    QFETCH(QString, button);
    QFETCH(QString, route);

    const QVariantMap made = _kit.server().admin(
        QStringLiteral("out_chain"), {{QStringLiteral("user_id"), kUserId.toLongLong()},
                                      {QStringLiteral("expire_type"), 2},
                                      {QStringLiteral("expired"), expired},
                                      {QStringLiteral("title"), QStringLiteral("单击链接%1").arg(++_serial)}});
    // value(0) gives an empty string when no link was made, so the next line fails cleanly where
    // first() would need a non-empty list.
    const QString id = made.value(QStringLiteral("ids")).toStringList().value(0);
    QVERIFY(!id.isEmpty());
    auto window = openOnLinks();
    QVERIFY(window);
    OutChainModel *model = window->_outChainModel;
    OutChainListView *view = window->_ui->_outerLinkListView;
    const int row = linkRow(model, id);
    QVERIFY(row >= 0);
    QCOMPARE(decoded(model->rows().value(row).toMap().value(QStringLiteral("status"))).contains(QStringLiteral("已过期")),
             expired);

    // An item view receives mouse events on its viewport, and visualRect gives the row's place in
    // the viewport's coordinates.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(model->index(row, 0)).center());
    // Opened: its details come, the row is drawn again, and the link stays selected.
    QTRY_COMPARE_WITH_TIMEOUT(model->currentDetail().value(QStringLiteral("remote_id")).toString(), id, kWaitMs);
    QCOMPARE(window->_selectedOutChains.size(), 1);
    // The row number is unchanged, because opening a link does not list the links again.
    QCOMPARE(window->_selectedOutChains.first().row(), row);
    auto *command = window->findChild<QAbstractButton *>(button);
    QVERIFY(command && command->isEnabled());

    QVERIFY(_kit.server().resetRequestCounts());
    command->click();
    QTRY_COMPARE_WITH_TIMEOUT(_kit.server().requestCount(route), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(view->resultTip()->text(), QStringLiteral("操作成功"), kWaitMs);

    // The clicked link was the one changed.
    const QVariantMap after = demoCall("GET", QStringLiteral("/pda/%1/out_chain/%2/detail").arg(kUserId, id));
    const QVariantMap detail = after.value(QStringLiteral("chain_info")).toMap();
    // The extension of a live link is added to the time left, 30 + 30 = 60 days. An expired link
    // has none left, so it ends up with 30.
    if (button == QLatin1String("_addDate_btn"))
        QCOMPARE(decoded(detail.value(QStringLiteral("status"))),
                 expired ? QStringLiteral("30天后过期") : QStringLiteral("60天后过期"));
    else if (button == QLatin1String("_updateNumber_btn"))
        QVERIFY(detail.value(QStringLiteral("chain_code")).toString() != QLatin1String("abcd"));
    else
        QVERIFY(after.value(QStringLiteral("result")).toInt() != 200);
}

void TestMainWindowLinksRecycle::twoLinkCommandsInARow_data()
{
    // first and second are pressed one after the other on the same link. stillSelected says
    // whether the second may act at all, which depends on whether the first command left the link
    // in place.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("secondRoute");
    QTest::addColumn<bool>("stillSelected"); // after the first

    // The same links are listed after a new code or an extension: the row stays highlighted
    // and selected, and the next command acts on it too.
    QTest::newRow("更新提取码, 延长30天") << QStringLiteral("_updateNumber_btn") << QStringLiteral("_addDate_btn")
                                          << kLinkWrite << true;
    // The same command twice: the second press has to store a code different from the one the
    // first press stored.
    QTest::newRow("更新提取码, 更新提取码") << QStringLiteral("_updateNumber_btn")
                                            << QStringLiteral("_updateNumber_btn") << kLinkWrite << true;
    QTest::newRow("更新提取码, 取消外链") << QStringLiteral("_updateNumber_btn")
                                          << QStringLiteral("_cancelOuterLink_btn") << kLinkDelete << true;
    QTest::newRow("延长30天, 延长30天") << QStringLiteral("_addDate_btn") << QStringLiteral("_addDate_btn")
                                        << kLinkWrite << true;
    QTest::newRow("延长30天, 更新提取码") << QStringLiteral("_addDate_btn") << QStringLiteral("_updateNumber_btn")
                                          << kLinkWrite << true;
    QTest::newRow("延长30天, 取消外链") << QStringLiteral("_addDate_btn") << QStringLiteral("_cancelOuterLink_btn")
                                        << kLinkDelete << true;
    // A cancelled link is gone: nothing stays highlighted, and a press says that no link is
    // selected.
    QTest::newRow("取消外链, 延长30天") << QStringLiteral("_cancelOuterLink_btn") << QStringLiteral("_addDate_btn")
                                        << kLinkWrite << false;
}

// A highlighted row is the one every command acts on, for as long as it stays highlighted;
// a press with no link selected says so and sends nothing.
void TestMainWindowLinksRecycle::twoLinkCommandsInARow()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, secondRoute);
    QFETCH(bool, stillSelected);

    // The link starts with thirty days, which the day counts further down build on.
    const QString id = addLinks(1).value(0);
    QVERIFY(!id.isEmpty());
    auto window = openOnLinks();
    QVERIFY(window);
    OutChainModel *model = window->_outChainModel;
    OutChainListView *view = window->_ui->_outerLinkListView;
    QVERIFY(linkRow(model, id) >= 0);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(model->index(linkRow(model, id), 0)).center());
    QTRY_COMPARE_WITH_TIMEOUT(model->currentDetail().value(QStringLiteral("remote_id")).toString(), id, kWaitMs);
    // Looks up the row and its widget on each call, because a new listing replaces the row
    // widgets. A link that is gone has row -1, which gives no widget and so false.
    auto highlighted = [&] {
        QWidget *row = view->indexWidget(model->index(linkRow(model, id), 0));
        return row && row->styleSheet().contains(QLatin1String("#fffce9"));
    };
    // An idle model is not enough, since the highlight can be read only once the row has its
    // widget again. The exception is a link that was cancelled: it has no row to wait for.
    auto listedAgain = [&] {
        return !model->isBusy() && !window->_loading
            && (linkRow(model, id) < 0 || view->indexWidget(model->index(linkRow(model, id), 0)));
    };

    QVERIFY(_kit.server().resetRequestCounts());
    window->findChild<QAbstractButton *>(first)->click();
    QTRY_COMPARE_WITH_TIMEOUT(_kit.server().requestCount(first == QLatin1String("_cancelOuterLink_btn") ? kLinkDelete
                                                                                                         : kLinkWrite),
                              1, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(listedAgain(), kWaitMs);
    auto *command = window->findChild<QAbstractButton *>(second);
    QVERIFY(command);
    QCOMPARE(command->isEnabled(), stillSelected);
    // The first command removed the link. The second button is now disabled, and a press on it may
    // only show the message.
    if (!stillSelected) {
        QVERIFY(window->_selectedOutChains.isEmpty());
        // The first command's requests are cleared, so a count of 0 speaks for this press alone.
        QVERIFY(_kit.server().resetRequestCounts());
        QTest::mouseClick(command, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(view->resultTip()->text(), QStringLiteral("请先选择外链"), kWaitMs);
        QVERIFY(view->resultTip()->isVisible());
        QCOMPARE(_kit.server().requestCount(secondRoute), 0);
        return;
    }
    QVERIFY(highlighted());
    QCOMPARE(window->_selectedOutChains.size(), 1);
    QCOMPARE(window->_selectedOutChains.first().row(), linkRow(model, id));

    const QString detailPath = QStringLiteral("/pda/%1/out_chain/%2/detail").arg(kUserId, id);
    // Read after the first command and before the second, so the code comparison below covers the
    // second change alone. The counters are reset after this call.
    const QVariantMap before = demoCall("GET", detailPath).value(QStringLiteral("chain_info")).toMap();
    QVERIFY(_kit.server().resetRequestCounts());
    command->click();
    QTRY_COMPARE_WITH_TIMEOUT(_kit.server().requestCount(secondRoute), 1, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(listedAgain(), kWaitMs);
    // The highlighted link was the one changed, and stays highlighted while it is listed.
    const QVariantMap after = demoCall("GET", detailPath);
    const QVariantMap detail = after.value(QStringLiteral("chain_info")).toMap();
    if (second == QLatin1String("_addDate_btn")) {
        // Each extension adds 30 days to the first 30: after two the link has 90, after one 60.
        const int days = first == QLatin1String("_addDate_btn") ? 90 : 60;
        QCOMPARE(decoded(detail.value(QStringLiteral("status"))), QStringLiteral("%1天后过期").arg(days));
    } else if (second == QLatin1String("_updateNumber_btn")) {
        QVERIFY(detail.value(QStringLiteral("chain_code")).toString()
                != before.value(QStringLiteral("chain_code")).toString());
    } else {
        QVERIFY(after.value(QStringLiteral("result")).toInt() != 200);
    }
    // After a cancellation there is no row left to compare, so the highlight is checked for the
    // other two commands.
    if (second != QLatin1String("_cancelOuterLink_btn")) {
        QVERIFY(highlighted());
        QCOMPARE(window->_selectedOutChains.size(), 1);
        QCOMPARE(window->_selectedOutChains.first().row(), linkRow(model, id));
    }
}

// ---- listing failures -----------------------------------------------------------------

void TestMainWindowLinksRecycle::listingFailures_data()
{
    QTest::addColumn<bool>("links");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("reported");

    // The link view reports only its own operations' failures.
    QTest::newRow("links") << true << QStringLiteral("/pda/101/out_chain/list") << false;
    // A fault is set on a concrete path with the user's id filled in, not on a route key with
    // braces.
    QTest::newRow("bins") << false << QStringLiteral("/pda/101/recycle/workspace") << true;
}

void TestMainWindowLinksRecycle::listingFailures()
{
    QFETCH(bool, links);
    QFETCH(QString, path);
    QFETCH(bool, reported);

    auto window = _kit.openLoaded();
    QVERIFY(window);
    const QString message = QStringLiteral("列表故障");
    // Planted after the window has loaded and for a single answer, so it hits the listing started
    // below and no later request.
    _kit.server().admin(QStringLiteral("fault"), {{QStringLiteral("path"), path},
                                                  {QStringLiteral("result"), 500},
                                                  {QStringLiteral("message"), message},
                                                  {QStringLiteral("times"), 1}});
    // The recorder has to exist before the view is changed, because a message box may come up as
    // soon as the reply arrives.
    MessageRecorder boxes;
    if (links)
        window->changeToOuterLink();
    else
        window->changeToRecycle();
    // A failed listing must end the loading state and free the refresh button as well; otherwise
    // the user could not try again.
    QVERIFY(waitIdle(*window));
    QVERIFY(window->_ui->_updateBtn->isEnabled());
    QCOMPARE(!window->_actionResultTip->isHidden(), reported);
    if (reported) {
        QCOMPARE(window->_actionResultTip->text(), message);
        // The bin model says it in a box of its own as well.
        QCOMPARE(boxes.texts, QStringList{message});
    } else {
        QVERIFY(boxes.texts.isEmpty());
    }
}

// A link write or bin operation that answers once the user is on a disk again leaves the
// disk's listing, its loading state and its path alone.
void TestMainWindowLinksRecycle::lateRepliesLeaveTheDiskAlone_data()
{
    // The number picks the branch in the switch below: 0 and 1 for the link callbacks, 2 and 3 for
    // the bin callbacks, and 4 for a finished bin operation.
    QTest::addColumn<int>("reply");

    QTest::newRow("link answered") << 0;
    QTest::newRow("link failed") << 1;
    QTest::newRow("bin answered") << 2;
    QTest::newRow("bin failed") << 3;
    QTest::newRow("bin operation done") << 4;
}

void TestMainWindowLinksRecycle::lateRepliesLeaveTheDiskAlone()
{
    QFETCH(int, reply);

    auto window = _kit.openLoaded();
    QVERIFY(window);
    // Enters the bins and leaves at once, so that the disk's listing is still running when the
    // late reply comes in.
    window->changeToRecycle();
    window->_ui->_cloudDisk_btn->click();
    QVERIFY(window->_loading);
    QCOMPARE(window->_ui->_cloudTop_stackedWidget->currentIndex(), 0);
    const QStringList path = window->_folderNamePath;
    const HTTPErrorSP error;
    // The callbacks are called directly, so the reply is late on every run and not only when the
    // timing happens to fit. The spy catches a model reset that such a reply might cause.
    QSignalSpy resets(window->_recycleModel, &QAbstractItemModel::modelReset);
    switch (reply) {
    case 0:
        window->outChainModelDidFinishLoad({});
        break;
    case 1:
        window->outChainModelDidFailLoad({}, error);
        break;
    case 2:
        window->recycleModelDidFinishLoad({});
        break;
    case 3:
        window->recycleModelDidFailLoad({}, error);
        break;
    default:
        // A second path entry looks like being inside a bin, which is where a finished operation
        // lists again. The slot must still see that a disk is showing. The path is put back
        // afterwards for the comparison at the end.
        window->_folderNamePath << QStringLiteral("某个文件夹");
        window->recycleOperationSlot(RecycleResourceModel::Succeeded, QStringLiteral("删除成功"));
        window->_folderNamePath = path;
        break;
    }
    // The flag belongs to the disk's own listing, which has not ended. A late reply that cleared
    // it would free the refresh button too early.
    QVERIFY(window->_loading);
    QVERIFY(!window->_ui->_updateBtn->isEnabled());
    QVERIFY(resets.isEmpty());
    QVERIFY(MainWindowTestKit::waitForListing(*window));
    QCOMPARE(window->_folderNamePath, path);
}

// ---- recycle bins ---------------------------------------------------------------------

void TestMainWindowLinksRecycle::binsListedAndEntered_data()
{
    QTest::addColumn<QString>("disk");
    // {kind}, {id} and {flag} stand for the bin's own.
    QTest::addColumn<QString>("text");
    // entered is false for texts that the slot must ignore; their remaining columns are empty
    // because the test returns before using them.
    QTest::addColumn<bool>("entered");
    QTest::addColumn<QString>("shownName");
    QTest::addColumn<bool>("clearable");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("item");

    QTest::newRow("department bin the user may empty")
        << QStringLiteral("产品部") << QStringLiteral("{kind},{id},{flag},产品部") << true << QStringLiteral("产品部")
        << true << QStringLiteral("disk_type=1") << QStringLiteral("草稿.txt");
    // The bin's own flag decides whether the button for emptying shows. The query also carries the
    // kind of disk: disk_type=1 for the department bin and 2 for this group bin.
    QTest::newRow("group bin the user may not empty")
        << QStringLiteral("读书会") << QStringLiteral("{kind},{id},{flag},读书会") << true << QStringLiteral("读书会")
        << false << QStringLiteral("disk_type=2") << QStringLiteral("旧书单.txt");
    // The flag is read without regard to case, and the text is split at the first three commas
    // only, so the name arrives as 产品,部.
    QTest::newRow("flag in capitals, a comma in the name")
        << QStringLiteral("产品部") << QStringLiteral("{kind},{id},TRUE,产品,部") << true << QStringLiteral("产品,部")
        << true << QStringLiteral("disk_type=1") << QStringLiteral("草稿.txt");
    // Without a fourth part there is no name, and the slot has to leave the list of bins as it is.
    QTest::newRow("three parts are ignored")
        << QStringLiteral("产品部") << QStringLiteral("{kind},{id},{flag}") << false << QString() << false << QString()
        << QString();
    QTest::newRow("empty text is ignored")
        << QStringLiteral("产品部") << QString() << false << QString() << false << QString() << QString();
}

void TestMainWindowLinksRecycle::binsListedAndEntered()
{
    QFETCH(QString, disk);
    QFETCH(QString, text);
    QFETCH(bool, entered);
    QFETCH(QString, shownName);
    QFETCH(bool, clearable);
    QFETCH(QString, query);
    QFETCH(QString, item);

    // Reset before the window opens, since the request for the list of bins is sent on the way
    // there.
    QVERIFY(_kit.server().resetRequestCounts());
    auto window = openOnBins();
    QVERIFY(window);
    Ui::CloudDiskWidget &ui = *window->_ui;
    QCOMPARE(_kit.server().requestCount(kBinList), 1);
    QCOMPARE(pagesOf(*window), (QStringList{QStringLiteral("4"), QStringLiteral("3")}));
    QVERIFY(ui._recycleWidget->isHidden());
    QCOMPARE(MainWindowTestKit::breadcrumb(*window), QStringList{QStringLiteral("回收站")});
    for (const QString &name : {kOwnBin, QStringLiteral("产品部"), QStringLiteral("读书会")})
        QVERIFY2(binRow(*window, name), qPrintable(name)); // each row got its header

    const Bin bin = binNamed(*window, disk);
    QVERIFY(!bin.id.isEmpty());
    // Fills in the real values of the bin. A row that writes TRUE itself has no {flag} to replace,
    // so its own flag reaches the slot.
    const QString announced = QString(text)
                                  .replace(QStringLiteral("{kind}"), bin.kind)
                                  .replace(QStringLiteral("{id}"), bin.id)
                                  .replace(QStringLiteral("{flag}"), bin.flag);
    window->checkOrgDetailSlot(announced);
    // Ignored text must not start a listing, so the window is checked right away without waiting.
    if (!entered) {
        QVERIFY(!window->_loading);
        QCOMPARE(MainWindowTestKit::breadcrumb(*window), QStringList{QStringLiteral("回收站")});
        QCOMPARE(pagesOf(*window), (QStringList{QStringLiteral("4"), QStringLiteral("3")}));
        QVERIFY(window->_recycleModel->showsDisks());
        return;
    }
    QVERIFY(waitIdle(*window));
    QCOMPARE(MainWindowTestKit::breadcrumb(*window), (QStringList{QStringLiteral("回收站"), shownName}));
    QCOMPARE(pagesOf(*window), (QStringList{QStringLiteral("4"), QStringLiteral("0")}));
    // An entered bin is shown in the ordinary resource view, which is given the bin's model for
    // the time being. This is why the resource page is 0 here.
    QCOMPARE(ui._resourceListView->model(), window->_recycleModel);
    QVERIFY(!ui._recycleWidget->isHidden());
    QCOMPARE(!ui._clearRecycle_btn->isHidden(), clearable);
    QVERIFY(!ui._restoreFile_btn->isEnabled() && !ui._deleteFile_btn->isEnabled());
    QVERIFY(ui._backButton->isEnabled() && ui._updateBtn->isEnabled() && ui._addressBarWidget->isEnabled());
    // Comparing the whole list also proves that the items were requested exactly once.
    QCOMPARE(_kit.server().requestQueries(kBinItems), QStringList{query});
    QVERIFY(binItemNamed(*window, item).isValid());
}

void TestMainWindowLinksRecycle::restoreSeveralRestoresTheFirst()
{
    QVERIFY(binFile(QStringLiteral("还原甲.txt")));
    QVERIFY(binFile(QStringLiteral("还原乙.txt")));
    auto window = openOnBins();
    QVERIFY(window);
    QVERIFY(enterBin(*window, kOwnBin));
    const QModelIndex first = binItemNamed(*window, QStringLiteral("还原甲.txt"));
    const QModelIndex second = binItemNamed(*window, QStringLiteral("还原乙.txt"));
    QVERIFY(first.isValid() && second.isValid());
    selectRows(window->_ui->_resourceListView, {first.row(), second.row()});
    QCOMPARE(window->_selectedItems.size(), 2);
    // The ids are taken from the window's own selection, since its order, not the order of the
    // names above, decides which item is restored.
    const QString restored = window->_selectedItems.first().id;
    const QString kept = window->_selectedItems.last().id;

    QVERIFY(_kit.server().resetRequestCounts());
    MessageRecorder boxes;
    window->restoreRecycleFile();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, kWaitMs);
    QVERIFY2(boxes.texts.first().startsWith(QStringLiteral("还原成功，路径为：")), qPrintable(boxes.texts.first()));
    // One request although two items were selected: the second must still be in the bin
    // afterwards.
    QCOMPARE(_kit.server().requestCount(kRestore), 1);
    QVERIFY(window->_selectedItems.isEmpty());
    // The bin entered is listed again without the restored item.
    QTRY_COMPARE_WITH_TIMEOUT(_kit.server().requestCount(kBinItems), 1, kWaitMs);
    QVERIFY(waitIdle(*window));
    // Waits for the kept item first. A model that is empty in the middle of loading would also
    // lack the restored one.
    QTRY_VERIFY_WITH_TIMEOUT(binItemIds(*window).contains(kept), kWaitMs);
    QVERIFY(!binItemIds(*window).contains(restored));
}

void TestMainWindowLinksRecycle::emptyBin_data()
{
    QTest::addColumn<bool>("inside");
    QTest::addColumn<bool>("confirmed");

    QTest::newRow("from its row, without entering") << false << true;
    QTest::newRow("from inside after 确 定") << true << true;
    QTest::newRow("declined from its row") << false << false;
    QTest::newRow("declined inside") << true << false;
}

void TestMainWindowLinksRecycle::emptyBin()
{
    QFETCH(bool, inside);
    QFETCH(bool, confirmed);

    // Puts something into the bin, so that the check for an empty one at the end means something.
    QVERIFY(binFile(QStringLiteral("清空%1.txt").arg(++_serial)));
    auto window = openOnBins();
    QVERIFY(window);
    const Bin own = binNamed(*window, kOwnBin);
    QCOMPARE(own.id, _ownDiskId);
    if (inside)
        QVERIFY(enterBin(*window, kOwnBin));
    QVERIFY(_kit.server().resetRequestCounts());

    QStringList asked;
    {
        // Has to be in place during the click, because the question comes up then. Returning 1
        // confirms it and 0 declines it.
        DialogAutoAnswer::Scope answer([&asked, confirmed](QDialog *box) {
            asked << SessionFixture::messageText(box);
            return confirmed ? 1 : 0;
        });
        if (inside) {
            QVERIFY(!window->_ui->_clearRecycle_btn->isHidden());
            window->_ui->_clearRecycle_btn->click();
        } else {
            QWidget *row = binRow(*window, kOwnBin);
            auto *clear = row ? row->findChild<QLabel *>(QStringLiteral("clearRecycleLabel")) : nullptr;
            QVERIFY(clear);
            // Sends the label's signal directly with the bin's id, without finding the link's
            // position inside the text.
            emit clear->linkActivated(own.id);
        }
    }
    QCOMPARE(asked, QStringList{kClearQuestion});
    if (!confirmed) {
        // A missing request cannot be waited for, so a wrongly sent one gets 300 ms to arrive
        // before the count is read.
        QTest::qWait(300);
        QCOMPARE(_kit.server().requestCount(kEmpty), 0);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(_kit.server().requestCount(kEmpty), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(window->_actionResultTip->text(), QStringLiteral("清空成功"), kWaitMs);
    if (inside) {
        QTRY_COMPARE_WITH_TIMEOUT(_kit.server().requestCount(kBinItems), 1, kWaitMs);
        QVERIFY(waitIdle(*window));
        QCOMPARE(window->_recycleModel->rowCount(), 0);
    } else {
        // Only an entered bin is listed again.
        QVERIFY(waitIdle(*window));
        QCOMPARE(_kit.server().requestCount(kBinItems) + _kit.server().requestCount(kBinList), 0);
        QVERIFY(window->_recycleModel->showsDisks());
    }
    // Confirms on the server that the bin is empty. disk_type=0 asks for the user's own disk, next
    // to 1 and 2 for departments and groups.
    QVERIFY(demoCall("GET", QStringLiteral("/pda/%1/recycle/%2?disk_type=0").arg(kUserId, own.id))
                .value(QStringLiteral("recycle_bin_datas"))
                .toList()
                .isEmpty());
}

void TestMainWindowLinksRecycle::operationResults_data()
{
    // The code is the slot's result: 0 for success, 1 for failure, 2 for a restore. The text goes
    // to a message box for 2 and to the tip for the others, and a new listing needs both a success
    // and an entered bin.
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("inside");
    QTest::addColumn<bool>("box");
    QTest::addColumn<bool>("reload");

    QTest::newRow("emptied, in a bin") << 0 << true << false << true;
    QTest::newRow("emptied, at the list of bins") << 0 << false << false << false;
    QTest::newRow("failed, in a bin") << 1 << true << false << false;
    QTest::newRow("failed, at the list of bins") << 1 << false << false << false;
    QTest::newRow("restored, in a bin") << 2 << true << true << true;
    QTest::newRow("restored, at the list of bins") << 2 << false << true << false;
}

void TestMainWindowLinksRecycle::operationResults()
{
    QFETCH(int, code);
    QFETCH(bool, inside);
    QFETCH(bool, box);
    QFETCH(bool, reload);

    auto window = openOnBins();
    QVERIFY(window);
    if (inside)
        QVERIFY(enterBin(*window, QStringLiteral("产品部")));
    const int rows = window->_recycleModel->rowCount();
    // A made-up selection, there so that clearing it can be observed. The slot has to drop it for
    // every code, inside a bin or not.
    tag_SELECTEDITEM selected;
    selected.id = QStringLiteral("1");
    window->addSelectedFile({selected});
    QVERIFY(_kit.server().resetRequestCounts());

    const QString text = QStringLiteral("结果%1").arg(code);
    QSignalSpy resets(window->_recycleModel, &QAbstractItemModel::modelReset);
    MessageRecorder boxes;
    window->recycleOperationSlot(code, text);
    QVERIFY(window->_selectedItems.isEmpty());
    QCOMPARE(boxes.texts, box ? QStringList{text} : QStringList());
    // Tip and box exclude each other, so the tip is hidden exactly when a box was shown.
    QCOMPARE(window->_actionResultTip->isHidden(), box);
    if (!box)
        QCOMPARE(window->_actionResultTip->text(), text);
    // The model is reset within the slot when it loads again, so the spy can be read without
    // waiting.
    QCOMPARE(!resets.isEmpty(), reload);
    if (reload) {
        QTRY_COMPARE_WITH_TIMEOUT(_kit.server().requestCount(kBinItems), 1, kWaitMs);
        // Nothing changed on the server, so the new listing has to bring back the same number of
        // rows.
        QTRY_COMPARE_WITH_TIMEOUT(window->_recycleModel->rowCount(), rows, kWaitMs);
    } else {
        QCOMPARE(window->_recycleModel->rowCount(), rows);
    }
}

void TestMainWindowLinksRecycle::deleteAndPropertiesFromTheBin()
{
    QVERIFY(binFile(QStringLiteral("删除甲.txt")));
    QVERIFY(binFile(QStringLiteral("属性乙.txt")));
    auto window = openOnBins();
    QVERIFY(window);
    QVERIFY(enterBin(*window, kOwnBin));
    Ui::CloudDiskWidget &ui = *window->_ui;

    const QModelIndex doomed = binItemNamed(*window, QStringLiteral("删除甲.txt"));
    QVERIFY(doomed.isValid());
    // Copied as text, because the index is no longer valid after the bin is listed again.
    const QString doomedId = doomed.data(ItemDataRole::CloudItemId).toString();
    selectRows(ui._resourceListView, {doomed.row()});
    QVERIFY(ui._deleteFile_btn->isEnabled());
    QVERIFY(_kit.server().resetRequestCounts());
    {
        DialogAutoAnswer::Scope answer([](QDialog *) { return 1; });
        ui._deleteFile_btn->click();
    }
    QTRY_COMPARE_WITH_TIMEOUT(_kit.server().requestCount(kPurge), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(window->_actionResultTip->text(), QStringLiteral("删除成功"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(_kit.server().requestCount(kBinItems), 1, kWaitMs);
    QVERIFY(waitIdle(*window));
    QTRY_VERIFY_WITH_TIMEOUT(!binItemIds(*window).contains(doomedId), kWaitMs);

    // Restored from its properties: they close and the bin is listed again.
    const QModelIndex shown = binItemNamed(*window, QStringLiteral("属性乙.txt"));
    QVERIFY(shown.isValid());
    const QString shownId = shown.data(ItemDataRole::CloudItemId).toString();
    selectRows(ui._resourceListView, {shown.row()});
    QVERIFY(_kit.server().resetRequestCounts());
    QStringList dialogs;
    bool announced = false;
    {
        // Answers two dialogs: the properties, which it uses to start the restore, and the message
        // box that reports the result. Dialogs other than the properties are simply confirmed with
        // 1.
        DialogAutoAnswer::Scope answer([&dialogs, &announced](QDialog *dialog) {
            dialogs << QString::fromLatin1(dialog->metaObject()->className());
            auto *properties = qobject_cast<FilePropertyDialog *>(dialog);
            if (!properties)
                return 1;
            // The spy is connected before the restore starts, so the signal cannot be missed.
            // wait() keeps the event loop running until the reply has come.
            QSignalSpy done(properties->model(), &FilePropertyModel::recycleOperation);
            properties->restoreFile();
            announced = done.wait(kWaitMs);
            return int(QDialog::Rejected);
        });
        // The view sends this signal when the user opens an item, which shows the properties
        // inside a bin.
        emit ui._resourceListView->activated(shown);
    }
    QVERIFY(announced);
    QCOMPARE(dialogs, (QStringList{QStringLiteral("FilePropertyDialog"), QStringLiteral("BaseMessageBox")}));
    QVERIFY(!BaseDialog::findDialog(QStringLiteral("FilePropertyDialog")));
    QCOMPARE(_kit.server().requestCount(kRestore), 1);
    QVERIFY(window->_selectedItems.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(_kit.server().requestCount(kBinItems), 1, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!binItemIds(*window).contains(shownId), kWaitMs);
}

void TestMainWindowLinksRecycle::binContextMenuEntries_data()
{
    // An empty route means that the entry sends no counted request, as with the properties. gone
    // says whether the item must have left the bin afterwards.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<bool>("gone");

    QTest::newRow("还原") << QStringLiteral("还原") << kRestore << QStringLiteral("BaseMessageBox") << true;
    QTest::newRow("删除 purges") << QStringLiteral("删除") << kPurge << QStringLiteral("BaseMessageBox") << true;
    QTest::newRow("属性") << QStringLiteral("属性") << QString() << QStringLiteral("FilePropertyDialog") << false;
}

void TestMainWindowLinksRecycle::binContextMenuEntries()
{
    QFETCH(QString, entry);
    QFETCH(QString, route);
    QFETCH(QString, dialog);
    QFETCH(bool, gone);

    const QString name = QStringLiteral("右键%1.txt").arg(++_serial);
    QVERIFY(binFile(name));
    auto window = openOnBins();
    QVERIFY(window);
    QVERIFY(enterBin(*window, kOwnBin));
    Ui::CloudDiskWidget &ui = *window->_ui;
    const QModelIndex item = binItemNamed(*window, name);
    QVERIFY(item.isValid());
    const QString itemId = item.data(ItemDataRole::CloudItemId).toString();
    selectRows(ui._resourceListView, {item.row()});
    QCOMPARE(window->_selectedItems.size(), 1);

    window->SlotDiskContextMenu(QPoint(10, 10));
    QAction *chosen = nullptr;
    // Entries are found by their text, and chosen stays null when the menu has no such entry.
    for (QAction *action : window->_itemMenu->actions())
        chosen = action->text() == entry ? action : chosen;
    QVERIFY(chosen);
    window->_itemMenu->hide();
    QVERIFY(_kit.server().resetRequestCounts());
    QStringList dialogs;
    {
        // The scope covers the waits below as well, because the dialog may come only after the
        // server's reply, as after a restore.
        DialogAutoAnswer::Scope answer([&dialogs](QDialog *shown) {
            dialogs << QString::fromLatin1(shown->metaObject()->className());
            return qobject_cast<FilePropertyDialog *>(shown) ? int(QDialog::Rejected) : 1;
        });
        chosen->trigger();
        if (!route.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(_kit.server().requestCount(route), 1, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!dialogs.isEmpty(), kWaitMs);
    }
    QCOMPARE(dialogs.first(), dialog);
    if (!gone)
        return;
    // Gone from the rows once the bin is listed again, and from the bin on the server.
    QTRY_COMPARE_WITH_TIMEOUT(_kit.server().requestCount(kBinItems), 1, kWaitMs);
    QVERIFY(waitIdle(*window));
    QTRY_VERIFY_WITH_TIMEOUT(!binItemIds(*window).contains(itemId), kWaitMs);
    const QVariantMap bin = demoCall("GET", QStringLiteral("/pda/%1/recycle/%2").arg(kUserId, _ownDiskId));
    // An error reply has no list of items and would look like a bin without this one, so the
    // result is checked first.
    QCOMPARE(bin.value(QStringLiteral("result")).toInt(), 200);
    QStringList left;
    for (const QVariant &entry : bin.value(QStringLiteral("recycle_bin_datas")).toList())
        left << entry.toMap().value(QStringLiteral("id")).toString();
    QVERIFY2(!left.contains(itemId), qPrintable(left.join(QLatin1Char(' '))));
}

// ---- the disk buttons -----------------------------------------------------------------

void TestMainWindowLinksRecycle::specialViewButtons_data()
{
    // The button is given by object name; pages, name and icon describe the view it leads to, and
    // refresh is the route that the refresh button must request again there.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("refresh");

    QTest::newRow("external links") << QStringLiteral("_outerLink_btn") << (QStringList{QStringLiteral("3"), QStringLiteral("2")})
                                    << QStringLiteral("外链管理") << QStringLiteral(":/images/clouddisk/cloud_outchain.png")
                                    << kLinkList;
    QTest::newRow("recycle bins") << QStringLiteral("_recycle_btn") << (QStringList{QStringLiteral("4"), QStringLiteral("3")}) << QStringLiteral("回收站")
                                  << QStringLiteral(":/images/clouddisk/cloud_recycle.png") << kBinList;
}

void TestMainWindowLinksRecycle::specialViewButtons()
{
    QFETCH(QString, button);
    QFETCH(QStringList, pages);
    QFETCH(QString, name);
    QFETCH(QString, icon);
    QFETCH(QString, refresh);

    auto window = _kit.openLoaded();
    QVERIFY(window);
    Ui::CloudDiskWidget &ui = *window->_ui;
    auto *disk = window->findChild<CloudDiskButton *>(button);
    QVERIFY(disk && disk->isEnabled());
    QTest::mouseClick(disk, Qt::LeftButton);

    // The disk buttons exclude each other: exactly the pressed one is checked.
    for (CloudDiskButton *other :
         {ui._cloudDisk_btn, ui._myShareDisk_btn, ui._taShareDisk_btn, ui._outerLink_btn, ui._recycle_btn})
        QCOMPARE(other->isChecked(), other == disk);
    // These views belong to no single disk, so the current disk's id has to be empty.
    QCOMPARE(window->_currentCircleId, QString());
    QCOMPARE(pagesOf(*window), pages);
    QVERIFY(ui._taShare_widget->isHidden() && ui._fileListMenu_btn->isHidden());
    QCOMPARE(MainWindowTestKit::breadcrumb(*window), QStringList{name});
    QVERIFY(sameIcon(window->_addressRootIcon, icon));
    QVERIFY(waitIdle(*window));

    QVERIFY(ui._updateBtn->isEnabled());
    QVERIFY(_kit.server().resetRequestCounts());
    // Refreshing must list the same view again; a request for another route would leave this count
    // at 0.
    ui._updateBtn->click();
    QTRY_COMPARE_WITH_TIMEOUT(_kit.server().requestCount(refresh), 1, kWaitMs);
    QVERIFY(waitIdle(*window));
    QCOMPARE(pagesOf(*window), pages);
    QCOMPARE(MainWindowTestKit::breadcrumb(*window), QStringList{name});
}

// Into a bin by a press on its row, refreshed, in other view sizes, and back to the bins.
void TestMainWindowLinksRecycle::binNavigation()
{
    QVERIFY(binFile(QStringLiteral("视图.txt")));
    auto window = _kit.openLoaded();
    QVERIFY(window);
    Ui::CloudDiskWidget &ui = *window->_ui;
    QTest::mouseClick(ui._recycle_btn, Qt::LeftButton);
    QVERIFY(waitIdle(*window));
    // The row widgets are waited for separately, since the press below needs one and an idle
    // window alone does not promise it.
    QTRY_VERIFY_WITH_TIMEOUT(binRow(*window, kOwnBin), kWaitMs);
    QWidget *row = binRow(*window, kOwnBin)->findChild<QWidget *>(QStringLiteral("diskWidget"));
    QVERIFY(row);
    // A press without a release already enters the bin, and the breadcrumb changes before the
    // items have arrived.
    QTest::mousePress(row, Qt::LeftButton);
    QCOMPARE(MainWindowTestKit::breadcrumb(*window), (QStringList{QStringLiteral("回收站"), kOwnBin}));
    QVERIFY(waitIdle(*window));
    QVERIFY(binItemNamed(*window, QStringLiteral("视图.txt")).isValid());

    // Searches for the item on each call, since an index from before a change of view may be out
    // of date.
    const auto iconWidth = [&window] {
        const QModelIndex item = binItemNamed(*window, QStringLiteral("视图.txt"));
        return item.data(Qt::DecorationRole).value<QPixmap>().width();
    };
    // Mode 0 shows icons wider than 20 pixels and mode 3 at most 20, so a mode that did not reach
    // the bin's model fails one of the two checks.
    window->fileListModelChanged(0);
    QVERIFY2(iconWidth() > 20, qPrintable(QString::number(iconWidth())));
    window->fileListModelChanged(3);
    QVERIFY2(iconWidth() <= 20, qPrintable(QString::number(iconWidth())));

    QVERIFY(_kit.server().resetRequestCounts());
    ui._updateBtn->click();
    QTRY_COMPARE_WITH_TIMEOUT(_kit.server().requestCount(kBinItems), 1, kWaitMs);
    QVERIFY(waitIdle(*window));
    // Still two entries: the refresh lists the entered bin and does not fall back to the list of
    // bins.
    QCOMPARE(MainWindowTestKit::breadcrumb(*window).size(), 2);

    QVERIFY(ui._backButton->isEnabled());
    ui._backButton->click();
    // Going back requests the list of bins again, and at that level the back button is disabled
    // because there is nothing above it.
    QTRY_COMPARE_WITH_TIMEOUT(_kit.server().requestCount(kBinList), 1, kWaitMs);
    QVERIFY(waitIdle(*window));
    QCOMPARE(MainWindowTestKit::breadcrumb(*window), QStringList{QStringLiteral("回收站")});
    QCOMPARE(pagesOf(*window), (QStringList{QStringLiteral("4"), QStringLiteral("3")}));
    QVERIFY(ui._recycleWidget->isHidden() && !ui._backButton->isEnabled());
}

QTEST_MAIN(TestMainWindowLinksRecycle)
#include "tst_mainwindowlinksrecycle.moc"
