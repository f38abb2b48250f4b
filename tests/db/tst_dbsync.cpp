// The sync tables of the per-user database: snapshot, remote renames and moves, sync
// progress and unsynced items. Paths are item paths ("\A\x.txt"), compared exactly.

#include "RawDatabase.h"
#include "UserDatabase.h"

#include <QTemporaryDir>
#include <functional>
#include <QtTest>

namespace {

// Splitting a row such as "a||\A" gives an empty but non-null prid. This turns it into a null
// QString, so top-level nodes built here have no parent id at all, not an empty one that could be
// taken for a reference to a row.
QString nullIfEmpty(const QString &text)
{
    return text.isEmpty() ? QString() : text;
}

// Works on its own copy and keeps duplicates, so a comparison of two sorted lists also checks how
// often a row occurs. The SELECTs below have no ORDER BY, so their row order means nothing until
// sorted. QString compares by code unit: upper case comes before lower case, and a literal that is
// compared unsorted must already be in that order.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Sets just the three fields that place an item in the tree; the rest keep the defaults of FSNode.
// A test that depends on size, time, checksum, file id or conflict state has to set that field
// itself.
FSNode makeNode(const QString &rid, const QString &prid, const QString &path)
{
    FSNode node;
    node.rid = rid;
    node.prid = nullIfEmpty(prid);
    node.item_path = path;
    return node;
}

using RowChange = std::function<bool(UserDatabase &)>;

} // namespace

// QTest::addColumn and QFETCH carry their values as meta types, so the std::function type used as
// a column needs this declaration. The macro has to stand at global scope, hence its place after
// the anonymous namespace.
Q_DECLARE_METATYPE(RowChange)

class TestDbSync : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs init() before and cleanup() after each test function, and for a data-driven
    // test around each data row. So a row starts with a new directory and empty tables and can't
    // lean on what an earlier row stored.
    void init();
    void cleanup();

    // Qt Test pairs a slot with its "_data" slot by name alone: the data slot fills the table once
    // and the test slot then runs once per row. Rename both together, or the test runs without its
    // rows.
    void renamesAndMoves_data();
    void renamesAndMoves();

    void ridByItemPathIsExact();
    void recordFormKeepsTransferredAndChecksParent();
    void removeMetadataByRid_data();
    void removeMetadataByRid();
    void settleConflictStateForm();
    void settledMarkHoldsOnlyForItsContentFacts_data();
    void settledMarkHoldsOnlyForItsContentFacts();
    void isFileChanged_data();
    void isFileChanged();
    void snapshotMaps();
    void singleValueLookups();

    void removeFileSyncer2_data();
    void removeFileSyncer2();
    void progressRowsAndOrder();
    void progressWrites();
    void endOfRunKeepsResumableDownloads();

    void unsyncedTableLifecycle();
    void unsyncedItemUpdates();
    void unsyncedBatchIsAllOrNothing();
    void isItemUnsynced_data();
    void isItemUnsynced();
    void settleUnsynced_data();
    void settleUnsynced();
    void unsyncedFoldersAndSubItems();

private:
    // Derived from _dir, so it can be called only between init() and cleanup().
    QString dbPath() const { return _dir->filePath(QStringLiteral("vek.db")); }
    // The three add helpers return void because QVERIFY leaves the function it stands in with a
    // bare return.
    void addSnapshot(const QStringList &rows);
    void addUnsynced(const QStringList &rows);
    void addProgress(const QStringList &rows);
    QStringList snapshotRows();
    QStringList unsyncedRows(bool withMark = false);
    QStringList progressRows();

    // One test object serves the whole run, so these three are rebuilt by init() rather than by a
    // constructor. The two databases have their file inside _dir, which therefore has to outlive
    // both.
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<UserDatabase> _db;
    // Opened on the same file as _db. It reads and fills the tables with plain SQL, so a check
    // does not depend on the UserDatabase methods under test.
    std::unique_ptr<RawDatabase> _raw;
};

// The order matters: the directory gives the path, the UserDatabase is opened on it, and the
// unsynced table must exist before addUnsynced() can insert into it. Despite its name that table
// is no SQLite TEMP table, as such a table would be visible to the connection that created it and
// to no other.
void TestDbSync::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    _db = std::make_unique<UserDatabase>(dbPath());
    QVERIFY(_db->isOpen());
    QVERIFY(_db->initializeTempUnyncedTable());
    _raw = std::make_unique<RawDatabase>(dbPath());
}

// Both users of the file go first, then the directory, whose destructor deletes it with its
// contents. On Windows a database file that is still open could not be deleted.
void TestDbSync::cleanup()
{
    _raw.reset();
    _db.reset();
    _dir.reset();
}

// "rid|prid|path", parents first; an empty prid is the top of the sync folder.
void TestDbSync::addSnapshot(const QStringList &rows)
{
    // All three fields must be present, since at() needs a valid index. Parents come first because
    // prid is a foreign key into the same table: recording "x|a|..." before "a||..." would be
    // refused.
    for (const QString &row : rows) {
        const QStringList parts = row.split(QLatin1Char('|'));
        QVERIFY2(_db->updateMetadata(makeNode(parts.at(0), parts.at(1), parts.at(2))), qPrintable(row));
    }
}

// "path|time" (a run's note, mark 0) or "path|time|mark" (a mark of that number).
void TestDbSync::addUnsynced(const QStringList &rows)
{
    // The path goes between SQL quotes as it stands, so a test row may contain neither a single
    // quote nor a further '|'. The three-argument arg() replaces all placeholders in one pass, so
    // a '%' followed by a digit inside a path isn't expanded again.
    for (const QString &row : rows) {
        const QStringList parts = row.split(QLatin1Char('|'));
        QVERIFY(_raw->exec(QStringLiteral("INSERT INTO temp_unsynced_item (item_path, last_modified, mark) "
                                          "VALUES ('%1', %2, %3)")
                               .arg(parts.at(0), parts.at(1), parts.value(2, QStringLiteral("0")))));
    }
}

// "id|rid|path|state|upordown" (state and direction optional).
void TestDbSync::addProgress(const QStringList &rows)
{
    // An absent state or direction becomes 0, because value() gives an empty string and toInt()
    // turns that into 0. A direction of 1 is a download and 0 an upload, so the short form
    // "p1|x|\A\x.txt" queues an upload in state 0.
    for (const QString &row : rows) {
        const QStringList parts = row.split(QLatin1Char('|'));
        FSNode node;
        node.id = parts.at(0);
        node.rid = parts.at(1);
        node.item_path = parts.at(2);
        node.state = parts.value(3).toInt();
        node.upordown = parts.value(4).toInt();
        QVERIFY(_db->insertFileSyncer(node));
    }
}

// Gives rows in the form addSnapshot() takes, so one list can serve as input and as expected
// result. ifnull shows the NULL prid of a top-level item as an empty field, as in "a||\A".
QStringList TestDbSync::snapshotRows()
{
    return sorted(_raw->rows(QStringLiteral("SELECT rid, ifnull(prid, ''), item_path FROM last_sync_snapshort")));
}

// By default the mark is left out, so a test about paths and times need not spell it out. With
// withMark the rows have the three-field form that addUnsynced() accepts.
QStringList TestDbSync::unsyncedRows(bool withMark)
{
    return sorted(_raw->rows(withMark ? QStringLiteral("SELECT item_path, last_modified, mark FROM temp_unsynced_item")
                                           : QStringLiteral("SELECT item_path, last_modified FROM temp_unsynced_item")));
}

// Compares identity and path only; a change of state, direction or block list doesn't show here
// and has to be checked through the UserDatabase look-ups.
QStringList TestDbSync::progressRows()
{
    return sorted(_raw->rows(QStringLiteral("SELECT id, rid, item_path FROM file_sync_progress")));
}

void TestDbSync::renamesAndMoves_data()
{
    QTest::addColumn<QStringList>("snapshot");
    QTest::addColumn<QStringList>("unsynced");
    QTest::addColumn<QStringList>("progress");
    // "rename rid old new" ("-" for an empty old path) or "move rid newParent keep|nokeep" ("-" for none),
    // then optionally "!text" for the critical log line the call must write. A move of a
    // rid without a row moves an item recorded at "\A" at the top level.
    QTest::addColumn<QString>("operation");
    // The return value expected of the call. Each row with false expects the three tables exactly
    // as they were filled: a refused or failed operation must leave no partial change.
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("expectedSnapshot");
    QTest::addColumn<QStringList>("expectedUnsynced");
    QTest::addColumn<QStringList>("expectedProgress");

    // \AB shares its first letters with \A but is a sibling. A match on the bare prefix "\A" would
    // wrongly turn \AB\z into \BB\z, so the separator has to be part of the comparison. \A\s\y.txt
    // checks that deeper levels follow too.
    const QStringList tree = {R"(a||\A)", R"(x|a|\A\x.txt)", R"(s|a|\A\s)", R"(y|s|\A\s\y.txt)", R"(ab||\AB)",
                              R"(abz|ab|\AB\z)"};
    QTest::newRow("rename folder with its subtree")
        << tree << QStringList{} << QStringList{} << R"(rename a \A \B)" << true
        << QStringList{R"(a||\B)", R"(x|a|\B\x.txt)", R"(s|a|\B\s)", R"(y|s|\B\s\y.txt)", R"(ab||\AB)", R"(abz|ab|\AB\z)"}
        << QStringList{} << QStringList{};

    const QStringList small = {R"(a||\A)", R"(x|a|\A\x.txt)"};
    // \A and \A\x.txt have snapshot rows, and their unsynced rows disappear with the rename.
    // \A\new.txt is unknown to the snapshot, so its row is still needed and moves to \B\new.txt
    // with its time 6. \AB is outside the folder.
    QTest::newRow("rename carries unsynced rows inside")
        << small << QStringList{R"(\A\x.txt|5)", R"(\A\new.txt|6)", R"(\A|7)", R"(\AB|8)"} << QStringList{}
        << R"(rename a \A \B)" << true << QStringList{R"(a||\B)", R"(x|a|\B\x.txt)"}
        << QStringList{R"(\B\new.txt|6)", R"(\AB|8)"} << QStringList{};
    // The path decides, not the rid: p3 has no rid and still moves to \B\q.txt, while p2, which
    // carries the folder's rid but the path \A itself, stays as it is. p4 lies elsewhere.
    QTest::newRow("rename rewrites progress rows inside, each by its own path")
        << small << QStringList{} << QStringList{R"(p1|x|\A\x.txt)", R"(p2|a|\A)", R"(p3||\A\q.txt)", R"(p4||\Z\q.txt)"}
        << R"(rename a \A \B)" << true << QStringList{R"(a||\B)", R"(x|a|\B\x.txt)"} << QStringList{}
        << QStringList{R"(p1|x|\B\x.txt)", R"(p2|a|\A)", R"(p3||\B\q.txt)", R"(p4||\Z\q.txt)"};
    // Old and new path differ in case only, and both \a|4 and \A|3 go. The row below has no
    // snapshot row, so it is carried from \a\k to \A\k.
    QTest::newRow("rename of letter case only clears the new spelling")
        << QStringList{R"(a||\a)"} << QStringList{R"(\A|3)", R"(\a|4)", R"(\a\k|5)"} << QStringList{}
        << R"(rename a \a \A)" << true << QStringList{R"(a||\A)"} << QStringList{R"(\A\k|5)"} << QStringList{};
    QTest::newRow("folder of other letter case is another folder")
        << QStringList{R"(a||\A)", R"(b||\a)", R"(c|b|\a\x.txt)"} << QStringList{R"(\a\u|1)"} << QStringList{}
        << R"(rename a \A \B)" << true << QStringList{R"(a||\B)", R"(b||\a)", R"(c|b|\a\x.txt)"}
        << QStringList{R"(\a\u|1)"} << QStringList{};

    // Two pairs, each with a name holding a LIKE wildcard and a neighbour that name would match as
    // a pattern: \a_b matches \axb, and \50% matches \50abc. In the two cases below only the first
    // of a pair may change.
    const QStringList specials = {R"(u||\a_b)", R"(u1|u|\a_b\f.txt)", R"(v||\axb)", R"(v1|v|\axb\g.txt)",
                                  R"(w||\50%)", R"(w1|w|\50%\h)", R"(z||\50abc)", R"(z1|z|\50abc\i)"};
    QTest::newRow("underscore in a name is no wildcard")
        << specials << QStringList{R"(\axb\n|1)", R"(\a_b\m|2)"} << QStringList{R"(p1|v1|\axb\g.txt)"}
        << R"(rename u \a_b \c)" << true
        << QStringList{R"(u||\c)", R"(u1|u|\c\f.txt)", R"(v||\axb)", R"(v1|v|\axb\g.txt)", R"(w||\50%)",
                       R"(w1|w|\50%\h)", R"(z||\50abc)", R"(z1|z|\50abc\i)"}
        << QStringList{R"(\axb\n|1)", R"(\c\m|2)"} << QStringList{R"(p1|v1|\axb\g.txt)"};
    QTest::newRow("percent in a name is no wildcard")
        << specials << QStringList{R"(\50abc\n|1)"} << QStringList{} << R"(rename w \50% \d)" << true
        << QStringList{R"(u||\a_b)", R"(u1|u|\a_b\f.txt)", R"(v||\axb)", R"(v1|v|\axb\g.txt)", R"(w||\d)",
                       R"(w1|w|\d\h)", R"(z||\50abc)", R"(z1|z|\50abc\i)"}
        << QStringList{R"(\50abc\n|1)"} << QStringList{};
    // Read as a GLOB pattern, \x[1]*? matches \x1ab: [1] takes the 1, * the a and ? the b. Only
    // the folder literally named that way may be renamed.
    QTest::newRow("glob characters in a name are literal")
        << QStringList{R"(q||\x[1]*?)", R"(q1|q|\x[1]*?\f)", R"(r||\x1ab)", R"(r1|r|\x1ab\g)"} << QStringList{}
        << QStringList{} << R"(rename q \x[1]*? \y)" << true
        << QStringList{R"(q||\y)", R"(q1|q|\y\f)", R"(r||\x1ab)", R"(r1|r|\x1ab\g)"} << QStringList{} << QStringList{};
    // Carrying \A\n|5 along gives \B\n|5, which is already there, and path and time together must
    // be unique. The failure must also undo the steps that went through, so the snapshot and p1
    // keep their \A paths.
    QTest::newRow("colliding unsynced row rolls the rename back")
        << small << QStringList{R"(\A\n|5)", R"(\B\n|5)"} << QStringList{R"(p1|x|\A\x.txt)"} << R"(rename a \A \B !UNIQUE)"
        << false << small << QStringList{R"(\A\n|5)", R"(\B\n|5)"} << QStringList{R"(p1|x|\A\x.txt)"};
    // An empty string is a prefix of each path, so a rewrite by prefix would take in the whole
    // table; the call has to refuse it before touching a row.
    QTest::newRow("rename with empty old path does nothing")
        << small << QStringList{R"(\A\n|5)"} << QStringList{R"(p1|x|\A\x.txt)"} << R"(rename a - \B)" << false << small
        << QStringList{R"(\A\n|5)"} << QStringList{R"(p1|x|\A\x.txt)"};
    // For the same reason "\" is refused as the old path: each item path starts with it.
    QTest::newRow("rename of the sync folder itself does nothing")
        << small << QStringList{R"(\A\n|5)"} << QStringList{R"(p1|x|\A\x.txt)"} << R"(rename a \ \B)" << false << small
        << QStringList{R"(\A\n|5)"} << QStringList{R"(p1|x|\A\x.txt)"};
    // \A exists, but not under this rid. Rewriting by path alone would still find \A\n and p1, so
    // the lack of a snapshot row for the rid has to stop the whole operation.
    QTest::newRow("rename of a rid without a row rolls back")
        << small << QStringList{R"(\A\n|5)"} << QStringList{R"(p1|x|\A\x.txt)"} << R"(rename ghost \A \B)" << false
        << small << QStringList{R"(\A\n|5)"} << QStringList{R"(p1|x|\A\x.txt)"};

    // The user's marks (numbered) stay where the user made them, copied to the item's new place.
    QTest::newRow("rename keeps the user's marks and copies them along")
        << small << QStringList{R"(\A|5|2)", R"(\A\n|6|3)", R"(\A\x.txt|7)"} << QStringList{} << R"(rename a \A \B)"
        << true << QStringList{R"(a||\B)", R"(x|a|\B\x.txt)"}
        << QStringList{R"(\A|5)", R"(\A\n|6)", R"(\B|5)", R"(\B\n|6)"} << QStringList{};
    // One unsynced row at the destination, one at the source and one unrelated, so the two cases
    // below can tell them apart. The source row \A\f.txt goes either way; the keep flag decides
    // only about \C\f.txt.
    const QStringList moveTree = {R"(a||\A)", R"(f|a|\A\f.txt)", R"(c||\C)"};
    const QStringList moveUnsynced = {R"(\C\f.txt|2)", R"(\A\f.txt|3)", R"(\Z|4)"};
    QTest::newRow("move file into folder")
        << moveTree << moveUnsynced << QStringList{} << "move f c nokeep" << true
        << QStringList{R"(a||\A)", R"(f|c|\C\f.txt)", R"(c||\C)"} << QStringList{R"(\Z|4)"} << QStringList{};
    QTest::newRow("move keeping the new path unsynced")
        << moveTree << moveUnsynced << QStringList{} << "move f c keep" << true
        << QStringList{R"(a||\A)", R"(f|c|\C\f.txt)", R"(c||\C)"} << QStringList{R"(\C\f.txt|2)", R"(\Z|4)"}
        << QStringList{};
    // With no parent there is no parent path to cut off: \f.txt is put behind \C whole.
    QTest::newRow("move from the top level")
        << QStringList{R"(f||\f.txt)", R"(c||\C)"} << QStringList{} << QStringList{} << "move f c nokeep" << true
        << QStringList{R"(f|c|\C\f.txt)", R"(c||\C)"} << QStringList{} << QStringList{};
    // The other way round, the full path of the old parent, \A\B, is cut off and nothing put in
    // front, which leaves \f.txt. The prid becomes empty.
    QTest::newRow("move to the top level")
        << QStringList{R"(a||\A)", R"(b|a|\A\B)", R"(f|b|\A\B\f.txt)"} << QStringList{} << QStringList{}
        << "move f - nokeep" << true << QStringList{R"(a||\A)", R"(b|a|\A\B)", R"(f||\f.txt)"} << QStringList{}
        << QStringList{};
    const QStringList folderTree = {R"(a||\A)", R"(d|a|\A\D)", R"(g|d|\A\D\g.txt)", R"(c||\C)"};
    // Differs from a rename in one point: \A\D\new.txt, which has no snapshot row, keeps its old
    // path instead of following the folder. The known child g follows in the snapshot and in the
    // progress table, and its unsynced row goes.
    QTest::newRow("move folder with children")
        << folderTree << QStringList{R"(\A\D\new.txt|9)", R"(\A\D\g.txt|8)"} << QStringList{R"(p1|g|\A\D\g.txt)"}
        << "move d c nokeep" << true
        << QStringList{R"(a||\A)", R"(d|c|\C\D)", R"(g|d|\C\D\g.txt)", R"(c||\C)"}
        << QStringList{R"(\A\D\new.txt|9)"} << QStringList{R"(p1|g|\C\D\g.txt)"};
    QTest::newRow("move of a rid without a row rolls back")
        << folderTree << QStringList{R"(\A\D\g.txt|8)"} << QStringList{R"(p1|g|\A\D\g.txt)"} << "move ghost c nokeep"
        << false << folderTree << QStringList{R"(\A\D\g.txt|8)"} << QStringList{R"(p1|g|\A\D\g.txt)"};
    // The row says its parent is \A, but its path lies in \AB: cutting \A's length off
    // would make "\C" + "B\f.txt".
    const QStringList strayRow = {R"(a||\A)", R"(ab||\AB)", R"(f|a|\AB\f.txt)", R"(c||\C)"};
    QTest::newRow("move of a row outside its recorded parent leaves it alone")
        << strayRow << QStringList{} << QStringList{R"(p1|f|\AB\f.txt)"} << "move f c nokeep !recorded parent" << false
        << strayRow << QStringList{} << QStringList{R"(p1|f|\AB\f.txt)"};
    // The new parent id has no row, so the foreign key refuses the changed prid. All three tables
    // must then be as before, with the progress row still at its old path.
    QTest::newRow("move into unknown parent rolls back")
        << folderTree << QStringList{R"(\A\D\g.txt|8)"} << QStringList{R"(p1|g|\A\D\g.txt)"} << "move d nope nokeep !FOREIGN KEY"
        << false << folderTree << QStringList{R"(\A\D\g.txt|8)"} << QStringList{R"(p1|g|\A\D\g.txt)"};
}

void TestDbSync::renamesAndMoves()
{
    QFETCH(QStringList, snapshot);
    QFETCH(QStringList, unsynced);
    QFETCH(QStringList, progress);
    QFETCH(QString, operation);
    QFETCH(bool, ok);
    addSnapshot(snapshot);
    addUnsynced(unsynced);
    addProgress(progress);

    const int logAt = operation.indexOf(QLatin1Char('!'));
    // Must be set up before the call that logs. Qt Test fails the test if the announced message
    // does not come, so this also checks that the failure was reported. The text is escaped
    // because it is meant literally, not as a pattern.
    if (logAt >= 0)
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QRegularExpression::escape(operation.mid(logAt + 1))));
    // Without a '!' logAt is -1, and left(-1) returns the whole string. trimmed() drops the blank
    // before the '!', which would otherwise add an empty last word. Since words are split at
    // blanks, no path in the table may contain a blank or a '!'.
    const QStringList op = operation.left(logAt).trimmed().split(QLatin1Char(' '));
    const auto dash = [](const QString &text) { return text == QLatin1String("-") ? QString() : text; };

    bool result = false;
    if (op.at(0) == QLatin1String("rename")) {
        result = _db->remoteMetadataRename(op.at(1), dash(op.at(2)), op.at(3));
    } else {
        std::unique_ptr<FSNode> node;
        // The move takes a node, not a rid, and a rid without a row gives none. So a node is put
        // together by hand, with the old path \A and neither parent nor item path, to get as far
        // as the update that finds no row.
        if (!_db->getMetadataByrid(op.at(1), node)) {
            node = std::make_unique<FSNode>(makeNode(op.at(1), QString(), QString()));
            node->old_item_path = QStringLiteral(R"(\A)");
        }
        result = _db->remoteMetadataMoveTo(*node, dash(op.at(2)), op.at(3) == QLatin1String("keep"));
    }
    QCOMPARE(result, ok);

    QFETCH(QStringList, expectedSnapshot);
    QFETCH(QStringList, expectedUnsynced);
    QFETCH(QStringList, expectedProgress);
    QCOMPARE(snapshotRows(), sorted(expectedSnapshot));
    QCOMPARE(unsyncedRows(), sorted(expectedUnsynced));
    QCOMPARE(progressRows(), sorted(expectedProgress));
}

// Look-ups by path compare exactly, also outside ASCII, and the sync folder "\" has no row of its
// own. QString treats null and empty as equal, so these checks say "no rid found" and nothing
// about which of the two is returned.
void TestDbSync::ridByItemPathIsExact()
{
    addSnapshot({R"(d||\Docs)", R"(a|d|\Docs\A.txt)", R"(e||\été.txt)"});
    QCOMPARE(_db->getRidByItemPath(QStringLiteral(R"(\Docs\A.txt)")), QStringLiteral("a"));
    // "\docs\a.TXT" is another file on this file system.
    QCOMPARE(_db->getRidByItemPath(QStringLiteral(R"(\docs\a.TXT)")), QString());
    QCOMPARE(_db->getRidByItemPath(QStringLiteral("\\été.txt")), QStringLiteral("e"));
    QCOMPARE(_db->getRidByItemPath(QString()), QString());
    QCOMPARE(_db->getRidByItemPath(QStringLiteral("\\")), QString());

    std::unique_ptr<FSNode> node;
    QVERIFY(_db->getMetadataByItemPath(QStringLiteral(R"(\Docs\A.txt)"), node));
    QCOMPARE(node->prid, QStringLiteral("d"));
    QVERIFY(!_db->getMetadataByItemPath(QStringLiteral(R"(\none)"), node));
    QVERIFY(node); // left as it was
    // Unlike the look-up by path, the one by rid empties the pointer when it finds nothing. The
    // node filled above is needed to see this difference, so the order of these calls matters.
    QVERIFY(!_db->getMetadataByrid(QStringLiteral("none"), node));
    QVERIFY(!node);
}

// Recording an item again must not reset its transfer progress: 500 is stored through the setter,
// the node still holds its own value, and after the second updateMetadata() the row still says
// 500.
void TestDbSync::recordFormKeepsTransferredAndChecksParent()
{
    FSNode node = makeNode(QStringLiteral("r1"), QString(), QStringLiteral("\\a.txt"));
    // 5,000,000,000 does not fit 32 bits, and 4,000,000,000 below fits them only unsigned (the
    // signed limit is 2,147,483,647). A narrower type anywhere on the way to the table and back
    // would change the values.
    node.file_size = 5'000'000'000LL;
    node.file_checksum = QStringLiteral("sum");
    node.last_modified = 4'000'000'000u;
    node.file_downloaded = false;
    QVERIFY(_db->updateMetadata(node));
    QVERIFY(_db->setFileTransferred(node.rid, 500));
    node.note = QStringLiteral("note");
    QVERIFY(_db->updateMetadata(node));

    std::unique_ptr<FSNode> stored;
    QVERIFY(_db->getMetadataByrid(node.rid, stored));
    QCOMPARE(stored->file_transferred, qint64(500));
    QCOMPARE(stored->file_size, node.file_size);
    QCOMPARE(stored->last_modified, node.last_modified);
    QCOMPARE(stored->note, QStringLiteral("note"));
    QVERIFY(!stored->file_downloaded);
    QVERIFY(stored->prid.isEmpty());

    // A prid without a row is refused by the foreign key and leaves no row behind. The setters
    // after it refuse an empty rid by returning false.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("FOREIGN KEY")));
    QVERIFY(!_db->updateMetadata(makeNode(QStringLiteral("r2"), QStringLiteral("missing"), QStringLiteral("\\m\\x"))));
    QVERIFY(!_db->isRidExists(QStringLiteral("r2")));
    QVERIFY(!_db->setFileTransferred(QString(), 1));
    QVERIFY(!_db->setFileLastModified(QString(), 1));
    QVERIFY(_db->setFileLastModified(node.rid, 42));
    QVERIFY(_db->getMetadataByrid(node.rid, stored));
    QCOMPARE(stored->last_modified, quint32(42));
}

void TestDbSync::removeMetadataByRid_data()
{
    QTest::addColumn<QString>("rid");
    QTest::addColumn<bool>("withChildren");
    QTest::addColumn<bool>("keepUnsynced");
    QTest::addColumn<QStringList>("unsynced");
    QTest::addColumn<QStringList>("snapshot");
    // Time 1 is the removal marker, so \A and \A\b each have an ordinary row and a marker. \AB is
    // there to catch a match by bare prefix.
    const QStringList all = {R"(\A|5)", R"(\A|1)", R"(\A\b|6)", R"(\A\b|1)", R"(\AB|7)"};
    // What is left of the snapshot whenever the rid is known. withChildren affects the unsynced
    // rows only; the snapshot loses the whole subtree of a in each of those cases.
    const QStringList rest = {R"(ab||\AB)"};
    QTest::newRow("item's rows, markers too") << "a" << false << false
                                             << QStringList{R"(\A\b|6)", R"(\A\b|1)", R"(\AB|7)"} << rest;
    QTest::newRow("with children, markers stay") << "a" << true << false
                                                << QStringList{R"(\A|1)", R"(\A\b|1)", R"(\AB|7)"} << rest;
    QTest::newRow("keep unsynced") << "a" << true << true << all << rest;
    // The call still reports success, as the test function verifies for each row. Without a
    // snapshot row there is no path to clean up, so nothing may be deleted.
    QTest::newRow("unknown rid touches no unsynced row")
        << "zz" << true << false << all << QStringList{R"(a||\A)", R"(b|a|\A\b)", R"(c|b|\A\b\c.txt)", R"(ab||\AB)"};
}

void TestDbSync::removeMetadataByRid()
{
    QFETCH(QString, rid);
    QFETCH(bool, withChildren);
    QFETCH(bool, keepUnsynced);
    addSnapshot({R"(a||\A)", R"(b|a|\A\b)", R"(c|b|\A\b\c.txt)", R"(ab||\AB)"});
    addUnsynced({R"(\A|5)", R"(\A|1)", R"(\A\b|6)", R"(\A\b|1)", R"(\AB|7)"});
    QVERIFY(_db->removeMetadataByRid(rid, withChildren, keepUnsynced));
    QFETCH(QStringList, unsynced);
    QCOMPARE(unsyncedRows(), sorted(unsynced));
    QFETCH(QStringList, snapshot);
    QCOMPARE(snapshotRows(), sorted(snapshot));
}

// Exercises the updateMetadata() overload that takes a rid and settles a conflict in place. Its
// second argument becomes the conflict value, the third is added to the revision, the fourth
// clears the file id and the last is the downloaded flag.
void TestDbSync::settleConflictStateForm()
{
    FSNode node = makeNode(QStringLiteral("r"), QString(), QStringLiteral("\\c.txt"));
    node.file_revision = 7;
    node.file_size = 100;
    node.file_conflict = 4;
    node.fileid = QStringLiteral("{ID}");
    QVERIFY(_db->updateMetadata(node));
    QVERIFY(_db->isFileConflict(node.rid));

    // Revision 7 plus 1 gives 8 and conflict 4 becomes 0. The size drops from 100 to 0 although no
    // argument mentions it, while the file id stays because the fourth argument is false.
    QVERIFY(_db->updateMetadata(node.rid, 0, 1, false, true));
    std::unique_ptr<FSNode> stored;
    QVERIFY(_db->getMetadataByrid(node.rid, stored));
    QCOMPARE(stored->file_revision, 8);
    QCOMPARE(stored->file_conflict, 0);
    QVERIFY(stored->file_downloaded);
    QCOMPARE(stored->file_size, qint64(0));
    QCOMPARE(stored->fileid, QStringLiteral("{ID}"));

    QVERIFY(_db->updateMetadata(node.rid, 0, 0, true, false));
    QVERIFY(_db->getMetadataByrid(node.rid, stored));
    QCOMPARE(stored->file_revision, 8);
    QVERIFY(!stored->file_downloaded);
    // quote() tells '' from NULL, which toString() would both show as empty. A cleared file id
    // must be '', because isFileFirstDownload() takes an item that is not downloaded and has a
    // NULL id as one that was never here. The query needs no WHERE as the table holds one row at
    // this point.
    QCOMPARE(_raw->scalar(QStringLiteral("SELECT quote(fileid) FROM last_sync_snapshort")).toString(), QStringLiteral("''"));
    QVERIFY(!_db->isFileFirstDownload(node.rid));
    QVERIFY(!_db->updateMetadata(QStringLiteral("unknown"), 0, 0, true, true));

    // A server file never present locally (fileid NULL, not downloaded).
    FSNode fresh = makeNode(QStringLiteral("n"), QString(), QStringLiteral("\\n.txt"));
    fresh.file_downloaded = false;
    QVERIFY(_db->updateMetadata(fresh));
    QVERIFY(_db->isFileFirstDownload(fresh.rid));
}

void TestDbSync::settledMarkHoldsOnlyForItsContentFacts_data()
{
    QTest::addColumn<RowChange>("change"); // after a settled read confirmed the row
    QTest::addColumn<bool>("confirmed");

    // Builds a change that reads the row, edits it and records it again in full. The edit is
    // captured by value, because the returned function runs later, in the test function, when this
    // lambda's argument is gone. It returns false if the row can't be read, so the test stops
    // there instead of checking an unchanged row.
    const auto rewritten = [](std::function<void(FSNode &)> edit) {
        return RowChange([edit](UserDatabase &database) {
            std::unique_ptr<FSNode> row;
            if (!database.getMetadataByrid(QStringLiteral("r"), row) || !row)
                return false;
            edit(*row);
            return database.updateMetadata(*row);
        });
    };
    QTest::newRow("nothing") << RowChange([](UserDatabase &) { return true; }) << true;
    QTest::newRow("renamed (same file)") << rewritten([](FSNode &row) { row.item_path = QStringLiteral("\\b.txt"); })
                                         << true;
    QTest::newRow("moved by the server") << RowChange([](UserDatabase &database) {
        return database.remoteMetadataRename(QStringLiteral("r"), QStringLiteral("\\a.txt"), QStringLiteral("\\c.txt"));
    }) << true;
    QTest::newRow("other size") << rewritten([](FSNode &row) { row.file_size = 6; }) << false;
    QTest::newRow("other time") << rewritten([](FSNode &row) { ++row.last_modified; }) << false;
    QTest::newRow("other checksum (same size and time)")
        << rewritten([](FSNode &row) { row.file_checksum = QStringLiteral("ffffffffffffffffffffffffffffffff"); }) << false;
    QTest::newRow("time set") << RowChange([](UserDatabase &database) {
        return database.setFileLastModified(QStringLiteral("r"), 1000001);
    }) << false;
    // This form also sets the size to 0, so the facts the mark stood for no longer hold, whether
    // or not the file id is kept.
    QTest::newRow("conflict state, id kept") << RowChange([](UserDatabase &database) {
        return database.updateMetadata(QStringLiteral("r"), 0, 1, false, true);
    }) << false;
    QTest::newRow("conflict state, id cleared") << RowChange([](UserDatabase &database) {
        return database.updateMetadata(QStringLiteral("r"), 0, 0, true, false);
    }) << false;
    // At the end size, time and checksum are again those the mark was given for, and it is still
    // lost. So the mark has to be dropped at the moment of the change; comparing the facts when
    // reading would wrongly restore it.
    QTest::newRow("time set away and back") << RowChange([](UserDatabase &database) {
        return database.setFileLastModified(QStringLiteral("r"), 1000001)
            && database.setFileLastModified(QStringLiteral("r"), 1000000);
    }) << false;
}

// A settled read's mark stands for the size, time and checksum the row had when it was given:
// a row whose content facts change in any way loses it, as the file they describe is another.
void TestDbSync::settledMarkHoldsOnlyForItsContentFacts()
{
    QFETCH(RowChange, change);
    const QString checksum = QStringLiteral("0123456789abcdef0123456789abcdef");
    FSNode node = makeNode(QStringLiteral("r"), QString(), QStringLiteral("\\a.txt"));
    node.fileid = QStringLiteral("{ID}");
    node.file_size = 5;
    node.last_modified = 1000000;
    node.file_checksum = checksum;
    QVERIFY(_db->updateMetadata(node));
    // A read of other facts than the row's confirms nothing.
    QVERIFY(_db->setMetadataSettled(node.rid, 5, 1000001, checksum));
    QVERIFY(_db->setMetadataSettled(node.rid, 5, 1000000, QStringLiteral("ffffffffffffffffffffffffffffffff")));
    // The mark is visible only through the walk. The snapshot holds a single row in this test, so
    // the last value seen is that row's, and with no row at all the result would stay false.
    const auto isConfirmed = [this] {
        bool confirmed = false;
        _db->visitWalkRows([&confirmed](const UserDatabase::WalkRow &row) { confirmed = row.confirmed; });
        return confirmed;
    };
    QVERIFY(!isConfirmed());
    QVERIFY(_db->setMetadataSettled(node.rid, 5, 1000000, checksum));
    QVERIFY(isConfirmed());

    QVERIFY(change(*_db));
    QTEST(isConfirmed(), "confirmed");
}

void TestDbSync::isFileChanged_data()
{
    // The column types must match the streamed values exactly, hence uint with 1000u. An empty
    // checksum or path counts as unchanged, because there is nothing to compare; a path without a
    // row counts as changed.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("checksum");
    QTest::addColumn<uint>("time");
    QTest::addColumn<bool>("changed");
    QTest::newRow("empty checksum") << "\\f.txt" << "" << 1000u << false;
    QTest::newRow("empty path") << "" << "sum" << 1000u << false;
    QTest::newRow("unknown path") << "\\g.txt" << "sum" << 1000u << true;
    QTest::newRow("as stored") << "\\f.txt" << "sum" << 1000u << false;
    QTest::newRow("other time") << "\\f.txt" << "sum" << 1001u << true;
    QTest::newRow("other checksum") << "\\f.txt" << "other" << 1000u << true;
}

void TestDbSync::isFileChanged()
{
    QFETCH(QString, path);
    QFETCH(QString, checksum);
    QFETCH(uint, time);
    FSNode node = makeNode(QStringLiteral("f"), QString(), QStringLiteral("\\f.txt"));
    node.file_checksum = QStringLiteral("sum");
    node.last_modified = 1000;
    QVERIFY(_db->updateMetadata(node));
    QTEST(_db->isFileChanged(path, checksum, time), "changed");
}

void TestDbSync::snapshotMaps()
{
    // Takes the node by value and returns the copy with its state set. The seven rows below form
    // two trees, \A and \AB, in which c, d and e are files without a file id that are not
    // downloaded.
    const auto withState = [](FSNode node, const QString &fileId, bool isDir, int conflict, bool downloaded) {
        node.fileid = fileId;
        node.is_dir = isDir;
        node.file_conflict = conflict;
        node.file_downloaded = downloaded;
        return node;
    };
    QVERIFY(_db->updateMetadata(withState(makeNode("a", "", R"(\A)"), "A", true, 0, true)));
    QVERIFY(_db->updateMetadata(withState(makeNode("b", "a", R"(\A\b)"), "B", true, 1, true)));
    QVERIFY(_db->updateMetadata(withState(makeNode("c", "b", R"(\A\b\c.txt)"), QString(), false, 0, false)));
    QVERIFY(_db->updateMetadata(withState(makeNode("d", "a", R"(\A\d.txt)"), QString(), false, 2, false)));
    QVERIFY(_db->updateMetadata(withState(makeNode("e", "a", R"(\A\e.txt)"), QString(), false, 1, false)));
    QVERIFY(_db->updateMetadata(withState(makeNode("f", "", R"(\AB)"), "F", true, 3, true)));
    QVERIFY(_db->updateMetadata(withState(makeNode("g", "f", R"(\AB\d.txt)"), "G", false, 0, true)));

    // Keyed by file id, so c, d and e all fall on the key "" and seven rows give five keys.
    QCOMPARE(_db->getMetadatas().keys(), (QStringList{"", "A", "B", "F", "G"}));
    // With 0 the map lists files still to download. d is not downloaded either, but is left out
    // with its conflict value 2, whereas e, with 1, is listed here and among the conflicts below.
    QCOMPARE(_db->getLastSyncSnapshortMetadatas(0).keys(), (QStringList{R"(\A\b\c.txt)", R"(\A\e.txt)"}));
    // The same files a page at a time, each once and in order; a page goes on from the last
    // page's end, not from its rows (which the download step may remove meanwhile).
    QString last;
    QCOMPARE(_db->getFilesToDownloadAfter(QString(), 1, last).keys(), (QStringList{R"(\A\b\c.txt)"}));
    QCOMPARE(last, QStringLiteral(R"(\A\b\c.txt)"));
    // The start need not be a recorded path: \A\b\a.txt has no row, and the page begins with the
    // first path after it. The limit of 5 is not reached, so both files come at once.
    QCOMPARE(_db->getFilesToDownloadAfter(QStringLiteral(R"(\A\b\a.txt)"), 5, last).keys(),
             (QStringList{R"(\A\b\c.txt)", R"(\A\e.txt)"}));
    QCOMPARE(last, QStringLiteral(R"(\A\e.txt)"));
    // After the last file the page is empty and so is the end position, which gives a paging loop
    // its stop condition.
    QVERIFY(_db->getFilesToDownloadAfter(last, 5, last).isEmpty());
    QVERIFY(last.isEmpty());
    // With 1 the map lists the items whose conflict value is not 0, folders and files, downloaded
    // or not: b, d, e and f.
    QCOMPARE(_db->getLastSyncSnapshortMetadatas(1).keys(),
             sorted({R"(\A\b)", R"(\A\d.txt)", R"(\A\e.txt)", R"(\AB)"}));
    // An empty file id asks for the top level, which holds a and f.
    QCOMPARE(_db->getMetadatasByFileId(QString()).keys(), (QStringList{"A", "F"}));
    // Children of \A: \A\b and two files without a file id that share the key "".
    QCOMPARE(_db->getMetadatasByFileId(QStringLiteral("A")).keys(), (QStringList{"", "B"}));

    // Despite the word children this returns the whole subtree: \A\b\c.txt is two levels down. The
    // folder itself is not included, nor is \AB.
    QStringList children;
    for (const FSNode &node : _db->findChildrenByItemPath(QStringLiteral(R"(\A)")))
        children << node.item_path;
    QCOMPARE(sorted(children), (QStringList{R"(\A\b)", R"(\A\b\c.txt)", R"(\A\d.txt)", R"(\A\e.txt)"}));
    QVERIFY(_db->findChildrenByItemPath(QStringLiteral(R"(\a)")).isEmpty());
    QCOMPARE(_db->findChildrenByItemPath(QStringLiteral(R"(\)")).size(), 7);

    // Reports success for a folder but leaves its flag as it was, as the next line shows. For the
    // file \A\b\c.txt the flag does change, and the file drops out of the download list.
    QVERIFY(_db->updateFileItemDownloaded(QStringLiteral(R"(\A)"), false));
    QVERIFY(_db->getMetadatas().value(QStringLiteral("A")).file_downloaded);
    QVERIFY(_db->updateFileItemDownloaded(QStringLiteral(R"(\A\b\c.txt)"), true));
    QCOMPARE(_db->getLastSyncSnapshortMetadatas(0).keys(), (QStringList{R"(\A\e.txt)"}));

    // Removing a folder's row removes its whole subtree.
    QVERIFY(_db->removeMetadataByRid(QStringLiteral("a"), true, true));
    QCOMPARE(snapshotRows(), (QStringList{R"(f||\AB)", R"(g|f|\AB\d.txt)"}));
}

// Look-ups that return one value. An unknown or empty key gives an empty string or false, and the
// revision comes back as text.
void TestDbSync::singleValueLookups()
{
    FSNode node = makeNode(QStringLiteral("r"), QString(), QStringLiteral(R"(\dir)"));
    node.fileid = QStringLiteral("{F}");
    node.is_dir = true;
    node.file_revision = 12;
    QVERIFY(_db->updateMetadata(node));
    QVERIFY(_db->updateMetadata(makeNode(QStringLiteral("k"), QStringLiteral("r"), QStringLiteral(R"(\dir\k)"))));

    QCOMPARE(_db->getItemPathByRid(QStringLiteral("r")), QStringLiteral(R"(\dir)"));
    QCOMPARE(_db->getItemPathByRid(QString()), QString());
    QCOMPARE(_db->getItemPathByFileId(QStringLiteral("{F}")), QStringLiteral(R"(\dir)"));
    QCOMPARE(_db->getFileRevisionByRid(QStringLiteral("r")), QStringLiteral("12"));
    QCOMPARE(_db->getFileRevisionByRid(QStringLiteral("none")), QString());
    QVERIFY(_db->getIsDirByItemPath(QStringLiteral(R"(\dir)")));
    QVERIFY(!_db->getIsDirByItemPath(QStringLiteral(R"(\dir\k)")));
    QVERIFY(_db->isFileExists(QStringLiteral("{F}")));
    QVERIFY(!_db->isFileExists(QString()));
    QVERIFY(!_db->isRidExists(QString()));

    QString rid = QStringLiteral("keep"), prid = QStringLiteral("keep");
    // An unknown file id still returns true and leaves rid and prid untouched, so a caller has to
    // look at the values to learn whether a row was found. Only the empty id below is refused with
    // false.
    QVERIFY(_db->getRidPridByFileId(QStringLiteral("{none}"), rid, prid));
    QCOMPARE(rid, QStringLiteral("keep"));
    QVERIFY(!_db->getRidPridByFileId(QString(), rid, prid));
    QVERIFY(_db->updateMetaFileId(QStringLiteral(R"(\dir\k)"), QStringLiteral("{K}")));
    QVERIFY(_db->getRidPridByFileId(QStringLiteral("{K}"), rid, prid));
    QCOMPARE(rid, QStringLiteral("k"));
    QCOMPARE(prid, QStringLiteral("r"));
}

void TestDbSync::removeFileSyncer2_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("remaining");
    // Only \A, \A\x.txt and \A\sub\y.txt go. If the rows are picked by a range of paths, its
    // limits must be tight: '[' (0x5B), '\' (0x5C) and ']' (0x5D) are neighbours, so \A[1] and
    // \A]\z lie right outside it.
    QTest::newRow("folder and below") << R"(\A)"
                                      << QStringList{R"(\AB\z.txt)", R"(\a\x.txt)", R"(\a_b\c)", R"(\axb\c)", R"(\A[1])", R"(\A]\z)"};
    QTest::newRow("other letter case is another folder")
        << R"(\a)" << QStringList{R"(\A)", R"(\A\x.txt)", R"(\A\sub\y.txt)", R"(\AB\z.txt)", R"(\a_b\c)", R"(\axb\c)", R"(\A[1])", R"(\A]\z)"};
    QTest::newRow("underscore only matches itself")
        << R"(\a_b)"
        << QStringList{R"(\A)", R"(\A\x.txt)", R"(\A\sub\y.txt)", R"(\AB\z.txt)", R"(\a\x.txt)", R"(\axb\c)", R"(\A[1])", R"(\A]\z)"};
    QTest::newRow("sync folder takes every row") << R"(\)" << QStringList{};
    // Unlike "\", which stands for the whole sync folder, an empty path must not be read as a
    // prefix of everything.
    QTest::newRow("empty path has nothing inside")
        << "" << QStringList{R"(\A)", R"(\A\x.txt)", R"(\A\sub\y.txt)", R"(\AB\z.txt)", R"(\a\x.txt)", R"(\a_b\c)", R"(\axb\c)", R"(\A[1])", R"(\A]\z)"};
}

void TestDbSync::removeFileSyncer2()
{
    QFETCH(QString, path);
    QFETCH(QStringList, remaining);
    QStringList rows;
    int i = 0;
    // The last two: names whose next character sorts just before and just after the separator.
    for (const char *item : {R"(\A)", R"(\A\x.txt)", R"(\A\sub\y.txt)", R"(\AB\z.txt)", R"(\a\x.txt)", R"(\a_b\c)",
                             R"(\axb\c)", R"(\A[1])", R"(\A]\z)"})
        rows << QStringLiteral("p%1|r%1|%2").arg(i++).arg(QLatin1String(item));
    addProgress(rows);
    QVERIFY(_db->removeFileSyncer2(path));
    QCOMPARE(sorted(_raw->rows(QStringLiteral("SELECT item_path FROM file_sync_progress"))), sorted(remaining));
}

void TestDbSync::progressRowsAndOrder()
{
    // "id|rid|path|state|upordown"
    addProgress({R"(p0|r0|\s0|0|1)", R"(p2|r2|\s2|2|1)", R"(p3|r3|\s3|3|1)", R"(p1|r1|\s1|1|0)", R"(p4|r4|\s4|4|1)"});
    QStringList order;
    for (const FSNode &node : _db->getSyncFiles())
        order << node.id;
    // The row in state 2 comes first and the one in state 1 second, though they were inserted in
    // another order. The order among the others is left open, so those are sorted before the
    // comparison.
    QCOMPARE(order.mid(0, 2), (QStringList{"p2", "p1"}));
    QCOMPARE(sorted(order.mid(2)), (QStringList{"p0", "p3", "p4"}));

    // The flag picks the direction, true for downloads. p3 and p4 are downloads too, but in states
    // 3 and 4 they no longer count as syncing.
    QCOMPARE(_db->getSyncingFiles(true).keys(), (QStringList{R"(\s0)", R"(\s2)"}));
    QCOMPARE(_db->getSyncingFiles(false).keys(), QStringList{R"(\s1)"});
    // A range of paths read at once takes each path's row as the look-up by path does.
    addProgress({R"(n1|r5|\s1|0|0)", R"(n9|r9|\s9|0|0)"});
    FSNode latest;
    QVERIFY(_db->getSyncingFile(QStringLiteral(R"(\s1)"), false, latest));
    const FSNodeMap uploads = _db->getSyncingFilesBetween(QStringLiteral(R"(\s0)"), QStringLiteral(R"(\s4)"), false);
    QCOMPARE(uploads.keys(), QStringList{R"(\s1)"});
    QCOMPARE(uploads.first().id, latest.id);
    QCOMPARE(_db->getSyncingFilesBetween(QStringLiteral(R"(\s0)"), QStringLiteral(R"(\s4)"), true).keys(),
             (QStringList{R"(\s0)", R"(\s2)"}));

    // A download's row and its file's snapshot row in one look-up, as the two look-ups give them.
    FSNode withFile = makeNode(QStringLiteral("r2"), QString(), QStringLiteral(R"(\server name)"));
    withFile.file_checksum = QStringLiteral("abc");
    withFile.file_revision = 7;
    withFile.file_size = 4321;
    withFile.last_modified = 99;
    QVERIFY(_db->updateMetadata(withFile, 1000));
    // Reads a download once through the joined look-up and once through the two separate ones, and
    // demands the same outcome: both find it or neither does, all listed fields agree, and a
    // snapshot node is given exactly when the rid has a snapshot row.
    const auto sameDownload = [this](const QString &path) {
        FSNode joined;
        FSNode alone;
        std::unique_ptr<FSNode> snapshot;
        std::unique_ptr<FSNode> byRid;
        const bool found = _db->getSyncingDownload(path, joined, snapshot);
        if (found != _db->getSyncingFile(path, true, alone))
            return false;
        const bool known = found && _db->getMetadataByrid(alone.rid, byRid) && byRid;
        const auto fields = [](const FSNode &n) {
            return QStringList{n.id, n.rid, n.prid, n.item_path, n.cache_path, n.block_list, n.file_checksum,
                               n.fileid}
                << QString::number(n.file_size) << QString::number(n.file_revision)
                << QString::number(n.file_transferred) << QString::number(n.state) << QString::number(n.last_modified)
                << QString::number(n.upordown) << QString::number(n.is_dir) << QString::number(n.file_downloaded);
        };
        return !found
            || (fields(joined) == fields(alone) && bool(snapshot) == known
                // A snapshot row has no id of its own: each node read gets a new one.
                && (!known || fields(*snapshot).mid(1) == fields(*byRid).mid(1)));
    };
    for (const char *path : {R"(\s2)", R"(\s0)", R"(\s1)", R"(\s3)", R"(\nowhere)"})
        QVERIFY2(sameDownload(QString::fromUtf8(path)), path);
    FSNode joined;
    std::unique_ptr<FSNode> snapshot;
    QVERIFY(_db->getSyncingDownload(QStringLiteral(R"(\s2)"), joined, snapshot));
    QVERIFY(snapshot);
    QCOMPARE(snapshot->item_path, QStringLiteral(R"(\server name)"));
    QCOMPARE(snapshot->file_transferred, qint64(1000));
    // The pointer still holds the snapshot row of \s2. \s0 has none, so the call must empty it, or
    // the caller would take another file's row for this one's.
    QVERIFY(_db->getSyncingDownload(QStringLiteral(R"(\s0)"), joined, snapshot));
    QVERIFY(!snapshot);
    // Only unfinished downloads: \s1 is an upload, \s3 has ended.
    QVERIFY(!_db->getSyncingDownload(QStringLiteral(R"(\s1)"), joined, snapshot));
    QVERIFY(!_db->getSyncingDownload(QStringLiteral(R"(\s3)"), joined, snapshot));

    // c1 is the folder itself and c4 lies in \AB, so only x and y count as children. The result
    // maps rid to path.
    addProgress({R"(c1|a|\A)", R"(c2|x|\A\x)", R"(c3|y|\A\y\z)", R"(c4|w|\AB\w)"});
    const QMap<QString, QString> children = _db->findChildrenOfProgressByItemPath(QStringLiteral(R"(\A)"));
    QCOMPARE(children.keys(), (QStringList{"x", "y"}));
    QCOMPARE(children.value(QStringLiteral("y")), QStringLiteral(R"(\A\y\z)"));
    // Five rows at the start, two for the range test and four here make 11. As the map is keyed by
    // rid, the count holds only because each row has a rid of its own.
    QCOMPARE(_db->findChildrenOfProgressByItemPath(QStringLiteral(R"(\)")).size(), 11);

    QVERIFY(_db->isFileInSyncQueue(QStringLiteral(R"(\A\x)")));
    QVERIFY(!_db->isFileInSyncQueue(QStringLiteral(R"(\a\X)")));
    QVERIFY(!_db->isFileInSyncQueue(QString()));
    QVERIFY(_db->clearSyncer());
    QVERIFY(_db->getSyncFiles().isEmpty());
    QVERIFY(_db->clearSyncer());
}

void TestDbSync::endOfRunKeepsResumableDownloads()
{
    // "id|state|upordown|cache_path": only an unfinished download naming its staging file stays.
    for (const char *row : {"keep|0|1|/c/sync-down-a", "running|1|1|/c/sync-down-b", "failed|4|1|/c/sync-down-c",
                            "done|3|1|/c/sync-down-d", "nostaging|0|1|", "upload|0|0|/c/copy"}) {
        const QStringList parts = QString::fromLatin1(row).split(QLatin1Char('|'));
        FSNode node;
        node.id = parts.at(0);
        node.rid = QStringLiteral("r-") + node.id;
        node.item_path = QStringLiteral("\\") + node.id;
        node.state = parts.at(1).toInt();
        node.upordown = parts.at(2).toInt();
        node.cache_path = parts.at(3).isEmpty() ? QString() : parts.at(3);
        QVERIFY(_db->insertFileSyncer(node));
    }
    QVERIFY(_db->clearSyncerExceptResumable());
    QCOMPARE(progressRows(), (QStringList{"keep|r-keep|\\keep", "running|r-running|\\running"}));
}

void TestDbSync::progressWrites()
{
    FSNode node;
    node.id = QStringLiteral("p1");
    node.rid = QStringLiteral("r1");
    node.item_path = QStringLiteral(R"(\f.bin)");
    node.upordown = 1;
    node.last_modified = 4'000'000'000u;
    node.file_size = 5'000'000'000LL;
    QVERIFY(_db->insertFileSyncer(node));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("UNIQUE")));
    // Inserting the same node twice is an error, not a replacement; the first row stays as it was.
    QVERIFY(!_db->insertFileSyncer(node));
    QCOMPARE(progressRows().size(), 1);

    QVERIFY(!_db->setBlockList(QString(), QStringLiteral("1"), 1, 1));
    QVERIFY(!_db->setBlockList(QStringLiteral("unknown"), QStringLiteral("1"), 1, 1));
    // 3,000,000,000 transferred bytes exceed a signed 32-bit number. The block list and the count
    // are written together, while the file size in the row stays the same.
    QVERIFY(_db->setBlockList(QStringLiteral("r1"), QStringLiteral("0,1,2"), 3'000'000'000LL, 1));
    FSNode syncing = _db->getSyncingFiles(true).value(node.item_path);
    QCOMPARE(syncing.block_list, QStringLiteral("0,1,2"));
    QCOMPARE(syncing.file_transferred, qint64(3'000'000'000LL));
    QCOMPARE(syncing.file_size, node.file_size);

    // The 7 is a value no row holds. For a known rid it is replaced by the time in the progress
    // row; for an unknown one it must survive, since the call reports nothing else that is checked
    // here.
    quint32 modified = 7;
    _db->getUnsyncedItemModified(QStringLiteral("r1"), modified);
    QCOMPARE(modified, node.last_modified);
    modified = 7;
    _db->getUnsyncedItemModified(QStringLiteral("none"), modified);
    QCOMPARE(modified, quint32(7));

    // With true the row is looked up by path: \none has no row, so the call fails even though the
    // rid r1 has one.
    FSNode unknownPath = node;
    unknownPath.item_path = QStringLiteral(R"(\none)");
    unknownPath.id = QStringLiteral("p9");
    QVERIFY(!_db->updateSyncerQueue(unknownPath, true));
    QCOMPARE(progressRows(), QStringList{R"(p1|r1|\f.bin)"});
    FSNode byPath = node;
    byPath.id = QStringLiteral("p2");
    QVERIFY(_db->updateSyncerQueue(byPath, true));
    QCOMPARE(progressRows(), QStringList{R"(p2|r1|\f.bin)"});
    // With false the path is not what finds the row, as here it is the field being changed, from
    // \f.bin to \g.bin.
    byPath.item_path = QStringLiteral(R"(\g.bin)");
    QVERIFY(_db->updateSyncerQueue(byPath, false));
    QCOMPARE(progressRows(), QStringList{R"(p2|r1|\g.bin)"});

    QVERIFY(!_db->setFileTransferred2(QString(), 0, 0));
    QVERIFY(_db->setFileTransferred2(QStringLiteral("r1"), 0, 0));
    QVERIFY(!_db->updateSyncerItemPath(QString(), QString(), QString()));
    QVERIFY(_db->updateSyncerItemPath(QStringLiteral("r1"), QStringLiteral("pr"), QStringLiteral(R"(\D\g.bin)")));
    QCOMPARE(progressRows(), QStringList{R"(p2|r1|\D\g.bin)"});
    // The folder is written in another case, so nothing is removed, yet the call returns true:
    // success means that the deletion ran, not that a row was hit.
    QVERIFY(_db->removeFileSyncerByItemPath(QStringLiteral(R"(\d\g.bin)")));
    QCOMPARE(progressRows().size(), 1);
    QVERIFY(_db->removeFileSyncerByRid(QStringLiteral("r1")));
    QVERIFY(progressRows().isEmpty());
}

void TestDbSync::unsyncedTableLifecycle()
{
    addUnsynced({R"(\a|1)", R"(\b|2)"});
    // Initializing an existing table empties it, so a run starts without the rows of the previous
    // one. Dropping it twice is allowed as well.
    QVERIFY(_db->initializeTempUnyncedTable());
    QVERIFY(unsyncedRows().isEmpty());
    QVERIFY(_db->unintializeTempUnsyncedTable());
    QVERIFY(_db->unintializeTempUnsyncedTable());
    QCOMPARE(_raw->rows(QStringLiteral("SELECT name FROM sqlite_master WHERE name LIKE 'temp_unsynced%'")), QStringList());
    QVERIFY(_db->initializeTempUnyncedTable());
    // Every connection sees the table.
    UserDatabase other(dbPath());
    // This second database object does not initialize the table itself; doing so would wipe what
    // the first one has recorded.
    QVERIFY(other.insertUnsyncedItem(QStringLiteral(R"(\x)"), 3));
    QCOMPARE(unsyncedRows(), QStringList{R"(\x|3)"});
}

void TestDbSync::unsyncedItemUpdates()
{
    // A fresh mark takes the next number; a run's note leaves a mark's number as it is, and a
    // new note has none.
    QVERIFY(_db->updateUnsyncedItem(QStringLiteral(R"(\f)"), 100, UserDatabase::FreshMark));
    QVERIFY(_db->updateUnsyncedItem(QStringLiteral(R"(\f)"), 200, UserDatabase::RunNote));
    QVERIFY(_db->updateUnsyncedItem(QStringLiteral(R"(\h)"), 300, UserDatabase::RunNote));
    QCOMPARE(unsyncedRows(true), (QStringList{R"(\f|200|1)", R"(\h|300|0)"}));
    QCOMPARE(_db->unsyncedMarkCounter(), qint64(1));
    // A fresh mark takes a new number even where the time stays the same: \h goes from 0 to 2 and
    // \f from 1 to 3, and the counter ends at 3.
    QVERIFY(_db->updateUnsyncedItem(QStringLiteral(R"(\h)"), 300, UserDatabase::FreshMark));
    QVERIFY(_db->updateUnsyncedItem(QStringLiteral(R"(\f)"), 200, UserDatabase::FreshMark));
    QCOMPARE(unsyncedRows(true), (QStringList{R"(\f|200|3)", R"(\h|300|2)"}));
    QCOMPARE(_db->unsyncedMarkCounter(), qint64(3));
    QVERIFY(_raw->exec(QStringLiteral(R"(DELETE FROM temp_unsynced_item WHERE item_path IN ('\f', '\h'))")));

    // insertUnsyncedItem() adds a row where updateUnsyncedItem() changes the existing one, so \g
    // now has two rows that differ in time. The failing update below needs exactly this.
    QVERIFY(_db->insertUnsyncedItem(QStringLiteral(R"(\g)"), 10));
    QVERIFY(_db->insertUnsyncedItem(QStringLiteral(R"(\g)"), 20));
    QCOMPARE(unsyncedRows().count(QStringLiteral(R"(\g|10)")) + unsyncedRows().count(QStringLiteral(R"(\g|20)")), 2);
    // Two rows of one path cannot both take one time: the update fails and changes nothing.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("UNIQUE")));
    QVERIFY(!_db->updateUnsyncedItem(QStringLiteral(R"(\g)"), 30, 1));
    QVERIFY(unsyncedRows().contains(QStringLiteral(R"(\g|10)")));

    // A folder removed locally: the marker stays, everything else of it and below it goes.
    addUnsynced({R"(\d|5)", R"(\d\x|6)", R"(\d\y|1)", R"(\dz|7)"});
    // Turns \d|5 into the marker \d|1. The removal after it takes \d\x|6 but leaves \d\y|1, a
    // marker of its own, and \dz, which only shares the first letters.
    QVERIFY(_db->updateUnsyncedItem(QStringLiteral(R"(\d)"), 1, 1));
    QVERIFY(_db->removeTempUnyncedItem(QStringLiteral(R"(\d)"), 0, true));
    QCOMPARE(sorted(_raw->rows(QStringLiteral(R"(SELECT item_path, last_modified FROM temp_unsynced_item WHERE item_path LIKE '\d%')"))),
             sorted({R"(\d\y|1)", R"(\d|1)", R"(\dz|7)"}));
    // Without children the marker goes as well. Time 0 matches rows of whatever time, while 10 in
    // the next call removes just the row \g|10 and leaves \g|20.
    QVERIFY(_db->removeTempUnyncedItem(QStringLiteral(R"(\d)"), 0, false));
    QVERIFY(!unsyncedRows().contains(QStringLiteral(R"(\d|1)")));
    QVERIFY(_db->removeTempUnyncedItem(QStringLiteral(R"(\g)"), 10, false));
    QVERIFY(!unsyncedRows().contains(QStringLiteral(R"(\g|10)")));
    QVERIFY(unsyncedRows().contains(QStringLiteral(R"(\g|20)")));
    // A doubled separator in the argument still names the row.
    addUnsynced({R"(\p\q|9)"});
    QVERIFY(_db->removeTempUnyncedItem(QStringLiteral(R"(\p\\q)"), 9, false));
    QVERIFY(!unsyncedRows().contains(QStringLiteral(R"(\p\q|9)")));
    QCOMPARE(_db->findChildrenOfUnsyncedByItemPath(QStringLiteral(R"(\g)")), QStringList());
}

void TestDbSync::unsyncedBatchIsAllOrNothing()
{
    // Entries apply in order, so the second one for \a wins and leaves time 3. An entry without a
    // mark counts as a run's note, hence mark 0.
    QVERIFY(_db->updateUnsyncedItems({{QStringLiteral(R"(\a)"), 1u}, {QStringLiteral(R"(\b)"), 2u}, {QStringLiteral(R"(\a)"), 3u}}));
    QCOMPARE(unsyncedRows(true), (QStringList{R"(\a|3|0)", R"(\b|2|0)"}));

    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("lacks")));
    // The second entry has a path but no time. The first is complete, yet \c must not appear in
    // the check further down.
    QVERIFY(!_db->updateUnsyncedItems({{QStringLiteral(R"(\c)"), 4u}, {QStringLiteral(R"(\d)")}}));
    // A failing statement inside the batch (two rows of \g cannot both take time 30)
    // rolls every earlier entry back too.
    addUnsynced({R"(\g|10)", R"(\g|20)"});
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("UNIQUE")));
    QVERIFY(!_db->updateUnsyncedItems({{QStringLiteral(R"(\c)"), 4u}, {QStringLiteral(R"(\g)"), 30u}}));
    QCOMPARE(unsyncedRows(true), (QStringList{R"(\a|3|0)", R"(\b|2|0)", R"(\g|10|0)", R"(\g|20|0)"}));
    // Nor does a failed batch use up a number of the counter.
    QVERIFY(!_db->updateUnsyncedItems({{QStringLiteral(R"(\c)"), 4u, int(UserDatabase::FreshMark)},
                                       {QStringLiteral(R"(\g)"), 30u, int(UserDatabase::FreshMark)}}));
    // \c would have taken number 1 before \g failed. The counter has to be rolled back with the
    // rows, so it still reads 0.
    QCOMPARE(_db->unsyncedMarkCounter(), qint64(0));
}

void TestDbSync::isItemUnsynced_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("tableThere");
    QTest::addColumn<bool>("unsynced");
    QTest::addColumn<bool>("ok");
    // A folder counts as unsynced if a row lies anywhere below it. The near misses that follow
    // must not: \Doc is only the start of a name, \D_cs would match as a LIKE pattern, and \docs
    // would match if case were ignored.
    QTest::newRow("folder of the row") << R"(\Docs)" << true << true << true;
    QTest::newRow("the row itself") << R"(\Docs\a.txt)" << true << true << true;
    QTest::newRow("prefix of the folder name") << R"(\Doc)" << true << false << true;
    QTest::newRow("longer name") << R"(\Docs\a.txt.bak)" << true << false << true;
    QTest::newRow("other letter case") << R"(\docs)" << true << false << true;
    QTest::newRow("underscore is no wildcard") << R"(\D_cs)" << true << false << true;
    // The only row here is \gone\x with time 1, so a removal marker below a folder makes that
    // folder unsynced too.
    QTest::newRow("marker counts") << R"(\gone)" << true << true << true;
    QTest::newRow("non-ASCII exactly as stored") << R"(\été)" << true << true << true;
    QTest::newRow("sync folder holds every row") << R"(\)" << true << true << true;
    // A read that fails is told apart from "no entry", so nobody reports it as synced.
    QTest::newRow("table missing is no answer") << R"(\Docs\a.txt)" << false << false << false;
}

void TestDbSync::isItemUnsynced()
{
    addUnsynced({R"(\Docs\a.txt|5)", R"(\gone\x|1)", R"(\été\f|2)"});
    QFETCH(QString, path);
    QFETCH(bool, tableThere);
    // Dropping the table is how the test makes the read fail. The critical message is announced
    // first, as the look-up must log its failure.
    if (!tableThere) {
        QVERIFY(_db->unintializeTempUnsyncedTable());
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("no such table")));
    }
    // Starts as the opposite of the expected value, so the test fails if the call leaves it alone
    // in either case.
    bool ok = !tableThere;
    QTEST(_db->isItemUnsynced(path, &ok), "unsynced");
    QTEST(ok, "ok");
    // Callers that do not ask keep the plain answer.
    if (tableThere)
        QTEST(_db->isItemUnsynced(path), "unsynced");
}

void TestDbSync::settleUnsynced_data()
{
    QTest::addColumn<QString>("unsynced");  // path|time|mark
    QTest::addColumn<QString>("snapshot");  // path|last_modified|conflict, or empty
    QTest::addColumn<int>("walkedUpTo");    // the counter the run's walk noted
    QTest::addColumn<QStringList>("remaining");
    // The rule in all rows is that a mark up to and including walkedUpTo has been dealt with and
    // goes, while a higher one stays. Here 3 is not above 3, so the row goes; in the next case 4
    // is, so it stays.
    QTest::newRow("read by the walk") << R"(\a.txt|1000|3)" << R"(\a.txt|1000|0)" << 3 << QStringList{};
    QTest::newRow("recorded after the walk began")
        << R"(\a.txt|1000|4)" << R"(\a.txt|1000|0)" << 3 << QStringList{R"(\a.txt|1000|4)"};
    // A renamed file keeps its older time: the row's time says nothing of the mark.
    QTest::newRow("recorded after the walk began, older than the row")
        << R"(\q.txt|900|4)" << R"(\q.txt|1000|0)" << 3 << QStringList{R"(\q.txt|900|4)"};
    // The counterpart to the case above: the mark's time, 1000, is later than the row's 999, but
    // number 2 is within 3, so it goes all the same.
    QTest::newRow("read by the walk, newer than the row") << R"(\a.txt|1000|2)" << R"(\a.txt|999|0)" << 3 << QStringList{};
    // Notes have number 0, so they go even when the walk noted a counter of 0, and no snapshot row
    // is needed for that.
    QTest::newRow("the run's own note") << R"(\n.txt|1000|0)" << "" << 0 << QStringList{};
    // Number 1 is within 3, but the snapshot row of this path has a conflict, which keeps the
    // entry. In the next case the conflict belongs to \a.txt and so doesn't protect \A.txt.
    QTest::newRow("conflict stays") << R"(\a.txt|1000|1)" << R"(\a.txt|1000|1)" << 3 << QStringList{R"(\a.txt|1000|1)"};
    QTest::newRow("other letter case is another file")
        << R"(\A.txt|1000|1)" << R"(\a.txt|1000|1)" << 3 << QStringList{};
    QTest::newRow("marker read") << R"(\b.txt|1|2)" << R"(\b.txt|1000|0)" << 3 << QStringList{};
    QTest::newRow("marker recorded later") << R"(\b.txt|1|5)" << "" << 3 << QStringList{R"(\b.txt|1|5)"};
}

void TestDbSync::settleUnsynced()
{
    QFETCH(QString, unsynced);
    QFETCH(QString, snapshot);
    QFETCH(int, walkedUpTo);
    // The mark numbers are inserted directly, so the database's own counter plays no part; the
    // limit is passed to the call as walkedUpTo.
    addUnsynced({unsynced});
    // An empty text means that the path has no snapshot row at all, which differs from a row
    // without a conflict.
    if (!snapshot.isEmpty()) {
        const QStringList parts = snapshot.split(QLatin1Char('|'));
        FSNode node = makeNode(QStringLiteral("r"), QString(), parts.at(0));
        node.last_modified = parts.at(1).toUInt();
        node.file_conflict = parts.at(2).toInt();
        QVERIFY(_db->updateMetadata(node));
    }
    QVERIFY(_db->clearSyncedItemsInUnsyncTempTable(walkedUpTo));
    QFETCH(QStringList, remaining);
    QCOMPARE(unsyncedRows(true), sorted(remaining));
}

void TestDbSync::unsyncedFoldersAndSubItems()
{
    addUnsynced({R"(\a.txt|1)", R"(\d\b.txt|2)", R"(\d\c.txt|3)", R"(\d\e\f.txt|4)"});
    // Gives the folders that directly hold unsynced rows, each once: \d has two files but appears
    // a single time. For \a.txt at the top that folder is "\".
    QCOMPARE(sorted(_db->getUnsyncedMetadatas()), sorted(QStringList{"\\", R"(\d)", R"(\d\e)"}));
    QVERIFY(_db->initializeTempUnyncedTable());

    // Chosen for the two calls below: the folder's own row, one path with two times, a path in
    // which \a occurs a second time, and three neighbours that a prefix, a case-blind or a pattern
    // match would take in.
    addUnsynced({R"(\a|1)", R"(\a\b|2)", R"(\a\b|3)", R"(\a\c\a\d|4)", R"(\ab\c|5)", R"(\A\k|6)", R"(\a_\m|7)"});
    QCOMPARE(sorted(_db->findChildrenOfUnsyncedByItemPath(QStringLiteral(R"(\a)"))),
             (QStringList{R"(\a\b)", R"(\a\b)", R"(\a\c\a\d)"}));
    // The new path comes first, the old one second. Only the leading \a is replaced, so \a\c\a\d
    // becomes \x\c\a\d, and the row of \a itself stays where it is.
    QVERIFY(_db->updateUnsyncedSubItems(QStringLiteral(R"(\x)"), QStringLiteral(R"(\a)")));
    QCOMPARE(unsyncedRows(), sorted(QStringList{R"(\a|1)", R"(\x\b|2)", R"(\x\b|3)", R"(\x\c\a\d|4)", R"(\ab\c|5)",
                                                R"(\A\k|6)", R"(\a_\m|7)"}));
    // An empty old path and "\" would both cover the whole table, so they are refused and the
    // seven rows stay.
    QVERIFY(!_db->updateUnsyncedSubItems(QStringLiteral(R"(\y)"), QString()));
    QVERIFY(!_db->updateUnsyncedSubItems(QStringLiteral(R"(\y)"), QStringLiteral(R"(\)")));
    QCOMPARE(unsyncedRows().size(), 7);

    // The sync folder holds every row; removing it with its children keeps only the
    // removal markers.
    QCOMPARE(_db->findChildrenOfUnsyncedByItemPath(QStringLiteral(R"(\)")).size(), 7);
    QVERIFY(_db->removeTempUnyncedItem(QStringLiteral(R"(\)"), 0, true));
    QCOMPARE(unsyncedRows(), QStringList{R"(\a|1)"});
}

// Runs the test slots with a QCoreApplication, without any GUI. The class uses Q_OBJECT and is
// defined in a .cpp file, so the moc output has to be included after it for its meta-object code
// to be compiled.
QTEST_GUILESS_MAIN(TestDbSync)
#include "tst_dbsync.moc"
