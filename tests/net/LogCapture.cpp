/*
 * Routes Qt's messages into the living instance, which the static handler finds through a
 * file-wide pointer, and puts the previous handler back at the end.
 */
#include "LogCapture.h"

#include "AppLogger.h"

namespace {
LogCapture *gActiveCapture = nullptr;
}

LogCapture::LogCapture()
{
    gActiveCapture = this;
    _previous = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(_previous);
    gActiveCapture = nullptr;
}

QStringList LogCapture::linesOf(const QString &function, const QString &text) const
{
    QStringList found;
    for (const QString &line : _lines) {
        // The added bracket keeps "A::load" from also matching "A::loadAll(12): text".
        if (line.startsWith(function + QLatin1Char('(')) && line.contains(text))
            found.append(line);
    }
    return found;
}

void LogCapture::handle(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    if (gActiveCapture)
        gActiveCapture->_lines.append(AppLogger::formatLine(context, message));
}
