#pragma once

#include <QMap>
#include <QMetaType>
#include <QString>

// One item of the sync folder as the snapshot, progress and unsynced tables hold it.
struct FSNode
{
    FSNode();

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
    int upordown = 0;
    int state = 0;
    QString block_list;
};

// Keyed by fileid, item_path or rid depending on the query that made it.
using FSNodeMap = QMap<QString, FSNode>;
using FSFileMap = FSNodeMap;

Q_DECLARE_METATYPE(FSNode)
Q_DECLARE_METATYPE(FSNodeMap)
