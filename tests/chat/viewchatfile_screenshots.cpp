// Shows the browser of a folder received in a chat (项目资料, which 张伟 sent demo) from a
// devserver of its own, signed in as demo: the folder's top with the pointer over a row's
// "另存为", and its sub-folder 图片 with a picture's thumbnail; saves them as PNGs under
// build/screenshots/. Run it under a real X server:
//   xvfb-run -a build/tests/chat/viewchatfile_screenshots
#include "ChatAttachmentInfo.h"
#include "DemoAccounts.h"
#include "FrameLook.h"
#include "ScreenshotSaver.h"
#include "SessionFixture.h"
#include "ViewChatFileDelegate.h"
#include "ViewChatFileDialog.h"
#include "ViewChatFileModel.h"

#include <QApplication>
#include <QListView>
#include <QMouseEvent>
#include <QTest>
#include <QTextStream>

namespace {

using namespace DemoAccounts;

QString key(const char *text)
{
    return QString::fromUtf8(text);
}

bool listed(ViewChatFileModel *model, const QString &name)
{
    return gTestWaitFor([&] { return !model->isLoading() && gTestRowNamed(model, name) >= 0; });
}

// The pointer over a row's area, as the view's mouse tracking reports it.
void pointAt(QListView *view, const QPoint &point)
{
    QMouseEvent move(QEvent::MouseMove, point, view->viewport()->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
}

// The attachment 项目资料 of 张伟's chat with demo, as demo's chat view describes it.
QVariantMap receivedFolder(DevServerProcess &server, QStringList *info)
{
    const QVariantMap page = server.signedJson(
        "GET", QStringLiteral("/pda/%1/message/user/%2?order_id=-1&page_size=50").arg(key(DemoUserId), key(ChatFilesPartnerId)),
        {}, key(DemoUser), key(Password), key(MainCompanyId));
    for (const QVariant &message : page.value(QStringLiteral("messages")).toList()) {
        for (const QVariant &item : message.toMap().value(QStringLiteral("attachment")).toList()) {
            if (item.toMap().value(QStringLiteral("name")).toString() == key(ChatFolderReceived)) {
                *info = gAppBuildAttachmentInfo(item.toMap(), message.toMap().value(QStringLiteral("id")).toString(),
                                                QString(), key(ChatFilesPartnerId), QString());
                return item.toMap();
            }
        }
    }
    return {};
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    gAppInstallFonts();
    gAppInitFrameResources();
    application.setStyleSheet(gAppBaseStyleSheet());

    SessionFixture fixture;
    if (!fixture.startServer() || !fixture.signIn(key(DemoUser), key(Password))) {
        QTextStream(stderr) << "the demo account could not sign in\n";
        return 1;
    }
    QStringList info;
    const QVariantMap attachment = receivedFolder(fixture.server(), &info);
    if (attachment.isEmpty()) {
        QTextStream(stderr) << "no folder from 张伟 in demo's chat\n";
        return 1;
    }
    ViewChatFileDialog browser(info, attachment);
    auto *view = browser.findChild<QListView *>(key("_cloudListView"));
    auto *model = browser.findChild<ViewChatFileModel *>();
    browser.show();
    if (!listed(model, key("  方案.DOCX"))) {
        QTextStream(stderr) << "the received folder was not listed\n";
        return 1;
    }
    const QModelIndex document = model->index(gTestRowNamed(model, key("  方案.DOCX")), 0);
    pointAt(view, ViewChatFileDelegate::buttonRect(view->visualRect(document)).center());
    gTestSettle(500);
    bool saved = gTestSaveScreenshot(&browser, key("chat-folder-browser"));

    view->setCurrentIndex(model->index(gTestRowNamed(model, key("图片")), 0));
    const QRect icon = ViewChatFileDelegate::iconRect(view->visualRect(view->currentIndex()));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, icon.center());
    if (!listed(model, key("  风景.png"))) {
        QTextStream(stderr) << "the sub-folder was not listed\n";
        return 1;
    }
    // The thumbnails arrive after the rows.
    gTestSettle(1500);
    saved = gTestSaveScreenshot(&browser, key("chat-folder-browser-pictures")) && saved;
    return saved ? 0 : 1;
}
