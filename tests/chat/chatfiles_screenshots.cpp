// Shows the chat upload popup in a plain window above a stand-in of the chat page's upload
// button while a folder of three files and two files upload: the queue's reports come from a
// transfer queue of a local user database (no server), as the engine sends them, over two
// seconds so that the progress lines and the speeds move. Saves
// build/screenshots/chat_upload_list.png; exits with 0 only when the popup shows three rows.
// Run it under a real X server: xvfb-run -a chatfiles_screenshots
#include "AppPaths.h"
#include "ChatUpLoadDlg.h"
#include "ChatUploadModel.h"
#include "FakeSessionServices.h"
#include "FileTransferTaskQueue.h"
#include "FrameLook.h"
#include "IMUpLoadButton.h"
#include "MetaTypes.h"
#include "NetTestEnvironment.h"
#include "ScreenshotSaver.h"
#include "UserDatabase.h"

#include <QApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

FileTransferTask upload(const QString &name, const QString &pid, qint64 size, quint32 created)
{
    FileTransferTask task;
    task.id = QStringLiteral("%1#%2").arg(created).arg(name);
    task.pid = pid;
    task.sessionid = QStringLiteral("S1|%1").arg(created);
    task.path = QStringLiteral("/home/demo/文档/%1").arg(name);
    task.type = FileTransferTask::Upload;
    task.state = FileTransferTask::Running;
    task.file_size = size;
    task.file_checksum = QStringLiteral("c");
    task.created = created;
    return task;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    gAppInstallFonts();
    gAppRegisterMetaTypes();
    NetTestEnvironment environment;
    QTemporaryDir sync;
    environment.user().setUid(QStringLiteral("102"));
    environment.user().setSyncDirPath(sync.path());
    gAppEnsureUserHiddenDir();
    gAppEnsureUserCacheDir();
    FakeSessionServices session;
    FileTransferTaskQueue queue(false);
    session.setTransferTaskQueue(&queue);

    QWidget window;
    window.setObjectName(QStringLiteral("chatPage"));
    window.setStyleSheet(QStringLiteral("#chatPage { background-color: #eef1f5; }"));
    window.resize(400, 450);
    auto *button = new IMUpLoadButton(&window);
    button->setGeometry(200, 400, 180, 28);
    auto *popup = new ChatUpLoadDlg(&window);
    popup->hide();
    // The main window's part: a new row places the popup above the button and shows it.
    QObject::connect(button, &IMUpLoadButton::uploadFileFromChat, popup, [&](const FileTransferTask &task) {
        if (!popup->addTask(task)) {
            popup->move(button->geometry().right() - 290, button->y() - popup->height() + 14);
            popup->showEx(0);
        }
        button->setText(QStringLiteral("上传列表  %1/%2").arg(popup->taskCount()).arg(popup->taskCount()));
    });
    window.show();

    const quint32 now = quint32(QDateTime::currentSecsSinceEpoch());
    const QString folder = QStringLiteral("S1|%1|项目资料").arg(now);
    FileTransferTaskList tasks{upload(QStringLiteral("季度报告终稿.docx"), QString(), 3400000, now - 120),
                               upload(QStringLiteral("产品图.png"), QString(), 820000, now - 60),
                               upload(QStringLiteral("项目资料/方案.pptx"), folder, 5200000, now),
                               upload(QStringLiteral("项目资料/预算.xlsx"), folder, 260000, now),
                               upload(QStringLiteral("项目资料/会议纪要.txt"), folder, 12000, now)};
    UserDatabase database;
    for (const FileTransferTask &task : qAsConst(tasks))
        database.insertTransferTask(task);
    // Two rounds of ten reports a second apart: the lines move on every 10th report.
    for (int round = 1; round <= 2; ++round) {
        for (int step = 1; step <= 10; ++step) {
            for (FileTransferTask &task : tasks) {
                task.file_transferred = task.file_size * (round * 30 + step * 2) / 100;
                database.updateTransferTask(task);
                emit queue.stateChanged(task);
            }
        }
        gTestSettle(1100);
    }
    gTestSettle(300);
    const bool rows = popup->isVisible() && popup->model()->rowCount() == 3;
    const bool saved = gTestSaveScreenshot(&window, QStringLiteral("chat_upload_list"));
    if (!rows)
        QTextStream(stderr) << "the popup does not show three rows\n";
    return rows && saved ? 0 : 1;
}
