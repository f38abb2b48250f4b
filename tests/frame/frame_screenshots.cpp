// Shows a frame dialog with its title bar, a message box and the about box, and saves each
// as a PNG under build/screenshots/, then the question before a script is opened and the
// open-with choice. Run it under a real X server: xvfb-run -a frame_screenshots
#include "AboutDialog.h"
#include "BaseDialog.h"
#include "BaseMessageBox.h"
#include "DesktopEntriesSandbox.h"
#include "DesktopOpener.h"
#include "DialogAutoAnswer.h"
#include "FrameLook.h"
#include "HasNewMsgToolButton.h"
#include "ScreenshotSaver.h"
#include "ShellHelpers.h"
#include "TestFiles.h"
#include "TitleBar.h"
#include "TitleBarForm.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTextStream>
#include <QVBoxLayout>

namespace {

// A form in the frame: what a subclass builds on the central widget.
class SampleDialog : public BaseDialog
{
    Q_OBJECT
public:
    SampleDialog()
    {
        setTitle(QStringLiteral("设置同步盘路径"));
        setTitleBarBackground(QStringLiteral(":/images/base/frame/frame_titlebar.png"));
        auto *layout = new QVBoxLayout(_centralWidget);
        auto *text = new QLabel(QStringLiteral("同步盘将保存在：/home/demo/书匣同步盘"), _centralWidget);
        text->setStyleSheet(QStringLiteral("color:#676767;"));
        layout->addWidget(text);
        layout->addStretch();
        resize(420, 260);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    gAppInstallFonts();
    gAppUseBreezeIconsWhereNoThemeIsSet();
    application.setStyleSheet(gAppBaseStyleSheet());
    bool allSaved = true;

    SampleDialog dialog;
    dialog.show();
    allSaved &= gTestSaveScreenshot(&dialog, QStringLiteral("base_dialog"));
    dialog.showLoading(QPoint((dialog.width() - 130) / 2, (dialog.height() - 50) / 2 + 20));
    allSaved &= gTestSaveScreenshot(&dialog, QStringLiteral("base_dialog_loading"));
    dialog.hide();

    // The bar as the main window shows it: page tabs, activity and menu buttons, maximise.
    BaseDialog mainLike;
    mainLike.setTitleBarBackground(QStringLiteral(":/images/base/frame/frame_titlebar.png"));
    mainLike.setTitle(QStringLiteral("书匣"));
    mainLike.setCloudDiskButtonVisible(true);
    mainLike.setSyncDiskButtonVisible(true);
    mainLike.setChatButtonVisible(true);
    mainLike.setDynamicButtonVisible(true);
    mainLike.setMenuButtonVisible(true);
    mainLike.setSetupButtonVisible(true);
    mainLike.setMaximizeButtonVisible(true);
    auto *bar = mainLike.findChild<TitleBar *>();
    bar->ui->cloudDiskButton->setChecked(true);
    bar->ui->chatButton->setHasNewMsg(true);
    mainLike.resize(700, 200);
    mainLike.show();
    allSaved &= gTestSaveScreenshot(&mainLike, QStringLiteral("title_bar_tabs"));
    mainLike.hide();

    QString nextName; // the name of the next box, where its height does not tell it
    int nextAnswer = 0;
    DialogAutoAnswer::Scope answer([&](QDialog *shown) {
        const QString className = QString::fromLatin1(shown->metaObject()->className());
        QString name = className == QLatin1String("AboutDialog")       ? QStringLiteral("about_box")
                       : className == QLatin1String("OpenWithChooser") ? QStringLiteral("open_with_chooser")
                                                                       : QStringLiteral("message_box_%1").arg(shown->height());
        if (!nextName.isEmpty())
            name = std::exchange(nextName, QString());
        allSaved &= gTestSaveScreenshot(shown, name);
        return std::exchange(nextAnswer, 0);
    });
    BaseMessageBox::confirm(QStringLiteral("确定要删除选中的3个文件吗？"));
    BaseMessageBox::showMessage(QStringLiteral("文件“年度报告.docx”已存在。\n第二行说明\n第三行说明\n第四行说明\n第五行说明\n最后一行"),
                                QStringLiteral("提示"), QStringLiteral("覆 盖"), QStringLiteral("跳 过"),
                                QStringLiteral("取 消"), 0);
    // Two programs of the desktop for text files, and a downloaded script: the question comes
    // first, then the choice (cancelled: nothing runs).
    const DesktopEntriesSandbox desktop;
    const auto writeFile = [&desktop](const QString &name, const QString &content) {
        gTestWriteFile(desktop.path(), name, content.toUtf8());
    };
    writeFile(QStringLiteral("home/applications/vek-sample-editor.desktop"),
              QStringLiteral("[Desktop Entry]\nType=Application\nName=文本编辑器\nIcon=accessories-text-editor\n"
                             "Exec=true %f\nMimeType=application/x-shellscript;text/plain;\n"));
    writeFile(QStringLiteral("home/applications/vek-sample-terminal.desktop"),
              QStringLiteral("[Desktop Entry]\nType=Application\nName=Terminal\nIcon=utilities-terminal\n"
                             "Exec=true %f\nMimeType=application/x-shellscript;\n"));
    writeFile(QStringLiteral("安装工具.sh"), QStringLiteral("#!/bin/sh\necho installed\n"));
    nextName = QStringLiteral("executable_question");
    nextAnswer = 1;
    DesktopOpener::openWith(desktop.filePath(QStringLiteral("安装工具.sh")));

    AboutDialog about;
    about.exec();
    return allSaved ? 0 : 1;
}

#include "frame_screenshots.moc"
