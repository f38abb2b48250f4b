#pragma once

#include <QString>

// The per-user database of an explicit sync folder, for worker threads that must not read
// the signed-in user (they take the folder by value on the GUI thread or from the session).
QString gAppUserDatabasePathOf(const QString &syncDir);
// The signed-in user's sync folder as the session reports it (any thread); empty, with a
// log line naming the caller, when no session is installed or no folder is set.
QString gAppSessionSyncDir(const char *caller);
