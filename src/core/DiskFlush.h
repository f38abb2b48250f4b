#pragma once

#include <QString>

#include <QSet>

// Puts a file's bytes, or a folder's names, on the disk (fsync; with dataOnly, fdatasync:
// the bytes and size without the times); false when it could not, errno then saying why.
bool gAppFlushToDisk(const QString &path, bool dataOnly = false);

// Flushes each folder once, before rows that name what they hold are committed; false at the
// first that did not reach the disk (logged, errno saying why).
bool gAppFlushFolders(const QSet<QString> &folders);
