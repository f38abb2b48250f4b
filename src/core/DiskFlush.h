#pragma once

#include <QString>

// Puts a file's bytes, or a folder's names, on the disk (fsync; with dataOnly, fdatasync:
// the bytes and size without the times); false when it could not, errno then saying why.
bool gAppFlushToDisk(const QString &path, bool dataOnly = false);

// Starts writing the bytes just written at [from, from + size) of the open file fd to the
// disk and returns without waiting for them (sync_file_range): the flush that follows the
// last write then waits only for what came last. Promises nothing by itself; a failure
// shows in that flush.
void gAppStartWriteBack(int fd, qint64 from, qint64 size);
