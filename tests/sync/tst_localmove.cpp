// Carrying out the server's renames and moves in the local sync folder.

#include "FileSystemHelpers.h"
#include "LocalChangeIgnoreList.h"
#include "LocalItemMove.h"
#include "RecordingIgnoreList.h"
#include "SyncFolderFixture.h"
#include "UserDatabase.h"

#include <QProcess>
#include <QtTest>

namespace {

// execute() returns a negative value when the program cannot be started or crashes, so a missing
// chattr gives false just as a refused change does.
bool setImmutable(const QString &path, bool immutable)
{
    return QProcess::execute(QStringLiteral("chattr"), {immutable ? QStringLiteral("+i") : QStringLiteral("-i"), path})
        == 0;
}

} // namespace

// Each test starts from the same synced tree on disk, calls move() and then checks the folder, the
// database rows or the paths noted by the ignore list.
class TestLocalMove : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void movesTheRecordedItem();
    void followsALocalRenameOfTheItem();
    void leavesAnotherObjectAtTheRecordedPlace();
    void nothingToMove();
    void occupiedFileIsMovedAsideKeepingItsRow_data();
    void occupiedFileIsMovedAsideKeepingItsRow();
    void occupantThatCannotMoveStopsTheMove();
    void withoutLocalServicesAnOccupiedPlaceIsLeftAlone();
    void folderMergesKeepingBothWhereNamesCollide();
    void freeNames_data();
    void freeNames();

private:
    bool move(const QString &source, const QString &alternative, const QString &destination, const QString &rid,
              QString *fileIdOut = nullptr);

    std::unique_ptr<SyncFolderFixture> _sync;
    // Its presence changes the outcome: withoutLocalServicesAnOccupiedPlaceIsLeftAlone() drops it
    // and expects moves onto an occupied place to be refused.
    std::unique_ptr<RecordingIgnoreList> _ignored;
};

void TestLocalMove::init()
{
    _sync = std::make_unique<SyncFolderFixture>();
    _ignored = std::make_unique<RecordingIgnoreList>();
    QVERIFY(_sync->isValid());
    QVERIFY(_sync->local().create("a.txt", "A"));
    QVERIFY(_sync->local().create("x.doc", "X"));
    QVERIFY(_sync->local().create("A/one.txt", "1"));
    // A and B share "same.txt" and "sub", which gives the folder merge one colliding file and one
    // colliding folder.
    QVERIFY(_sync->local().create("A/same.txt", "from A"));
    QVERIFY(_sync->local().create("A/sub/deep.txt", "deep A"));
    QVERIFY(_sync->local().create("B/same.txt", "from B"));
    QVERIFY(_sync->local().create("B/sub/other.txt", "other B"));
    // Must follow the creation of the files: the tests ask ridOf() for their items. Whatever a
    // test creates later stays unsynced until it calls this again.
    QVERIFY(_sync->markAllSynced());
}

void TestLocalMove::cleanup()
{
    _ignored.reset();
    _sync.reset();
}

// Turns names relative to the sync folder into full paths. The file id is handed on even when the
// move fails; callers that don't need it pass nothing.
bool TestLocalMove::move(const QString &source, const QString &alternative, const QString &destination,
                         const QString &rid, QString *fileIdOut)
{
    QString fileId;
    const bool moved = gAppMoveLocalItem(_sync->localPath(source), _sync->localPath(alternative),
                                         _sync->localPath(destination), rid, fileId);
    if (fileIdOut)
        *fileIdOut = fileId;
    return moved;
}

void TestLocalMove::movesTheRecordedItem()
{
    QVERIFY(move("a.txt", "c.txt", "c.txt", _sync->ridOf("a.txt")));
    QVERIFY(!QFileInfo::exists(_sync->localPath("a.txt")));
    QVERIFY(QFileInfo::exists(_sync->localPath("c.txt")));
}

void TestLocalMove::followsALocalRenameOfTheItem()
{
    // Only the disk changes: the item is still recorded as "a.txt", and the move has to find it at
    // the alternative path, "b.txt".
    QVERIFY(_sync->local().rename("a.txt", "b.txt"));
    QVERIFY(move("a.txt", "b.txt", "c.txt", _sync->ridOf("a.txt")));
    QVERIFY(!QFileInfo::exists(_sync->localPath("b.txt")));
    QVERIFY(QFileInfo::exists(_sync->localPath("c.txt")));
}

void TestLocalMove::leavesAnotherObjectAtTheRecordedPlace()
{
    QVERIFY(_sync->local().remove("a.txt"));
    // Same path, different file. The move must leave it alone and still return true, so true does
    // not mean that something was moved.
    QVERIFY(_sync->local().create("a.txt", "someone else's"));
    const QStringList before = _sync->localState();
    QVERIFY(move("a.txt", "c.txt", "c.txt", _sync->ridOf("a.txt")));
    QCOMPARE(_sync->localState(), before);
}

void TestLocalMove::nothingToMove()
{
    QVERIFY(_sync->local().remove("a.txt"));
    const QStringList before = _sync->localState();
    // Three ways to have nothing to do, all answered with true: the item is at neither path, the
    // alternative is the destination itself, and the rid is unknown although "x.doc" exists.
    QVERIFY(move("a.txt", "b.txt", "c.txt", _sync->ridOf("a.txt")));
    QVERIFY(move("a.txt", "c.txt", "c.txt", _sync->ridOf("a.txt")));
    QVERIFY(move("x.doc", "x.doc", "y.doc", QStringLiteral("no such rid")));
    QCOMPARE(_sync->localState(), before);
}

void TestLocalMove::occupiedFileIsMovedAsideKeepingItsRow_data()
{
    QTest::addColumn<bool>("occupantSynced");
    QTest::addColumn<bool>("firstFreeNameTaken");
    QTest::newRow("synced occupant") << true << false;
    QTest::newRow("unsynced occupant, y(1).doc taken") << false << true;
}

void TestLocalMove::occupiedFileIsMovedAsideKeepingItsRow()
{
    QFETCH(bool, occupantSynced);
    QFETCH(bool, firstFreeNameTaken);
    QVERIFY(_sync->local().create("y.doc", "local Y"));
    // Decides whether the occupant has a row of its own when it is moved aside.
    if (occupantSynced)
        QVERIFY(_sync->markAllSynced());
    if (firstFreeNameTaken)
        QVERIFY(_sync->local().create("y(1).doc", "taken"));
    // With "y(1).doc" taken, the search has to go on to "y(2).doc" rather than overwrite it.
    const QString aside = firstFreeNameTaken ? QStringLiteral("y(2).doc") : QStringLiteral("y(1).doc");

    QVERIFY(move("x.doc", "y.doc", "y.doc", _sync->ridOf("x.doc")));
    QFile moved(_sync->localPath("y.doc"));
    QVERIFY(moved.open(QIODevice::ReadOnly));
    QCOMPARE(moved.readAll(), QByteArray("X"));
    QFile keptAside(_sync->localPath(aside));
    QVERIFY(keptAside.open(QIODevice::ReadOnly));
    QCOMPARE(keptAside.readAll(), QByteArray("local Y"));
    QVERIFY(!QFileInfo::exists(_sync->localPath("x.doc")));

    // Opened after the move, to read what the move has written. Item paths in it start with a
    // backslash, as in "\y(1).doc".
    UserDatabase database(_sync->databasePath());
    const QString asideItem = QStringLiteral("\\") + aside;
    // A synced occupant keeps its rid, which now leads to the new name; an unsynced one must be
    // listed as unsynced under that name.
    if (occupantSynced)
        QCOMPARE(database.getItemPathByRid(_sync->ridOf("y.doc")), asideItem);
    else
        QVERIFY(database.isItemUnsynced(asideItem));
    QVERIFY(_ignored->paths().contains(asideItem));
}

void TestLocalMove::occupantThatCannotMoveStopsTheMove()
{
    QVERIFY(_sync->local().create("y.doc", "local Y"));
    // Setting the flag needs privileges and a file system that supports it, hence the skip. An
    // immutable file cannot be renamed, not even by its owner.
    if (!setImmutable(_sync->localPath("y.doc"), true))
        QSKIP("the file system cannot make a file immutable here");
    const bool moved = move("x.doc", "y.doc", "y.doc", _sync->ridOf("x.doc"));
    // Cleared before any check: a failing check returns at once and would leave behind a file that
    // the fixture cannot delete.
    setImmutable(_sync->localPath("y.doc"), false);
    QVERIFY(!moved);
    QFile occupant(_sync->localPath("y.doc"));
    QVERIFY(occupant.open(QIODevice::ReadOnly));
    QCOMPARE(occupant.readAll(), QByteArray("local Y"));
    QVERIFY(QFileInfo::exists(_sync->localPath("x.doc")));
}

void TestLocalMove::withoutLocalServicesAnOccupiedPlaceIsLeftAlone()
{
    _ignored.reset();
    QVERIFY(_sync->local().create("y.doc", "local Y"));
    const QStringList before = _sync->localState();
    QVERIFY(!move("x.doc", "y.doc", "y.doc", _sync->ridOf("x.doc")));
    // The same call merges the folders in folderMergesKeepingBothWhereNamesCollide(), where the
    // ignore list is present.
    QVERIFY(!move("A", "B", "B", _sync->ridOf("A")));
    QCOMPARE(_sync->localState(), before);
}

void TestLocalMove::folderMergesKeepingBothWhereNamesCollide()
{
    QString bId;
    // Read before the move, to show that the folder B itself survives and takes in the contents of
    // A, instead of being replaced by A.
    QVERIFY(gAppGetFileId(_sync->localPath("B"), bId));
    QString fileIdOut;
    QVERIFY(move("A", "B", "B", _sync->ridOf("A"), &fileIdOut));
    QCOMPARE(fileIdOut, bId);
    QVERIFY(!QFileInfo::exists(_sync->localPath("A")));
    const QStringList tree = _sync->localState();
    QStringList names;
    for (const QString &line : tree)
        names << line.section(QLatin1Char(' '), 1, 1);
    // B's own "same.txt" keeps its name and the one from A becomes "same(1).txt". "sub" is not
    // renamed but merged in turn, so it ends up with the files of both.
    const QStringList expectedUnderB{"\\B",          "\\B\\one.txt",  "\\B\\same(1).txt", "\\B\\same.txt",
                                     "\\B\\sub",     "\\B\\sub\\deep.txt", "\\B\\sub\\other.txt"};
    for (const QString &path : expectedUnderB)
        QVERIFY2(names.contains(path), qPrintable(path));
    QFile newcomer(_sync->localPath("B/same(1).txt"));
    QVERIFY(newcomer.open(QIODevice::ReadOnly));
    QCOMPARE(newcomer.readAll(), QByteArray("from A"));
    // For a file renamed on the way, both ends must be noted: the path it left and the one it got.
    QVERIFY(_ignored->paths().contains("\\A\\same.txt"));
    QVERIFY(_ignored->paths().contains("\\B\\same(1).txt"));
}

void TestLocalMove::freeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("extension") << "report.txt" << "report(1).txt";
    // The number goes before the last dot only, so "archive.tar" counts as the name.
    QTest::newRow("two dots") << "archive.tar.gz" << "archive.tar(1).gz";
    QTest::newRow("no dot") << "README" << "README(1)";
    // A dot at the very start does not begin an extension, so the number goes to the end.
    QTest::newRow("leading dot only") << ".profile" << ".profile(1)";
    // "%1" is also a place marker of QString::arg(): building the name with chained calls could
    // put the number there instead.
    QTest::newRow("percent signs stay text") << "100%1.txt" << "100%1(1).txt";
}

void TestLocalMove::freeNames()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    // init() creates none of these names, so the number is added even when the plain name is free,
    // and counting starts at 1.
    QCOMPARE(gAppFreeLocalName(_sync->localPath(name)), _sync->localPath(expected));
}

QTEST_GUILESS_MAIN(TestLocalMove)
#include "tst_localmove.moc"
