#pragma once

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariantMap>

// The signed-in account as a value object. The session keeps exactly one live
// instance for the whole run; other instances are temporary copies. The sync disk id and
// the sync folder are also read by the engines' worker threads (through the session), so
// those two are guarded; everything else belongs to the GUI thread.
class User : public QObject
{
    Q_OBJECT
public:
    User();
    User(const User &other);
    User &operator=(const User &other);
    ~User() override;

    QString userName() const { return _userName; }
    QString password() const { return _password; }
    QString uid() const { return _uid; }
    QString cid() const { return _cid; }
    QString syncDiskId() const;
    bool autoLogin() const { return _autoLogin; }
    bool autoSavePassword() const { return _autoSavePassword; }
    QDateTime lastLoginTime() const { return _lastLoginTime; }
    QString syncDirPath() const;
    QString defaultDownloadDir() const { return _downloadDir; }
    QVariantMap details() const { return _details; }
    QVariantMap companyInfo() const { return _companyInfo; }
    bool multiCompany() const { return _multiCompany; }

    // Folders inside the hidden folder, composed by plain concatenation; null while no
    // sync folder is set, like the other per-user path getters.
    QString previewDir() const;
    QString localEditDir() const;

    void setUserName(const QString &value) { _userName = value; }
    void setPassword(const QString &value) { _password = value; }
    void setUid(const QString &value) { _uid = value; }
    void setCid(const QString &value) { _cid = value; }
    void setSyncDiskId(const QString &value);
    void setAutoLogin(bool value) { _autoLogin = value; }
    void setAutoSavePassword(bool value) { _autoSavePassword = value; }
    void setLastLoginTime(const QDateTime &value) { _lastLoginTime = value; }
    void setSyncDirPath(const QString &value);
    void setDefaultDownloadDir(const QString &value) { _downloadDir = value; }
    void setDetails(const QVariantMap &value) { _details = value; }
    void setCompanyInfo(const QVariantMap &value) { _companyInfo = value; }
    void setMultiCompany(bool value) { _multiCompany = value; }

private:
    QString folderInHiddenDir(const QString &suffix) const;

    QString _userName;
    QString _password;
    QString _uid = QStringLiteral("0");
    QString _cid = QStringLiteral("0");
    mutable QMutex _sharedFieldsMutex; // _syncDiskId and _syncDir
    QString _syncDiskId;
    bool _autoLogin = false;
    bool _autoSavePassword = false;
    QDateTime _lastLoginTime;
    QString _syncDir;
    QString _downloadDir;
    QVariantMap _details;
    QVariantMap _companyInfo;
    bool _multiCompany = false;
};
