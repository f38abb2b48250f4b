// Shows the preview window twice and saves each as a PNG under build/screenshots/: a text
// document of the demo account, from a devserver of its own, in the real web engine
// (preview_document), and a picture turned once on the image page (preview_picture).
// Run it through tests/disk/preview-screenshot.sh (a real X server, the engine's settings).
#include "DiskTestKit.h"
#include "FilePreviewDialog.h"
#include "FilePreviewWidget.h"
#include "FrameLook.h"
#include "ScreenshotSaver.h"
#include "ServerFolderModifier.h"
#include "WebEngineBrowserHost.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

const QByteArray kDocument("季度计划（草稿）\n"
                           "1. 整理客户反馈，<b>这不是标记</b>，原样显示。\n"
                           "2. 下周一前提交预算表 & 时间表。\n"
                           "3. The preview shows a text file as plain text, line by line.\n");

bool saveDocumentShot(DevServerProcess &server)
{
    const QString name = QStringLiteral("季度计划.txt");
    ServerFolderModifier remote(server, QString::fromLatin1(DemoAccounts::DemoUserId));
    if (!remote.create(name, kDocument)) {
        QTextStream(stderr) << "the document could not be put on the devserver\n";
        return false;
    }
    tag_SELECTEDITEM item;
    item.id = remote.remoteId(name);
    item.folderId = remote.syncDiskId();
    item.circleId = QStringLiteral("-1");
    item.name = name;
    item.size = kDocument.size();
    item.version = 1;

    FilePreviewDialog dialog(item, 0);
    bool answered = false;
    bool ok = false;
    QObject::connect(&dialog, &FilePreviewDialog::filePreviewFinished, [&](bool previewed, tag_SELECTEDITEM) {
        answered = true;
        ok = previewed;
    });
    bool loaded = false;
    QObject::connect(dialog.form()->_axWidget, &BrowserHost::loadFinished, [&](bool done) { loaded = done; });
    dialog.show();
    if (!gTestWaitFor([&] { return answered; }) || !ok) {
        QTextStream(stderr) << "the devserver gave no preview address\n";
        return false;
    }
    if (!gTestWaitFor([&] { return loaded; })) {
        QTextStream(stderr) << "the preview page did not load\n";
        return false;
    }
    gTestSettle(1500);
    return gTestSaveScreenshot(&dialog, QStringLiteral("preview_document"));
}

bool savePictureShot()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("海边.JPG"));
    QImage picture(480, 300, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient sky(0, 0, 0, 300);
    sky.setColorAt(0, QColor(QStringLiteral("#7fb5ea")));
    sky.setColorAt(0.6, QColor(QStringLiteral("#e8f3fc")));
    sky.setColorAt(0.61, QColor(QStringLiteral("#2a7fd4")));
    sky.setColorAt(1, QColor(QStringLiteral("#1d64ad")));
    painter.fillRect(picture.rect(), sky);
    painter.setBrush(QColor(QStringLiteral("#ffcc33")));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(360, 90), 40, 40);
    painter.end();
    if (!picture.save(path, "PNG")) // a PNG under a ".JPG" name: read by its content
        return false;

    tag_SELECTEDITEM item;
    item.id = QStringLiteral("1");
    item.circleId = QStringLiteral("-1");
    item.name = QStringLiteral("海边.JPG");
    FilePreviewDialog dialog(item, 0);
    dialog.show();
    dialog.setPreviewPath(path);
    dialog.form()->_rotateBtn->click();
    gTestSettle(300);
    return gTestSaveScreenshot(&dialog, QStringLiteral("preview_picture"));
}

// The demo account signed in against a devserver of the program's own, as in the disk tests.
class PreviewShots : protected DiskTestKit
{
public:
    // Whether every shot was saved.
    bool run()
    {
        if (!beginRun())
            return false;
        const bool pictureSaved = savePictureShot();
        const bool documentSaved = saveDocumentShot(_server);
        endRun();
        return pictureSaved && documentSaved;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    gAppPrepareWebEngine();
    QApplication application(argc, argv);
    gAppRegisterWebEngineBrowserHost();
    gAppInstallFonts();
    application.setStyleSheet(gAppBaseStyleSheet());
    return PreviewShots().run() ? 0 : 1;
}
