/*
 * Takes over Qt's message output: each message becomes one line with its function and line number,
 * which goes either to stderr or to log4cxx's root logger. The shared instance's
 * handlesQtMessages() picks the target anew for each message, so the switch can happen while the
 * program runs.
 */
#include "AppLogger.h"

#include <QFileInfo>

#include <log4cxx/logger.h>
#include <log4cxx/propertyconfigurator.h>

#include <cstdio>

AppLogger *AppLogger::sharedInstance()
{
    static AppLogger instance;
    return &instance;
}

void AppLogger::install()
{
    qInstallMessageHandler(&AppLogger::handleMessage);
}

bool AppLogger::configure(const QString &propertiesPath)
{
    // Without a properties file log4cxx is left untouched and the caller gets false.
    if (!QFileInfo(propertiesPath).isFile())
        return false;
    log4cxx::PropertyConfigurator::configure(log4cxx::File(propertiesPath.toStdString()));
    return true;
}

// Shortens a compiler's function signature to its qualified name: "QString ns::Foo::bar(int)
// const" is first cut to "QString ns::Foo::bar" and then to "ns::Foo::bar".
QString AppLogger::qualifiedFunctionName(const char *prettyFunction)
{
    if (!prettyFunction)
        return QString();
    QString text = QString::fromLatin1(prettyFunction);
    // Drop the parameter list: the last '(' at nesting depth 0 counted from the end.
    int depth = 0;
    for (int i = text.size() - 1; i >= 0; --i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char(')')) {
            ++depth;
        } else if (c == QLatin1Char('(')) {
            // Counting nested pairs finds the parenthesis that opens the whole list: in "void
            // f(void (*)(int))" the depth returns to 0 only at the one after "f".
            if (--depth == 0) {
                // "operator()" keeps its own parentheses.
                text.truncate(i);
                break;
            }
        }
    }
    // Drop the return type and qualifiers: the last space outside template brackets.
    int angle = 0;
    // The bracket count skips spaces inside template arguments, so "void Map<int, long>::put"
    // yields "Map<int, long>::put".
    for (int i = text.size() - 1; i >= 0; --i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('>'))
            ++angle;
        else if (c == QLatin1Char('<'))
            --angle;
        else if (c == QLatin1Char(' ') && angle == 0)
            return text.mid(i + 1);
    }
    return text;
}

QString AppLogger::formatLine(const QMessageLogContext &context, const QString &message)
{
    // Qt leaves the function null in release builds unless QT_MESSAGELOGCONTEXT is defined; the
    // message then stands alone.
    if (!context.function)
        return message;
    // The message is inserted last, so a "%1" inside it is not taken for a placeholder.
    return QStringLiteral("%1(%2): %3").arg(qualifiedFunctionName(context.function)).arg(context.line).arg(message);
}

void AppLogger::handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString line = formatLine(context, message);
    if (!sharedInstance()->handlesQtMessages()) {
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        std::fflush(stderr);
        // A fatal message must end the program on this path too, after the line has been flushed.
        if (type == QtFatalMsg)
            std::abort();
        return;
    }
    const log4cxx::LoggerPtr logger = log4cxx::Logger::getRootLogger();
    const std::string text = line.toStdString();
    switch (type) {
    case QtDebugMsg: LOG4CXX_DEBUG(logger, text); break;
    case QtInfoMsg: LOG4CXX_INFO(logger, text); break;
    case QtWarningMsg: LOG4CXX_WARN(logger, text); break;
    case QtCriticalMsg: LOG4CXX_ERROR(logger, text); break;
    case QtFatalMsg:
        LOG4CXX_FATAL(logger, text);
        std::abort();
    }
}
