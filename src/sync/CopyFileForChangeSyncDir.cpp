#include "CopyFileForChangeSyncDir.h"

#include "AppPaths.h"
#include "DiskFlush.h"
#include "FileObjectId.h"
#include "FileStatus.h"
#include "FileSystemHelpers.h"
#include "SyncFolderRelocation.h"
#include "SyncPaths.h"
#include "UserDatabase.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>
#include <QVector>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kHiddenFolder = QStringLiteral(".vek");

QString cleanAbsolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// What a link says, as written (relative or absolute); empty when path is no link.
QByteArray linkText(const QString &path)
{
    QByteArray text(PATH_MAX, '\0');
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), text.data(), size_t(text.size()));
    return length > 0 ? text.left(int(length)) : QByteArray();
}

// rename(2) that never replaces what is at to; 0 or the error. Where the file system has no
// such rename, a look before the rename is the best left.
int renameWithoutReplacing(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (gAppPathTaken(to))
        return EEXIST;
    return ::rename(source.constData(), target.constData()) == 0 ? 0 : errno;
}

bool isCopyableType(mode_t mode)
{
    return S_ISREG(mode) || S_ISDIR(mode) || S_ISLNK(mode);
}

// Gives the copy at path (a file, folder or link) its original's access and modification
// times: the walk takes an entry whose time changed for a change and asks the server again.
bool keepTimesOf(const struct stat &original, const QString &path)
{
    const struct timespec times[2] = {original.st_atim, original.st_mtim};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Writes the write-ahead log into the database file, so the file alone is the whole database
// whatever happens to the side files on the way.
void checkpoint(const QString &databasePath)
{
    if (!QFileInfo::exists(databasePath))
        return;
    const QString connection = QStringLiteral("relocation-") + QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(databasePath);
        if (db.open()) {
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")))
                qWarning() << "no checkpoint of" << databasePath << "before the move";
        }
    }
    QSqlDatabase::removeDatabase(connection);
}

// The file id of the item at path as the walk reads it (a link's own, not its target's);
// empty when there is none.
QString walkedIdOf(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const FileStatus status = FileStatus::of(native);
    return status.exists() ? FileObjectId::toText(FileObjectId::getOrCreate(native, status.info())) : QString();
}

QStringList entriesOf(const QString &folder)
{
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QStringList paths;
    for (const QString &name : names)
        paths << folder + QLatin1Char('/') + name;
    return paths;
}

// Names the entry that stopped the relocation and every entry that the user now finds in
// both folders or in the new one only.
QString failureText(const QString &entry, const QString &newFolder, const QStringList &inBothPlaces,
                    const QStringList &onlyInNewFolder)
{
    QString text = QStringLiteral("\"%1\"无法移动，同步盘仍在原位置").arg(QDir::toNativeSeparators(entry));
    const QString newPlace = QDir::toNativeSeparators(newFolder);
    const QString separator = QStringLiteral("、");
    if (!inBothPlaces.isEmpty())
        text += QStringLiteral("；以下项目在原位置和新位置\"%1\"各有一份完整的，请核对后删除多余的一份：%2")
                    .arg(newPlace, inBothPlaces.join(separator));
    if (!onlyInNewFolder.isEmpty())
        text += QStringLiteral("；以下项目只在新位置\"%1\"：%2").arg(newPlace, onlyInNewFolder.join(separator));
    return text;
}

} // namespace

CopyFileForChangeSyncDir::CopyFileForChangeSyncDir() = default;

CopyFileForChangeSyncDir::~CopyFileForChangeSyncDir() = default;

bool CopyFileForChangeSyncDir::fail(const QString &text)
{
    qWarning().noquote() << "sync folder relocation:" << text;
    _errorText = text;
    return false;
}

bool CopyFileForChangeSyncDir::start(const QString &oldSyncDir)
{
    _errorText.clear();
    _oldSyncDir = cleanAbsolute(oldSyncDir);
    const QString newDir = cleanAbsolute(_newSyncDir);
    if (_newSyncDir.isEmpty() || oldSyncDir.isEmpty())
        return fail(QStringLiteral("同步盘位置不能为空"));
    if (SyncFolderMoveJournal::existsIn(_oldSyncDir))
        return resume(newDir);
    // Checked before the new folder is made: made inside the old one, it would be uploaded.
    if (gAppIsInsideFolderOnDisk(_oldSyncDir, newDir))
        return fail(QStringLiteral("新的同步盘位置不能在原同步盘之内"));
    if (!QFileInfo(_oldSyncDir).isDir())
        return fail(QStringLiteral("原同步盘\"%1\"不存在").arg(QDir::toNativeSeparators(_oldSyncDir)));
    // Reading a pipe or device as a file may wait for ever or never end.
    const QStringList uncopyable = uncopyableEntries(_oldSyncDir);
    if (!uncopyable.isEmpty())
        return fail(QStringLiteral("原同步盘中有无法移动的特殊文件（管道、套接字或设备），请先移走或删除：%1")
                        .arg(uncopyable.join(QStringLiteral("、"))));
    const bool newDirExisted = gAppPathTaken(newDir);
    if (!QDir().mkpath(newDir))
        return fail(QStringLiteral("\"%1\"同步盘地址创建失败！").arg(QDir::toNativeSeparators(newDir)));
    // Whether names collide there can only be tried in the folder itself.
    const QString refusal = gAppSyncFolderMoveRefusal(_oldSyncDir, newDir);
    if (!refusal.isEmpty()) {
        if (!newDirExisted)
            QDir().rmdir(newDir);
        return fail(refusal);
    }
    checkpoint(gAppUserDatabasePathOf(_oldSyncDir));
    return moveFolderContents(_oldSyncDir, newDir) && takeCarriedIds(newDir);
}

bool CopyFileForChangeSyncDir::moveFolderContents(const QString &oldFolder, const QString &newFolder)
{
    const QStringList entries = entriesOf(oldFolder);
    // Nothing in the new folder is overwritten: a name it holds already stops the relocation
    // before anything moves.
    for (const QString &entry : entries) {
        const QString target = newFolder + QLatin1Char('/') + QFileInfo(entry).fileName();
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            return fail(QStringLiteral("新的同步盘中已有\"%1\"").arg(QFileInfo(entry).fileName()));
    }
    // The hidden folder's entries go last, one by one, so that until everything else has moved
    // the old folder is the one marked (and the journal in it never moves).
    QStringList order;
    for (const QString &entry : entries) {
        if (QFileInfo(entry).fileName() != kHiddenFolder)
            order << QFileInfo(entry).fileName();
    }
    const QString hidden = oldFolder + QLatin1Char('/') + kHiddenFolder;
    if (gAppIsRealFolder(hidden)) {
        if (!QDir().mkdir(newFolder + QLatin1Char('/') + kHiddenFolder))
            return fail(QStringLiteral("\"%1\"无法创建，同步盘仍在原位置").arg(QDir::toNativeSeparators(newFolder)));
        for (const QString &entry : entriesOf(hidden)) {
            const QString name = QFileInfo(entry).fileName();
            if (name != SyncFolderMoveJournal::fileName() && name != SyncFolderMoveJournal::carriedIdsFileName())
                order << kHiddenFolder + QLatin1Char('/') + QFileInfo(entry).fileName();
        }
    }
    _journal.emplace(oldFolder);
    _journal->source = oldFolder;
    _journal->target = newFolder;
    _journal->entries = order;
    if (!_journal->save()) {
        QDir().rmdir(newFolder + QLatin1Char('/') + kHiddenFolder);
        _journal.reset();
        return fail(QStringLiteral("无法在原同步盘中记录移动进度，同步盘仍在原位置"));
    }
    return moveRemaining(order, QStringList());
}

bool CopyFileForChangeSyncDir::moveRemaining(const QStringList &remaining, QStringList done)
{
    _wholeCopiesLeft.clear();
    const QString oldFolder = _journal->source;
    const QString newFolder = _journal->target;
    // Counted first, so that the progress has a whole to measure against. (The hidden folder
    // is listed by its entries, the folder itself never moves as one.)
    QVector<SyncFolderMoveProgress> tallies;
    _progress = SyncFolderMoveProgress();
    if (_observer) {
        for (const QString &entry : remaining) {
            tallies << tallyOf(oldFolder + QLatin1Char('/') + entry);
            _progress.filesTotal += tallies.last().filesTotal;
            _progress.bytesTotal += tallies.last().bytesTotal;
        }
        reportProgress(true);
    }
    _counting = true;
    for (int i = 0; i < remaining.size(); ++i) {
        const QString &entry = remaining.at(i);
        const SyncFolderMoveProgress before = _progress;
        // Without the entry under way on record a kill could not tell its whole side.
        if (record(entry, SyncFolderMoveJournal::Step::Copying, false)
            && moveEntry(oldFolder + QLatin1Char('/') + entry, newFolder + QLatin1Char('/') + entry)) {
            done << entry;
            if (_observer) {
                // A rename moves the whole entry at once; a copy has counted on the way.
                _progress.filesDone = before.filesDone + tallies.at(i).filesTotal;
                _progress.bytesDone = before.bytesDone + tallies.at(i).bytesTotal;
                reportProgress(i + 1 == remaining.size());
            }
            continue;
        }
        _counting = false;
        rollBack(entry, done);
        return false;
    }
    _counting = false;
    return finishJournal();
}

SyncFolderMoveProgress CopyFileForChangeSyncDir::tallyOf(const QString &path)
{
    SyncFolderMoveProgress tally;
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return tally;
    if (S_ISDIR(st.st_mode)) {
        for (const QString &entry : entriesOf(path)) {
            const SyncFolderMoveProgress inner = tallyOf(entry);
            tally.filesTotal += inner.filesTotal;
            tally.bytesTotal += inner.bytesTotal;
        }
        return tally;
    }
    tally.filesTotal = 1;
    tally.bytesTotal = S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
    return tally;
}

void CopyFileForChangeSyncDir::countMoved(qint64 files, qint64 bytes)
{
    if (!_observer || !_counting)
        return;
    _progress.filesDone += files;
    _progress.bytesDone += bytes;
    reportProgress(false);
}

void CopyFileForChangeSyncDir::reportProgress(bool now)
{
    // A few reports a second are enough for a person; one per small file would flood the
    // receiver's queue.
    constexpr qint64 kReportIntervalMs = 100;
    if (!_observer || (!now && _sinceReport.isValid() && _sinceReport.elapsed() < kReportIntervalMs))
        return;
    _sinceReport.start();
    _observer(_progress);
}

void CopyFileForChangeSyncDir::rollBack(const QString &failedEntry, const QStringList &moved)
{
    const QString oldFolder = _journal->source;
    const QString newFolder = _journal->target;
    // The new folder held nothing of that name: what is there now is a whole copy that stays,
    // because the original could not be removed completely.
    QStringList inBothPlaces;
    if (_wholeCopiesLeft.contains(newFolder + QLatin1Char('/') + failedEntry))
        inBothPlaces << failedEntry;
    // Back to where everything was, under the same rule: an entry whose moved copy cannot be
    // removed stays whole in both places.
    QStringList onlyInNewFolder;
    for (auto it = moved.crbegin(); it != moved.crend(); ++it) {
        const QString back = oldFolder + QLatin1Char('/') + *it;
        // Moved back even when the record fails: the old folder whole matters more.
        record(*it, SyncFolderMoveJournal::Step::Copying, true);
        if (moveEntry(newFolder + QLatin1Char('/') + *it, back))
            continue;
        qWarning().noquote() << "sync folder relocation: could not move back" << back;
        (_wholeCopiesLeft.contains(back) ? inBothPlaces : onlyInNewFolder) << *it;
    }
    // Made by the move (the new folder had none) and empty again once all came back.
    QDir().rmdir(newFolder + QLatin1Char('/') + kHiddenFolder);
    // With entries only in the new folder the old one is not whole: the journal stays, so
    // that it is not synced before the move is finished.
    if (onlyInNewFolder.isEmpty())
        _journal->remove();
    fail(failureText(oldFolder + QLatin1Char('/') + failedEntry, newFolder, inBothPlaces, onlyInNewFolder));
}

bool CopyFileForChangeSyncDir::record(const QString &entry, SyncFolderMoveJournal::Step step, bool back)
{
    if (!_journal)
        return true;
    _journal->current = entry;
    _journal->step = step;
    _journal->back = back;
    return _journal->save();
}

bool CopyFileForChangeSyncDir::finishJournal()
{
    _journal->current.clear();
    _journal->step = SyncFolderMoveJournal::Step::None;
    _journal->back = false;
    _journal->state = SyncFolderMoveJournal::State::Moved;
    if (!_journal->save())
        return fail(QStringLiteral("无法在原同步盘中记录移动进度"));
    return true;
}

QString CopyFileForChangeSyncDir::unfinishedMoveTarget(const QString &syncDir)
{
    const QString folder = cleanAbsolute(syncDir);
    if (!SyncFolderMoveJournal::existsIn(folder))
        return QString();
    SyncFolderMoveJournal journal(folder);
    return journal.load() && !journal.target.isEmpty() ? journal.target : QStringLiteral("?");
}

void CopyFileForChangeSyncDir::removeFinishedJournal(const QString &oldSyncDir)
{
    const QString folder = cleanAbsolute(oldSyncDir);
    SyncFolderMoveJournal(folder).remove();
    // The hidden folder is left empty by a finished move: it goes too.
    QDir().rmdir(gAppHiddenDirOf(folder));
}

void CopyFileForChangeSyncDir::settleCurrentEntry()
{
    const QString entry = _journal->current;
    if (entry.isEmpty() || _journal->step == SyncFolderMoveJournal::Step::None)
        return;
    const QString inOld = _journal->source + QLatin1Char('/') + entry;
    const QString inNew = _journal->target + QLatin1Char('/') + entry;
    if (!gAppPathTaken(inOld) || !gAppPathTaken(inNew))
        return;
    // Both sides hold the entry only between the copy and the end of the removal: before the
    // comparison the copy may be short; after it the original may be.
    const bool copyIsWhole = _journal->step == SyncFolderMoveJournal::Step::Removing;
    const QString from = _journal->back ? inNew : inOld;
    const QString to = _journal->back ? inOld : inNew;
    if (!removeEntry(copyIsWhole ? from : to))
        qWarning().noquote() << "sync folder relocation: could not settle" << entry;
}

bool CopyFileForChangeSyncDir::resume(const QString &newDir)
{
    _journal.emplace(_oldSyncDir);
    if (!_journal->load())
        return fail(QStringLiteral("原同步盘中的移动记录无法读取"));
    if (cleanAbsolute(_journal->target) != newDir) {
        const QString target = _journal->target;
        _journal.reset();
        return fail(QStringLiteral("原同步盘有一次未完成的移动（移往\"%1\"），请先完成该移动")
                        .arg(QDir::toNativeSeparators(target)));
    }
    if (_journal->state == SyncFolderMoveJournal::State::Moved)
        return takeCarriedIds(newDir);
    // A target that is gone (a stick not plugged in) holds entries that only it has: nothing
    // moves and the old folder stays marked until it is back.
    if (!gAppIsRealFolder(newDir))
        return fail(QStringLiteral("同步盘移往\"%1\"的操作未完成，但该位置现在不可用，请连接后重新登录")
                        .arg(QDir::toNativeSeparators(newDir)));
    qInfo().noquote() << "sync folder relocation: finishing the move of" << _oldSyncDir << "to" << newDir;
    settleCurrentEntry();
    QDir().mkpath(newDir + QLatin1Char('/') + kHiddenFolder);
    QStringList remaining;
    QStringList done;
    for (const QString &entry : qAsConst(_journal->entries))
        (gAppPathTaken(_journal->source + QLatin1Char('/') + entry) ? remaining : done) << entry;
    return moveRemaining(remaining, done) && takeCarriedIds(newDir);
}

bool CopyFileForChangeSyncDir::moveEntry(const QString &from, const QString &to)
{
    // Only a rename moves an entry as it is. Across file systems the copy is ours, never a
    // generic one (which would copy what a link points to and skip the journal's steps).
    const int error = renameWithoutReplacing(from, to);
    return error == 0 || (error == EXDEV && copyThenRemove(from, to));
}

bool CopyFileForChangeSyncDir::copyThenRemove(const QString &from, const QString &to)
{
    // Another file system: a whole copy first, compared with the original, then the original
    // goes. A copy that failed or differs is not whole: what it made goes again and the
    // original stays. Only what it made: a name at to that was there already (or that the
    // file system there takes for another one, as FAT does with letter case) is not its own.
    QStringList created;
    if (!copyRecursively(from, to, created) || !flushFoldersNaming(to) || !sameContent(from, to)) {
        removeCreated(created);
        return false;
    }
    // The ids the copy's items have in place of the originals' are on record before the
    // originals go (the hidden folder's items have no rows). From here the copy is the
    // whole one: a kill while the original goes keeps the copy.
    if (_journal
        && ((!_journal->current.startsWith(kHiddenFolder + QLatin1Char('/'))
             && !_journal->addCarriedIds(idsCarried(from, to)))
            || !record(_journal->current, SyncFolderMoveJournal::Step::Removing, _journal->back))) {
        removeCreated(created);
        return false;
    }
    if (removeEntry(from))
        return true;
    // The original went in part: the copy is now the only whole one and stays, and what
    // left the original comes back from it.
    _wholeCopiesLeft << to;
    if (!fillUp(to, from))
        qWarning().noquote() << "sync folder relocation: could not fill up" << from << "again from" << to;
    return false;
}

bool CopyFileForChangeSyncDir::flushFoldersNaming(const QString &path) const
{
    const QString folder = QFileInfo(path).path();
    if (!gAppFlushToDisk(folder))
        return false;
    // The folders above it were made by the move (the hidden one, the one moved into): their
    // names too, as far as they can be opened (the folder holding the new one may not be ours).
    if (_journal) {
        const QString into = _journal->back ? _journal->source : _journal->target;
        for (QString above = folder; gAppIsSubPath(into, above) && above != QFileInfo(above).path();) {
            above = QFileInfo(above).path();
            if (!gAppFlushToDisk(above))
                qWarning().noquote() << "sync folder relocation: could not flush" << above;
        }
    }
    return true;
}

bool CopyFileForChangeSyncDir::sameContent(const QString &first, const QString &second)
{
    const QFileInfo a(first);
    const QFileInfo b(second);
    if (a.isSymLink() || b.isSymLink())
        return a.isSymLink() && b.isSymLink() && !linkText(first).isEmpty() && linkText(first) == linkText(second);
    if (a.isDir() != b.isDir())
        return false;
    if (!a.isDir())
        return a.size() == b.size() && sameFileBytes(first, second);
    const QStringList entries = entriesOf(first);
    if (entries.size() != entriesOf(second).size())
        return false;
    for (const QString &entry : entries) {
        if (!sameContent(entry, second + QLatin1Char('/') + QFileInfo(entry).fileName()))
            return false;
    }
    return true;
}

bool CopyFileForChangeSyncDir::sameFileBytes(const QString &first, const QString &second)
{
    QFile a(first);
    QFile b(second);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 kChunk = 1 << 20;
    while (!a.atEnd()) {
        const QByteArray chunk = a.read(kChunk);
        if (chunk.isEmpty() || chunk != b.read(kChunk))
            return false;
    }
    return b.atEnd();
}

bool CopyFileForChangeSyncDir::fillUp(const QString &from, const QString &to)
{
    // Only what is missing is copied; nothing at to is replaced or removed.
    if (!gAppPathTaken(to)) {
        QStringList created;
        return copyRecursively(from, to, created);
    }
    if (!gAppIsRealFolder(from) || !gAppIsRealFolder(to))
        return true;
    bool whole = true;
    for (const QString &entry : entriesOf(from))
        whole = fillUp(entry, to + QLatin1Char('/') + QFileInfo(entry).fileName()) && whole;
    // What came back into it changed its time; it gets the copy's again.
    struct stat st {};
    if (::lstat(QFile::encodeName(from).constData(), &st) == 0)
        keepTimesOf(st, to);
    return whole;
}

QStringList CopyFileForChangeSyncDir::uncopyableEntries(const QString &folder, const QString &relative)
{
    QStringList found;
    for (const QString &entry : entriesOf(folder)) {
        const QString name = relative + QFileInfo(entry).fileName();
        struct stat st {};
        if (::lstat(QFile::encodeName(entry).constData(), &st) != 0)
            continue;
        if (!isCopyableType(st.st_mode))
            found << QDir::toNativeSeparators(name);
        else if (S_ISDIR(st.st_mode))
            found << uncopyableEntries(entry, name + QLatin1Char('/'));
    }
    return found;
}

bool CopyFileForChangeSyncDir::copyRecursively(const QString &from, const QString &to, QStringList &created)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(from).constData(), &st) != 0 || !isCopyableType(st.st_mode)) {
        qWarning().noquote() << "sync folder relocation: not copied (no file, folder or link):" << from;
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        const QByteArray text = linkText(from);
        if (text.isEmpty() || ::symlink(text.constData(), QFile::encodeName(to).constData()) != 0)
            return false;
        created << to;
        if (!keepTimesOf(st, to))
            return false;
        countMoved(1, 0);
        return true;
    }
    if (S_ISREG(st.st_mode))
        return copyFile(from, to, st, created);
    if (!QDir().mkdir(to))
        return false;
    created << to;
    for (const QString &entry : entriesOf(from)) {
        if (!copyRecursively(entry, to + QLatin1Char('/') + QFileInfo(entry).fileName(), created))
            return false;
    }
    // Once everything is in it: each entry made in it gave it the time of the move.
    // The names of what it holds on disk, as the files themselves are.
    return keepTimesOf(st, to) && gAppFlushToDisk(to);
}

bool CopyFileForChangeSyncDir::copyFile(const QString &from, const QString &to, const struct stat &original,
                                        QStringList &created)
{
    // Written under its own name, never under a temporary one beside it: a kill half-way then
    // leaves the short copy where the journal's entry says, and nothing of another name.
    QFile source(from);
    QFile copy(to);
    if (!source.open(QIODevice::ReadOnly) || !copy.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    created << to;
    qint64 counted = 0;
    // Asked before every piece: the pieces written so far count as moved.
    const auto countWritten = [&] {
        countMoved(0, copy.pos() - counted);
        counted = copy.pos();
        return false;
    };
    // On disk before anything counts it whole: its original may go next, and a power cut must
    // not leave a short copy that a resumed move takes for moved.
    // Its times with it, or the next run takes every copied file for changed.
    const struct timespec times[2] = {original.st_atim, original.st_mtim};
    if (!gAppCopyContents(source, copy, countWritten) || !copy.flush() || !copy.setPermissions(source.permissions())
        || ::futimens(copy.handle(), times) != 0 || ::fsync(copy.handle()) != 0)
        return false;
    countMoved(1, copy.pos() - counted);
    return true;
}

void CopyFileForChangeSyncDir::removeCreated(const QStringList &created)
{
    // Last made first: a folder is empty again once what was made in it is gone; one that
    // is not keeps what it holds.
    for (auto it = created.crbegin(); it != created.crend(); ++it) {
        const QByteArray native = QFile::encodeName(*it);
        if (gAppIsRealFolder(*it) ? ::rmdir(native.constData()) != 0 : ::unlink(native.constData()) != 0)
            qWarning().noquote() << "sync folder relocation: could not take back" << *it;
    }
}

bool CopyFileForChangeSyncDir::removeEntry(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return !info.exists() && !info.isSymLink() ? true : QFile::remove(path);
}

QVector<QPair<QString, QString>> CopyFileForChangeSyncDir::idsCarried(const QString &from, const QString &to)
{
    QVector<QPair<QString, QString>> pairs;
    const QString before = walkedIdOf(from);
    const QString now = walkedIdOf(to);
    if (!before.isEmpty() && !now.isEmpty() && before != now)
        pairs.append({before, now});
    if (gAppIsRealFolder(from)) {
        for (const QString &entry : entriesOf(from))
            pairs += idsCarried(entry, to + QLatin1Char('/') + QFileInfo(entry).fileName());
    }
    return pairs;
}

bool CopyFileForChangeSyncDir::takeCarriedIds(const QString &newDir)
{
    // Without them the walk would not know the copied items: the move is finished again at
    // the next login.
    const QHash<QString, QString> idNow = _journal->carriedIds();
    if (!idNow.isEmpty() && !UserDatabase(gAppUserDatabasePathOf(newDir)).replaceMetaFileIds(idNow))
        return fail(QStringLiteral("同步盘已移到\"%1\"，但其同步记录无法更新，请重新登录以完成移动")
                        .arg(QDir::toNativeSeparators(newDir)));
    // Taken: the old hidden folder holds the journal alone again.
    _journal->removeCarriedIds();
    return true;
}

void gAppRegisterSyncFolderRelocation()
{
    gAppSetSyncFolderRelocator([](const QString &oldDir, const QString &newDir, QString *error,
                                  const SyncFolderMoveObserver &observer) {
        CopyFileForChangeSyncDir relocation;
        relocation.setNewSyncDir(newDir);
        relocation.setProgressObserver(observer);
        const bool done = relocation.start(oldDir);
        if (!done && error)
            *error = relocation.errorText();
        return done;
    });
    gAppSetSyncFolderMoveMarks(&CopyFileForChangeSyncDir::unfinishedMoveTarget,
                               &CopyFileForChangeSyncDir::removeFinishedJournal);
}
