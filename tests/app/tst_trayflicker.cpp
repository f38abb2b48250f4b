/*
 * Feeds a TrayFlicker with transfer results and lists of unread boxes, then reads the outcome from
 * the tray icon, its tooltip, the message dialog and the stored recent sessions. The flashing is
 * advanced by calling timeout() directly, so no test waits for real ticks. One devserver and one
 * demo account serve the whole run, while the request queue, tray icon and flasher are new for
 * each test. The last tests take their boxes from the server, press the dialog's buttons and count
 * the requests that arrive. What the flasher resets at once is compared directly; what needs the
 * server's answer is polled.
 */
#include "AppPaths.h"
#include "AppSettings.h"
#include "CryptoInitializer.h"
#include "DemoAccount.h"
#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "HTTPRequestQueue.h"
#include "NetTestEnvironment.h"
#include "TrayFlicker.h"
#include "TrayMessageDialog.h"
#include "TrayMessageModel.h"
#include "TrayWindowDoubles.h"
#include "UserDatabase.h"

#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

// Sets just the two fields these tests vary. The rest of the task keeps its defaults.
FileTransferTask taskIn(int state, int type = FileTransferTask::Upload)
{
    FileTransferTask task;
    task.state = state;
    task.type = type;
    return task;
}

// An unread one-to-one box in the form the server lists it. The outer type 4 is the kind of box,
// the type 1 inside "message" belongs to the chat. The time matters where the order of the rows
// decides which chat is opened.
QVariantMap userBox(const QString &userId, int count, const QString &time)
{
    return {{QStringLiteral("type"), 4},
            {QStringLiteral("title"), QStringLiteral("用户%1").arg(userId)},
            {QStringLiteral("new_count"), count},
            {QStringLiteral("content"), QStringLiteral("hi")},
            {QStringLiteral("create_time"), time},
            {QStringLiteral("message"), QVariantMap{{QStringLiteral("from_user_id"), userId},
                                                    {QStringLiteral("from_user_photo"), QStringLiteral("3")},
                                                    {QStringLiteral("type"), 1}}}};
}

// Whether the tray shows the blank image of a flash rather than the program's icon.
bool showsBlank(const QSystemTrayIcon &trayIcon)
{
    // Converted to a format with an alpha channel, so transparency can be read from each pixel.
    // One pixel that is not fully transparent makes the image count as the program's icon; an icon
    // that yields no image at all counts as blank.
    const QImage image = trayIcon.icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

} // namespace

// The tray flasher: its flashing state machine (driven tick by tick), the click operations, the
// recent sessions it records, and "ignore all" and "check all" against the devserver.
class TestTrayFlicker : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void failedTransferStartsFlashing();
    void onlyFailedTransfersCount_data();
    void onlyFailedTransfersCount();
    void imageChangesEveryOtherTick();
    void removingListedMessages();
    void clickOperationsInOrder();
    void boxMessagesBecomeRecentSessions();
    void logoutResets();
    void ignoreAllMarksEveryBoxRead();
    void ignoreAllResetsEvenWhenTheServerFails();
    void checkAllReadsEachChat();

private:
    // Demo's unread boxes on the server, one-to-one (4) or discussions (5).
    QVariantList unreadBoxes(int type);
    // Sends the request as the demo user in the main company. Tests use it to look at the server's
    // state, or change it, without going through the flasher.
    QVariantMap signedGet(const QString &path);

    NetTestEnvironment _environment;
    CryptoInitializer _crypto;
    DevServerProcess _server;
    QTemporaryDir _syncFolder;
    std::unique_ptr<QSystemTrayIcon> _trayIcon;
    // Works on the plain pointer of _trayIcon, so it must not outlive it. Declared after it, it is
    // also destroyed before it.
    std::unique_ptr<TrayFlicker> _flicker;
};

// The order counts: the host is known once the server runs, and the sync folder has to be set
// before the user's hidden folder is created. A failed step here ends the run before any test
// function starts.
void TestTrayFlicker::initTestCase()
{
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    gAppSetServerHost(_server.host());
    gTestUseDemoAccount(_environment.user());
    _environment.user().setSyncDirPath(_syncFolder.path());
    QVERIFY(!gAppEnsureUserHiddenDir().isNull());
    gAppSetNeedMessageSound(false);
}

void TestTrayFlicker::init()
{
    // Each test gets a queue of its own, set before the flasher exists, so requests are not
    // carried over from the test before.
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
    // Under the offscreen platform there is no tray host: everything here must work without one.
    _trayIcon = std::make_unique<QSystemTrayIcon>();
    _flicker = std::make_unique<TrayFlicker>(_trayIcon.get());
}

void TestTrayFlicker::cleanup()
{
    // The reverse of init(): the flasher goes first because it holds the tray icon's pointer, and
    // the shared queue is withdrawn when the flasher can no longer use it.
    _flicker.reset();
    _trayIcon.reset();
    HTTPRequestQueue::setSharedInstance(nullptr);
    _server.printLogTailIfTestFailed();
    // The server lives on between tests. A fault left in place would also answer later requests to
    // the same path, such as the one with which checkAllReadsEachChat() begins.
    _server.admin(QStringLiteral("fault/clear"));
}

void TestTrayFlicker::cleanupTestCase()
{
    _server.stop();
}

QVariantMap TestTrayFlicker::signedGet(const QString &path)
{
    return _server.signedJson("GET", path, {}, QString::fromLatin1(DemoAccounts::DemoUser),
                              QString::fromLatin1(DemoAccounts::Password),
                              QString::fromLatin1(DemoAccounts::MainCompanyId));
}

// An answer without "info_list" comes out as an empty list, the same as no unread boxes.
QVariantList TestTrayFlicker::unreadBoxes(int type)
{
    return signedGet(QStringLiteral("/pda/101/msgbox/info_list?type=%1&tweet_id=").arg(type))
        .value(QStringLiteral("info_list"))
        .toList();
}

void TestTrayFlicker::failedTransferStartsFlashing()
{
    // Given a text first, so the empty tooltip below shows that flashing cleared it and not that
    // none was ever set.
    _trayIcon->setToolTip(QStringLiteral("书匣"));
    _flicker->fileTransferStateChanged(taskIn(FileTransferTask::Failed));
    QVERIFY(_flicker->isFlickering());
    QCOMPARE(_trayIcon->toolTip(), QString());
    // A second failure during the flashing adds to the count and must not toggle the flashing off.
    _flicker->fileTransferStateChanged(taskIn(FileTransferTask::Failed));
    QVERIFY(_flicker->isFlickering());
    QCOMPARE(_flicker->messageDialog()->failedUploads(), 2);
    QCOMPARE(_flicker->messageDialog()->windowTitle(), QStringLiteral("消息盒子 (2)"));
    // Downloads have a count of their own: one failed download gives 1 here, beside the two
    // uploads.
    _flicker->fileTransferStateChanged(taskIn(FileTransferTask::Failed, FileTransferTask::Download));
    QCOMPARE(_flicker->messageDialog()->failedDownloads(), 1);
}

// The rows are states that are no failure, an unfinished transfer as well as one the user stopped.
// None of them may draw attention in the tray.
void TestTrayFlicker::onlyFailedTransfersCount_data()
{
    QTest::addColumn<int>("state");
    QTest::newRow("waiting") << int(FileTransferTask::Waiting);
    QTest::newRow("running") << int(FileTransferTask::Running);
    QTest::newRow("paused") << int(FileTransferTask::Paused);
    QTest::newRow("done") << int(FileTransferTask::Done);
    QTest::newRow("cancelled") << int(FileTransferTask::Cancelled);
}

void TestTrayFlicker::onlyFailedTransfersCount()
{
    QFETCH(int, state);
    // Both directions are tried, as uploads and downloads are counted separately.
    _flicker->fileTransferStateChanged(taskIn(state, FileTransferTask::Upload));
    _flicker->fileTransferStateChanged(taskIn(state, FileTransferTask::Download));
    QVERIFY(!_flicker->isFlickering());
    QVERIFY(_flicker->messageDialog()->isEmpty());
}

void TestTrayFlicker::imageChangesEveryOtherTick()
{
    _flicker->fileTransferStateChanged(taskIn(FileTransferTask::Failed));
    QString shown;
    // Eight ticks cover two full rounds of four: two ticks with the icon, two blank. The loop does
    // not return to the event loop, so the flasher's own timer cannot slip in further ticks.
    for (int tick = 0; tick < 8; ++tick) {
        _flicker->timeout();
        shown += showsBlank(*_trayIcon) ? QLatin1Char('-') : QLatin1Char('N');
    }
    // Ticks are 200 ms apart: the image changes every 400 ms.
    QCOMPARE(shown, QStringLiteral("NN--NN--"));
    // The last tick left the blank image showing, which makes this the case that counts: stopping
    // has to put the icon back and not just freeze the current image.
    _flicker->checkAll();
    QVERIFY(!_flicker->isFlickering());
    QVERIFY(!showsBlank(*_trayIcon));
    QCOMPARE(_trayIcon->toolTip(), QStringLiteral("书匣"));
}

void TestTrayFlicker::removingListedMessages()
{
    _flicker->mqttMsgArrived({userBox("1", 1, "2024-01-01 10:00:00"), userBox("2", 1, "2024-01-01 10:01:00")});
    QVERIFY(_flicker->isFlickering());
    // An id that is not listed changes nothing: both messages stay and the flashing goes on.
    _flicker->removeTrayDataSlot(QStringLiteral("99"));
    QVERIFY(_flicker->isFlickering());
    QCOMPARE(_flicker->messageDialog()->messageCount(), 2);
    // One of two messages is left, so there is still something to flash for. Removing the second
    // one empties the list and stops it.
    _flicker->removeTrayDataSlot(QStringLiteral("1"));
    QVERIFY(_flicker->isFlickering());
    _flicker->removeTrayDataSlot(QStringLiteral("2"));
    QVERIFY(!_flicker->isFlickering());
}

void TestTrayFlicker::clickOperationsInOrder()
{
    // Stands in for the program's windows and records the parameters each main window was asked
    // for, so the test can tell what a click would have opened. It has to exist before the first
    // operation that opens one.
    TrayWindowDoubles windows;
    QVERIFY(!_flicker->hasBoxMessages() && !_flicker->hasFailedUploads() && !_flicker->hasFailedDownloads());

    _flicker->fileTransferStateChanged(taskIn(FileTransferTask::Failed, FileTransferTask::Download));
    QVERIFY(!_flicker->hasFailedUploads());
    QVERIFY(_flicker->hasFailedDownloads());
    // Clears the count, ends the flashing and asks for the main window with list index 1, the
    // downloads. Index 0 further down is the uploads.
    _flicker->showFailedDownloads();
    QVERIFY(!_flicker->isFlickering());
    QVERIFY(!_flicker->hasFailedDownloads());
    QCOMPARE(windows.mainWindows.size(), 1);
    QCOMPARE(windows.mainWindows.last().value(QStringLiteral("upDownListIndex")).toInt(), 1);

    _flicker->fileTransferStateChanged(taskIn(FileTransferTask::Failed, FileTransferTask::Upload));
    _flicker->fileTransferStateChanged(taskIn(FileTransferTask::Failed, FileTransferTask::Download));
    // Showing one list settles both kinds of failure, so the download reported just before does
    // not keep the tray flashing.
    _flicker->showFailedUploads(); // both counts go
    QVERIFY(!_flicker->hasFailedUploads() && !_flicker->hasFailedDownloads());
    QCOMPARE(windows.mainWindows.last().value(QStringLiteral("upDownListIndex")).toInt(), 0);

    // Box 5 is a minute older than box 6, so it ends up in the bottom row and is the chat that has
    // to be opened.
    _flicker->mqttMsgArrived({userBox("5", 1, "2024-01-01 10:00:00"), userBox("6", 1, "2024-01-01 10:01:00")});
    QVERIFY(_flicker->hasBoxMessages());
    _flicker->showBoxMessages();
    QVERIFY(!_flicker->hasBoxMessages());
    QVERIFY(!_flicker->isFlickering());
    // One window for each of the three operations so far: downloads, uploads and box messages.
    QCOMPARE(windows.mainWindows.size(), 3);
    // The chat of the bottom row, the oldest report.
    QCOMPARE(windows.mainWindows.last().value(QStringLiteral("openDiscussion")).toString(), QStringLiteral("5"));
}

void TestTrayFlicker::boxMessagesBecomeRecentSessions()
{
    // A discussion box has the outer type 5 and keeps its chat's data under "discussion". The
    // stored session has to take its id 77 and type 2 from there, not the 5 of the box.
    const QVariantMap discussion{{QStringLiteral("type"), 5},
                                 {QStringLiteral("title"), QStringLiteral("产品讨论组")},
                                 {QStringLiteral("new_count"), 120},
                                 {QStringLiteral("create_time"), QStringLiteral("2024-01-01 10:05:00")},
                                 {QStringLiteral("discussion"), QVariantMap{{QStringLiteral("id"), QStringLiteral("77")},
                                                                            {QStringLiteral("type"), 2},
                                                                            {QStringLiteral("owner_id"), QStringLiteral("101")},
                                                                            {QStringLiteral("circle_id"), QStringLiteral("4")}}}};
    _flicker->mqttMsgArrived({userBox("17", 3, "2024-01-01 10:00:00"), discussion});
    // Keyed by session id, because the order of the records does not matter here and earlier tests
    // hand boxes to the flasher too. For the same reason the test looks for its two ids and does
    // not compare the number of records.
    QMap<QString, RecentSessionRecord> sessions;
    for (const RecentSessionRecord &record : UserDatabase().loadRecentSessions())
        sessions.insert(record.session_id, record);
    QVERIFY(sessions.contains(QStringLiteral("17")));
    QCOMPARE(sessions.value(QStringLiteral("17")).unread, 3);
    QCOMPARE(sessions.value(QStringLiteral("17")).session_name, QStringLiteral("用户17"));
    QCOMPARE(sessions.value(QStringLiteral("17")).session_photo, QStringLiteral("3"));
    // The box came in with type 4, the session is stored with type 1.
    QCOMPARE(sessions.value(QStringLiteral("17")).type, 1);
    QVERIFY(sessions.value(QStringLiteral("17")).update_time > 0);
    const RecentSessionRecord group = sessions.value(QStringLiteral("77"));
    // Stored in full: a large count is not cut down on its way into the database.
    QCOMPARE(group.unread, 120);
    QCOMPARE(group.type, 2);
    QCOMPARE(group.owner_id, QStringLiteral("101"));
    QCOMPARE(group.circle_id, QStringLiteral("4"));
}

void TestTrayFlicker::logoutResets()
{
    // A message and a failed transfer together, so the logout has to clear more than one reason
    // for flashing.
    _flicker->mqttMsgArrived({userBox("1", 1, "2024-01-01 10:00:00")});
    _flicker->fileTransferStateChanged(taskIn(FileTransferTask::Failed));
    _flicker->userLogOut();
    QVERIFY(!_flicker->isFlickering());
    QCOMPARE(_trayIcon->toolTip(), QStringLiteral("书匣"));
    QVERIFY(!_flicker->hasBoxMessages());
}

void TestTrayFlicker::ignoreAllMarksEveryBoxRead()
{
    // Puts one more unread message on the server, from user 102 to the demo user. The result 200
    // confirms it was accepted, so a failed preparation is not mistaken for a fault of the
    // flasher.
    QCOMPARE(_server.admin(QStringLiteral("box_message"), {{QStringLiteral("user_id"), 101},
                                                          {QStringLiteral("from_user_id"), 102},
                                                          {QStringLiteral("content"), QStringLiteral("在吗")}})
                 .value(QStringLiteral("result")).toInt(),
             200);
    const QVariantList boxes = unreadBoxes(4) + unreadBoxes(5);
    QVERIFY(boxes.size() >= 2); // the demo's and the one above
    _flicker->mqttMsgArrived(boxes);
    QVERIFY(_flicker->isFlickering());
    // Reading the boxes above went through the server as well. Counting from zero here leaves the
    // requests that follow the click.
    _server.resetRequestCounts();

    // The button is looked up by its object name, so renaming it in the dialog breaks this test.
    _flicker->messageDialog()->findChild<QToolButton *>(QStringLiteral("_ignoreAllButton"))->click();
    // These checks do not wait: the tray and the dialog are reset by the click itself, while the
    // server's side is polled below.
    QVERIFY(!_flicker->isFlickering());
    QVERIFY(!showsBlank(*_trayIcon));
    QCOMPARE(_trayIcon->toolTip(), QStringLiteral("书匣"));
    QVERIFY(_flicker->messageDialog()->isEmpty());
    QTRY_VERIFY(unreadBoxes(4).isEmpty() && unreadBoxes(5).isEmpty());
    // A single request marks all boxes read, whatever their number, and not one for each box.
    QTRY_COMPARE(_server.requestCount(QStringLiteral("GET /pda/{uid}/msgbox/user_msg")), 1);
    // The local records have to follow, or the recent sessions would go on showing unread messages
    // that the server no longer has.
    for (const RecentSessionRecord &record : UserDatabase().loadRecentSessions())
        QCOMPARE(record.unread, 0);
}

void TestTrayFlicker::ignoreAllResetsEvenWhenTheServerFails()
{
    // Makes the server answer the "mark as read" request with an error result. cleanup() takes the
    // fault away again.
    _server.admin(QStringLiteral("fault"), {{QStringLiteral("path"), QStringLiteral("/pda/101/msgbox/user_msg")},
                                            {QStringLiteral("result"), 5000}});
    _server.resetRequestCounts();
    _flicker->fileTransferStateChanged(taskIn(FileTransferTask::Failed));
    _flicker->ignoreAll();
    QVERIFY(!_flicker->isFlickering());
    QVERIFY(!showsBlank(*_trayIcon));
    QCOMPARE(_trayIcon->toolTip(), QStringLiteral("书匣"));
    // Shows that the request did go out and met the fault, so the reset above holds independently
    // of a good answer.
    QTRY_COMPARE(_server.requestCount(QStringLiteral("GET /pda/{uid}/msgbox/user_msg")), 1);
}

void TestTrayFlicker::checkAllReadsEachChat()
{
    TrayWindowDoubles windows;
    signedGet(QStringLiteral("/pda/101/msgbox/user_msg?user_id=-1")); // only the boxes made here
    // This map is reused: without a discussion id it makes a one-to-one message from user 103, and
    // with the id added below it makes messages in the discussion.
    QVariantMap body{{QStringLiteral("user_id"), 101}, {QStringLiteral("from_user_id"), 103}};
    body.insert(QStringLiteral("content"), QStringLiteral("第一条"));
    _server.admin(QStringLiteral("box_message"), body);
    // The server chooses the id, so it is taken from the answer and used both for the messages and
    // for the check of the opened chat.
    const QString discussionId = _server.admin(QStringLiteral("discussion"), {{QStringLiteral("company_id"), 1},
                                                                              {QStringLiteral("owner_id"), 102},
                                                                              {QStringLiteral("name"), QStringLiteral("周会")}})
                                     .value(QStringLiteral("id"))
                                     .toString();
    body.insert(QStringLiteral("discussion_id"), discussionId);
    body.insert(QStringLiteral("create_time"), QStringLiteral("2000-01-01 00:00:00")); // the oldest: the bottom row
    _server.admin(QStringLiteral("box_message"), body);
    // The same message twice gives one box with a new_count of 2, so reading chat by chat can be
    // told from reading message by message.
    _server.admin(QStringLiteral("box_message"), body);

    const QVariantList discussions = unreadBoxes(5);
    QCOMPARE(discussions.size(), 1);
    QCOMPARE(discussions.first().toMap().value(QStringLiteral("new_count")).toInt(), 2);
    // Two rows in all: the chat with user 103 and the discussion.
    _flicker->mqttMsgArrived(unreadBoxes(4) + discussions);
    // From here on, the counts belong to the click alone.
    _server.resetRequestCounts();

    _flicker->messageDialog()->findChild<QToolButton *>(QStringLiteral("_checkAllButton"))->click();
    QVERIFY(!_flicker->isFlickering());
    QVERIFY(_flicker->messageDialog()->isEmpty());
    // One window although two chats are listed. It opens the discussion, whose date in the year
    // 2000 puts it in the bottom row.
    QCOMPARE(windows.mainWindows.size(), 1);
    QCOMPARE(windows.mainWindows.first().value(QStringLiteral("openDiscussion")).toString(), discussionId);
    // One read per listed chat, and nothing stays unread.
    QTRY_COMPARE(_server.requestCount(QStringLiteral("GET /pda/{uid}/discussion/{id}")), 1);
    // The other chat is not opened in a window, yet it has to be read on the server too.
    QTRY_COMPARE(_server.requestCount(QStringLiteral("GET /pda/{uid}/message/user/{id}")), 1);
    QTRY_VERIFY(unreadBoxes(4).isEmpty() && unreadBoxes(5).isEmpty());
    // Checked after the reads have arrived: the boxes became empty through the chats themselves,
    // not through the request that "ignore all" sends.
    QCOMPARE(_server.requestCount(QStringLiteral("GET /pda/{uid}/msgbox/user_msg")), 0);
}

QTEST_MAIN(TestTrayFlicker)
#include "tst_trayflicker.moc"
