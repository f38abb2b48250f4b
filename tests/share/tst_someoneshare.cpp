/*
 * Checks that opening share notices marks the sharer's message boxes read, by driving
 * SomeoneShareDialog and the tray's message list against a running devserver. One signed-in
 * session in _fixture serves the whole run, while init() and cleanup() drop injected faults around
 * a test and init() also resets the request counts. A test shapes the reply with addFault(), lets
 * a dialog send its request, waits on the model that modelOf() finds, and then compares what the
 * server counted or still lists as unread.
 */
#include "SomeoneShareDialog.h"
#include "SomeoneShareListModel.h"

#include "DemoAccounts.h"
#include "LogCapture.h"
#include "SessionFixture.h"
#include "ShareWindows.h"
#include "TrayMessageDialog.h"
#include "TrayMessageModel.h"

#include <QApplication>
#include <QMap>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

#include <memory>

using namespace DemoAccounts;

namespace {

// An upper bound only: the waits return as soon as their condition holds.
const int kWaitMs = 20000;
const QString kMarkRoute = QStringLiteral("GET /pda/{uid}/msgbox/user_msg");
// The concrete form of kMarkRoute. Faults are set on this path while counts and queries are read
// by the route pattern, so both must keep naming the same endpoint.
const QString kMarkPath = QStringLiteral("/pda/101/msgbox/user_msg");
const QString kLisi = QString::fromLatin1(ColleagueUserId);
const QString kWangwu = QStringLiteral("103");

QString key(const char *text)
{
    return QString::fromUtf8(text);
}

// The dialog holds its model as a QObject child. findChild() gives null when there is none, and
// the callers dereference the result directly.
SomeoneShareListModel *modelOf(SomeoneShareDialog *dialog)
{
    return dialog->findChild<SomeoneShareListModel *>();
}

// The tray's message list, without its notification sound.
class QuietTrayMessageDialog : public TrayMessageDialog
{
protected:
    void playNotificationSound(const QString &) override {}
};

// A share notice of one sharer as the tray receives it.
QVariantMap shareNotice(const QString &sharerId, const QString &name, const QString &time)
{
    // The sharer's id sits in the nested "message" map, the place unreadSenders() reads it from
    // too. Percent-encoding leaves plain ASCII, so fromLatin1() loses nothing of the Chinese text.
    return {{key("type"), 4},
            {key("title"), name},
            {key("new_count"), 1},
            {key("content"), QString::fromLatin1(QUrl::toPercentEncoding(key("分享了文件")))},
            {key("create_time"), time},
            {key("message"), QVariantMap{{key("from_user_id"), sharerId}, {key("from_user_photo"), QString()}, {key("type"), 1}}}};
}

// allWidgets() also lists widgets that were never shown, as these dialogs are. The class name must
// match exactly, so a subclass would not be counted, and the order of the result is unspecified.
QList<QWidget *> liveSenderViews()
{
    QList<QWidget *> views;
    for (QWidget *widget : QApplication::allWidgets()) {
        if (QLatin1String(widget->metaObject()->className()) == QLatin1String("SomeoneShareDialog"))
            views << widget;
    }
    return views;
}

} // namespace

// The per-sharer request that marks a sharer's message boxes read, against a devserver,
// signed in as demo: one request at a time per sharer, its outcomes, and the tray's table.
class TestSomeoneShare : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void requests_data();
    void requests();
    void results_data();
    void results();
    void marksRead();
    void trayKeepsOnePerSharer();

private:
    void addFault(const QVariantMap &fault);
    QStringList unreadSenders();

    SessionFixture _fixture;
};

void TestSomeoneShare::initTestCase()
{
    // QSignalSpy and queued connections can only carry argument types the meta-object system
    // knows, so the registration comes before the first spy.
    qRegisterMetaType<HTTPErrorSP>();
    qRegisterMetaType<AbstractHTTPRequestItemModelWP>();
    QVERIFY(_fixture.startServer());
    QVERIFY(_fixture.signIn(key(DemoUser), key(Password)));
}

void TestSomeoneShare::init()
{
    _fixture.server().admin(key("fault/clear"));
    QVERIFY(_fixture.server().resetRequestCounts());
}

void TestSomeoneShare::cleanup()
{
    // QtTest calls cleanup() after a failed test too, so a delay or an error cannot leak into the
    // next one.
    _fixture.server().admin(key("fault/clear"));
    _fixture.server().printLogTailIfTestFailed();
}

void TestSomeoneShare::addFault(const QVariantMap &fault)
{
    // An "id" in the answer means the fault was taken. QVERIFY returns from this helper only: the
    // test is marked failed, but its remaining lines still run.
    QVERIFY(_fixture.server().admin(key("fault"), fault).contains(key("id")));
}

// A sharer appears once for each listed box. An unusable reply also gives an empty list, so a
// check that one sharer is gone needs another that someone else is still there.
QStringList TestSomeoneShare::unreadSenders()
{
    DevServerProcess &server = _fixture.server();
    const QString path = QStringLiteral("/pda/101/msgbox/info_list?type=4");
    QStringList senders;
    for (const QVariant &box : server.send(server.signedRequest(path, key(DemoUser), key(Password)), "GET")
                                   .json()
                                   .value(key("info_list"))
                                   .toList())
        senders << box.toMap().value(key("message")).toMap().value(key("from_user_id")).toString();
    senders.sort();
    return senders;
}

void TestSomeoneShare::requests_data()
{
    QTest::addColumn<QStringList>("notices");     // the sharer of each opened notice, in order
    QTest::addColumn<bool>("waitForEachReply");   // the next notice comes after the reply
    QTest::addColumn<QStringList>("sentFor");     // "user_id=" of every request, sorted

    // The second notice finds the request still running and adds none, hence one query for two
    // notices.
    QTest::newRow("two notices of one sharer while the first request runs")
        << QStringList{kLisi, kLisi} << false << QStringList{key("user_id=102")};
    QTest::newRow("a notice after the reply") << QStringList{kLisi, kLisi} << true
                                              << QStringList{key("user_id=102"), key("user_id=102")};
    QTest::newRow("two sharers") << QStringList{kLisi, kWangwu} << false
                                 << QStringList{key("user_id=102"), key("user_id=103")};
}

void TestSomeoneShare::requests()
{
    QFETCH(QStringList, notices);
    QFETCH(bool, waitForEachReply);
    QFETCH(QStringList, sentFor);

    // Holds the reply back for a second, so that the later notices arrive while the first request
    // is still running.
    if (!waitForEachReply)
        addFault({{key("path"), kMarkPath}, {key("method"), key("GET")}, {key("delay_ms"), 1000}});
    // One object per sharer, as the tray keeps them.
    std::map<QString, std::unique_ptr<SomeoneShareDialog>> bySharer;
    std::vector<std::unique_ptr<QSignalSpy>> finished;
    for (const QString &sharerId : notices) {
        // operator[] inserts a null pointer for a sharer not seen yet, and that null is what
        // selects construction below.
        auto &known = bySharer[sharerId];
        if (known) {
            known->markMessagesRead();
        } else {
            // Construction alone sends the request; markMessagesRead() is needed only for a dialog
            // that already exists.
            known = std::make_unique<SomeoneShareDialog>(key("同事"), sharerId, nullptr);
            finished.push_back(std::make_unique<QSignalSpy>(modelOf(known.get()), &SomeoneShareListModel::modelDidFinishLoad));
        }
        QVERIFY(modelOf(known.get())->isLoading());
        if (waitForEachReply)
            QTRY_VERIFY_WITH_TIMEOUT(!modelOf(known.get())->isLoading(), kWaitMs);
    }
    for (auto &entry : bySharer)
        QTRY_VERIFY_WITH_TIMEOUT(!modelOf(entry.second.get())->isLoading(), kWaitMs);
    // Requests of different sharers may arrive in either order, so the queries are sorted before
    // the comparison.
    QStringList sent = _fixture.server().requestQueries(kMarkRoute);
    sent.sort();
    QCOMPARE(sent, sentFor);
    QVERIFY(!bySharer.begin()->second->isVisible());
}

void TestSomeoneShare::results_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("logged");
    QTest::addColumn<bool>("failed");

    QTest::newRow("200") << 200 << false << false;
    QTest::newRow("300, below the errors") << 300 << true << false;
    // An error: the failure path, no line of its own; the next notice asks again.
    QTest::newRow("5000") << 5000 << false << true;
}

void TestSomeoneShare::results()
{
    QFETCH(int, result);
    QFETCH(bool, logged);
    QFETCH(bool, failed);

    addFault({{key("path"), kMarkPath}, {key("method"), key("GET")}, {key("result"), result}, {key("message"), key("拒绝")},
              {key("times"), 1}});
    LogCapture log;
    SomeoneShareDialog dialog(key("李四"), kLisi, nullptr);
    // The spies attach after the constructor has sent the request. This relies on the outcome
    // being delivered by the event loop, which first runs in the wait below.
    QSignalSpy finished(modelOf(&dialog), &SomeoneShareListModel::modelDidFinishLoad);
    QSignalSpy failures(modelOf(&dialog), &SomeoneShareListModel::modelDidFailLoad);
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty() || !failures.isEmpty(), kWaitMs);
    QCOMPARE(failures.size(), failed ? 1 : 0);
    QCOMPARE(log.contains(key("Files shared failed, error: 拒绝")), logged);
    // The bare prefix is checked as well, so for 5000 a line with some other error text would also
    // be noticed.
    QCOMPARE(log.contains(key("Files shared failed")), logged);

    dialog.markMessagesRead();
    // The fault was good for one request, so this one succeeds: 200 and 300 go from one finish to
    // two, 5000 from none to one.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), failed ? 1 : 2, kWaitMs);
    QCOMPARE(_fixture.server().requestCount(kMarkRoute), 2);
}

void TestSomeoneShare::marksRead()
{
    DevServerProcess &server = _fixture.server();
    // Two boxes from kLisi and one from kWangwu: one request must clear both of the former and
    // leave the latter.
    for (const QString &from : {kLisi, kLisi, kWangwu})
        QVERIFY(server.admin(key("box_message"), {{key("user_id"), key(DemoUserId)},
                                                  {key("from_user_id"), from},
                                                  {key("content"), key("分享了文件")}})
                    .contains(key("id")));
    QVERIFY(unreadSenders().contains(kLisi));
    QVERIFY(unreadSenders().contains(kWangwu));

    SomeoneShareDialog dialog(key("李四"), kLisi, nullptr);
    QSignalSpy finished(modelOf(&dialog), &SomeoneShareListModel::modelDidFinishLoad);
    // wait() sees only signals emitted from now on, so nothing that runs the event loop may come
    // between the construction and this line.
    QVERIFY(finished.wait(kWaitMs));
    QVERIFY(!unreadSenders().contains(kLisi));
    QVERIFY(unreadSenders().contains(kWangwu));
}

void TestSomeoneShare::trayKeepsOnePerSharer()
{
    gAppRegisterShareWindows();
    addFault({{key("path"), kMarkPath}, {key("method"), key("GET")}, {key("delay_ms"), 300}});
    QuietTrayMessageDialog tray;
    // The notices below carry rising times, and the one added last is expected in row 0.
    const auto openFirstNotice = [&tray] { tray.showSpecificShareDialog(tray.messageModel()->index(0, 0)); };

    tray.addBoxMessages({shareNotice(kLisi, key("李四"), key("2024-01-01 10:00:00"))});
    openFirstNotice();
    QCOMPARE(liveSenderViews().size(), 1);
    auto *lisiView = qobject_cast<SomeoneShareDialog *>(liveSenderViews().first());
    QVERIFY(lisiView);
    QCOMPARE(lisiView->sharerId(), kLisi);
    QVERIFY(!lisiView->isVisible());
    // The first request must be over before the next notice, or the reused dialog would send
    // nothing and the count of two for kLisi below would not be reached.
    QTRY_VERIFY_WITH_TIMEOUT(!modelOf(lisiView)->isLoading(), kWaitMs);

    tray.addBoxMessages({shareNotice(kLisi, key("李四"), key("2024-01-01 10:01:00"))});
    openFirstNotice();
    // Comparing pointers proves that the same object was reused, not replaced by an equal one.
    QCOMPARE(liveSenderViews(), QList<QWidget *>{lisiView});
    QVERIFY(modelOf(lisiView)->isLoading()); // the reused object asked again

    tray.addBoxMessages({shareNotice(kWangwu, key("王五"), key("2024-01-01 10:02:00"))});
    openFirstNotice();
    QCOMPARE(liveSenderViews().size(), 2);
    for (QWidget *view : liveSenderViews())
        QTRY_VERIFY_WITH_TIMEOUT(!modelOf(qobject_cast<SomeoneShareDialog *>(view))->isLoading(), kWaitMs);
    QStringList sent = _fixture.server().requestQueries(kMarkRoute);
    sent.sort();
    QCOMPARE(sent, (QStringList{key("user_id=102"), key("user_id=102"), key("user_id=103")}));

    tray.clearAll();
    // Checked without returning to the event loop, so clearAll() must destroy the dialogs at once;
    // lisiView dangles from here on.
    QVERIFY(liveSenderViews().isEmpty());
}

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included below to be
// compiled in.
QTEST_MAIN(TestSomeoneShare)
#include "tst_someoneshare.moc"
