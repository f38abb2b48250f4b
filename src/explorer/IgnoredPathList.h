#pragma once

#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

// The items the program itself is about to change in the sync folder during a run (item
// paths, "\" first), so that the change handler does not take them for the user's changes.
// Filled from the engine's threads, read on the change handler's thread: every call takes the
// list's own lock. Paths compare exactly, like the file systems here, so "\A" and "\a" are
// two entries.
//
// A run's end is handed over in two steps: the hub closes the run's list as the engine reports
// the end (endRun), and the change handler forgets it once it has handled every change the
// watcher reported until then (forgetEndedRun). In between, the paths of the ended run still
// count as listed, so a change of the run that the handler meets late is not taken for the
// user's, while a run that starts meanwhile lists its own paths apart.
class IgnoredPathList
{
public:
    // A path listed already is not added again.
    void add(const QString &itemPath);
    // Whether the path is listed by the current run or by one whose end is being handed over.
    bool contains(const QString &itemPath) const;
    // Of the current run.
    bool isEmpty() const;
    // A copy of the current run's paths, in the order they were first added.
    QStringList paths() const;
    // The current run ended: its paths stay listed until forgetEndedRun().
    void endRun();
    void forgetEndedRun();
    // Forgets every path at once.
    void clear();

private:
    mutable QMutex _mutex;
    QStringList _paths;
    // The same paths, looked up at each change the watcher reports: a run that downloads
    // thousands of files lists thousands.
    QSet<QString> _listed;
    QSet<QString> _listedByEndedRun;
};
