// Messages pushed to the signed-in user while the main window is open, against a devserver and
// a mosquitto broker: an entry of the open chat reloads its newest messages (and announces them
// with a strip when the view is scrolled up), another session's entry alerts the window and
// keeps its unread count, the cloud page hands the list to the tray and blinks the chat button,
// an unknown discussion reloads the discussion list, an entry of no known kind is ignored, and a
// message another user posts reaches the open chat through the push channel.
#include "ChatSessionObjects.h"
#include "CircleDiskDialog.h"
#include "DemoAccounts.h"
#include "DiscussionModel.h"
#include "HasNewMsgToolButton.h"
#include "ItemDataRoles.h"
#include "MQTTMessageHandle.h"
#include "MainWindowTestKit.h"
#include "MetaTypes.h"
#include "MosquittoProcess.h"
#include "NewMsgPushButton.h"
#include "RecentSessionModel.h"
#include "SessionModel.h"
#include "SessionTableView.h"
#include "TitleBar.h"
#include "TitleBarForm.h"
#include "TransferSessionObjects.h"
#include "UserDatabase.h"
#include "UserManager.h"
#include "WindowAlert.h"
#include "ui_CloudDiskWidget.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

namespace {

using namespace DemoAccounts;

constexpr int kWaitMs = 20000;
constexpr int kBlinkMs = 500;
const QString kLisi = QString::fromLatin1(ColleagueUserId);
const QString kLisiName = QStringLiteral("李四");
// 王五 and demo exchanged two messages: a chat too short to scroll.
const QString kWangwu = QString::fromLatin1(MultiUserIdMain);
const QString kWangwuName = QStringLiteral("王五");
const QString kUserPage = QStringLiteral("GET /pda/{uid}/message/user/{id}");
const QString kDiscussionList = QStringLiteral("GET /pda/{uid}/discussion");

QString nowText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// A message-box entry as the server lists it: a one-to-one chat's (type 4)...
QVariantMap userEntry(const QString &fromUserId, const QString &name, int newCount,
                      const QString &content = QStringLiteral("你好"))
{
    return {{QStringLiteral("type"), 4},
            {QStringLiteral("title"), name},
            {QStringLiteral("sender_name"), name},
            {QStringLiteral("new_count"), newCount},
            {QStringLiteral("content"), QString::fromLatin1(QUrl::toPercentEncoding(content))},
            {QStringLiteral("create_time"), nowText()},
            {QStringLiteral("message"), QVariantMap{{QStringLiteral("from_user_id"), fromUserId},
                                                    {QStringLiteral("from_user_photo"), QString()},
                                                    {QStringLiteral("type"), 0}}}};
}

// ...and a discussion's (type 5).
QVariantMap discussionEntry(const QString &discussionId, int newCount)
{
    return {{QStringLiteral("type"), 5},
            {QStringLiteral("title"), QStringLiteral("推送讨论组")},
            {QStringLiteral("sender_name"), kLisiName},
            {QStringLiteral("new_count"), newCount},
            {QStringLiteral("content"), QStringLiteral("hello")},
            {QStringLiteral("create_time"), nowText()},
            {QStringLiteral("discussion"), QVariantMap{{QStringLiteral("id"), discussionId},
                                                       {QStringLiteral("type"), 0},
                                                       {QStringLiteral("owner_id"), kLisi}}}};
}

// The unread count the user database keeps for the session; -1 when it keeps no row.
int storedUnread(const QString &sessionId)
{
    for (const RecentSessionRecord &record : UserDatabase().loadRecentSessions()) {
        if (record.session_id == sessionId)
            return record.unread;
    }
    return -1;
}

QStringList storedSessionIds()
{
    QStringList ids;
    for (const RecentSessionRecord &record : UserDatabase().loadRecentSessions())
        ids << record.session_id;
    return ids;
}

} // namespace

class TestMainWindowChatIncoming : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void entryOfOpenChat_data();
    void entryOfOpenChat();
    void stripBelongsToItsChat();
    void alertAndUnread_data();
    void alertAndUnread();
    void cloudPageFeedsTrayAndBlinksChatButton();
    void discussionListReload_data();
    void discussionListReload();
    void unknownEntryTypeIgnored_data();
    void unknownEntryTypeIgnored();
    // Last: it starts the push channel, which then stays on for the session.
    void pushedMessageReachesOpenChat();

private:
    // A main window on that page, active.
    CircleDiskDialog *openWindow(const QString &page);
    // Opens the one-to-one chat with that user from the recent list and waits for its page.
    bool openChat(const QString &userId, const QString &name);
    // A main window on the chat page with lisi's chat open, loaded until its view can scroll.
    CircleDiskDialog *openScrollableLisiChat();

    MosquittoProcess _broker;
    MainWindowTestKit _kit;
    std::unique_ptr<CircleDiskDialog> _window;
    QList<QWidget *> _alerts;
};

void TestMainWindowChatIncoming::initTestCase()
{
    gAppRegisterMetaTypes();
    gAppRegisterTransferSessionObjects();
    gAppRegisterChatSessionObjects();
    QString error;
    QVERIFY2(_broker.start(&error), qPrintable(error));
    _kit.server().setMqttUrl(_broker.url());
    QVERIFY(_kit.signIn());
    gAppSetWindowAlertHook([this](QWidget *window) { _alerts.append(window); });
}

void TestMainWindowChatIncoming::init()
{
    _alerts.clear();
    UserDatabase database;
    for (const QString &id : storedSessionIds())
        QVERIFY(database.removeSession(id));
}

void TestMainWindowChatIncoming::cleanup()
{
    _window.reset();
    _kit.server().printLogTailIfTestFailed();
}

void TestMainWindowChatIncoming::cleanupTestCase()
{
    gAppSetWindowAlertHook({});
}

CircleDiskDialog *TestMainWindowChatIncoming::openWindow(const QString &page)
{
    _window = _kit.open({{QStringLiteral("page"), page}});
    if (!_window)
        return nullptr;
    _window->activateWindow();
    if (!QTest::qWaitForWindowActive(_window.get()))
        return nullptr;
    return _window.get();
}

bool TestMainWindowChatIncoming::openChat(const QString &userId, const QString &name)
{
    RecentSessionRecord record;
    record.session_id = userId;
    record.session_name = name;
    // A minute old, so that a session stored by an entry comes first.
    record.update_time = static_cast<quint32>(QDateTime::currentSecsSinceEpoch() - 60);
    if (!UserDatabase().addSessions(record))
        return false;
    RecentSessionModel *recent = _window->_recentSessionModel;
    recent->reloadSessions();
    for (int row = 0; row < recent->rowCount(); ++row) {
        const QModelIndex index = recent->index(row, 0);
        if (index.data(ItemDataRole::RowId).toString() != userId)
            continue;
        _window->recentSessionClicked(index);
        return QTest::qWaitFor(
            [this] { return _window->_sessionModel && !_window->_sessionModel->isBusy() && _window->_sessionModel->rowCount() > 0; },
            kWaitMs);
    }
    return false;
}

CircleDiskDialog *TestMainWindowChatIncoming::openScrollableLisiChat()
{
    CircleDiskDialog *window = openWindow(QStringLiteral("chat"));
    if (!window || !openChat(kLisi, kLisiName))
        return nullptr;
    // The chat with lisi is long enough to scroll.
    const QScrollBar *bar = window->_ui->_chatTableView->verticalScrollBar();
    return QTest::qWaitFor([bar] { return bar->maximum() > 0; }, kWaitMs) ? window : nullptr;
}

// An entry of the open chat: its newest messages are fetched, as many as the entry counts, and
// the chat is stored as read. The strip announces them only while the view is scrolled up;
// clicking it scrolls down and takes it away.
void TestMainWindowChatIncoming::entryOfOpenChat_data()
{
    QTest::addColumn<bool>("scrolledUp");
    QTest::newRow("view at its bottom") << false;
    QTest::newRow("view scrolled up") << true;
}

void TestMainWindowChatIncoming::entryOfOpenChat()
{
    QFETCH(bool, scrolledUp);
    CircleDiskDialog *window = openScrollableLisiChat();
    QVERIFY(window);
    SessionTableView *view = window->_ui->_chatTableView;
    QScrollBar *bar = view->verticalScrollBar();
    QVERIFY(_kit.server().resetRequestCounts());
    // Scrolled right before the entry: the view scrolls itself down on timers after a load.
    bar->setValue(scrolledUp ? 0 : bar->maximum());
    QCOMPARE(bar->value() < bar->maximum(), scrolledUp);
    QSignalSpy tray(UserManager::sharedInstance(), &UserManager::updateTrayData);

    const QString firstLine = QStringLiteral("新消息的第一行很长").repeated(30);
    window->updateRecentSession({userEntry(kLisi, kLisiName, 3, firstLine + QStringLiteral("\r\n第二行"))});

    if (scrolledUp) {
        QPointer<NewMsgPushButton> strip = window->_newMsgButton.data();
        QVERIFY(strip);
        QVERIFY(strip->isVisible());
        QCOMPARE(strip->parentWidget(), static_cast<QWidget *>(view));
        QCOMPARE(strip->text(), QStringLiteral("%1: %2").arg(
                                    kLisiName, window->fontMetrics().elidedText(firstLine, Qt::ElideRight, view->width() - 20)));
        QVERIFY(strip->text().endsWith(QChar(0x2026)));
        QCOMPARE(strip->pos(), QPoint(0, view->rect().bottom() - 24));
        QCOMPARE(strip->width(), view->width());
        // A later entry replaces the strip rather than stacking another on it.
        window->updateRecentSession({userEntry(kLisi, kLisiName, 1, QStringLiteral("再来一条\n下一行"))});
        QTRY_VERIFY(!strip);
        strip = window->_newMsgButton.data();
        QVERIFY(strip);
        QCOMPARE(view->findChildren<NewMsgPushButton *>().size(), 1);
        QCOMPARE(strip->text(), QStringLiteral("李四: 再来一条"));
        QTest::mouseClick(strip, Qt::LeftButton);
        QCOMPARE(bar->value(), bar->maximum());
        QTRY_VERIFY(!strip);
        QVERIFY(!window->_newMsgButton);
    } else {
        QVERIFY(!window->_newMsgButton);
    }
    QTRY_VERIFY_WITH_TIMEOUT(_kit.server().requestQueries(kUserPage).contains(QStringLiteral("order_id=-1&page_size=3&type=0")),
                             kWaitMs);
    QCOMPARE(storedUnread(kLisi), 0);
    QCOMPARE(window->_recentSessionModel->index(0, 0).data(ItemDataRole::RowId).toString(), kLisi);
    // The user is looking at that chat.
    QVERIFY(_alerts.isEmpty());
    QCOMPARE(tray.count(), 0);
}

// The strip announces a message of the chat it was shown in: opening another chat takes it away.
void TestMainWindowChatIncoming::stripBelongsToItsChat()
{
    CircleDiskDialog *window = openScrollableLisiChat();
    QVERIFY(window);
    SessionTableView *view = window->_ui->_chatTableView;
    QScrollBar *bar = view->verticalScrollBar();
    bar->setValue(0);
    window->updateRecentSession({userEntry(kLisi, kLisiName, 1, QStringLiteral("给李四的聊天"))});
    QPointer<NewMsgPushButton> strip = window->_newMsgButton.data();
    QVERIFY(strip && strip->isVisible());

    QVERIFY(openChat(kWangwu, kWangwuName));
    QVERIFY(!strip);
    QVERIFY(view->findChildren<NewMsgPushButton *>().isEmpty());
}

// The window is alerted unless the user sees the message: active, not minimised, chat page
// shown and the entry's session open. The unread count is kept for any other session.
void TestMainWindowChatIncoming::alertAndUnread_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("scene");
    QTest::addColumn<bool>("alerted");
    QTest::addColumn<int>("unread");

    QTest::newRow("another session, active on the chat page") << kLisi << "chat" << true << 5;
    QTest::newRow("open session, active on the chat page") << kWangwu << "chat" << false << 0;
    QTest::newRow("open session, window inactive") << kWangwu << "inactive" << true << 0;
    QTest::newRow("open session, window minimised") << kWangwu << "minimised" << true << 0;
    QTest::newRow("open session, cloud page shown") << kWangwu << "cloud" << true << 0;
}

void TestMainWindowChatIncoming::alertAndUnread()
{
    QFETCH(QString, sender);
    QFETCH(QString, scene);
    QFETCH(bool, alerted);
    QFETCH(int, unread);
    CircleDiskDialog *window = openWindow(QStringLiteral("chat"));
    QVERIFY(window);
    QVERIFY(openChat(kWangwu, kWangwuName));
    QWidget elsewhere;
    if (scene == QLatin1String("inactive")) {
        elsewhere.show();
        elsewhere.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
        QVERIFY(!window->isActiveWindow());
    } else if (scene == QLatin1String("minimised")) {
        window->showMinimized();
        QTRY_VERIFY(window->isMinimized());
    } else if (scene == QLatin1String("cloud")) {
        window->cloudDiskBtnClicked();
    }
    QVERIFY(_alerts.isEmpty());
    QSignalSpy tray(UserManager::sharedInstance(), &UserManager::updateTrayData);

    const QString name = sender == kLisi ? kLisiName : kWangwuName;
    window->updateRecentSession({userEntry(sender, name, 5)});

    QCOMPARE(_alerts.size(), alerted ? 1 : 0);
    if (alerted)
        QCOMPARE(_alerts.first(), static_cast<QWidget *>(window));
    QCOMPARE(storedUnread(sender), unread);
    QCOMPARE(window->_recentSessionModel->index(0, 0).data(ItemDataRole::RowId).toString(), sender);
    // Only a window not showing its chat page hands the list to the tray.
    QCOMPARE(tray.count(), scene == QLatin1String("cloud") ? 1 : 0);
    // The open chat stays the one it was.
    QCOMPARE(window->_openSession.id, kWangwu);
}

// On the cloud page the list goes to the tray and the title bar's chat button blinks, its dot
// on and off every half second, until the chat page is shown.
void TestMainWindowChatIncoming::cloudPageFeedsTrayAndBlinksChatButton()
{
    CircleDiskDialog *window = openWindow(QStringLiteral("cloudDisk"));
    QVERIFY(window);
    HasNewMsgToolButton *chat = MainWindowTestKit::titleBar(*window)->ui->chatButton;
    QVERIFY(!chat->hasNewMsg());
    struct Blink
    {
        QString text;
        bool dot;
        qint64 at;
    };
    QList<Blink> blinks;
    QElapsedTimer clock;
    clock.start();
    // Queued: read once the blink has set both the text and the dot. The context ends with the
    // test, and with it any blink still queued.
    QObject blinkContext;
    connect(chat, &QWidget::windowIconTextChanged, &blinkContext,
            [&] { blinks.append({chat->windowIconText(), chat->hasNewMsg(), clock.elapsed()}); }, Qt::QueuedConnection);
    QSignalSpy tray(UserManager::sharedInstance(), &UserManager::updateTrayData);

    const QVariantList list{userEntry(kWangwu, kWangwuName, 2), userEntry(kLisi, kLisiName, 1)};
    window->updateRecentSession(list);

    QCOMPARE(tray.count(), 1);
    QCOMPARE(tray.first().first().toList(), list);
    QTRY_VERIFY_WITH_TIMEOUT(blinks.size() >= 4, kWaitMs);
    for (int i = 0; i < blinks.size(); ++i) {
        QCOMPARE(blinks.at(i).text, i % 2 ? QString() : QStringLiteral("聊天"));
        QCOMPARE(blinks.at(i).dot, i % 2 == 0);
        // A timer may fire a little early, never much.
        if (i > 0)
            QVERIFY2(blinks.at(i).at - blinks.at(i - 1).at >= kBlinkMs * 4 / 5,
                     qPrintable(QStringLiteral("blink %1 came after %2 ms").arg(i).arg(blinks.at(i).at - blinks.at(i - 1).at)));
    }

    window->chatBtnClicked();
    QVERIFY(!chat->hasNewMsg());
    QVERIFY(!window->_chatFlashTimer->isActive());
    const int seen = blinks.size();
    QTest::qWait(3 * kBlinkMs);
    QCOMPARE(blinks.size(), seen);
    QVERIFY(!chat->hasNewMsg());
}

// An entry of a discussion the list lacks (one just made by somebody else) reloads the list;
// a listed one does not.
void TestMainWindowChatIncoming::discussionListReload_data()
{
    QTest::addColumn<bool>("listed");
    QTest::newRow("discussion not in the list") << false;
    QTest::newRow("discussion in the list") << true;
}

void TestMainWindowChatIncoming::discussionListReload()
{
    QFETCH(bool, listed);
    CircleDiskDialog *window = openWindow(QStringLiteral("chat"));
    QVERIFY(window);
    DiscussionModel *discussions = window->_discussionModel;
    QVERIFY(discussions);
    QTRY_VERIFY_WITH_TIMEOUT(!discussions->isLoading() && discussions->rowCount() > 1, kWaitMs);
    const QString listedId = discussions->index(1, 0).data(ItemDataRole::RowId).toString();
    QVERIFY(discussions->containsDiscussion(listedId));
    const QString id = listed ? listedId : QStringLiteral("987654");
    QVERIFY(!listed || !discussions->containsDiscussion(QStringLiteral("987654")));
    QVERIFY(_kit.server().resetRequestCounts());

    window->updateRecentSession({discussionEntry(id, 2)});

    QCOMPARE(storedUnread(id), 2);
    if (listed) {
        QVERIFY(!discussions->isLoading());
        QCOMPARE(_kit.server().requestCount(kDiscussionList), 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(_kit.server().requestCount(kDiscussionList), 1, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!discussions->isLoading(), kWaitMs);
    }
}

// An entry that is neither a one-to-one chat's nor a discussion's names no session: nothing is
// stored, announced or blinked, even on the cloud page where every known entry is.
void TestMainWindowChatIncoming::unknownEntryTypeIgnored_data()
{
    QTest::addColumn<QVariant>("type");
    QTest::newRow("type 0") << QVariant(0);
    QTest::newRow("type 3") << QVariant(3);
    QTest::newRow("type 6") << QVariant(6);
    QTest::newRow("no type") << QVariant();
}

void TestMainWindowChatIncoming::unknownEntryTypeIgnored()
{
    QFETCH(QVariant, type);
    CircleDiskDialog *window = openWindow(QStringLiteral("cloudDisk"));
    QVERIFY(window);
    QVariantMap entry = userEntry(kLisi, kLisiName, 4);
    if (type.isValid())
        entry.insert(QStringLiteral("type"), type);
    else
        entry.remove(QStringLiteral("type"));
    QSignalSpy tray(UserManager::sharedInstance(), &UserManager::updateTrayData);

    window->updateRecentSession({entry});

    QVERIFY(storedSessionIds().isEmpty());
    QCOMPARE(window->_recentSessionModel->rowCount(), 0);
    QVERIFY(_alerts.isEmpty());
    QCOMPARE(tray.count(), 0);
    QVERIFY(!window->_chatFlashTimer || !window->_chatFlashTimer->isActive());
}

// End to end, wired as the root window wires the login's push channel: a message lisi posts
// reaches the chat with him open in the main window, which stores it as read.
void TestMainWindowChatIncoming::pushedMessageReachesOpenChat()
{
    UserManager *session = UserManager::sharedInstance();
    auto *handler = qobject_cast<MQTTMessageHandle *>(session->pushMessageHandler());
    QVERIFY(handler);
    QVERIFY(connect(handler, SIGNAL(newMqttMsgArrived(QVariantList)), session, SLOT(mqttMsgArrived(QVariantList))));
    QVERIFY(QMetaObject::invokeMethod(handler, "startMQTTService"));
    QTRY_VERIFY_WITH_TIMEOUT(handler->isSubscribed(), kWaitMs);

    CircleDiskDialog *window = openWindow(QStringLiteral("chat"));
    QVERIFY(window);
    QVERIFY(openChat(kLisi, kLisiName));
    // The unread boxes pushed at subscription may reach the window before its chat opens; they
    // rightly alert it. Only the message posted below must not.
    _alerts.clear();
    const QString text = QStringLiteral("推送到打开的聊天 %1").arg(QDateTime::currentMSecsSinceEpoch());
    const QVariantMap posted = _kit.server().admin(
        QStringLiteral("chat_message"), {{QStringLiteral("from_user_id"), kLisi},
                                         {QStringLiteral("user_id"), QString::fromLatin1(DemoUserId)},
                                         {QStringLiteral("content"), text}});
    QVERIFY2(!posted.value(QStringLiteral("id")).toString().isEmpty(), qPrintable(QVariant(posted).toString()));

    SessionModel *messages = window->_sessionModel;
    const auto shown = [&] {
        for (int row = 0; row < messages->rowCount(); ++row) {
            const QString content = messages->rowAt(row).toMap().value(QStringLiteral("content")).toString();
            if (QUrl::fromPercentEncoding(content.toUtf8()) == text)
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(shown(), kWaitMs);
    QCOMPARE(window->_openSession.id, kLisi);
    QTRY_COMPARE_WITH_TIMEOUT(storedUnread(kLisi), 0, kWaitMs);
    QVERIFY(_alerts.isEmpty());
}

QTEST_MAIN(TestMainWindowChatIncoming)
#include "tst_mainwindowchatincoming.moc"
