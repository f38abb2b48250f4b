/*
 * Copies the account's fields, guards two of them and derives the hidden-folder paths. The sync
 * disk id and sync folder share one mutex per object, held for a single read or write. An
 * assignment sets them one after the other, so another thread may meet the new id beside the old
 * folder.
 */
#include "User.h"

User::User() = default;

// QObject cannot be copied, so the base starts fresh, without a parent or the other object's
// connections.
User::User(const User &other)
    : QObject(nullptr)
{
    *this = other;
}

User &User::operator=(const User &other)
{
    if (this == &other)
        return *this;
    _userName = other._userName;
    _password = other._password;
    _uid = other._uid;
    _cid = other._cid;
    // The getter releases the other object's mutex before the setter locks this one, so crossed
    // assignments cannot deadlock.
    setSyncDiskId(other.syncDiskId());
    _autoLogin = other._autoLogin;
    _autoSavePassword = other._autoSavePassword;
    _lastLoginTime = other._lastLoginTime;
    setSyncDirPath(other.syncDirPath());
    _downloadDir = other._downloadDir;
    _details = other._details;
    _companyInfo = other._companyInfo;
    _multiCompany = other._multiCompany;
    return *this;
}

User::~User() = default;

QString User::syncDiskId() const
{
    QMutexLocker locker(&_sharedFieldsMutex);
    return _syncDiskId;
}

void User::setSyncDiskId(const QString &value)
{
    QMutexLocker locker(&_sharedFieldsMutex);
    _syncDiskId = value;
}

QString User::syncDirPath() const
{
    QMutexLocker locker(&_sharedFieldsMutex);
    return _syncDir;
}

void User::setSyncDirPath(const QString &value)
{
    QMutexLocker locker(&_sharedFieldsMutex);
    _syncDir = value;
}

QString User::previewDir() const
{
    return folderInHiddenDir(QStringLiteral("/.vek/preview"));
}

QString User::localEditDir() const
{
    return folderInHiddenDir(QStringLiteral("/.vek/localedit"));
}

QString User::folderInHiddenDir(const QString &suffix) const
{
    // Without a sync folder there is no hidden folder; a bare suffix would name a folder
    // at the root of the file system.
    const QString syncDir = syncDirPath();
    if (syncDir.isEmpty())
        return QString();
    return syncDir + suffix;
}
