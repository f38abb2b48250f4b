#pragma once

#include "FSNode.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVector>

#include <array>

class UserDatabase;

// The snapshot rows as the folder walker looks them up, in a compact form: a few dozen bytes
// per row instead of a full FSNode in a map of text keys. Rows are found by the file id of an
// item on disk (the row last in table order when several carry it) and by folder.
//
// A full walk loads every row at once. A walk of a few folders loads only what it meets:
// the rows below each folder it lists and the rows carrying the ids found there, so its cost
// follows the folders walked, not the size of the snapshot.
class WalkSnapshot
{
public:
    // All rows now (true), or each on demand (false).
    bool load(UserDatabase &database, bool allRows);
    void clear();

    // The row carrying the id of an item on disk; -1 when none.
    int find(const QUuid &id);
    bool contains(const QUuid &id) { return find(id) >= 0; }
    // Looks the ids up in few queries ahead of find (rows loaded on demand only).
    void prefetch(const QVector<QUuid> &ids);
    // The rows below the top folder (a null id) or below the folder rows carrying the id.
    QVector<int> children(const QUuid &folderId);

    // The row as a full record.
    FSNode node(int index) const;
    // The text form of the row's file id: "{…}" in capitals, or what the row holds otherwise.
    QString fileIdText(int index) const;
    // Whether the row's id has the form of an item's id on disk (id then gives it).
    bool hasId(int index) const { return _records.at(index).hasId; }
    QUuid id(int index) const { return _records.at(index).id; }
    QString rid(int index) const { return QString::fromUtf8(_records.at(index).rid); }
    QString checksum(int index) const;
    bool isDir(int index) const { return _records.at(index).isDir; }
    bool isDownloaded(int index) const { return _records.at(index).downloaded; }
    int conflict(int index) const { return _records.at(index).conflict; }
    qint64 size(int index) const { return _records.at(index).size; }
    quint32 lastModified(int index) const { return _records.at(index).lastModified; }
    QString itemPath(int index) const { return QString::fromUtf8(_records.at(index).itemPath); }
    // A settled read confirmed the row's size, time and checksum: a file that still shows
    // that size and time holds that content, as any later write dates it later.
    bool isConfirmed(int index) const;
    int size() const { return _records.size(); }

    // The text form of an item's id on disk, as the records keep it.
    static QString textOfId(const QUuid &id);

private:
    struct Record
    {
        QUuid id; // where hasId; otherwise the row's id text is in _extras
        QByteArray rid;
        QString prid; // shared with the rows of the same folder
        QByteArray itemPath;
        std::array<uchar, 16> md5{}; // the checksum where it is 32 lower-case hex digits
        qint64 size = 0;
        qint64 transferred = 0;
        qint32 revision = 0;
        quint32 lastModified = 0;
        quint32 settledTime = 0;
        qint16 conflict = 0;
        bool isDir = false;
        bool downloaded = true;
        bool hasId = false;
        bool hasMd5 = false;
        bool hasExtras = false;
        // Texts the row holds empty (not null), by bit: note, file id, checksum.
        quint8 emptyTexts = 0;
    };
    // What few rows carry: a note, an id or checksum not of the usual form.
    struct Extras
    {
        QString note;
        QString fileId;
        QString checksum;
    };

    int add(const FSNode &node, quint32 settledTime);
    void index(int row);
    bool loadRows(bool ran);

    UserDatabase *_database = nullptr;
    bool _allRows = true;
    QVector<Record> _records;
    QHash<int, Extras> _extras;
    QHash<QUuid, int> _byId;
    // Rows whose id a later row carries too.
    QMultiHash<QUuid, int> _shadowed;
    QVector<int> _topChildren;
    QHash<QString, QVector<int>> _childrenByPrid;
    // On demand: the rows loaded (by rid) and the ids looked up.
    QHash<QByteArray, int> _byRid;
    QSet<QUuid> _lookedUp;
};
