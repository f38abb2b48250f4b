/*
 * Keeps the snapshot rows as packed records: rids and paths lie end to end in one byte array, ids
 * and MD5 checksums are held as 16 bytes where their text has the expected form. load() comes
 * first and either reads the whole table, filling the id and folder tables as it goes, or just
 * notes the database. In the second case prefetch(), find() and children() query for what they are
 * asked, and add() keeps a row met twice under its first number. Those row numbers are what the
 * accessors take, until the next clear() or load().
 */
#include "WalkSnapshot.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace {

// Ids are looked up in queries of this many ids at most (SQLite allows 999 parameters).
constexpr int kIdsPerQuery = 500;

// Capitals give -1: checksum() writes the bytes back in lower case, so a digest in capitals would
// come back as a different text.
int lowerHexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The bytes of an MD5 digest written as 32 lower-case hex digits; false for any other text.
bool digestBytes(const QByteArray &text, std::array<uchar, 16> &bytes)
{
    if (text.size() != 32)
        return false;
    for (int at = 0; at < 16; ++at) {
        const int high = lowerHexValue(text.at(2 * at));
        const int low = lowerHexValue(text.at(2 * at + 1));
        if (high < 0 || low < 0)
            return false;
        // The digits "a3" give 10 * 16 + 3 = 163.
        bytes[size_t(at)] = uchar(high * 16 + low);
    }
    return true;
}

// Small letters give -1, as textOfId() writes capitals; an id in small letters is kept as text
// instead and comes back unchanged.
int upperHexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The id of a text in the form the walker writes ("{8-4-4-4-12}", capitals); false for any
// other text.
bool canonicalId(const QByteArray &text, QUuid &id)
{
    if (text.size() != 38 || text.at(0) != '{' || text.at(37) != '}')
        return false;
    uchar bytes[16];
    int count = 0;
    for (int at = 1; at < 37;) {
        // The dashes of the 8-4-4-4-12 groups, counted with the opening brace at 0. The groups
        // have even lengths, so a pair of digits does not straddle a dash.
        if (at == 9 || at == 14 || at == 19 || at == 24) {
            if (text.at(at) != '-')
                return false;
            ++at;
            continue;
        }
        const int high = upperHexValue(text.at(at));
        const int low = upperHexValue(text.at(at + 1));
        if (high < 0 || low < 0)
            return false;
        bytes[count++] = uchar(high * 16 + low);
        at += 2;
    }
    // The raw view of the local bytes does not outlive this call, which reads them into the id.
    id = QUuid::fromRfc4122(QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), 16));
    return true;
}

} // namespace

QString WalkSnapshot::textOfId(const QUuid &id)
{
    // Hex digits, dashes and braces only: their upper case is the ASCII one (QString::toUpper
    // looks every character up in Unicode's tables, and every walked file asks for this).
    QString text = id.toString();
    for (QChar &c : text) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            c = QChar(c.unicode() - ('a' - 'A'));
    }
    return text;
}

bool WalkSnapshot::load(UserDatabase &database, bool allRows)
{
    clear();
    _database = &database;
    _allRows = allRows;
    if (!allRows)
        return true;
    // Reserving up front saves regrowing the records during the load; the count is capped so that
    // it fits an int.
    _records.reserve(int(qMin<qint64>(database.countWalkRows(), std::numeric_limits<int>::max() / 2)));
    _byId.reserve(_records.capacity());
    QPair<QByteArray, QString> lastPrid;
    QVector<int> *lastRows = nullptr;
    const bool ran = database.visitWalkRows([this, &lastPrid, &lastRows](const UserDatabase::WalkRow &walkRow) {
        const int row = add(walkRow);
        index(row);
        if (walkRow.pridIsNull) {
            _topChildren << row;
            return;
        }
        // Rows of one folder mostly follow each other: one copy of the parent's rid for all.
        if (walkRow.prid != lastPrid.first) {
            const QString prid = QString::fromUtf8(walkRow.prid);
            auto folder = _childrenByPrid.find(prid);
            if (folder == _childrenByPrid.end())
                folder = _childrenByPrid.insert(prid, {});
            // The bytes are copied out of the visited row, since they are compared with the rows
            // that follow. The parent's rid is taken from the hash key, so the records share its
            // string.
            lastPrid = {QByteArray(walkRow.prid.constData(), walkRow.prid.size()), folder.key()};
            lastRows = &folder.value();
        }
        lastRows->append(row);
        _records[row].prid = lastPrid.second;
    });
    _text.squeeze();
    return ran;
}

void WalkSnapshot::clear()
{
    // With no database, an on-demand snapshot finds nothing until the next load(). _allRows keeps
    // its value.
    _database = nullptr;
    _records.clear();
    _text.clear();
    _otherIds.clear();
    _byId.clear();
    _shadowed.clear();
    _topChildren.clear();
    _childrenByPrid.clear();
    _byRid.clear();
    _lookedUp.clear();
}

int WalkSnapshot::add(const UserDatabase::WalkRow &row)
{
    // On demand, one row can arrive both through its folder and through its id. Returning its
    // first number keeps a single record for it.
    if (!_allRows) {
        const auto known = _byRid.constFind(QString::fromUtf8(row.rid));
        if (known != _byRid.constEnd())
            return known.value();
    }
    Record record;
    // Positions rather than pointers, because _text may move as it grows.
    record.ridAt = quint32(_text.size());
    record.ridSize = quint32(row.rid.size());
    _text += row.rid;
    record.pathAt = quint32(_text.size());
    record.pathSize = quint32(row.itemPath.size());
    _text += row.itemPath;
    // In a full load, load() sets prid afterwards, with the string shared by the folder's rows.
    if (!row.pridIsNull && !_allRows)
        record.prid = QString::fromUtf8(row.prid);
    record.size = row.size;
    record.lastModified = row.lastModified;
    record.conflict = qint16(row.conflict);
    record.isDir = row.isDir;
    record.downloaded = row.downloaded;
    record.confirmed = row.confirmed;
    record.hasMd5 = digestBytes(row.checksum, record.md5);
    record.hasId = canonicalId(row.fileId, record.id);
    record.stampInode = row.stamp.inode;
    record.stampWriteNs = row.stamp.writeNs;
    // The write time must fall in the recorded second: 1700000000500000000 ns divides to
    // 1700000000. Negative times are refused first, since division rounds toward zero and half a
    // second before the epoch would pass as second 0.
    record.stampOfRecordedContent = !row.stamp.isNull() && !row.isDir && row.stamp.size == row.size
        && row.stamp.writeNs >= 0 && row.stamp.writeNs / 1000000000 == qint64(row.lastModified);
    const int index = _records.size();
    _records << record;
    if (!record.hasId && !row.fileId.isEmpty())
        _otherIds.insert(index, QByteArray(row.fileId.constData(), row.fileId.size()));
    if (!_allRows)
        _byRid.insert(QString::fromUtf8(row.rid), index);
    return index;
}

// The last row indexed wins the id and the one before it moves to _shadowed: if rows 3, 7 and 9
// share an id, _byId holds 9 and _shadowed holds 3 and 7. Indexing the row that already holds the
// id changes nothing.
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
            // Marked whether or not a row turns up, so an id without a row is not queried again,
            // and one given twice is asked for once.
            _lookedUp.insert(id);
            texts << textOfId(id);
        }
    }
    // 1200 ids make three queries, of 500, 500 and 200.
    for (int first = 0; first < texts.size(); first += kIdsPerQuery) {
        _database->visitWalkRowsByFileIds(texts.mid(first, kIdsPerQuery),
                                          [this](const UserDatabase::WalkRow &row) { index(add(row)); });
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
            // These rows are added but not indexed by id. find() still queries for such an id, and
            // so also learns of rows in other folders that carry it.
            _database->visitWalkRowsByFolderFileId(folderId.isNull() ? QString() : textOfId(folderId),
                                                   [this, &rows](const UserDatabase::WalkRow &row) { rows << add(row); });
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
        return _childrenByPrid.value(rid(folder));
    // Several rows carry the folder's id: the rows below any of them, in table order.
    folders << folder;
    QVector<int> rows;
    for (int each : qAsConst(folders))
        rows << _childrenByPrid.value(rid(each));
    // Row numbers were given out in the order the table was read, so sorting them restores that
    // order.
    std::sort(rows.begin(), rows.end());
    return rows;
}

FSNode WalkSnapshot::node(int index) const
{
    std::unique_ptr<FSNode> stored;
    if (_database && _database->getMetadataByrid(rid(index), stored) && stored)
        return *stored;
    // The row could not be read, so the node is put together from the record, which leaves the
    // checksum and other fields it does not hold unset.
    const Record &record = _records.at(index);
    FSNode node(itemPath(index), record.isDir);
    node.rid = rid(index);
    node.prid = record.prid;
    node.fileid = fileIdText(index);
    node.file_size = record.size;
    node.file_conflict = record.conflict;
    node.last_modified = record.lastModified;
    node.file_downloaded = record.downloaded;
    return node;
}

QString WalkSnapshot::checksum(int index) const
{
    const Record &record = _records.at(index);
    // A checksum of another form is not in the record, so it is read with the row from the
    // database.
    if (!record.hasMd5)
        return node(index).file_checksum;
    return QString::fromLatin1(QByteArray::fromRawData(reinterpret_cast<const char *>(record.md5.data()), 16).toHex());
}

LocalItemStamp WalkSnapshot::stampOfRecordedContent(int index) const
{
    const Record &record = _records.at(index);
    LocalItemStamp stamp;
    if (!record.stampOfRecordedContent)
        return stamp;
    stamp.inode = record.stampInode;
    stamp.size = record.size;
    stamp.writeNs = record.stampWriteNs;
    return stamp;
}

QByteArray WalkSnapshot::ridBytes(int index) const
{
    const Record &record = _records.at(index);
    return QByteArray::fromRawData(_text.constData() + record.ridAt, int(record.ridSize));
}

QString WalkSnapshot::itemPath(int index) const
{
    const Record &record = _records.at(index);
    return QString::fromUtf8(_text.constData() + record.pathAt, int(record.pathSize));
}

bool WalkSnapshot::isAtPath(int index, const QString &path) const
{
    const Record &record = _records.at(index);
    const char *bytes = _text.constData() + record.pathAt;
    const int size = int(record.pathSize);
    // A UTF-16 unit takes at least one byte in UTF-8, so fewer bytes than units rules a match out.
    // More bytes may still match: "é" is one unit and two bytes.
    if (size != path.size()) {
        // Equal only where some character takes more than one byte in UTF-8.
        return size > path.size() && itemPath(index) == path;
    }
    // The same count of bytes and characters: equal only if all are ASCII.
    const QChar *chars = path.constData();
    for (int at = 0; at < size; ++at) {
        // A differing ASCII byte settles it as unequal; a byte from 0x80 up leaves the answer to
        // the decoded path.
        if (uchar(bytes[at]) >= 0x80 || chars[at].unicode() != uchar(bytes[at]))
            return uchar(bytes[at]) >= 0x80 && itemPath(index) == path;
    }
    return true;
}

QString WalkSnapshot::fileIdText(int index) const
{
    const Record &record = _records.at(index);
    // An empty file id was not put into _otherIds, so the lookup gives an empty text for it.
    return record.hasId ? textOfId(record.id) : QString::fromUtf8(_otherIds.value(index));
}
