// The main window's chat page against a devserver with the demo account signed in: a chat
// opened from each list and from the tray, the composer blocked where nothing may be sent, the
// open chat kept while the lists it came from reload, what opening a chat does to the stored
// recent sessions and the chat's pending uploads, and the composer (text with emoticons, the
// send key, the emoticon panel, screenshots).
#include "ChatPageTestSteps.h"
#include "ChatSessionObjects.h"
#include "ChatUpLoadDlg.h"
#include "CircleDiskDialog.h"
#include "DemoAccounts.h"
#include "DialogAutoAnswer.h"
#include "AppPaths.h"
#include "AppSettings.h"
#include "ChatPageRules.h"
#include "ChatComposerEdit.h"
#include "ExpressionModel.h"
#include "FileTransferTaskQueue.h"
#include "IMUpLoadButton.h"
#include "MainWindowTestKit.h"
#include "MainWindowTestSteps.h"
#include "MetaTypes.h"
#include "TransferSessionObjects.h"
#include "TrayWindowRoutes.h"
#include "UserManager.h"
#include "WindowRegistry.h"
#include "ui_CloudDiskWidget.h"

#include <QAction>
#include <QClipboard>
#include <QTextBlock>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableView>
#include <QTextBrowser>
#include <QtTest>

#include <algorithm>

using namespace ChatPageSteps;

namespace {

// The name a chat upload is stored under at its target: its own, or the free one chosen where its
// own was taken there (screenshots of one second share a name across the cases).
QString storedName(const FileTransferTask &upload)
{
    return upload.final_path.isEmpty() ? QFileInfo(QDir::fromNativeSeparators(upload.path)).fileName()
                                       : upload.final_path;
}

const QString kSelfChatTip = QStringLiteral("自己不能给自己发送消息");
const QString kClosedTip = QStringLiteral("该讨论组已被禁止发送消息");
const QString kOneToOnePage = QStringLiteral("GET /pda/{uid}/message/user/{id}");
const QString kDiscussionPage = QStringLiteral("GET /pda/{uid}/discussion/{id}");
const QString kOneToOneSend = QStringLiteral("POST /pda/{uid}/message/user/{id}");
// The chat that is open before a test opens the one it is about.
const QString kEarlierChat = QStringLiteral("135");

QPixmap picture(const QColor &colour)
{
    QPixmap pixmap(64, 48);
    pixmap.fill(colour);
    return pixmap;
}

QString screenshotFolder()
{
    return gAppDataDir() + QStringLiteral("/capturescreen");
}

QStringList screenshotFiles()
{
    return QDir(screenshotFolder()).entryList(QDir::Files);
}

// The composer's parts that a blocked chat disables, and whether drops are taken.
bool composerBlocked(const CircleDiskDialog &window)
{
    const Ui::CloudDiskWidget &ui = *window._ui;
    return !ui._chatSeperatWidget->isEnabled() && !ui._sendMessageWidget->isEnabled()
        && !ui._contentTextBrowser->isEnabled() && !ui._chatViewWidget->acceptDrops();
}

bool composerOpen(const CircleDiskDialog &window)
{
    const Ui::CloudDiskWidget &ui = *window._ui;
    return ui._chatSeperatWidget->isEnabled() && ui._sendMessageWidget->isEnabled()
        && ui._contentTextBrowser->isEnabled() && ui._chatViewWidget->acceptDrops()
        && (!window._sendBlockedLabel || window._sendBlockedLabel->isHidden());
}

// The chat, recent-files and history tabs of the session area, all pressable.
bool sessionTabsEnabled(const CircleDiskDialog &window)
{
    const Ui::CloudDiskWidget &ui = *window._ui;
    return ui._chatWidget->isEnabled() && ui._recentFileWidget->isEnabled() && ui._historyRecordWidget->isEnabled();
}

bool sessionTabsDisabled(const CircleDiskDialog &window)
{
    const Ui::CloudDiskWidget &ui = *window._ui;
    return !ui._chatWidget->isEnabled() && !ui._recentFileWidget->isEnabled() && !ui._historyRecordWidget->isEnabled();
}

QString blockedTip(const CircleDiskDialog &window)
{
    return window._sendBlockedLabel && !window._sendBlockedLabel->isHidden() ? window._sendBlockedLabel->text()
                                                                              : QString();
}

// The open menu holding the entry of that text.
QMenu *menuWithEntry(const CircleDiskDialog &window, const QString &text)
{
    for (QMenu *menu : window.findChildren<QMenu *>()) {
        for (QAction *action : menu->actions()) {
            if (action->text() == text && menu->isVisible())
                return menu;
        }
    }
    return nullptr;
}

QAction *entry(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

FileTransferTask pausedTask(const QString &uid, const QString &sessionId, int type = FileTransferTask::Upload,
                            int state = FileTransferTask::Paused)
{
    FileTransferTask task;
    task.id = FileTransferTask::newTaskId();
    task.uid = uid;
    task.sessionid = sessionId;
    task.cid = QStringLiteral("-1");
    task.type = type;
    task.state = state;
    task.path = QStringLiteral("/tmp/chat-upload-%1.txt").arg(task.id.section(QLatin1Char('#'), 1));
    task.file_size = 10;
    return task;
}

} // namespace

class TestMainWindowChat : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Opening a chat.
    void openingPaths_data();
    void openingPaths();
    void contactNodeOpensNothing_data();
    void contactNodeOpensNothing();
    void selfChatStaysBlocked();
    void managementButtons_data();
    void managementButtons();
    void closedReport_data();
    void closedReport();
    void trayBuildsWindowOnSession();

    // The open chat is a copy of its row.
    void keptSession_data();
    void keptSession();

    // What opening stores and lists.
    void initSessionData_data();
    void initSessionData();
    void reLoadRecentSessionStores_data();
    void reLoadRecentSessionStores();
    void reloadOnlyStoresNothing();

    // The composer.
    void composerText_data();
    void composerText();
    void pastedText_data();
    void pastedText();
    void refusedSendComesBack_data();
    void refusedSendComesBack();
    void refusedMessageGoesOutOnce_data();
    void refusedMessageGoesOutOnce();
    void refusedPasteNoteStays();
    void sendKey_data();
    void sendKey();
    void emoticonPanelPerOpening();
    void screenshotWithoutChatDropped();
    void screenshotsInOneSecondBothSent_data();
    void screenshotsInOneSecondBothSent();
    void captureThroughRegistry_data();
    void captureThroughRegistry();

private:
    std::unique_ptr<CircleDiskDialog> openChatWindow();
    QString addDiscussion(const QString &name, const QString &ownerId, int type, const QVariantMap &extra = {});
    // A discussion's id by name, or the text itself (a user id).
    QString idOf(const QString &key) const;
    // The recent sessions every opening test starts with.
    static QList<RecentSessionRecord> standardRecents(const QString &marketId);
    // The devserver refuses the next message sent to that user.
    void refuseNextSend(const QString &sessionId);
    // The red marks of the chat's failed messages, which send them again.
    static QList<QPushButton *> resendMarks(const CircleDiskDialog &window);

    MainWindowTestKit _kit;
    // demo's discussions as the server lists them, by name.
    QMap<QString, QVariantMap> _discussions;
    QString _closedDiscussionId;
    int _serial = 0;
};

void TestMainWindowChat::initTestCase()
{
    gAppRegisterMetaTypes();
    gAppRegisterTransferSessionObjects();
    gAppRegisterChatSessionObjects();
    QVERIFY(_kit.signIn());

    const auto listDiscussions = [this] {
        const QVariantList list = _kit.server()
                                      .signedJson("GET", QStringLiteral("/pda/101/discussion?type=3&order_id=&page_size=100&ids="),
                                                  {}, QStringLiteral("demo"), QStringLiteral("demo123"))
                                      .value(QStringLiteral("discussions"))
                                      .toList();
        for (const QVariant &record : list)
            _discussions.insert(record.toMap().value(QStringLiteral("name")).toString(), record.toMap());
    };
    listDiscussions();
    for (const char *name : {DemoAccounts::ProductDiscussionName, DemoAccounts::MarketDiscussionName,
                             DemoAccounts::CircleDiscussionName, DemoAccounts::OrganisationDiscussionName})
        QVERIFY2(_discussions.contains(QString::fromUtf8(name)), name);

    // The owner and type pairs the demo data lacks: demo's own discussion of a group circle and
    // another user's of an organisation circle.
    const QVariantMap group = _discussions.value(QString::fromUtf8(DemoAccounts::CircleDiscussionName));
    const QVariantMap organisation = _discussions.value(QString::fromUtf8(DemoAccounts::OrganisationDiscussionName));
    QVERIFY(!addDiscussion(QStringLiteral("自建群组讨论"), QStringLiteral("101"), 10,
                           {{"circle_id", group.value("circle_id")}, {"circle_name", group.value("circle_name")},
                            {"members", QVariantList{111}}})
                 .isEmpty());
    QVERIFY(!addDiscussion(QStringLiteral("他建组织讨论"), QStringLiteral("102"), 11,
                           {{"circle_id", organisation.value("circle_id")},
                            {"circle_name", organisation.value("circle_name")},
                            {"members", QVariantList{101}}})
                 .isEmpty());
    _closedDiscussionId = addDiscussion(QStringLiteral("已禁言讨论"), QStringLiteral("102"), 0,
                                        {{"members", QVariantList{101}}, {"is_closed", true}});
    QVERIFY(!_closedDiscussionId.isEmpty());
    listDiscussions();
}

void TestMainWindowChat::init()
{
    clearRecentSessions();
}

void TestMainWindowChat::cleanup()
{
    _kit.server().admin(QStringLiteral("fault/clear"));
    _kit.server().printLogTailIfTestFailed();
    // No upload of one test runs on into the next.
    if (FileTransferTaskQueue *queue = UserManager::sharedInstance()->transferTaskQueue()) {
        queue->cancelTasks([](const FileTransferTask &) { return true; });
        QTRY_VERIFY_WITH_TIMEOUT(!queue->hasRunningLoaders(), kChatWaitMs);
    }
}

std::unique_ptr<CircleDiskDialog> TestMainWindowChat::openChatWindow()
{
    auto window = _kit.open({{QStringLiteral("page"), QStringLiteral("chat")}});
    if (window && !waitChatPageReady(*window))
        window.reset();
    return window;
}

QString TestMainWindowChat::addDiscussion(const QString &name, const QString &ownerId, int type,
                                          const QVariantMap &extra)
{
    QVariantMap body = extra;
    body.insert(QStringLiteral("company_id"), 1);
    body.insert(QStringLiteral("name"), name);
    body.insert(QStringLiteral("owner_id"), ownerId.toLongLong());
    body.insert(QStringLiteral("type"), type);
    return _kit.server().admin(QStringLiteral("discussion"), body).value(QStringLiteral("id")).toString();
}

QString TestMainWindowChat::idOf(const QString &key) const
{
    if (_discussions.contains(key))
        return _discussions.value(key).value(QStringLiteral("id")).toString();
    return key;
}

void TestMainWindowChat::refuseNextSend(const QString &sessionId)
{
    const QVariantMap fault{{QStringLiteral("path"), QString(QStringLiteral("/pda/101/message/user/") + sessionId)},
                            {QStringLiteral("method"), QStringLiteral("POST")},
                            {QStringLiteral("result"), 4000},
                            {QStringLiteral("message"), QStringLiteral("请求内容过大，上限为 2162688 字节")},
                            {QStringLiteral("times"), 1}};
    QVERIFY(_kit.server().admin(QStringLiteral("fault"), fault).contains(QStringLiteral("id")));
}

QList<QPushButton *> TestMainWindowChat::resendMarks(const CircleDiskDialog &window)
{
    QList<QPushButton *> marks;
    for (QPushButton *button : window._ui->_chatTableView->findChildren<QPushButton *>()) {
        if (button->toolTip() == QStringLiteral("点击重新发送"))
            marks.append(button);
    }
    return marks;
}

QList<RecentSessionRecord> TestMainWindowChat::standardRecents(const QString &marketId)
{
    const quint32 now = nowSeconds();
    return {recentRecord(QStringLiteral("102"), QStringLiteral("李四(最近)"), 0, now - 10),
            recentRecord(marketId, QString::fromUtf8(DemoAccounts::MarketDiscussionName), 7, now - 20,
                         QStringLiteral("102"), 0),
            recentRecord(QStringLiteral("111"), QStringLiteral("Beta(最近)"), 5, now - 30),
            recentRecord(QStringLiteral("114"), QStringLiteral("张伟(最近)"), 2, now - 40),
            recentRecord(kEarlierChat, QStringLiteral("同事35(最近)"), 0, now - 50)};
}

// --- Opening a chat ---

void TestMainWindowChat::openingPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("session"); // a user id or a discussion's name
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<bool>("discussion");
    QTest::addColumn<bool>("markerKept");
    // The management buttons: 1 shown, 0 hidden, -1 not checked; an empty quit text is not checked.
    QTest::addColumn<int>("rename");
    QTest::addColumn<int>("change");
    QTest::addColumn<int>("quit");
    QTest::addColumn<QString>("quitText");

    const QString market = QString::fromUtf8(DemoAccounts::MarketDiscussionName);
    const QString product = QString::fromUtf8(DemoAccounts::ProductDiscussionName);
    QTest::newRow("recent one-to-one") << "recent" << "102" << "李四(最近)" << 10 << false << true << -1 << -1 << -1 << "";
    QTest::newRow("recent discussion, unread asked") << "recent" << market << market << 7 << true << true << 0 << 0 << 1
                                                    << "退出讨论组";
    // A contact asks the default page even when its recent row counts unread messages.
    QTest::newRow("frequent contact") << "contact" << "111" << "Beta" << 10 << false << false << -1 << -1 << -1 << "";
    QTest::newRow("discussion list") << "discussion" << product << product << 10 << true << false << 1 << 1 << 1
                                     << "解散讨论组";
    QTest::newRow("created discussion") << "create" << "" << "刚建的讨论组" << 10 << true << false << 1 << 1 << -1
                                        << "解散讨论组";
    QTest::newRow("tray notice") << "tray" << "114" << "张伟(最近)" << 2 << false << true << -1 << -1 << -1 << "";
}

// Each list opens its chat with its own name, page size, kind, recent-list marker and buttons.
void TestMainWindowChat::openingPaths()
{
    QFETCH(QString, path);
    QFETCH(QString, session);
    QFETCH(QString, name);
    QFETCH(int, pageSize);
    QFETCH(bool, discussion);
    QFETCH(bool, markerKept);
    QFETCH(int, rename);
    QFETCH(int, change);
    QFETCH(int, quit);
    QFETCH(QString, quitText);

    QVERIFY(storeRecent(standardRecents(idOf(QString::fromUtf8(DemoAccounts::MarketDiscussionName)))));
    auto window = openChatWindow();
    QVERIFY(window);
    Ui::CloudDiskWidget &ui = *window->_ui;
    QVERIFY(openRecent(*window, kEarlierChat));
    QCOMPARE(window->_recentSessionModel->currentSessionId(), kEarlierChat);

    // The buttons start the other way round, so each one the opening sets shows.
    const std::pair<QWidget *, int> buttons[] = {
        {ui._renameDiscussBtn, rename}, {ui._changeMgrBtn, change}, {ui._quitDiscussBtn, quit}};
    for (const auto &button : buttons) {
        if (button.second >= 0)
            button.first->setVisible(button.second == 0);
    }
    ui._quitDiscussBtn->setText(QStringLiteral("?"));

    DevServerProcess &server = _kit.server();
    QVERIFY(server.resetRequestCounts());
    QString id = idOf(session);
    if (path == QLatin1String("recent")) {
        QVERIFY(pressRecentRow(*window, id));
    } else if (path == QLatin1String("contact")) {
        const QModelIndex person = frequentContact(*window, id);
        QVERIFY(person.isValid());
        window->contectorClicked(person);
    } else if (path == QLatin1String("discussion")) {
        const QModelIndex row = discussionNamed(*window, name);
        QVERIFY(row.isValid());
        window->discussViewClicked(row);
    } else if (path == QLatin1String("create")) {
        id = addDiscussion(name, QStringLiteral("101"), 0, {{"members", QVariantList{102}}});
        QVERIFY(!id.isEmpty());
        window->createDiscussOk();
    } else {
        QVERIFY(TrayWindowRoutes::openChat(id));
    }
    QVERIFY(waitSessionOpen(*window, id));

    const QString route = discussion ? kDiscussionPage : kOneToOnePage;
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(route), 1, kChatWaitMs);
    QCOMPARE(queryFields(server.requestQueries(route).constLast()).value(QStringLiteral("page_size")),
             QString::number(pageSize));
    QCOMPARE(ui._userNameLineEdit->text(), name);
    QCOMPARE(window->_sessionModel->isDiscussion(), discussion);
    QCOMPARE(window->_openSession.isDiscussion, discussion);
    QCOMPARE(!ui._discussMemberWidget->isHidden(), discussion);

    RecentSessionModel *recent = window->_recentSessionModel;
    if (markerKept) {
        const int row = rowWithId(recent, id);
        QCOMPARE(recent->currentSessionId(), id);
        QCOMPARE(recent->currentRow(), row);
        QTRY_COMPARE_WITH_TIMEOUT(selectedRecentRows(*window), QList<int>{row}, kChatWaitMs);
    } else {
        QCOMPARE(recent->currentRow(), -1);
        QVERIFY(recent->currentSessionId().isEmpty());
        QVERIFY(selectedRecentRows(*window).isEmpty());
    }

    for (const auto &button : buttons) {
        if (button.second >= 0)
            QCOMPARE(!button.first->isHidden(), button.second == 1);
    }
    if (!quitText.isEmpty())
        QCOMPARE(ui._quitDiscussBtn->text(), quitText);
}

void TestMainWindowChat::contactNodeOpensNothing_data()
{
    QTest::addColumn<QString>("node");
    QTest::newRow("frequent contacts") << "frequent";
    QTest::newRow("company") << "company";
    QTest::newRow("department") << "department";
}

// The contact tree's groups are no chats: pressing one leaves the open chat as it is.
void TestMainWindowChat::contactNodeOpensNothing()
{
    QFETCH(QString, node);
    QVERIFY(storeRecent(standardRecents(QStringLiteral("0"))));
    auto window = openChatWindow();
    QVERIFY(window);
    QVERIFY(openRecent(*window, kEarlierChat));
    window->contectorBtnClicked();
    const ORGTreeModel *tree = window->_contactModel;
    const QModelIndex company = tree->index(1, 0);
    QTRY_VERIFY_WITH_TIMEOUT(tree->rowCount(company) > 0, kChatWaitMs);

    QModelIndex pressed = node == QLatin1String("frequent") ? tree->index(0, 0) : company;
    if (node == QLatin1String("department")) {
        for (int row = 0; row < tree->rowCount(company) && pressed == company; ++row) {
            if (tree->index(row, 0, company).data(ItemDataRole::PickerIsGroup).toBool())
                pressed = tree->index(row, 0, company);
        }
        QVERIFY(pressed != company);
    }
    const QString shownName = window->_ui->_userNameLineEdit->text();
    window->contectorClicked(pressed);

    QCOMPARE(window->_openSession.id, kEarlierChat);
    QVERIFY(window->_openSession.open);
    QCOMPARE(window->_ui->_userNameLineEdit->text(), shownName);
    QVERIFY(!window->_sessionModel->isLoading());
    QCOMPARE(window->_recentSessionModel->currentSessionId(), kEarlierChat);
}

// A chat with oneself takes nothing, from whichever list it is opened; another chat opened
// after it takes messages again.
void TestMainWindowChat::selfChatStaysBlocked()
{
    const QString me = QString::fromLatin1(DemoAccounts::DemoUserId);
    QVERIFY(storeRecent(standardRecents(QStringLiteral("0"))));
    auto window = openChatWindow();
    QVERIFY(window);
    window->contectorBtnClicked();
    QModelIndex self;
    QVERIFY(QTest::qWaitFor([&] { return (self = personInTree(window->_contactModel, me)).isValid(); }, kChatWaitMs));

    window->contectorClicked(self);
    QCOMPARE(window->_openSession.id, me);
    QCOMPARE(blockedTip(*window), kSelfChatTip);
    QVERIFY(composerBlocked(*window));
    QVERIFY(sessionTabsDisabled(*window));
    QVERIFY(waitSessionOpen(*window, me));
    QCOMPARE(blockedTip(*window), kSelfChatTip);
    QVERIFY(sessionTabsDisabled(*window));

    // The same chat from the recent list stays blocked.
    QVERIFY(storeRecent({recentRecord(me, QStringLiteral("demo"), 0, nowSeconds())}));
    window->_recentSessionModel->reloadSessions();
    QVERIFY(pressRecentRow(*window, me));
    QVERIFY(waitSessionOpen(*window, me));
    QCOMPARE(blockedTip(*window), kSelfChatTip);
    QVERIFY(composerBlocked(*window));
    QVERIFY(sessionTabsDisabled(*window));

    QVERIFY(openRecent(*window, QStringLiteral("102")));
    QVERIFY(composerOpen(*window));
    QVERIFY(sessionTabsEnabled(*window));
}

void TestMainWindowChat::managementButtons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("rename");
    QTest::addColumn<bool>("change");
    QTest::addColumn<bool>("quit");
    QTest::addColumn<QString>("quitText");
    QTest::addColumn<bool>("owner");

    QTest::newRow("own ordinary") << QString::fromUtf8(DemoAccounts::ProductDiscussionName) << true << true << true
                                  << "解散讨论组" << true;
    QTest::newRow("other's ordinary") << QString::fromUtf8(DemoAccounts::MarketDiscussionName) << false << false << true
                                      << "退出讨论组" << false;
    QTest::newRow("own group circle") << "自建群组讨论" << true << true << false << "解散讨论组" << true;
    QTest::newRow("other's group circle") << QString::fromUtf8(DemoAccounts::CircleDiscussionName) << false << false
                                          << false << "退出讨论组" << false;
    QTest::newRow("own organisation") << QString::fromUtf8(DemoAccounts::OrganisationDiscussionName) << true << true
                                      << false << "解散讨论组" << true;
    QTest::newRow("other's organisation") << "他建组织讨论" << false << false << false << "退出讨论组" << false;
}

// The owner may rename and hand over; only an ordinary discussion can be left or dissolved.
void TestMainWindowChat::managementButtons()
{
    QFETCH(QString, name);
    QFETCH(bool, rename);
    QFETCH(bool, change);
    QFETCH(bool, quit);
    QFETCH(QString, quitText);
    QFETCH(bool, owner);

    auto window = openChatWindow();
    QVERIFY(window);
    Ui::CloudDiskWidget &ui = *window->_ui;
    // Every button starts the other way round (and disabled), so what the opening sets shows.
    ui._renameDiscussBtn->setVisible(!rename);
    ui._changeMgrBtn->setVisible(!change);
    ui._quitDiscussBtn->setVisible(!quit);
    ui._quitDiscussBtn->setText(QStringLiteral("?"));
    for (QWidget *button : {static_cast<QWidget *>(ui._renameDiscussBtn), static_cast<QWidget *>(ui._changeMgrBtn),
                            static_cast<QWidget *>(ui._quitDiscussBtn)})
        button->setEnabled(false);

    const QModelIndex row = discussionNamed(*window, name);
    QVERIFY(row.isValid());
    window->discussViewClicked(row);
    QVERIFY(window->_sessionModel->isDiscussion());

    QCOMPARE(!ui._renameDiscussBtn->isHidden(), rename);
    QCOMPARE(!ui._changeMgrBtn->isHidden(), change);
    QCOMPARE(!ui._quitDiscussBtn->isHidden(), quit);
    QCOMPARE(ui._quitDiscussBtn->text(), quitText);
    if (owner) {
        QVERIFY(ui._renameDiscussBtn->isEnabled());
        QVERIFY(ui._changeMgrBtn->isEnabled());
        QVERIFY(ui._quitDiscussBtn->isEnabled());
    }
}

void TestMainWindowChat::closedReport_data()
{
    QTest::addColumn<QString>("report"); // "open", "other", or "server" (the discussion's page says so)
    QTest::addColumn<bool>("blocked");
    QTest::newRow("for the open discussion") << "open" << true;
    QTest::newRow("for another discussion") << "other" << false;
    QTest::newRow("closed on the server") << "server" << true;
}

// A closed discussion's composer takes nothing; the report of another one changes nothing.
void TestMainWindowChat::closedReport()
{
    QFETCH(QString, report);
    QFETCH(bool, blocked);

    QVERIFY(storeRecent({recentRecord(_closedDiscussionId, QStringLiteral("已禁言讨论"), 0, nowSeconds(),
                                      QStringLiteral("102"), 0)}));
    auto window = openChatWindow();
    QVERIFY(window);
    QString id;
    if (report == QLatin1String("server")) {
        id = _closedDiscussionId;
        QVERIFY(openRecent(*window, id));
    } else {
        id = idOf(QString::fromUtf8(DemoAccounts::ProductDiscussionName));
        window->discussViewClicked(discussionNamed(*window, QString::fromUtf8(DemoAccounts::ProductDiscussionName)));
        QVERIFY(waitSessionOpen(*window, id));
        QVERIFY(composerOpen(*window));
        const QString reported =
            report == QLatin1String("open") ? id : idOf(QString::fromUtf8(DemoAccounts::MarketDiscussionName));
        emit window->_sessionModel->discussionIsClosed(true, reported);
    }

    // A closed discussion keeps its history and files open.
    QVERIFY(sessionTabsEnabled(*window));
    if (blocked) {
        QCOMPARE(blockedTip(*window), kClosedTip);
        QVERIFY(composerBlocked(*window));
        QCOMPARE(window->_blockedSessionId, id);
    } else {
        QVERIFY(composerOpen(*window));
        QVERIFY(window->_blockedSessionId.isEmpty());
    }
}

// A tray notice with no main window open builds one on the chat page and selects the chat's
// recent row once the recent list has come, however late it comes.
void TestMainWindowChat::trayBuildsWindowOnSession()
{
    QVERIFY(storeRecent(standardRecents(QStringLiteral("0"))));
    const QString id = QStringLiteral("114");
    // The photos of the recent list come late.
    _kit.server().admin(QStringLiteral("fault"), {{"path", "/pda/101/message"}, {"method", "GET"}, {"delay_ms", 4000}});
    QVERIFY(_kit.server().resetRequestCounts());

    struct Seen
    {
        int windows = 0;
        bool listLoadingAtFirst = false;
        bool settled = false;
        int page = -1;
        int listPage = -1;
        QString shownName;
        QString openId;
        int currentRow = -2;
        int listedRow = -3;
        QList<int> selected;
    } seen;
    DialogAutoAnswer::Scope scope([&](QDialog *dialog) {
        auto *window = qobject_cast<CircleDiskDialog *>(dialog);
        if (!window)
            return int(QDialog::Rejected);
        ++seen.windows;
        seen.listLoadingAtFirst = window->_recentSessionModel->isLoading();
        const int row = rowWithId(window->_recentSessionModel, id);
        seen.settled = QTest::qWaitFor(
            [&] {
                return !window->_recentSessionModel->isLoading() && selectedRecentRows(*window) == QList<int>{row}
                    && window->_sessionModel && !window->_sessionModel->isLoading();
            },
            kChatWaitMs);
        seen.page = window->_ui->_cloud_stackedWidget->currentIndex();
        seen.listPage = window->_ui->_contect_stackedWidget->currentIndex();
        seen.shownName = window->_ui->_userNameLineEdit->text();
        seen.openId = window->_openSession.id;
        seen.currentRow = window->_recentSessionModel->currentRow();
        seen.listedRow = row;
        seen.selected = selectedRecentRows(*window);
        return int(QDialog::Accepted);
    });
    QVERIFY(TrayWindowRoutes::openChat(id));

    QCOMPARE(seen.windows, 1);
    QVERIFY2(seen.listLoadingAtFirst, "the recent list came before the window ran: nothing was waited for");
    QVERIFY(seen.settled);
    QCOMPARE(seen.page, 2);
    QCOMPARE(seen.listPage, 0);
    QCOMPARE(seen.shownName, QStringLiteral("张伟(最近)"));
    QCOMPARE(seen.openId, id);
    QVERIFY(seen.listedRow >= 0);
    QCOMPARE(seen.currentRow, seen.listedRow);
    QCOMPARE(seen.selected, QList<int>{seen.listedRow});
    QCOMPARE(queryFields(_kit.server().requestQueries(kOneToOnePage).value(0)).value(QStringLiteral("page_size")),
             QStringLiteral("2"));
}

// --- The open chat is kept ---

void TestMainWindowChat::keptSession_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("session"); // a user id or a discussion's name
    QTest::newRow("discussion list reloaded") << "discussion" << QString::fromUtf8(DemoAccounts::ProductDiscussionName);
    QTest::newRow("discussion list reloaded, circle discussion")
        << "discussion" << QString::fromUtf8(DemoAccounts::OrganisationDiscussionName);
    QTest::newRow("frequent contacts reloaded") << "contact" << QString::fromLatin1(DemoAccounts::AlphaUserId);
}

// The list a chat was opened from resets under it; what is typed and captured afterwards still
// goes into that chat, and that chat becomes the newest recent session.
void TestMainWindowChat::keptSession()
{
    QFETCH(QString, list);
    QFETCH(QString, session);
    const bool discussion = list == QLatin1String("discussion");
    const QString id = idOf(session);
    auto window = openChatWindow();
    QVERIFY(window);

    const QModelIndex row = discussion ? discussionNamed(*window, session) : frequentContact(*window, id);
    QVERIFY(row.isValid());
    const QPersistentModelIndex opened = row;
    if (discussion)
        window->discussViewClicked(row);
    else
        window->contectorClicked(row);
    QVERIFY(waitSessionOpen(*window, id));

    if (discussion) {
        const QString made = addDiscussion(QStringLiteral("期间新建%1").arg(++_serial), QStringLiteral("101"), 0,
                                           {{"members", QVariantList{102}}});
        QVERIFY(!made.isEmpty());
        window->_discussionModel->loadDiscussions(0);
        QTRY_VERIFY_WITH_TIMEOUT(
            !window->_discussionModel->isLoading() && window->_discussionModel->containsDiscussion(made), kChatWaitMs);
    } else {
        window->_contactModel->_frequentContactsItem->loadChildren(4, 0, true);
        QVERIFY(frequentContact(*window, id).isValid());
    }
    QVERIFY2(!opened.isValid(), "the list did not reset under the open chat");

    const QString text = QStringLiteral("列表重载之后 %1").arg(++_serial);
    window->_ui->_contentTextBrowser->insertPlainText(text);
    QueueLog log;
    window->sendMessage();
    window->captureScreenSlot(picture(Qt::darkCyan));
    QCOMPARE(window->_screenshotFiles.size(), 1);
    const QString shot = *window->_screenshotFiles.cbegin();

    DevServerProcess &server = _kit.server();
    QTRY_VERIFY_WITH_TIMEOUT(sentTexts(server, id, discussion).contains(text), kChatWaitMs);
    QCOMPARE(UserDatabase().loadRecentSessions().value(0).session_id, id);
    const FileTransferTask upload = log.uploadEnd(shot);
    QCOMPARE(upload.uid, id);
    QVERIFY(upload.sessionid.startsWith(id + QLatin1Char('|')));
    QCOMPARE(upload.state, int(FileTransferTask::Done));
    const QString shotName = storedName(upload);
    QTRY_VERIFY_WITH_TIMEOUT(sentFileNames(server, id, discussion).contains(shotName), kChatWaitMs);
}

// --- What opening stores and lists ---

void TestMainWindowChat::initSessionData_data()
{
    QTest::addColumn<bool>("pending");
    QTest::newRow("two pending uploads") << true;
    QTest::newRow("none pending") << false;
}

// Opening a chat takes it off the tray, lists its unfinished uploads, and clears its unread
// count in the database and in its recent row.
void TestMainWindowChat::initSessionData()
{
    QFETCH(bool, pending);
    const QString id = QStringLiteral("102");
    QVERIFY(storeRecent({recentRecord(id, QStringLiteral("李四(最近)"), 5, nowSeconds()),
                         recentRecord(kEarlierChat, QStringLiteral("同事35"), 0, nowSeconds() - 5)}));

    // Tasks that are not this chat's pending uploads: another chat's (whose id begins alike),
    // a download carrying the chat's key, and a finished upload of the chat.
    FileTransferTaskList tasks{pausedTask(QStringLiteral("1020"), QStringLiteral("1020|123")),
                               pausedTask(id, id + QStringLiteral("|123"), FileTransferTask::Download),
                               pausedTask(id, id + QStringLiteral("|124"), FileTransferTask::Upload,
                                          FileTransferTask::Done)};
    if (pending) {
        tasks << pausedTask(id, id + QStringLiteral("|123")) << pausedTask(id, id + QStringLiteral("|125"));
    }
    {
        UserDatabase database;
        for (const FileTransferTask &task : tasks)
            QVERIFY(database.insertTransferTask(task));
    }
    const auto removeTasks = qScopeGuard([&tasks] {
        UserDatabase database;
        for (const FileTransferTask &task : tasks)
            database.removeTransferTask(task);
    });

    auto window = openChatWindow();
    QVERIFY(window);
    IMUpLoadButton *button = window->_ui->_upLoadQueueBtn;
    button->setVisible(!pending);
    QSignalSpy trayRemovals(UserManager::sharedInstance(), &UserManager::removeTrayData);
    QVERIFY(pressRecentRow(*window, id));

    QCOMPARE(trayRemovals.count(), 1);
    QCOMPARE(trayRemovals.at(0).at(0).toString(), id);
    QCOMPARE(window->_chatUploadDialog->taskCount(), pending ? 2 : 0);
    QCOMPARE(!button->isHidden(), pending);
    QCOMPARE(button->sessionKey(), id);
    QCOMPARE(storedRecent(id).unread, 0);
    const int row = rowWithId(window->_recentSessionModel, id);
    QCOMPARE(window->_recentSessionModel->index(row, 0)
                 .data(ItemDataRole::RowMap)
                 .toMap()
                 .value(QStringLiteral("unread_num"))
                 .toInt(),
             0);
    // The unread count was asked of the server before it was cleared.
    QVERIFY(waitSessionOpen(*window, id));
    QCOMPARE(queryFields(_kit.server().requestQueries(kOneToOnePage).constLast()).value(QStringLiteral("page_size")),
             QStringLiteral("5"));
}

void TestMainWindowChat::reLoadRecentSessionStores_data()
{
    QTest::addColumn<QVariantMap>("session");
    QTest::addColumn<bool>("discussion");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("photo");
    QTest::addColumn<int>("unread");
    QTest::addColumn<QString>("ownerId");
    QTest::addColumn<QString>("circleId");
    QTest::addColumn<QString>("circleName");
    QTest::addColumn<int>("type");

    QTest::newRow("one-to-one with a sender")
        << QVariantMap{{"from_user_id", "120"}, {"from_user_name", "同事20"}, {"id", "9001"}, {"name", "别的名字"},
                       {"photo", "c20.png"}, {"unread_num", 4}}
        << false << "120" << "同事20" << "c20.png" << 4 << "" << "" << "" << 0;
    QTest::newRow("one-to-one") << QVariantMap{{"id", "113"}, {"name", "Gamma"}, {"photo", "g.png"}, {"unread_num", 6}}
                                << false << "113" << "Gamma" << "g.png" << 0 << "" << "" << "" << 0;
    QTest::newRow("discussion") << QVariantMap{{"id", "8801"},      {"name", "圈里的讨论"}, {"photo", "d.png"},
                                               {"owner_id", "102"}, {"circle_id", "55"},   {"circle_name", "某圈"},
                                               {"new_count", 3},    {"type", 10},          {"unread_num", 9}}
                                << true << "8801" << "圈里的讨论" << "d.png" << 3 << "102" << "55" << "某圈" << 10;
}

// The open chat is stored as the newest recent session and its row selected.
void TestMainWindowChat::reLoadRecentSessionStores()
{
    QFETCH(QVariantMap, session);
    QFETCH(bool, discussion);
    QFETCH(QString, id);
    QFETCH(QString, name);
    QFETCH(QString, photo);
    QFETCH(int, unread);
    QFETCH(QString, ownerId);
    QFETCH(QString, circleId);
    QFETCH(QString, circleName);
    QFETCH(int, type);

    QVERIFY(storeRecent({recentRecord(kEarlierChat, QStringLiteral("同事35"), 0, nowSeconds() - 1000)}));
    auto window = openChatWindow();
    QVERIFY(window);
    window->_openSession = {true, id, session, discussion};
    const quint32 before = nowSeconds();
    window->reLoadRecentSession(false);

    const RecentSessionRecordList stored = UserDatabase().loadRecentSessions();
    QCOMPARE(stored.size(), 2);
    const RecentSessionRecord &record = stored.first();
    QCOMPARE(record.session_id, id);
    QCOMPARE(record.session_name, name);
    QCOMPARE(record.session_photo, photo);
    QCOMPARE(record.unread, unread);
    QCOMPARE(record.owner_id, ownerId);
    QCOMPARE(record.circle_id, circleId);
    QCOMPARE(record.circle_name, circleName);
    QCOMPARE(record.type, type);
    QVERIFY(record.update_time >= before);

    RecentSessionModel *recent = window->_recentSessionModel;
    QCOMPARE(recent->rowCount(), 2);
    QCOMPARE(recent->currentRow(), 0);
    QCOMPARE(recent->currentSessionId(), id);
    QCOMPARE(selectedRecentRows(*window), QList<int>{0});
    QCOMPARE(recent->index(0, 0).data(ItemDataRole::RowId).toString(), id);
}

// The tray's reload reads the list again and stores nothing, not even the open chat.
void TestMainWindowChat::reloadOnlyStoresNothing()
{
    QVERIFY(storeRecent({recentRecord(kEarlierChat, QStringLiteral("同事35"), 0, nowSeconds() - 100)}));
    auto window = openChatWindow();
    QVERIFY(window);
    QVERIFY(openRecent(*window, kEarlierChat));
    // An open chat that has no recent row yet.
    window->_openSession = {true, QStringLiteral("113"), {{"id", "113"}, {"name", "Gamma"}}, false};
    // Stored behind the window's back, as the tray stores a pushed session.
    QVERIFY(storeRecent({recentRecord(QStringLiteral("114"), QStringLiteral("张伟"), 1, nowSeconds())}));

    TrayWindowRoutes::reloadRecentSessionsIfOpen();

    RecentSessionModel *recent = window->_recentSessionModel;
    QCOMPARE(recent->rowCount(), 2);
    QCOMPARE(recent->index(0, 0).data(ItemDataRole::RowId).toString(), QStringLiteral("114"));
    const RecentSessionRecordList stored = UserDatabase().loadRecentSessions();
    QCOMPARE(stored.size(), 2);
    QCOMPARE(storedRecent(QStringLiteral("113")).session_id, QString());
    // The row that was open stays selected where it is now.
    QCOMPARE(recent->currentSessionId(), kEarlierChat);
    QCOMPARE(selectedRecentRows(*window), QList<int>{1});
}

// --- The composer ---

void TestMainWindowChat::composerText_data()
{
    // Steps: "text:..." typed, "emoticon:row,column" picked from the panel, "html:..." pasted.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("sent"); // empty: nothing may be sent
    QTest::newRow("letters and emoticons") << QStringList{"text:a", "emoticon:1,1", "text:b", "emoticon:0,0"}
                                           << "a/大哭b/微笑";
    QTest::newRow("the same emoticon twice") << QStringList{"emoticon:0,2", "emoticon:0,2", "text:!"} << "/色/色!";
    QTest::newRow("blanks only") << QStringList{"text:   "} << "   ";
    QTest::newRow("nothing") << QStringList{} << "";
    QTest::newRow("a picture that is no emoticon")
        << QStringList{"text:x", "html:<img src=\":/images/login/choose_company.png\"/>", "text:y"} << "xy";
}

// What the composer holds is sent with each emoticon as its code, in place; nothing is refused
// with a tip.
void TestMainWindowChat::composerText()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, sent);
    const QString id = QString::fromLatin1(DemoAccounts::GammaUserId);
    QVERIFY(storeRecent({recentRecord(id, QStringLiteral("Gamma"), 0, nowSeconds())}));
    auto window = openChatWindow();
    QVERIFY(window);
    QVERIFY(openRecent(*window, id));
    QTextEdit *composer = window->_ui->_contentTextBrowser;

    for (const QString &step : steps) {
        const QString value = step.section(QLatin1Char(':'), 1);
        if (step.startsWith(QLatin1String("text:"))) {
            composer->insertPlainText(value);
        } else if (step.startsWith(QLatin1String("html:"))) {
            composer->insertHtml(value);
        } else {
            window->showSelectExpressionDlg();
            const QModelIndex cell =
                window->_expressionModel->index(value.section(QLatin1Char(','), 0, 0).toInt(),
                                                value.section(QLatin1Char(','), 1).toInt());
            window->selectExpression(cell);
            QVERIFY(window->_expressionView->isHidden());
        }
    }
    const QString typed = composer->toPlainText();
    DevServerProcess &server = _kit.server();
    QVERIFY(server.resetRequestCounts());
    window->_lastChatTip.clear();
    window->sendMessage();

    if (sent.isEmpty()) {
        QCOMPARE(window->_lastChatTip, QStringLiteral("不能发送空信息"));
        QVERIFY(!window->_sessionModel->isBusy());
        QCOMPARE(composer->toPlainText(), typed);
        return;
    }
    QVERIFY(composer->toPlainText().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(kOneToOneSend), 1, kChatWaitMs);
    QCOMPARE(queryFields(server.requestQueries(kOneToOneSend).constLast()).value(QStringLiteral("body.send_content")),
             sent);
}

void TestMainWindowChat::pastedText_data()
{
    QTest::addColumn<QString>("typed");  // in the box before the paste
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("sent");   // empty: the paste is refused
    // The server takes a body of 2 MiB and 64 KiB; a typed message's body holds 49 bytes
    // besides its text.
    const int bound = 2097152 + 64 * 1024 - 49;
    const QString noBlank = QStringLiteral("abcdefgh").repeated(25000);
    QTest::newRow("no blank") << QString() << noBlank << noBlank;
    const QString chinese = QStringLiteral("书匣同步盘的中文消息，").repeated(1000) + QStringLiteral("\r\n尾行");
    QTest::newRow("Chinese lines") << QStringLiteral("前") << chinese
                                   << QStringLiteral("前") + QString(chinese).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QString words = QStringLiteral("word ").repeated(3000);
    QTest::newRow("words") << QString() << words << words;
    QTest::newRow("at the bound") << QStringLiteral("x") << QString(bound - 1, QLatin1Char('a'))
                                  << QStringLiteral("x") + QString(bound - 1, QLatin1Char('a'));
    QTest::newRow("one byte past it") << QStringLiteral("xy") << QString(bound - 1, QLatin1Char('a')) << QString();
    QTest::newRow("2.28 MB of Chinese") << QString() << QStringLiteral("中").repeated(760000) << QString();
}

// A paste goes into the box in paragraphs short enough to lay out quickly, and is sent as it
// was, with what is typed after it; a text the server would refuse as one message is not
// inserted and a note says why.
void TestMainWindowChat::pastedText()
{
    QFETCH(QString, typed);
    QFETCH(QString, pasted);
    QFETCH(QString, sent);
    const QString id = QString::fromLatin1(DemoAccounts::GammaUserId);
    QVERIFY(storeRecent({recentRecord(id, QStringLiteral("Gamma"), 0, nowSeconds())}));
    auto window = openChatWindow();
    QVERIFY(window);
    QVERIFY(openRecent(*window, id));
    ChatComposerEdit *composer = window->_ui->_contentTextBrowser;
    composer->insertPlainText(typed);
    const auto composed = [&window] {
        return gAppChatComposerText(*window->_ui->_contentTextBrowser->document(),
                                    [](const QString &) { return QString(); });
    };
    QGuiApplication::clipboard()->setText(pasted);
    composer->paste();
    // Typed while the paste still goes in: it follows the paste.
    QTest::keyClicks(composer, QStringLiteral("QRS"));

    if (sent.isEmpty()) {
        QCOMPARE(composed(), typed + QStringLiteral("QRS"));
        QVERIFY2(composer->refusalNote().contains(QStringLiteral("2162688")), qPrintable(composer->refusalNote()));
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(composed(), sent + QStringLiteral("QRS"), kChatWaitMs);
    QVERIFY(composer->refusalNote().isEmpty());
    QCOMPARE(composer->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    int longest = 0;
    for (QTextBlock block = composer->document()->begin(); block.isValid(); block = block.next())
        longest = qMax(longest, block.length());
    QVERIFY2(longest <= 1025, qPrintable(QString::number(longest)));
    QTest::keyClick(composer, Qt::Key_Z);
    QCOMPARE(composed(), sent + QStringLiteral("QRSz"));
}

void TestMainWindowChat::refusedSendComesBack_data()
{
    QTest::addColumn<QString>("typedSince");
    QTest::newRow("nothing typed since") << QString();
    QTest::newRow("typed since") << QStringLiteral("又写");
}

// A message the server refuses leaves the chat marked as not sent, and its text is back in the
// box when the box is empty; what the user typed since stays alone (the mark sends the text again).
void TestMainWindowChat::refusedSendComesBack()
{
    QFETCH(QString, typedSince);
    const QString id = QString::fromLatin1(DemoAccounts::GammaUserId);
    QVERIFY(storeRecent({recentRecord(id, QStringLiteral("Gamma"), 0, nowSeconds())}));
    auto window = openChatWindow();
    QVERIFY(window);
    QVERIFY(openRecent(*window, id));
    const QString refusal = QStringLiteral("请求内容过大，上限为 2162688 字节");
    const QVariantMap fault{{QStringLiteral("path"), QString(QStringLiteral("/pda/101/message/user/") + id)},
                            {QStringLiteral("method"), QStringLiteral("POST")},
                            {QStringLiteral("delay_ms"), 300},
                            {QStringLiteral("result"), 4000},
                            {QStringLiteral("message"), refusal},
                            {QStringLiteral("times"), 1}};
    QVERIFY(_kit.server().admin(QStringLiteral("fault"), fault).contains(QStringLiteral("id")));
    int boxes = 0;
    DialogAutoAnswer::Scope answer([&boxes](QDialog *) {
        ++boxes;
        return 0;
    });
    QTextEdit *composer = window->_ui->_contentTextBrowser;
    const QString text = QStringLiteral("服务器不收的消息");
    composer->insertPlainText(text);
    window->sendMessage();
    QVERIFY(composer->toPlainText().isEmpty());
    composer->insertPlainText(typedSince);

    QTRY_COMPARE_WITH_TIMEOUT(boxes, 1, kChatWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!window->_sessionModel->isBusy(), kChatWaitMs);
    QCOMPARE(composer->toPlainText(), typedSince.isEmpty() ? text : typedSince);
    QCOMPARE(resendMarks(*window).size(), 1);
    for (int row = 0; row < window->_sessionModel->rowCount(); ++row) {
        const QVariantMap map = window->_sessionModel->rowAt(row).toMap();
        if (map.value(QStringLiteral("content")).toString() == text)
            QCOMPARE(map.value(QStringLiteral("id")).toString(), QStringLiteral("-1"));
    }
    QVERIFY(!sentTexts(_kit.server(), id, false).contains(text));
}

void TestMainWindowChat::refusedMessageGoesOutOnce_data()
{
    QTest::addColumn<bool>("markFirst"); // else the box's copy is sent first
    QTest::addColumn<QString>("draft");  // typed while the refusal was on its way
    QTest::newRow("the mark, then the box") << true << QString();
    QTest::newRow("the box, then the mark") << false << QString();
    QTest::newRow("a draft: the mark, then the box") << true << QStringLiteral("draft E2");
    QTest::newRow("a draft: the box, then the mark") << false << QStringLiteral("draft E2");
}

// A refused message's text is back in an empty box and its row carries the mark that sends it
// again: whichever the user takes first, the message reaches the chat once, and so does a draft
// typed while the refusal was on its way.
void TestMainWindowChat::refusedMessageGoesOutOnce()
{
    QFETCH(bool, markFirst);
    QFETCH(QString, draft);
    const QString id = QString::fromLatin1(DemoAccounts::GammaUserId);
    QVERIFY(storeRecent({recentRecord(id, QStringLiteral("Gamma"), 0, nowSeconds())}));
    auto window = openChatWindow();
    QVERIFY(window);
    QVERIFY(openRecent(*window, id));
    refuseNextSend(id);
    DialogAutoAnswer::Scope answer([](QDialog *) { return 0; });
    ChatComposerEdit *composer = window->_ui->_contentTextBrowser;
    const QString text = QStringLiteral("只该发出一次的消息 %1").arg(++_serial);
    composer->insertPlainText(text);
    window->sendMessage();
    // The refusal is answered through the event loop: the draft is in the box before it.
    composer->insertPlainText(draft);
    QTRY_VERIFY_WITH_TIMEOUT(!window->_sessionModel->isBusy(), kChatWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(resendMarks(*window).size(), 1, kChatWaitMs);
    if (draft.isEmpty())
        QCOMPARE(composer->toPlainText(), text);
    // Every message the chat received that carries the text, alone or with the draft.
    const auto timesSent = [this, &id, &text] {
        const QStringList sent = sentTexts(_kit.server(), id, false);
        return int(std::count_if(sent.cbegin(), sent.cend(), [&text](const QString &t) { return t.contains(text); }));
    };

    const auto settled = [&window] {
        return QTest::qWaitFor([&window] { return !window->_sessionModel->isBusy(); }, kChatWaitMs);
    };
    if (markFirst) {
        resendMarks(*window).constFirst()->click();
        QVERIFY(settled());
        QTRY_COMPARE_WITH_TIMEOUT(timesSent(), 1, kChatWaitMs);
        // Whatever the box still says is sent as it is.
        window->sendMessage();
        QVERIFY(settled());
    } else {
        window->sendMessage();
        QVERIFY(settled());
        QTRY_VERIFY_WITH_TIMEOUT(timesSent() >= 1 || sentTexts(_kit.server(), id, false).contains(draft), kChatWaitMs);
        for (QPushButton *mark : resendMarks(*window))
            mark->click();
        QVERIFY(settled());
    }
    QCOMPARE(timesSent(), 1);
    if (!draft.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(sentTexts(_kit.server(), id, false).contains(draft), kChatWaitMs);
    QVERIFY(composer->toPlainText().isEmpty());
    QVERIFY(resendMarks(*window).isEmpty());
    int shown = 0;
    for (int row = 0; row < window->_sessionModel->rowCount(); ++row)
        shown += window->_sessionModel->rowAt(row).toMap().value(QStringLiteral("content")).toString() == text;
    QCOMPARE(shown, 1);
}

// The note of a refused paste can be read: the pointer resting over the box, where the user
// clicks to focus it, leaves it in place; the next key or a few seconds take it away.
void TestMainWindowChat::refusedPasteNoteStays()
{
    const QString id = QString::fromLatin1(DemoAccounts::GammaUserId);
    QVERIFY(storeRecent({recentRecord(id, QStringLiteral("Gamma"), 0, nowSeconds())}));
    auto window = openChatWindow();
    QVERIFY(window);
    QVERIFY(openRecent(*window, id));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    ChatComposerEdit *composer = window->_ui->_contentTextBrowser;
    composer->setFocus();
    const QString note = QStringLiteral("粘贴的内容过长，一条消息最多 2162688 字节，未能粘贴");
    // The note as the user sees it: a label on the screen with its text.
    const auto noteShown = [&note] {
        for (QWidget *widget : QApplication::allWidgets()) {
            auto *label = qobject_cast<QLabel *>(widget);
            if (label && label->isVisible() && label->text() == note)
                return true;
        }
        return false;
    };
    QGuiApplication::clipboard()->setText(QStringLiteral("中").repeated(760000));

    composer->paste();
    QVERIFY(noteShown());
    // The pointer rests over the box's first line; a window that opens under it takes it from
    // the box, which the window system tells the box as a leave.
    QWidget *viewport = composer->viewport();
    const QPoint firstLine(12, 9);
    QTest::mouseMove(viewport, firstLine);
    QHelpEvent rest(QEvent::ToolTip, firstLine, viewport->mapToGlobal(firstLine));
    QApplication::sendEvent(viewport, &rest);
    QEvent left(QEvent::Leave);
    QApplication::sendEvent(viewport, &left);
    QTest::qWait(1000);
    QVERIFY(noteShown());
    QTest::keyClick(composer, Qt::Key_A);
    QVERIFY(!noteShown());
    QCOMPARE(composer->toPlainText(), QStringLiteral("a"));

    composer->paste();
    QVERIFY(noteShown());
    QTRY_VERIFY_WITH_TIMEOUT(!noteShown(), 15000);
}

void TestMainWindowChat::sendKey_data()
{
    QTest::addColumn<unsigned>("code");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QString>("other");
    QTest::addColumn<QString>("tip");
    QTest::newRow("enter") << 1u << "按enter键发送消息" << "按ctrl+enter键发送消息" << "按enter键发送消息,按Ctrl+Enter键换行";
    QTest::newRow("ctrl+enter") << 0u << "按ctrl+enter键发送消息" << "按enter键发送消息"
                                << "按ctrl+enter键发送消息,按Enter键换行";
}

// The send key chosen in the menu is stored, marked in the menu and named by the send button,
// also in the next window.
void TestMainWindowChat::sendKey()
{
    QFETCH(unsigned, code);
    QFETCH(QString, checked);
    QFETCH(QString, other);
    QFETCH(QString, tip);
    UserManager *user = UserManager::sharedInstance();
    user->setSendMsgShortcut(code == 1 ? 0 : 1);

    {
        auto window = openChatWindow();
        QVERIFY(window);
        window->sendMethod();
        QMenu *menu = menuWithEntry(*window, checked);
        QVERIFY(menu);
        QVERIFY(entry(menu, checked)->icon().isNull());
        QVERIFY(!entry(menu, other)->icon().isNull());
        entry(menu, checked)->trigger();
        menu->close();
        QCOMPARE(window->_ui->_sendMessageBtn->toolTip(), tip);
    }
    QCOMPARE(user->sendMsgShortcut(), code);
    QCOMPARE(ConfigIniSettings().value(QStringLiteral("App/sendmsgshortcut")).toUInt(), code);

    auto next = openChatWindow();
    QVERIFY(next);
    QCOMPARE(next->_ui->_sendMessageBtn->toolTip(), tip);
    next->sendMethod();
    QMenu *menu = menuWithEntry(*next, checked);
    QVERIFY(menu);
    QVERIFY(!entry(menu, checked)->icon().isNull());
    QVERIFY(entry(menu, other)->icon().isNull());
    menu->close();
}

// Each opening of the emoticon panel builds a new panel over the emoticons loaded once.
void TestMainWindowChat::emoticonPanelPerOpening()
{
    auto window = openChatWindow();
    QVERIFY(window);
    window->showSelectExpressionDlg();
    const QPointer<QTableView> first = window->_expressionView;
    ExpressionModel *model = window->_expressionModel;
    QVERIFY(first && model);
    QVERIFY(!first->isHidden());

    window->showSelectExpressionDlg();
    QVERIFY(window->_expressionView);
    QVERIFY(window->_expressionView != first);
    QVERIFY(!first);
    QCOMPARE(window->_expressionModel, model);
    QCOMPARE(window->_expressionView->model(), model);
    int entries = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column)
            entries += !model->index(row, column).data(ItemDataRole::ExpressionCode).toString().isEmpty();
    }
    QCOMPARE(entries, 43);
}

// With no chat open a screenshot has nowhere to go: no file, no upload.
void TestMainWindowChat::screenshotWithoutChatDropped()
{
    auto window = openChatWindow();
    QVERIFY(window);
    QVERIFY(!window->_openSession.open);
    const QStringList before = screenshotFiles();
    QueueLog log;
    window->captureScreenSlot(picture(Qt::red));
    QCoreApplication::processEvents();
    QVERIFY(window->_screenshotFiles.isEmpty());
    QCOMPARE(screenshotFiles(), before);
    QVERIFY(log.tasks.isEmpty());
}

void TestMainWindowChat::screenshotsInOneSecondBothSent_data()
{
    QTest::addColumn<QString>("session"); // a user id or a discussion's name
    QTest::newRow("one-to-one, own disk") << QString::fromLatin1(DemoAccounts::BetaUserId);
    QTest::newRow("organisation discussion, its circle") << QString::fromUtf8(DemoAccounts::OrganisationDiscussionName);
}

// Two captures in one second are two files, two uploads and two sent files; each file goes
// once its upload is done.
void TestMainWindowChat::screenshotsInOneSecondBothSent()
{
    QFETCH(QString, session);
    const bool discussion = _discussions.contains(session);
    const QString id = idOf(session);
    const QVariantMap map = _discussions.value(session);
    QVERIFY(storeRecent({discussion ? recentRecord(id, session, 0, nowSeconds(), map.value("owner_id").toString(),
                                                   map.value("type").toInt(), map.value("circle_id").toString())
                                    : recentRecord(id, session, 0, nowSeconds())}));
    auto window = openChatWindow();
    QVERIFY(window);
    QVERIFY(openRecent(*window, id));

    QueueLog log;
    window->captureScreenSlot(picture(Qt::blue));
    window->captureScreenSlot(picture(Qt::yellow));
    const QStringList shots = window->_screenshotFiles.values();
    QCOMPARE(shots.size(), 2);
    for (const QString &shot : shots)
        QVERIFY2(QFileInfo::exists(shot), qPrintable(shot));

    QStringList names;
    for (const QString &shot : shots) {
        const FileTransferTask upload = log.uploadEnd(shot);
        QCOMPARE(upload.state, int(FileTransferTask::Done));
        QVERIFY(upload.sessionid.startsWith(id + QLatin1Char('|')));
        QCOMPARE(upload.cid, discussion ? map.value("circle_id").toString() : QStringLiteral("-1"));
        names << storedName(upload);
    }
    DevServerProcess &server = _kit.server();
    QTRY_VERIFY_WITH_TIMEOUT(sentFileNames(server, id, discussion).contains(names.at(0))
                                 && sentFileNames(server, id, discussion).contains(names.at(1)),
                             kChatWaitMs);
    for (const QString &shot : shots)
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(shot), kChatWaitMs);
    QVERIFY(window->_screenshotFiles.isEmpty());
}

void TestMainWindowChat::captureThroughRegistry_data()
{
    QTest::addColumn<QString>("page"); // shown when the capture ends; "" leaves the chat page
    QTest::addColumn<bool>("minimized");
    QTest::addColumn<bool>("sent");
    QTest::newRow("chat page, chat open") << QString() << false << true;
    QTest::newRow("云盘 page") << QStringLiteral("cloudDisk") << false << false;
    QTest::newRow("sync page") << QStringLiteral("syncDisk") << false << false;
    QTest::newRow("chat page, window minimized") << QString() << true << false;
}

// The capture hot key's picture reaches the open window through the registry. It goes into the
// open chat only while the window shows it; otherwise nothing is sent (the tool has put the
// picture on the clipboard).
void TestMainWindowChat::captureThroughRegistry()
{
    QFETCH(QString, page);
    QFETCH(bool, minimized);
    QFETCH(bool, sent);
    const QString id = QStringLiteral("114");
    QVERIFY(storeRecent({recentRecord(id, QStringLiteral("张伟"), 0, nowSeconds())}));
    auto window = openChatWindow();
    QVERIFY(window);
    QVERIFY(openRecent(*window, id));
    if (!page.isEmpty())
        QVERIFY(WindowRegistry::applyToOpen(QStringLiteral("CircleDiskDialog"), {{QStringLiteral("page"), page}}));
    if (minimized)
        window->showMinimized();

    QueueLog log;
    if (!sent)
        QTest::ignoreMessage(QtInfoMsg, "the chat page shows no open chat: the screen capture stays on the clipboard");
    QVERIFY(WindowRegistry::applyToOpen(QStringLiteral("CircleDiskDialog"),
                                        {{QStringLiteral("capture"), QVariant::fromValue(picture(Qt::green))}}));
    if (!sent) {
        QCoreApplication::processEvents();
        QVERIFY(window->_screenshotFiles.isEmpty());
        QVERIFY(log.tasks.isEmpty());
        return;
    }
    const FileTransferTask upload =
        log.end([&id](const FileTransferTask &task) { return task.type == FileTransferTask::Upload && task.uid == id; });
    QCOMPARE(upload.state, int(FileTransferTask::Done));
    QVERIFY(upload.sessionid.startsWith(id + QLatin1Char('|')));
    QCOMPARE(upload.cid, QStringLiteral("-1"));
    const QString name = storedName(upload);
    QTRY_VERIFY_WITH_TIMEOUT(sentFileNames(_kit.server(), id, false).contains(name), kChatWaitMs);
}

QTEST_MAIN(TestMainWindowChat)
#include "tst_mainwindowchat.moc"
