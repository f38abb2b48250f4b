/*
 * Tries a launch callback on up to three loopback ports and reports the last failure through an
 * optional error text.
 */
#include "ServiceProcess.h"

#include "LoopbackPort.h"

void gTestSetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

bool gTestLaunchOnFreePort(quint16 preferredPort, const std::function<bool(quint16, QString *)> &launch,
                           QString *error)
{
    const int attempts = 3;
    QString lastError = QStringLiteral("no free loopback port");
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // The preferred port gets the first attempt only. When no port is found, the attempt is
        // used up without a launch.
        const quint16 port = (attempt == 0 && preferredPort != 0) ? preferredPort : gTestFreeLoopbackPort();
        if (port != 0 && launch(port, &lastError))
            return true;
    }
    gTestSetError(error, lastError);
    return false;
}
