#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <sys/types.h>
#include <vector>

// The folders one commit puts files in. They are flushed together, each once and several at
// a time, before the rows that name the files placed in them are committed: a power cut never
// leaves rows that say done for a name the disk does not hold. A folder is held open from
// before a file goes in, so that one the user moves or renames right after is flushed where
// it went, and the placement stands.
class PlacedFolders
{
public:
    PlacedFolders() = default;
    ~PlacedFolders();
    PlacedFolders(const PlacedFolders &) = delete;
    PlacedFolders &operator=(const PlacedFolders &) = delete;

    // Runs place, which puts a file into folder (or finds it there already), and answers what
    // it answered; the folder is flushed when that is true.
    bool placeInto(const QString &folder, const std::function<bool()> &place);
    // False when a folder did not reach the disk (logged, errno saying why).
    bool flush();

    // A seam for tests: runs in flush(), before anything is flushed, with the folders' paths.
    static void setBeforeFlush(std::function<void(const QStringList &folders)> hook);

private:
    struct Folder
    {
        QString path;
        // -1: flushed by its path (it could not be held open).
        int descriptor = -1;
        dev_t device = 0;
        ino_t inode = 0;
    };
    void hold(const QString &path, int descriptor);
    static int flushOne(const Folder &folder);

    std::vector<Folder> _folders;
};
