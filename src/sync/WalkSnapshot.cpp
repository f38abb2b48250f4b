#include "WalkSnapshot.h"

#include "UserDatabase.h"

#include <QDebug>

namespace {

// Ids are looked up in queries of this many ids at most (SQLite allows 999 parameters).
constexpr int kIdsPerQuery = 500;

enum EmptyText : quint8 { EmptyNote = 1, EmptyFileId = 2, EmptyChecksum = 4 };

// A text kept aside: null where it is null or empty (the empty ones are marked by bit).
QString keptAside(const QString &text, quint8 bit, quint8 &emptyTexts)
{
    if (!text.isNull() && text.isEmpty()) {
        emptyTexts |= bit;
        return QString();
    }
    return text;
}

QString restored(const QString &text, quint8 bit, quint8 emptyTexts)
{
    return emptyTexts & bit ? QStringLiteral("") : text;
}

bool isLowerHexDigest(const QString &text)
{
    if (text.size() != 32)
        return false;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f')))
            return false;
    }
    return true;
}

// The id of a text in the form the walker writes; false for any other text.
bool canonicalId(const QString &text, QUuid &id)
{
    if (text.size() != 38)
        return false;
    id = QUuid(text);
    return WalkSnapshot::textOfId(id) == text;
}

} // namespace

QString WalkSnapshot::textOfId(const QUuid &id)
{
    return id.toString().toUpper();
}

bool WalkSnapshot::load(UserDatabase &database, bool allRows)
{
    clear();
    _database = &database;
    _allRows = allRows;
    if (!allRows)
        return true;
    const bool ran = database.visitMetadatas([this](const FSNode &node, quint32 settledTime) {
        const int row = add(node, settledTime);
        index(row);
        if (node.prid.isNull()) {
            _topChildren << row;
        } else {
            auto folder = _childrenByPrid.find(node.prid);
            if (folder == _childrenByPrid.end())
                folder = _childrenByPrid.insert(node.prid, {});
            folder->append(row);
            // One copy of the parent's rid for all its rows.
            _records[row].prid = folder.key();
        }
    });
    _records.squeeze();
    return ran;
}

void WalkSnapshot::clear()
{
    _database = nullptr;
    _records.clear();
    _extras.clear();
    _byId.clear();
    _shadowed.clear();
    _topChildren.clear();
    _childrenByPrid.clear();
    _byRid.clear();
    _lookedUp.clear();
}

int WalkSnapshot::add(const FSNode &node, quint32 settledTime)
{
    QByteArray rid = node.rid.toUtf8();
    if (!_allRows) {
        const auto known = _byRid.constFind(rid);
        if (known != _byRid.constEnd())
            return known.value();
    }
    Record record;
    record.rid = rid;
    record.prid = node.prid;
    record.itemPath = node.item_path.toUtf8();
    record.size = node.file_size;
    record.transferred = node.file_transferred;
    record.revision = node.file_revision;
    record.lastModified = node.last_modified;
    record.settledTime = settledTime;
    record.conflict = qint16(node.file_conflict);
    record.isDir = node.is_dir;
    record.downloaded = node.file_downloaded;
    Extras extras;
    record.hasId = canonicalId(node.fileid, record.id);
    if (!record.hasId)
        extras.fileId = keptAside(node.fileid, EmptyFileId, record.emptyTexts);
    if (isLowerHexDigest(node.file_checksum)) {
        const QByteArray digest = QByteArray::fromHex(node.file_checksum.toLatin1());
        std::copy(digest.cbegin(), digest.cend(), record.md5.begin());
        record.hasMd5 = true;
    } else {
        extras.checksum = keptAside(node.file_checksum, EmptyChecksum, record.emptyTexts);
    }
    extras.note = keptAside(node.note, EmptyNote, record.emptyTexts);
    record.hasExtras = !extras.note.isNull() || !extras.fileId.isNull() || !extras.checksum.isNull();
    const int row = _records.size();
    _records << record;
    if (record.hasExtras)
        _extras.insert(row, extras);
    if (!_allRows)
        _byRid.insert(rid, row);
    return row;
}

void WalkSnapshot::index(int row)
{
    const Record &record = _records.at(row);
    if (!record.hasId)
        return;
    const auto earlier = _byId.find(record.id);
    if (earlier == _byId.end()) {
        _byId.insert(record.id, row);
    } else if (earlier.value() != row) {
        _shadowed.insert(record.id, earlier.value());
        earlier.value() = row;
    }
}

void WalkSnapshot::prefetch(const QVector<QUuid> &ids)
{
    if (_allRows || !_database)
        return;
    QStringList texts;
    for (const QUuid &id : ids) {
        if (!_lookedUp.contains(id)) {
            _lookedUp.insert(id);
            texts << textOfId(id);
        }
    }
    for (int first = 0; first < texts.size(); first += kIdsPerQuery) {
        _database->visitMetadatasByFileIds(texts.mid(first, kIdsPerQuery), [this](const FSNode &node, quint32 settledTime) {
            index(add(node, settledTime));
        });
    }
}

int WalkSnapshot::find(const QUuid &id)
{
    if (!_allRows && !_lookedUp.contains(id))
        prefetch({id});
    return _byId.value(id, -1);
}

QVector<int> WalkSnapshot::children(const QUuid &folderId)
{
    if (!_allRows) {
        QVector<int> rows;
        if (_database) {
            _database->visitMetadatasByFolderFileId(folderId.isNull() ? QString() : textOfId(folderId),
                                                   [this, &rows](const FSNode &node, quint32 settledTime) {
                                                       rows << add(node, settledTime);
                                                   });
        }
        return rows;
    }
    if (folderId.isNull())
        return _topChildren;
    const int folder = _byId.value(folderId, -1);
    if (folder < 0)
        return {};
    QList<int> folders = _shadowed.values(folderId);
    if (folders.isEmpty())
        return _childrenByPrid.value(QString::fromUtf8(_records.at(folder).rid));
    // Several rows carry the folder's id: the rows below any of them, in table order.
    folders << folder;
    QVector<int> rows;
    for (int each : qAsConst(folders))
        rows << _childrenByPrid.value(QString::fromUtf8(_records.at(each).rid));
    std::sort(rows.begin(), rows.end());
    return rows;
}

FSNode WalkSnapshot::node(int index) const
{
    const Record &record = _records.at(index);
    const Extras extras = record.hasExtras ? _extras.value(index) : Extras();
    FSNode node;
    node.rid = QString::fromUtf8(record.rid);
    node.prid = record.prid;
    node.fileid = fileIdText(index);
    node.item_path = QString::fromUtf8(record.itemPath);
    node.note = restored(extras.note, EmptyNote, record.emptyTexts);
    node.is_dir = record.isDir;
    node.file_revision = record.revision;
    node.file_size = record.size;
    node.file_checksum = checksum(index);
    node.file_conflict = record.conflict;
    node.last_modified = record.lastModified;
    node.file_downloaded = record.downloaded;
    node.file_transferred = record.transferred;
    return node;
}

QString WalkSnapshot::checksum(int index) const
{
    const Record &record = _records.at(index);
    if (record.hasMd5)
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(record.md5.data()), int(record.md5.size())).toHex());
    return restored(record.hasExtras ? _extras.value(index).checksum : QString(), EmptyChecksum, record.emptyTexts);
}

QString WalkSnapshot::fileIdText(int index) const
{
    const Record &record = _records.at(index);
    return record.hasId ? textOfId(record.id) : restored(_extras.value(index).fileId, EmptyFileId, record.emptyTexts);
}

bool WalkSnapshot::isConfirmed(int index) const
{
    const Record &record = _records.at(index);
    return !record.isDir && record.settledTime != 0 && record.settledTime == record.lastModified && record.hasMd5;
}
