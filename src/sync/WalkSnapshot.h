#pragma once

#include "FSNode.h"
#include "UserDatabase.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVector>

#include <array>

// The snapshot rows as the folder walker looks them up, in a compact form: what telling a
// changed item from an unchanged one needs (some 80 bytes per row besides the path and
// rid), found by the file id of an item on disk (the row last in table order where several
// carry it) and by folder. The rest of a row is read when an item is reported.
//
// A full walk loads every row at once. A walk of a few folders loads only what it meets:
// the rows below each folder it lists and the rows carrying the ids found there, so its cost
// follows the folders walked, not the size of the snapshot.
class WalkSnapshot
{
public:
    // All rows now (true), or each on demand (false). The database serves the walk.
    bool load(UserDatabase &database, bool allRows);
    void clear();

    // The row carrying the id of an item on disk; -1 when none.
    int find(const QUuid &id);
    bool contains(const QUuid &id) { return find(id) >= 0; }
    // Looks the ids up in few queries ahead of find (rows loaded on demand only).
    void prefetch(const QVector<QUuid> &ids);
    // The rows below the top folder (a null id) or below the folder rows carrying the id.
    QVector<int> children(const QUuid &folderId);

    // Every row is loaded, so hasDuplicates knows of every id that several rows carry.
    bool isComplete() const { return _allRows; }
    bool hasDuplicates(const QUuid &id) const { return _shadowed.contains(id); }
    // The row as the database holds it now (as it was loaded where it is gone).
    FSNode node(int index) const;
    // Whether the row's id has the form of an item's id on disk (id then gives it).
    bool hasId(int index) const { return _records.at(index).hasId; }
    QUuid id(int index) const { return _records.at(index).id; }
    // The row's file id as text: "{…}" in capitals, or what the row holds otherwise.
    QString fileIdText(int index) const;
    QString rid(int index) const { return QString::fromUtf8(ridBytes(index)); }
    QString itemPath(int index) const;
    // itemPath(index) == path, without making the row's path a string.
    bool isAtPath(int index, const QString &path) const;
    bool isDir(int index) const { return _records.at(index).isDir; }
    bool isDownloaded(int index) const { return _records.at(index).downloaded; }
    int conflict(int index) const { return _records.at(index).conflict; }
    qint64 size(int index) const { return _records.at(index).size; }
    quint32 lastModified(int index) const { return _records.at(index).lastModified; }
    // A settled read confirmed the row's size, time and checksum: a file that still shows
    // that size and time holds that content, as any later write dates it later.
    bool isConfirmed(int index) const { return _records.at(index).confirmed; }
    // The checksum the row records (32 lower-case hex digits where it has one).
    QString checksum(int index) const;
    // Whether the row keeps a stamp of the file on disk (then size and whole seconds are never
    // trusted to tell an unchanged file).
    bool hasStamp(int index) const { return _records.at(index).stampInode != 0; }
    // The row's stamp where it was taken of the content the row records (its size and second);
    // null otherwise.
    LocalItemStamp stampOfRecordedContent(int index) const;

    // The text form of an item's id on disk, as the rows keep it.
    static QString textOfId(const QUuid &id);

private:
    struct Record
    {
        QUuid id; // where hasId; otherwise the row's id text is in _otherIds
        QString prid; // shared with the rows of the same folder
        // rid and item path: UTF-8 bytes in _text
        quint32 ridAt = 0;
        quint32 ridSize = 0;
        quint32 pathAt = 0;
        quint32 pathSize = 0;
        qint64 size = 0;
        quint32 lastModified = 0;
        qint16 conflict = 0;
        bool hasId = false;
        bool isDir = false;
        bool downloaded = true;
        bool confirmed = false;
        bool hasMd5 = false; // the checksum is 32 lower-case hex digits, kept as bytes
        bool stampOfRecordedContent = false;
        std::array<uchar, 16> md5{};
        quint64 stampInode = 0;
        qint64 stampWriteNs = 0;
    };

    int add(const UserDatabase::WalkRow &row);
    // Borrowed from _text: valid until the next row is added.
    QByteArray ridBytes(int index) const;
    void index(int row);

    UserDatabase *_database = nullptr;
    bool _allRows = true;
    QVector<Record> _records;
    QByteArray _text;
    // The ids of rows whose id is not of the form of an item's id on disk ("", "0", …).
    QHash<int, QByteArray> _otherIds;
    QHash<QUuid, int> _byId;
    // Rows whose id a later row carries too.
    QMultiHash<QUuid, int> _shadowed;
    QVector<int> _topChildren;
    QHash<QString, QVector<int>> _childrenByPrid;
    // On demand: the rows loaded (by rid) and the ids looked up.
    QHash<QString, int> _byRid;
    QSet<QUuid> _lookedUp;
};
