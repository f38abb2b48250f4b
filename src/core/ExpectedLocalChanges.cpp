/*
 * Tells the engines' own changes in the sync folder from the user's by matching watcher reports
 * against expectations recorded beforehand. The static before… functions turn local paths into
 * item paths and record through add and insert, which file each expectation under its path with a
 * deadline. The take… functions search there through consume, which removes the match and the
 * expired entries it passes. A failed step is undone by its id. One mutex guards the hash, the
 * removal count and the purge threshold; the installed pointer, step counter and flags are
 * atomics.
 */
#include "ExpectedLocalChanges.h"

#include "ItemPath.h"

#include <QDebug>
#include <QFileInfo>

#include <algorithm>

#include <QMutexLocker>

namespace {

std::atomic<ExpectedLocalChanges *> &slot()
{
    static std::atomic<ExpectedLocalChanges *> record{nullptr};
    return record;
}

const QChar kSeparator = QLatin1Char('\\');

// "\a\b" gives "\a"; "\a", whose only separator is the leading one, gives an empty string, which
// ends the loops that climb towards the root.
QString parentOf(const QString &itemPath)
{
    const int at = itemPath.lastIndexOf(kSeparator);
    return at > 0 ? itemPath.left(at) : QString();
}

// An expectation recorded without a stamp accepts whatever the path holds.
bool stampFits(const LocalItemStamp &expected, const LocalItemStamp &now)
{
    return expected.isNull() ? !now.isNull() : expected.sameItemUnwritten(now);
}

} // namespace

ExpectedLocalChanges::ExpectedLocalChanges()
{
    // Deadlines are milliseconds on this timer, and elapsed() has no defined result before
    // start().
    _clock.start();
}

void ExpectedLocalChanges::install(ExpectedLocalChanges *record)
{
    slot().store(record);
}

void ExpectedLocalChanges::uninstall(ExpectedLocalChanges *record)
{
    ExpectedLocalChanges *expected = record;
    // Leaves the slot alone when a different record has been installed in the meantime.
    slot().compare_exchange_strong(expected, nullptr);
}

ExpectedLocalChanges *ExpectedLocalChanges::installed()
{
    return slot().load();
}

ExpectedLocalChanges::Step ExpectedLocalChanges::beforeRename(const QString &syncDir, const QString &fromLocal,
                                                               const QString &toLocal)
{
    // Without a record the answer is a step with no paths, which stepFailed ignores. The stamp has
    // to be read before the rename, while the item still lies at fromLocal.
    ExpectedLocalChanges *record = installed();
    return record ? record->expectRenamed(gAppItemPathFromLocal(syncDir, fromLocal),
                                          gAppItemPathFromLocal(syncDir, toLocal), LocalItemStamp::ofPath(fromLocal))
                  : Step();
}

ExpectedLocalChanges::Step ExpectedLocalChanges::beforeRemoval(const QString &syncDir, const QString &localPath)
{
    ExpectedLocalChanges *record = installed();
    return record ? record->expectRemoved(gAppItemPathFromLocal(syncDir, localPath)) : Step();
}

ExpectedLocalChanges::Step ExpectedLocalChanges::beforeMaking(const QString &syncDir, const QString &localPath)
{
    ExpectedLocalChanges *record = installed();
    return record ? record->expectMade(gAppItemPathFromLocal(syncDir, localPath)) : Step();
}

ExpectedLocalChanges::Step ExpectedLocalChanges::beforeMakingFolders(const QString &syncDir, const QString &localPath)
{
    ExpectedLocalChanges *record = installed();
    if (!record)
        return Step();
    Step step = record->newStep();
    // Climbs from the deepest folder to the first that exists. With only "\a" on disk, "\a\b\c"
    // records "\a\b\c" and "\a\b", then stops. All share one step, so a failure withdraws them
    // together.
    for (QString itemPath = gAppItemPathFromLocal(syncDir, localPath); !itemPath.isEmpty(); itemPath = parentOf(itemPath)) {
        if (QFileInfo::exists(gAppLocalPathFromItem(syncDir, itemPath)))
            break;
        record->add(itemPath, expectationOf(Kind::Made), step);
    }
    return step;
}

ExpectedLocalChanges::Step ExpectedLocalChanges::beforePlacing(const QString &syncDir, const QString &localPath,
                                                                const LocalItemStamp &stamp)
{
    ExpectedLocalChanges *record = installed();
    return record ? record->expectPlaced(gAppItemPathFromLocal(syncDir, localPath), stamp) : Step();
}

void ExpectedLocalChanges::stepFailed(const Step &step)
{
    if (step.itemPaths.isEmpty())
        return;
    qDebug().noquote() << "the step failed; its expected changes are withdrawn:" << step.itemPaths;
    if (ExpectedLocalChanges *record = installed())
        record->withdraw(step);
}

// The deadline is left for insert to set, and the step id for add.
ExpectedLocalChanges::Expectation ExpectedLocalChanges::expectationOf(Kind kind, const LocalItemStamp &stamp)
{
    Expectation expectation;
    expectation.kind = kind;
    expectation.stamp = stamp;
    return expectation;
}

ExpectedLocalChanges::Step ExpectedLocalChanges::newStep()
{
    // Ids start at 1, so a recorded step never shares the 0 of the Settling entries that takeAdded
    // inserts. The counter is atomic and needs no lock.
    return Step{++_lastStep, {}};
}

ExpectedLocalChanges::Step ExpectedLocalChanges::expectPlaced(const QString &itemPath, const LocalItemStamp &stamp)
{
    Step step = newStep();
    add(itemPath, expectationOf(Kind::Placed, stamp), step);
    return step;
}

ExpectedLocalChanges::Step ExpectedLocalChanges::expectMade(const QString &itemPath)
{
    Step step = newStep();
    add(itemPath, expectationOf(Kind::Made), step);
    return step;
}

// Files one entry under each path, since the two halves may be reported apart. Renaming "\a" to
// "\b" leaves an entry at "\b" whose otherPath is "\a", and one at "\a" whose otherPath is "\b",
// marked as the source.
ExpectedLocalChanges::Step ExpectedLocalChanges::expectRenamed(const QString &fromItemPath, const QString &toItemPath,
                                                               const LocalItemStamp &stamp)
{
    Step step = newStep();
    Expectation atDestination = expectationOf(Kind::Renamed, stamp);
    atDestination.otherPath = fromItemPath;
    add(toItemPath, atDestination, step);
    Expectation atSource = atDestination;
    atSource.otherPath = toItemPath;
    atSource.isRenameSource = true;
    add(fromItemPath, atSource, step);
    return step;
}

ExpectedLocalChanges::Step ExpectedLocalChanges::expectRemoved(const QString &itemPath)
{
    Step step = newStep();
    add(itemPath, expectationOf(Kind::Removed), step);
    return step;
}

ExpectedLocalChanges::Step ExpectedLocalChanges::expectAnyChange(const QString &itemPath)
{
    Step step = newStep();
    add(itemPath, Expectation{}, step);
    return step;
}

void ExpectedLocalChanges::withdraw(const Step &step)
{
    QMutexLocker lock(&_mutex);
    for (const QString &itemPath : step.itemPaths) {
        const auto found = _byPath.find(itemPath);
        if (found == _byPath.end())
            continue;
        Pending &pending = found.value();
        // Runs backwards so that a removal does not shift entries still to be visited.
        for (int index = pending.size() - 1; index >= 0; --index) {
            if (pending.at(index).step != step.id)
                continue;
            // The count must follow each Removed entry that leaves the hash: takeRemoved skips its
            // search of the parent folders when it is 0.
            if (pending.at(index).kind == Kind::Removed)
                --_removalCount;
            pending.remove(index);
        }
        if (pending.isEmpty())
            _byPath.erase(found);
    }
}

void ExpectedLocalChanges::add(const QString &itemPath, Expectation expectation, Step &step)
{
    // An empty path is neither recorded nor listed in the step; a rename with one empty end still
    // records the other.
    if (itemPath.isEmpty())
        return;
    expectation.step = step.id;
    step.itemPaths << itemPath;
    // Stays set when the step is withdrawn later; runEnded clears it.
    _changedSinceRunStart.store(true);
    // The flag spares the extra lock and the copy of the function when no hook is set. While a
    // hook runs, the expectation is not in the hash yet.
    if (_hasOnExpect.load()) {
        // Outside the lock: a test's hook may hold this thread while others record theirs.
        std::function<void(const QString &)> onExpect;
        {
            QMutexLocker lock(&_mutex);
            onExpect = _onExpect;
        }
        // The hook may have been cleared between reading the flag and taking the lock.
        if (onExpect)
            onExpect(itemPath);
    }
    QMutexLocker lock(&_mutex);
    insert(itemPath, std::move(expectation));
}

void ExpectedLocalChanges::insert(const QString &itemPath, Expectation expectation)
{
    // Recorded at 5000 ms with the default lifetime, an entry lives through 65000 ms. A later
    // setLifetimeMs does not move deadlines already set.
    expectation.deadlineMs = nowMs() + _lifetimeMs.load();
    if (expectation.kind == Kind::Removed)
        ++_removalCount;
    _byPath[itemPath].append(std::move(expectation));
    // The threshold counts paths, not expectations. If 1500 paths survive a purge, the next one
    // waits for 3000; if 400 survive, for 1024.
    if (_byPath.size() >= _purgeAtSize) {
        purgeExpired();
        // Purged again once the live ones have doubled: a run placing thousands of files
        // purges a few times, not at every file.
        _purgeAtSize = qMax(1024, _byPath.size() * 2);
    }
}

// The caller holds the lock. Entries are tried in the order they were recorded, so the oldest live
// one that accepts is consumed and later ones wait for further reports.
template <typename Accepts>
bool ExpectedLocalChanges::consume(const QString &itemPath, Accepts accepts)
{
    const auto found = _byPath.find(itemPath);
    if (found == _byPath.end())
        return false;
    Pending &pending = found.value();
    const qint64 now = nowMs();
    bool taken = false;
    for (int index = 0; index < pending.size();) {
        const Expectation &expectation = pending.at(index);
        // accepts is called on live entries only, and its last call is on the one taken. takeAdded
        // relies on this for the flags its predicate leaves behind.
        if (expectation.deadlineMs < now || (!taken && accepts(expectation))) {
            // Decided before the removal below, which invalidates the reference. An expired entry
            // is dropped without counting as a match.
            taken = taken || expectation.deadlineMs >= now;
            if (expectation.kind == Kind::Removed)
                --_removalCount;
            pending.remove(index);
            if (taken)
                break;
            // The index stays, because the next entry has moved into this place.
            continue;
        }
        ++index;
    }
    if (pending.isEmpty())
        _byPath.erase(found);
    return taken;
}

bool ExpectedLocalChanges::takeAdded(const QString &itemPath, const LocalItemStamp &now)
{
    QMutexLocker lock(&_mutex);
    bool settles = false;
    bool placed = false;
    const bool taken = consume(itemPath, [&](const Expectation &expectation) {
        switch (expectation.kind) {
        case Kind::Placed:
            settles = stampFits(expectation.stamp, now);
            placed = settles;
            return settles;
        case Kind::Made:
            // A folder is taken as well, but only a file gets a Settling entry afterwards.
            settles = !now.isNull() && !now.isFolder;
            return !now.isNull();
        case Kind::Renamed:
            // The watcher reports a rename whose two halves it could not pair as a removal and
            // an addition.
            return !expectation.isRenameSource && stampFits(expectation.stamp, now);
        case Kind::Removed:
        case Kind::Settling:
            return false;
        case Kind::AnyChange:
            return true;
        }
        return false;
    });
    // Done after consume, which may have erased the path's list. insert is called directly because
    // add would lock the mutex this thread already holds. The new entry carries the stamp seen
    // now, so a later modification must still fit it.
    if (taken && settles) {
        Expectation settling = expectationOf(Kind::Settling, now);
        settling.attributesOnly = placed;
        insert(itemPath, settling);
    }
    return taken;
}

// A Made entry does not match here: its modification is taken through the Settling entry that
// takeAdded left. A Placed one matches directly, without an addition first.
bool ExpectedLocalChanges::takeModified(const QString &itemPath, const LocalItemStamp &now, bool attributesOnly)
{
    QMutexLocker lock(&_mutex);
    return consume(itemPath, [&](const Expectation &expectation) {
        if (expectation.kind == Kind::Settling && expectation.attributesOnly && !attributesOnly)
            return false;
        return expectation.kind == Kind::AnyChange
            || ((expectation.kind == Kind::Placed || expectation.kind == Kind::Settling)
                && stampFits(expectation.stamp, now));
    });
}

bool ExpectedLocalChanges::takeRemoved(const QString &itemPath)
{
    QMutexLocker lock(&_mutex);
    const bool taken = consume(itemPath, [](const Expectation &expectation) {
        return expectation.kind == Kind::Removed || expectation.kind == Kind::AnyChange
            || (expectation.kind == Kind::Renamed && expectation.isRenameSource);
    });
    if (taken || _removalCount == 0)
        return taken;
    // What lay in a folder the engine removed: removing a tree reports each entry of it.
    const qint64 now = nowMs();
    // For "\a\b\c" this looks at "\a\b", then "\a". The folder's entry is not consumed, since many
    // items of the tree may need it; it goes with the folder's own report, a withdrawal or its
    // deadline.
    for (QString folder = parentOf(itemPath); !folder.isEmpty(); folder = parentOf(folder)) {
        const auto found = _byPath.constFind(folder);
        if (found == _byPath.constEnd())
            continue;
        for (const Expectation &expectation : found.value()) {
            // The removal count can include expired entries, so the deadline is checked again.
            if (expectation.kind == Kind::Removed && expectation.deadlineMs >= now)
                return true;
        }
    }
    return false;
}

bool ExpectedLocalChanges::takeRenamed(const QString &newItemPath, const QString &oldItemPath,
                                       const LocalItemStamp &now)
{
    QMutexLocker lock(&_mutex);
    const bool taken = consume(newItemPath, [&](const Expectation &expectation) {
        switch (expectation.kind) {
        case Kind::Renamed:
            return !expectation.isRenameSource && expectation.otherPath == oldItemPath
                && stampFits(expectation.stamp, now);
        case Kind::Placed:
            // A copy made beside its target under a hidden name and renamed onto it.
            return stampFits(expectation.stamp, now);
        case Kind::AnyChange:
            return true;
        case Kind::Made:
        case Kind::Removed:
        case Kind::Settling:
            return false;
        }
        return false;
    });
    // The destination alone decides the answer. The matching source half is dropped even when the
    // destination refused, as its rename has now been reported; an AnyChange here is spent only if
    // the destination took the report.
    consume(oldItemPath, [&](const Expectation &expectation) {
        if (expectation.kind == Kind::Renamed)
            return expectation.isRenameSource && expectation.otherPath == newItemPath;
        return taken && expectation.kind == Kind::AnyChange;
    });
    return taken;
}

int ExpectedLocalChanges::pendingCount() const
{
    QMutexLocker lock(&_mutex);
    const qint64 now = nowMs();
    int count = 0;
    for (const Pending &pending : _byPath) {
        for (const Expectation &expectation : pending)
            count += expectation.deadlineMs >= now ? 1 : 0;
    }
    return count;
}

QStringList ExpectedLocalChanges::pendingPaths() const
{
    QMutexLocker lock(&_mutex);
    const qint64 now = nowMs();
    QStringList paths;
    for (auto it = _byPath.cbegin(); it != _byPath.cend(); ++it) {
        const Pending &pending = it.value();
        if (std::any_of(pending.cbegin(), pending.cend(), [now](const Expectation &e) { return e.deadlineMs >= now; }))
            paths << it.key();
    }
    // QHash has no fixed order; sorting makes the result repeatable.
    paths.sort();
    return paths;
}

void ExpectedLocalChanges::setOnExpect(std::function<void(const QString &)> hook)
{
    QMutexLocker lock(&_mutex);
    // Read before the move, which leaves hook in an unspecified state.
    _hasOnExpect.store(bool(hook));
    _onExpect = std::move(hook);
}

// The step counter goes on, so a step recorded before the clear cannot withdraw newer entries.
void ExpectedLocalChanges::clear()
{
    QMutexLocker lock(&_mutex);
    _byPath.clear();
    _removalCount = 0;
    _purgeAtSize = 1024;
}

// Needs the lock held. An entry is still live in its deadline millisecond, the same boundary
// consume uses.
void ExpectedLocalChanges::purgeExpired()
{
    const qint64 now = nowMs();
    for (auto it = _byPath.begin(); it != _byPath.end();) {
        Pending &pending = it.value();
        for (int index = pending.size() - 1; index >= 0; --index) {
            if (pending.at(index).deadlineMs < now) {
                if (pending.at(index).kind == Kind::Removed)
                    --_removalCount;
                pending.remove(index);
            }
        }
        // erase returns the following entry, so the iterator must not be advanced again.
        it = pending.isEmpty() ? _byPath.erase(it) : std::next(it);
    }
}
