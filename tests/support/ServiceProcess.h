#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

class QProcess;

// Starting a server for a test: start the prepared process, then poll isReady until it
// answers, the process dies or the time runs out. On failure the process is killed and
// error says why.
bool gTestStartService(QProcess &process, const QString &name, int timeoutMs, const std::function<bool()> &isReady,
                       QString *error);

// Launches on a free loopback port, trying a few ports: another process may take a port
// between the probe and the server's bind. preferredPort, when not 0, is tried first.
bool gTestLaunchOnFreePort(quint16 preferredPort, const std::function<bool(quint16, QString *)> &launch,
                           QString *error);

// Asks the process to end, killing it when it does not; true when it ended by itself.
bool gTestStopService(QProcess &process);

// Fills an optional error text.
void gTestSetError(QString *error, const QString &text);
