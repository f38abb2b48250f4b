/*
 * Turns the entries of a sync reply into RemoteChange values and packs each into a compact byte
 * form held in memory. Both reply forms pass through readEntry, then append writes the fields one
 * after another, and at() decodes one entry on request. The bytes carry no field names, so at()
 * must read in exactly the order append writes, and a field added to one belongs at the same
 * position in the other. Repeated texts are stored as positions in a shared table, which has to
 * stay as long as the blocks do.
 */
#include "RemoteChangeSet.h"

#include <QDataStream>
#include <QJsonArray>
#include <QJsonObject>
#include <QVariantMap>

#include <cstring>

namespace {

const QString kFile = QStringLiteral("file");
const QString kFolder = QStringLiteral("folder");

// An entry begins in a block before this; the next one then begins a new block.
const int kBlockBytes = 64 * 1024;

// Bits of the first byte of an entry. The Has bits keep a missing key apart from an empty value,
// which the stored texts alone cannot do.
enum Flag : uchar {
    IsFolder = 1,
    SyncActionType = 2,
    HasRid = 4,
    HasPrid = 8,
    HasName = 16,
};

// Written as one byte ahead of each variant value, so the reader knows how many bytes follow and
// which type to rebuild.
enum VariantTag : uchar {
    Invalid,
    Bool,
    LongLong,
    Double,
    Text,
    Streamed, // any other type, as QDataStream writes it
};

QVariant valueOf(const QJsonObject &object, const char *key)
{
    // A missing key gives an invalid QVariant, which the callers' toString() and toBool() turn
    // into an empty text and false.
    return object.value(QLatin1String(key)).toVariant();
}

QVariant valueOf(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key));
}

bool holds(const QJsonObject &object, const char *key)
{
    return object.contains(QLatin1String(key));
}

bool holds(const QVariantMap &map, const char *key)
{
    return map.contains(QLatin1String(key));
}

QJsonObject objectOf(const QJsonObject &object, const QString &key)
{
    return object.value(key).toObject();
}

QVariantMap objectOf(const QVariantMap &map, const QString &key)
{
    return map.value(key).toMap();
}

// One entry, from either form of the reply; false for an entry of no type the sync applies.
template <typename Object>
bool readEntry(const Object &entry, RemoteChange &change)
{
    const QString syncType = valueOf(entry, "sync_type").toString();
    if (syncType != kFile && syncType != kFolder)
        return false;
    change.isFolder = syncType == kFolder;
    change.syncAction = valueOf(entry, "sync_action").toString();
    change.syncActionType = valueOf(entry, "sync_action_type").toBool();
    // The details sit under a key named like the type. Without an object there, item is empty and
    // the entry is still kept, with hasRid, hasPrid and hasName false.
    const Object item = objectOf(entry, syncType);
    change.hasRid = holds(item, "remote_id");
    change.hasPrid = holds(item, "parent_remote_id");
    change.hasName = holds(item, "name");
    change.rid = valueOf(item, "remote_id").toString();
    change.prid = valueOf(item, "parent_remote_id").toString();
    change.name = valueOf(item, "name").toString();
    change.extType = valueOf(item, "ext_type").toString();
    change.note = valueOf(item, "note").toString();
    change.folderLocalId = valueOf(item, "folder_local_id").toString();
    change.createdTimestamp = valueOf(item, "created_timestamp").toString();
    change.fileVersion = valueOf(item, "file_version");
    change.size = valueOf(item, "size");
    change.uploadState = valueOf(item, "upload_state");
    return true;
}

// Seven bits per byte, lowest first, with the high bit set while more follow: 300 becomes 0xAC
// 0x02. Zero still takes one byte, because the loop body runs before the test.
void appendNumber(QByteArray &block, quint64 number)
{
    do {
        const uchar low = number & 0x7f;
        number >>= 7;
        block.append(char(number ? low | 0x80 : low));
    } while (number);
}

// Reads an entry back from where it begins.
class EntryReader
{
public:
    // Keeps a bare pointer into the block, so the block must outlive the reader and stay
    // unchanged. Nothing checks for the end: the calls have to match what was written, in the same
    // order.
    EntryReader(const QByteArray &block, int at)
        : _data(reinterpret_cast<const uchar *>(block.constData()) + at)
    {
    }

    uchar byte() { return *_data++; }
    quint64 number()
    {
        quint64 value = 0;
        for (int shift = 0;; shift += 7) {
            const uchar next = byte();
            value |= quint64(next & 0x7f) << shift;
            if (!(next & 0x80))
                return value;
        }
    }
    // Latin-1 when every character fits (the low bit of its length says so), else UTF-16.
    QString text()
    {
        // The length counts characters, not bytes: 6 means three Latin-1 characters in three
        // bytes, 7 means three UTF-16 characters in six.
        const quint64 coded = number();
        const int length = int(coded >> 1);
        const char *begin = reinterpret_cast<const char *>(_data);
        // Null and empty texts are both written as length zero, and both come back null.
        if (length == 0)
            return QString();
        if (!(coded & 1)) {
            _data += length;
            return QString::fromLatin1(begin, length);
        }
        QString text(length, Qt::Uninitialized);
        // Copied bytewise because the text may begin at an odd address in the block.
        std::memcpy(text.data(), begin, std::size_t(length) * sizeof(QChar));
        _data += std::size_t(length) * sizeof(QChar);
        return text;
    }
    QVariant variant()
    {
        switch (byte()) {
        case Bool:
            return QVariant(byte() != 0);
        case LongLong: {
            const quint64 zigzag = number();
            // Undoes the zigzag of appendVariant: 5 gives 2 with the low bit set, and 2 ^ -1 is
            // -3.
            return QVariant(qint64(zigzag >> 1) ^ -qint64(zigzag & 1));
        }
        case Double: {
            double value = 0;
            std::memcpy(&value, _data, sizeof value);
            _data += sizeof value;
            return QVariant(value);
        }
        case Text:
            return QVariant(text());
        case Streamed: {
            const int length = int(number());
            // The stream reads the block's bytes in place, without a copy, and is done with them
            // before this returns.
            QDataStream stream(QByteArray::fromRawData(reinterpret_cast<const char *>(_data), length));
            _data += length;
            QVariant value;
            stream >> value;
            return value;
        }
        default:
            return QVariant();
        }
    }

private:
    const uchar *_data;
};

} // namespace

QString RemoteChange::fullName() const
{
    // A folder's extType is ignored; a file "report" with extType "pdf" gives "report.pdf".
    return isFolder || extType.isEmpty() ? name : QString(name + QLatin1Char('.') + extType);
}

bool RemoteChange::isDeletion() const
{
    return syncAction == QLatin1String("delete");
}

void RemoteChangeSet::append(const QJsonObject &entry)
{
    RemoteChange change;
    if (readEntry(entry, change))
        append(change);
}

void RemoteChangeSet::append(const RemoteChange &change)
{
    if (_blocks.isEmpty() || _blocks.last().size() >= kBlockBytes) {
        _blocks.append(QByteArray());
        _blocks.last().reserve(kBlockBytes + 256);
    }
    // Taken before the first byte is appended, so it marks where the entry begins. An entry at
    // byte 100 of the third block is 2 << 16 | 100 = 131172. The offset fits its 16 bits because a
    // block that has reached kBlockBytes (65536) takes no further entry.
    _where.append(quint32(_blocks.size() - 1) << 16 | quint32(_blocks.last().size()));
    QByteArray &block = _blocks.last();
    block.append(char((change.isFolder ? IsFolder : 0) | (change.syncActionType ? SyncActionType : 0)
                      | (change.hasRid ? HasRid : 0) | (change.hasPrid ? HasPrid : 0) | (change.hasName ? HasName : 0)));
    appendText(change.rid);
    appendSharedText(change.prid);
    appendSharedText(change.syncAction);
    appendText(change.name);
    appendSharedText(change.extType);
    appendText(change.note);
    appendText(change.folderLocalId);
    appendSharedText(change.createdTimestamp);
    appendVariant(change.fileVersion);
    appendVariant(change.size);
    appendVariant(change.uploadState);
}

void RemoteChangeSet::appendText(const QString &text)
{
    QByteArray &block = _blocks.last();
    bool latin1 = true;
    for (const QChar c : text)
        latin1 = latin1 && c.unicode() < 0x100;
    // One character beyond Latin-1 puts the whole text in UTF-16. An empty text counts as Latin-1
    // and is the single byte 0.
    appendNumber(block, quint64(text.size()) << 1 | (latin1 ? 0 : 1));
    if (latin1)
        block.append(text.toLatin1());
    else
        block.append(reinterpret_cast<const char *>(text.constData()), text.size() * int(sizeof(QChar)));
}

void RemoteChangeSet::appendSharedText(const QString &text)
{
    // A text's number is its position in _sharedTexts, so that list may only grow at its end:
    // entries already written refer to it.
    auto found = _sharedTextNumbers.constFind(text);
    if (found == _sharedTextNumbers.constEnd()) {
        found = _sharedTextNumbers.insert(text, _sharedTexts.size());
        _sharedTexts.append(text);
    }
    appendNumber(_blocks.last(), quint64(found.value()));
}

void RemoteChangeSet::appendVariant(const QVariant &value)
{
    QByteArray &block = _blocks.last();
    switch (int(value.type())) {
    case QVariant::Invalid:
        block.append(char(Invalid));
        return;
    case QVariant::Bool:
        block.append(char(Bool));
        block.append(char(value.toBool() ? 1 : 0));
        return;
    case QVariant::LongLong: {
        const qint64 number = value.toLongLong();
        block.append(char(LongLong));
        // Zigzag keeps small negative numbers short: -3 becomes 5, one byte, where its plain
        // 64-bit pattern would need ten.
        appendNumber(block, (quint64(number) << 1) ^ quint64(number >> 63));
        return;
    }
    case QVariant::Double: {
        const double number = value.toDouble();
        block.append(char(Double));
        block.append(reinterpret_cast<const char *>(&number), int(sizeof number));
        return;
    }
    case QVariant::String:
        block.append(char(Text));
        appendText(value.toString());
        return;
    // Types without a tag of their own, such as int, lists or maps. The length goes first so that
    // the reader can step past the value to the next field.
    default: {
        QByteArray streamed;
        QDataStream stream(&streamed, QIODevice::WriteOnly);
        stream << value;
        block.append(char(Streamed));
        appendNumber(block, quint64(streamed.size()));
        block.append(streamed);
        return;
    }
    }
}

void RemoteChangeSet::squeeze()
{
    if (!_blocks.isEmpty())
        _blocks.last().squeeze();
    _where.squeeze();
    // Only appending looks texts up by content; at() needs just the list, which stays.
    _sharedTextNumbers = QHash<QString, int>();
}

// Decodes the entry anew on each call, so a caller that needs several fields should keep the
// result. i must lie within 0 and size() - 1.
RemoteChange RemoteChangeSet::at(int i) const
{
    const quint32 where = _where.at(i);
    EntryReader reader(_blocks.at(int(where >> 16)), int(where & 0xffff));
    RemoteChange change;
    const uchar flags = reader.byte();
    change.isFolder = flags & IsFolder;
    change.syncActionType = flags & SyncActionType;
    change.hasRid = flags & HasRid;
    change.hasPrid = flags & HasPrid;
    change.hasName = flags & HasName;
    change.rid = reader.text();
    change.prid = _sharedTexts.at(int(reader.number()));
    change.syncAction = _sharedTexts.at(int(reader.number()));
    change.name = reader.text();
    change.extType = _sharedTexts.at(int(reader.number()));
    change.note = reader.text();
    change.folderLocalId = reader.text();
    change.createdTimestamp = _sharedTexts.at(int(reader.number()));
    change.fileVersion = reader.variant();
    change.size = reader.variant();
    change.uploadState = reader.variant();
    return change;
}

RemoteChangeSet RemoteChangeSet::fromJson(const QJsonArray &entries)
{
    RemoteChangeSet set;
    // An element that is no object becomes an empty one, has no sync_type and is left out.
    for (const QJsonValue &entry : entries)
        set.append(entry.toObject());
    set.squeeze();
    return set;
}

RemoteChangeSet RemoteChangeSet::fromVariant(const QVariantList &entries)
{
    RemoteChangeSet set;
    for (const QVariant &entry : entries) {
        RemoteChange change;
        if (readEntry(entry.toMap(), change))
            set.append(change);
    }
    set.squeeze();
    return set;
}
