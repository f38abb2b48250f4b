#include "FileObjectId.h"

#include "FileStatus.h"

#include <QFile>
#include <QUuid>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>

const char *const FileObjectId::AttributeName = "user.vek.fileid";

namespace {

constexpr int kIdSize = 16;
// The stored form: the id, then the item it was made for: inode (8 bytes), birth time
// seconds (8) and nanoseconds (4), little-endian; the birth time is zero where the file
// system keeps none.
constexpr int kInodeOffset = kIdSize;
constexpr int kBirthSecondsOffset = kInodeOffset + 8;
constexpr int kBirthNanosecondsOffset = kBirthSecondsOffset + 8;
constexpr int kStoredSize = kBirthNanosecondsOffset + 4;
// Room for forms other than these two, which are read but left alone.
constexpr int kReadLimit = 256;

// Whether the attribute calls go through a symbolic link at the path: as the status the id is
// derived from was read.
enum class Links { Followed, NotFollowed };

QByteArray readAttribute(const QByteArray &nativePath, Links links)
{
    char buffer[kReadLimit];
    const auto get = links == Links::Followed ? ::getxattr : ::lgetxattr;
    const ssize_t size = get(nativePath.constData(), FileObjectId::AttributeName, buffer, sizeof buffer);
    return size > 0 ? QByteArray(buffer, int(size)) : QByteArray();
}

bool writeAttribute(const QByteArray &nativePath, const QByteArray &value, int flags, Links links)
{
    const auto set = links == Links::Followed ? ::setxattr : ::lsetxattr;
    return set(nativePath.constData(), FileObjectId::AttributeName, value.constData(), size_t(value.size()), flags) == 0;
}

bool hasBirthTime(const struct statx &info)
{
    return info.stx_mask & STATX_BTIME;
}

QByteArray storedForm(const QByteArray &id, const struct statx &info)
{
    char stored[kStoredSize] = {};
    std::memcpy(stored, id.constData(), kIdSize);
    qToLittleEndian(quint64(info.stx_ino), stored + kInodeOffset);
    if (hasBirthTime(info)) {
        qToLittleEndian(qint64(info.stx_btime.tv_sec), stored + kBirthSecondsOffset);
        qToLittleEndian(quint32(info.stx_btime.tv_nsec), stored + kBirthNanosecondsOffset);
    }
    return QByteArray(stored, kStoredSize);
}

// Whether an attribute of the stored form was made for this item. The birth time is
// compared where both sides know it; otherwise the inode alone decides.
bool madeFor(const QByteArray &stored, const struct statx &info)
{
    const char *data = stored.constData();
    if (qFromLittleEndian<quint64>(data + kInodeOffset) != info.stx_ino)
        return false;
    const qint64 seconds = qFromLittleEndian<qint64>(data + kBirthSecondsOffset);
    const quint32 nanoseconds = qFromLittleEndian<quint32>(data + kBirthNanosecondsOffset);
    if (!hasBirthTime(info) || (seconds == 0 && nanoseconds == 0))
        return true;
    return seconds == info.stx_btime.tv_sec && nanoseconds == info.stx_btime.tv_nsec;
}

// The id an attribute gives this item: one of the stored form made for it, or one of the
// older 16-byte form, which named no item. Empty for an attribute of another item or of
// a form not known here.
QByteArray idOf(const QByteArray &stored, const struct statx &info)
{
    if (stored.size() == kIdSize || (stored.size() == kStoredSize && madeFor(stored, info)))
        return stored.left(kIdSize);
    return QByteArray();
}

void appendNumber(QByteArray *bytes, quint64 value)
{
    char little[sizeof value];
    qToLittleEndian(value, little);
    bytes->append(little, sizeof little);
}

// A name-based UUID of the item's identity on this machine. The birth time is read with
// the ordinary status fields: asking for them makes the kernel (multigrain time stamps)
// give the next new inode a finer time, so a file deleted and made again at once under
// the same inode number still differs. On older kernels the birth time is as coarse as
// the clock tick, and a file made again within one tick under the same inode number
// shares the old id.
QByteArray derivedId(const struct statx &info)
{
    static const QUuid kNamespace(QStringLiteral("{5f0c6d2e-8a47-4b1e-9c3d-7e2a1b6f4d90}"));
    QByteArray identity;
    appendNumber(&identity, makedev(info.stx_dev_major, info.stx_dev_minor));
    appendNumber(&identity, info.stx_ino);
    if (hasBirthTime(info)) {
        appendNumber(&identity, quint64(info.stx_btime.tv_sec));
        appendNumber(&identity, info.stx_btime.tv_nsec);
    }
    return QUuid::createUuidV5(kNamespace, identity).toRfc4122();
}

// Stores the derived id where there is no attribute or one a copy brought from another
// item. Where another thread or process stored the item's id meanwhile, theirs is kept.
// Empty when the attribute is refused.
QByteArray storeDerived(const QByteArray &nativePath, const QByteArray &stored, const struct statx &info, Links links)
{
    const QByteArray derived = derivedId(info);
    const int flags = stored.isEmpty() ? XATTR_CREATE : XATTR_REPLACE;
    if (writeAttribute(nativePath, storedForm(derived, info), flags, links))
        return derived;
    if (flags == XATTR_CREATE && errno == EEXIST)
        return idOf(readAttribute(nativePath, links), info);
    return QByteArray();
}

QByteArray getOrCreateAt(const QByteArray &nativePath, const struct statx &info, Links links,
                         FileObjectId::Source *source)
{
    if (source)
        *source = FileObjectId::None;
    if (nativePath.isEmpty())
        return QByteArray();
    const QByteArray stored = readAttribute(nativePath, links);
    QByteArray id = idOf(stored, info);
    if (!id.isEmpty()) {
        // The older form is rewritten once with the same id; where it cannot be, it is read as it is.
        if (stored.size() == kIdSize)
            writeAttribute(nativePath, storedForm(id, info), XATTR_REPLACE, links);
        if (source)
            *source = FileObjectId::ExtendedAttribute;
        return id;
    }
    // An attribute of a form not known here (a later version's) is left alone.
    const bool known = stored.isEmpty() || stored.size() == kStoredSize;
    id = known ? storeDerived(nativePath, stored, info, links) : QByteArray();
    if (source)
        *source = id.isEmpty() ? FileObjectId::Derived : FileObjectId::ExtendedAttribute;
    return id.isEmpty() ? derivedId(info) : id;
}

} // namespace

QByteArray FileObjectId::getOrCreate(const QString &path, Source *source)
{
    if (source)
        *source = None;
    const QByteArray nativePath = QFile::encodeName(path);
    const FileStatus status = FileStatus::following(nativePath);
    if (path.isEmpty() || !status.exists())
        return QByteArray();
    return getOrCreateAt(nativePath, status.info(), Links::Followed, source);
}

QByteArray FileObjectId::getOrCreate(const QByteArray &nativePath, const struct statx &info, Source *source)
{
    return getOrCreateAt(nativePath, info, Links::NotFollowed, source);
}

QString FileObjectId::toText(const QByteArray &id)
{
    if (id.size() != kIdSize)
        return QString();
    return QUuid::fromRfc4122(id).toString().toUpper();
}
