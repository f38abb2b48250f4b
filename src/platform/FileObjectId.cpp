#include "FileObjectId.h"

#include <QFile>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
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

QByteArray createAttribute(const QByteArray &nativePath)
{
    const QByteArray id = QUuid::createUuid().toRfc4122();
    // XATTR_CREATE: when another thread or process created one meanwhile, keep theirs.
    if (::setxattr(nativePath.constData(), FileObjectId::AttributeName, id.constData(), id.size(), XATTR_CREATE) == 0)
        return id;
    if (errno == EEXIST)
        return readAttribute(nativePath);
    return QByteArray();
}

QByteArray deviceInodeId(const struct stat &info)
{
    QByteArray id(kIdSize, '\0');
    const quint64 device = info.st_dev;
    const quint64 inode = info.st_ino;
    std::memcpy(id.data(), &device, sizeof device);
    std::memcpy(id.data() + 8, &inode, sizeof inode);
    return id;
}

} // namespace

QByteArray FileObjectId::getOrCreate(const QString &path, Source *source)
{
    if (source)
        *source = None;
    const QByteArray nativePath = QFile::encodeName(path);
    struct stat info {};
    if (path.isEmpty() || ::stat(nativePath.constData(), &info) != 0)
        return QByteArray();

    QByteArray id = readAttribute(nativePath);
    if (id.isEmpty())
        id = createAttribute(nativePath);
    if (!id.isEmpty()) {
        if (source)
            *source = ExtendedAttribute;
        return id;
    }
    if (source)
        *source = DeviceInode;
    return deviceInodeId(info);
}

QString FileObjectId::toText(const QByteArray &id)
{
    if (id.size() != kIdSize)
        return QString();
    return QUuid::fromRfc4122(id).toString().toUpper();
}
