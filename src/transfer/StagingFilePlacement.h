#pragma once

#include <QSet>
#include <QString>

#include <atomic>
#include <functional>

// A verified staging file on its way to its target. prepare() does what takes time, on any
// thread and before the write transaction: it makes the target's folder, hashes a target
// that may hold the same content already (which then counts as placed), chooses a free name
// where a taken one is to be kept, and copies the file beside the target when the target
// lies on another file system. place() then makes the one step that puts it there: a second
// name of the staging file where the name is free, a rename that replaces the target, or
// the rename of the prepared copy. The caller records finalPath() before place() runs, so a
// run killed right after place() finds where the file went.
class StagingFilePlacement
{
public:
    // wanted: the target, or the final path an earlier attempt recorded. keepTakenName: a file
    // there that is not the download is kept, and the first free name beside the download's
    // own name (ownName: "a.txt" → "a (2).txt") is used instead. A file at the own name that
    // holds the verified content counts as the download placed there.
    StagingFilePlacement(const QString &stagingPath, const QString &wanted, const QString &ownName,
                         bool keepTakenName, const QString &verifiedMd5, qint64 size);
    ~StagingFilePlacement();
    StagingFilePlacement(const StagingFilePlacement &) = delete;
    StagingFilePlacement &operator=(const StagingFilePlacement &) = delete;

    // Whether prepare() reads or copies a file (and so belongs on a worker thread).
    bool isSlow() const;
    void prepare();
    // Stops a copy or a hash under way; prepare() then fails.
    void cancel() { _cancelled = true; }

    bool isPrepared() const { return _prepared; }
    // Names promised to other downloads that are placed by the same commit, not yet on the
    // disk: where a taken name is kept, a finalPath() among them gives way to the first name
    // free of the files there and of these. Between prepare() and place().
    void avoidNames(const QSet<QString> &promised);
    // Nothing is to be made: the target is the staging file or holds its content already.
    bool isAlreadyPlaced() const { return _alreadyPlaced; }
    QString finalPath() const { return _finalPath; }
    // Why it failed (prepare or place), for the log.
    QString errorText() const { return _errorText; }

    // Puts the file at finalPath(); true when it is there. Done once: a second call (the
    // commit that recorded the first failed) answers the first call's result.
    bool place();
    bool isPlaced() const { return _placed; }
    // place() found the free name taken by a file that came there after prepare(): the
    // download is not placed, and is to be prepared again for the next free name.
    bool lostItsName() const { return _nameTaken; }

    // The hidden name beside the target under which a copy onto another file system is made.
    static QString copyPathFor(const QString &stagingPath, const QString &target);
    // A seam for tests: runs on the preparing thread before a copy onto another file system.
    static void setBeforeCopy(std::function<void(const QString &from, const QString &to)> hook);
    // A seam for tests: runs in place() right before the file takes its name at target.
    static void setBeforePlace(std::function<void(const QString &target)> hook);

private:
    // Nothing to make: the download is at path already.
    void takeAsPlacedAt(const QString &path);
    bool holdsVerifiedContent(const QString &path) const;
    bool copyBesideTarget();
    bool makeSecondName();
    bool moveCopyInPlace();

    const QString _stagingPath;
    const QString _wanted;
    const QString _ownName;
    const bool _keepTakenName;
    const QString _verifiedMd5;
    const qint64 _size;

    QString _finalPath;
    // A copy on the target's file system, renamed into place by place().
    QString _copyPath;
    QString _errorText;
    bool _prepared = false;
    bool _alreadyPlaced = false;
    bool _placeTried = false;
    bool _placed = false;
    bool _nameTaken = false;
    std::atomic<bool> _cancelled{false};
};
