/*
 * Remembers one folder per purpose in the settings and hands it back as the next starting point,
 * checking on reading that it still exists.
 */
#include "ChooserStartFolder.h"

#include "AppSettings.h"

#include <QDir>
#include <QFileInfo>

namespace {

// "/" and "\" would split the title into settings groups.
QString settingsKey(const QString &purpose)
{
    // "a/b" is stored under "ChooserFolders/a|b", and a blank purpose under "ChooserFolders/-".
    QString name = purpose.trimmed();
    name.replace(QLatin1Char('/'), QLatin1Char('|')).replace(QLatin1Char('\\'), QLatin1Char('|'));
    return QStringLiteral("ChooserFolders/") + (name.isEmpty() ? QStringLiteral("-") : name);
}

} // namespace

QString gAppChooserStartFolder(const QString &purpose)
{
    const QString last = AppSettings().value(settingsKey(purpose)).toString();
    if (!last.isEmpty() && QFileInfo(last).isAbsolute() && QFileInfo(last).isDir())
        return last;
    return QDir::homePath();
}

void gAppRememberChooserFolder(const QString &purpose, const QString &chosenPath)
{
    // A cancelled choice must not overwrite the remembered folder.
    if (chosenPath.isEmpty())
        return;
    const QFileInfo chosen(chosenPath);
    // A path that does not exist is not a directory, so its parent is kept.
    const QString folder = chosen.isDir() ? chosen.absoluteFilePath() : chosen.absolutePath();
    AppSettings().setValue(settingsKey(purpose), QDir::cleanPath(folder));
}
