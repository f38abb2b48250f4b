#pragma once

#include <QString>

class UserDatabase;

// Removes a local item that the server reported deleted; nothing goes away for good. The
// item goes to the desktop trash; where that cannot take it (a sync folder on another disk
// without a trash folder of its own), it moves by a rename into the sync folder's own trash
// folder, "<sync folder>/.vek/回收站/<date and time>/<its path in the sync folder>", which is
// never synced and where the user finds and restores it. Where neither can take it, it stays
// where it is, with a log line, recorded as unsynced (when a database is given), and the
// result is false.
//
// With a remote id, the item stays and the result is true when it is not the one the server
// meant: the remote id has no snapshot row (the item was never synced), or the row records
// another file id. False when the path is missing, the item could not be removed, or (with
// a remote id) the user database is not open, so the item cannot be checked.
//
// The sync folder is the one whose hidden folder holds the database, else the session's.
bool gAppRemoveLocalPath(const QString &path, const QString &rid);
bool gAppRemoveLocalPath(const QString &path, const QString &rid, UserDatabase &database);

// Deletes a transfer's staging file (a private copy inside a hidden ".vek" folder) for good:
// it is the client's own scratch copy and never goes to a trash. Anything else (a folder, a
// path outside a ".vek" folder) is refused with a log line. False when nothing was deleted.
bool gAppDeleteStagingFile(const QString &path);
