#pragma once

#include <QString>

// The per-user database of an explicit sync folder, for worker threads that must not read
// the signed-in user (they take the folder by value on the GUI thread or from the session).
QString gAppUserDatabasePathOf(const QString &syncDir);
// Whether syncDir is still the folder that was synced: a folder of its own (not a symbolic
// link to another place), holding the hidden folder and the database in it. The engine never
// follows links: a sync folder that became one (moved away, a link left in its place) is
// treated like one that has gone.
enum class SyncFolderPresence { Present, Missing, BecameLink };
SyncFolderPresence gAppSyncFolderPresence(const QString &syncDir);
// The signed-in user's sync folder as the session reports it (any thread); empty, with a
// log line naming the caller, when no session is installed or no folder is set.
QString gAppSessionSyncDir(const char *caller);
