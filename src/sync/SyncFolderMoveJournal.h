#pragma once

#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

// The record of a move of the sync folder, kept in the old folder's hidden folder from before
// the first entry moves until the new folder is the recorded sync folder. A folder that holds
// one is half moved and is never synced: the move is finished (or rolled back) first.
//
// It names the entries in the order they move (the hidden folder's own entries last) and the
// one entry under way, with its direction and step: between file systems an entry is copied
// and then removed, and a kill in the middle leaves one side whole and the other not; the
// step says which.
//
// Beside it, the file ids that entries copied between file systems changed: the snapshot's
// rows name their items by the ids they had, and are given the copies' ids once the move has
// ended, whatever the rows' paths say.
class SyncFolderMoveJournal
{
public:
    enum class State { Moving, Moved };
    enum class Step { None, Copying, Removing };

    // The journal of a move out of syncDir, whether or not one is written.
    explicit SyncFolderMoveJournal(const QString &syncDir);

    static QString pathIn(const QString &syncDir);
    static bool existsIn(const QString &syncDir);
    static QString fileName();
    // The file of the ids beside the journal; it never moves either.
    static QString carriedIdsFileName();

    bool load();
    // Written whole or not at all: a kill leaves the former journal or the new one.
    bool save() const;
    // Removes the ids beside it too.
    bool remove() const;

    // Adds the (former id, id now) pairs of a copy, on disk before this returns.
    bool addCarriedIds(const QVector<QPair<QString, QString>> &pairs) const;
    // Every former id with the id its item has now, through copies made one after the other
    // (moved on and back); a copy made again after a kill replaces the one before.
    QHash<QString, QString> carriedIds() const;
    bool removeCarriedIds() const;

    QString source;
    QString target;
    State state = State::Moving;
    // Paths relative to the folder, in the order they move.
    QStringList entries;
    QString current;
    Step step = Step::None;
    // The entry under way goes from the new folder back to the old one.
    bool back = false;

private:
    QString _path;
    QString _idsPath;
};
