#include "FileSystemHelpers.h"
#include "LocalItemRemoval.h"
#include "UserDatabase.h"

#include <QtTest>

// Removed items go to the desktop trash. The test's home and data folders are its own
// temporary folder, so nothing reaches the real user's trash: Qt uses the trash of the
// data folder ($XDG_DATA_HOME/Trash) for items on the file system of the home folder; a
// data folder below a file leaves no desktop trash at all.
class TestLocalRemoval : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void removesOnlyTheRecordedItem();
    void keepsItemTheSnapshotNeverSawLocally();
    void keepsItemWithoutSnapshotRow();
    void removedItemsGoToTheTrash();
    void closedDatabaseKeepsTheItem();
    void removalWithoutDesktopTrashKeepsTheItem_data();
    void removalWithoutDesktopTrashKeepsTheItem();
    void stagingFileIsDeletedNeverTrashed_data();
    void stagingFileIsDeletedNeverTrashed();

private:
    QString trashedPath(const QString &name) const { return _home.filePath(QStringLiteral("data/Trash/files/") + name); }
    static void writeFile(const QString &path, const QByteArray &content = "x");
    static QByteArray readFile(const QString &path);
    // "path=content" of every file below the sync folder's trash, with the folder of the
    // removal's time left out: "docs/report.txt=synced text".
    static QStringList syncTrashContent(const QString &syncDir);

    QTemporaryDir _home;
};

void TestLocalRemoval::initTestCase()
{
    QVERIFY(_home.isValid());
    qputenv("HOME", QFile::encodeName(_home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(_home.filePath(QStringLiteral("data"))));
}

void TestLocalRemoval::writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), qint64(content.size()));
}

QByteArray TestLocalRemoval::readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList TestLocalRemoval::syncTrashContent(const QString &syncDir)
{
    const QDir trash(syncDir + QStringLiteral("/.vek/回收站"));
    QStringList content;
    QDirIterator it(trash.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        content << trash.relativeFilePath(path).section(QLatin1Char('/'), 1) + QLatin1Char('=') + readFile(path);
    }
    content.sort();
    return content;
}

void TestLocalRemoval::removesOnlyTheRecordedItem()
{
    QTemporaryDir dir;
    UserDatabase database(dir.filePath(QStringLiteral("vek.db")));
    const QString path = dir.filePath(QStringLiteral("doc.txt"));
    auto writeFile = [&] {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    };
    writeFile();
    QString originalId;
    QVERIFY(gAppGetFileId(path, originalId));

    // The item was replaced locally since the snapshot recorded it: the server's delete
    // of the old one must not take the new one with it.
    FSNode node;
    node.rid = QStringLiteral("r1");
    node.item_path = QStringLiteral("\\doc.txt");
    node.fileid = QStringLiteral("{00000000-0000-0000-0000-0000000000AA}");
    QVERIFY(database.updateMetadata(node));
    QVERIFY(gAppRemoveLocalPath(path, QStringLiteral("r1"), database));
    QVERIFY(QFileInfo::exists(path));

    node.fileid = originalId;
    QVERIFY(database.updateMetadata(node));
    QVERIFY(gAppRemoveLocalPath(path, QStringLiteral("r1"), database));
    QVERIFY(!QFileInfo::exists(path));

    // A missing item is a failure.
    QVERIFY(!gAppRemoveLocalPath(path, QStringLiteral("r1"), database));
}

void TestLocalRemoval::keepsItemTheSnapshotNeverSawLocally()
{
    QTemporaryDir dir;
    UserDatabase database(dir.filePath(QStringLiteral("vek.db")));
    const QString path = dir.filePath(QStringLiteral("doc.txt"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("local work");
    }
    // The snapshot knows r1 only as a server file that was never fetched (no file id):
    // the file now at its path was made locally and is not the one the server deleted.
    FSNode node;
    node.rid = QStringLiteral("r1");
    node.item_path = QStringLiteral("\\doc.txt");
    node.file_downloaded = false;
    QVERIFY(database.updateMetadata(node));
    QVERIFY(database.isFileFirstDownload(node.rid));
    QVERIFY(gAppRemoveLocalPath(path, node.rid, database));
    QVERIFY(QFileInfo::exists(path));
}

void TestLocalRemoval::keepsItemWithoutSnapshotRow()
{
    // The server deletes an item this client never synced: whatever lies at the path was
    // made here, and the delete counts as done without touching it.
    QTemporaryDir dir(_home.filePath(QStringLiteral("sync-XXXXXX")));
    UserDatabase database(dir.filePath(QStringLiteral("vek.db")));
    const QString path = dir.filePath(QStringLiteral("mine.txt"));
    writeFile(path, "local work");
    QVERIFY(gAppRemoveLocalPath(path, QStringLiteral("unknown"), database));
    QVERIFY(QFileInfo::exists(path));
    QVERIFY(!QFileInfo::exists(trashedPath(QStringLiteral("mine.txt"))));
}

void TestLocalRemoval::removedItemsGoToTheTrash()
{
    QTemporaryDir dir(_home.filePath(QStringLiteral("sync-XXXXXX")));
    UserDatabase database(dir.filePath(QStringLiteral("vek.db")));
    const QString file = dir.filePath(QStringLiteral("report.txt"));
    writeFile(file, "synced text");
    QString fileId;
    QVERIFY(gAppGetFileId(file, fileId));
    FSNode node;
    node.rid = QStringLiteral("r1");
    node.item_path = QStringLiteral("\\report.txt");
    node.fileid = fileId;
    QVERIFY(database.updateMetadata(node));

    QVERIFY(gAppRemoveLocalPath(file, node.rid, database));
    QVERIFY(!QFileInfo::exists(file));
    QFile trashed(trashedPath(QStringLiteral("report.txt")));
    QVERIFY(trashed.open(QIODevice::ReadOnly));
    QCOMPARE(trashed.readAll(), QByteArray("synced text"));
    QVERIFY(QFileInfo::exists(_home.filePath(QStringLiteral("data/Trash/info/report.txt.trashinfo"))));

    // A folder goes whole; without a remote id nothing is checked, and it still goes to
    // the trash rather than away for ever.
    const QString folder = dir.filePath(QStringLiteral("Docs"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
    writeFile(folder + QStringLiteral("/sub/a.txt"), "a");
    QVERIFY(gAppRemoveLocalPath(folder, QString()));
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(QFileInfo::exists(trashedPath(QStringLiteral("Docs/sub/a.txt"))));
}

void TestLocalRemoval::closedDatabaseKeepsTheItem()
{
    // Without the snapshot nothing tells whether the item is the one the server meant.
    QTemporaryDir dir(_home.filePath(QStringLiteral("sync-XXXXXX")));
    const QString path = dir.filePath(QStringLiteral("doc.txt"));
    writeFile(path);
    UserDatabase closed{QString()};
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("No user database")));
    QVERIFY(!gAppRemoveLocalPath(path, QStringLiteral("r1"), closed));
    QVERIFY(QFileInfo::exists(path));
}

namespace {

// The desktop trash cannot take anything while it lives: the data folder, where Qt makes
// the trash of the home folder's file system, is below a file.
class NoDesktopTrash
{
public:
    explicit NoDesktopTrash(const QString &blockingFile)
        : _saved(qgetenv("XDG_DATA_HOME"))
    {
        QFile file(blockingFile);
        file.open(QIODevice::WriteOnly);
        qputenv("XDG_DATA_HOME", QFile::encodeName(blockingFile + QStringLiteral("/data")));
    }
    ~NoDesktopTrash() { qputenv("XDG_DATA_HOME", _saved); }
    NoDesktopTrash(const NoDesktopTrash &) = delete;
    NoDesktopTrash &operator=(const NoDesktopTrash &) = delete;

private:
    QByteArray _saved;
};

} // namespace

void TestLocalRemoval::removalWithoutDesktopTrashKeepsTheItem_data()
{
    QTest::addColumn<bool>("syncTrashBlocked");
    QTest::newRow("into the sync folder's trash") << false;
    QTest::newRow("no trash at all: it stays, not synced") << true;
}

// Promise: local content deleted because the server says so — what the server's word
// removes goes to a trash the user can restore from, never away for ever.
void TestLocalRemoval::removalWithoutDesktopTrashKeepsTheItem()
{
    QFETCH(bool, syncTrashBlocked);
    QTemporaryDir sync(_home.filePath(QStringLiteral("sync-XXXXXX")));
    QVERIFY(QDir().mkpath(sync.filePath(QStringLiteral(".vek"))));
    QVERIFY(QDir().mkpath(sync.filePath(QStringLiteral("docs"))));
    UserDatabase database(sync.filePath(QStringLiteral(".vek/vek.db")));
    QVERIFY(database.isOpen() && database.initializeTempUnyncedTable());
    const QString file = sync.filePath(QStringLiteral("docs/report.txt"));
    writeFile(file, "synced text");
    FSNode node;
    node.rid = QStringLiteral("r1");
    node.item_path = QStringLiteral("\\docs\\report.txt");
    QVERIFY(gAppGetFileId(file, node.fileid));
    QVERIFY(database.updateMetadata(node));
    const QString folder = sync.filePath(QStringLiteral("Docs"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
    writeFile(folder + QStringLiteral("/sub/a.txt"), "a");
    if (syncTrashBlocked)
        writeFile(sync.filePath(QStringLiteral(".vek/回收站")), "in the way");

    NoDesktopTrash noDesktopTrash(_home.filePath(QStringLiteral("no-data-folder")));
    const bool fileRemoved = gAppRemoveLocalPath(file, node.rid, database);
    const bool folderRemoved = gAppRemoveLocalPath(folder, QString(), database);
    if (syncTrashBlocked) {
        QVERIFY(!fileRemoved && !folderRemoved);
        QCOMPARE(readFile(file), QByteArray("synced text"));
        QCOMPARE(readFile(folder + QStringLiteral("/sub/a.txt")), QByteArray("a"));
        QVERIFY(database.isItemUnsynced(node.item_path));
        QVERIFY(database.isItemUnsynced(QStringLiteral("\\Docs")));
        return;
    }
    QVERIFY(fileRemoved && folderRemoved);
    QVERIFY(!QFileInfo::exists(file) && !QFileInfo::exists(folder));
    // A second item of the same name, removed within the same second, overwrites nothing.
    writeFile(file, "newer text");
    QVERIFY(gAppRemoveLocalPath(file, QString(), database));
    QCOMPARE(syncTrashContent(sync.path()),
             QStringList({QStringLiteral("Docs/sub/a.txt=a"), QStringLiteral("docs/report.txt=newer text"),
                          QStringLiteral("docs/report.txt=synced text")}));
}

void TestLocalRemoval::stagingFileIsDeletedNeverTrashed_data()
{
    QTest::addColumn<bool>("desktopTrash");
    QTest::newRow("desktop trash usable") << true;
    QTest::newRow("no desktop trash") << false;
}

void TestLocalRemoval::stagingFileIsDeletedNeverTrashed()
{
    QFETCH(bool, desktopTrash);
    QTemporaryDir sync(_home.filePath(QStringLiteral("sync-XXXXXX")));
    QVERIFY(QDir().mkpath(sync.filePath(QStringLiteral(".vek/cache"))));
    const QString staging = sync.filePath(QStringLiteral(".vek/cache/3f2a-private-copy"));
    writeFile(staging, "private copy");
    const QString userFile = sync.filePath(QStringLiteral("report.txt"));
    writeFile(userFile, "user's");

    std::unique_ptr<NoDesktopTrash> noDesktopTrash;
    if (!desktopTrash)
        noDesktopTrash = std::make_unique<NoDesktopTrash>(_home.filePath(QStringLiteral("no-data-folder")));
    QVERIFY(gAppDeleteStagingFile(staging));
    QVERIFY(!QFileInfo::exists(staging));
    QVERIFY(!QFileInfo::exists(trashedPath(QStringLiteral("3f2a-private-copy"))));
    QVERIFY(!QFileInfo::exists(sync.filePath(QStringLiteral(".vek/回收站"))));
    // Nothing but a file in a hidden folder is deleted this way.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not a staging file")));
    QVERIFY(!gAppDeleteStagingFile(userFile));
    QCOMPARE(readFile(userFile), QByteArray("user's"));
}

QTEST_GUILESS_MAIN(TestLocalRemoval)
#include "tst_dblocalremoval.moc"
