/*
 * Runs a chat client as a child process and talks to it in lines of JSON: commands go to its
 * standard input, and its standard output is cut into events kept in a list. Waits search that
 * list again and again while the event loop fills it, so an event that came before the wait is
 * found too. Starting is itself a wait, for the "ready" event.
 */
#include "ChatPeerProcess.h"

#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QtTest>

namespace {
const int kQuitWaitMs = 10000;
} // namespace

ChatPeerProcess::ChatPeerProcess()
{
    QObject::connect(&_process, &QProcess::readyReadStandardOutput, [this] { readEvents(); });
}

// Asks the peer to quit and kills it only after the wait runs out. The process ends before the
// temporary home, declared ahead of it, is removed.
ChatPeerProcess::~ChatPeerProcess()
{
    if (_process.state() == QProcess::NotRunning)
        return;
    send({{QStringLiteral("cmd"), QStringLiteral("quit")}});
    if (!_process.waitForFinished(kQuitWaitMs)) {
        qWarning().noquote() << "chat peer" << _account << "did not quit; killed";
        _process.kill();
        _process.waitForFinished(kQuitWaitMs);
    }
}

bool ChatPeerProcess::start(const QString &account, const QString &password, const QString &serverHost,
                            QString *error)
{
    _account = account;
    const QString temp = _home.filePath(QStringLiteral("tmp"));
    QDir().mkpath(temp);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), _home.path());
    environment.insert(QStringLiteral("TMPDIR"), temp);
    // The peer's windows go where the test's go: offscreen, or the X server of an xvfb-run.
    const QString platform = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        ? QGuiApplication::platformName()
        : QStringLiteral("offscreen");
    // Must be set before the start, as a running process keeps the environment it was given.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    _process.setProcessEnvironment(environment);
    _process.setStandardErrorFile(_home.filePath(QStringLiteral("peer.log")));
    _process.start(gTestChatPeerBinary(), {serverHost, account, password});
    if (!waitFor(QStringLiteral("ready")).isEmpty())
        return true;
    if (error)
        *error = QStringLiteral("chat peer %1 did not sign in (log: %2)").arg(account, _home.filePath(QStringLiteral("peer.log")));
    return false;
}

void ChatPeerProcess::send(const QVariantMap &command)
{
    _process.write(QJsonDocument::fromVariant(command).toJson(QJsonDocument::Compact) + '\n');
}

// Events aren't used up: the same wait repeated returns the same event until the list is cleared.
QVariantMap ChatPeerProcess::waitFor(const QString &event, const Match &matches, int timeoutMs)
{
    QVariantMap found;
    const auto find = [&] {
        for (const QVariantMap &heard : events(event)) {
            if (!matches || matches(heard)) {
                found = heard;
                return true;
            }
        }
        // A peer that has exited ends the wait at once instead of using up the timeout; found then
        // stays empty, which counts as failure below.
        return _process.state() == QProcess::NotRunning;
    };
    if (!QTest::qWaitFor(find, timeoutMs) || found.isEmpty()) {
        qWarning().noquote() << "chat peer" << _account << "sent no matching" << event << "event; its log ends:\n"
                             << logTail();
    }
    return found;
}

QList<QVariantMap> ChatPeerProcess::events(const QString &event) const
{
    QList<QVariantMap> kind;
    for (const QVariantMap &heard : _events) {
        if (heard.value(QStringLiteral("event")).toString() == event)
            kind.append(heard);
    }
    return kind;
}

QString ChatPeerProcess::logTail(int lines) const
{
    QFile log(_home.filePath(QStringLiteral("peer.log")));
    if (!log.open(QIODevice::ReadOnly))
        return QString();
    const QStringList all = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
    // A final newline gives an empty last element, which counts as one of the lines.
    return all.mid(qMax(0, all.size() - lines)).join(QLatin1Char('\n'));
}

void ChatPeerProcess::readEvents()
{
    _buffer.append(_process.readAllStandardOutput());
    // Output arrives in arbitrary pieces, so only complete lines are parsed. After
    // {"event":"ready"} with its newline and then {"ev, one event is added and {"ev waits in the
    // buffer for the rest.
    for (int end = _buffer.indexOf('\n'); end >= 0; end = _buffer.indexOf('\n')) {
        _events.append(QJsonDocument::fromJson(_buffer.left(end)).toVariant().toMap());
        _buffer.remove(0, end + 1);
    }
}
