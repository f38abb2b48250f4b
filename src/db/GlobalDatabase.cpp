/*
 * Keeps the sign-in records of this machine in one SQLite file: accounts, their companies, and the
 * sync and download folders per account and company. The constructor registers a named connection
 * and creates the tables, and the other methods look that connection up by name through database()
 * and run one statement on it. Writes replace whole rows by primary key, so a caller passes the
 * full record and not just what changed. Loading the last account ties the tables together: the
 * newest user row supplies the company id that leads to the company record and both folders.
 */
#include "GlobalDatabase.h"

#include "AppPaths.h"
#include "SecretStore.h"
#include "DbStatement.h"

#include <QDir>

namespace {

const char kOwner[] = "GlobalDatabase";
// The timeout is in milliseconds, so a statement that meets a lock waits up to 30 seconds before
// it fails as busy.
const QString kConnectOptions = QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000");
// The column default in the CREATE TABLE below is this same four-letter text, not SQL NULL, so a
// row written without a download folder reads back as "null". The two must stay equal.
const QString kNoDownloadDir = QStringLiteral("null");

QString p(const char *name)
{
    return QString::fromLatin1(name);
}

// IF NOT EXISTS lets these run at each start, but it also means a table that is already there
// keeps its old columns. A column added here therefore needs its own upgrade step in
// createGlobalDatabaseIfNotExist().
const QStringList &creationStatements()
{
    static const QStringList statements = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS global_company (cid TEXT NOT NULL PRIMARY KEY, banner_id TEXT, "
                       "name TEXT, alias_name TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS global_user (uid TEXT NOT NULL PRIMARY KEY, "
                       "cid TEXT REFERENCES global_company(cid), username TEXT NOT NULL, password TEXT, "
                       "auto_login INTEGER DEFAULT 0, auto_save_password INTEGER DEFAULT 0, last_login_time NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS global_user_sync_dir (cid TEXT NOT NULL, uid TEXT NOT NULL, "
                       "sync_dir_path TEXT, default_download_dir TEXT DEFAULT 'null', PRIMARY KEY(cid, uid))"),
    };
    return statements;
}

} // namespace

GlobalDatabase::GlobalDatabase(const QString &connectionName)
    : _connectionName(connectionName)
{
    // Failure does not throw; it shows only through isOpen().
    _ready = createGlobalDatabaseIfNotExist();
}

GlobalDatabase::~GlobalDatabase()
{
    // The name is missing when the data folder could not be made, because addDatabase() was then
    // never reached. Qt wants no copy of the connection or query on it alive at removal, which is
    // why the methods keep both as locals and no member holds one.
    if (QSqlDatabase::contains(_connectionName))
        QSqlDatabase::removeDatabase(_connectionName);
}

QString GlobalDatabase::databasePath()
{
    return gAppDataDir() + QDir::separator() + QStringLiteral("global.db");
}

QSqlDatabase GlobalDatabase::database() const
{
    // QSqlDatabase::database() opens a registered connection that is still closed, so the first
    // call after registration is what opens the file. Without a registered name the result is an
    // invalid database.
    return QSqlDatabase::contains(_connectionName) ? QSqlDatabase::database(_connectionName) : QSqlDatabase();
}

bool GlobalDatabase::createGlobalDatabaseIfNotExist()
{
    // SQLite creates a missing file but not a missing folder. mkpath() also succeeds when the
    // folder already exists.
    if (!QDir().mkpath(gAppDataDir())) {
        DbStatement(QSqlDatabase(), kOwner, __func__).logError(QStringLiteral("cannot create the folder ") + gAppDataDir());
        return false;
    }
    {
        // This only registers the connection. Name and options must be set before it is opened,
        // since Qt applies them on opening, and the inner scope drops this handle before the
        // statements fetch their own.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _connectionName);
        db.setDatabaseName(databasePath());
        // The session's connection and the login dialog's short-lived ones write the same file.
        db.setConnectOptions(kConnectOptions);
    }
    DbStatement query(database(), kOwner, __func__);
    // No transaction surrounds the loop: tables made before a failure stay, and the next start
    // passes over them and goes on with the rest.
    for (const QString &statement : creationStatements()) {
        if (!query.execDirect(statement))
            return false;
    }
    // Brings a sync folder table made without this column up to the current layout.
    if (!columnExists(QStringLiteral("global_user_sync_dir"), QStringLiteral("default_download_dir")))
        addColumn(QStringLiteral("global_user_sync_dir"), QStringLiteral("default_download_dir"), true, 0);
    return true;
}

bool GlobalDatabase::columnExists(const QString &tableName, const QString &columnName)
{
    DbStatement query(database(), kOwner, __func__);
    return query.hasColumn(tableName, columnName);
}

bool GlobalDatabase::addColumn(const QString &tableName, const QString &columnName, bool asText, int defaultValue)
{
    DbStatement query(database(), kOwner, __func__);
    return query.addColumn(tableName, columnName, asText, defaultValue);
}

// The row is keyed by uid alone: if account "7" signs in under company "3" and later under "5",
// one row remains, with cid "5". REPLACE deletes the old row first, so a column left out of the
// list would fall back to its default rather than keep its value.
bool GlobalDatabase::updateUser(const User &user)
{
    // Never in the clear, and never replaced by "": while the password cannot be protected
    // (no secret key loaded) the row is left as it is, saved password included.
    const QString storedPassword = SecretStore::protect(user.password());
    // The test is for null, not empty: an empty but non-null result is still stored.
    if (storedPassword.isNull()) {
        DbStatement(database(), kOwner, __func__)
            .logError(QStringLiteral("the password of user %1 cannot be protected now; the stored row is kept")
                          .arg(user.uid()));
        return false;
    }
    DbStatement query(database(), kOwner, __func__);
    return query.run(QStringLiteral("INSERT OR REPLACE INTO global_user (uid, cid, username, password, auto_login, "
                                    "auto_save_password, last_login_time) VALUES (:uid, :cid, :username, :password, "
                                    ":auto_login, :auto_save_password, :last_login_time)"),
                     {{p(":uid"), user.uid()},
                      {p(":cid"), user.cid()},
                      {p(":username"), user.userName()},
                      {p(":password"), storedPassword},
                      {p(":auto_login"), int(user.autoLogin())},
                      {p(":auto_save_password"), int(user.autoSavePassword())},
                      // In UTC: local clock text does not sort by time across a clock change.
                      {p(":last_login_time"), user.lastLoginTime().toUTC()}});
}

// The primary key (cid, uid) allows one row at most. A failed query and a missing row both give a
// null string.
QString GlobalDatabase::loadUserSyncDirPath(const QString &cid, const QString &uid)
{
    DbStatement query(database(), kOwner, __func__);
    if (!query.run(QStringLiteral("SELECT sync_dir_path FROM global_user_sync_dir WHERE uid=:uid AND cid=:cid"),
                   {{p(":uid"), uid}, {p(":cid"), cid}})
        || !query.next())
        return QString();
    return query.text(0);
}

QStringList GlobalDatabase::otherSyncFolderPaths(const QString &cid, const QString &uid)
{
    QStringList paths;
    DbStatement query(database(), kOwner, __func__);
    // NOT covers the pair as a whole. For uid "7" and cid "3", the rows (7, 5) and (8, 3) are both
    // returned and only (7, 3) is left out. The <> test also drops rows whose path is NULL.
    if (!query.run(QStringLiteral("SELECT sync_dir_path FROM global_user_sync_dir "
                                  "WHERE NOT (uid=:uid AND cid=:cid) AND sync_dir_path<>''"),
                   {{p(":uid"), uid}, {p(":cid"), cid}}))
        return paths;
    while (query.next())
        paths.append(query.text(0));
    return paths;
}

bool GlobalDatabase::updateSyncFolderPath(const QString &syncDir, const QString &downloadDir, const QString &cid,
                                          const QString &uid)
{
    // Both ids must be "0" to skip the write; uid "7" with cid "0" is stored like any other pair.
    if (uid == QLatin1String("0") && cid == QLatin1String("0"))
        return true;
    DbStatement query(database(), kOwner, __func__);
    // Both folders are written together, so a caller changing one must pass the current value of
    // the other.
    return query.run(QStringLiteral("INSERT OR REPLACE INTO global_user_sync_dir (uid, cid, sync_dir_path, "
                                    "default_download_dir) VALUES (:uid, :cid, :sync_dir_path, :default_download_dir)"),
                     {{p(":uid"), uid},
                      {p(":cid"), cid},
                      {p(":sync_dir_path"), syncDir},
                      {p(":default_download_dir"), downloadDir}});
}

QString GlobalDatabase::loadDefaultDownloadDir(const QString &cid, const QString &uid)
{
    DbStatement query(database(), kOwner, __func__);
    if (!query.run(QStringLiteral("SELECT default_download_dir FROM global_user_sync_dir WHERE uid=:uid AND cid=:cid"),
                   {{p(":uid"), uid}, {p(":cid"), cid}})
        || !query.next())
        return QString();
    const QString folder = query.text(0);
    return folder == kNoDownloadDir ? QString() : folder;
}

// Matches on the path alone, so the rows of all accounts and companies that use this folder go,
// along with their download folders. The comparison is on exact text: "/a/b/" does not remove
// "/a/b".
bool GlobalDatabase::removeSyncFolderPath(const QString &syncDir)
{
    DbStatement query(database(), kOwner, __func__);
    return query.run(QStringLiteral("DELETE FROM global_user_sync_dir WHERE sync_dir_path = :sync_dir_path"),
                     {{p(":sync_dir_path"), syncDir}});
}

// The map's key names differ from the column names, with "company_space_name" going to alias_name.
// loadCompany() does the reverse mapping, so change the two together.
bool GlobalDatabase::updateCompany(const QVariantMap &company)
{
    DbStatement query(database(), kOwner, __func__);
    return query.run(QStringLiteral("INSERT OR REPLACE INTO global_company (cid, banner_id, name, alias_name) "
                                    "VALUES (:cid, :banner_id, :name, :alias_name)"),
                     {{p(":cid"), company.value(QStringLiteral("company_id"))},
                      {p(":banner_id"), company.value(QStringLiteral("company_banner_id"))},
                      {p(":name"), company.value(QStringLiteral("company_name"))},
                      {p(":alias_name"), company.value(QStringLiteral("company_space_name"))}});
}

// "0" stands for a failed query as well as an unknown account. autoLogin may be null, and it
// should hold a usable value beforehand because those cases do not write it.
QString GlobalDatabase::selectedCompany(const QString &uid, bool *autoLogin)
{
    DbStatement query(database(), kOwner, __func__);
    if (!query.run(QStringLiteral("SELECT cid, auto_login FROM global_user WHERE uid=:uid"), {{p(":uid"), uid}})
        || !query.next())
        return QStringLiteral("0");
    if (autoLogin)
        *autoLogin = query.toBool(1);
    return query.text(0);
}

// The map is empty when the query fails or the company has no row.
QVariantMap GlobalDatabase::loadCompany(const QString &cid)
{
    QVariantMap company;
    DbStatement query(database(), kOwner, __func__);
    if (!query.run(QStringLiteral("SELECT cid,banner_id,name,alias_name FROM global_company WHERE cid=:cid"),
                   {{p(":cid"), cid}})
        || !query.next())
        return company;
    company.insert(QStringLiteral("company_id"), query.text(0));
    company.insert(QStringLiteral("company_banner_id"), query.text(1));
    company.insert(QStringLiteral("company_name"), query.text(2));
    company.insert(QStringLiteral("company_space_name"), query.text(3));
    return company;
}

User GlobalDatabase::loadLastLoginUser()
{
    User user;
    {
        DbStatement query(database(), kOwner, __func__);
        if (query.execDirect(QStringLiteral("SELECT uid, cid, username, password, auto_login, auto_save_password, "
                                            "last_login_time FROM global_user ORDER BY last_login_time DESC LIMIT 1"))
            && query.next()) {
            user.setUid(query.text(0));
            user.setCid(query.text(1));
            user.setUserName(query.text(2));
            const QString stored = query.text(3);
            // Starts as true so that the password is rewritten only when unprotect() explicitly
            // reports it as unprotected.
            bool wasProtected = true;
            user.setPassword(SecretStore::unprotect(stored, &wasProtected));
            user.setAutoLogin(query.toBool(4));
            user.setAutoSavePassword(query.toBool(5));
            // Reverses the conversion to UTC made in updateUser().
            user.setLastLoginTime(query.value(6).toDateTime().toLocalTime());
            // Ends the SELECT before protectLegacyPassword() updates the same table on the same
            // connection.
            query.finish();
            if (!wasProtected)
                protectLegacyPassword(user.uid(), stored, user.password());
        }
    }
    // These lookups need the stored company id, so they must come before cid is reset below. With
    // a stored cid "5", the user returns carrying company 5's record and folders but cid "0". With
    // no account row, cid is expected to be empty and the lookups are skipped.
    if (!user.cid().isEmpty()) {
        user.setCompanyInfo(loadCompany(user.cid()));
        user.setSyncDirPath(loadUserSyncDirPath(user.cid(), user.uid()));
        user.setDefaultDownloadDir(loadDefaultDownloadDir(user.cid(), user.uid()));
    }
    // No company is chosen until the login picks one.
    user.setCid(QStringLiteral("0"));
    return user;
}

void GlobalDatabase::protectLegacyPassword(const QString &uid, const QString &storedPassword, const QString &plainPassword)
{
    // A password an older version kept in the clear is rewritten protected at once; if it
    // cannot be protected now it stays as it was rather than being lost.
    const QString protectedPassword = SecretStore::protect(plainPassword);
    if (protectedPassword.isNull())
        return;
    DbStatement query(database(), kOwner, __func__);
    // Matching the old text as well makes this a compare-and-set: if another connection has saved
    // a new password since the row was read, no row matches and the newer one survives. The result
    // is not needed, because a row left unchanged is tried again at the next load.
    query.run(QStringLiteral("UPDATE global_user SET password=:password WHERE uid=:uid AND password=:old_password"),
              {{p(":password"), protectedPassword}, {p(":uid"), uid}, {p(":old_password"), storedPassword}});
}
