// Applying the server's change set to the local sync folder and the snapshot: the remote
// change applier driven with hand-made "sync_info" replies over a real sync folder.

#include "ExpectedLocalChanges.h"
#include "FileSyncerQueue.h"
#include "FileSystemHelpers.h"
#include "JsonAdapter.h"
#include "RecordingIgnoreList.h"
#include "RemoteMetadataHandler.h"
#include "SyncFolderFixture.h"
#include "UserDatabase.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>

namespace {

// The tree every test starts from, all synced:
//   a.txt "alpha", docs/plan.txt "plan", pics/ (empty)
// and the ids the fixture gives it (parents before children, then by name).
const QString kDisk = QStringLiteral("disk");
// The ids run over the top level first (a.txt r1, docs r2, pics r3) and then into docs, so
// plan.txt is r4. init() checks this numbering before any test relies on it.
const QString kA = QStringLiteral("r1");
const QString kDocs = QStringLiteral("r2");
const QString kPics = QStringLiteral("r3");
const QString kPlan = QStringLiteral("r4");
// The fixture hands out r1 to r4 here, so r9 stands for an item the snapshot has no row for. Tests
// that need more new items use further unused ids such as r10.
const QString kNew = QStringLiteral("r9");

// Name and extension travel apart: "a" and "txt" stand for a.txt, and an empty extension leaves
// the bare name. The default version and size fit the starting a.txt, whose content "alpha" is 5
// bytes, so a test passes other values only when new, empty or unfinished content matters.
QVariantMap fileItem(const QString &rid, const QString &prid, const QString &name, const QString &ext,
                     int version = 1, qint64 size = 5, bool complete = true)
{
    // entry() takes the presence of "ext_type" as the mark of a file, so the key has to be there
    // even when the extension is empty.
    return {{"remote_id", rid}, {"parent_remote_id", prid}, {"name", name}, {"ext_type", ext},
            {"file_version", version}, {"size", size}, {"upload_state", complete}};
}

// Must not carry "ext_type": with it, entry() would wrap the folder as a file.
QVariantMap folderItem(const QString &rid, const QString &prid, const QString &name)
{
    return {{"remote_id", rid}, {"parent_remote_id", prid}, {"name", name},
            {"created_timestamp", "2024-05-01T10:00:00"}};
}

// actionType becomes "sync_action_type". The tests set it on added folders whose ids they expect
// back in the list of folders to look up.
QVariant entry(const QString &action, const QVariantMap &item, bool actionType = false)
{
    const bool isFolder = !item.contains("ext_type");
    const QString type = isFolder ? QStringLiteral("folder") : QStringLiteral("file");
    // The item's key is the value of type, so a folder lands under "folder" and a file under
    // "file", matching "sync_type".
    return QVariantMap{{"sync_type", type}, {"sync_action", action}, {"sync_action_type", actionType}, {type, item}};
}

// Name and parent are fillers. Tests use this for r4 as well, which lies in docs and not at the
// top, so a deletion has to find its item by remote id alone.
QVariant deleted(const QString &rid, bool isFolder = false)
{
    return isFolder ? entry("delete", folderItem(rid, kDisk, "x")) : entry("delete", fileItem(rid, kDisk, "x", "txt"));
}

// WalkAwareHandler reads nothing but "change_set" from this map; the revision and the sizes fill
// the reply up to its usual form.
QVariantMap syncInfo(const QVariantList &changes)
{
    return {{"change_set", changes}, {"revision", 42}, {"total_size", 1000}, {"used_size", 10}};
}

// Takes the map by value, so the caller's item stays as it was. A key that is already there gets
// the new value.
QVariantMap withKey(QVariantMap map, const QString &key, const QVariant &value)
{
    map.insert(key, value);
    return map;
}

// Files are written "path=content" and folders "path/". Expected lists of this form go through
// gTestTreeState() before they are compared with localState().
const QStringList kStartTree{"a.txt=alpha", "docs/", "docs/plan.txt=plan", "pics/"};
// Snapshot paths start with a backslash and use it as separator. The list is in sorted order
// because snapshotPaths() sorts what it returns and the comparison is by position.
const QStringList kStartSnapshot{"\\a.txt", "\\docs", "\\docs\\plan.txt", "\\pics"};

// Matches whole lines, content included: "a.txt=alpha" is removed, while "a.txt" alone would match
// nothing in a tree list and leave it unchanged without a word.
QStringList without(QStringList list, const QStringList &removed)
{
    for (const QString &item : removed)
        list.removeAll(item);
    return list;
}

// Sorts again after adding, so the result can be compared directly with snapshotPaths(). Adding
// "\b.txt" to a snapshot without "\a.txt" gives \b.txt, \docs, \docs\plan.txt, \pics.
QStringList with(QStringList list, const QStringList &added)
{
    list << added;
    list.sort();
    return list;
}

// An immutable file can be neither renamed, moved nor deleted, even by its owner, which makes the
// applier's disk operations fail for real. Returns false when chattr is absent, lacks the
// privilege or meets a file system without the flag; the caller then skips the row.
bool setImmutable(const QString &path, bool immutable)
{
    return QProcess::execute(QStringLiteral("chattr"), {immutable ? QStringLiteral("+i") : QStringLiteral("-i"), path})
        == 0;
}

// Stands in for the sync engine's view of the current walk.
class WalkAwareHandler : public RemoteMetadataHandler
{
public:
    // The base gets its change set here, and a test that calls start() has no other way to supply
    // one. Tests that go through apply() hand the same changes over a second time as an argument.
    explicit WalkAwareHandler(const QVariantMap &info)
        : RemoteMetadataHandler(RemoteChangeSet::fromVariant(info.value("change_set").toList()), nullptr)
    {
    }
    // "renamed r1=\b.txt", "moved r1=\pics\a.txt", "modified \a.txt"
    void setWalk(const QStringList &walk)
    {
        // "renamed r1=\b.txt" splits at the first space into the kind and "r1=\b.txt", then at the
        // first "=" into the id and the path. Later spaces and "=" signs stay in the path. The
        // containers have no lock, so they are filled before the handler works.
        for (const QString &line : walk) {
            const QString kind = line.section(' ', 0, 0);
            const QString rest = line.section(' ', 1);
            // A modified line holds a path and no id. Any word other than "modified" or "renamed"
            // counts as a move, so a misspelt kind is not noticed.
            if (kind == "modified")
                _modified << rest;
            else
                (kind == "renamed" ? _renamed : _moved).insert(rest.section('=', 0, 0), rest.section('=', 1));
        }
    }

protected:
    // Kinds 3 and 4 are the same numbers the expected sync-log lines carry for a rename and a
    // move. An id the walk did not mention gives a null string, which says that the item is still
    // at its snapshot path.
    QString walkedPathByRid(const QString &rid, int kind) const override
    {
        return kind == 3 ? _renamed.value(rid) : kind == 4 ? _moved.value(rid) : QString();
    }
    // Compares the exact item path. Most conflict rows edit a file without listing it here, so the
    // applier has to notice the edit on disk by itself.
    bool isLocallyModified(const QString &itemPath) const override { return _modified.contains(itemPath); }
    void pause(unsigned long milliseconds) override
    {
        // Recorded first, then really waited for, so the timing of the pass stays that of the base
        // class.
        pauses << int(milliseconds);
        RemoteMetadataHandler::pause(milliseconds);
    }

public:
    // One entry for each pause, in milliseconds. Filled on the thread that runs the pass, so a
    // test reads it after wait() has returned.
    QList<int> pauses;

private:
    // Remote id to the item path the walk found the file at after a local rename; _moved holds the
    // same for local moves.
    QMap<QString, QString> _renamed;
    QMap<QString, QString> _moved;
    QStringList _modified;
};

// Holds the applier (on its thread) just before it changes heldPath on disk, until the test
// releases it (or a generous time is up).
class HoldingIgnoreList : public LocalChangeIgnoreList
{
public:
    // The constructor sets the callback before it installs the expected-changes list, so no change
    // can be recorded there without passing the hook. The callback captures this object, so the
    // handler has to be finished before the object goes.
    explicit HoldingIgnoreList(const QString &heldPath)
        : _heldPath(heldPath)
    {
        install(this);
        // The step records the change it expects right before it makes it.
        _expected.setOnExpect([this](const QString &itemPath) {
            // Steps for other paths run through unhindered, which lets a test put a change before
            // the held one and look at its result.
            if (itemPath != _heldPath)
                return;
            // Set before the wait begins: the test polls this flag from its own thread and would
            // otherwise wait for a thread that is already blocked.
            _holding.store(true);
            // The result is ignored, so after 30 seconds the step goes on as if released. A test
            // that failed early therefore cannot block the thread for good.
            _release.tryAcquire(1, 30000);
        });
        ExpectedLocalChanges::install(&_expected);
    }
    ~HoldingIgnoreList() override
    {
        // Frees a thread that may still be held before the lists it works with are uninstalled, in
        // the reverse of the order they were installed.
        _release.release(1);
        ExpectedLocalChanges::uninstall(&_expected);
        uninstall(this);
    }
    // Nothing is kept: the tests with this list look at the moment of a change, not at which paths
    // were ignored.
    void addIgnoredPath(const QString &) override {}
    // Stays true after release(): it tells that the held path was reached, not that the thread is
    // still blocked.
    bool isHolding() const { return _holding.load(); }
    // The semaphore remembers a release made before the thread arrives, and a surplus one stays
    // unused, so the test, its scope guard and the destructor may all call this.
    void release() { _release.release(1); }

private:
    const QString _heldPath;
    ExpectedLocalChanges _expected;
    // Written on the handler's thread and polled on the test's, hence atomic.
    std::atomic<bool> _holding{false};
    QSemaphore _release;
};

} // namespace

// Qt Test calls init() before and cleanup() after every data row, not just every test function, so
// each row starts with a fresh folder, snapshot and database. Tests either call apply(), which
// runs the pass on the test's thread and shows its result, or start() the handler to check the
// signals, stopping and pacing of a whole run.
class TestRemoteChanges : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void changeKinds_data();
    void changeKinds();
    void conflicts_data();
    void conflicts();
    void namesThatLeaveTheFolderAreRefused_data();
    void namesThatLeaveTheFolderAreRefused();
    void itemsWaitForTheirParents_data();
    void itemsWaitForTheirParents();
    void runReportsFoldersAndLeavesTheRevisionToTheRun();
    void stopEndsThePassBeforeTheNextChange();
    void changesOnDiskAreCommittedAtOnce_data();
    void changesOnDiskAreCommittedAtOnce();
    void pacingIsOnePausePerBatch_data();
    void pacingIsOnePausePerBatch();
    void failedLocalOperationStopsTheRun_data();
    void failedLocalOperationStopsTheRun();
    void pathLimitsAreTheFileSystems_data();
    void pathLimitsAreTheFileSystems();

private:
    void applyLocal(const QStringList &commands);
    bool apply(WalkAwareHandler &handler, const QVariantList &changes, QStringList *folderIds = nullptr);
    QStringList snapshotPaths() const;
    QStringList pendingDownloads();
    QStringList logLines();
    QStringList notes();
    QStringList trashed() const;
    QStringList hiddenLocalChanges();
    QStringList misplacedRows();

    // Outlives the single rows because the environment variables set in initTestCase() point into
    // it. init() empties its data folder instead.
    QTemporaryDir _home;
    std::unique_ptr<SyncFolderFixture> _sync;
    std::unique_ptr<RecordingIgnoreList> _ignored;
    // A connection of the test's own to the fixture's database, used for checks and for planting
    // rows.
    std::unique_ptr<UserDatabase> _database;
    // Full paths of the files a row made immutable, for cleanup() to undo.
    QStringList _immutable;
};

void TestRemoteChanges::initTestCase()
{
    // Whatever the applier removes goes to the trash of this temporary home, not the user's.
    QVERIFY(_home.isValid());
    // Both variables are set before the first test can delete anything. The desktop trash lies in
    // Trash below XDG_DATA_HOME, which is where trashed() looks.
    qputenv("HOME", QFile::encodeName(_home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(_home.filePath("data")));
}

void TestRemoteChanges::init()
{
    // Empties the trash left by the row before. Otherwise trashed() would list old names, and a
    // second a.txt could not keep its name there.
    QDir(_home.filePath("data")).removeRecursively();
    _sync = std::make_unique<SyncFolderFixture>();
    _ignored = std::make_unique<RecordingIgnoreList>();
    QVERIFY(_sync->isValid());
    // With this id set, an item whose parent is "disk" belongs at the top of the sync folder.
    _sync->session().setSyncDiskId(kDisk);
    QVERIFY(_sync->local().create("a.txt", "alpha"));
    QVERIFY(_sync->local().create("docs/plan.txt", "plan"));
    QVERIFY(_sync->local().createFolder("pics"));
    // Comes after the files are made, so that the snapshot holds them all and every difference
    // found later was made by the test or the applier.
    QVERIFY(_sync->markAllSynced());
    // The tests address items by these ids. If the numbering ever changed, they would act on the
    // wrong items, so the setup fails here instead.
    QCOMPARE(QStringList({_sync->ridOf("a.txt"), _sync->ridOf("docs"), _sync->ridOf("pics"), _sync->ridOf("docs/plan.txt")}),
             QStringList({kA, kDocs, kPics, kPlan}));
    _database = std::make_unique<UserDatabase>(_sync->databasePath());
}

void TestRemoteChanges::cleanup()
{
    // Has to come before the fixture is torn down, since an immutable file cannot be deleted. It
    // runs after a failed row too, because cleanup() does.
    for (const QString &path : qAsConst(_immutable))
        setImmutable(path, false);
    _immutable.clear();
    // Taken down in the reverse order of init(): the database connection goes before the fixture
    // that owns the database's path.
    _database.reset();
    _ignored.reset();
    _sync.reset();
}

// "write a.txt TEXT", "touch a.txt +SECONDS", "rename a.txt b.txt", "move a.txt pics",
// "remove a.txt", "create n.txt TEXT", "mkdir n", "conflict a.txt N".
void TestRemoteChanges::applyLocal(const QStringList &commands)
{
    // A failed check in this helper returns from the helper alone. The failure is recorded, but
    // the calling test goes on to its next statement.
    LocalFolderModifier &local = _sync->local();
    for (const QString &command : commands) {
        // Splits at single spaces without quoting, so neither a path nor a text may contain a
        // space.
        const QStringList words = command.split(' ');
        const QString &verb = words.at(0);
        const QString &path = words.at(1);
        if (verb == "write") {
            QVERIFY(local.write(path, words.at(2).toUtf8()));
        } else if (verb == "touch") {
            // Shifts the time from the file's current one instead of setting a fixed one. The
            // snapshot keeps times in whole seconds, so an edit made right after the setup could
            // share the row's second; "touch a.txt 100" puts it clearly later.
            const QFileInfo info(_sync->localPath(path));
            QVERIFY(local.setTime(path, info.lastModified().addSecs(words.at(2).toInt())));
        } else if (verb == "rename") {
            // The last word is a new name here, and the target folder in a move.
            QVERIFY(local.rename(path, words.at(2)));
        } else if (verb == "move") {
            QVERIFY(local.move(path, words.at(2)));
        } else if (verb == "remove") {
            QVERIFY(local.remove(path));
        } else if (verb == "create") {
            QVERIFY(local.create(path, words.at(2).toUtf8()));
        } else if (verb == "mkdir") {
            QVERIFY(local.createFolder(path));
        } else if (verb == "conflict") {
            // Changes the snapshot row alone and leaves the file as it is, so the conflict rows
            // show what the mark does without any edit. The path gets a leading backslash but its
            // slashes are not converted, so this form suits items at the top.
            std::unique_ptr<FSNode> node;
            QVERIFY(_database->getMetadataByItemPath("\\" + path, node));
            QVERIFY(node);
            node->file_conflict = words.at(2).toInt();
            QVERIFY(_database->updateMetadata(*node));
        } else {
            // Stops a misspelt command from turning a conflict row into one without a local
            // change.
            QFAIL(qPrintable("unknown command " + command));
        }
    }
}

// Runs the pass synchronously on the test's thread, so results can be read as soon as it returns.
// Returns the handler's own verdict; callers that do not care about the folders to look up leave
// folderIds null.
bool TestRemoteChanges::apply(WalkAwareHandler &handler, const QVariantList &changes, QStringList *folderIds)
{
    QStringList ids;
    const bool applied = handler.handleRemoteMetadata(RemoteChangeSet::fromVariant(changes), ids);
    if (folderIds)
        *folderIds = ids;
    return applied;
}

QStringList TestRemoteChanges::snapshotPaths() const
{
    QStringList paths;
    // The path is the second space-separated field of a state line. A path with a space in it
    // would be cut short, so test items have none.
    for (const QString &line : _sync->snapshotState())
        paths << line.section(' ', 1, 1);
    paths.sort();
    return paths;
}

QStringList TestRemoteChanges::pendingDownloads()
{
    // A changed file or a new one with content shows up here; an empty or still uploading one does
    // not, as the pass makes it at once.
    return _database->getLastSyncSnapshortMetadatas(0).keys();
}

QStringList TestRemoteChanges::logLines()
{
    QStringList lines;
    // The form is "state flag path", with the error text after it if there is one, as in "16 3
    // \a.txt 重命名失败". In the expected rows state 1 goes with an applied change and 16 with a
    // refused or failed one; the flags are 0 for making, 2 deleting, 3 renaming and 4 moving. Path
    // and error go into one arg() call, so a "%4" inside a path is not replaced.
    for (const FileSyncLog &log : _database->findFileSyncLogList(SyncLogAll))
        lines << QStringLiteral("%1 %2 %3%4").arg(log.state).arg(log.flag).arg(log.item_path,
                                                                                log.error_desc.isEmpty() ? QString() : " " + log.error_desc);
    return lines;
}

QStringList TestRemoteChanges::notes()
{
    QStringList lines;
    for (const FSNode &node : _database->getMetadatas()) {
        if (!node.note.isEmpty())
            lines << node.item_path + "=" + node.note;
    }
    // Sorted so that the result does not depend on the order in which the database returns its
    // rows.
    lines.sort();
    return lines;
}

QStringList TestRemoteChanges::trashed() const
{
    // Lists the top level of the trash, so a folder deleted with its content counts as one name.
    // As long as nothing was trashed the folder may be missing, which gives an empty list.
    QStringList names = QDir(_home.filePath("data/Trash/files")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// Files whose local content differs from their snapshot row while size and time agree with
// it: neither the next walk nor the download step would see the local change, and a
// download would replace it.
QStringList TestRemoteChanges::hiddenLocalChanges()
{
    QStringList hidden;
    for (const FSNode &row : _database->getMetadatas()) {
        // "\docs\plan.txt" loses its first character and becomes "docs/plan.txt", the form
        // localPath() takes.
        const QString path = _sync->localPath(row.item_path.mid(1).replace('\\', '/'));
        const QFileInfo info(path);
        // Folders have no content to compare, a row in conflict is already marked, and a missing
        // or empty file holds no edit that could be lost.
        if (row.is_dir || row.file_conflict != 0 || !info.isFile() || info.size() == 0)
            continue;
        if (!row.file_downloaded && _database->isFileFirstDownload(row.rid))
            continue; // the download step takes a local file there for a conflict
        const bool sameContent = QString::fromLatin1(gAppFileChecksum(path)) == row.file_checksum;
        // Take "alpha" edited to "ALPHA" with a time 100 seconds later. The size is 5 both ways,
        // so only the time gives the edit away. If a rename copied the file's new time into the
        // row but kept the old checksum, the edit would match the row and be reported here.
        if (!sameContent && info.size() == row.file_size
            && static_cast<quint32>(info.lastModified().toSecsSinceEpoch()) == row.last_modified)
            hidden << row.item_path;
    }
    return hidden;
}

// Snapshot rows whose path does not lie directly in their parent's path: a later change
// would then be applied to the wrong place, or not at all.
QStringList TestRemoteChanges::misplacedRows()
{
    QStringList misplaced;
    for (const FSNode &row : _database->getMetadatas()) {
        // A row without a parent id is measured against an empty parent path, so "\a.txt" passes
        // as lying at the top.
        const QString parentPath = row.prid.isEmpty() ? QString() : _database->getItemPathByRid(row.prid);
        // Rebuilds the path from the parent's current path and the item's last part. If a rename
        // of docs to papers updated the folder's row alone, "\docs\plan.txt" would differ from the
        // rebuilt "\papers\plan.txt" and be reported.
        if (row.item_path != parentPath + "\\" + row.item_path.section('\\', -1))
            misplaced << row.item_path;
    }
    return misplaced;
}

// One server change per row, met by an untouched local folder. The columns together pin down every
// effect, so an empty list is a claim as well: nothing may be downloaded, logged or trashed there.
void TestRemoteChanges::changeKinds_data()
{
    QTest::addColumn<QVariantList>("changes");
    QTest::addColumn<QStringList>("local");
    QTest::addColumn<QStringList>("snapshot");
    QTest::addColumn<QStringList>("downloads");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QStringList>("trash");
    QTest::addColumn<QStringList>("extra"); // folder ids to look up, mapped folders, notes

    const QStringList none;
    QTest::newRow("file deleted") << QVariantList{deleted(kA)} << without(kStartTree, {"a.txt=alpha"})
                                  << without(kStartSnapshot, {"\\a.txt"}) << none << QStringList{"1 2 \\a.txt"}
                                  << QStringList{"a.txt"} << none;
    // The content goes with the folder: one log line and one trash entry for docs, none for
    // plan.txt, yet both snapshot rows disappear.
    QTest::newRow("folder deleted with its content")
        << QVariantList{deleted(kDocs, true)} << QStringList{"a.txt=alpha", "pics/"} << QStringList{"\\a.txt", "\\pics"}
        << none << QStringList{"1 2 \\docs"} << QStringList{"docs"} << none;
    QTest::newRow("file renamed") << QVariantList{entry("update", fileItem(kA, kDisk, "b", "txt"))}
                                  << with(without(kStartTree, {"a.txt=alpha"}), {"b.txt=alpha"})
                                  << with(without(kStartSnapshot, {"\\a.txt"}), {"\\b.txt"}) << none
                                  << QStringList{"1 3 \\b.txt"} << none << none;
    // The old and new names differ only in case and belong to the same file, so it must not be
    // treated as an obstacle in its own way and end up under a numbered name.
    QTest::newRow("letter case only") << QVariantList{entry("update", fileItem(kA, kDisk, "A", "txt"))}
                                      << with(without(kStartTree, {"a.txt=alpha"}), {"A.txt=alpha"})
                                      << with(without(kStartSnapshot, {"\\a.txt"}), {"\\A.txt"}) << none
                                      << QStringList{"1 3 \\A.txt"} << none << none;
    // One change from the server, but the row of plan.txt has to move to the new path as well. It
    // gets no log line of its own.
    QTest::newRow("folder renamed, content follows")
        << QVariantList{entry("update", folderItem(kDocs, kDisk, "papers"))}
        << QStringList{"a.txt=alpha", "papers/", "papers/plan.txt=plan", "pics/"}
        << QStringList{"\\a.txt", "\\papers", "\\papers\\plan.txt", "\\pics"} << none << QStringList{"1 3 \\papers"}
        << none << none;
    QTest::newRow("file moved") << QVariantList{entry("update", fileItem(kA, kPics, "a", "txt"))}
                                << with(without(kStartTree, {"a.txt=alpha"}), {"pics/a.txt=alpha"})
                                << with(without(kStartSnapshot, {"\\a.txt"}), {"\\pics\\a.txt"}) << none
                                << QStringList{"1 4 \\pics\\a.txt"} << none << none;
    QTest::newRow("file moved to the top") << QVariantList{entry("update", fileItem(kPlan, kDisk, "plan", "txt"))}
                                           << with(without(kStartTree, {"docs/plan.txt=plan"}), {"plan.txt=plan"})
                                           << with(without(kStartSnapshot, {"\\docs\\plan.txt"}), {"\\plan.txt"})
                                           << none << QStringList{"1 4 \\plan.txt"} << none << none;
    // A change of both name and parent is one step with one log line, and that line carries flag 3
    // of a rename, not 4 of a move.
    QTest::newRow("file renamed and moved") << QVariantList{entry("update", fileItem(kA, kDocs, "b", "txt"))}
                                            << with(without(kStartTree, {"a.txt=alpha"}), {"docs/b.txt=alpha"})
                                            << with(without(kStartSnapshot, {"\\a.txt"}), {"\\docs\\b.txt"}) << none
                                            << QStringList{"1 3 \\docs\\b.txt"} << none << none;
    // Version 2 with 9 bytes replaces version 1 with 5. The pass marks the row and leaves the file
    // at "alpha"; the log stays empty because nothing has been fetched yet.
    QTest::newRow("new content is marked for download")
        << QVariantList{entry("modify", fileItem(kA, kDisk, "a", "txt", 2, 9))} << kStartTree << kStartSnapshot
        << QStringList{"\\a.txt"} << none << none << none;
    // A note lives in the snapshot row, so neither the folder nor the log shows the change.
    QTest::newRow("note changed") << QVariantList{entry("update", withKey(fileItem(kA, kDisk, "a", "txt"), "note", "hi"))}
                                  << kStartTree << kStartSnapshot << none << none << none
                                  << QStringList{"\\a.txt=hi"};
    // The true flag is what puts r9 into the list of folders to look up.
    QTest::newRow("new folder") << QVariantList{entry("add", folderItem(kNew, kDocs, "new"), true)}
                                << with(kStartTree, {"docs/new/"}) << with(kStartSnapshot, {"\\docs\\new"}) << none
                                << QStringList{"1 0 \\docs\\new"} << none << QStringList{"look up " + kNew};
    // A file with content gets a marked row but no file on disk, unlike the empty file in the next
    // row.
    QTest::newRow("new file") << QVariantList{entry("add", fileItem(kNew, kDocs, "n", "txt", 1, 4))} << kStartTree
                              << with(kStartSnapshot, {"\\docs\\n.txt"}) << QStringList{"\\docs\\n.txt"} << none << none
                              << none;
    // With size 0 there is nothing to fetch, so the file is made and logged during the pass and
    // its row is not marked.
    QTest::newRow("new empty file") << QVariantList{entry("add", fileItem(kNew, kDocs, "n", "txt", 1, 0))}
                                    << with(kStartTree, {"docs/n.txt="}) << with(kStartSnapshot, {"\\docs\\n.txt"})
                                    << none << QStringList{"1 0 \\docs\\n.txt"} << none << none;
    // The server announces 7 bytes it does not have in full yet. An empty file takes the place,
    // and the row stays unmarked so that no download is tried too early. The empty extension gives
    // the plain name "up".
    QTest::newRow("new file still uploading")
        << QVariantList{entry("add", fileItem(kNew, kDisk, "up", "", 1, 7, false))} << with(kStartTree, {"up="})
        << with(kStartSnapshot, {"\\up"}) << none << QStringList{"1 0 \\up"} << none << none;
    // "folder_local_id" names a folder that came from this client. The answer is a metadataMapped
    // signal joining path and id; this pass makes neither a folder nor a row for it.
    QTest::newRow("folder this client created")
        << QVariantList{entry("add", withKey(folderItem(kNew, kDisk, "mine"), "folder_local_id", "\\mine"))}
        << kStartTree << kStartSnapshot << none << none << none << QStringList{"mapped \\mine=" + kNew};
}

void TestRemoteChanges::changeKinds()
{
    QFETCH(QVariantList, changes);
    QFETCH(QStringList, local);
    QFETCH(QStringList, snapshot);
    QFETCH(QStringList, downloads);
    QFETCH(QStringList, log);
    QFETCH(QStringList, trash);
    QFETCH(QStringList, extra);

    WalkAwareHandler handler(syncInfo(changes));
    QStringList mapped;
    // apply() works on this thread, so the lambda runs directly while the pass is under way and
    // mapped is complete when apply() returns.
    connect(&handler, &RemoteMetadataHandler::metadataMapped,
            [&](const QString &itemPath, const QString &rid) { mapped << "mapped " + itemPath + "=" + rid; });
    QStringList folderIds;
    QVERIFY(apply(handler, changes, &folderIds));

    QCOMPARE(_sync->localState(), gTestTreeState(local));
    QCOMPARE(snapshotPaths(), snapshot);
    QCOMPARE(pendingDownloads(), downloads);
    QCOMPARE(logLines(), log);
    QCOMPARE(trashed(), trash);
    // The order is fixed as mapped folders, notes, then look-ups, and the "extra" column has to
    // list its entries in that order.
    QStringList found = mapped + notes();
    for (const QString &id : folderIds)
        found << "look up " + id;
    QCOMPARE(found, extra);
    QCOMPARE(hiddenLocalChanges(), QStringList());
    QCOMPARE(misplacedRows(), QStringList());
    // Each row names parents that are known, so nothing may be left for a later reply.
    QVERIFY(!handler.hasWaitingChanges());
}

void TestRemoteChanges::conflicts_data()
{
    QTest::addColumn<QStringList>("localChanges");
    QTest::addColumn<QStringList>("walk");
    QTest::addColumn<QVariantList>("changes");
    QTest::addColumn<QStringList>("local");
    QTest::addColumn<QStringList>("snapshot");
    QTest::addColumn<QStringList>("downloads");
    QTest::addColumn<QStringList>("log");
    // Paths that must still count as not synced, so that they are uploaded. An empty list makes no
    // claim about any path.
    QTest::addColumn<QStringList>("unsynced");

    const QStringList none;
    const QStringList treeWithoutA = without(kStartTree, {"a.txt=alpha"});
    const QStringList snapshotWithoutA = without(kStartSnapshot, {"\\a.txt"});
    const QVariant renameAToB = entry("update", fileItem(kA, kDisk, "b", "txt"));
    // Same size as "alpha", a later time: only the checksum tells the content changed.
    const QStringList sameSizeEdit{"write a.txt ALPHA", "touch a.txt 100"};
    // A file kept for content the server does not have goes up as a new file, and the log says so.
    const QString editKept = QStringLiteral("1 2 \\a.txt 服务端已删除，本地修改已作为新文件上传");

    // The edit stays on disk while its row goes, which turns a.txt into an unsynced file. The edit
    // is not listed in the walk, so it has to be found by looking at the file.
    QTest::newRow("modified x deleted")
        << QStringList{"write a.txt edited"} << none << QVariantList{deleted(kA)} << with(treeWithoutA, {"a.txt=edited"})
        << snapshotWithoutA << none << QStringList{editKept} << QStringList{"\\a.txt"};
    // Here the walk does report the edit. The row is marked for download all the same, and the
    // edited file is left alone in this pass.
    QTest::newRow("modified (walked) x new content")
        << QStringList{"write a.txt edited"} << QStringList{"modified \\a.txt"}
        << QVariantList{entry("modify", fileItem(kA, kDisk, "a", "txt", 2, 9))} << with(treeWithoutA, {"a.txt=edited"})
        << kStartSnapshot << QStringList{"\\a.txt"} << none << none;
    // The rename applies to the edited file, which keeps its content under the new name. The row
    // must go on describing the old content, or the edit would never be uploaded;
    // hiddenLocalChanges() checks this.
    QTest::newRow("modified x renamed") << sameSizeEdit << none << QVariantList{renameAToB}
                                        << with(treeWithoutA, {"b.txt=ALPHA"}) << with(snapshotWithoutA, {"\\b.txt"})
                                        << none << QStringList{"1 3 \\b.txt"} << none;
    QTest::newRow("modified x moved") << sameSizeEdit << none
                                      << QVariantList{entry("update", fileItem(kA, kPics, "a", "txt"))}
                                      << with(treeWithoutA, {"pics/a.txt=ALPHA"})
                                      << with(snapshotWithoutA, {"\\pics\\a.txt"}) << none
                                      << QStringList{"1 4 \\pics\\a.txt"} << none;
    // "other" has the 5 bytes of "alpha" but is a different file at the same path. The deletion
    // ends the snapshot row and must not touch the newcomer.
    QTest::newRow("replaced x deleted") << QStringList{"remove a.txt", "create a.txt other"} << none
                                        << QVariantList{deleted(kA)} << with(treeWithoutA, {"a.txt=other"})
                                        << snapshotWithoutA << none << QStringList{"1 2 \\a.txt"} << none;
    // The deletion follows the file to b.txt, where the walk found it, while the log names the
    // path the snapshot knew.
    QTest::newRow("renamed x deleted") << QStringList{"rename a.txt b.txt"} << QStringList{"renamed r1=\\b.txt"}
                                       << QVariantList{deleted(kA)} << treeWithoutA << snapshotWithoutA << none
                                       << QStringList{"1 2 \\a.txt"} << none;
    // With both sides renaming, the server's name wins: the file goes from b.txt to c.txt and no
    // b.txt is left behind.
    QTest::newRow("renamed x renamed") << QStringList{"rename a.txt b.txt"} << QStringList{"renamed r1=\\b.txt"}
                                       << QVariantList{entry("update", fileItem(kA, kDisk, "c", "txt"))}
                                       << with(treeWithoutA, {"c.txt=alpha"}) << with(snapshotWithoutA, {"\\c.txt"})
                                       << none << QStringList{"1 3 \\c.txt"} << none;
    // The server item still has the top as its parent, so the file comes back out of pics and
    // takes the new name as well.
    QTest::newRow("moved x renamed") << QStringList{"move a.txt pics"} << QStringList{"moved r1=\\pics\\a.txt"}
                                     << QVariantList{entry("update", fileItem(kA, kDisk, "c", "txt"))}
                                     << with(treeWithoutA, {"c.txt=alpha"}) << with(snapshotWithoutA, {"\\c.txt"})
                                     << none << QStringList{"1 3 \\c.txt"} << none;
    // New content outweighs the local deletion: the row stays and is marked, so the file comes
    // back with the download and not in this pass.
    QTest::newRow("deleted x new content") << QStringList{"remove a.txt"} << none
                                           << QVariantList{entry("modify", fileItem(kA, kDisk, "a", "txt", 2, 9))}
                                           << treeWithoutA << kStartSnapshot << QStringList{"\\a.txt"} << none << none;
    // With no new content there is nothing to bring back. The row takes the new name, the file
    // stays missing, and a later walk can still see the deletion.
    QTest::newRow("deleted x renamed") << QStringList{"remove a.txt"} << none << QVariantList{renameAToB}
                                       << treeWithoutA << with(snapshotWithoutA, {"\\b.txt"}) << none
                                       << QStringList{"1 3 \\b.txt"} << none;
    // The local file is kept and the server's row is added with a download mark, which leaves the
    // meeting of the two to the download step.
    QTest::newRow("new x new file") << QStringList{"create n.txt mine"} << none
                                    << QVariantList{entry("add", fileItem(kNew, kDisk, "n", "txt", 1, 6))}
                                    << with(kStartTree, {"n.txt=mine"}) << with(kStartSnapshot, {"\\n.txt"})
                                    << QStringList{"\\n.txt"} << none << none;
    // An empty server file is normally made at once, which would wipe out "mine". So it is not
    // made, and no row is recorded that would claim the local file is synced.
    QTest::newRow("new x new empty file") << QStringList{"create n.txt mine"} << none
                                          << QVariantList{entry("add", fileItem(kNew, kDisk, "n", "txt", 1, 0))}
                                          << with(kStartTree, {"n.txt=mine"}) << kStartSnapshot << none << none << none;
    // The file in the way is not the server's item, so it steps aside as b(1).txt and stays
    // unsynced, while a.txt gets the name the server gave it.
    QTest::newRow("new x renamed onto it") << QStringList{"create b.txt mine"} << none << QVariantList{renameAToB}
                                           << with(treeWithoutA, {"b.txt=alpha", "b(1).txt=mine"})
                                           << with(snapshotWithoutA, {"\\b.txt"}) << none
                                           << QStringList{"1 3 \\b.txt"} << QStringList{"\\b(1).txt"};
    // The unchanged plan.txt goes, but new.txt was never on the server and keeps docs alive.
    // Without its row the folder counts as unsynced and goes up again together with the file.
    QTest::newRow("new inside x folder deleted")
        << QStringList{"create docs/new.txt mine"} << none << QVariantList{deleted(kDocs, true)}
        << QStringList{"a.txt=alpha", "docs/", "docs/new.txt=mine", "pics/"} << QStringList{"\\a.txt", "\\pics"} << none
        << QStringList{"1 2 \\docs"} << QStringList{"\\docs"};
    QTest::newRow("modified inside x folder deleted")
        << QStringList{"write docs/plan.txt edited"} << none << QVariantList{deleted(kDocs, true)}
        << QStringList{"a.txt=alpha", "docs/", "docs/plan.txt=edited", "pics/"} << QStringList{"\\a.txt", "\\pics"}
        << none << QStringList{"1 2 \\docs"} << QStringList{"\\docs"};
    // The content is still "alpha", exactly as in the snapshot, so the conflict mark alone has to
    // keep the file from being deleted.
    QTest::newRow("conflict 1 x deleted") << QStringList{"conflict a.txt 1"} << none << QVariantList{deleted(kA)}
                                          << kStartTree << snapshotWithoutA << none << QStringList{editKept}
                                          << QStringList{"\\a.txt"};
    // The file is kept as with conflict 1, but the log line has no note about a new upload.
    QTest::newRow("conflict 2 x deleted") << QStringList{"conflict a.txt 2"} << none << QVariantList{deleted(kA)}
                                          << kStartTree << snapshotWithoutA << none << QStringList{"1 2 \\a.txt"} << none;
    // The row takes the new name and is marked for download while the local file keeps the old
    // one, so the two versions part and each has its own path.
    QTest::newRow("conflict 3 x renamed") << QStringList{"conflict a.txt 3"} << none << QVariantList{renameAToB}
                                          << kStartTree << with(snapshotWithoutA, {"\\b.txt"})
                                          << QStringList{"\\b.txt"} << none << none;
    QTest::newRow("conflict 3 x moved") << QStringList{"conflict a.txt 3"} << none
                                        << QVariantList{entry("update", fileItem(kA, kPics, "a", "txt"))} << kStartTree
                                        << with(snapshotWithoutA, {"\\pics\\a.txt"}) << QStringList{"\\pics\\a.txt"}
                                        << none << none;
    // The row is not marked for download, so the new content cannot come down over a file still in
    // conflict 1.
    QTest::newRow("conflict 1 x new content") << QStringList{"conflict a.txt 1"} << none
                                              << QVariantList{entry("modify", fileItem(kA, kDisk, "a", "txt", 2, 9))}
                                              << kStartTree << kStartSnapshot << none << none << none;
    // Two folders of one name are merged: the existing one gets the server's row, and its own
    // content stays where it is.
    QTest::newRow("new folder x new folder")
        << QStringList{"create n/inner.txt mine"} << none << QVariantList{entry("add", folderItem(kNew, kDisk, "n"))}
        << with(kStartTree, {"n/", "n/inner.txt=mine"}) << with(kStartSnapshot, {"\\n"}) << none
        << QStringList{"1 0 \\n"} << none;
    // A folder cannot take the place of a file. The file stays and the folder gets no row, as such
    // a row would describe a folder that is not there.
    QTest::newRow("file x new folder") << QStringList{"create n mine"} << none
                                       << QVariantList{entry("add", folderItem(kNew, kDisk, "n"))}
                                       << with(kStartTree, {"n=mine"}) << kStartSnapshot << none << none << none;
}

// Promise: a local edit overwritten by the server's version — every local change met by a
// server change survives next to the server's version, and the sync log says so.
// Promise: local content deleted because the server says so — a deletion removes only an item
// the snapshot knows as the same file; new, modified and conflicting content is kept.
void TestRemoteChanges::conflicts()
{
    QFETCH(QStringList, localChanges);
    QFETCH(QStringList, walk);
    QFETCH(QVariantList, changes);
    QFETCH(QStringList, local);
    QFETCH(QStringList, snapshot);
    QFETCH(QStringList, downloads);
    QFETCH(QStringList, log);
    QFETCH(QStringList, unsynced);

    // Runs after init() has taken the snapshot and before the handler exists, so each command
    // counts as a change the user made since the last sync.
    applyLocal(localChanges);
    WalkAwareHandler handler(syncInfo(changes));
    handler.setWalk(walk);
    QVERIFY(apply(handler, changes));

    // Both versions survive: the local one on disk, the server's on the server (and, where
    // the row is marked, coming down without replacing a local change).
    QCOMPARE(_sync->localState(), gTestTreeState(local));
    QCOMPARE(snapshotPaths(), snapshot);
    QCOMPARE(pendingDownloads(), downloads);
    QCOMPARE(logLines(), log);
    // Guards against a row that was quietly brought into line with the edited file, which the
    // comparison of paths alone would not show.
    QCOMPARE(hiddenLocalChanges(), QStringList());
    QCOMPARE(misplacedRows(), QStringList());
    for (const QString &itemPath : unsynced)
        QVERIFY2(_database->isItemUnsynced(itemPath), qPrintable(itemPath));
}

void TestRemoteChanges::namesThatLeaveTheFolderAreRefused_data()
{
    QTest::addColumn<QVariantList>("changes");

    // Six names, each tried as a new folder, a new file and a new name for docs. The folder rows
    // also add an empty file inside the refused folder, which would be made at once if its parent
    // were accepted.
    for (const QString &name : {"..", ".", "", "x/../../escape", "a\\b", "/"}) {
        QTest::addRow("new folder \"%s\", with content", qPrintable(name))
            << QVariantList{entry("add", folderItem(kNew, kDisk, name), true),
                            entry("add", fileItem("r10", kNew, "inside", "txt", 1, 0))};
        QTest::addRow("new file \"%s\"", qPrintable(name)) << QVariantList{entry("add", fileItem(kNew, kDisk, name, "", 1, 0))};
        QTest::addRow("renamed to \"%s\"", qPrintable(name))
            << QVariantList{entry("update", folderItem(kDocs, kDisk, name))};
    }
    // The name alone is harmless here. It takes the joined name and extension to see that the path
    // leaves the folder.
    QTest::newRow("extension that climbs out")
        << QVariantList{entry("add", fileItem(kNew, kDisk, "x", "/../../escape", 1, 0))};
    // Checks the path the client is said to have used itself: it must not be mapped without a
    // check because it came back from the server.
    QTest::newRow("local id that climbs out")
        << QVariantList{entry("add", withKey(folderItem(kNew, kDisk, "mine"), "folder_local_id", "\\..\\escape"))};
    QTest::newRow("rename by extension") << QVariantList{entry("update", fileItem(kA, kDisk, "a", "txt/../../../b"))};
}

// Promise: a path leaving the sync folder — a server name with "..", a separator or nothing in
// it skips the item with a log line; nothing is made outside the folder.
void TestRemoteChanges::namesThatLeaveTheFolderAreRefused()
{
    QFETCH(QVariantList, changes);

    // Compares the full state lines and not just the paths, so a change in any other field of a
    // row shows as well.
    const QStringList snapshotBefore = _sync->snapshotState();
    // The folder that contains the sync folder, where a single ".." would lead. Its list of names
    // is taken before and after.
    const QDir outside(QFileInfo(_sync->syncDir()).absolutePath());
    const QStringList outsideBefore = outside.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    WalkAwareHandler handler(syncInfo(changes));
    QSignalSpy mapped(&handler, &RemoteMetadataHandler::metadataMapped);
    QStringList folderIds;
    // True is expected: a refused name skips its item and does not count as a failure of the pass.
    QVERIFY(apply(handler, changes, &folderIds));

    QCOMPARE(_sync->localState(), gTestTreeState(kStartTree));
    QCOMPARE(_sync->snapshotState(), snapshotBefore);
    QCOMPARE(mapped.count(), 0);
    QCOMPARE(folderIds, QStringList()); // nothing of a refused folder is looked up
    QCOMPARE(outside.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), outsideBefore);
    // The content of a refused folder is refused with it; it does not wait for it.
    QVERIFY(!handler.hasWaitingChanges());
}

void TestRemoteChanges::itemsWaitForTheirParents_data()
{
    QTest::addColumn<QVariantList>("changes");
    QTest::addColumn<QStringList>("local");
    QTest::addColumn<bool>("waiting");

    // The parent "ghost" is neither in the snapshot nor in the change set, so the file can only be
    // put off.
    QTest::newRow("parent unknown") << QVariantList{entry("add", fileItem(kNew, "ghost", "n", "txt", 1, 0))}
                                    << kStartTree << true;
    QTest::newRow("moved into an unknown folder") << QVariantList{entry("update", fileItem(kA, "ghost", "a", "txt"))}
                                                  << kStartTree << true;
    // An empty parent id can never turn up later, so the item is dropped and not kept waiting.
    QTest::newRow("no parent id") << QVariantList{entry("add", fileItem(kNew, "", "n", "txt", 1, 0))} << kStartTree
                                  << false;
    // The set lists inner (r10) before its parent outer (r11), with a file inside inner between
    // them. All three must be made in one run, so the order of the list may not decide what can be
    // applied.
    QTest::newRow("parent later in the change set")
        << QVariantList{entry("add", folderItem("r10", "r11", "inner")), entry("add", fileItem(kNew, "r10", "f", "txt", 1, 0)),
                        entry("add", folderItem("r11", kDisk, "outer"))}
        << with(kStartTree, {"outer/", "outer/inner/", "outer/inner/f.txt="}) << false;
}

void TestRemoteChanges::itemsWaitForTheirParents()
{
    QFETCH(QVariantList, changes);
    QFETCH(QStringList, local);
    QFETCH(bool, waiting);

    WalkAwareHandler handler(syncInfo(changes));
    // A signal spy records directly on the emitting thread, so its count is complete once wait()
    // returns and needs no event loop.
    QSignalSpy handled(&handler, &RemoteMetadataHandler::remoteMetadataHandled);
    handler.start();
    QVERIFY(handler.wait(10000));
    // A change that waits does not make the run fail; it is still reported as handled.
    QCOMPARE(handled.count(), 1);

    // Never put at the top of the sync folder in the meantime.
    QCOMPARE(_sync->localState(), gTestTreeState(local));
    // A waiting change comes again with the next reply: the run stores no revision then.
    QCOMPARE(handler.hasWaitingChanges(), waiting);
}

void TestRemoteChanges::runReportsFoldersAndLeavesTheRevisionToTheRun()
{
    // Read from JSON text as the run hands it over.
    const QVariantMap info = gAppJsonParse(R"({"revision": 42, "total_size": 1000, "used_size": 10, "change_set": [
        {"sync_type": "file", "sync_action": "delete", "file": {"remote_id": "r1"}},
        {"sync_type": "folder", "sync_action": "add", "sync_action_type": true,
         "folder": {"remote_id": "r9", "parent_remote_id": "disk", "name": "new"}},
        {"sync_type": "folder", "sync_action": "update", "sync_action_type": false,
         "folder": {"remote_id": "r2", "parent_remote_id": "disk", "name": "docs"}},
        {"sync_type": "link", "sync_action": "add", "link": {"remote_id": "r20"}},
        {"sync_type": "file", "sync_action": "add", "file": {"parent_remote_id": "disk", "name": "n"}},
        {"sync_type": "file", "sync_action": "rename", "file": {"remote_id": "r3", "name": "z"}}
    ]})").toMap();
    // An error in the JSON text would give an empty map, and the run would then have nothing to
    // apply.
    QVERIFY(!info.isEmpty());
    FileSyncerQueue relay;
    // The session reaches the views through this queue, so the spy on the relay sees how often
    // they are told.
    _sync->session().setFileSyncerQueue(&relay);
    QSignalSpy viewsTold(&relay, &FileSyncerQueue::updateSyncSignal);
    WalkAwareHandler handler(info);
    QSignalSpy handled(&handler, &RemoteMetadataHandler::remoteMetadataHandled);
    QSignalSpy stopped(&handler, &RemoteMetadataHandler::syncStoped);
    handler.start();
    QVERIFY(handler.wait(10000));

    QCOMPARE(handled.count(), 1);
    // r9 was added with the flag set. r2 is a known folder, updated with the flag off, and must
    // not be listed.
    QCOMPARE(handled.first().first().toStringList(), QStringList{"r9"});
    QCOMPARE(stopped.count(), 0);
    // a.txt is deleted and "new" made. The link, the file without an id and the unknown action
    // "rename" leave no trace and do not stop the changes around them.
    QCOMPARE(_sync->localState(), gTestTreeState({"docs/", "docs/plan.txt=plan", "new/", "pics/"}));
    // The folders named are still to be looked up: the run stores the revision when they are.
    QCOMPARE(_sync->session().diskSpaceUpdates(), 0);
    QCOMPARE(viewsTold.count(), 1);
    // Takes the pointer back before relay, a local of this function, goes out of scope.
    _sync->session().setFileSyncerQueue(nullptr);
}

void TestRemoteChanges::stopEndsThePassBeforeTheNextChange()
{
    // The first change of the second pass stops the run (as a pause does, from another
    // thread); nothing after it is applied, and the stopped pass is not reported complete.
    const QVariantList changes{deleted(kA),
                               entry("add", withKey(folderItem(kNew, kDisk, "mine"), "folder_local_id", "\\mine")),
                               entry("add", folderItem("r10", kDisk, "later")),
                               entry("update", fileItem(kPlan, kDocs, "renamed", "txt"))};
    WalkAwareHandler handler(syncInfo(changes));
    // The direct connection makes quit() run inside the emit, on the handler's own thread, before
    // the next change is taken. A queued call would wait for this thread's event loop, which is
    // blocked in wait().
    connect(&handler, &RemoteMetadataHandler::metadataMapped, &handler, [&handler] { handler.quit(); },
            Qt::DirectConnection);
    QSignalSpy handled(&handler, &RemoteMetadataHandler::remoteMetadataHandled);
    handler.start();
    QVERIFY(handler.wait(10000));

    // The deletion came first and stays done. Neither "later" nor the rename of plan.txt was
    // reached.
    QCOMPARE(_sync->localState(), gTestTreeState(without(kStartTree, {"a.txt=alpha"})));
    QCOMPARE(handled.count(), 0);
    QCOMPARE(_sync->session().diskSpaceUpdates(), 0);

    // Stopped before it starts: nothing at all.
    WalkAwareHandler paused(syncInfo({deleted(kPlan)}));
    // The request to stop comes before the thread exists, so start() must not clear it.
    paused.quit();
    paused.start();
    QVERIFY(paused.wait(10000));
    QVERIFY(QFileInfo::exists(_sync->localPath("docs/plan.txt")));
    QCOMPARE(_sync->session().diskSpaceUpdates(), 0);
}

void TestRemoteChanges::changesOnDiskAreCommittedAtOnce_data()
{
    QTest::addColumn<QVariant>("change");
    QTest::addColumn<QString>("rid");
    QTest::addColumn<QString>("itemPath");
    // Each row is a change the pass makes on disk: a made folder, a made file, a rename and a
    // move. All come before the held file, so their rows must be committed by then.
    QTest::newRow("folder made") << entry("add", folderItem("r10", kDisk, "made")) << "r10" << "\\made";
    QTest::newRow("empty file made") << entry("add", fileItem("r11", kPics, "empty", "txt", 1, 0)) << "r11"
                                     << "\\pics\\empty.txt";
    QTest::newRow("file renamed") << entry("update", fileItem(kA, kDisk, "b", "txt")) << kA << "\\b.txt";
    QTest::newRow("file moved") << entry("update", fileItem(kPlan, kPics, "plan", "txt")) << kPlan
                                << "\\pics\\plan.txt";
}

// Promise: a crash in the middle. The second pass commits its rows in batches, but a change
// it made on disk has its row committed before the next change: a process killed then finds
// the snapshot agreeing with the folder (a folder or file without its row would be taken for
// the user's own and sent to the server).
void TestRemoteChanges::changesOnDiskAreCommittedAtOnce()
{
    QFETCH(QVariant, change);
    QFETCH(QString, rid);
    QFETCH(QString, itemPath);
    // Files come after folders: the held change, an empty file the pass makes, is the last.
    HoldingIgnoreList hold("\\pics\\held.txt");
    WalkAwareHandler handler(syncInfo({change, entry("add", fileItem("r12", kPics, "held", "txt", 1, 0))}));
    handler.start();
    // A failed check returns at once, and destroying a thread object that still runs is fatal. The
    // guard is declared last and so runs first: it lets the thread go and waits for it while
    // handler and hold still exist.
    const auto finish = qScopeGuard([&] {
        hold.release();
        handler.wait(30000);
    });
    // From here the thread stands just before making held.txt, so the change under test is
    // complete and the run is not.
    QTRY_VERIFY_WITH_TIMEOUT(hold.isHolding(), 30000);
    // Read on this thread's own connection: what a restarted process would find.
    QCOMPARE(_database->getItemPathByRid(rid), itemPath);
    hold.release();
    QVERIFY(handler.wait(30000));
    // Shows that the pass went on after the hold and that the held file's row was committed too.
    QCOMPARE(_database->getItemPathByRid("r12"), QStringLiteral("\\pics\\held.txt"));
}

void TestRemoteChanges::pacingIsOnePausePerBatch_data()
{
    QTest::addColumn<int>("folders");
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("pauses");
    // The expected counts follow from batches of 100 changes with no pause after the last change:
    // 5 changes stay below one batch.
    QTest::newRow("a few") << 2 << 3 << 0;
    // 10 + 90 fills the batch exactly, and as the last change is also the end, there is no pause.
    QTest::newRow("one batch") << 10 << 90 << 0;
    // The 101st change is what makes the pause after the 100th necessary.
    QTest::newRow("one more") << 10 << 91 << 1;
    // 250 changes pause after 100 and 200. Folders count no more than files do.
    QTest::newRow("folders only") << 250 << 0 << 2;
    // 20 + 280 makes 300: pauses after 100 and 200, none after 300.
    QTest::newRow("mixed") << 20 << 280 << 2;
}

// The second pass pauses once per batch of applied changes (a new folder costs no more
// than any other change) and never after its last one: the run's download step, which
// waits for the pass, never waits for a pause.
void TestRemoteChanges::pacingIsOnePausePerBatch()
{
    QFETCH(int, folders);
    QFETCH(int, files);
    QFETCH(int, pauses);
    QVariantList changes;
    for (int i = 0; i < folders; ++i)
        changes << entry("add", folderItem(QStringLiteral("f%1").arg(i), kDisk, QStringLiteral("folder%1").arg(i)));
    // The files keep the default size of 5, so they are marked and not made. That is why the
    // checks below expect the files among the pending downloads and only the folders in the tree.
    for (int i = 0; i < files; ++i)
        changes << entry("add", fileItem(QStringLiteral("n%1").arg(i), kPics, QStringLiteral("new%1").arg(i), "txt"));
    WalkAwareHandler handler(syncInfo(changes));
    QSignalSpy handled(&handler, &RemoteMetadataHandler::remoteMetadataHandled);
    handler.start();
    // Allows a full minute because the handler's pauses are really waited for.
    QVERIFY(handler.wait(60000));
    QCOMPARE(handled.count(), 1);
    QCOMPARE(handler.pauses.size(), pauses);
    QCOMPARE(pendingDownloads().size(), files);
    QCOMPARE(_sync->localState().size(), kStartTree.size() + folders);
}

void TestRemoteChanges::failedLocalOperationStopsTheRun_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QVariantList>("changes");
    QTest::addColumn<QStringList>("log");

    // A file: it comes after the file changes above it (folders would come first).
    const QVariant later = entry("add", fileItem("r10", kDisk, "later", "txt", 1, 0));
    // The log names the old path, as the file never reached the new one. The file "later" is empty
    // and would be made at once, so its absence shows that the run stopped.
    QTest::newRow("rename cannot be made") << "immutable a.txt"
                                           << QVariantList{entry("update", fileItem(kA, kDisk, "b", "txt")), later}
                                           << QStringList{"16 3 \\a.txt 重命名失败"};
    QTest::newRow("move cannot be made") << "immutable a.txt"
                                         << QVariantList{entry("update", fileItem(kA, kPics, "a", "txt")), later}
                                         << QStringList{"16 4 \\a.txt 移动失败"};
    QTest::newRow("deletion cannot be made") << "immutable a.txt" << QVariantList{deleted(kA), later}
                                             << QStringList{"16 2 \\a.txt 文件删除失败"};
    // The planted row maps the id "root" to the path "\", so deleting that item would mean
    // removing the whole sync folder.
    QTest::newRow("deletion of the sync folder itself") << "root row" << QVariantList{deleted("root"), later}
                                                        << QStringList{"16 2 \\ 文件删除失败"};
    // Without the installed list the applier may not touch the disk. The deletion fails with a log
    // line, while the rename in the next row stops the run without one.
    QTest::newRow("local services gone, deletion") << "no services" << QVariantList{deleted(kA), later}
                                                   << QStringList{"16 2 \\a.txt 文件删除失败"};
    QTest::newRow("local services gone, rename")
        << "no services" << QVariantList{entry("update", fileItem(kA, kDisk, "b", "txt")), later} << QStringList();
}

void TestRemoteChanges::failedLocalOperationStopsTheRun()
{
    QFETCH(QString, failure);
    QFETCH(QVariantList, changes);
    QFETCH(QStringList, log);

    if (failure.startsWith("immutable")) {
        const QString path = _sync->localPath(failure.section(' ', 1));
        // Noted for cleanup() only once the flag is really set; without the privilege the row is
        // skipped and not failed.
        if (!setImmutable(path, true))
            QSKIP("the file system cannot make a file immutable here");
        _immutable << path;
    } else if (failure == "root row") {
        // Makes a folder row for the sync folder itself, which the normal setup does not contain.
        FSNode root("\\", true);
        root.rid = "root";
        QVERIFY(_database->updateMetadata(root));
    } else if (failure == "no services") {
        // Destroying the recorder before the run takes away the ignore list that init() had set
        // up.
        _ignored.reset();
    }
    // Taken after the planted row, so that row is part of the state that must stay the same.
    const QStringList snapshotBefore = _sync->snapshotState();

    WalkAwareHandler handler(syncInfo(changes));
    QSignalSpy stopped(&handler, &RemoteMetadataHandler::syncStoped);
    QSignalSpy handled(&handler, &RemoteMetadataHandler::remoteMetadataHandled);
    handler.start();
    QVERIFY(handler.wait(10000));

    // A run ends with one of the two signals: here it must be the stop, and never the report of a
    // handled change set.
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(handled.count(), 0);
    QCOMPARE(logLines(), log);
    // Nothing after the failure, and the same changes come again with the next reply.
    QCOMPARE(_sync->localState(), gTestTreeState(kStartTree));
    QCOMPARE(_sync->snapshotState(), snapshotBefore);
    QCOMPARE(_sync->session().diskSpaceUpdates(), 0);
}

void TestRemoteChanges::pathLimitsAreTheFileSystems_data()
{
    QTest::addColumn<QVariantList>("changes");
    QTest::addColumn<QStringList>("local");
    QTest::addColumn<QStringList>("snapshot");
    QTest::addColumn<QStringList>("downloads");
    QTest::addColumn<QStringList>("log");

    // 300 bytes in 100 characters: one name too long for the file system.
    const QString tooLong = QString::fromUtf8("名").repeated(100);
    const QStringList none;
    // The character takes 3 bytes in UTF-8, so 100 of them make 300 bytes before the extension,
    // over the limit of 255. Counting characters would let the name through. No row may stay
    // behind, or the download step would try the file again and again.
    QTest::newRow("new file, 300-byte name: refused before anything is recorded")
        << QVariantList{entry("add", fileItem(kNew, kDocs, tooLong, "txt", 1, 4))} << kStartTree << kStartSnapshot << none
        << QStringList{"16 0 \\docs\\" + tooLong + ".txt 文件路径过长"};
    // One log line for the folder and none for the file inside it, which is refused along with its
    // parent.
    QTest::newRow("new folder, 300-byte name: refused with its content")
        << QVariantList{entry("add", folderItem(kNew, kDisk, tooLong), true), entry("add", fileItem("r10", kNew, "in", "txt", 1, 4))}
        << kStartTree << kStartSnapshot << none << QStringList{"16 0 \\" + tooLong + " 文件夹路径过长"};
    // Unlike a rename that fails on disk, one refused for its length does not stop the run: a.txt
    // keeps its name and later.txt is still made.
    QTest::newRow("renamed to a 300-byte name: stays, the run goes on")
        << QVariantList{entry("update", fileItem(kA, kDisk, tooLong, "txt")), entry("add", fileItem("r10", kDisk, "later", "txt", 1, 0))}
        << with(kStartTree, {"later.txt="}) << with(kStartSnapshot, {"\\later.txt"}) << none
        << QStringList{"16 3 \\a.txt 文件路径过长", "1 0 \\later.txt"};

    // 300 characters of short names fit: made, and the file marked for the download step.
    QVariantList deep;
    QStringList deepTree = kStartTree;
    QStringList deepSnapshot = kStartSnapshot;
    QStringList deepLog;
    QString parent = kDisk;
    QString path;
    // Each name has 8 characters and each further level adds a slash, so 33 levels give 296
    // characters and the 34th brings the path to 305, which ends the loop.
    for (int level = 0; path.size() < 300; ++level) {
        const QString rid = QStringLiteral("d%1").arg(level);
        // Two digits with a leading zero keep all names the same length.
        const QString name = QStringLiteral("folder%1").arg(level, 2, 10, QLatin1Char('0'));
        deep << entry("add", folderItem(rid, parent, name));
        path += (path.isEmpty() ? QString() : QStringLiteral("/")) + name;
        deepTree << path + "/";
        deepSnapshot << "\\" + QString(path).replace('/', '\\');
        deepLog << "1 0 \\" + QString(path).replace('/', '\\');
        // Each folder becomes the parent of the next, so the set is one chain and the file hangs
        // at its end.
        parent = rid;
    }
    deep << entry("add", fileItem(kNew, parent, "deep", "txt", 1, 4));
    // With the leading backslash and "\deep.txt" the item path is 315 characters long, well over
    // 260 and far below 4095.
    const QString deepFile = "\\" + QString(path).replace('/', '\\') + "\\deep.txt";
    deepSnapshot << deepFile;
    // snapshotPaths() returns its list sorted, so the expected one has to be sorted too.
    deepSnapshot.sort();
    // The file adds no log line, as it is only marked; the log holds the folders alone.
    QTest::newRow("new file 300 characters deep: marked for download")
        << deep << deepTree << deepSnapshot << QStringList{deepFile} << deepLog;
}

// The limits are the file system's (255 bytes a name, 4095 a path), not another system's 260
// characters: what fits is applied; what does not is refused once with its sync-log row,
// leaves no row for the download step, and never stops the run.
void TestRemoteChanges::pathLimitsAreTheFileSystems()
{
    QFETCH(QVariantList, changes);
    QFETCH(QStringList, local);
    QFETCH(QStringList, snapshot);
    QFETCH(QStringList, downloads);
    QFETCH(QStringList, log);

    WalkAwareHandler handler(syncInfo(changes));
    QVERIFY(apply(handler, changes));
    QCOMPARE(_sync->localState(), gTestTreeState(local));
    QCOMPARE(snapshotPaths(), snapshot);
    QCOMPARE(pendingDownloads(), downloads);
    QStringList logged = logLines();
    // Both lists are sorted because these rows check which lines are logged, not in which order.
    logged.sort();
    log.sort();
    QCOMPARE(logged, log);
    // A refused item must not count as waiting, or the same reply would be asked for again without
    // end.
    QVERIFY(!handler.hasWaitingChanges());
}

// Runs the tests with a core application, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRemoteChanges)
#include "tst_remotechanges.moc"
