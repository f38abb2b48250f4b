/*
 * Routes Qt's messages through a static handler, which finds the capture by a file-wide pointer,
 * stores the formatted line under its mutex and passes the message on to the handler installed
 * before.
 */
#include "LogCapture.h"

#include "AppLogger.h"

#include <QMutexLocker>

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

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&_mutex);
    return _lines;
}

QStringList LogCapture::linesOf(const QString &function, const QString &text) const
{
    QStringList found;
    // lines() returns a copy taken under the mutex, so the search runs without holding it.
    for (const QString &line : lines()) {
        // The bracket ends the name: "A::run" matches "A::run(12): x" but not "A::runAll(12): x".
        if (line.startsWith(function + QLatin1Char('(')) && line.contains(text))
            found.append(line);
    }
    return found;
}

bool LogCapture::contains(const QString &text) const
{
    QMutexLocker lock(&_mutex);
    for (const QString &line : _lines) {
        if (line.contains(text))
            return true;
    }
    return false;
}

void LogCapture::clear()
{
    QMutexLocker lock(&_mutex);
    _lines.clear();
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    LogCapture *capture = gActiveCapture;
    if (!capture)
        return;
    {
        // The inner block frees the mutex before the previous handler is called, so readers do not
        // wait for its output.
        QMutexLocker lock(&capture->_mutex);
        capture->_lines.append(AppLogger::formatLine(context, message));
    }
    if (capture->_previous)
        capture->_previous(type, context, message);
}
