#include "DevServerStore.h"

#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

// The store's schema steps: a data folder of the first schema (contents in a BLOB column)
// is carried over to contents as files named by MD5, with its files' versions recorded.
class TestDevServerStore : public QObject
{
    Q_OBJECT
private slots:
    void blobContentsMoveToFiles();
    void newFileKeepsEarlierVersions();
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
    // The old folder has walked every step: it is at the version a new folder starts with.
    QTemporaryDir freshData;
    {
        DevServerStore fresh;
        QVERIFY(fresh.open(freshData.filePath(QStringLiteral("devserver.db"))));
    }
    QSqlDatabase freshDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fresh"));
    freshDb.setDatabaseName(freshData.filePath(QStringLiteral("devserver.db")));
    QVERIFY(freshDb.open());
    QSqlQuery freshQuery(freshDb);
    QVERIFY(freshQuery.exec(QStringLiteral("PRAGMA user_version")) && freshQuery.next());
    const int newestVersion = freshQuery.value(0).toInt();
    freshQuery.finish();
    freshDb.close();
    QVERIFY(newestVersion >= 2);
    QVERIFY(q.exec(QStringLiteral("PRAGMA user_version")) && q.next());
    QCOMPARE(q.value(0).toInt(), newestVersion);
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

QTEST_GUILESS_MAIN(TestDevServerStore)
#include "tst_devserverstore.moc"
