#pragma once

#include <QString>

#include <memory>

class UserDatabase;

// What one pass of the remote change applier works with, read once on the applier's thread:
// the sync folder and the sync disk's id (by value, from the session), its own connection to
// the user database, and the helpers that turn item paths into local paths. Local paths are
// only ever made through the checked conversion, so a name from the server cannot lead out
// of the sync folder.
class RemoteMetadataPass
{
public:
    RemoteMetadataPass();
    ~RemoteMetadataPass();
    RemoteMetadataPass(const RemoteMetadataPass &) = delete;
    RemoteMetadataPass &operator=(const RemoteMetadataPass &) = delete;

    // A sync folder is set and its database is open.
    bool isReady() const;
    QString syncDir() const { return _syncDir; }
    QString syncDiskId() const { return _syncDiskId; }
    UserDatabase &database() { return *_database; }

    // The local path of an item path; null when it would leave the sync folder.
    QString localPath(const QString &itemPath) const;
    // The item path of a local path inside the sync folder; null otherwise.
    QString itemPathOf(const QString &localPath) const;
    // Whether the login's local services are there (the change handler's ignore list): the
    // applier changes nothing in the sync folder without them.
    static bool hasLocalServices();
    // Tells the change handler that the program itself is about to change the item.
    static void ignore(const QString &itemPath);
    // One row of the sync log, stamped now.
    void writeLog(bool isDir, const QString &itemPath, int state, int flag, const QString &error = QString());

    // Item path helpers: "\" is the sync folder itself.
    static QString rootPath();
    static QString parentItemPath(const QString &itemPath);
    static QString childItemPath(const QString &folderItemPath, const QString &name);
    static QString itemName(const QString &itemPath);

private:
    QString _syncDir;
    QString _syncDiskId;
    std::unique_ptr<UserDatabase> _database;
};
