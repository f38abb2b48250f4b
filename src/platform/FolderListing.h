#pragma once

#include "FileStatus.h"

#include <QByteArray>
#include <QUuid>
#include <QVector>

// The entries of one folder with their status, read with one getdents pass and one statx per
// entry relative to the open folder (no path is resolved again for each entry).
class FolderListing
{
public:
    struct Entry
    {
        QByteArray name; // in the file system's encoding
        FileStatus status; // of the entry itself, a symbolic link not followed
        QUuid id; // the file id where the lister was asked for it, null otherwise
    };

    // Every entry but "." and "..", hidden ones included, in no order. False (and no entries)
    // when the folder cannot be listed and its entries examined: not a folder, or not
    // readable and searchable. A symbolic link at the path is listed through only where
    // throughLink says so (the sync folder's own path may be one; nothing below it is).
    static bool list(const QByteArray &nativeFolder, QVector<Entry> &entries, bool throughLink = false);
};
