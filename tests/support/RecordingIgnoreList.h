#pragma once

#include "ExpectedLocalChanges.h"
#include "LocalChangeIgnoreList.h"

#include <QMutex>
#include <QSet>
#include <QStringList>

// The login's local services as the sync tests see them: installed for its life (the local
// services are there) with a record of expected changes, it tells every path the program said
// it was about to change. No change handler consumes the expectations here.
// Header only: its users link the sync library that holds LocalChangeIgnoreList.
class RecordingIgnoreList : public LocalChangeIgnoreList
{
public:
    RecordingIgnoreList()
    {
        install(this);
        ExpectedLocalChanges::install(&_expected);
    }
    ~RecordingIgnoreList() override
    {
        ExpectedLocalChanges::uninstall(&_expected);
        uninstall(this);
    }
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
    // As the login's services answer: a run that expected nothing has changed nothing in the
    // folder. Nothing is forgotten here, so once a path is listed it holds paths.
    bool holdsPaths() const override
    {
        QMutexLocker lock(&_mutex);
        return !_paths.isEmpty() || _expected.changedSinceRunStart();
    }
    // The paths listed and those of the expected changes.
    QStringList paths()
    {
        QMutexLocker lock(&_mutex);
        QStringList all = _paths;
        for (const QString &path : _expected.pendingPaths()) {
            if (!_known.contains(path))
                all << path;
        }
        return all;
    }
    ExpectedLocalChanges &expected() { return _expected; }

private:
    mutable QMutex _mutex;
    QStringList _paths;
    QSet<QString> _known;
    ExpectedLocalChanges _expected;
};
