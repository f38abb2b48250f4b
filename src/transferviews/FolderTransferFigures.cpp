/*
 * Keeps running sums over a folder's files so that a report needs one lookup instead of a walk
 * through the folder. take and forget both change the sums through count, which keeps them in step
 * with _files.
 */
#include "FolderTransferFigures.h"

void FolderTransferFigures::load(const FileTransferTaskList &stored)
{
    for (const FileTransferTask &file : stored)
        take(file);
}

void FolderTransferFigures::take(const FileTransferTask &file)
{
    const File figures{file.file_size, file.file_transferred, file.state == FileTransferTask::Done};
    if (FileTransferTask::isFinishedState(file.state))
        _lastEnd = qMax(_lastEnd, file.endTime());
    const auto known = _files.find(file.id);
    if (known == _files.end()) {
        _files.insert(file.id, figures);
        _created = file.created;
    } else {
        // The old figures leave before the new ones enter: a file going from 40 to 70 bytes adds
        // 30 to _transferred.
        count(known.value(), -1);
        known.value() = figures;
    }
    count(figures, 1);
}

void FolderTransferFigures::forget(const QString &fileId)
{
    const auto known = _files.find(fileId);
    if (known == _files.end())
        return;
    // Counted out before the erase makes known invalid. _created and _lastEnd are not rolled back.
    count(known.value(), -1);
    _files.erase(known);
}

void FolderTransferFigures::count(const File &file, int sign)
{
    _size += sign * file.size;
    _transferred += sign * file.transferred;
    _doneBytes += file.done ? sign * file.size : 0;
}
