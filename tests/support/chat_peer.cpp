// vek_chat_peer: one chat client for the end-to-end chat tests, driven by ChatPeerProcess.
// It signs in to a devserver as one account, runs the login's push channel and keeps one
// SessionModel, and does with a box list what the main window does: a box of the open chat
// reloads that chat's newest page.
//
//     vek_chat_peer <server host> <account> <password>
//
// Commands come on stdin, one JSON object a line:
//     {"cmd":"open","session":"102","discussion":false}   first page of a chat (a discussion's
//                                                          command also names its "owner_id";
//                                                          "name" the name the chat is shown by)
//     {"cmd":"send","text":"…"}                             a text into the open chat, with
//                                                          "files" and "folders" (ids) if given
//     {"cmd":"rows"}                                        report the rows now
//     {"cmd":"view"}                                        show the chat in a message view (before "open")
//     {"cmd":"viewText"}                                    report what the view shows
//     {"cmd":"saveAs","row":r,"card":c,"dir":"…"}           另存为 of an attachment card into the folder
//     {"cmd":"update","row":r,"card":c,"file":"…"}          更新文件 of a card with the local file
//     {"cmd":"shot","name":"…"}                             a screenshot of the view (gTestSaveScreenshot)
//     {"cmd":"quit"}                                        (so does the end of stdin)
// Events go to stdout, one JSON object a line:
//     {"event":"ready"}                 signed in, push channel started
//     {"event":"subscribed"}            each time the channel is subscribed again
//     {"event":"unsubscribed"}          each time it has lost its subscription
//     {"event":"box","list":[…]}        each box list the channel hands on
//     {"event":"rows","messages":[…],"name":"…"}   the message rows in row order, after every
//                                       change, and the name of the open chat
//     {"event":"sent"}                  a send has ended (its row is there, or its failed row)
//     {"event":"view","rows":[…]}       per model row: "kind" ("dateTime", "0" another's, "2" own),
//                                       "text" (each emoticon picture as its code), "images",
//                                       "cards" ([{"name","buttons":[texts]}])
//     {"event":"saved","path":"…","error":"…"}   a save-as has ended
//     {"event":"updated","error":"…"}            an update has ended ("" when it succeeded)
//     {"event":"shot","saved":bool}
// Everything else (the log) goes to stderr.
#include "AppPaths.h"
#include "AppSettings.h"
#include "ChatAttachmentInfo.h"
#include "ChatSessionObjects.h"
#include "ChatShownText.h"
#include "ChatTextBrowser.h"
#include "DialogAutoAnswer.h"
#include "FileTransferTaskQueue.h"
#include "FrameLook.h"
#include "IMDownLoadButton.h"
#include "IMPreviewButton.h"
#include "IMUpdateButton.h"
#include "MQTTMessageHandle.h"
#include "SessionFixture.h"
#include "ScreenshotSaver.h"
#include "SessionModel.h"
#include "SessionServices.h"
#include "SessionTableView.h"
#include "TransferSessionObjects.h"
#include "UserManager.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

const int kPollMs = 50;

void say(const QVariantMap &event)
{
    const QByteArray line = QJsonDocument::fromVariant(event).toJson(QJsonDocument::Compact) + '\n';
    fwrite(line.constData(), 1, size_t(line.size()), stdout);
    fflush(stdout);
}

// The ids as the model sends cloud items: maps with an "id".
QVariantList itemsOf(const QVariant &ids)
{
    QVariantList items;
    for (const QVariant &id : ids.toList())
        items.append(QVariantMap{{QStringLiteral("id"), id.toString()}});
    return items;
}

// Answers the view's folder or file chooser with a path, as a user picks it.
int choose(QDialog *dialog, const QString &path)
{
    auto *chooser = qobject_cast<QFileDialog *>(dialog);
    if (!chooser) {
        qWarning() << "unexpected dialog" << dialog->metaObject()->className() << dialog->windowTitle();
        return 0;
    }
    const QFileInfo chosen(path);
    chooser->setDirectory(chosen.absolutePath());
    if (auto *nameEdit = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        nameEdit->setText(chosen.fileName());
    dialog->accept();
    return QDialog::Rejected; // the chooser's own accept() has answered
}

class ChatPeer : public QObject
{
    Q_OBJECT
public:
    explicit ChatPeer(MQTTMessageHandle *handler)
        : _handler(handler)
        , _input(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&_input, &QSocketNotifier::activated, this, &ChatPeer::readCommands);
        connect(handler, &MQTTMessageHandle::newMqttMsgArrived, this, &ChatPeer::boxesArrived);
        // Row changes come in bursts (a date row and its message): one report after each burst.
        _rowsReport.setSingleShot(true);
        _rowsReport.setInterval(0);
        connect(&_rowsReport, &QTimer::timeout, this, &ChatPeer::reportRows);
        for (auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(&_model, changed, &_rowsReport, qOverload<>(&QTimer::start));
        connect(&_model, &QAbstractItemModel::modelReset, &_rowsReport, qOverload<>(&QTimer::start));
        // Neither the channel nor the model tells when it is subscribed or done with a send.
        connect(&_poll, &QTimer::timeout, this, &ChatPeer::poll);
        _poll.start(kPollMs);
    }

private:
    void readCommands()
    {
        char chunk[4096];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            QCoreApplication::quit();
            return;
        }
        _buffer.append(chunk, int(got));
        for (int end = _buffer.indexOf('\n'); end >= 0; end = _buffer.indexOf('\n')) {
            const QByteArray line = _buffer.left(end);
            _buffer.remove(0, end + 1);
            run(QJsonDocument::fromJson(line).toVariant().toMap());
        }
    }

    void run(const QVariantMap &command)
    {
        const QString name = command.value(QStringLiteral("cmd")).toString();
        if (name == QLatin1String("open")) {
            _sessionId = command.value(QStringLiteral("session")).toString();
            _discussion = command.value(QStringLiteral("discussion")).toBool();
            // As the chat page opens a chat: the session map, an emptied view, the first page.
            QVariantMap session{{QStringLiteral("id"), _sessionId}};
            if (_discussion)
                session.insert(QStringLiteral("owner_id"), command.value(QStringLiteral("owner_id")).toString());
            if (command.contains(QStringLiteral("name")))
                session.insert(QStringLiteral("name"), command.value(QStringLiteral("name")).toString());
            _model.setSessionMap(session);
            _model.clear();
            if (_view)
                _view->resetSession();
            _model.loadMessages(_sessionId, 0, false, _discussion, 0);
        } else if (name == QLatin1String("send")) {
            _model.sendMessage(command.value(QStringLiteral("text")).toString(),
                               itemsOf(command.value(QStringLiteral("files"))),
                               itemsOf(command.value(QStringLiteral("folders"))), _discussion, 3);
            _sending = true;
        } else if (name == QLatin1String("rows")) {
            reportRows();
        } else if (name == QLatin1String("view")) {
            showView();
        } else if (name == QLatin1String("viewText")) {
            reportView();
        } else if (name == QLatin1String("saveAs")) {
            saveAs(command);
        } else if (name == QLatin1String("update")) {
            update(command);
        } else if (name == QLatin1String("shot")) {
            const bool saved = _view && gTestSaveScreenshot(_view.get(), command.value(QStringLiteral("name")).toString());
            say({{QStringLiteral("event"), QStringLiteral("shot")}, {QStringLiteral("saved"), saved}});
        } else if (name == QLatin1String("quit")) {
            QCoreApplication::quit();
        } else {
            qWarning() << "unknown command:" << command;
        }
    }

    // What the main window does with a box list: the open chat's box reloads its newest page.
    void boxesArrived(const QVariantList &boxes)
    {
        say({{QStringLiteral("event"), QStringLiteral("box")}, {QStringLiteral("list"), boxes}});
        for (const QVariant &entry : boxes) {
            const QVariantMap box = entry.toMap();
            if (_sessionId.isEmpty() || sessionOf(box) != _sessionId)
                continue;
            _model.reloadLatestMessages(_sessionId, 0, _discussion, box.value(QStringLiteral("new_count")).toInt(),
                                        false);
        }
    }

    QString sessionOf(const QVariantMap &box) const
    {
        if (_discussion)
            return box.value(QStringLiteral("discussion")).toMap().value(QStringLiteral("id")).toString();
        return box.value(QStringLiteral("message")).toMap().value(QStringLiteral("from_user_id")).toString();
    }

    void reportRows()
    {
        QVariantList messages;
        for (int row = 0; row < _model.rowCount(); ++row) {
            const QVariantMap map = _model.rowAt(row).toMap();
            if (map.contains(QStringLiteral("dateTime")))
                continue; // the load-more row and the date rows
            messages.append(QVariantMap{{QStringLiteral("id"), map.value(QStringLiteral("id"))},
                                        {QStringLiteral("time"), map.value(QStringLiteral("time"))},
                                        {QStringLiteral("from_user_id"), map.value(QStringLiteral("from_user_id"))},
                                        {QStringLiteral("content"), map.value(QStringLiteral("content"))}});
        }
        say({{QStringLiteral("event"), QStringLiteral("rows")},
             {QStringLiteral("messages"), messages},
             {QStringLiteral("name"), _model.sessionMap().value(QStringLiteral("name"))}});
    }

    // The chat page's message view over the model; its cards use the login's transfer queue.
    void showView()
    {
        if (_view)
            return;
        _view = std::make_unique<SessionTableView>();
        _view->resize(660, 600); // room for the 645-px result bar at (6, 6), as on the chat page
        _view->setModel(&_model);
        _view->show();
    }

    QWidget *cardOf(const QVariantMap &command) const
    {
        if (!_view)
            return nullptr;
        QWidget *row = _view->indexWidget(_model.index(command.value(QStringLiteral("row")).toInt(), 1));
        if (!row)
            return nullptr;
        return row->findChildren<QWidget *>(QStringLiteral("attachWidget"))
            .value(command.value(QStringLiteral("card")).toInt());
    }

    void reportView()
    {
        QVariantList rows;
        for (int row = 0; _view && row < _model.rowCount(); ++row) {
            const QVariantMap map = _model.rowAt(row).toMap();
            QVariantMap shown;
            if (map.contains(QStringLiteral("dateTime"))) {
                shown.insert(QStringLiteral("kind"), QStringLiteral("dateTime"));
                shown.insert(QStringLiteral("text"), map.value(QStringLiteral("dateTime")));
                rows.append(shown);
                continue;
            }
            const bool own = map.value(QStringLiteral("from_user_id")).toString() == gAppCurrentUserId();
            shown.insert(QStringLiteral("kind"), own ? QStringLiteral("2") : QStringLiteral("0"));
            QWidget *widget = _view->indexWidget(_model.index(row, 1));
            int pictures = 0;
            if (auto *browser = widget ? widget->findChild<ChatTextBrowser *>() : nullptr)
                shown.insert(QStringLiteral("text"), gTestShownChatText(browser->document(), &pictures));
            shown.insert(QStringLiteral("images"), pictures);
            QVariantList cards;
            const QList<QWidget *> attachments =
                widget ? widget->findChildren<QWidget *>(QStringLiteral("attachWidget")) : QList<QWidget *>();
            for (QWidget *card : attachments) {
                QString cardName;
                QStringList buttons;
                for (QPushButton *button : card->findChildren<QPushButton *>()) {
                    if (button->text().isEmpty() || !button->isVisibleTo(card))
                        continue;
                    if (qobject_cast<IMPreviewButton *>(button))
                        cardName = button->text();
                    else
                        buttons << button->text();
                }
                cards.append(QVariantMap{{QStringLiteral("name"), cardName.replace(QStringLiteral("&&"), QStringLiteral("&"))},
                                         {QStringLiteral("buttons"), buttons}});
            }
            shown.insert(QStringLiteral("cards"), cards);
            rows.append(shown);
        }
        say({{QStringLiteral("event"), QStringLiteral("view")}, {QStringLiteral("rows"), rows}});
    }

    void saveAs(const QVariantMap &command)
    {
        QWidget *card = cardOf(command);
        auto *button = card ? card->findChild<IMDownLoadButton *>() : nullptr;
        FileTransferTaskQueue *queue = SessionServices::installed()->transferTaskQueue();
        if (!button || !queue) {
            say({{QStringLiteral("event"), QStringLiteral("saved")}, {QStringLiteral("error"), QStringLiteral("no save-as")}});
            return;
        }
        const QStringList info = gAppAttachmentInfo(button);
        // One answer per command: the first download of this attachment that ends, or its failure.
        auto answered = std::make_shared<bool>(false);
        auto done = [answered](const QString &path, const QString &error) {
            if (*answered)
                return;
            *answered = true;
            say({{QStringLiteral("event"), QStringLiteral("saved")},
                 {QStringLiteral("path"), path},
                 {QStringLiteral("error"), error}});
        };
        connect(queue, &FileTransferTaskQueue::downloadFinish, button, [info, done](const FileTransferTask &task) {
            if (task.type != FileTransferTask::Download || !gAppTaskBelongsToAttachment(task, info))
                return;
            if (task.state == FileTransferTask::Done)
                done(task.path, QString());
            else if (task.state == FileTransferTask::Failed)
                done(task.path, task.error_desc.isEmpty() ? QStringLiteral("failed") : task.error_desc);
        });
        connect(button, &IMDownLoadButton::fileDownloadFailed, button, [done](const FileTransferTask &task) {
            done(QString(), task.error_desc.isEmpty() ? QStringLiteral("failed") : task.error_desc);
        });
        const QString folder = command.value(QStringLiteral("dir")).toString();
        DialogAutoAnswer::Scope answer([folder](QDialog *dialog) { return choose(dialog, folder); });
        button->click();
    }

    void update(const QVariantMap &command)
    {
        QWidget *card = cardOf(command);
        auto *button = card ? card->findChild<IMUpdateButton *>() : nullptr;
        if (!button) {
            say({{QStringLiteral("event"), QStringLiteral("updated")}, {QStringLiteral("error"), QStringLiteral("no update")}});
            return;
        }
        connect(button, &IMUpdateButton::updateToCloudDiskReturnSignal, button,
                [](const QString &error) {
                    say({{QStringLiteral("event"), QStringLiteral("updated")}, {QStringLiteral("error"), error}});
                },
                Qt::UniqueConnection);
        const QString file = command.value(QStringLiteral("file")).toString();
        DialogAutoAnswer::Scope answer([file](QDialog *dialog) { return choose(dialog, file); });
        button->click();
    }

    void poll()
    {
        const bool subscribed = _handler && _handler->isSubscribed();
        if (subscribed != _subscribed)
            say({{QStringLiteral("event"), subscribed ? QStringLiteral("subscribed") : QStringLiteral("unsubscribed")}});
        _subscribed = subscribed;
        if (_sending && !_model.isBusy()) {
            _sending = false;
            say({{QStringLiteral("event"), QStringLiteral("sent")}});
        }
    }

    QPointer<MQTTMessageHandle> _handler;
    SessionModel _model;
    std::unique_ptr<SessionTableView> _view; // before the model goes
    QSocketNotifier _input;
    QByteArray _buffer;
    QTimer _rowsReport;
    QTimer _poll;
    QString _sessionId;
    bool _discussion = false;
    bool _subscribed = false;
    bool _sending = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv); // the model's error boxes are widgets
    gAppInstallFonts();
    if (argc != 4) {
        fprintf(stderr, "usage: vek_chat_peer <server host> <account> <password>\n");
        return 2;
    }
    // The per-user stores and the sync folder in temporary folders (under the TMPDIR the
    // test gave this peer).
    SessionFixture session;
    gAppSetServerHost(QString::fromLocal8Bit(argv[1]));
    gAppRegisterChatSessionObjects();
    gAppRegisterTransferSessionObjects(); // the login's transfer queue, for the view's cards
    if (!session.signIn(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]))) {
        qCritical() << "the login failed";
        return 1;
    }
    auto *handler = qobject_cast<MQTTMessageHandle *>(SessionServices::installed()->pushMessageHandler());
    if (!handler) {
        qCritical() << "the login has no push handler";
        return 1;
    }
    ChatPeer peer(handler);
    // As the root window does after a login.
    handler->startMQTTService();
    say({{QStringLiteral("event"), QStringLiteral("ready")}});
    return app.exec();
}

#include "chat_peer.moc"
