/*
 * Times a set of files through a transfer queue, one function per direction. Both collect the
 * queue's finish signals in a hash keyed by local path, run the event loop until it has an entry
 * for as many paths as there are files, read the clock, and then check file by file. Upload must
 * come first on the same list, since download asks for each file by the rid it stored.
 */
#include "QueueFolderRoundTrip.h"

#include "DirTransferUp.h"
#include "EventLoopWait.h"
#include "FileTransferTaskQueue.h"
#include "TransferTestKit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>

#include <cstdio>

namespace {

// One limit for the whole batch, 3,600,000 ms, not for each file.
constexpr int kWaitMs = 60 * 60 * 1000;

} // namespace

bool QueueFolderRoundTrip::upload(FileTransferTaskQueue &queue, const QString &root, const QString &serverFolderId,
                                  QList<File> &files, Times &times)
{
    QHash<QString, FileTransferTask> uploaded;
    QObject connections; // made after the hash, so its connection ends first
    // Finishes are recorded whatever their state, and a repeated path replaces its entry, so it
    // does not end the wait early.
    QObject::connect(&queue, &FileTransferTaskQueue::uploadFinish, &connections,
                     [&uploaded](const FileTransferTask &task) { uploaded.insert(task.path, task); });
    DirTransferUp up;
    EventLoopWait wait;
    wait.wakeOn(&queue, &FileTransferTaskQueue::uploadFinish);
    QElapsedTimer clock;
    // Leaves handOverMs as the caller had it if the signal never comes.
    QObject::connect(&up, &DirTransferUp::allInTransferQueue, [&times, &clock](int) { times.handOverMs = clock.elapsed(); });
    clock.start();
    up.uploadToMyDisk(root, serverFolderId, QStringLiteral("-1"), 1, QString(), QString());
    const int count = files.size();
    const bool ended = wait.until([&] { return uploaded.size() >= count; }, kWaitMs);
    times.upMs = clock.elapsed();
    int failed = 0;
    for (File &file : files) {
        // The key must equal the path the queue reports; a file without an entry gets a default
        // task, and its rid is overwritten from that.
        const FileTransferTask task = uploaded.value(root + QLatin1Char('/') + file.path);
        file.rid = task.rid;
        failed += task.state == FileTransferTask::Done ? 0 : 1;
    }
    if (!ended || failed > 0) {
        std::fprintf(stderr, "queue upload: %d of %d files did not arrive\n", count - int(uploaded.size()) + failed, count);
        return false;
    }
    return true;
}

bool QueueFolderRoundTrip::download(FileTransferTaskQueue &queue, const QString &downRoot, const QList<File> &files,
                                    Times &times)
{
    QHash<QString, FileTransferTask> downloaded;
    QObject connections; // made after the hash, so its connection ends first
    QObject::connect(&queue, &FileTransferTaskQueue::downloadFinish, &connections,
                     [&downloaded](const FileTransferTask &task) { downloaded.insert(task.path, task); });
    EventLoopWait wait;
    wait.wakeOn(&queue, &FileTransferTaskQueue::downloadFinish);
    // The folders are there before the clock starts, as the reference's are.
    QList<QFileInfo> targets;
    for (const File &file : files) {
        targets.append(QFileInfo(downRoot + QLatin1Char('/') + file.path));
        QDir().mkpath(targets.last().path());
    }
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < files.size(); ++i) {
        const QFileInfo &target = targets.at(i);
        // All downloads are requested before the event loop is entered, so the time covers the
        // requests too.
        queue.downloadFileFromSyncDisk(files.at(i).rid, target.fileName(), files.at(i).size, QStringLiteral("1"),
                                       target.path());
    }
    const int count = files.size();
    const bool ended = wait.until([&] { return downloaded.size() >= count; }, kWaitMs);
    times.downMs = clock.elapsed();
    int wrong = 0;
    for (const File &file : files) {
        const QString path = downRoot + QLatin1Char('/') + file.path;
        // The MD5 is computed only when the task is Done. Of 100 files, one in another state and
        // one with different bytes make wrong 2.
        wrong += downloaded.value(path).state == FileTransferTask::Done && TransferFiles::md5Of(path) == file.md5 ? 0 : 1;
    }
    if (!ended || wrong > 0) {
        std::fprintf(stderr, "queue download: %d of %d files wrong or missing\n", wrong, count);
        return false;
    }
    return true;
}
