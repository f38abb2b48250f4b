#include "AppLogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <log4cxx/logger.h>
#include <log4cxx/helpers/bytearrayinputstream.h>
#include <log4cxx/helpers/properties.h>
#include <log4cxx/helpers/transcoder.h>
#include <log4cxx/propertyconfigurator.h>

#include <chrono>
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

namespace {

// Makes every relative appender file name absolute inside the given folder.
QByteArray anchorRelativeLogFiles(const QByteArray &properties, const QString &folder)
{
    static const QRegularExpression fileLine(QStringLiteral("^(\\s*log4j\\.appender\\.[^.=\\s]+\\.File\\s*[=:]\\s*)(.*)$"));
    QStringList lines = QString::fromUtf8(properties).split(QLatin1Char('\n'));
    for (QString &line : lines) {
        const QRegularExpressionMatch match = fileLine.match(line);
        const QString name = match.hasMatch() ? match.captured(2).trimmed() : QString();
        if (name.isEmpty() || QDir::isAbsolutePath(name))
            continue;
        QDir().mkpath(folder);
        line = match.captured(1) + QDir(folder).absoluteFilePath(name);
    }
    return lines.join(QLatin1Char('\n')).toUtf8();
}

// log4cxx's own reader takes the file as ISO-8859-1 and does not know "\\uXXXX": a log
// folder under a CJK name would be mangled. The file is read here instead, as UTF-8 with
// "\\uXXXX" escapes, and every key and value is handed over as Unicode text.
QString decodeUnicodeEscapes(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\\') && i + 5 < text.size() && text.at(i + 1) == QLatin1Char('u')) {
            bool ok = false;
            const ushort code = text.mid(i + 2, 4).toUShort(&ok, 16);
            if (ok) {
                out.append(QChar(code));
                i += 5;
                continue;
            }
        }
        if (text.at(i) == QLatin1Char('\\') && i + 1 < text.size()) {
            out.append(text.at(++i)); // "\\\\" is one backslash, "\\=" an equals sign
            continue;
        }
        out.append(text.at(i));
    }
    return out;
}

// The folders of the log files the (anchored) properties name.
QStringList logFileFolders(const QByteArray &properties)
{
    static const QRegularExpression fileLine(QStringLiteral("^\\s*log4j\\.appender\\.[^.=\\s]+\\.File\\s*[=:]\\s*(.*)$"));
    QStringList folders;
    for (const QString &line : QString::fromUtf8(properties).split(QLatin1Char('\n'))) {
        const QString name = decodeUnicodeEscapes(fileLine.match(line).captured(1).trimmed());
        if (QDir::isAbsolutePath(name))
            folders << QFileInfo(name).absolutePath();
    }
    folders.removeDuplicates();
    return folders;
}

log4cxx::LogString logString(const QString &text)
{
    log4cxx::LogString result;
    log4cxx::helpers::Transcoder::decodeUTF8(text.toStdString(), result);
    return result;
}

void loadProperties(const QByteArray &text, log4cxx::helpers::Properties &properties)
{
    QString pending;
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        QString line = pending + raw.trimmed();
        pending.clear();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char('!')))
            continue;
        if (line.endsWith(QLatin1Char('\\')) && !line.endsWith(QLatin1String("\\\\"))) {
            pending = line.left(line.size() - 1);
            continue;
        }
        int split = -1;
        for (int i = 0; i < line.size(); ++i) {
            if (line.at(i) == QLatin1Char('\\')) {
                ++i;
                continue;
            }
            if (line.at(i) == QLatin1Char('=') || line.at(i) == QLatin1Char(':')) {
                split = i;
                break;
            }
        }
        const QString key = split < 0 ? line : line.left(split).trimmed();
        const QString value = split < 0 ? QString() : line.mid(split + 1).trimmed();
        properties.setProperty(logString(decodeUnicodeEscapes(key)), logString(decodeUnicodeEscapes(value)));
    }
}

} // namespace

bool AppLogger::configure(const QString &propertiesPath, const QString &relativeFilesDir)
{
    QFile file(propertiesPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString folder = relativeFilesDir.isEmpty() ? QFileInfo(propertiesPath).absolutePath() : relativeFilesDir;
    const QByteArray text = anchorRelativeLogFiles(file.readAll(), folder);
    log4cxx::helpers::Properties properties;
    loadProperties(text, properties);
    log4cxx::PropertyConfigurator::configure(properties);
    QMutexLocker locker(&_logFoldersMutex);
    _logFolders = logFileFolders(text);
    return true;
}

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
            if (--depth == 0) {
                // "operator()" keeps its own parentheses.
                text.truncate(i);
                break;
            }
        }
    }
    // Drop the return type and qualifiers: the last space outside template brackets.
    int angle = 0;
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
    if (!context.function)
        return message;
    return QStringLiteral("%1(%2): %3").arg(qualifiedFunctionName(context.function)).arg(context.line).arg(message);
}

namespace {

qint64 monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void writeToStandardError(const QString &line)
{
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

void AppLogger::handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString line = formatLine(context, message);
    AppLogger *self = sharedInstance();
    if (!self->handlesQtMessages() || self->isPaused() || !self->forward(type, line))
        writeToStandardError(line);
    if (type == QtFatalMsg)
        std::abort();
}

bool AppLogger::forward(QtMsgType type, const QString &line)
{
    // A log file reopened in a folder that has gone (at a roll-over) would make the folder
    // anew. Looked at for every line (a stat, small beside the write): a roll-over may come
    // with any of them.
    if (!logFoldersPresent()) {
        pause("the folder of its file has gone");
        return false;
    }
    // An appender throws when its file cannot be written (log4cxx's IOException). Thrown out
    // of a Qt message handler, which runs inside destructors, it would end the program.
    try {
        const log4cxx::LoggerPtr logger = log4cxx::Logger::getRootLogger();
        const std::string text = line.toStdString();
        switch (type) {
        case QtDebugMsg: LOG4CXX_DEBUG(logger, text); break;
        case QtInfoMsg: LOG4CXX_INFO(logger, text); break;
        case QtWarningMsg: LOG4CXX_WARN(logger, text); break;
        case QtCriticalMsg: LOG4CXX_ERROR(logger, text); break;
        case QtFatalMsg: LOG4CXX_FATAL(logger, text); break;
        }
        return true;
    } catch (const std::exception &error) {
        pause(error.what());
    } catch (...) {
        pause("unknown error");
    }
    return false;
}

bool AppLogger::isPaused() const
{
    const qint64 until = _pausedUntilMs.load();
    return until != 0 && monotonicMs() < until;
}

bool AppLogger::logFoldersPresent() const
{
    QMutexLocker locker(&_logFoldersMutex);
    for (const QString &folder : _logFolders) {
        if (!QFileInfo(folder).isDir())
            return false;
    }
    return true;
}

void AppLogger::pause(const char *reason)
{
    // Tried again after the pause: once there is room again the log goes on by itself.
    _pausedUntilMs.store(monotonicMs() + PauseAfterFailureMs);
    std::fprintf(stderr, "the log cannot be written (%s); for %lld s its lines go to standard error\n", reason,
                 static_cast<long long>(PauseAfterFailureMs / 1000));
    std::fflush(stderr);
}
