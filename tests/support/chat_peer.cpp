// vek_chat_peer: one chat client for the end-to-end chat tests, driven by ChatPeerProcess.
// It signs in to a devserver as one account, runs the login's push channel and keeps one
// SessionModel, and does with a box list what the main window does: a box of the open chat
// reloads that chat's newest page.
//
//     vek_chat_peer <server host> <account> <password>
//
// Commands come on stdin, one JSON object a line:
//     {"cmd":"open","session":"102","discussion":false}   first page of a chat (a discussion's
//                                                          command also names its "owner_id")
//     {"cmd":"send","text":"…"}                             a text into the open chat
//     {"cmd":"rows"}                                        report the rows now
//     {"cmd":"quit"}                                        (so does the end of stdin)
// Events go to stdout, one JSON object a line:
//     {"event":"ready"}                 signed in, push channel started
//     {"event":"subscribed"}            each time the channel is subscribed again
//     {"event":"unsubscribed"}          each time it has lost its subscription
//     {"event":"box","list":[…]}        each box list the channel hands on
//     {"event":"rows","messages":[…]}   the message rows in row order, after every change
//     {"event":"sent"}                  a send has ended (its row is there, or its failed row)
// Everything else (the log) goes to stderr.
#include "AppSettings.h"
#include "ChatSessionObjects.h"
#include "MQTTMessageHandle.h"
#include "SessionFixture.h"
#include "SessionModel.h"
#include "SessionServices.h"
#include "UserManager.h"

#include <QApplication>
#include <QJsonDocument>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

const int kPollMs = 50;

void say(const QVariantMap &event)
{
    const QByteArray line = QJsonDocument::fromVariant(event).toJson(QJsonDocument::Compact) + '\n';
    fwrite(line.constData(), 1, size_t(line.size()), stdout);
    fflush(stdout);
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
            _model.setSessionMap(session);
            _model.clear();
            _model.loadMessages(_sessionId, 0, false, _discussion, 0);
        } else if (name == QLatin1String("send")) {
            _model.sendMessage(command.value(QStringLiteral("text")).toString(), {}, {}, _discussion, 3);
            _sending = true;
        } else if (name == QLatin1String("rows")) {
            reportRows();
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
        say({{QStringLiteral("event"), QStringLiteral("rows")}, {QStringLiteral("messages"), messages}});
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
    if (argc != 4) {
        fprintf(stderr, "usage: vek_chat_peer <server host> <account> <password>\n");
        return 2;
    }
    // The per-user stores and the sync folder in temporary folders (under the TMPDIR the
    // test gave this peer).
    SessionFixture session;
    gAppSetServerHost(QString::fromLocal8Bit(argv[1]));
    gAppRegisterChatSessionObjects();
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
