#pragma once

#include "LocalItemStamp.h"

#include <QMap>
#include <QMetaType>
#include <QString>

struct FSNode;

// Keyed by fileid, item_path or rid depending on the query or walk that made it.
using FSNodeMap = QMap<QString, FSNode>;
// The same map, under the name the walker's modified files travel with.
using FSFileMap = FSNodeMap;

// One item of the sync folder as the snapshot, progress and unsynced tables hold it, as the
// walker found it or as the server described it. A plain value: copies share their strings
// and child maps until one side changes.
struct FSNode
{
    FSNode();
    // Reads nothing from the disk; the caller fills in the rest.
    FSNode(const QString &itemPath, bool isDir);

    QString id;
    QString rid;
    QString prid;
    QString fileid;
    QString item_path;
    QString old_item_path;
    QString note;
    QString cache_path;
    bool is_dir = false;
    int file_revision = 0;
    qint64 file_size = 0;
    qint64 file_transferred = 0;
    QString file_checksum;
    int file_conflict = 0;
    bool file_downloaded = true;
    quint32 last_modified = 0;
    // The snapshot's stamp of the item on disk as the sync last left or found it; null where
    // it is not known (the walk then compares size and time, and reads the content).
    LocalItemStamp stamp;
    int upordown = 0;
    int state = 0;
    QString block_list;
    // Last transfer-speed sample (seconds since 1970) and the smoothed speed in bytes per
    // second of a pending sync transfer; never stored. The pending sync list also reads the
    // time as when it appended (or read) the row, until its first sample.
    quint32 speed_time = 0;
    quint32 speed = 0;
    // The content of a folder the walker found new, keyed by item path: each child carries
    // its own descendants. Records read from the database have none.
    FSNodeMap child_dirs;
    FSNodeMap child_files;
};

Q_DECLARE_METATYPE(FSNode)
Q_DECLARE_METATYPE(FSNodeMap)
