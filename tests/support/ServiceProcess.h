#pragma once

#include <QString>

#include <functional>

class QProcess;

// Starting a server for a test: start the prepared process, then poll isReady until it
// answers, the process dies or the time runs out. On failure the process is killed and
// error says why.
bool gTestStartService(QProcess &process, const QString &name, int timeoutMs, const std::function<bool()> &isReady,
                       QString *error);

// Fills an optional error text.
void gTestSetError(QString *error, const QString &text);
