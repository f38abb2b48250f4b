#pragma once

#include <QList>
#include <QString>

class FileTransferTaskQueue;

// A folder of files through the user's transfer queue the way the benchmarks measure it:
// up as one folder upload (the tree in one request, a checksum per file, one queued upload
// per file), down as one queued download per file. Each step runs the event loop until every
// file has ended (an hour at most) and checks what arrived, outside the timing.
namespace QueueFolderRoundTrip {

struct File
{
    QString path; // relative to the folder, "/" between names
    qint64 size = 0;
    QString md5;
    QString rid; // set by upload()
};

struct Times
{
    qint64 handOverMs = -1; // from the start until the queue took the last file
    qint64 upMs = 0;
    qint64 downMs = 0;
};

// Uploads the folder root (holding every file at root/path) into the server folder;
// true when every file arrived. Sets each file's rid.
bool upload(FileTransferTaskQueue &queue, const QString &root, const QString &serverFolderId, QList<File> &files,
            Times &times);
// Downloads every uploaded file into downRoot/path; true when each arrived with its MD5.
bool download(FileTransferTaskQueue &queue, const QString &downRoot, const QList<File> &files, Times &times);

} // namespace QueueFolderRoundTrip
