/*
 * Installs a process-wide Qt message handler that prints critical and fatal messages to stderr and
 * drops the rest; an empty VEK_BENCH_LOG counts as unset.
 */
#include "QuietMessages.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>

namespace {

void quietHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

void installQuietMessages()
{
    if (qEnvironmentVariableIsEmpty("VEK_BENCH_LOG"))
        qInstallMessageHandler(quietHandler);
}
