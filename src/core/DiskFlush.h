#pragma once

#include <QString>

// Puts a file's bytes, or a folder's names, on the disk (fsync); false when it could not,
// errno then saying why.
bool gAppFlushToDisk(const QString &path);
