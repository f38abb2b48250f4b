#pragma once

#include "FileTransferTask.h"

#include <QHash>
#include <QString>

// What a folder transfer's row shows of all its files, listed or not: how many there are, their
// size, the bytes stored as transferred and the size of the finished ones. Read from the table
// once, when the row is made, then kept as the queue reports the files, so a report costs the
// same however large the folder is.
class FolderTransferFigures
{
public:
    // The folder's files as stored.
    void load(const FileTransferTaskList &stored);
    // A file's latest record (stored or reported), new to the folder or not.
    void take(const FileTransferTask &file);
    // A file whose row went from the table.
    void forget(const QString &fileId);

    bool isEmpty() const { return _files.isEmpty(); }
    int fileCount() const { return _files.size(); }
    qint64 size() const { return _size; }
    qint64 transferred() const { return _transferred; }
    qint64 doneBytes() const { return _doneBytes; }
    // The creation time of the file that joined the folder last.
    quint32 created() const { return _created; }
    // The latest end among its ended files (0: none has ended).
    quint32 lastEnd() const { return _lastEnd; }

private:
    struct File
    {
        qint64 size = 0;
        qint64 transferred = 0;
        bool done = false;
    };
    void count(const File &file, int sign);

    QHash<QString, File> _files;
    qint64 _size = 0;
    qint64 _transferred = 0;
    qint64 _doneBytes = 0;
    quint32 _created = 0;
    quint32 _lastEnd = 0;
};
