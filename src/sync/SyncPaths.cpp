/*
 * Derives the database path from a sync folder and tells whether that folder is still in place,
 * using only the path given; the session is asked only for the signed-in user's folder.
 */
#include "SyncPaths.h"

#include "AppPaths.h"
#include "FileSystemHelpers.h"
#include "SessionServices.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

QString gAppUserDatabasePathOf(const QString &syncDir)
{
    const QString hidden = gAppHiddenDirOf(syncDir);
    // An empty hidden folder must not become "/vek.db", a path at the root.
    return hidden.isEmpty() ? QString() : QString(hidden + QStringLiteral("/vek.db"));
}

SyncFolderPresence gAppSyncFolderPresence(const QString &syncDir)
{
    if (syncDir.isEmpty())
        return SyncFolderPresence::Missing;
    // cleanPath drops a trailing slash, with which Unix systems would look at a link's target and
    // not at the link.
    const QFileInfo folder(QDir::cleanPath(syncDir));
    if (folder.isSymLink())
        return SyncFolderPresence::BecameLink;
    const bool present = gAppIsRealFolder(folder) && QFileInfo(gAppHiddenDirOf(syncDir)).isDir()
        && QFileInfo(gAppUserDatabasePathOf(syncDir)).isFile();
    return present ? SyncFolderPresence::Present : SyncFolderPresence::Missing;
}

QString gAppSessionSyncDir(const char *caller)
{
    SessionServices *services = SessionServices::installed();
    const QString syncDir = services ? services->syncDirPath() : QString();
    if (syncDir.isEmpty())
        qWarning().noquote() << caller << ": no signed-in sync folder; nothing done";
    return syncDir;
}
