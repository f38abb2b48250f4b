// Shows the main window's chat page as the root window opens the window (through the window
// registry) for the demo account signed in against a devserver of its own, with a mosquitto
// broker of its own for the push channel, and saves it as PNGs under build/screenshots/:
//   chat_session      the recent-sessions tab with the one-to-one chat with 李四 open, whose
//                     newest rows are a text, an emoticon and a file sent from the window and a
//                     message of 李四's that came through the push channel;
//   chat_upload_popup the chat-upload pop-up beside the upload button while a folder of several
//                     files uploads into that chat (its blocks held back on the devserver);
//   chat_upload_failed the line under the chat, the pop-up closed, after a file's upload was
//                     refused (answered 5000);
//   chat_paste_note   the note over the message box after a paste too long for one message.
// Run it under a real X server: xvfb-run -a mainwindowchat_screenshots
#include "ApplicationLook.h"
#include "ChatComposerEdit.h"
#include "ChatPageTestSteps.h"
#include "ChatSessionObjects.h"
#include "ChatUpLoadDlg.h"
#include "CircleDiskDialog.h"
#include "DemoAccounts.h"
#include "DialogAutoAnswer.h"
#include "ExpressionModel.h"
#include "FileDialogChoice.h"
#include "FileTransferTaskQueue.h"
#include "IMUpLoadButton.h"
#include "MQTTMessageHandle.h"
#include "MainWindowRegistration.h"
#include "MainWindowScreens.h"
#include "MainWindowTestSteps.h"
#include "MetaTypes.h"
#include "MosquittoProcess.h"
#include "RecentSessionModel.h"
#include "ScreenshotSaver.h"
#include "SessionFixture.h"
#include "SessionModel.h"
#include "SessionTableView.h"
#include "TestFiles.h"
#include "TransferSessionObjects.h"
#include "UserManager.h"
#include "VekApplication.h"
#include "ui_CloudDiskWidget.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextStream>
#include <QUrl>

using namespace ChatPageSteps;

namespace {

const QString kUserId = QString::fromLatin1(DemoAccounts::DemoUserId);
const QString kLisiId = QString::fromLatin1(DemoAccounts::ColleagueUserId);
const qint64 kBlock = 2097152;

const QString kSentText = QStringLiteral("李四你好，下周一的项目评审会材料我已经整理好了，稍后发给你。");
// The emoticon of the panel's first cell, as it is sent.
const QString kEmoticonCode = QStringLiteral("/微笑");
const QString kSentFile = QStringLiteral("项目评审会议纪要.docx");
const QString kPushedText = QStringLiteral("收到，谢谢！我看完后把修改意见发给你。");
const QString kFolderName = QStringLiteral("评审资料");

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

FileTransferTaskQueue *queue()
{
    return UserManager::sharedInstance()->transferTaskQueue();
}

// Content the server has never seen (else the upload would complete at once).
QString newFile(const QString &folder, const QString &name, qint64 size)
{
    static quint32 seed = 9100;
    QByteArray bytes(int(size), Qt::Uninitialized);
    quint32 state = ++seed * 2654435761u;
    for (char &byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    return gTestWriteFile(folder, name, bytes);
}

QString plain(const QVariant &content)
{
    return QUrl::fromPercentEncoding(content.toString().toUtf8());
}

// The messages the chat view lists (not its date rows nor the "more" row), oldest first.
QList<QVariantMap> shownMessages(const CircleDiskDialog &window)
{
    QList<QVariantMap> messages;
    const SessionModel *model = window._sessionModel;
    for (int row = 0; model && row < model->rowCount(); ++row) {
        const QVariantMap map = model->rowAt(row).toMap();
        if (map.contains(QStringLiteral("from_user_id")))
            messages.append(map);
    }
    return messages;
}

bool hasAttachment(const QVariantMap &message, const QString &fileName)
{
    const QString base = QFileInfo(fileName).completeBaseName();
    for (const QVariant &item : message.value(QStringLiteral("attachment")).toList()) {
        const QString name = item.toMap().value(QStringLiteral("name")).toString();
        if (name == fileName || name == base)
            return true;
    }
    return false;
}

// The four newest messages are the ones this program made, in the order it made them.
bool newestRowsArrived(const CircleDiskDialog &window)
{
    const QList<QVariantMap> messages = shownMessages(window);
    if (messages.size() < 4 || window._sessionModel->isBusy())
        return false;
    const QVariantMap text = messages.at(messages.size() - 4);
    const QVariantMap emoticon = messages.at(messages.size() - 3);
    const QVariantMap file = messages.at(messages.size() - 2);
    const QVariantMap pushed = messages.last();
    const auto from = [](const QVariantMap &message) { return message.value(QStringLiteral("from_user_id")).toString(); };
    return from(text) == kUserId && plain(text.value(QStringLiteral("content"))) == kSentText
        && from(emoticon) == kUserId && plain(emoticon.value(QStringLiteral("content"))) == kEmoticonCode
        && from(file) == kUserId && hasAttachment(file, kSentFile) && from(pushed) == kLisiId
        && plain(pushed.value(QStringLiteral("content"))) == kPushedText;
}

// As the root window wires the login's push channel once a login has finished.
bool wirePushChannel()
{
    UserManager *session = UserManager::sharedInstance();
    auto *handler = qobject_cast<MQTTMessageHandle *>(session->pushMessageHandler());
    if (!handler)
        return gTestScreenshotFailed(QStringLiteral("the session has no push channel"));
    QObject::connect(handler, SIGNAL(newMqttMsgArrived(QVariantList)), session, SLOT(mqttMsgArrived(QVariantList)));
    QMetaObject::invokeMethod(handler, "startMQTTService");
    if (!gTestWaitFor([handler] { return handler->isSubscribed(); }))
        return gTestScreenshotFailed(QStringLiteral("the push channel did not subscribe"));
    return true;
}

// A few older chats of demo's, so the list the chat with 李四 heads looks lived in.
bool storeOlderSessions(CircleDiskDialog &window)
{
    const quint32 now = nowSeconds();
    QList<RecentSessionRecord> records{recentRecord(QStringLiteral("114"), QStringLiteral("张伟"), 2, now - 900),
                                       recentRecord(QString::fromLatin1(DemoAccounts::MultiUserIdMain),
                                                    QStringLiteral("王五"), 0, now - 7200)};
    const QModelIndex product = discussionNamed(window, QString::fromUtf8(DemoAccounts::ProductDiscussionName));
    if (product.isValid()) {
        const QVariantMap map = product.data(ItemDataRole::RowMap).toMap();
        records.insert(1, recentRecord(map.value(QStringLiteral("id")).toString(), map.value(QStringLiteral("name")).toString(),
                                       0, now - 3600, map.value(QStringLiteral("owner_id")).toString(),
                                       map.value(QStringLiteral("type")).toInt(),
                                       map.value(QStringLiteral("circle_id")).toString()));
    }
    if (!storeRecent(records))
        return gTestScreenshotFailed(QStringLiteral("the older recent sessions were not stored"));
    window._recentSessionModel->reloadSessions();
    return gTestWaitFor([&window] { return !window._recentSessionModel->isLoading(); });
}

// 发送本地文件 with the file chosen in its chooser.
void sendLocalFile(CircleDiskDialog &window, const QString &file)
{
    DialogAutoAnswer::Scope chosen([&file](QDialog *dialog) {
        auto *chooser = qobject_cast<QFileDialog *>(dialog);
        if (!chooser)
            return int(QDialog::Rejected);
        gTestChooseFilesInFileDialog(chooser, {file});
        return int(QDialog::Accepted);
    });
    window.selectLocalFile();
}

bool sendComposed(CircleDiskDialog &window, const std::function<void()> &compose, const QString &what)
{
    compose();
    window.sendMessage();
    if (!window._ui->_contentTextBrowser->toPlainText().isEmpty())
        return gTestScreenshotFailed(QStringLiteral("the composer kept the %1 after sending").arg(what));
    return true;
}

bool shootSession(CircleDiskDialog &window, SessionFixture &fixture, const QTemporaryDir &local)
{
    Ui::CloudDiskWidget &ui = *window._ui;
    window.chatBtnClicked();
    if (!waitChatPageReady(window))
        return gTestScreenshotFailed(QStringLiteral("the chat page's lists did not load"));
    if (!storeOlderSessions(window))
        return false;

    // 李四 is one of demo's frequent contacts.
    const QModelIndex lisi = frequentContact(window, kLisiId);
    if (!lisi.isValid())
        return gTestScreenshotFailed(QStringLiteral("李四 is not among the frequent contacts"));
    window.contectorClicked(lisi);
    if (!waitSessionOpen(window, kLisiId) || !gTestWaitFor([&window] { return !window._sessionModel->isBusy(); }))
        return gTestScreenshotFailed(QStringLiteral("the chat with 李四 did not open"));

    // A text, then an emoticon picked from the panel.
    if (!sendComposed(window, [&ui] { ui._contentTextBrowser->insertPlainText(kSentText); }, QStringLiteral("text")))
        return false;
    if (!gTestWaitFor([&window] { return !window._sessionModel->isBusy(); }))
        return gTestScreenshotFailed(QStringLiteral("the text was not sent"));
    const bool emoticonSent = sendComposed(
        window,
        [&window] {
            window.showSelectExpressionDlg();
            window.selectExpression(window._expressionModel->index(0, 0));
        },
        QStringLiteral("emoticon"));
    if (!emoticonSent)
        return false;
    if (window._expressionView && window._expressionView->isVisible())
        return gTestScreenshotFailed(QStringLiteral("the emoticon panel stayed open"));
    if (!gTestWaitFor([&window] { return !window._sessionModel->isBusy(); }))
        return gTestScreenshotFailed(QStringLiteral("the emoticon was not sent"));

    // A file chosen in the chooser; it is sent into the chat once it is up.
    const QString file = newFile(local.path(), kSentFile, 48 * 1024);
    if (file.isEmpty())
        return gTestScreenshotFailed(QStringLiteral("%1 could not be written").arg(kSentFile));
    sendLocalFile(window, file);
    const auto fileShown = [&window] {
        const QList<QVariantMap> messages = shownMessages(window);
        return !messages.isEmpty() && hasAttachment(messages.last(), kSentFile);
    };
    if (!gTestWaitFor(fileShown))
        return gTestScreenshotFailed(QStringLiteral("%1 did not reach the chat").arg(kSentFile));
    // The pop-up the upload showed goes after its three seconds.
    if (!gTestWaitFor([&window] { return !window._chatUploadDialog->isVisible() && window._ui->_upLoadQueueBtn->isHidden(); }))
        return gTestScreenshotFailed(QStringLiteral("the chat-upload pop-up or its button stayed"));

    // 李四 answers: the message comes through the push channel.
    const QVariantMap posted = fixture.server().admin(
        QStringLiteral("chat_message"),
        {{QStringLiteral("from_user_id"), kLisiId}, {QStringLiteral("user_id"), kUserId}, {QStringLiteral("content"), kPushedText}});
    if (posted.value(QStringLiteral("id")).toString().isEmpty())
        return gTestScreenshotFailed(QStringLiteral("the devserver did not take 李四's message"));
    if (!gTestWaitFor([&window] { return newestRowsArrived(window); })) {
        for (const QVariantMap &message : shownMessages(window).mid(qMax(0, shownMessages(window).size() - 5)))
            out() << "  row from " << message.value(QStringLiteral("from_user_id")).toString() << ": "
                  << plain(message.value(QStringLiteral("content"))) << "\n";
        out().flush();
        return gTestScreenshotFailed(QStringLiteral("the newest rows of the chat are not the four expected"));
    }

    // The recent list shown, the chat with 李四 at its top.
    window.sessionBtnClicked();
    if (!gTestWaitFor([&window] {
            return !window._recentSessionModel->isLoading() && window._recentSessionModel->rowCount() > 0
                && window._recentSessionModel->index(0, 0).data(ItemDataRole::RowId).toString() == kLisiId;
        }))
        return gTestScreenshotFailed(QStringLiteral("the chat with 李四 is not first in the recent list"));

    // The view scrolls itself down on timers after a load; then it must rest at its bottom.
    gTestSettle(1500);
    window.resizeRowsToContents();
    ui._chatTableView->scrollToBottom();
    gTestSettle(800);
    QScrollBar *bar = ui._chatTableView->verticalScrollBar();
    if (!gTestWaitFor([bar] { return bar->value() == bar->maximum(); }))
        return gTestScreenshotFailed(QStringLiteral("the chat view is not at its bottom"));
    out() << "recent rows:";
    for (int row = 0; row < window._recentSessionModel->rowCount(); ++row)
        out() << " " << window._recentSessionModel->index(row, 0).data(ItemDataRole::RowMap).toMap().value(QStringLiteral("name")).toString();
    out() << "\n";
    out().flush();
    return gTestSaveScreenshot(&window, QStringLiteral("chat_session"));
}

bool shootUploadPopup(CircleDiskDialog &window, SessionFixture &fixture, const QTemporaryDir &local)
{
    // Each showing of the pop-up hides it three seconds later, also a showing that was ended
    // early: the one for the file sent before must have run out before the folder's showing.
    gTestSettle(3500);
    // A folder of several files: two blocks go up, then the server holds the rest.
    const QString folder = QDir(local.path()).filePath(kFolderName);
    const QList<std::pair<QString, qint64>> files{{QStringLiteral("评审议程.docx"), 3 * kBlock + 4100},
                                                   {QStringLiteral("预算明细.xlsx"), 4 * kBlock + 900},
                                                   {QStringLiteral("架构设计说明.pdf"), 5 * kBlock + 12000},
                                                   {QStringLiteral("演示文稿.pptx"), 6 * kBlock + 333},
                                                   {QStringLiteral("测试报告.txt"), 3 * kBlock + 77}};
    for (const auto &entry : files) {
        if (newFile(folder, entry.first, entry.second).isEmpty())
            return gTestScreenshotFailed(QStringLiteral("%1 could not be written").arg(entry.first));
    }
    const QString blocks = QStringLiteral("/pda/%1/fcommon/upload/*").arg(kUserId);
    fixture.server().admin(QStringLiteral("fault/clear"));
    fixture.server().admin(QStringLiteral("fault"), {{"path", blocks}, {"method", "POST"}, {"delay_ms", 600000}});
    fixture.server().admin(QStringLiteral("fault"),
                           {{"path", blocks}, {"method", "POST"}, {"delay_ms", 1}, {"times", 2}});

    IMUpLoadButton *button = window._ui->_upLoadQueueBtn;
    QueueLog log;
    {
        DialogAutoAnswer::Scope chosen([&folder](QDialog *dialog) {
            auto *chooser = qobject_cast<QFileDialog *>(dialog);
            if (!chooser)
                return int(QDialog::Rejected);
            gTestChooseInFileDialog(chooser, folder);
            return int(QDialog::Accepted);
        });
        window.selectLocalFolder();
    }
    // The folder is one row of the pop-up: its files are queued and none has ended.
    QSet<QString> queued;
    QStringList ended;
    const auto folderRunning = [&] {
        queued.clear();
        ended.clear();
        for (const FileTransferTask &task : log.tasks) {
            if (task.type != FileTransferTask::Upload || task.pid.isEmpty() || task.uid != kLisiId)
                continue;
            queued.insert(task.id);
            if (FileTransferTask::isFinishedState(task.state))
                ended << QStringLiteral("%1 (state %2)").arg(QFileInfo(task.path).fileName()).arg(task.state);
        }
        return !queued.isEmpty() && ended.isEmpty();
    };
    if (!gTestWaitFor([&] { return folderRunning() && button->uploadCount() >= 1 && window._chatUploadDialog->isVisible(); }))
        return gTestScreenshotFailed(
            QStringLiteral("the pop-up did not show the folder uploading (pop-up %1, button count %2, %3 files queued, ended: %4)")
                .arg(window._chatUploadDialog->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"))
                .arg(button->uploadCount())
                .arg(queued.size())
                .arg(ended.join(QStringLiteral(", "))));
    // The pop-up stays three seconds from the folder's first report: a little progress, then
    // the picture.
    gTestSettle(700);
    if (!window._chatUploadDialog->isVisible())
        return gTestScreenshotFailed(QStringLiteral("the pop-up went before its picture"));
    out() << "upload button: " << button->text() << "; pop-up at " << window._chatUploadDialog->x() << ","
          << window._chatUploadDialog->y() << " size " << window._chatUploadDialog->width() << "x"
          << window._chatUploadDialog->height() << "; button at "
          << button->mapTo(&window, QPoint(0, 0)).x() << "," << button->mapTo(&window, QPoint(0, 0)).y() << " size "
          << button->width() << "x" << button->height() << "\n";
    out().flush();
    return gTestSaveScreenshot(&window, QStringLiteral("chat_upload_popup"));
}

bool shootUploadFailure(CircleDiskDialog &window, SessionFixture &fixture, const QTemporaryDir &local)
{
    // The folder of the picture before goes; then a file's upload is refused.
    queue()->cancelTasks([](const FileTransferTask &) { return true; });
    fixture.server().admin(QStringLiteral("fault/clear"));
    IMUpLoadButton *button = window._ui->_upLoadQueueBtn;
    if (!gTestWaitFor([button] { return !queue()->hasRunningLoaders() && button->isHidden(); }))
        return gTestScreenshotFailed(QStringLiteral("the folder's uploads did not end"));
    const QString file = newFile(local.path(), QStringLiteral("聊天附件.bin"), 64 * 1024);
    if (file.isEmpty())
        return gTestScreenshotFailed(QStringLiteral("聊天附件.bin could not be written"));
    const QString blocks = QStringLiteral("/pda/%1/fcommon/upload/*").arg(kUserId);
    fixture.server().admin(QStringLiteral("fault/clear"));
    fixture.server().admin(QStringLiteral("fault"), {{"path", blocks},
                                                     {"method", "POST"},
                                                     {"result", 5000},
                                                     {"message", QStringLiteral("存储服务暂不可用")}});
    QueueLog log;
    sendLocalFile(window, file);
    if (log.uploadEnd(QDir::toNativeSeparators(file)).state != FileTransferTask::Failed)
        return gTestScreenshotFailed(QStringLiteral("the refused upload did not fail"));
    if (!gTestWaitFor([button] { return button->failedCount() == 1; }))
        return gTestScreenshotFailed(QStringLiteral("the line under the chat does not tell the failure"));
    fixture.server().admin(QStringLiteral("fault/clear"));
    window._chatUploadDialog->hide();
    gTestSettle(300);
    out() << "upload line: " << button->failureText() << " | " << button->text() << "\n";
    out().flush();
    return gTestSaveScreenshot(&window, QStringLiteral("chat_upload_failed"));
}

bool shootPasteNote(CircleDiskDialog &window)
{
    ChatComposerEdit *composer = window._ui->_contentTextBrowser;
    composer->clear();
    composer->insertPlainText(QStringLiteral("这段话之后粘贴了一份过长的日志"));
    composer->setFocus();
    QGuiApplication::clipboard()->setText(QStringLiteral("中").repeated(760000));
    composer->paste();
    auto *note = composer->findChild<QLabel *>(QStringLiteral("_composerNote"));
    if (!note || !note->isVisible())
        return gTestScreenshotFailed(QStringLiteral("the refused paste shows no note"));
    gTestSettle(300);
    out() << "paste note: " << note->text() << " at " << note->x() << "," << note->y() << " size " << note->width()
          << "x" << note->height() << "\n";
    out().flush();
    return gTestSaveScreenshot(&window, QStringLiteral("chat_paste_note"));
}

} // namespace

int main(int argc, char *argv[])
{
    VekApplication application(argc, argv);
    gAppRegisterMetaTypes();
    gAppApplyApplicationLook(application);
    gAppRegisterMainWindow();
    // The transfer queue and the push channel are per-login objects.
    gAppRegisterTransferSessionObjects();
    gAppRegisterChatSessionObjects();
    // Declared first, so it stops after the session and its devserver.
    MosquittoProcess broker;
    QString error;
    if (!broker.start(&error)) {
        gTestScreenshotFailed(QStringLiteral("mosquitto did not start: %1").arg(error));
        return 1;
    }
    SessionFixture fixture;
    fixture.server().setMqttUrl(broker.url());
    QTemporaryDir local;
    const bool saved = gTestShootMainWindow(fixture, [&](CircleDiskDialog &window) {
        if (!queue())
            return gTestScreenshotFailed(QStringLiteral("the session has no transfer queue"));
        window.activateWindow();
        const bool shot = wirePushChannel() && shootSession(window, fixture, local)
            && shootUploadPopup(window, fixture, local) && shootUploadFailure(window, fixture, local)
            && shootPasteNote(window);
        // Nothing held runs on after the pictures.
        queue()->cancelTasks([](const FileTransferTask &) { return true; });
        fixture.server().admin(QStringLiteral("fault/clear"));
        gTestWaitFor([] { return !queue()->hasRunningLoaders(); });
        return shot;
    });
    return saved ? 0 : 1;
}
