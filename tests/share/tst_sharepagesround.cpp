// One walk through the share pages against a devserver, as two colleagues: demo (A) shares a
// folder with lisi (B); B finds it in his feed, his sharer list and the sharer's listing; A
// sees it among his shares and withdraws it, after which B can no longer list it; A sends an
// item of his sync folder to a circle, whose folder then lists it.
#include "AddressBarButton.h"
#include "AddressBarWidget.h"
#include "CloudMySharerDlg.h"
#include "MySharedResourceListModel.h"
#include "OrderByTimesListModel.h"
#include "OthersSharedResourceListModel.h"
#include "SendToCircleDiskDialog.h"
#include "SharedClient.h"
#include "TAShareLabel.h"
#include "TAShareListView.h"
#include "TAShareResourceModel.h"

#include "AppPaths.h"
#include "DemoAccounts.h"
#include "DialogAutoAnswer.h"
#include "SessionFixture.h"
#include "ShareWindows.h"
#include "User.h"

#include <QDate>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTextDocument>
#include <QtTest>

using namespace DemoAccounts;

namespace {

// Upper bound in milliseconds for each asynchronous wait below. A wait ends as soon as its
// condition holds, so the full time is spent only when something goes wrong.
const int kWaitMs = 20000;

QString key(const char *text)
{
    return QString::fromUtf8(text);
}

// The spies are attached here, after the caller has already started the load, so call this right
// after load() with no event processing in between: a signal emitted earlier is not seen and the
// wait runs to its limit. A failed load ends the wait at once and gives false, as a timeout does.
bool waitForLoad(AbstractHTTPRequestItemModel &model)
{
    QSignalSpy finished(&model, &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    QSignalSpy failed(&model, &AbstractHTTPRequestItemModel::modelDidFailLoad);
    return QTest::qWaitFor([&] { return !finished.isEmpty() || !failed.isEmpty(); }, kWaitMs) && !finished.isEmpty();
}

QStringList namesShown(const QAbstractItemModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.index(row, 0).data().toString().trimmed();
    return names;
}

// The feed's rows as a reader sees them: "badge DATE" or "item SHARER NAME".
QStringList feedRows(const TAShareListView &view, const TAShareResourceModel &model)
{
    // Reads the widgets the view has placed on its rows, not the model's data, so the view must
    // already be attached to the model. Rows without a widget, or with a stacked widget, are left
    // out of the result.
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        QWidget *widget = view.indexWidget(model.index(r, 0));
        if (!widget || qobject_cast<QStackedWidget *>(widget))
            continue;
        QTextDocument document;
        if (auto *item = widget->findChild<TAShareLabel *>()) {
            // The label texts are rich text, and the QTextDocument turns them into what a reader
            // sees. The first label must be the sharer's: with its suffix removed it gives 演示用户,
            // and the row becomes "item 演示用户 季度汇总".
            document.setHtml(widget->findChildren<QLabel *>().first()->text());
            const QString sharer = document.toPlainText().remove(key(" 分享了："));
            document.setHtml(item->text());
            rows << key("item ") + sharer + QLatin1Char(' ') + document.toPlainText();
        } else {
            rows << key("badge ") + widget->findChild<QLabel *>()->text();
        }
    }
    return rows;
}

} // namespace

class TestSharePagesRound : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void round();

private:
    SessionFixture _fixture;
};

void TestSharePagesRound::initTestCase()
{
    // QSignalSpy can record a signal's arguments only if their types are registered, so this comes
    // before the first spy on a model.
    qRegisterMetaType<HTTPErrorSP>();
    qRegisterMetaType<AbstractHTTPRequestItemModelWP>();
    gAppRegisterShareWindows();
    QVERIFY(_fixture.startServer());
}

void TestSharePagesRound::cleanup()
{
    _fixture.server().printLogTailIfTestFailed();
}

// One long slot, because each step uses what the one before it left on the server: the folder made
// in step 1 is listed in step 2 and withdrawn in step 3. A failing check returns from the slot, so
// the later steps do not run on a broken state.
void TestSharePagesRound::round()
{
    DevServerProcess &server = _fixture.server();

    // 1. A shares a new folder, holding a file, with B.
    QVERIFY(_fixture.signInAs(DemoUser));
    // Read while A is signed in, since the next sign-in changes the current user; step 4 needs
    // this id again.
    const QString diskOfA = gAppCurrentUser()->syncDiskId();
    const QString folder = server.addFolder(diskOfA, key("季度汇总"));
    QVERIFY(!folder.isEmpty());
    QVERIFY(!server.addFileWithVersions(folder, key("汇总表.xlsx"), {QByteArray("一季度")}).isEmpty());
    {
        SharedClient client(nullptr);
        // Both spies are attached before the request starts. Either signal ends the wait, and the
        // count of didFinished then tells success from failure, so a refused share fails at once
        // without using up the time limit.
        QSignalSpy done(&client, &SharedClient::didFinished);
        QSignalSpy failed(&client, &SharedClient::didFailed);
        client.share({}, {folder}, key(ColleagueUserId), QString(), QString(), 1);
        QVERIFY(QTest::qWaitFor([&] { return !done.isEmpty() || !failed.isEmpty(); }, kWaitMs));
        QCOMPARE(done.count(), 1);
    }

    // 2. B's feed shows it under today's date, his sharer list names A first, and A's listing
    // for him holds the folder's file.
    QVERIFY(_fixture.signInAs(ColleagueUser));
    // The model is declared before the view and so outlives it. The view is attached before the
    // load, because feedRows() needs the row widgets it creates.
    TAShareResourceModel feed(nullptr);
    TAShareListView feedView;
    feedView.setModel(&feed);
    feed.load(8, false, 10);
    QVERIFY(waitForLoad(feed));
    const QStringList rows = feedRows(feedView, feed);
    const QString today = QDate::currentDate().toString(key("yyyy-MM-dd"));
    QVERIFY2(!rows.isEmpty() && rows.first() == key("badge ") + today, qPrintable(rows.join(QLatin1Char('|'))));
    // The search starts at 1 to step over today's badge. For badge, item, item, badge it finds 3,
    // and mid(1, 2) takes the two items; with no second badge it gives -1, and mid(1, -1) takes
    // all the rest. The folder must thus stand under today's date, not under an older one.
    const int nextBadge = rows.indexOf(QRegularExpression(key("^badge ")), 1);
    QVERIFY2(rows.mid(1, nextBadge < 0 ? -1 : nextBadge - 1).contains(key("item 演示用户 季度汇总")),
             qPrintable(rows.join(QLatin1Char('|'))));

    OrderByTimesListModel sharers(nullptr);
    sharers.load(8, false);
    QVERIFY(waitForLoad(sharers));
    QVERIFY(sharers.rowCount() > 0);
    QCOMPARE(sharers.idAt(0), key(DemoUserId));

    OthersSharedResourceListModel received(nullptr);
    // load() takes neither the sharer nor the folder, so both are set before it.
    received.setSharerId(key(DemoUserId));
    received.setFolderId(folder);
    received.load(8, false);
    QVERIFY(waitForLoad(received));
    QCOMPARE(namesShown(received), QStringList{key("汇总表.xlsx")});

    // 3. A finds the folder among his shares and withdraws it; B can no longer list it.
    QVERIFY(_fixture.signInAs(DemoUser));
    MySharedResourceListModel mine(nullptr);
    mine.load(8, false);
    QVERIFY(waitForLoad(mine));
    QVERIFY2(namesShown(mine).contains(key("季度汇总")), qPrintable(namesShown(mine).join(QLatin1Char('|'))));

    CloudMySharerDlg sharees(nullptr);
    QSignalSpy withdrawn(&sharees, &CloudMySharerDlg::cancelShareSucceed);
    sharees.cancelShare(folder, true);
    QVERIFY(withdrawn.wait(kWaitMs));
    QCOMPARE(withdrawn.at(0).at(0).toBool(), true);
    QCOMPARE(sharees.findChild<QLabel *>(key("_opresultLabel"))->text(), key("取消分享成功"));
    // This request carries B's own credentials, so it is made in his name although the application
    // is signed in as A. In step 2 the same folder still listed its file for him.
    const QVariantMap refused = server.signedJson(
        "GET", key("/pda/%1/received/%2/folder/%3?get_type=2&order_id=-1&page_size=100").arg(key(ColleagueUserId), key(DemoUserId), folder),
        {}, key(ColleagueUser), key(Password));
    QCOMPARE(refused.value(key("result")).toInt(), 601);

    // 4. A sends an item of his sync folder to a circle; the circle's folder lists it.
    const QVariantMap circle = server.admin(
        key("circle"), {{key("name"), key("周报圈")},
                        {key("type"), 1},
                        {key("members"), QVariantList{QVariantMap{{key("user_id"), key(DemoUserId)}, {key("permission"), key("upload")}}}}});
    const QString circleId = circle.value(key("circle_id")).toString();
    const QString circleRoot = circle.value(key("folder_id")).toString();
    QVERIFY(!circleId.isEmpty() && !circleRoot.isEmpty());
    const QString rid = server.addFileWithVersions(diskOfA, key("发送.txt"), {QByteArray("周报")});
    QVERIFY(!rid.isEmpty());
    // A local file of the same name goes into the sync folder, so that the id and the path given
    // to the dialog belong to the same item on both sides.
    QFile local(QDir(_fixture.syncFolder()).filePath(key("发送.txt")));
    QVERIFY(local.open(QIODevice::WriteOnly));
    local.write("周报");
    local.close();

    QStringList messages;
    // Answers each message box with Accepted and keeps its text; a modal box would otherwise wait
    // for a user who is not there. It is declared before the dialog and so stays in force for the
    // dialog's whole life.
    DialogAutoAnswer::Scope answers([&messages](QDialog *box) {
        messages << SessionFixture::messageText(box);
        return int(QDialog::Accepted);
    });
    SendToCircleDiskDialog dialog({rid}, {key("\\发送.txt")}, nullptr);
    dialog.show();
    auto *groups = dialog.findChild<QListView *>(key("_userCircleListView"));
    QVERIFY(groups);
    QModelIndex target;
    QVERIFY(QTest::qWaitFor(
        [&] {
            // The list fills asynchronously, so the rows are searched again on each poll. The loop
            // stops at the first match, and target keeps that row.
            for (int row = 0; row < groups->model()->rowCount() && !target.isValid(); ++row) {
                if (groups->model()->index(row, 0).data().toString() == key("周报圈"))
                    target = groups->model()->index(row, 0);
            }
            return target.isValid();
        },
        kWaitMs));
    groups->setCurrentIndex(target);
    auto *addressBar = dialog.findChild<AddressBarWidget *>(key("_addressBarWidget"));
    auto *update = dialog.findChild<QPushButton *>(key("_updateBtn"));
    // Selecting the circle takes effect over time. The send button is pressed only once the
    // address bar holds just the circle's name and the update button is enabled again.
    QTRY_VERIFY_WITH_TIMEOUT(addressBar->buttonRow()->pathList() == QStringList{key("周报圈")} && update->isEnabled(), kWaitMs);
    dialog.findChild<QPushButton *>(key("_sureButton"))->click();
    // The whole list is compared, so a second box or an error text in front of the success message
    // fails the test.
    QTRY_COMPARE_WITH_TIMEOUT(messages, QStringList{key("发送成功！")}, kWaitMs);

    const QVariantMap listing = server.signedJson(
        "GET", key("/pda/%1/circle/%2/folder/%3?get_type=1&order_id=-1&page_size=100").arg(key(DemoUserId), circleId, circleRoot),
        {}, key(DemoUser), key(Password));
    QStringList names;
    // The server gives name and extension apart: 发送 and txt are joined to 发送.txt before the
    // comparison.
    for (const QVariant &file : listing.value(key("files")).toList())
        names << file.toMap().value(key("name")).toString() + key(".") + file.toMap().value(key("ext_type")).toString();
    QCOMPARE(names, QStringList{key("发送.txt")});
}

QTEST_MAIN(TestSharePagesRound)
#include "tst_sharepagesround.moc"
