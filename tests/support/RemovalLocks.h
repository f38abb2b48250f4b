#pragma once

#include <QString>
#include <QStringList>

// Makes the entries of folders impossible to remove, make or rename, as a folder the user may
// read but not change: read-only for an ordinary user; for root, whom permissions do not stop,
// the immutable attribute (chattr). Every lock goes again with the object.
//
//     RemovalLocks locks;
//     if (!locks.works(scratchFolder))
//         QSKIP("no way to lock a folder here");
//     locks.lock(folder);
class RemovalLocks
{
public:
    RemovalLocks() = default;
    ~RemovalLocks();
    RemovalLocks(const RemovalLocks &) = delete;
    RemovalLocks &operator=(const RemovalLocks &) = delete;

    // Whether a lock stops a removal on the file system of scratch (tried on a probe there).
    bool works(const QString &scratch);
    void lock(const QString &folder);

private:
    enum Way { ReadOnly, Immutable };

    static bool apply(const QString &folder, Way way);
    static void release(const QString &folder);

    Way _way = ReadOnly;
    QStringList _locked;
};
