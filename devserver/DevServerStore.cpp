#include "DevServerStore.h"

#include "SqlStatement.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QRandomGenerator>

#include <sqlite3.h>

namespace {

const char *const kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS company (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  service_phone TEXT NOT NULL DEFAULT '',
  service_qq TEXT NOT NULL DEFAULT '',
  service_mail TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS account (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  username TEXT NOT NULL UNIQUE,
  password_salt TEXT NOT NULL,
  password_hash TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS user (
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES account(id),
  company_id INTEGER NOT NULL REFERENCES company(id),
  name TEXT NOT NULL DEFAULT '',
  title TEXT NOT NULL DEFAULT '',
  orgs TEXT NOT NULL DEFAULT '',
  mobile TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '',
  tel TEXT NOT NULL DEFAULT '',
  signature TEXT NOT NULL DEFAULT '',
  photo TEXT NOT NULL DEFAULT '',
  visible INTEGER NOT NULL DEFAULT 1,
  lock_status INTEGER NOT NULL DEFAULT 0,
  expire_info TEXT NOT NULL DEFAULT '',
  sync_disk_id INTEGER NOT NULL DEFAULT 0,
  UNIQUE (account_id, company_id));
CREATE TABLE IF NOT EXISTS friend (
  user_id INTEGER NOT NULL,
  friend_id INTEGER NOT NULL,
  PRIMARY KEY (user_id, friend_id));
CREATE TABLE IF NOT EXISTS login_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL,
  company_id TEXT NOT NULL,
  remote_addr TEXT NOT NULL,
  login_time TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS dynamic (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_id INTEGER NOT NULL,
  circle_id INTEGER NOT NULL,
  user_id INTEGER NOT NULL,
  content TEXT NOT NULL,
  create_time TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS box_message (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL,
  from_user_id INTEGER NOT NULL,
  type INTEGER NOT NULL,
  content TEXT NOT NULL,
  create_time TEXT NOT NULL,
  is_read INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS folder (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  owner_id INTEGER NOT NULL,
  parent_id INTEGER NOT NULL,
  name TEXT NOT NULL,
  create_time TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS file (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  folder_id INTEGER NOT NULL REFERENCES folder(id),
  name TEXT NOT NULL,
  ext_type TEXT NOT NULL,
  size INTEGER NOT NULL,
  file_version INTEGER NOT NULL,
  content BLOB NOT NULL,
  create_time TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS setting (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL);
)SQL";

const char *const kUserColumns =
    "SELECT u.id, u.account_id, u.company_id, c.name, c.service_phone, c.service_qq, c.service_mail,"
    " u.name, u.title, u.orgs, u.mobile, u.email, u.tel, u.signature, u.photo, u.visible,"
    " u.lock_status, u.expire_info, u.sync_disk_id"
    " FROM user u JOIN company c ON c.id = u.company_id ";

DevUser readUser(const SqlStatement &q)
{
    DevUser user;
    user.id = q.integer(0);
    user.accountId = q.integer(1);
    user.companyId = q.integer(2);
    user.companyName = q.text(3);
    user.servicePhone = q.text(4);
    user.serviceQq = q.text(5);
    user.serviceMail = q.text(6);
    user.name = q.text(7);
    user.title = q.text(8);
    user.orgs = q.text(9);
    user.mobile = q.text(10);
    user.email = q.text(11);
    user.tel = q.text(12);
    user.signature = q.text(13);
    user.photo = q.text(14);
    user.visible = q.integer(15) != 0;
    user.lockStatus = int(q.integer(16));
    user.expireInfo = q.text(17);
    user.syncDiskId = q.integer(18);
    return user;
}

QString passwordDigest(const QString &salt, const QString &password)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray(salt.toUtf8() + password.toUtf8()), QCryptographicHash::Sha256).toHex());
}

QString newSalt()
{
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toHex());
}

} // namespace

DevServerStore::DevServerStore() = default;

DevServerStore::~DevServerStore()
{
    // Gives the checkpoints back to the connection, whose closing copies what is left.
    _checkpointer.stop();
    _statements.clear();
    sqlite3_close(_db);
}

bool DevServerStore::open(const QString &filePath, QString *error)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const QByteArray path = QFileInfo(filePath).absoluteFilePath().toUtf8();
    if (sqlite3_open_v2(path.constData(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        if (error)
            *error = QStringLiteral("cannot open %1: %2").arg(filePath, QString::fromUtf8(sqlite3_errmsg(_db)));
        sqlite3_close(_db);
        _db = nullptr;
        return false;
    }
    sqlite3_busy_timeout(_db, 5000);
    _statements.setDatabase(_db);
    _dataDir = QFileInfo(filePath).absolutePath();
    // A commit appends to the write-ahead log without waiting for the disk; the log is
    // synced when it is copied back into the database. What a commit wrote survives a kill
    // of the server at any point (the log is in the kernel's hands once written); only a
    // power loss may take the last commits with it, never the database's consistency.
    if (!execScript("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;")
        || !migrate(error))
        return false;
    if (!_checkpointer.start(_db, path)) {
        if (error)
            *error = QStringLiteral("cannot open %1 for its checkpoints").arg(filePath);
        return false;
    }
    return true;
}

int DevServerStore::schemaVersion()
{
    SqlStatement q(_statements, "PRAGMA user_version");
    return q.next() ? int(q.integer(0)) : -1;
}

// The schema's history: each step brings a database of the version before it to its own
// number, inside one transaction. A data folder kept from an earlier run (scripts/run
// keeps its demo folder) walks the steps it has not seen; steps are only ever added,
// never changed, because folders in use have run the old ones.
bool DevServerStore::migrate(QString *error)
{
    const QList<std::function<bool()>> steps{
        [this] { return execScript(kSchema); }, // 1: the first schema (contents in a BLOB column)
        [this] { return moveContentsToFiles(); }, // 2: contents as files, versions, uploads
        [this] { return addCirclesAndShares(); }, // 3: circles and their members, circle folders, folder shares
        [this] { return startSyncJournal(); }, // 4: the sync journal, revisions per user
        [this] { return addBoxMessageTables(); }, // 5: discussions and discussion box messages
        [this] { return shareItemIdsBetweenFilesAndFolders(); }, // 6: no file id equals a folder id
        [this] { return addCirclePermissions(); }, // 7: what each circle member may do besides reading
        [this] { return addLookupIndexes(); }, // 8: indexes for finding items by folder and name
        [this] { return addDiskRecords(); }, // 9: circle types and member rights, who made and changed items, recycle bins
        [this] { return rememberRemovedItemKinds(); }, // 10: whether a removed item id was a folder or a file
        [this] { return addDynamicObjects(); }, // 11: what an activity record names, and for whom a share's is
        [this] { return addChatConversations(); }, // 12: both sides of a conversation, attachments, discussion members
        [this] { return addSharesAndDepartments(); }, // 13: departments, file shares with sharer and time, share notices
        [this] { return addChatAttachmentRights(); }, // 14: a reader's permission codes for a chat attachment
        [this] { return addOutChains(); }, // 15: external links and their items
        [this] { return addSharePageIndexes(); }, // 16: finding shares by recipient and sharer
        [this] { return fillFolderCreators(); }, // 17: the folders made on a user's own disk name him as their maker
        [this] { return recordUploadKinds(); }, // 18: whether an upload under way is a sync client's
    };
    const int current = schemaVersion();
    for (int version = current + 1; version <= steps.size(); ++version) {
        const bool done = transaction([&] {
            const QByteArray setVersion = "PRAGMA user_version = " + QByteArray::number(version);
            return steps.at(version - 1)() && execScript(setVersion.constData());
        });
        if (!done) {
            if (error)
                *error = QStringLiteral("schema step %1 failed: %2").arg(version).arg(QString::fromUtf8(sqlite3_errmsg(_db)));
            return false;
        }
    }
    return current >= 0;
}

// Clients key every item of a disk by its id alone, files and folders alike, so a file must
// never get the id of a folder. Both tables keep their own AUTOINCREMENT counter; after each
// insert the other table's counter is raised past the new id, so the next id of either is
// above every id of both. Items made before this step keep their ids.
bool DevServerStore::shareItemIdsBetweenFilesAndFolders()
{
    static const char *const kSql = R"SQL(
INSERT INTO sqlite_sequence (name, seq) SELECT 'file', 0
  WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'file');
INSERT INTO sqlite_sequence (name, seq) SELECT 'folder', 0
  WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'folder');
UPDATE sqlite_sequence SET seq = (SELECT max(seq) FROM sqlite_sequence WHERE name IN ('file', 'folder'))
  WHERE name IN ('file', 'folder');
CREATE TRIGGER folder_id_shared AFTER INSERT ON folder BEGIN
  UPDATE sqlite_sequence SET seq = max(seq, NEW.id) WHERE name = 'file';
END;
CREATE TRIGGER file_id_shared AFTER INSERT ON file BEGIN
  UPDATE sqlite_sequence SET seq = max(seq, NEW.id) WHERE name = 'folder';
END;
)SQL";
    return execScript(kSql);
}

// Uploads and sync runs look items up by folder and name: without an index each question
// read every file of the server, so a folder of many files slowed every upload.
bool DevServerStore::addLookupIndexes()
{
    return execScript("CREATE INDEX IF NOT EXISTS file_in_folder ON file (folder_id, name);"
                      "CREATE INDEX IF NOT EXISTS folder_in_parent ON folder (parent_id, name);"
                      "CREATE INDEX IF NOT EXISTS upload_of_file ON upload (file_id);");
}

bool DevServerStore::execScript(const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        qCritical() << "SQL failed:" << message;
        sqlite3_free(message);
        return false;
    }
    return true;
}

qint64 DevServerStore::lastInsertId() const
{
    return sqlite3_last_insert_rowid(_db);
}

QString DevServerStore::now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

bool DevServerStore::hasAccounts()
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "SELECT 1 FROM account LIMIT 1");
    return q.next();
}

bool DevServerStore::transaction(const std::function<bool()> &work)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // Savepoints nest, so a step that opens its own transaction can run inside another one.
    if (!execScript("SAVEPOINT devserver_work"))
        return false;
    if (!work()) {
        execScript("ROLLBACK TO devserver_work; RELEASE devserver_work;");
        return false;
    }
    return execScript("RELEASE devserver_work");
}

DevAccount DevServerStore::findAccount(const QString &username)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "SELECT id, username FROM account WHERE username = ?1");
    q.bind(1, username);
    DevAccount account;
    if (q.next()) {
        account.id = q.integer(0);
        account.username = q.text(1);
    }
    return account;
}

bool DevServerStore::checkPassword(qint64 accountId, const QString &password)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "SELECT password_salt, password_hash FROM account WHERE id = ?1");
    q.bind(1, accountId);
    if (!q.next())
        return false;
    return passwordDigest(q.text(0), password) == q.text(1);
}

bool DevServerStore::setPassword(qint64 accountId, const QString &password)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const QString salt = newSalt();
    SqlStatement q(_statements, "UPDATE account SET password_salt = ?1, password_hash = ?2 WHERE id = ?3");
    q.bind(1, salt).bind(2, passwordDigest(salt, password)).bind(3, accountId);
    return q.exec() && sqlite3_changes(_db) == 1;
}

qint64 DevServerStore::addOrUpdateAccount(const QString &username, const QString &password)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const DevAccount existing = findAccount(username);
    if (existing.isValid())
        return setPassword(existing.id, password) ? existing.id : 0;
    const QString salt = newSalt();
    SqlStatement q(_statements, "INSERT INTO account (username, password_salt, password_hash) VALUES (?1, ?2, ?3)");
    q.bind(1, username).bind(2, salt).bind(3, passwordDigest(salt, password));
    return q.exec() ? lastInsertId() : 0;
}

bool DevServerStore::ensureCompany(qint64 id, const QString &name, const QString &servicePhone,
                                   const QString &serviceQq, const QString &serviceMail)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "INSERT OR IGNORE INTO company (id, name, service_phone, service_qq, service_mail)"
                        " VALUES (?1, ?2, ?3, ?4, ?5)");
    q.bind(1, id).bind(2, name).bind(3, servicePhone).bind(4, serviceQq).bind(5, serviceMail);
    return q.exec();
}

qint64 DevServerStore::addUser(qint64 accountId, const DevUserSpec &wanted, QString *error)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return qint64(0);
    };
    if (wanted.companyId <= 0)
        return fail(QStringLiteral("company_id is missing"));
    if (wanted.id > 0 && user(wanted.id).isValid())
        return fail(QStringLiteral("user id %1 is taken").arg(wanted.id));
    // Users and discussions share one id space: clients key recent chats by id alone.
    if (wanted.id > 0 && discussion(wanted.id).isValid())
        return fail(QStringLiteral("该编号已被讨论组使用"));
    const QString companyName = wanted.companyName.isEmpty() ? QStringLiteral("公司%1").arg(wanted.companyId)
                                                           : wanted.companyName;
    qint64 userId = 0;
    const bool done = transaction([&] {
        if (!ensureCompany(wanted.companyId, companyName))
            return false;
        SqlStatement insert(_statements, "INSERT INTO user (id, account_id, company_id, name, title, orgs, mobile, email,"
                                 " tel, signature, photo, visible, lock_status, expire_info)"
                                 " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
        if (wanted.id > 0) {
            insert.bind(1, wanted.id);
        } else {
            const qint64 id = nextChatPartyId();
            if (!id)
                return false;
            insert.bind(1, id);
        }
        insert.bind(2, accountId).bind(3, wanted.companyId).bind(4, wanted.name).bind(5, wanted.title).bind(6, wanted.orgs);
        insert.bind(7, wanted.mobile).bind(8, wanted.email).bind(9, wanted.tel).bind(10, wanted.signature);
        insert.bind(11, wanted.photo).bind(12, wanted.visible ? 1 : 0).bind(13, wanted.lockStatus).bind(14, wanted.expireInfo);
        if (!insert.exec())
            return false;
        userId = lastInsertId();
        const qint64 rootId = addFolder(userId, 0, QString());
        if (rootId == 0)
            return false;
        SqlStatement disk(_statements, "UPDATE user SET sync_disk_id = ?1 WHERE id = ?2");
        disk.bind(1, rootId).bind(2, userId);
        return disk.exec();
    });
    if (!done)
        return fail(QStringLiteral("user not stored (does the account have a user in company %1 already?)")
                        .arg(wanted.companyId));
    return userId;
}

QList<DevUser> DevServerStore::usersOfAccount(qint64 accountId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const QByteArray sql = QByteArray(kUserColumns) + "WHERE u.account_id = ?1 ORDER BY u.company_id";
    SqlStatement q(_statements, sql.constData());
    q.bind(1, accountId);
    QList<DevUser> users;
    while (q.next())
        users.append(readUser(q));
    return users;
}

DevUser DevServerStore::user(qint64 userId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const QByteArray sql = QByteArray(kUserColumns) + "WHERE u.id = ?1";
    SqlStatement q(_statements, sql.constData());
    q.bind(1, userId);
    return q.next() ? readUser(q) : DevUser();
}

bool DevServerStore::isFriend(qint64 userId, qint64 otherId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "SELECT 1 FROM friend WHERE user_id = ?1 AND friend_id = ?2");
    q.bind(1, userId).bind(2, otherId);
    return q.next();
}

bool DevServerStore::addFriend(qint64 userId, qint64 otherId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "INSERT OR IGNORE INTO friend (user_id, friend_id) VALUES (?1, ?2)");
    q.bind(1, userId).bind(2, otherId);
    return q.exec();
}

bool DevServerStore::addLoginLog(qint64 userId, const QString &companyId, const QString &remoteAddress)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "INSERT INTO login_log (user_id, company_id, remote_addr, login_time) VALUES (?1, ?2, ?3, ?4)");
    q.bind(1, userId).bind(2, companyId).bind(3, remoteAddress).bind(4, now());
    return q.exec();
}

QVariantList DevServerStore::loginLog(qint64 userId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "SELECT company_id, remote_addr, login_time FROM login_log WHERE user_id = ?1 ORDER BY id");
    q.bind(1, userId);
    QVariantList rows;
    while (q.next()) {
        rows.append(QVariantMap{{QStringLiteral("company_id"), q.text(0)},
                                {QStringLiteral("remote_addr"), q.text(1)},
                                {QStringLiteral("login_time"), q.text(2)}});
    }
    return rows;
}

qint64 DevServerStore::addBoxMessage(qint64 userId, qint64 fromUserId, int type, const QString &content)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "INSERT INTO box_message (user_id, from_user_id, type, content, create_time, peer_id)"
                        " VALUES (?1, ?2, ?3, ?4, ?5, ?2)");
    q.bind(1, userId).bind(2, fromUserId).bind(3, type).bind(4, content).bind(5, now());
    return q.exec() ? lastInsertId() : 0;
}

int DevServerStore::markBoxMessagesRead(qint64 userId, qint64 fromUserId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "UPDATE box_message SET is_read = 1"
                        " WHERE user_id = ?1 AND is_read = 0 AND (?2 = -1 OR from_user_id = ?2)");
    q.bind(1, userId).bind(2, fromUserId);
    return q.exec() ? sqlite3_changes(_db) : 0;
}

qint64 DevServerStore::addFolder(qint64 ownerId, qint64 parentId, const QString &name)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    qint64 id = 0;
    const bool done = transaction([&] {
        // The owner made it: the listings and the bin name him as its creator.
        SqlStatement q(_statements,
                       "INSERT INTO folder (owner_id, parent_id, name, create_time, creator_id) VALUES (?1, ?2, ?3, ?4, ?1)");
        q.bind(1, ownerId).bind(2, parentId).bind(3, name).bind(4, now());
        if (!q.exec())
            return false;
        id = lastInsertId();
        return parentId == 0 || journal(parentId, true, id, QStringLiteral("add"));
    });
    return done ? id : 0;
}

QString DevServerStore::setting(const QString &key, const QString &defaultValue)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "SELECT value FROM setting WHERE key = ?1");
    q.bind(1, key);
    return q.next() ? q.text(0) : defaultValue;
}

bool DevServerStore::setSetting(const QString &key, const QString &value)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqlStatement q(_statements, "INSERT OR REPLACE INTO setting (key, value) VALUES (?1, ?2)");
    q.bind(1, key).bind(2, value);
    return q.exec();
}
