#pragma once

#include "LocalChangeIgnoreList.h"

#include <QMutex>
#include <QSet>
#include <QStringList>

// The login's ignore list as the sync tests see it: installed for its life (the local
// services are there), it records every path the program said it was about to change.
// Header only: its users link the sync library that holds LocalChangeIgnoreList.
class RecordingIgnoreList : public LocalChangeIgnoreList
{
public:
    RecordingIgnoreList() { install(this); }
    ~RecordingIgnoreList() override { uninstall(this); }
    RecordingIgnoreList(const RecordingIgnoreList &) = delete;
    RecordingIgnoreList &operator=(const RecordingIgnoreList &) = delete;

    void addIgnoredPath(const QString &itemPath) override
    {
        QMutexLocker lock(&_mutex);
        // A set for the look-up: a run of thousands of files would make a list search the
        // benchmark's own cost.
        if (!_known.contains(itemPath)) {
            _known.insert(itemPath);
            _paths << itemPath;
        }
    }
    // As the login's list answers: a run that listed nothing has changed nothing in the
    // folder. This list is never emptied, so once a path is listed it holds paths.
    bool holdsPaths() const override
    {
        QMutexLocker lock(&_mutex);
        return !_paths.isEmpty();
    }
    QStringList paths()
    {
        QMutexLocker lock(&_mutex);
        return _paths;
    }

private:
    mutable QMutex _mutex;
    QStringList _paths;
    QSet<QString> _known;
};
