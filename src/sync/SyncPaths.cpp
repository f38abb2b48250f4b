#include "SyncPaths.h"

#include "AppPaths.h"
#include "SessionServices.h"

#include <QDebug>

QString gAppUserDatabasePathOf(const QString &syncDir)
{
    const QString hidden = gAppHiddenDirOf(syncDir);
    return hidden.isEmpty() ? QString() : QString(hidden + QStringLiteral("/vek.db"));
}

QString gAppSessionSyncDir(const char *caller)
{
    SessionServices *services = SessionServices::installed();
    const QString syncDir = services ? services->syncDirPath() : QString();
    if (syncDir.isEmpty())
        qWarning().noquote() << caller << ": no signed-in sync folder; nothing done";
    return syncDir;
}
