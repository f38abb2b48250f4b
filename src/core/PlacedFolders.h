#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// The folders one commit puts files in. They are flushed together, each once and several at
// a time, before the rows that name the files placed in them are committed: a power cut never
// leaves rows that say done for a name the disk does not hold.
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
    QSet<QString> _folders;
};
