#pragma once

#include <QString>
#include <QStringList>

class User;

// The signed-in account (null before the session exists) and its id ("0" before login).
User *gAppCurrentUser();
QString gAppCurrentUserId();
// "app/revision" of the per-sync-folder options, 0 when absent.
int gAppCurrentRevision();

// Per-user application data: the folder of the AppSettings file plus "/vek", and its
// "Data" and "Caches" folders. Paths only; nothing is created here.
QString gAppApplicationDataDir();
QString gAppDataDir();
QString gAppCachesDir();

// The client's own folders, which no sync folder may hold or lie in: the settings folder
// (settings, the user's config.ini, the secret key file), the per-user data folder (the global
// database, caches, the instance lock, the log until sign-in moves it into the sync folder's
// hidden folder) and the runtime folder of the local sockets. Paths only; some may not exist.
QStringList gAppClientOwnFolders();

// The hidden folder ".vek" of the current user's sync folder and the files in it.
// These are pure getters: they create nothing, and with no sync folder set they return
// a null string (never a path relative to the working directory).
QString gAppUserHiddenDir();
// Whether the current user's hidden folder is there. It marks the folder that was synced:
// what would write into it (and so make it anew) waits while it is not.
bool gAppUserHiddenDirExists();
QString gAppUserCacheDir();
QString gAppUserDatabasePath();
QString gAppUserOptionsPath();

// The same for an explicit sync folder.
QString gAppHiddenDirOf(const QString &syncDir);
// Whether folder holds a sync folder's hidden folder, whoever's it is: a ".vek" folder (not a
// link) with the per-user database in it. A ".vek" of any other kind is only a name.
bool gAppHoldsSyncHiddenDir(const QString &folder);

// Creates the hidden folder (and the sync folder's missing parents); returns its path, or
// a null string when there is no sync folder or it cannot be made. Only for a folder the
// user has just chosen: a hidden folder that has gone is never made anew during a session.
QString gAppEnsureUserHiddenDir();
// Creates the download staging folder inside the hidden folder; returns its path, or null
// when the hidden folder is not there (it is never made here) or the folder cannot be made.
QString gAppEnsureUserCacheDir();
