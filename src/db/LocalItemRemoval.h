#pragma once

#include <QString>

class UserDatabase;

// Deletes a local item that the server reported deleted. When the remote id has a snapshot
// row whose recorded file id differs from the item's current one, the item on disk is not
// the one the server meant: it stays and the result is true. False when the path is
// missing or the deletion failed.
bool gAppRemoveLocalPath(const QString &path, const QString &rid);
bool gAppRemoveLocalPath(const QString &path, const QString &rid, UserDatabase &database);
