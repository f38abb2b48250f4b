/*
 * Writes and reads back the desktop entry that starts a program with the session. setEnabled()
 * rewrites the whole entry for either state, and isEnabled() looks at the same path and compares
 * the command, so both calls need the same name and the same command text.
 */
#include "Autostart.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
const QString kGroup = QStringLiteral("Desktop Entry");
}

QString Autostart::entryPath(const QString &name)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/")
        + name + QStringLiteral(".desktop");
}

bool Autostart::setEnabled(const QString &name, const QString &command, bool enabled)
{
    const QString path = entryPath(name);
    // mkpath() also succeeds when the folder is already there.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // Written by hand: QSettings would quote and escape values the desktop does not expect.
    QString text;
    text += QLatin1Char('[') + kGroup + QStringLiteral("]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=") + name + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + command + QLatin1Char('\n');
    // This key and the next state the same thing in opposite senses and must change together;
    // isEnabled() reads only this one.
    text += QStringLiteral("Hidden=") + (enabled ? QStringLiteral("false") : QStringLiteral("true")) + QLatin1Char('\n');
    text += QStringLiteral("X-GNOME-Autostart-enabled=") + (enabled ? QStringLiteral("true") : QStringLiteral("false"))
        + QLatin1Char('\n');
    // The text goes to a temporary file that replaces the entry on commit(); after a failed write,
    // commit() returns false and the old entry stays.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    return file.commit();
}

bool Autostart::isEnabled(const QString &name, const QString &command)
{
    QFile file(entryPath(name));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QString exec;
    // An entry without the key counts as not hidden.
    bool hidden = false;
    for (const QByteArray &rawLine : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(QLatin1String("Exec=")))
            exec = line.mid(5);
        else if (line.startsWith(QLatin1String("Hidden=")))
            hidden = line.mid(7).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    }
    // An entry left by a program at another path has another command and so reads as disabled.
    return !hidden && exec == command;
}
