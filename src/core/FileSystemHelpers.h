#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class QFileInfo;
class QIODevice;

// The identity of a local file or folder that survives renames (see FileObjectId).
// True and the id in registry form ("{8-4-4-4-12}", upper case) when one could be had;
// false otherwise (the id is set to "" when the item cannot be reached).
bool gAppGetFileId(const QString &path, QString &fileId);
// True unless the file system of the path is FAT (which keeps no identities).
bool gAppIsDiskCanGetFileId(const QString &path, QString &fileSystemName);

// MD5 of the file's bytes as 32 lower-case hex characters; an empty result (never the
// digest of empty input) when the file cannot be read to its end or is not a regular file
// (a pipe or device, also through a link).
QByteArray gAppFileChecksum(const QString &path);

// Copies what is left of `in` into `out`, a MiB at a time; false at a read or write error, or
// as soon as `stop` (when given) answers true. Neither device is closed.
bool gAppCopyContents(QIODevice &in, QIODevice &out, const std::function<bool()> &stop = {});

// Suffixes of temporary and shortcut files that are never synced, in this order.
QStringList gAppIgnoredFileSuffixes();

// The entries of a folder (hidden ones too) as folder + "/" + name.
QStringList gAppListDirectory(const QString &folder);

// Whether a folder may become the sync folder: an absolute path that is not "/", on a
// local file system, without a ".vek" entry, neither inside nor holding another account's
// sync folder (otherSyncDirs) or one of the client's own folders (gAppClientOwnFolders), also
// when reached through a link, "..", or a bind mount, nor inside any folder that holds a sync
// folder's hidden folder (gAppHoldsSyncHiddenDir), recorded here or not; unless allowNewFolder
// is set, also an existing, readable, writable, non-hidden, empty folder that is not a
// symbolic link. recordedSyncDir: the account's own recorded sync folder, which, back at its
// place with its hidden folder, is taken with its content.
bool gAppIsValidSyncDirPath(const QString &path, bool allowNewFolder = false,
                            const QStringList &otherSyncDirs = QStringList(),
                            const QString &recordedSyncDir = QString());

// True when path is folder or lies inside it on disk, however it is spelled: through a
// symbolic link, "..", or a bind mount of folder or of a folder inside it. path need not
// exist yet. The folders of folder are walked (links not followed) and compared by device
// and inode with every existing ancestor of path.
bool gAppIsInsideFolderOnDisk(const QString &folder, const QString &path);

// Pairs of names in the tree of folder that the file system of target takes for one name
// (letter case on FAT and exFAT), each as "a/Report.txt、a/report.txt" relative to folder.
// Whether target folds case is tried on target itself with a probe file it creates and
// removes; target must exist. Empty when nothing would collide.
QStringList gAppNamesThatCollideIn(const QString &folder, const QString &target);

// Why the content of oldDir cannot move into newDir (an existing folder), as a text for the
// user: newDir inside oldDir on disk, or names that would collide there. Empty when neither.
QString gAppSyncFolderMoveRefusal(const QString &oldDir, const QString &newDir);

// Deletes a local item unless recordedFileId is given and differs from the item's current
// id (then the item on disk is not the one meant: it stays and the result is true).
// False when the path is missing or deletion failed. gAppRemoveLocalPath (UserDatabase.h)
// finds the recorded id of a remote id and calls this.
bool gAppRemoveLocalPathIfSame(const QString &path, const QString &recordedFileId);

// Shell operation codes, as the callers name them.
enum ShellFileOperationCode { FO_MOVE = 1, FO_COPY = 2, FO_DELETE = 3 };
// Silent, permanent copy, move or delete of a file or folder tree. For copy and move the
// target is the new item's full path and may not lie inside the source. The title is
// unused here (no progress window).
bool gAppShellFileOperation(const QString &source, const QString &target, const QString &title, int operation);

// True when another program holds the file open or locked, or it cannot be opened.
// Links are followed; pipes and devices count as free. The file's permissions are never
// changed, and the test never waits.
bool gAppIsFileInUse(const QString &path);

// Free space for the calling user in GiB; false (value untouched) when it cannot be had.
bool gAppDiskFreeSpaceGB(const QString &path, float &freeGB);

// True when path is the folder itself or lies below it, comparing whole names
// ("/x/sync2" is not inside "/x/sync"). Case-sensitive, like the file systems here.
bool gAppIsSubPath(const QString &folder, const QString &path);

// Something is at the path: a file, a folder, or a link (also one whose target is gone).
bool gAppPathTaken(const QFileInfo &info);
bool gAppPathTaken(const QString &path);
// A folder that is not a link to one.
bool gAppIsRealFolder(const QFileInfo &info);
bool gAppIsRealFolder(const QString &path);
// The modification time as the sync records keep it (seconds since 1970).
quint32 gAppWriteTime(const QFileInfo &info);

// Tells file managers that folders along a changed path changed. File managers here
// watch the folders themselves, so there is nothing to send.
void gAppNotifyShellChanged(const QString &baseFolder, const QString &relativePath);
