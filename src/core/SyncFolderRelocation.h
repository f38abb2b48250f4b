#pragma once

#include <QString>

#include <functional>

// How far a move of the sync folder has come: files (links count as files) and their bytes.
struct SyncFolderMoveProgress
{
    qint64 filesDone = 0;
    qint64 filesTotal = 0;
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0;
};

// Told of the progress now and then, on the thread that runs the move.
using SyncFolderMoveObserver = std::function<void(const SyncFolderMoveProgress &progress)>;

// How the session moves the sync folder without linking the sync library, which registers
// the function at start-up. It moves everything of oldDir into newDir and answers true, or
// changes nothing (everything back in place) and answers false with a text for the user.
// It may run on any thread; the observer (which may be empty) is called on that thread.
using SyncFolderRelocator = std::function<bool(const QString &oldDir, const QString &newDir, QString *error,
                                               const SyncFolderMoveObserver &observer)>;

void gAppSetSyncFolderRelocator(SyncFolderRelocator relocator);
// False with an error text when no relocator is registered.
bool gAppRelocateSyncFolder(const QString &oldDir, const QString &newDir, QString *error,
                            const SyncFolderMoveObserver &observer = {});

// The mark a move leaves in the old folder until the session has recorded the new one: a
// folder that holds it is half moved (a kill in the middle) and must not be synced. The reader
// answers the folder the move goes to ("?" when the mark cannot be read), empty when there is
// no mark; the remover takes the mark of a move that has ended. Registered with the relocator.
using SyncFolderMoveMarkReader = std::function<QString(const QString &syncDir)>;
using SyncFolderMoveMarkRemover = std::function<void(const QString &oldDir)>;

void gAppSetSyncFolderMoveMarks(SyncFolderMoveMarkReader reader, SyncFolderMoveMarkRemover remover);
// Empty when nothing is registered: without a relocator no folder is ever moved.
QString gAppUnfinishedSyncFolderMove(const QString &syncDir);
void gAppRemoveSyncFolderMoveMark(const QString &oldDir);
