#include "UserLogConfiguration.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const QString kFileKey = QStringLiteral("log4j.appender.R.File=");
}

QByteArray UserLogConfiguration::latin1Escaped(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() < 0x100) {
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
    QString kept = templateText;
    const int keyAt = kept.indexOf(kFileKey);
    if (keyAt >= 0)
        kept.truncate(keyAt);
    // In a properties value "\" starts an escape; the path is taken literally.
    QString path = logFilePath;
    path.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    return latin1Escaped(kept) + latin1Escaped(kFileKey + path);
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
