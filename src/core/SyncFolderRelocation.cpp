/*
 * Keeps three process-wide callbacks and forwards calls to whichever are registered, falling back
 * to an error or an empty result. No lock guards the slots, so registration has to come before use
 * from other threads.
 */
#include "SyncFolderRelocation.h"

namespace {

// Built on first call, so registering during static initialization works too.
SyncFolderRelocator &registered()
{
    static SyncFolderRelocator relocator;
    return relocator;
}

SyncFolderMoveMarkReader &markReader()
{
    static SyncFolderMoveMarkReader reader;
    return reader;
}

SyncFolderMoveMarkRemover &markRemover()
{
    static SyncFolderMoveMarkRemover remover;
    return remover;
}

} // namespace

void gAppSetSyncFolderRelocator(SyncFolderRelocator relocator)
{
    registered() = std::move(relocator);
}

bool gAppRelocateSyncFolder(const QString &oldDir, const QString &newDir, QString *error,
                            const SyncFolderMoveObserver &observer)
{
    if (!registered()) {
        if (error)
            *error = QStringLiteral("本版本不能移动同步盘");
        return false;
    }
    return registered()(oldDir, newDir, error, observer);
}

void gAppSetSyncFolderMoveMarks(SyncFolderMoveMarkReader reader, SyncFolderMoveMarkRemover remover)
{
    markReader() = std::move(reader);
    markRemover() = std::move(remover);
}

QString gAppUnfinishedSyncFolderMove(const QString &syncDir)
{
    // The reader is not called for an empty folder; that answers a null string, just like no mark.
    return markReader() && !syncDir.isEmpty() ? markReader()(syncDir) : QString();
}

void gAppRemoveSyncFolderMoveMark(const QString &oldDir)
{
    if (markRemover())
        markRemover()(oldDir);
}
