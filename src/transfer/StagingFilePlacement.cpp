#include "StagingFilePlacement.h"

#include "ExpectedLocalChanges.h"
#include "FileSystemHelpers.h"
#include "FileSystemInfo.h"
#include "MoveFileOverride.h"
#include "SessionServices.h"
#include "SyncNameFilter.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

std::mutex gBeforeCopyMutex;
std::function<void(const QString &, const QString &)> gBeforeCopy;
std::mutex gBeforePlaceMutex;
std::function<void(const QString &)> gBeforePlace;

bool statOf(const QString &path, struct stat &info)
{
    return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

bool isSameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The device of the folder the target goes into, or of its nearest existing parent.
bool folderDevice(const QString &target, dev_t &device)
{
    const QString folder = FileSystemInfo::nearestExisting(QFileInfo(target).absolutePath());
    struct stat info;
    if (folder.isEmpty() || !statOf(folder, info))
        return false;
    device = info.st_dev;
    return true;
}

} // namespace

StagingFilePlacement::StagingFilePlacement(const QString &stagingPath, const QString &wanted, const QString &ownName,
                                           bool keepTakenName, const QString &verifiedMd5, qint64 size)
    : _stagingPath(stagingPath)
    , _wanted(wanted)
    , _ownName(ownName)
    , _keepTakenName(keepTakenName)
    , _verifiedMd5(verifiedMd5)
    , _size(size)
    , _finalPath(wanted)
{
}

StagingFilePlacement::~StagingFilePlacement()
{
    // A copy made for a placement that never happened is nobody's.
    if (!_copyPath.isEmpty())
        QFile::remove(_copyPath);
}

void StagingFilePlacement::setBeforeCopy(std::function<void(const QString &, const QString &)> hook)
{
    std::lock_guard<std::mutex> lock(gBeforeCopyMutex);
    gBeforeCopy = std::move(hook);
}

void StagingFilePlacement::setBeforePlace(std::function<void(const QString &)> hook)
{
    std::lock_guard<std::mutex> lock(gBeforePlaceMutex);
    gBeforePlace = std::move(hook);
}

bool StagingFilePlacement::isSlow() const
{
    struct stat staging;
    struct stat target;
    if (!statOf(_stagingPath, staging))
        return false;
    if (statOf(_wanted, target) && !isSameFile(staging, target) && S_ISREG(target.st_mode) && target.st_size == _size)
        return true;
    if (_ownName != _wanted && statOf(_ownName, target) && S_ISREG(target.st_mode) && target.st_size == _size)
        return true;
    dev_t device = 0;
    return folderDevice(_wanted, device) && device != staging.st_dev;
}

void StagingFilePlacement::prepare()
{
    const QString folder = QFileInfo(_wanted).absolutePath();
    // Folders made for a download of the sync are the engine's own changes.
    ExpectedLocalChanges::Step making;
    if (const SessionServices *session = SessionServices::installed())
        making = ExpectedLocalChanges::beforeMakingFolders(session->syncDirPath(), folder);
    if (!QDir().mkpath(folder)) {
        ExpectedLocalChanges::stepFailed(making);
        _errorText = QStringLiteral("the folder of %1 cannot be made").arg(_wanted);
        return;
    }
    struct stat staging;
    if (!statOf(_stagingPath, staging) || !S_ISREG(staging.st_mode)) {
        _errorText = QStringLiteral("the staging file %1 is gone").arg(_stagingPath);
        return;
    }
    // A copy an earlier attempt left beside the target (killed while it was written, before
    // its rename, or after it became the target's second name) is nobody's: the file it stood
    // for is the staging file, the placed one, or fetched again.
    QFile::remove(copyPathFor(_stagingPath, _wanted));
    if (_ownName != _wanted)
        QFile::remove(copyPathFor(_stagingPath, _ownName));
    struct stat target;
    const bool taken = statOf(_wanted, target);
    // A staging file with another name was placed before (a run killed before it recorded
    // so): it gets no further name, wherever the first one is now.
    if (staging.st_nlink > 1 || (taken && (isSameFile(staging, target) || holdsVerifiedContent(_wanted)))) {
        takeAsPlacedAt(_wanted);
        return;
    }
    // Bound for a free name: the download may be at its own name already (placed there by an
    // earlier attempt).
    if (_ownName != _wanted && holdsVerifiedContent(_ownName)) {
        takeAsPlacedAt(_ownName);
        return;
    }
    if (_cancelled) {
        _errorText = QStringLiteral("cancelled");
        return;
    }
    if (taken && _keepTakenName)
        _finalPath = gAppFreeFileName(_ownName);
    dev_t device = 0;
    if (folderDevice(_finalPath, device) && device != staging.st_dev && !copyBesideTarget())
        return;
    _prepared = true;
}

void StagingFilePlacement::avoidNames(const QSet<QString> &promised)
{
    if (_prepared && !_alreadyPlaced && _keepTakenName && promised.contains(_finalPath))
        _finalPath = gAppFreeFileName(_ownName, promised);
}

void StagingFilePlacement::takeAsPlacedAt(const QString &path)
{
    _finalPath = path;
    _alreadyPlaced = true;
    _prepared = true;
}

bool StagingFilePlacement::holdsVerifiedContent(const QString &path) const
{
    struct stat info;
    if (_verifiedMd5.isEmpty() || !statOf(path, info) || !S_ISREG(info.st_mode) || info.st_size != _size)
        return false;
    return QString::fromLatin1(gAppFileChecksum(path)).compare(_verifiedMd5, Qt::CaseInsensitive) == 0;
}

QString StagingFilePlacement::copyPathFor(const QString &stagingPath, const QString &target)
{
    return gAppPlacementCopyPath(stagingPath, target);
}

// The copy goes beside the target under a hidden name of its own, on the target's file
// system, so that place() only renames it: the target is the old file or the whole new one.
// The name comes from the staging file's, so that a copy an earlier attempt left behind (a
// kill in the middle) is the one this attempt writes over, not one more beside it.
bool StagingFilePlacement::copyBesideTarget()
{
    const QString copyPath = copyPathFor(_stagingPath, _finalPath);
    {
        std::lock_guard<std::mutex> lock(gBeforeCopyMutex);
        if (gBeforeCopy)
            gBeforeCopy(_stagingPath, _finalPath);
    }
    QFile::remove(copyPath);
    QFile in(_stagingPath);
    QFile out(copyPath);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        _errorText = QStringLiteral("cannot copy %1 to %2").arg(_stagingPath, copyPath);
        return false;
    }
    _copyPath = copyPath;
    const bool copied = gAppCopyContents(in, out, [this] { return _cancelled.load(); });
    if (copied && out.flush() && ::fsync(out.handle()) == 0)
        return true;
    _errorText = _cancelled ? QStringLiteral("cancelled") : out.errorString();
    out.close();
    QFile::remove(std::exchange(_copyPath, {}));
    return false;
}

bool StagingFilePlacement::place()
{
    if (_placeTried)
        return _placed;
    _placeTried = true;
    if (!_prepared)
        return false;
    if (_alreadyPlaced) {
        _placed = true;
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(gBeforePlaceMutex);
        if (gBeforePlace)
            gBeforePlace(_finalPath);
    }
    _placed = _copyPath.isEmpty() ? makeSecondName() : moveCopyInPlace();
    return _placed;
}

bool StagingFilePlacement::moveCopyInPlace()
{
    const QByteArray copy = QFile::encodeName(_copyPath);
    const QByteArray destination = QFile::encodeName(_finalPath);
    // A free name must stay free until the copy takes it: a file that came there meanwhile
    // is someone else's. Where hard links are not to be had, the copy is renamed onto it.
    if (_keepTakenName && ::link(copy.constData(), destination.constData()) == 0) {
        QFile::remove(std::exchange(_copyPath, {}));
        return true;
    }
    if (_keepTakenName && errno == EEXIST) {
        _errorText = QStringLiteral("%1 was taken meanwhile").arg(_finalPath);
        _nameTaken = true;
        QFile::remove(std::exchange(_copyPath, {}));
        return false;
    }
    // The copy takes the target's name without becoming a name of the staging file: the
    // staging file goes first, so that a resume after a kill finds none and takes a file at
    // the target for the user's unless it holds the download (a staging file kept until the
    // row says done would be placed again, over an edit of the copy).
    QFile::remove(_stagingPath);
    if (::rename(copy.constData(), destination.constData()) == 0) {
        _copyPath.clear();
        return true;
    }
    _errorText = systemError(errno);
    QFile::remove(std::exchange(_copyPath, {}));
    return false;
}

bool StagingFilePlacement::makeSecondName()
{
    const QByteArray source = QFile::encodeName(_stagingPath);
    const QByteArray destination = QFile::encodeName(_finalPath);
    // A free name becomes a second name of the staging file: the staging name stays until
    // the row says done, and a kill in between finds the file placed.
    if (::link(source.constData(), destination.constData()) == 0)
        return true;
    const int linkError = errno;
    // A name chosen free and taken since is someone else's file: it is kept.
    if (linkError == EEXIST && _keepTakenName) {
        _errorText = QStringLiteral("%1 was taken meanwhile").arg(_finalPath);
        _nameTaken = true;
        return false;
    }
    // A taken name is replaced in one step; a file system without hard links is renamed onto.
    if (::rename(source.constData(), destination.constData()) == 0)
        return true;
    if (errno != EXDEV) {
        _errorText = systemError(errno);
        return false;
    }
    // Another mount of the same file system: the copy is made now, it could not be foreseen.
    return copyBesideTarget() && moveCopyInPlace();
}
