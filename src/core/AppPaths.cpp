/*
 * Works out the client's folders and files from two roots: the folder of the AppSettings file, and
 * the hidden folder in the current user's sync folder. The second group starts at
 * gAppCurrentUser(), so with no installed source, no user or no sync folder a null string passes
 * up through each getter that builds on it. Paths are computed afresh at each call and can change
 * with the user. Folders are made through makeDir(), which only the two ensure functions call.
 */
#include "AppPaths.h"

#include "AppSettings.h"
#include "CurrentUserSource.h"
#include "PrivateLocalServer.h"
#include "User.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

const QString kHiddenDirName = QStringLiteral(".vek");
const QString kDatabaseName = QStringLiteral("vek.db");

QString currentSyncDir()
{
    const User *user = gAppCurrentUser();
    return user ? user->syncDirPath() : QString();
}

QString fileInHiddenDir(const QString &name)
{
    const QString hidden = gAppUserHiddenDir();
    // Without the null test a missing sync folder would give an absolute path such as "/cache".
    return hidden.isNull() ? QString() : QDir::toNativeSeparators(hidden + QLatin1Char('/') + name);
}

QString makeDir(const QString &path)
{
    if (path.isNull() || !QDir().mkpath(path))
        return QString();
    // Taken after mkpath(), because canonicalFilePath() is empty for a path that does not exist.
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

User *gAppCurrentUser()
{
    CurrentUserSource *source = CurrentUserSource::installed();
    return source ? source->currentUser() : nullptr;
}

QString gAppCurrentUserId()
{
    const User *user = gAppCurrentUser();
    return user ? user->uid() : QStringLiteral("0");
}

int gAppCurrentRevision()
{
    const QString options = gAppUserOptionsPath();
    if (options.isNull())
        return 0;
    return QSettings(options, QSettings::IniFormat).value(QStringLiteral("app/revision"), 0).toInt();
}

QString gAppApplicationDataDir()
{
    // A settings file "<config>/shuxia/vek.ini" gives "<config>/shuxia/vek", and so
    // "<config>/shuxia/vek/Data" for the data folder.
    const QString settingsDir = QFileInfo(AppSettings().fileName()).absolutePath();
    return QDir::toNativeSeparators(settingsDir + QLatin1Char('/') + QString::fromLatin1(AppSettings::ApplicationName));
}

QString gAppDataDir()
{
    return gAppApplicationDataDir() + QDir::separator() + QStringLiteral("Data");
}

QString gAppCachesDir()
{
    return gAppApplicationDataDir() + QDir::separator() + QStringLiteral("Caches");
}

QStringList gAppClientOwnFolders()
{
    QStringList folders{QFileInfo(AppSettings().fileName()).absolutePath(), gAppApplicationDataDir(), gAppDataDir(),
                        gAppCachesDir()};
    folders << PrivateLocalServer::privateRuntimeDirPath();
    return folders;
}

QString gAppHiddenDirOf(const QString &syncDir)
{
    if (syncDir.isEmpty())
        return QString();
    const QFileInfo hidden(QDir(syncDir), kHiddenDirName);
    const QString canonical = hidden.canonicalFilePath();
    // The canonical path is empty until the folder exists, so the cleaned absolute path stands in.
    // Where the sync folder is reached through a link, the result can therefore change once the
    // folder is made.
    return canonical.isEmpty() ? QDir::cleanPath(hidden.absoluteFilePath()) : canonical;
}

bool gAppHoldsSyncHiddenDir(const QString &folder)
{
    const QFileInfo hidden(QDir(folder), kHiddenDirName);
    // isDir() follows links, so a link to a folder has to be ruled out separately.
    return hidden.isDir() && !hidden.isSymLink() && QFileInfo(QDir(hidden.filePath()), kDatabaseName).isFile();
}

QString gAppUserHiddenDir()
{
    return gAppHiddenDirOf(currentSyncDir());
}

bool gAppUserHiddenDirExists()
{
    const QString hidden = gAppUserHiddenDir();
    return !hidden.isNull() && QFileInfo(hidden).isDir();
}

QString gAppUserCacheDir()
{
    return fileInHiddenDir(QStringLiteral("cache"));
}

QString gAppUserDatabasePath()
{
    return fileInHiddenDir(kDatabaseName);
}

QString gAppUserOptionsPath()
{
    return fileInHiddenDir(QStringLiteral("options.ini"));
}

QString gAppEnsureUserHiddenDir()
{
    // A name beginning with "." is hidden on this platform, so nothing else is needed.
    return makeDir(gAppUserHiddenDir());
}

QString gAppEnsureUserCacheDir()
{
    // The hidden folder marks the folder that was synced: staging a download never makes it
    // anew where the sync folder has gone (the next sync would take the stand-in for it).
    if (!gAppUserHiddenDirExists())
        return QString();
    const QString made = makeDir(gAppUserCacheDir());
    return made.isNull() ? QString() : QDir::toNativeSeparators(made);
}
