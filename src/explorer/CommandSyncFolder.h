#pragma once

#include <QMutex>
#include <QString>

// The sync folder the command socket resolves the extensions' item paths against. The
// command service outlives logins, so each login hands its folder over on the GUI thread
// (and takes it back when it ends); the service's thread reads a copy per request and never
// asks the session, whose values the GUI thread may be changing meanwhile.
class CommandSyncFolder
{
public:
    // GUI thread. Empty while nobody is signed in.
    void set(const QString &syncDir);
    // Any thread.
    QString get() const;

private:
    mutable QMutex _mutex;
    QString _syncDir;
};
