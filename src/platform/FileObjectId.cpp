#include "FileObjectId.h"

#include <QFile>
#include <QUuid>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>

const char *const FileObjectId::AttributeName = "user.vek.fileid";

namespace {

constexpr int kIdSize = 16;

QByteArray readAttribute(const QByteArray &nativePath)
{
    char buffer[kIdSize];
    const ssize_t size = ::getxattr(nativePath.constData(), FileObjectId::AttributeName, buffer, sizeof buffer);
    return size == kIdSize ? QByteArray(buffer, kIdSize) : QByteArray();
}

// Stores the derived id unless another thread or process stored one meanwhile
// (XATTR_CREATE), in which case theirs is kept. Empty when the attribute is refused.
QByteArray storeAttribute(const QByteArray &nativePath, const QByteArray &id)
{
    if (::setxattr(nativePath.constData(), FileObjectId::AttributeName, id.constData(), id.size(), XATTR_CREATE) == 0)
        return id;
    if (errno == EEXIST)
        return readAttribute(nativePath);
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
    if (info.stx_mask & STATX_BTIME) {
        appendNumber(&identity, quint64(info.stx_btime.tv_sec));
        appendNumber(&identity, info.stx_btime.tv_nsec);
    }
    return QUuid::createUuidV5(kNamespace, identity).toRfc4122();
}

} // namespace

QByteArray FileObjectId::getOrCreate(const QString &path, Source *source)
{
    if (source)
        *source = None;
    const QByteArray nativePath = QFile::encodeName(path);
    struct statx info {};
    if (path.isEmpty() || ::statx(AT_FDCWD, nativePath.constData(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return QByteArray();

    QByteArray id = readAttribute(nativePath);
    if (!id.isEmpty()) {
        if (source)
            *source = ExtendedAttribute;
        return id;
    }
    const QByteArray derived = derivedId(info);
    id = storeAttribute(nativePath, derived);
    if (source)
        *source = id.isEmpty() ? Derived : ExtendedAttribute;
    return id.isEmpty() ? derived : id;
}

QString FileObjectId::toText(const QByteArray &id)
{
    if (id.size() != kIdSize)
        return QString();
    return QUuid::fromRfc4122(id).toString().toUpper();
}
