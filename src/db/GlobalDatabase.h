#pragma once

#include "User.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Accessor of the global database "global.db" in the data folder: the accounts that
// signed in under this desktop user, their companies, sync and download folders.
//
// Each object owns one connection under the name its creator gives ("GlobalDBConnection"
// for the session manager); a name is used by one live object at a time, on one thread.
// The saved password is stored protected (SecretStore), never in the clear.
class GlobalDatabase : public QObject
{
    Q_OBJECT
public:
    explicit GlobalDatabase(const QString &connectionName);
    ~GlobalDatabase() override;

    GlobalDatabase(const GlobalDatabase &) = delete;
    GlobalDatabase &operator=(const GlobalDatabase &) = delete;

    // gAppDataDir() joined with "global.db".
    static QString databasePath();
    QString connectionName() const { return _connectionName; }
    bool isOpen() const { return _ready; }

    bool columnExists(const QString &tableName, const QString &columnName);

    // Stores uid, cid, user name, the protected password, both flags and the last login time.
    bool updateUser(const User &user);
    QString loadUserSyncDirPath(const QString &cid, const QString &uid);
    // Nothing is stored for uid "0" together with cid "0" (nobody signed in).
    bool updateSyncFolderPath(const QString &syncDir, const QString &downloadDir, const QString &cid,
                              const QString &uid);
    // "" when none is stored (the stored text "null" included).
    QString loadDefaultDownloadDir(const QString &cid, const QString &uid);
    bool removeSyncFolderPath(const QString &syncDir);
    // The sync folders recorded for every other account and company of this machine (all of
    // them when uid and cid are empty): a new sync folder may not lie inside one of these.
    QStringList otherSyncFolderPaths(const QString &cid, const QString &uid);
    // Keys "company_id", "company_banner_id", "company_name", "company_space_name".
    bool updateCompany(const QVariantMap &company);
    // The company of the account's last login ("0" when unknown); autoLogin receives the
    // stored flag and is left alone when there is no row.
    QString selectedCompany(const QString &uid, bool *autoLogin);
    QVariantMap loadCompany(const QString &cid);
    // The account that signed in last, with its company record and folders, and cid "0".
    User loadLastLoginUser();

private:
    bool createGlobalDatabaseIfNotExist();
    bool addColumn(const QString &tableName, const QString &columnName, bool asText, int defaultValue);
    void protectLegacyPassword(const QString &uid, const QString &storedPassword, const QString &plainPassword);
    QSqlDatabase database() const;

    QString _connectionName;
    bool _ready = false;
};
