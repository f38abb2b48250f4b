/*
 * Drives the sharees dialog, its list model and its row delegate with Qt Test and checks results
 * on two sides: signals, rows and labels in the dialog, and request counts, recorded queries and
 * stored shares on the server. One server and one session serve the whole run, while faults and
 * counts are cleared before each data row. Folders and shares stay, so a test that needs a shared
 * item makes its own. The usual path is to create a folder, list it, act, wait on a spy or poll,
 * then compare. A spy must exist before the action it watches, and a fault must be set before the
 * request it alters.
 */
#include "CloudMySharerDlg.h"
#include "MessageRecorder.h"
#include "ShareeListModel.h"
#include "SharerItemDelegate.h"

#include "DemoAccounts.h"
#include "DialogAutoAnswer.h"
#include "ItemDataRoles.h"
#include "MessageRecorder.h"
#include "RichTextHelpers.h"
#include "SessionFixture.h"

#include <QDialog>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

using namespace DemoAccounts;

namespace {

// Upper bound in milliseconds for waits that end as soon as the awaited thing happens; a passing
// run rarely comes near it.
const int kWaitMs = 20000;
// The routes keep their placeholders, so a count under one of them adds up the requests for
// different items: the listings of two folders land in the same number.
const QString kWithdrawRoute = QStringLiteral("DELETE /pda/{uid}/fcommon/{id}/share");
const QString kShareesRoute = QStringLiteral("GET /pda/{uid}/fcommon/{id}/get_shared_user");
// Expected lists name these users in ascending string order, because sharedWith() sorts the ids it
// returns. A new user has to be placed by id, not by name.
const QString kLisi = QString::fromLatin1(ColleagueUserId);
const QString kBeta = QString::fromLatin1(BetaUserId);
const QString kAlpha = QString::fromLatin1(AlphaUserId);
const QString kZhaoliu = QStringLiteral("107");

// Decodes as UTF-8, which the Chinese labels and messages passed through here need; a Latin-1
// conversion would garble them.
QString key(const char *text)
{
    return QString::fromUtf8(text);
}

// The value of one field in a recorded query ("a=1&body.users_id=102,111").
QString recordedField(const QString &query, const QString &field)
{
    // The "=" is part of the prefix, so a field does not match a longer name that starts the same
    // way. For "body.users_id" (13 characters) the value starts at 14 and gives "102,111". A
    // missing field and an empty value both come back as an empty string.
    for (const QString &pair : query.split(QLatin1Char('&'))) {
        if (pair.startsWith(field + QLatin1Char('=')))
            return pair.mid(field.size() + 1);
    }
    return QString();
}

} // namespace

// The sharees popup of the "my shares" page against a devserver, signed in as demo: the rows,
// withdrawing from one sharee or from all, and loads that overlap.
class TestShareesPopup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void cancelSquare_data();
    void cancelSquare();
    void release_data();
    void release();
    void hoverPaint_data();
    void hoverPaint();

    void withdrawOne_data();
    void withdrawOne();
    void withdrawAll();
    void refusedWithdrawal();
    void cancelWhileLoading_data();
    void cancelWhileLoading();
    void loads_data();
    void loads();
    void failureBoxAfterTheReport_data();
    void failureBoxAfterTheReport();
    void plainTexts();

private:
    DevHttpReply call(const QString &path, const QString &user);
    QString newFolderSharedWith(const QStringList &userIds);
    QStringList sharedWith(const QString &itemId);
    void addFault(const QVariantMap &fault);
    // Lists the item in the popup and waits for its sharees.
    bool listItem(CloudMySharerDlg &popup, const QString &itemId);

    static ShareeListModel *model(CloudMySharerDlg &popup) { return popup.findChild<ShareeListModel *>(); }
    static QListView *listView(CloudMySharerDlg &popup)
    {
        return popup.findChild<QListView *>(QStringLiteral("_myshare_listView"));
    }
    static QLabel *resultLabel(CloudMySharerDlg &popup)
    {
        return popup.findChild<QLabel *>(QStringLiteral("_opresultLabel"));
    }

    // Shared by all tests, so whatever a test leaves on the server is still there for the next
    // one.
    SessionFixture _fixture;
    // Id of the folder under which newFolderSharedWith() creates its folders; filled once in
    // initTestCase().
    QString _demoTop;
    int _itemCount = 0;
};

void TestShareesPopup::initTestCase()
{
    // QSignalSpy stores signal arguments as QVariant, so the model's own argument types must be
    // registered before the first spy on it is made.
    qRegisterMetaType<HTTPErrorSP>();
    qRegisterMetaType<AbstractHTTPRequestItemModelWP>();
    QVERIFY(_fixture.startServer());
    QVERIFY(_fixture.signIn(key(DemoUser), key(Password)));
    // The top folder's id is read from the parent_id of the first folder listed in it. With no
    // folder in the reply the chain of value() calls yields an empty string, and the check below
    // stops the run before any test uses it.
    const QVariantMap top = call(QStringLiteral("/pda/101/my_disk/-1?get_sync_type=2"), key(DemoUser)).json();
    _demoTop = top.value(key("my_disk")).toMap().value(key("folders")).toList().value(0).toMap().value(key("parent_id")).toString();
    QVERIFY(!_demoTop.isEmpty());
}

void TestShareesPopup::init()
{
    // Runs before every data row. The tests compare absolute request counts, which hold only when
    // counting starts from zero here.
    _fixture.server().admin(key("fault/clear"));
    QVERIFY(_fixture.server().resetRequestCounts());
}

void TestShareesPopup::cleanup()
{
    // Runs after a failed test as well, so a delay or refusal set by one row cannot reach the
    // next.
    _fixture.server().admin(key("fault/clear"));
    _fixture.server().printLogTailIfTestFailed();
}

// Sends a signed GET outside the popup's session, so a test can look at the server as a different
// user, such as the colleague who lost a share.
DevHttpReply TestShareesPopup::call(const QString &path, const QString &user)
{
    DevServerProcess &server = _fixture.server();
    return server.send(server.signedRequest(path, user, key(Password)), "GET");
}

// The counter keeps folder names distinct through the run, since earlier folders are not removed.
// The replies to the share calls are not checked here; tests see a missing share as a wrong row
// count or id list.
QString TestShareesPopup::newFolderSharedWith(const QStringList &userIds)
{
    DevServerProcess &server = _fixture.server();
    const QString folderId = server.addFolder(_demoTop, QStringLiteral("分享-%1").arg(++_itemCount));
    for (const QString &userId : userIds)
        server.admin(key("share"), {{key("folder_id"), folderId}, {key("user_id"), userId}});
    return folderId;
}

// Asks the server which users hold a share on the item, independently of what the popup shows.
// Sorting makes the comparison independent of the order in which the server lists them.
QStringList TestShareesPopup::sharedWith(const QString &itemId)
{
    QStringList users;
    for (const QVariant &row : _fixture.server().admin(key("shares"), {{key("item_id"), itemId}}).value(key("shares")).toList())
        users << row.toMap().value(key("user_id")).toString();
    users.sort();
    return users;
}

// QVERIFY returns only from this helper: if the server does not accept the fault, the test is
// marked failed but the caller carries on with its next line.
void TestShareesPopup::addFault(const QVariantMap &fault)
{
    QVERIFY(_fixture.server().admin(key("fault"), fault).contains(key("id")));
}

// The spy is made before the load so that the signal cannot be missed. Only success is watched: a
// failed load makes this return false after the full 20 seconds, so tests of failures call
// loadSharees() themselves.
bool TestShareesPopup::listItem(CloudMySharerDlg &popup, const QString &itemId)
{
    QSignalSpy finished(model(popup), &ShareeListModel::modelDidFinishLoad);
    popup.setObjectId(itemId);
    popup.setObjectType(true);
    popup.loadSharees(4, false);
    return finished.wait(kWaitMs);
}

void TestShareesPopup::cancelSquare_data()
{
    QTest::addColumn<QRect>("row");
    QTest::addColumn<QRect>("square");

    // The square is 24 wide and ends 16 px before the right edge: 300 - 16 - 24 = 260. The top
    // margin is (50 - 24) / 2 = 13, which leaves 50 - 2 * 13 = 24 for the height.
    QTest::newRow("row 300 x 50") << QRect(0, 0, 300, 50) << QRect(260, 13, 24, 24);
    // (51 - 24) / 2 is 13 at the top and at the bottom: one more pixel of height.
    QTest::newRow("row 300 x 51") << QRect(0, 0, 300, 51) << QRect(260, 13, 24, 25);
    // The square is in the same coordinates as the row's rectangle, so the row's top is added: 50
    // + 13 = 63.
    QTest::newRow("second row of a list") << QRect(0, 50, 300, 50) << QRect(260, 63, 24, 24);
}

void TestShareesPopup::cancelSquare()
{
    QFETCH(QRect, row);
    QFETCH(QRect, square);
    QCOMPARE(SharerItemDelegate::cancelSquare(row), square);
}

void TestShareesPopup::release_data()
{
    QTest::addColumn<int>("eventType");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<int>("emitted");

    // For the square at (260, 63) of size 24 x 24 the centre is (271, 74) in QRect's integer
    // arithmetic.
    const QPoint centre = SharerItemDelegate::cancelSquare(QRect(0, 50, 300, 50)).center();
    QTest::newRow("release in the square") << int(QEvent::MouseButtonRelease) << centre << true << 1;
    // A release counts as handled wherever it falls in the row; only the square decides whether
    // the signal goes out. A press is left unhandled.
    QTest::newRow("release on the name") << int(QEvent::MouseButtonRelease) << QPoint(10, 75) << true << 0;
    // At y = 25 the point lies in the first row's square, which spans 13 to 36, but the event is
    // delivered for the second row, whose square starts at 63.
    QTest::newRow("release in the row above's square") << int(QEvent::MouseButtonRelease) << QPoint(centre.x(), 25)
                                                     << true << 0;
    QTest::newRow("press in the square") << int(QEvent::MouseButtonPress) << centre << false << 0;
}

void TestShareesPopup::release()
{
    QFETCH(int, eventType);
    QFETCH(QPoint, at);
    QFETCH(bool, handled);
    QFETCH(int, emitted);

    SharerItemDelegate delegate(nullptr);
    QStandardItemModel rows(2, 1);
    QSignalSpy canceled(&delegate, &SharerItemDelegate::fileShareCanceled);
    // No view is involved: the option's rectangle plays the part of the second row, so it must
    // agree with the index passed to editorEvent().
    QStyleOptionViewItem option;
    option.rect = QRect(0, 50, 300, 50);
    QMouseEvent event(QEvent::Type(eventType), at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCOMPARE(delegate.editorEvent(&event, &rows, option, rows.index(1, 0)), handled);
    QCOMPARE(canceled.size(), emitted);
    if (emitted)
        QCOMPARE(canceled.first().first().toModelIndex(), rows.index(1, 0));
}

void TestShareesPopup::hoverPaint_data()
{
    QTest::addColumn<bool>("hovered");
    QTest::newRow("under the mouse") << true;
    QTest::newRow("not under the mouse") << false;
}

void TestShareesPopup::hoverPaint()
{
    QFETCH(bool, hovered);

    SharerItemDelegate delegate(nullptr);
    QStandardItemModel rows(1, 1);
    rows.setData(rows.index(0, 0), QStringLiteral("李四"), ItemDataRole::SharerName);
    QImage image(300, 50, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QStyleOptionViewItem option;
    option.rect = image.rect();
    option.state = hovered ? QStyle::State_MouseOver : QStyle::State_None;
    {
        // The inner scope destroys the painter, which ends the painting before the pixels are
        // read.
        QPainter painter(&image);
        delegate.paint(&painter, option, rows.index(0, 0));
    }
    // Comparing the match itself with the flag covers both data rows: the hover colour must be
    // there under the mouse and absent otherwise.
    QCOMPARE(image.pixelColor(5, 5) == QColor(QStringLiteral("#efefdf")), hovered);
    // The top rule starts 12 px in.
    QCOMPARE(image.pixelColor(150, 0), QColor(QStringLiteral("#c0c0c0")));
    QCOMPARE(image.pixelColor(5, 0) == QColor(QStringLiteral("#c0c0c0")), false);
    // The withdraw picture only under the mouse (its grey disc, beside the cross).
    const QPoint centre = SharerItemDelegate::cancelSquare(image.rect()).center() + QPoint(0, 6);
    const QColor background = hovered ? QColor(QStringLiteral("#efefdf")) : QColor(Qt::white);
    QCOMPARE(image.pixelColor(centre) != background, hovered);
}

void TestShareesPopup::withdrawOne_data()
{
    QTest::addColumn<bool>("inSquare");
    QTest::newRow("release inside the square") << true;
    QTest::newRow("release outside the square") << false;
}

void TestShareesPopup::withdrawOne()
{
    QFETCH(bool, inSquare);

    const QString folderId = newFolderSharedWith({kLisi, kBeta, kAlpha});
    CloudMySharerDlg popup(nullptr);
    // Both delays lie far beyond the 20 second waits, so the result strip cannot vanish and the
    // panel cannot close by itself while the checks run.
    popup.setDelaysForTests(60000, 60000);
    popup.resize(300, 342);
    // The window has to be on screen: the row rectangles used for the click come from the view's
    // layout, and isVisible() on the label is true only when its window is shown too.
    popup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
    QVERIFY(listItem(popup, folderId));
    QCOMPARE(model(popup)->rowCount(), 3);
    QCOMPARE(model(popup)->index(0).data(ItemDataRole::RowId).toString(), kLisi);

    QSignalSpy succeeded(&popup, &CloudMySharerDlg::cancelShareSucceed);
    // itemDelegate() returns the base class pointer, which does not declare this signal, so the
    // spy uses the string form and finds it at run time.
    QSignalSpy canceled(listView(popup)->itemDelegate(), SIGNAL(fileShareCanceled(QModelIndex)));
    const QRect row = listView(popup)->visualRect(model(popup)->index(0));
    QCOMPARE(row.height(), 50);
    const QPoint at = inSquare ? SharerItemDelegate::cancelSquare(row).center() : QPoint(row.left() + 10, row.center().y());
    QTest::mouseClick(listView(popup)->viewport(), Qt::LeftButton, Qt::NoModifier, at);

    if (!inSquare) {
        QCOMPARE(canceled.size(), 0);
        // A reload answered means anything sent before it has arrived.
        QVERIFY(listItem(popup, folderId));
        QCOMPARE(_fixture.server().requestCount(kWithdrawRoute), 0);
        QCOMPARE(sharedWith(folderId), (QStringList{kLisi, kBeta, kAlpha}));
        QVERIFY(resultLabel(popup)->isHidden());
        return;
    }
    QVERIFY(succeeded.wait(kWaitMs));
    QCOMPARE(succeeded.first().first().toBool(), true);
    QVERIFY(resultLabel(popup)->isVisible());
    QCOMPARE(resultLabel(popup)->text(), key("取消分享成功"));
    // Success is reported before the reload has ended, and a running load shows no rows, so the
    // count is polled until the two remaining sharees arrive.
    QTRY_COMPARE_WITH_TIMEOUT(model(popup)->rowCount(), 2, kWaitMs);
    QCOMPARE(model(popup)->userIds(), (QStringList{kBeta, kAlpha}));
    QCOMPARE(_fixture.server().requestQueries(kWithdrawRoute).size(), 1);
    QCOMPARE(recordedField(_fixture.server().requestQueries(kWithdrawRoute).first(), key("body.users_id")), kLisi);
    QCOMPARE(sharedWith(folderId), (QStringList{kBeta, kAlpha}));
    // The colleague can no longer open the folder.
    QCOMPARE(call(QStringLiteral("/pda/102/received/101/folder/%1?get_type=2&order_id=-1&page_size=100").arg(folderId),
                  key(ColleagueUser))
                 .result(),
             601);
}

void TestShareesPopup::withdrawAll()
{
    const QString folderId = newFolderSharedWith({kLisi, kBeta, kAlpha});
    CloudMySharerDlg popup(nullptr);
    popup.setDelaysForTests(300, 300);
    QVERIFY(listItem(popup, folderId));
    QCOMPARE(model(popup)->rowCount(), 3);

    // When the panel asks to be hidden, the reload has answered with an empty list.
    QList<bool> hideRequests;
    bool reloadAnsweredFirst = false;
    // The state is sampled inside the signal, because after the wait it could already have
    // changed. This connection is made before the spy's, and slots run in connection order, so the
    // values are set by the time the spy records the signal.
    connect(&popup, &CloudMySharerDlg::hideSharerDlg, this, [&](bool reload) {
        hideRequests << reload;
        reloadAnsweredFirst = !model(popup)->isLoading() && model(popup)->rowCount() == 0;
    });
    QSignalSpy hidden(&popup, &CloudMySharerDlg::hideSharerDlg);
    QSignalSpy succeeded(&popup, &CloudMySharerDlg::cancelShareSucceed);
    popup.cancelShare(folderId, true);
    QVERIFY(hidden.wait(kWaitMs));
    QCOMPARE(hideRequests, QList<bool>{true});
    QVERIFY(reloadAnsweredFirst);
    // One listing from listItem() and one reload after the withdrawal.
    QCOMPARE(_fixture.server().requestCount(kShareesRoute), 2);
    QCOMPARE(succeeded.size(), 1);
    QCOMPARE(succeeded.first().first().toBool(), true);
    // Withdrawing from all is a single request with the ids joined by commas in list order.
    QCOMPARE(recordedField(_fixture.server().requestQueries(kWithdrawRoute).value(0), key("body.users_id")),
             QStringList({kLisi, kBeta, kAlpha}).join(QLatin1Char(',')));
    QVERIFY(sharedWith(folderId).isEmpty());
    // The result strip goes after its delay.
    QTRY_VERIFY_WITH_TIMEOUT(resultLabel(popup)->isHidden(), kWaitMs);

    // On the emptied list a withdrawal from all sends nothing and says nothing.
    succeeded.clear();
    popup.cancelShare(folderId, true);
    QCOMPARE(model(popup)->isLoading(), false);
    QCOMPARE(_fixture.server().requestCount(kWithdrawRoute), 1);
    QCOMPARE(succeeded.size(), 0);
}

void TestShareesPopup::refusedWithdrawal()
{
    const QString folderId = newFolderSharedWith({kLisi, kBeta, kAlpha});
    // The refusal is bound to this folder's path and to DELETE, so listing the sharees still
    // works.
    addFault({{key("path"), QStringLiteral("/pda/101/fcommon/%1/share").arg(folderId)},
              {key("method"), key("DELETE")},
              {key("result"), 5000},
              {key("message"), key("拒绝")}});
    CloudMySharerDlg popup(nullptr);
    popup.setDelaysForTests(60000, 60000);
    QVERIFY(listItem(popup, folderId));
    QSignalSpy succeeded(&popup, &CloudMySharerDlg::cancelShareSucceed);
    // Row 1 is kBeta; a refused withdrawal must leave that row in place too.
    popup.cancelSharerByUserId(model(popup)->index(1));
    QVERIFY(succeeded.wait(kWaitMs));
    QCOMPARE(succeeded.first().first().toBool(), false);
    QCOMPARE(resultLabel(popup)->text(), key("取消分享失败"));
    QVERIFY(!resultLabel(popup)->isHidden());
    // The list stays: no reload, the same rows.
    QCOMPARE(model(popup)->isLoading(), false);
    QCOMPARE(_fixture.server().requestCount(kShareesRoute), 1);
    QCOMPARE(model(popup)->userIds(), (QStringList{kLisi, kBeta, kAlpha}));
    QCOMPARE(sharedWith(folderId), (QStringList{kLisi, kBeta, kAlpha}));
}

void TestShareesPopup::cancelWhileLoading_data()
{
    QTest::addColumn<bool>("loadFirst");
    // The main window set the item and loaded; the withdrawal comes while the sharees are on their way.
    QTest::newRow("while the item's sharees load") << true;
    // The withdrawal names an item the list does not show yet.
    QTest::newRow("while another item is listed") << false;
}

void TestShareesPopup::cancelWhileLoading()
{
    QFETCH(bool, loadFirst);

    const QString shown = newFolderSharedWith({kLisi, kBeta});
    // The two items share no user, so the ids in the recorded request reveal which item's list
    // they were taken from.
    const QString withdrawn = newFolderSharedWith({kZhaoliu, kAlpha});
    CloudMySharerDlg popup(nullptr);
    popup.setDelaysForTests(60000, 60000);
    QVERIFY(listItem(popup, shown));
    QCOMPARE(model(popup)->userIds(), (QStringList{kLisi, kBeta}));

    // The delay of 1.5 seconds keeps the listing on its way long enough for cancelShare() to be
    // called before the user ids are known.
    addFault({{key("path"), QStringLiteral("/pda/101/fcommon/%1/get_shared_user").arg(withdrawn)},
              {key("method"), key("GET")},
              {key("delay_ms"), 1500}});
    QSignalSpy finished(model(popup), &ShareeListModel::modelDidFinishLoad);
    QSignalSpy succeeded(&popup, &CloudMySharerDlg::cancelShareSucceed);
    if (loadFirst) {
        popup.setObjectId(withdrawn);
        popup.loadSharees(4, false);
        QVERIFY(model(popup)->isLoading());
    }
    popup.cancelShare(withdrawn, true);
    // Nothing may go out yet: the popup must first learn the sharees of the withdrawn item, and in
    // the second data row the ids still at hand belong to the other folder.
    QCOMPARE(_fixture.server().requestCount(kWithdrawRoute), 0);
    QVERIFY(succeeded.wait(kWaitMs));
    QCOMPARE(succeeded.first().first().toBool(), true);

    const QStringList sent = _fixture.server().requestQueries(kWithdrawRoute);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(recordedField(sent.first(), key("body.users_id")), QStringList({kZhaoliu, kAlpha}).join(QLatin1Char(',')));
    QVERIFY(sharedWith(withdrawn).isEmpty());
    QCOMPARE(sharedWith(shown), (QStringList{kLisi, kBeta}));
    // One listing of the withdrawn item however it was asked for, and the reload after the withdrawal.
    QTRY_VERIFY_WITH_TIMEOUT(!model(popup)->isLoading(), kWaitMs);
    // Three listings over both items: one of the shown folder, one of the withdrawn folder and the
    // reload.
    QCOMPARE(_fixture.server().requestCount(kShareesRoute), 3);
    QCOMPARE(model(popup)->rowCount(), 0);
}

void TestShareesPopup::loads_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("reply without users") << key("no users");
    QTest::newRow("second load while one runs") << key("overlap");
    QTest::newRow("failed load") << key("failed");
    QTest::newRow("another item while one loads") << key("switch");
}

void TestShareesPopup::loads()
{
    QFETCH(QString, kind);

    const QString folderId = newFolderSharedWith({kLisi, kBeta, kAlpha});
    const QString path = QStringLiteral("/pda/101/fcommon/%1/get_shared_user").arg(folderId);
    MessageRecorder boxes;
    CloudMySharerDlg popup(nullptr);
    // The first delay is the one before an empty list closes the panel. It is short so that the
    // closing, or its absence, shows quickly.
    popup.setDelaysForTests(100, 60000);
    QSignalSpy hidden(&popup, &CloudMySharerDlg::hideSharerDlg);
    QSignalSpy finished(model(popup), &ShareeListModel::modelDidFinishLoad);
    QSignalSpy failed(model(popup), &ShareeListModel::modelDidFailLoad);

    if (kind == key("no users")) {
        addFault({{key("path"), path}, {key("method"), key("GET")}, {key("result"), 200}});
        QVERIFY(listItem(popup, folderId));
        QCOMPARE(model(popup)->rowCount(), 0);
        QCOMPARE(failed.size(), 0);
        QVERIFY(boxes.texts.isEmpty());
        // An empty list closes the panel.
        QVERIFY(hidden.wait(kWaitMs));
        QCOMPARE(hidden.first().first().toBool(), true);
    } else if (kind == key("overlap")) {
        QVERIFY(listItem(popup, folderId));
        addFault({{key("path"), path}, {key("method"), key("GET")}, {key("delay_ms"), 1500}});
        // The item is still the one set by listItem(), so this asks for the same sharees again.
        popup.loadSharees(4, false);
        QCOMPARE(model(popup)->rowCount(), 0); // every new load blanks the list
        // A new load resets the model, so no reset after the second call shows that it was ignored
        // while the first still runs. The count of 2 below is the initial listing plus this one
        // load.
        QSignalSpy resets(model(popup), &ShareeListModel::modelAboutToBeReset);
        popup.loadSharees(4, false);
        QCOMPARE(resets.size(), 0);
        QVERIFY(model(popup)->isLoading());
        QVERIFY(finished.wait(kWaitMs));
        QCOMPARE(model(popup)->rowCount(), 3);
        QCOMPARE(_fixture.server().requestCount(kShareesRoute), 2);
    } else if (kind == key("switch")) {
        const QString other = newFolderSharedWith({kZhaoliu});
        // Only the first item's listing is held back; the other item answers at once and so
        // overtakes it.
        addFault({{key("path"), path}, {key("method"), key("GET")}, {key("delay_ms"), 1500}});
        popup.setObjectId(folderId);
        popup.setObjectType(true);
        popup.loadSharees(4, false);
        // Switch only once the first request reached the server, so both are counted there.
        QTRY_COMPARE_WITH_TIMEOUT(_fixture.server().requestCount(kShareesRoute), 1, kWaitMs);
        popup.setObjectId(other);
        popup.loadSharees(4, false);
        QVERIFY(finished.wait(kWaitMs));
        QCOMPARE(model(popup)->userIds(), QStringList{kZhaoliu});
        QCOMPARE(model(popup)->listedResourceId(), other);
        QCOMPARE(_fixture.server().requestCount(kShareesRoute), 2);
        // The dropped request ends without a word: past its delay, still one answer and the new rows.
        QTest::qWait(2000);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(model(popup)->userIds(), QStringList{kZhaoliu});
    } else {
        QVERIFY(listItem(popup, folderId));
        QCOMPARE(model(popup)->rowCount(), 3);
        addFault({{key("path"), path}, {key("method"), key("GET")}, {key("result"), 5000}, {key("message"), key("列表出错")}});
        popup.loadSharees(4, false);
        QVERIFY(failed.wait(kWaitMs));
        QCOMPARE(model(popup)->rowCount(), 0);
        QTRY_COMPARE(boxes.texts, QStringList{key("列表出错")});
        // A list emptied by a failure does not close the panel: give its 100 ms time to pass.
        QTest::qWait(500);
        QCOMPARE(hidden.size(), 0);
    }
}

void TestShareesPopup::failureBoxAfterTheReport_data()
{
    QTest::addColumn<bool>("withError");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    // A missing error and an error with an empty message both fall back to the same fixed text.
    QTest::newRow("no error") << false << QString() << key("获取分享用户失败");
    QTest::newRow("error without a message") << true << QString() << key("获取分享用户失败");
    QTest::newRow("error with a message") << true << key("列表出错") << key("列表出错");
}

// A failed load of the sharees tells the user once the model's report has returned (the box's
// loop never runs inside it), also when the report carries no error.
void TestShareesPopup::failureBoxAfterTheReport()
{
    QFETCH(bool, withError);
    QFETCH(QString, message);
    QFETCH(QString, shown);

    CloudMySharerDlg popup(nullptr);
    QStringList boxes;
    bool insideReport = false;
    bool shownInside = false;
    // The callback runs while a box is open and closes it with the returned code. The flag is
    // gathered with |=, so one box shown inside the report is enough to fail the test, whatever
    // follows.
    DialogAutoAnswer::Scope answer([&](QDialog *box) {
        boxes << SessionFixture::messageText(box);
        shownInside |= insideReport;
        return int(QDialog::Accepted);
    });
    // The report is emitted by hand, without a request. Directly connected slots run before emit
    // returns, so a box opened in one of them would meet the flag still set; one that comes later,
    // from the event loop, finds it cleared.
    insideReport = true;
    emit model(popup)->modelDidFailLoad(model(popup), withError ? HTTPErrorSP(new BaseError(5000, message)) : HTTPErrorSP());
    insideReport = false;
    QTRY_COMPARE(boxes, QStringList{shown});
    QVERIFY(!shownInside);
    QCOMPARE(model(popup)->rowCount(), 0);
}

void TestShareesPopup::plainTexts()
{
    // A colleague whose name and signature look like markup, without a photo.
    const QVariantMap made = _fixture.server().admin(
        key("account"),
        {{key("username"), key("markup-sharee")},
         {key("password"), key(Password)},
         {key("users"), QVariantList{QVariantMap{{key("company_id"), key(MainCompanyId)},
                                                 {key("name"), key("<b>粗体</b>")},
                                                 {key("signature"), key("<i>斜体</i> & 签名")},
                                                 {key("photo"), QString()}}}}});
    // The server assigns the new user's id and returns it; it is needed both to share the folder
    // and to check the row.
    const QString userId = made.value(key("users")).toList().value(0).toString();
    QVERIFY(!userId.isEmpty());
    const QString folderId = newFolderSharedWith({userId});
    CloudMySharerDlg popup(nullptr);
    popup.setDelaysForTests(60000, 60000);
    QVERIFY(listItem(popup, folderId));
    QCOMPARE(model(popup)->rowCount(), 1);

    const QModelIndex row = model(popup)->index(0);
    QCOMPARE(row.data(ItemDataRole::RowId).toString(), userId);
    // The data roles carry the text unchanged. Only the tooltip is escaped, because Qt renders
    // tooltip text that looks like markup as rich text and would swallow the tags.
    QCOMPARE(row.data(ItemDataRole::SharerName).toString(), key("<b>粗体</b>"));
    QCOMPARE(row.data(ItemDataRole::SharerSignature).toString(), key("<i>斜体</i> & 签名"));
    const QString toolTip = row.data(Qt::ToolTipRole).toString();
    QCOMPARE(toolTip, gAppToolTipFromPlainText(key("个性签名：<i>斜体</i> & 签名")));
    QVERIFY(toolTip.contains(key("&lt;i&gt;斜体&lt;/i&gt; &amp; 签名")));
    // Without a photo the default 32-pixel picture, and nothing is asked for.
    const QPixmap avatar = row.data(Qt::DecorationRole).value<QPixmap>();
    QCOMPARE(avatar.size(), QSize(32, 32));
    QCOMPARE(avatar.toImage(), QPixmap(key(":/images/base/user_default_iamge_32.png")).toImage());
    // The three leading spaces are part of the label's text and count in the comparison.
    QCOMPARE(popup.findChild<QLabel *>(QStringLiteral("label"))->text(), key("   分享给："));
}

// The test class is declared in this source file, so its moc output has to be included here, after
// the class, for the Q_OBJECT code to be compiled.
QTEST_MAIN(TestShareesPopup)
#include "tst_shareespopup.moc"
