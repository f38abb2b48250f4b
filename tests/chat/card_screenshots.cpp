// Signs the demo account in against a devserver of its own and shows, in a plain window, the
// contact cards of four colleagues the way the main window places them beside the pointer:
// 王五 (phone and e-mail visible, no landline), 李四 (a frequent contact who hides his numbers),
// demo's own card (photo, landline, no link) and the colleague whose name is markup, with a
// signature of several lines put in through the admin path. Saves
// build/screenshots/contact_card.png; exits with 0 only when every card shows its details.
// Run it under a real X server: xvfb-run -a card_screenshots
#include "CardClient.h"
#include "CardDialog.h"
#include "DemoAccounts.h"
#include "FrameLook.h"
#include "ScreenshotSaver.h"
#include "SessionFixture.h"

#include <QApplication>
#include <QLabel>
#include <QStackedWidget>
#include <QTextStream>
#include <QUrl>

using namespace DemoAccounts;

namespace {

struct Shown
{
    const char *userId;
    int direction;
    QPoint place;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    gAppInstallFonts();

    SessionFixture fixture;
    if (!fixture.startServer() || !fixture.signIn(QString::fromLatin1(DemoUser), QString::fromLatin1(Password))) {
        QTextStream(stderr) << "the demo account did not sign in against the devserver\n";
        return 1;
    }
    const QString signature = QStringLiteral("第一行<b>粗</b>\r\n第二行\n第三行");
    fixture.server().admin(
        QStringLiteral("fault"),
        {{"path", QStringLiteral("/pda/%1/contact/%2").arg(QString::fromLatin1(DemoUserId), QString::fromLatin1(HtmlNamedUserId))},
         {"result", 200},
         {"fields", QVariantMap{{"name", QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("<b>粗体</b>")))},
                                {"orgs", QStringLiteral("书匣演示科技有限公司/市场中心/品牌部/华东区域品牌推广小组")},
                                {"title", QStringLiteral("%E8%81%8C%E5%91%98")},
                                {"visible", true},
                                {"mobile", QStringLiteral("13800000133")},
                                {"email", QStringLiteral("colleague33@vek-demo.test")},
                                {"signature", QString::fromLatin1(QUrl::toPercentEncoding(signature))},
                                {"is_friend", false}}}});

    QWidget window;
    window.setWindowTitle(QStringLiteral("联系人名片"));
    window.setObjectName(QStringLiteral("cardWindow"));
    window.setStyleSheet(QStringLiteral("#cardWindow { background-color: #eef1f5; }"));
    window.resize(740, 460);
    const QList<Shown> cards{{MultiUserIdMain, 0, {10, 10}},
                             {ColleagueUserId, 2, {380, 10}},
                             {DemoUserId, 1, {10, 240}},
                             {HtmlNamedUserId, 3, {380, 240}}};
    QList<CardDialog *> shown;
    for (const Shown &entry : cards) {
        auto *card = new CardDialog(&window);
        card->setObjectName(QStringLiteral("CardDialogWidget"));
        card->setArrowDirection(entry.direction);
        card->move(entry.place);
        card->showCard(QString::fromLatin1(entry.userId));
        card->showLoading();
        shown << card;
    }
    window.show();

    const bool details = gTestWaitFor([&] {
        for (CardDialog *card : qAsConst(shown)) {
            if (card->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->currentIndex() != 1)
                return false;
        }
        return true;
    });
    gTestSettle(800); // demo's photo
    const bool saved = gTestSaveScreenshot(&window, QStringLiteral("contact_card"));
    if (!details)
        QTextStream(stderr) << "a card did not show its details\n";
    return details && saved ? 0 : 1;
}
