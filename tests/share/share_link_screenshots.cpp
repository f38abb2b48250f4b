// Shows the demo account's external links (from a devserver of its own, signed in) in the link
// list with the first link expanded and its QR code popped up, and saves the list and the pop-up
// as PNGs under build/screenshots/, the screen with both, the list once its second link was
// opened and extended by 30 days, and the create dialog's page of a new link. Run it under a real
// X server:
//   xvfb-run -a build/tests/share/share_link_screenshots
#include "ChainCodePushButton.h"
#include "CreateOutChainDialog.h"
#include "DemoAccounts.h"
#include "FrameLook.h"
#include "OutChainListView.h"
#include "OutChainModel.h"
#include "ScreenshotSaver.h"
#include "SessionFixture.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <QTextStream>
#include <QUrl>

namespace {

// The create dialog for a file of the demo's disk, pressed and showing the new link's details.
bool saveDialogPage(DevServerProcess &server)
{
    const QString user = QString::fromLatin1(DemoAccounts::DemoUser);
    const QString password = QString::fromLatin1(DemoAccounts::Password);
    const QVariantMap top = server.signedJson("GET", QStringLiteral("/pda/101/my_disk/-1?get_sync_type=2"), {}, user,
                                              password);
    const QString topId = top.value(QStringLiteral("my_disk")).toMap().value(QStringLiteral("folders")).toList()
                              .value(0).toMap().value(QStringLiteral("parent_id")).toString();
    const QString name = QStringLiteral("季度预算.csv");
    const QString fileId = server.addFileWithVersions(topId, name, {QByteArray("季度,金额\n一,1200\n")});
    if (fileId.isEmpty())
        return false;
    CreateOutChainDialog dialog(name, {fileId}, {});
    dialog.show();
    auto *pages = dialog.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    auto *ok = dialog.findChild<QPushButton *>(QStringLiteral("_ok_btn"));
    if (!pages || !ok)
        return false;
    ok->click();
    if (!gTestWaitFor([&] { return pages->currentIndex() == 1; }))
        return false;
    gTestSettle(300);
    return gTestSaveScreenshot(&dialog, QStringLiteral("outchain-dialog"));
}

bool seedLinks(DevServerProcess &server)
{
    const QString user = QString::fromLatin1(DemoAccounts::DemoUserId);
    server.admin(QStringLiteral("out_chain/clear"), {{QStringLiteral("user_id"), user}});
    const QList<QVariantMap> links{
        {{QStringLiteral("title"), QStringLiteral("预算.csv")}, {QStringLiteral("expire_type"), 2},
         {QStringLiteral("expired"), true}, {QStringLiteral("chain_code"), QStringLiteral("qrst")}},
        {{QStringLiteral("title"), QStringLiteral("欢迎使用书匣.txt")}, {QStringLiteral("expire_type"), 2},
         {QStringLiteral("chain_code"), QStringLiteral("wxyz")}},
        {{QStringLiteral("title"), QStringLiteral("工作资料")}, {QStringLiteral("expire_type"), 1},
         {QStringLiteral("chain_code"), QStringLiteral("abcd")},
         {QStringLiteral("note"), QStringLiteral("项目资料，请查收。季度计划、设计稿与会议纪要都在这个文件夹里。")}},
    };
    for (QVariantMap link : links) {
        link.insert(QStringLiteral("user_id"), user);
        if (server.admin(QStringLiteral("out_chain"), link).value(QStringLiteral("ids")).toList().isEmpty())
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    gAppInstallFonts();
    gAppInitFrameResources();
    application.setStyleSheet(gAppBaseStyleSheet());

    SessionFixture fixture;
    if (!fixture.startServer()
        || !fixture.signIn(QString::fromLatin1(DemoAccounts::DemoUser), QString::fromLatin1(DemoAccounts::Password))
        || !seedLinks(fixture.server())) {
        QTextStream(stderr) << "the demo account could not sign in or get its links\n";
        return 1;
    }
    OutChainModel model;
    OutChainListView view;
    view.setModel(&model);
    view.resize(700, 400);
    view.show();
    model.reload(8, false);
    if (!gTestWaitFor([&] { return model.rows().size() == 3 && view.indexWidget(model.index(2, 0)); })) {
        QTextStream(stderr) << "the links did not come\n";
        return 1;
    }
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(model.index(0, 0)).center());
    ChainCodePushButton *button = nullptr;
    if (!gTestWaitFor([&] {
            QWidget *row = view.indexWidget(model.index(0, 0));
            button = row ? row->findChild<ChainCodePushButton *>() : nullptr;
            return button != nullptr;
        })) {
        QTextStream(stderr) << "the link's details did not come\n";
        return 1;
    }
    const QPoint inside = button->rect().center();
    QEnterEvent enter(inside, button->mapTo(button->window(), inside), button->mapToGlobal(inside));
    QApplication::sendEvent(button, &enter);
    if (!button->hasQRCode()) {
        QTextStream(stderr) << "no QR code\n";
        return 1;
    }
    gTestSettle(500);
    const bool listSaved = gTestSaveScreenshot(&view, QStringLiteral("outchain-list"));
    const bool codeSaved = gTestSaveScreenshot(button->popup(), QStringLiteral("outchain-qr"));
    // Both as the user sees them: the pop-up is a window of its own, so the screen is grabbed.
    bool screenSaved = true;
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = QRect(view.mapToGlobal(QPoint(0, 0)), view.size())
                               .united(button->popup()->frameGeometry())
                               .adjusted(-10, -10, 10, 10);
        const QString path = gTestScreenshotPath(QStringLiteral("outchain-list-with-qr"));
        screenSaved = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(path);
        QTextStream(stdout) << "saved " << path << "\n";
    }
    // 延长30天 on the second link, opened: listed again with its new date, still open and selected.
    button->popup()->hide();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(model.index(1, 0)).center());
    auto statusOfSecond = [&model] {
        const QString status = model.rows().value(1).toMap().value(QStringLiteral("status")).toString();
        return QUrl::fromPercentEncoding(status.toUtf8());
    };
    if (!gTestWaitFor([&] { return model.currentRow() == 1 && !model.currentDetail().isEmpty(); })) {
        QTextStream(stderr) << "the second link's details did not come\n";
        return 1;
    }
    model.extendLinks(view.selectionModel()->selectedIndexes());
    if (!gTestWaitFor([&] {
            return !model.isBusy() && statusOfSecond() == QStringLiteral("60天后过期") && view.indexWidget(model.index(1, 0));
        })) {
        QTextStream(stderr) << "the link was not extended: " << statusOfSecond() << "\n";
        return 1;
    }
    gTestSettle(300);
    const bool extendedSaved = gTestSaveScreenshot(&view, QStringLiteral("outchain-list-extended"));
    if (!saveDialogPage(fixture.server())) {
        QTextStream(stderr) << "the create dialog did not show its link\n";
        return 1;
    }
    return listSaved && codeSaved && screenSaved && extendedSaved ? 0 : 1;
}
