#pragma once

#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>

// The renames and moves of folders the folder watcher reported since the current walk began,
// in the order they came: until a run records them in the snapshot, the snapshot still names
// such a folder by its old path, and a download into it is placed where the folder is now.
// Item paths ("\" first). Any thread.
class LocalFolderMoves
{
public:
    void record(const QString &newItemPath, const QString &oldItemPath);
    // A walk begins: what it finds moved, its run records in the snapshot.
    void clear();
    // Where the folder at itemPath is after the moves recorded (of the folder itself or of a
    // folder above it), in their order; null when none of them moved it.
    QString movedPathOf(const QString &itemPath) const;

private:
    mutable QMutex _mutex;
    QList<QPair<QString, QString>> _moves; // old path, new path
};
