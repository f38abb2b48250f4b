#pragma once

#include "SyncFolderMoveJournal.h"
#include "SyncFolderRelocation.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>

#include <optional>

#include <sys/stat.h>

// Moves the whole content of the old sync folder (the hidden ".vek" folder with the user
// database included) into a new sync folder while nobody is signed in. A rename keeps every
// item's file id; a copy between file systems gives its items new ones, which the snapshot's
// rows take over from the ids the originals had (never by path: a row may name an item the
// user renamed since the last run, and the walk must still find it renamed).
//
// All or nothing: a new folder inside the old one (or the old one itself, also through a
// link or a bind mount), an entry whose name the new folder holds already, names that the
// new folder's file system takes for one (letter case), an entry that is neither a file, a
// folder nor a link (a pipe, socket or device), or an entry that cannot be moved fails the
// relocation before or while moving, and whatever was moved goes back, so the next login finds the old folder whole and never
// reads items left behind as deleted. The database is checkpointed first and moves inside
// its folder with its "-wal" and "-shm" files, never half of it.
//
// The only whole copy of an entry is never deleted. Between file systems an entry is copied
// whole (files, folders and links with their original's times, files with its mode), put on disk (its files and the folders naming them) and compared before its
// original is removed; an original that cannot be removed completely (a folder the user may
// read but not change) is filled up again from the copy, which stays: the entry is then
// whole in both places, the error names it, and nothing more is deleted on either side. A copy that failed takes away only what it made itself, never
// what it found at its destination. Links are copied as they read, so a relative link stays
// relative. Moving entries back after a failure follows the same rules.
//
// A kill may stop a move anywhere: the move is journalled in the old hidden folder before the
// first entry moves, and the hidden folder's entries move last. start() on a folder that
// holds a journal finishes that move (or, when it cannot, rolls it back), so every entry is
// in one place again; the journal stays, marked done, until the session has recorded the new
// folder and removed it.
class CopyFileForChangeSyncDir : public QObject
{
    Q_OBJECT
public:
    CopyFileForChangeSyncDir();
    ~CopyFileForChangeSyncDir() override;

    void setNewSyncDir(const QString &path) { _newSyncDir = path; }
    // Told of the files and bytes moved now and then, on the thread that runs start().
    void setProgressObserver(SyncFolderMoveObserver observer) { _observer = std::move(observer); }
    // Relocates oldSyncDir into the new folder (made when missing); false with errorText().
    bool start(const QString &oldSyncDir);
    QString errorText() const { return _errorText; }

    // True when every entry of oldFolder is now in newFolder; else those moved are back.
    bool moveFolderContents(const QString &oldFolder, const QString &newFolder);
    // The folder an unfinished move of syncDir goes to; empty when syncDir holds no journal,
    // "?" when it holds one that cannot be read (the folder is half moved all the same).
    static QString unfinishedMoveTarget(const QString &syncDir);
    // Takes the journal of a move that has ended, once the new folder is the recorded one.
    static void removeFinishedJournal(const QString &oldSyncDir);

protected:
    // One entry to its new place: a rename, or a copy and removal across file systems.
    // False leaves the entry whole at from, and also at to when to exists.
    virtual bool moveEntry(const QString &from, const QString &to);
    // The move between file systems: a whole copy on disk, compared with the original, then the
    // original is removed. What a copy that failed made goes again. An original that could
    // be removed only in part is filled up again from the copy, which stays (false).
    bool copyThenRemove(const QString &from, const QString &to);

private:
    bool fail(const QString &text);
    // Finishes (or rolls back) the journalled move out of _oldSyncDir into newDir.
    bool resume(const QString &newDir);
    // Moves the entries of the journal still in the old folder; done are already moved.
    bool moveRemaining(const QStringList &remaining, QStringList done);
    // The entry a kill stopped half-way: the side that is not whole goes.
    void settleCurrentEntry();
    void rollBack(const QString &failedEntry, const QStringList &moved);
    bool record(const QString &entry, SyncFolderMoveJournal::Step step, bool back);
    bool finishJournal();
    // Relative paths of the entries below folder that cannot be copied (pipes, sockets, devices).
    static QStringList uncopyableEntries(const QString &folder, const QString &relative = QString());
    // Adds every item it makes to created, in the order made.
    bool copyRecursively(const QString &from, const QString &to, QStringList &created);
    // original: what lstat said of from; its mode and times go to the copy.
    bool copyFile(const QString &from, const QString &to, const struct stat &original, QStringList &created);
    // Puts on disk the folder that names path, and the folders above it up to the one moved into.
    bool flushFoldersNaming(const QString &path) const;
    static void removeCreated(const QStringList &created);
    static bool sameContent(const QString &first, const QString &second);
    static bool sameFileBytes(const QString &first, const QString &second);
    bool fillUp(const QString &from, const QString &to);
    // Files (and links) below path, itself included, and their bytes.
    static SyncFolderMoveProgress tallyOf(const QString &path);
    void countMoved(qint64 files, qint64 bytes);
    void reportProgress(bool now);
    static bool removeEntry(const QString &path);
    // For the original from and each item in it: its id and the id of its copy below to,
    // where the two differ.
    static QVector<QPair<QString, QString>> idsCarried(const QString &from, const QString &to);
    // The snapshot's rows in the database of the folder moved into take the ids that copies
    // gave their items; false with errorText() when they could not.
    bool takeCarriedIds(const QString &newDir);

    QString _newSyncDir;
    QString _oldSyncDir;
    QString _errorText;
    // Destinations where a failed move left a whole copy (the original stays as well).
    QStringList _wholeCopiesLeft;
    std::optional<SyncFolderMoveJournal> _journal;
    SyncFolderMoveObserver _observer;
    SyncFolderMoveProgress _progress;
    QElapsedTimer _sinceReport;
    // Only the way forward is counted; moving back after a failure is not progress.
    bool _counting = false;
};

// Lets the session move the sync folder (registered once at start-up).
void gAppRegisterSyncFolderRelocation();
