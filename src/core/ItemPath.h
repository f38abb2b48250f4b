#pragma once

#include <QString>

// Item paths are how the databases and the server name a place in the sync folder:
// relative to it, beginning with "\", "\" between names, "\" alone for the folder itself.
// These two functions are the only place where item paths and local paths meet.

// The item path of a local path inside the sync folder; a null string when the path is
// not inside it or has a name that cannot be synced (one containing "\").
QString gAppItemPathFromLocal(const QString &syncDir, const QString &localPath);
// The local path of an item path; a null string when the item path would leave the sync
// folder or holds an empty, "." or ".." name.
QString gAppLocalPathFromItem(const QString &syncDir, const QString &itemPath);

// Joins a relative path taken from outside input (server replies, chat and pipe messages,
// typed names) onto a folder. "/" and "\" both separate names. The result is a null string
// for an absolute or empty relative path, for "." or ".." names, for empty names and for
// names holding a NUL, so the result always stays inside the folder.
QString gAppJoinChecked(const QString &folder, const QString &relative);
// The same for exactly one name.
QString gAppJoinName(const QString &folder, const QString &name);
// Whether a single name from outside may be used as a file name.
bool gAppIsSafeName(const QString &name);
// A folder path cleaned of ".", ".." and doubled separators, without a trailing "/" (but "/").
QString gAppCleanFolder(const QString &folder);

// Whether the file system can hold a local path: no name longer than 255 bytes and the whole
// path no longer than 4095 bytes, counted in UTF-8 as the file system stores names (so 86
// Chinese characters are one name too many, while 300 characters of short names fit). Every
// place that refuses an item for its length asks this, and nothing else.
bool gAppLocalPathFits(const QString &localPath);
