// Signs the demo account in against a devserver and a mosquitto of its own and shows, in a plain
// window, the recent sessions, the emoticon grid and the chat tab, wired the way the main window
// wires them. Messages posted as two colleagues and into a discussion through the admin path
// reach the client by push: their sessions get unread badges and the tab its new-message
// square. Saves build/screenshots/chat_extras.png; exits with 0 only when the badges and the
// square were seen. Run it under a real X server: xvfb-run -a chat_extras_screenshots
#include "DemoAccounts.h"
#include "ExpressionItemDelegate.h"
#include "ExpressionModel.h"
#include "FrameLook.h"
#include "ChatSessionObjects.h"
#include "HasNewMsgToolButton.h"
#include "ItemDataRoles.h"
#include "MQTTMessageHandle.h"
#include "MetaTypes.h"
#include "MosquittoProcess.h"
#include "NewMsgPushButton.h"
#include "RecentSessionListView.h"
#include "RecentSessionModel.h"
#include "ScreenshotSaver.h"
#include "SessionFixture.h"
#include "TrayFlicker.h"
#include "UserManager.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTextStream>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

const QString kPassword = QString::fromLatin1(DemoAccounts::Password);
const QString kDemoUser = QString::fromLatin1(DemoAccounts::DemoUser);
const QString kDemoUserId = QString::fromLatin1(DemoAccounts::DemoUserId);
const QString kColleagueId = QString::fromLatin1(DemoAccounts::ColleagueUserId);
// A colleague added for the picture: he has a photo, so his row shows a fetched avatar.
const QString kPhotoColleagueId = QStringLiteral("150");

void fail(const QString &what)
{
    QTextStream(stderr) << what << "\n";
}

// The grid as the main window's emoticon pop-up sets it up.
QTableView *emoticonGrid(QWidget *parent)
{
    auto *grid = new QTableView(parent);
    grid->setShowGrid(true);
    grid->setMouseTracking(true);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setStyleSheet(QStringLiteral("QTableView {border:1px solid #8fc0dd;padding:px;}"));
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->horizontalHeader()->setDefaultSectionSize(36);
    grid->verticalHeader()->setDefaultSectionSize(32);
    grid->setFixedSize(8 * 36 + 2, 6 * 32 + 2);
    auto *model = new ExpressionModel(grid);
    model->loadExpressions();
    grid->setModel(model);
    auto *delegate = new ExpressionItemDelegate(grid);
    grid->setItemDelegate(delegate);
    QObject::connect(delegate, &ExpressionItemDelegate::showItemToolTip, grid,
                     [grid](const QModelIndex &index, const QRect &rect) {
                         QToolTip::showText(grid->viewport()->mapToGlobal(rect.center()),
                                            index.data(ItemDataRole::ExpressionCode).toString(), grid->viewport());
                     });
    return grid;
}

// The title bar's chat tab, made as its form makes it.
HasNewMsgToolButton *chatTab(QWidget *parent)
{
    auto *tab = new HasNewMsgToolButton(parent);
    tab->setObjectName(QStringLiteral("chatButton"));
    tab->setText(QStringLiteral("聊天"));
    tab->setFixedSize(60, 32);
    tab->setCheckable(true);
    tab->setStyleSheet(QStringLiteral("QToolButton{color:#ffffff;font:11pt \"微软雅黑\";border:none;}"
                                      "QToolButton:hover,QToolButton:checked{background-color:#1760ac;}"));
    return tab;
}

// The window: the title strip with the chat tab, the recent sessions on the left, the emoticon
// grid and the new-message strip on the right.
struct ChatExtrasWindow
{
    QWidget window;
    HasNewMsgToolButton *tab = nullptr;
    RecentSessionListView *sessions = nullptr;
    RecentSessionModel *model = nullptr;
    QTableView *grid = nullptr;
    NewMsgPushButton *strip = nullptr;

    ChatExtrasWindow()
    {
        window.setWindowTitle(QStringLiteral("聊天 — 最近会话与表情"));
        window.resize(760, 520);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);

        auto *title = new QWidget(&window);
        title->setObjectName(QStringLiteral("titleStrip"));
        title->setStyleSheet(QStringLiteral("#titleStrip{background-color:#1d62b0;}"));
        title->setAttribute(Qt::WA_StyledBackground);
        title->setFixedHeight(40);
        auto *titleLayout = new QHBoxLayout(title);
        titleLayout->setContentsMargins(12, 8, 12, 0);
        tab = chatTab(title);
        titleLayout->addWidget(tab, 0, Qt::AlignLeft | Qt::AlignBottom);
        titleLayout->addStretch();
        layout->addWidget(title);

        auto *body = new QHBoxLayout;
        body->setContentsMargins(0, 0, 12, 12);
        body->setSpacing(12);
        sessions = new RecentSessionListView(&window);
        sessions->setObjectName(QStringLiteral("_recentSessionListView"));
        sessions->setStyleSheet(QStringLiteral("#_recentSessionListView {border: none; background-color: rgb(237, 246, 255);}"
                                               "#_recentSessionListView::item {height: 50px;}"));
        sessions->setFixedWidth(230);
        model = new RecentSessionModel(&window);
        sessions->setModel(model);
        body->addWidget(sessions);

        auto *right = new QVBoxLayout;
        right->setContentsMargins(0, 12, 0, 0);
        grid = emoticonGrid(&window);
        right->addWidget(grid, 0, Qt::AlignLeft | Qt::AlignTop);
        right->addStretch();
        strip = new NewMsgPushButton(&window);
        strip->setFixedHeight(25);
        strip->hide();
        right->addWidget(strip);
        body->addLayout(right, 1);
        layout->addLayout(body, 1);
    }

    // What the main window does with the sessions the push brought, once they are stored.
    void updateRecentSession(const QVariantList &boxMessages)
    {
        model->reloadSessions();
        tab->setHasNewMsg(true);
        // The strip names who wrote the newest message, as it does below the open chat.
        const QVariantMap newest = boxMessages.last().toMap();
        strip->setText(QStringLiteral("%1: %2").arg(
            newest.value(QStringLiteral("sender_name")).toString(),
            QUrl::fromPercentEncoding(newest.value(QStringLiteral("content")).toString().toUtf8())));
        strip->show();
    }

    int unreadOf(const QString &sessionId) const
    {
        for (int row = 0; row < model->rowCount(); ++row) {
            const QVariantMap session = model->index(row).data(ItemDataRole::RowMap).toMap();
            if (session.value(QStringLiteral("id")).toString() == sessionId)
                return session.value(QStringLiteral("unread_num")).toInt();
        }
        return 0;
    }
};

bool addPhotoColleague(DevServerProcess &server)
{
    const QVariantMap user{{QStringLiteral("id"), kPhotoColleagueId.toLongLong()},
                           {QStringLiteral("company_id"), 1},
                           {QStringLiteral("name"), QStringLiteral("王小明")},
                           {QStringLiteral("photo"), QStringLiteral("p150")}};
    const QVariantMap reply = server.admin(QStringLiteral("account"), {{QStringLiteral("username"), QStringLiteral("wangxm")},
                                                                       {QStringLiteral("password"), kPassword},
                                                                       {QStringLiteral("users"), QVariantList{user}}});
    return reply.value(QStringLiteral("result")).toInt() == 200;
}

// The id of demo's discussion of that name, read from his discussion box list.
QString discussionId(DevServerProcess &server, const QString &name)
{
    const QVariantList boxes = server
                                   .signedJson("GET", QStringLiteral("/pda/%1/msgbox/info_list?type=5&tweet_id=").arg(kDemoUserId),
                                               {}, kDemoUser, kPassword)
                                   .value(QStringLiteral("info_list"))
                                   .toList();
    for (const QVariant &box : boxes) {
        const QVariantMap entry = box.toMap();
        if (entry.value(QStringLiteral("title")).toString() == name)
            return entry.value(QStringLiteral("discussion")).toMap().value(QStringLiteral("id")).toString();
    }
    return {};
}

bool post(DevServerProcess &server, const QString &from, const QString &toKey, const QString &to, const QString &content)
{
    const QVariantMap reply = server.admin(QStringLiteral("chat_message"), {{QStringLiteral("from_user_id"), from},
                                                                            {toKey, to},
                                                                            {QStringLiteral("content"), content}});
    return reply.value(QStringLiteral("result")).toInt() == 200;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    gAppRegisterMetaTypes();
    gAppInstallFonts();
    gAppRegisterChatSessionObjects();

    MosquittoProcess broker;
    QString error;
    if (!broker.start(&error)) {
        fail(QStringLiteral("mosquitto did not start: ") + error);
        return 1;
    }
    SessionFixture fixture;
    fixture.server().setMqttUrl(broker.url());
    if (!fixture.startServer() || !fixture.signIn(kDemoUser, kPassword)) {
        fail(QStringLiteral("the demo account did not sign in against the devserver"));
        return 1;
    }
    DevServerProcess &server = fixture.server();
    const QString discussion = discussionId(server, QStringLiteral("产品讨论组"));
    if (!addPhotoColleague(server) || discussion.isEmpty()) {
        fail(QStringLiteral("the demo data is not as expected"));
        return 1;
    }

    ChatExtrasWindow demo;
    demo.model->refreshSenderPhotos(0);
    QObject::connect(demo.sessions, &RecentSessionListView::showCardDlg,
                     [](const QModelIndex &index, const QPoint &) {
                         qInfo() << "contact card asked for" << index.data(ItemDataRole::RowId).toString();
                     });

    // The push road of the root window: the handler's box lists go to the session, which hands
    // them to the tray while no main window is open; the tray stores them as recent sessions
    // before the window reloads its list.
    UserManager *session = fixture.session();
    auto *handler = qobject_cast<MQTTMessageHandle *>(session->pushMessageHandler());
    if (!handler) {
        fail(QStringLiteral("the session has no push handler"));
        return 1;
    }
    QSystemTrayIcon trayIcon;
    TrayFlicker tray(&trayIcon);
    QObject::connect(handler, &MQTTMessageHandle::newMqttMsgArrived, session, &UserManager::mqttMsgArrived);
    QObject::connect(session, &UserManager::updateTrayData, &tray, &TrayFlicker::mqttMsgArrived);
    QObject::connect(session, &UserManager::updateTrayData, &demo.window,
                     [&demo](const QVariantList &boxMessages) { demo.updateRecentSession(boxMessages); });
    QMetaObject::invokeMethod(handler, "startMQTTService");

    demo.window.show();
    if (!QTest::qWaitForWindowExposed(&demo.window) || !gTestWaitFor([handler] { return handler->isSubscribed(); })) {
        fail(QStringLiteral("the push channel did not subscribe"));
        return 1;
    }

    const bool posted = post(server, kPhotoColleagueId, QStringLiteral("user_id"), kDemoUserId,
                             QStringLiteral("周五的评审材料发你了"))
        && post(server, kColleagueId, QStringLiteral("user_id"), kDemoUserId, QStringLiteral("下午三点开会"))
        && post(server, kColleagueId, QStringLiteral("discussion_id"), discussion,
                QStringLiteral("新版需求文档已上传，请大家看一下"));
    if (!posted) {
        fail(QStringLiteral("the admin path did not take the posts"));
        return 1;
    }
    const bool badges = gTestWaitFor([&] {
        return demo.unreadOf(kPhotoColleagueId) > 0 && demo.unreadOf(kColleagueId) > 0 && demo.unreadOf(discussion) > 0;
    });
    const bool dot = demo.tab->hasNewMsg();
    if (!badges)
        fail(QStringLiteral("the pushed sessions carry no unread badges"));
    if (!dot)
        fail(QStringLiteral("the chat tab shows no new-message square"));

    // Avatars are fetched again after each reload; then one emoticon under the mouse.
    gTestSettle(1500);
    const QRect cell = demo.grid->visualRect(demo.grid->model()->index(1, 2));
    QTest::mouseMove(demo.grid->viewport(), cell.center());
    gTestSettle(300);
    const bool saved = gTestSaveScreenshot(&demo.window, QStringLiteral("chat_extras"));
    return badges && dot && saved ? 0 : 1;
}
