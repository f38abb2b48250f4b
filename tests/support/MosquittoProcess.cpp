/*
 * Runs a mosquitto broker as a child process and drives mosquitto_pub against it. start() makes a
 * fresh configuration folder and hands launch() to gTestLaunchOnFreePort; launch() writes the
 * configuration for the port it is given, starts the broker and waits until it accepts a
 * connection. restart() goes through launch() too, but with the port kept from before. The client
 * calls read that same port, so they need a started broker.
 */
#include "MosquittoProcess.h"

#include "ServiceProcess.h"
#include "TestPaths.h"


#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <QHostAddress>
#include <QProcess>
#include <QTemporaryFile>
#include <QTcpSocket>

#include <pwd.h>
#include <unistd.h>

namespace {

const int kListenTimeoutMs = 10000;
const int kRebindTimeoutMs = 10000;

// Started as root, mosquitto would switch to the user "mosquitto"; staying the user that
// runs the test keeps it able to read its configuration in our temporary folder.
QString currentUserName()
{
    const passwd *entry = getpwuid(geteuid());
    // Empty when the password database has no entry for the user; launch() then writes no "user"
    // line.
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

} // namespace

MosquittoProcess::MosquittoProcess()
    : _process(QStringLiteral("mosquitto.log"))
{
    _process.setProgram(gTestMosquittoBinary());
}

MosquittoProcess::~MosquittoProcess()
{
    stop();
}

QString MosquittoProcess::url() const
{
    return QStringLiteral("tcp://127.0.0.1:%1").arg(_port);
}

bool MosquittoProcess::start(QString *error)
{
    if (_process.state() != QProcess::NotRunning) {
        gTestSetError(error, QStringLiteral("mosquitto is already running"));
        return false;
    }
    _configDir = std::make_unique<QTemporaryDir>();
    if (!_configDir->isValid()) {
        gTestSetError(error, QStringLiteral("no temporary folder for mosquitto"));
        return false;
    }
    QString launchError;
    // Launch errors are collected in a local string, so they can be printed with the log's tail
    // even when the caller passed no error pointer.
    const bool started = gTestLaunchOnFreePort(
        0, [this](quint16 port, QString *attemptError) { return launch(port, attemptError); }, &launchError);
    if (!started) {
        _process.printLogTail(launchError);
        gTestSetError(error, launchError);
    }
    return started;
}

bool MosquittoProcess::launch(quint16 port, QString *error)
{
    // Set before the broker runs, because the connection check below and url() read it; it keeps
    // the last port tried, also when the launch fails.
    _port = port;
    const QString configPath = _configDir->filePath(QStringLiteral("mosquitto.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        gTestSetError(error, QStringLiteral("cannot write %1").arg(configPath));
        return false;
    }
    // The configuration is written anew on every launch, so a size limit set since the last one
    // takes effect here.
    QByteArray text = "listener " + QByteArray::number(port) + " 127.0.0.1\n"
                      "allow_anonymous true\n"
                      "persistence false\n"
                      "message_size_limit " + QByteArray::number(_messageSizeLimit) + "\n"
                      "log_dest stderr\n"
                      "log_type error\n"
                      "log_type warning\n";
    const QString user = currentUserName();
    if (!user.isEmpty())
        text += "user " + user.toLocal8Bit() + "\n";
    config.write(text);
    config.close();

    _process.setArguments({QStringLiteral("-c"), configPath});
    const auto listens = [this] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, _port);
        return socket.waitForConnected(500);
    };
    return _process.startAndWait(QStringLiteral("mosquitto on port %1").arg(_port), kListenTimeoutMs, listens, error);
}

void MosquittoProcess::stop()
{
    _process.stopAndWait();
}

bool MosquittoProcess::restart(QString *error)
{
    if (_port == 0 || !_configDir) {
        gTestSetError(error, QStringLiteral("mosquitto was never started"));
        return false;
    }
    stop();
    // A port just closed may still be held for a moment; only this port will do.
    QDeadlineTimer deadline(kRebindTimeoutMs);
    QString launchError;
    // Each failed launch is followed by a 200 ms pause until the ten seconds are over. The
    // deadline is looked at only after a failure, so at least one launch is tried.
    while (!launch(_port, &launchError)) {
        if (deadline.hasExpired()) {
            _process.printLogTail(launchError);
            gTestSetError(error, QStringLiteral("port %1 is taken: %2").arg(_port).arg(launchError));
            return false;
        }
        QThread::msleep(200);
    }
    return true;
}

bool MosquittoProcess::runClient(const QStringList &arguments, QString *error)
{
    QProcess pub;
    pub.start(QStringLiteral("mosquitto_pub"),
              QStringList{QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                          QString::number(_port)} + arguments);
    // Three ways to fail: not finished within ten seconds (a program that cannot be started counts
    // here), crashed, or a non-zero exit code.
    if (!pub.waitForFinished(kListenTimeoutMs) || pub.exitStatus() != QProcess::NormalExit || pub.exitCode() != 0) {
        gTestSetError(error, QStringLiteral("mosquitto_pub %1 failed: %2")
                                 .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(pub.readAllStandardError())));
        return false;
    }
    return true;
}

bool MosquittoProcess::publish(const QString &topic, const QByteArray &payload, QString *error)
{
    QTemporaryFile file;
    // The payload goes by file, since a command-line argument ends at its first zero byte. flush()
    // hands the buffered bytes to the system before mosquitto_pub reads them, and the file lives
    // until runClient() returns.
    if (!file.open() || file.write(payload) != payload.size() || !file.flush()) {
        gTestSetError(error, QStringLiteral("cannot write the payload to a temporary file"));
        return false;
    }
    return runClient({QStringLiteral("-t"), topic, QStringLiteral("-f"), file.fileName()}, error);
}

bool MosquittoProcess::takeClientIdOnce(const QString &clientId, QString *error)
{
    return runClient({QStringLiteral("-i"), clientId, QStringLiteral("-q"), QStringLiteral("0"), QStringLiteral("-t"),
                      QStringLiteral("vek/test"), QStringLiteral("-m"), QStringLiteral("x")},
                     error);
}
