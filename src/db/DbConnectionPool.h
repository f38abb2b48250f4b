#pragma once

#include <QString>

#include <memory>

class DbConnection;

// The database connections of each thread: one per database file, shared by every accessor
// of that file on the thread and kept until the thread ends, so an accessor made for one
// file or one block opens nothing. A file removed or replaced at its path since it was
// opened, or closed for good, gets a new connection; the old one closes as soon as nothing
// uses it (before the new one opens, where it is unused already).
class DbConnectionPool
{
public:
    // The calling thread's connection to path. fresh tells that it was opened now (the
    // caller sets it up and checks the schema). A file that cannot be opened gives a
    // connection that is not open and not kept.
    static std::shared_ptr<DbConnection> acquire(const QString &path, const QString &connectOptions, bool &fresh);
    // Not to be handed out again (its setup failed); closes when its holders let it go.
    static void discard(const std::shared_ptr<DbConnection> &connection);
    // The file is closed for good (the user signed out, the folder moved away): the calling
    // thread's connection to it closes now unless in use, every other thread's at that
    // thread's next acquire or its end; the next acquire opens the file anew.
    static void closeFile(const QString &path);
};
