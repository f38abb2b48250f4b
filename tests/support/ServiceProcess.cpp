#include "ServiceProcess.h"

#include "LoopbackPort.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

void gTestSetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

bool gTestStartService(QProcess &process, const QString &name, int timeoutMs, const std::function<bool()> &isReady,
                       QString *error)
{
    process.start();
    if (!process.waitForStarted(10000)) {
        gTestSetError(error, QStringLiteral("cannot start %1: %2").arg(process.program(), process.errorString()));
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (process.state() == QProcess::NotRunning) {
            gTestSetError(error, QStringLiteral("%1 exited with code %2").arg(name).arg(process.exitCode()));
            return false;
        }
        if (isReady())
            return true;
        QThread::msleep(50);
    }
    gTestSetError(error, QStringLiteral("%1 did not answer in time").arg(name));
    process.kill();
    process.waitForFinished(5000);
    return false;
}

bool gTestLaunchOnFreePort(quint16 preferredPort, const std::function<bool(quint16, QString *)> &launch,
                           QString *error)
{
    const int attempts = 3;
    QString lastError = QStringLiteral("no free loopback port");
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const quint16 port = (attempt == 0 && preferredPort != 0) ? preferredPort : gTestFreeLoopbackPort();
        if (port != 0 && launch(port, &lastError))
            return true;
    }
    gTestSetError(error, lastError);
    return false;
}

bool gTestStopService(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return true;
    process.terminate();
    if (process.waitForFinished(10000))
        return true;
    process.kill();
    process.waitForFinished(5000);
    return false;
}
