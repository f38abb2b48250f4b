#include "UserLogConfiguration.h"

#include "AppLogger.h"
#include "AppPaths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
const QString kFileKey = QStringLiteral("log4j.appender.R.File=");
}

QByteArray UserLogConfiguration::asciiEscaped(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            out.append(char(c.unicode()));
        } else {
            out.append("\\u");
            out.append(QByteArray::number(c.unicode(), 16).rightJustified(4, '0'));
        }
    }
    return out;
}

QByteArray UserLogConfiguration::contents(const QString &templateText, const QString &logFilePath)
{
    // In a properties value "\" starts an escape; the path is taken literally.
    QString path = logFilePath;
    path.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    const QString fileLine = kFileKey + path;
    // Only the file name changes: the lines around it (the appender's layout and size in the
    // shipped configuration follow it) are what makes the appender write at all.
    static const QRegularExpression fileKeyLine(QStringLiteral("^\\s*log4j\\.appender\\.R\\.File\\s*[=:]"));
    QStringList lines = templateText.split(QLatin1Char('\n'));
    bool replaced = false;
    for (QString &line : lines) {
        if (fileKeyLine.match(line).hasMatch()) {
            line = fileLine;
            replaced = true;
        }
    }
    if (!replaced) {
        if (lines.last().isEmpty())
            lines.last() = fileLine;
        else
            lines.append(fileLine);
    }
    return asciiEscaped(lines.join(QLatin1Char('\n')));
}

QString UserLogConfiguration::write(const QString &templatePath, const QString &hiddenDir)
{
    QString templateText;
    QFile templateFile(templatePath);
    if (templateFile.open(QIODevice::ReadOnly))
        templateText = QString::fromUtf8(templateFile.readAll());
    const QString absoluteHidden = QDir(hiddenDir).absolutePath();
    const QString target = absoluteHidden + QStringLiteral("/log4j.properties");
    // The hidden folder marks the folder that was synced: the log never makes one.
    if (!QFileInfo(absoluteHidden).isDir()) {
        qWarning() << "no hidden folder for the log configuration:" << absoluteHidden;
        return target;
    }
    QFile file(target);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate)) {
        qWarning() << "cannot write" << target << file.errorString();
        return target;
    }
    file.write(contents(templateText, absoluteHidden + QStringLiteral("/log.txt")));
    return target;
}

QString UserLogConfiguration::applyFor(const QString &syncFolder)
{
    const QString properties = write(
        QCoreApplication::applicationDirPath() + QStringLiteral("/log4j.properties"), gAppHiddenDirOf(syncFolder));
    AppLogger::sharedInstance()->configure(properties);
    return properties;
}
