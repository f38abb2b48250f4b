#pragma once

#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

// The items the program itself is about to change in the sync folder during a run (item
// paths, "\" first), so that the change handler does not report them back as the user's
// changes. Filled from the engine's threads, read on the change handler's thread and emptied
// by the hub when a run ends: every call takes the list's own lock. Paths compare exactly,
// like the file systems here, so "\A" and "\a" are two entries.
class IgnoredPathList
{
public:
    // A path listed already is not added again.
    void add(const QString &itemPath);
    bool contains(const QString &itemPath) const;
    bool isEmpty() const;
    // A copy, in the order the paths were first added.
    QStringList paths() const;
    void clear();

private:
    mutable QMutex _mutex;
    QStringList _paths;
    // The same paths, looked up at each change the watcher reports: a run that downloads
    // thousands of files lists thousands.
    QSet<QString> _listed;
};
