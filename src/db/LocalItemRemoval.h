#pragma once

#include <QString>

class UserDatabase;

// Removes a local item that the server reported deleted: it goes to the desktop trash, and
// only where no trash can take it is it deleted (with a log line). With a remote id, the
// item stays and the result is true when it is not the one the server meant: the remote id
// has no snapshot row (the item was never synced), or the row records another file id.
// False when the path is missing, the removal failed, or (with a remote id) the user
// database is not open, so the item cannot be checked.
bool gAppRemoveLocalPath(const QString &path, const QString &rid);
bool gAppRemoveLocalPath(const QString &path, const QString &rid, UserDatabase &database);
