#include "DemoAccounts.h"
#include "DemoSeeder.h"
#include "DevServerStore.h"
#include "ItemAccess.h"

#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

// The store's schema steps: a data folder of the first schema (contents in a BLOB column)
// is carried over to contents as files named by MD5, with its files' versions recorded; a
// folder kept from before a later step gains it once and keeps working.
class TestDevServerStore : public QObject
{
    Q_OBJECT
private slots:
    void blobContentsMoveToFiles();
    void newFileKeepsEarlierVersions();
    void keptDataFolderStartsTheSyncJournal();
    void changesBumpTheOwnersRevision();
    void filesAndFoldersNeverShareAnId();
    void keptCircleMembersReadOnly();
    void keptItemsGainMakerAndBin();
    void demoStepsRunOnce();
    void migrationFromStep10();
    void migrationFromStep11();
    void migrationFromStep12();
    void migrationFromStep16();
};

namespace {

void writeFirstSchema(const QString &path, const QByteArray &content)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
    db.setDatabaseName(path);
    QVERIFY(db.open());
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("CREATE TABLE folder (id INTEGER PRIMARY KEY AUTOINCREMENT, owner_id INTEGER NOT NULL,"
                                  " parent_id INTEGER NOT NULL, name TEXT NOT NULL, create_time TEXT NOT NULL)")));
    QVERIFY(q.exec(QStringLiteral("CREATE TABLE file (id INTEGER PRIMARY KEY AUTOINCREMENT, folder_id INTEGER NOT NULL"
                                  " REFERENCES folder(id), name TEXT NOT NULL, ext_type TEXT NOT NULL, size INTEGER NOT NULL,"
                                  " file_version INTEGER NOT NULL, content BLOB NOT NULL, create_time TEXT NOT NULL)")));
    QVERIFY(q.exec(QStringLiteral("INSERT INTO folder VALUES (1, 101, 0, '', '2026-01-01 00:00:00')")));
    QVERIFY(q.prepare(QStringLiteral("INSERT INTO file VALUES (5, 1, 'a.txt', 'txt', ?, 3, ?, '2026-01-01 00:00:00')")));
    q.addBindValue(content.size());
    q.addBindValue(content);
    QVERIFY(q.exec());
    q.finish();
    db.close();
}

// Runs the statements on a closed store's file, to leave it as an older devserver did; the
// first failure, or empty.
QString changeStoreFile(const QString &path, const QStringList &statements)
{
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
        db.setDatabaseName(path);
        if (!db.open())
            failure = db.lastError().text();
        QSqlQuery q(db);
        for (int i = 0; failure.isEmpty() && i < statements.size(); ++i) {
            if (!q.exec(statements.at(i)))
                failure = statements.at(i) + QStringLiteral(": ") + q.lastError().text();
        }
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("old"));
    return failure;
}

// A user of company 1 on an account of his own; his id, or 0.
qint64 addCompanyUser(DevServerStore &store, const QString &login)
{
    DevUserSpec newUser;
    newUser.companyId = 1;
    return store.addUser(store.addOrUpdateAccount(login, QStringLiteral("p")), newUser);
}

} // namespace

void TestDevServerStore::blobContentsMoveToFiles()
{
    QTemporaryDir data;
    const QString path = data.filePath(QStringLiteral("devserver.db"));
    const QByteArray content("contents of a file kept by an older devserver\n");
    writeFirstSchema(path, content);
    QSqlDatabase::removeDatabase(QStringLiteral("old"));
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());

    for (int opening = 0; opening < 2; ++opening) { // the second opening has nothing left to do
        DevServerStore store;
        QString error;
        QVERIFY2(store.open(path, &error), qPrintable(error));
        const DevFileVersion version = store.fileVersion(5, 0);
        QCOMPARE(version.version, 3);
        QCOMPARE(version.md5, md5);
        QCOMPARE(store.file(5).md5, md5);
        QFile stored(store.contentPath(md5));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), content);
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
    db.setDatabaseName(path);
    QVERIFY(db.open());
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("PRAGMA user_version")) && q.next());
    QVERIFY(q.value(0).toInt() >= 2); // and the steps after it
    QVERIFY(q.exec(QStringLiteral("SELECT name FROM pragma_table_info('file') WHERE name = 'content'")));
    QVERIFY(!q.next());
    q.finish();
    db.close();
}

void TestDevServerStore::newFileKeepsEarlierVersions()
{
    QTemporaryDir data;
    DevServerStore store;
    QVERIFY(store.open(data.filePath(QStringLiteral("devserver.db"))));
    const qint64 folder = store.addFolder(101, 0, QString());
    const qint64 file = store.addFile(folder, QStringLiteral("b.txt"), "one");
    const QString second = QString::fromLatin1(QCryptographicHash::hash("two", QCryptographicHash::Md5).toHex());
    QFile part(data.filePath(QStringLiteral("part")));
    QVERIFY(part.open(QIODevice::WriteOnly));
    part.write("two");
    part.close();
    QVERIFY(store.adoptContent(part.fileName(), second));
    QCOMPARE(store.addFileVersion(file, 3, second), 2);
    QCOMPARE(store.fileVersions(file).size(), 2);
    QFile first(store.contentPath(store.fileVersion(file, 1).md5));
    QVERIFY(first.open(QIODevice::ReadOnly));
    QCOMPARE(first.readAll(), QByteArray("one"));
    QCOMPARE(store.file(file).version, 2);
}

// A data folder kept from before the sync journal: its disks' items are announced as added,
// parents first, so a client starting from revision 0 learns the whole disk.
void TestDevServerStore::keptDataFolderStartsTheSyncJournal()
{
    QTemporaryDir data;
    const QString path = data.filePath(QStringLiteral("devserver.db"));
    writeFirstSchema(path, "kept");
    {
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("old"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        // The user table of the first schema, and a sub-folder holding a file.
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE user (id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL,"
                                      " company_id INTEGER NOT NULL, name TEXT NOT NULL DEFAULT '', title TEXT NOT NULL DEFAULT '',"
                                      " orgs TEXT NOT NULL DEFAULT '', mobile TEXT NOT NULL DEFAULT '', email TEXT NOT NULL DEFAULT '',"
                                      " tel TEXT NOT NULL DEFAULT '', signature TEXT NOT NULL DEFAULT '', photo TEXT NOT NULL DEFAULT '',"
                                      " visible INTEGER NOT NULL DEFAULT 1, lock_status INTEGER NOT NULL DEFAULT 0,"
                                      " expire_info TEXT NOT NULL DEFAULT '', sync_disk_id INTEGER NOT NULL DEFAULT 0,"
                                      " UNIQUE (account_id, company_id))")));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO user (id, account_id, company_id, sync_disk_id) VALUES (101, 1, 1, 1)")));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO folder VALUES (7, 101, 1, 'sub', '2026-01-01 00:00:00')")));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO file VALUES (8, 7, 'b.txt', 'txt', 1, 1, 'b', '2026-01-01 00:00:00')")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("old"));

    DevServerStore store;
    QString error;
    QVERIFY2(store.open(path, &error), qPrintable(error));
    QStringList journal;
    for (const DevSyncChange &change : store.syncChangesSince(101, 0))
        journal << QStringLiteral("%1 %2 %3 %4").arg(change.revision).arg(change.action)
                       .arg(change.isFolder ? "folder" : "file").arg(change.itemId);
    QCOMPARE(journal, (QStringList{"1 add folder 7", "2 add file 5", "3 add file 8"}));
    QCOMPARE(store.syncRevision(101), 3);
}

// Every change counts for the user whose sync disk holds the item, and for nobody else.
void TestDevServerStore::changesBumpTheOwnersRevision()
{
    QTemporaryDir data;
    DevServerStore store;
    QVERIFY(store.open(data.filePath(QStringLiteral("devserver.db"))));
    const qint64 account = store.addOrUpdateAccount(QStringLiteral("a"), QStringLiteral("p"));
    DevUserSpec newUser;
    newUser.companyId = 1;
    const qint64 user = store.addUser(account, newUser);
    QVERIFY(user > 0);
    const qint64 root = store.user(user).syncDiskId;
    const qint64 folder = store.addFolder(user, root, QStringLiteral("f"));
    const qint64 file = store.addFile(folder, QStringLiteral("a.txt"), "one");
    const qint64 elsewhere = store.addFolder(user, 0, QStringLiteral("not a sync disk"));
    store.addFile(elsewhere, QStringLiteral("x.txt"), "x");
    QVERIFY(store.addFileContent(file, "two") == 2);
    QVERIFY(store.updateFile(file, root, QStringLiteral("b.txt")));
    QVERIFY(store.setItemTime(true, folder, QStringLiteral("2025-01-01 00:00:00")));
    QVERIFY(store.removeFolder(folder));
    QVERIFY(!store.removeFolder(root)); // a disk's top folder stays
    QStringList journal;
    for (const DevSyncChange &change : store.syncChangesSince(user, 0))
        journal << QStringLiteral("%1 %2").arg(change.action).arg(change.isFolder ? "folder" : "file");
    QCOMPARE(journal, (QStringList{"add folder", "add file", "modify file", "update file", "update folder",
                                   "delete folder"}));
    QCOMPARE(store.syncChangesSince(user, 5).size(), 1);
    QVERIFY(store.file(file).isValid()); // moved out of the folder before it went
    QVERIFY(store.removeFile(file));
    QCOMPARE(store.syncRevision(user), 7);
}


// Clients key a disk's items by id alone: a file and a folder never share one, whichever
// table was written last.
void TestDevServerStore::filesAndFoldersNeverShareAnId()
{
    QTemporaryDir data;
    DevServerStore store;
    QVERIFY(store.open(data.filePath(QStringLiteral("devserver.db"))));
    QSet<qint64> ids;
    qint64 folder = store.addFolder(101, 0, QStringLiteral("top"));
    ids << folder;
    for (int i = 0; i < 3; ++i) {
        ids << store.addFile(folder, QStringLiteral("f%1.txt").arg(i), "x");
        ids << store.addFile(folder, QStringLiteral("g%1.txt").arg(i), "y");
        folder = store.addFolder(101, folder, QStringLiteral("sub%1").arg(i));
        ids << folder;
    }
    QCOMPARE(ids.size(), 10);
    QVERIFY(!ids.contains(0) && !ids.contains(-1));
}

// A data folder kept from before circle members had a permission: its circles keep their
// members and files, and every kept member reads them but changes none until given a right.
void TestDevServerStore::keptCircleMembersReadOnly()
{
    QTemporaryDir data;
    const QString path = data.filePath(QStringLiteral("devserver.db"));
    qint64 circle = 0;
    qint64 member = 0;
    qint64 file = 0;
    {
        DevServerStore store;
        QVERIFY(store.open(path));
        DevUserSpec newUser;
        newUser.companyId = 1;
        member = store.addUser(store.addOrUpdateAccount(QStringLiteral("m"), QStringLiteral("p")), newUser);
        QVERIFY(member > 0);
        circle = store.addCircle(1, QStringLiteral("圈"), {DevCircleMember{member, DevCirclePermission::Edit}});
        file = store.addFile(store.addSubfolder(store.circle(circle).rootFolderId, QStringLiteral("docs")),
                             QStringLiteral("c.txt"), "circle");
        QVERIFY(file > 0);
    }
    // The folder as the devserver before the permission step left it (schema 6).
    const QString failure =
        changeStoreFile(path, {"ALTER TABLE circle_member DROP COLUMN permission", "PRAGMA user_version = 6"});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    for (int opening = 0; opening < 2; ++opening) { // the step runs once
        DevServerStore store;
        QString error;
        QVERIFY2(store.open(path, &error), qPrintable(error));
        QCOMPARE(store.circlePermission(circle, member), std::optional<DevCirclePermission>(DevCirclePermission::Read));
        QVERIFY(!store.circlePermission(circle, member + 1));
        const DevUser user = store.user(member);
        QVERIFY(ItemAccess::canReadFile(store, user, store.file(file)));
        QVERIFY(!ItemAccess::canWriteFile(store, user, store.file(file)));
        QCOMPARE(store.fileVersion(file, 0).md5, QString::fromLatin1(QCryptographicHash::hash("circle", QCryptographicHash::Md5).toHex()));
    }
}

// Items kept from before makers were recorded were made by their disk's owner; such a folder
// gains the recycle bin too, once.
void TestDevServerStore::keptItemsGainMakerAndBin()
{
    QTemporaryDir data;
    const QString path = data.filePath(QStringLiteral("devserver.db"));
    qint64 owner = 0;
    qint64 file = 0;
    {
        DevServerStore store;
        QVERIFY(store.open(path));
        DevUserSpec newUser;
        newUser.companyId = 1;
        owner = store.addUser(store.addOrUpdateAccount(QStringLiteral("o"), QStringLiteral("p")), newUser);
        file = store.addFile(store.user(owner).syncDiskId, QStringLiteral("k.txt"), "kept");
        QVERIFY(file > 0);
    }
    // The folder as the devserver before that step left it (schema 8).
    const QString failure = changeStoreFile(
        path, {"ALTER TABLE file DROP COLUMN creator_id", "ALTER TABLE file DROP COLUMN editor_id",
               "ALTER TABLE file DROP COLUMN update_time", "ALTER TABLE folder DROP COLUMN creator_id",
               "ALTER TABLE folder DROP COLUMN update_time", "ALTER TABLE circle DROP COLUMN type",
               "ALTER TABLE circle_member DROP COLUMN rights", "DROP TABLE recycle_item", "PRAGMA user_version = 8"});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    for (int opening = 0; opening < 2; ++opening) { // the step runs once
        DevServerStore store;
        QString error;
        QVERIFY2(store.open(path, &error), qPrintable(error));
        const DevDiskEntry entry = store.diskEntry(false, file);
        if (opening == 0) {
            QCOMPARE(entry.creatorId, owner);
            QCOMPARE(entry.editorId, owner);
            QCOMPARE(entry.updated, entry.created);
            QVERIFY(store.moveToBin(false, file, owner) > 0);
        }
        QCOMPARE(store.binEntries(store.user(owner).syncDiskId).size(), 1);
    }
}

// The demo grows by steps: each runs once per data folder, also for a folder seeded before
// the steps were counted (its accounts are the first step).
void TestDevServerStore::demoStepsRunOnce()
{
    QTemporaryDir data;
    DevServerStore store;
    QVERIFY(store.open(data.filePath(QStringLiteral("devserver.db"))));
    const qint64 demo = QByteArray(DemoAccounts::DemoUserId).toLongLong();
    QVERIFY(DemoSeeder::seed(store));
    QCOMPARE(store.circlesOfUser(demo, 0).size(), 1);
    QVERIFY(DemoSeeder::seed(store));
    QCOMPARE(store.circlesOfUser(demo, 0).size(), 1);
    QCOMPARE(store.discussionsOf(demo, QString(), 0, 100).size(), 4);
    QVERIFY(store.setSetting(QStringLiteral("demo_step"), QStringLiteral("1")));
    QVERIFY(DemoSeeder::seed(store));
    QCOMPARE(store.circlesOfUser(demo, 0).size(), 2);
    QCOMPARE(store.discussionsOf(demo, QString(), 0, 100).size(), 4); // the discussions stay as they were

    // A folder kept from before the own disk's pictures and deep folders gains them once.
    const qint64 disk = store.user(demo).syncDiskId;
    const int files = store.filesBelow(disk).size();
    const int folders = store.folderTree(disk).size();
    QVERIFY(store.setSetting(QStringLiteral("demo_step"), QStringLiteral("3")));
    for (int opening = 0; opening < 2; ++opening) {
        QVERIFY(DemoSeeder::seed(store));
        QCOMPARE(store.filesBelow(disk).size(), files + 10);
        QCOMPARE(store.folderTree(disk).size(), folders + 2);
    }
}

// Activity records kept from before objects were recorded stay company-wide news; the
// folder gains the object columns once, and new records are seen by their circle only.
void TestDevServerStore::migrationFromStep10()
{
    QTemporaryDir data;
    const QString path = data.filePath(QStringLiteral("devserver.db"));
    qint64 member = 0;
    qint64 colleague = 0;
    {
        DevServerStore store;
        QVERIFY(store.open(path));
        member = addCompanyUser(store, QStringLiteral("m"));
        colleague = addCompanyUser(store, QStringLiteral("c"));
        QVERIFY(member > 0 && colleague > 0);
        QVERIFY(store.addDynamic(1, 1, member, QStringLiteral("演示用户创建了文件夹 工作资料")) > 0);
    }
    // The folder as the devserver before that step left it (schema 10).
    QStringList statements;
    for (const char *column : {"obj_type", "obj_id", "obj_name", "disk_type", "file_size", "target_user_id"})
        statements << QStringLiteral("ALTER TABLE dynamic DROP COLUMN %1").arg(QLatin1String(column));
    const QString failure = changeStoreFile(path, statements << QStringLiteral("PRAGMA user_version = 10"));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    for (int opening = 0; opening < 2; ++opening) { // the step runs once
        DevServerStore store;
        QString error;
        QVERIFY2(store.open(path, &error), qPrintable(error));
        if (opening == 0) {
            const qint64 circle = store.addCircle(1, QStringLiteral("圈"), {DevCircleMember{member, DevCirclePermission::Read, {}}});
            QVERIFY(store.addActivity(circle, member, QStringLiteral("上传了文件"),
                                      DevDynamicObject::item(false, 7, QStringLiteral("a.txt")))
                    > 0);
        }
        const QList<DevDynamic> kept = store.dynamicPage(colleague, -1, 10);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().object.objType, 0);
        QCOMPARE(kept.first().object.diskType, 2);
        QCOMPARE(kept.first().content, QStringLiteral("演示用户创建了文件夹 工作资料"));
        const QList<DevDynamic> seen = store.dynamicPage(member, -1, 10);
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen.first().content, QStringLiteral("上传了文件 a.txt"));
        QCOMPARE(store.newerDynamicCount(member, -1), 2);
        QCOMPARE(store.newerDynamicCount(colleague, -1), 1);
    }
}

// Box messages kept from before conversations: a one-to-one message pages for its reader, a
// discussion whose id is a user's moves above every user id with its messages, and its owner
// and readers become its members.
void TestDevServerStore::migrationFromStep11()
{
    QTemporaryDir data;
    const QString path = data.filePath(QStringLiteral("devserver.db"));
    qint64 member = 0;
    qint64 colleague = 0;
    {
        DevServerStore store;
        QVERIFY(store.open(path));
        member = addCompanyUser(store, QStringLiteral("m"));
        colleague = addCompanyUser(store, QStringLiteral("c"));
        QVERIFY(member > 0 && colleague > 0);
    }
    // The folder as the devserver before that step left it (schema 11).
    const QString failure = changeStoreFile(
        path, {QStringLiteral("DROP INDEX box_message_conversation"), QStringLiteral("ALTER TABLE box_message DROP COLUMN peer_id"),
               QStringLiteral("ALTER TABLE box_message DROP COLUMN record_id"),
               QStringLiteral("ALTER TABLE discussion DROP COLUMN is_closed"), QStringLiteral("DROP TABLE chat_attachment"),
               QStringLiteral("DROP TABLE discussion_member"),
               QStringLiteral("INSERT INTO discussion (id, company_id, name, type, owner_id, create_time)"
                              " VALUES (%1, 1, 'g', 2, %1, '2024-01-01 10:00:00')").arg(member),
               QStringLiteral("INSERT INTO box_message (user_id, from_user_id, type, content, create_time, discussion_id)"
                              " VALUES (%1, %2, 5, 'in group', '2024-01-01 10:00:00', %2)").arg(colleague).arg(member),
               QStringLiteral("INSERT INTO box_message (user_id, from_user_id, type, content, create_time)"
                              " VALUES (%1, %2, 4, 'to you', '2024-01-01 10:01:00')").arg(colleague).arg(member),
               QStringLiteral("PRAGMA user_version = 11")});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    for (int opening = 0; opening < 2; ++opening) { // the step runs once
        DevServerStore store;
        QString error;
        QVERIFY2(store.open(path, &error), qPrintable(error));
        const QList<DevBoxMessage> chat = store.conversationBefore(colleague, member, 0, -1, 10);
        QCOMPARE(chat.size(), 1);
        QCOMPARE(chat.first().content, QStringLiteral("to you"));
        QVERIFY(!store.discussion(member).isValid());
        const QList<DevMessageBox> groups = store.unreadMessageBoxes(colleague, true);
        QCOMPARE(groups.size(), 1);
        const qint64 moved = groups.first().discussionId;
        QVERIFY(moved > colleague && moved > member);
        QCOMPARE(store.discussion(moved).type, 0);
        QCOMPARE(store.presentMembers(moved), (QList<qint64>{member, colleague}));
        QCOMPARE(store.conversationBefore(colleague, 0, moved, -1, 10).size(), 1);
        // A user never takes a discussion's id, neither asked for nor given.
        DevUserSpec another;
        another.companyId = 1;
        another.id = moved;
        QString refusal;
        QCOMPARE(store.addUser(store.addOrUpdateAccount(QStringLiteral("x"), QStringLiteral("p")), another, &refusal), 0);
        QCOMPARE(refusal, QStringLiteral("该编号已被讨论组使用"));
        if (opening == 0) {
            another.id = 0;
            QVERIFY(store.addUser(store.addOrUpdateAccount(QStringLiteral("y"), QStringLiteral("p")), another) > moved);
        }
    }
}

// Folder shares kept from before file shares still open the folder, now with the owner as
// their sharer; files can then be shared too, and a file a kept chat message carries still
// opens to its reader.
void TestDevServerStore::migrationFromStep12()
{
    QTemporaryDir data;
    const QString path = data.filePath(QStringLiteral("devserver.db"));
    qint64 owner = 0;
    qint64 reader = 0;
    qint64 folder = 0;
    qint64 file = 0;
    qint64 sent = 0;
    {
        DevServerStore store;
        QVERIFY(store.open(path));
        owner = addCompanyUser(store, QStringLiteral("o"));
        reader = addCompanyUser(store, QStringLiteral("r"));
        QVERIFY(owner > 0 && reader > 0);
        folder = store.addFolder(owner, store.user(owner).syncDiskId, QStringLiteral("共享"));
        file = store.addFile(store.user(owner).syncDiskId, QStringLiteral("a.txt"), "a");
        sent = store.addFile(store.user(owner).syncDiskId, QStringLiteral("sent.txt"), "s");
        DevChatPost post;
        post.senderId = owner;
        post.partnerId = reader;
        post.attachments.append({sent, false, false});
        QVERIFY(folder > 0 && file > 0 && sent > 0 && store.addChatMessage(post) > 0);
    }
    // The folder as the devserver before that step left it (schema 12): shares of folders only.
    const QString failure = changeStoreFile(
        path, {QStringLiteral("DROP TABLE department"), QStringLiteral("ALTER TABLE user DROP COLUMN department_id"),
               QStringLiteral("ALTER TABLE chat_attachment DROP COLUMN via_share"), QStringLiteral("DROP TABLE folder_share"),
               QStringLiteral("CREATE TABLE folder_share (folder_id INTEGER NOT NULL REFERENCES folder(id),"
                              " user_id INTEGER NOT NULL, PRIMARY KEY (folder_id, user_id))"),
               QStringLiteral("INSERT INTO folder_share VALUES (%1, %2)").arg(folder).arg(reader),
               QStringLiteral("PRAGMA user_version = 12")});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    for (int opening = 0; opening < 2; ++opening) { // the step runs once
        DevServerStore store;
        QString error;
        QVERIFY2(store.open(path, &error), qPrintable(error));
        QVERIFY(store.isFolderSharedWith(folder, reader));
        const QList<DevItemShare> kept = store.sharesOf(folder);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().isFolder, true);
        QCOMPARE(kept.first().sharerId, owner);
        QVERIFY(store.conversationCarries(reader, sent, false));
        if (opening == 0) {
            QVERIFY(store.shareItem(file, false, reader, owner));
            QVERIFY(store.setUserDepartment(reader, 7));
        }
        QVERIFY(ItemAccess::canReadFile(store, store.user(reader), store.file(file)));
        QVERIFY(!store.isFolderSharedWith(file, reader));
        QCOMPARE(store.usersBelowDepartment(1, 7), QList<qint64>{reader});
    }
}

// Folders of an own disk kept from when their maker went unrecorded, in the disk and in its
// bin, name their owner as their maker once the folder is opened; a binned one keeps him
// when it is restored, with the folders inside it.
void TestDevServerStore::migrationFromStep16()
{
    QTemporaryDir data;
    const QString path = data.filePath(QStringLiteral("devserver.db"));
    qint64 owner = 0;
    qint64 kept = 0;
    qint64 binned = 0;
    qint64 inner = 0;
    {
        DevServerStore store;
        QVERIFY(store.open(path));
        owner = addCompanyUser(store, QStringLiteral("o"));
        QVERIFY(owner > 0);
        const qint64 disk = store.user(owner).syncDiskId;
        kept = store.addFolder(owner, disk, QStringLiteral("留着"));
        binned = store.addFolder(owner, disk, QStringLiteral("删掉"));
        inner = store.addFolder(owner, binned, QStringLiteral("里面"));
        QVERIFY(kept > 0 && inner > 0 && store.moveToBin(true, binned, owner) > 0);
    }
    // The folder as the devserver before that step left it (schema 16).
    const QString failure = changeStoreFile(
        path, {QStringLiteral("UPDATE folder SET creator_id = 0"),
               QStringLiteral("UPDATE recycle_item SET creator_id = 0,"
                              " payload = replace(payload, '\"creator_id\":%1', '\"creator_id\":0')")
                   .arg(owner),
               QStringLiteral("PRAGMA user_version = 16")});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    for (int opening = 0; opening < 2; ++opening) { // the step runs once
        DevServerStore store;
        QString error;
        QVERIFY2(store.open(path, &error), qPrintable(error));
        QCOMPARE(store.diskEntry(true, kept).creatorId, owner);
        if (opening == 0) {
            const QList<DevBinEntry> bin = store.binEntries(store.user(owner).syncDiskId);
            QCOMPARE(bin.size(), 1);
            QCOMPARE(bin.first().creatorId, owner);
            QVERIFY(!store.restoreFromBin(bin.first().id).isEmpty());
        }
        QCOMPARE(store.diskEntry(true, binned).creatorId, owner);
        QCOMPARE(store.diskEntry(true, inner).creatorId, owner);
    }
}

QTEST_GUILESS_MAIN(TestDevServerStore)
#include "tst_devserverstore.moc"
