#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// Launches on a free loopback port, trying a few ports: another process may take a port
// between the probe and the server's bind. preferredPort, when not 0, is tried first.
bool gTestLaunchOnFreePort(quint16 preferredPort, const std::function<bool(quint16, QString *)> &launch,
                           QString *error);

// Fills an optional error text.
void gTestSetError(QString *error, const QString &text);
