/*
 * Turns a failed local file operation into a short text for the user, asking the table of system
 * errors first and Qt's broader kinds second.
 */
#include "LocalFileFailure.h"

#include <cerrno>

namespace {

// Empty for a number the table does not name, 0 included: the caller takes that as the sign to use
// Qt's kind, so a general text in the default would hide the second table.
QString textOfSystemError(int systemError)
{
    switch (systemError) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("磁盘空间不足");
    case EFBIG:
        return QStringLiteral("文件超出本地磁盘允许的大小");
    case EROFS:
        return QStringLiteral("本地磁盘只读，无法写入");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有读写本地文件的权限");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("本地文件已不存在");
    case EIO:
        return QStringLiteral("本地磁盘读写出错");
    default:
        return QString();
    }
}

// Has a text for any kind, so the final answer is not blank.
QString textOfFileError(QFileDevice::FileError error)
{
    switch (error) {
    case QFileDevice::OpenError:
        return QStringLiteral("无法打开本地文件");
    case QFileDevice::PermissionsError:
        return QStringLiteral("没有读写本地文件的权限");
    case QFileDevice::ReadError:
        return QStringLiteral("读取本地文件失败");
    case QFileDevice::WriteError:
        return QStringLiteral("写入本地文件失败");
    case QFileDevice::ResourceError:
        return QStringLiteral("磁盘空间不足");
    case QFileDevice::PositionError:
    case QFileDevice::ResizeError:
        return QStringLiteral("本地文件无法定位或改变大小");
    case QFileDevice::RemoveError:
    case QFileDevice::RenameError:
    case QFileDevice::CopyError:
        return QStringLiteral("本地文件无法移动或删除");
    default:
        return QStringLiteral("本地文件出错");
    }
}

} // namespace

QString gAppLocalFileFailureText(QFileDevice::FileError error, int systemError)
{
    // WriteError with ENOSPC gives the disk-full text; WriteError with 0 gives the failed-write
    // text.
    const QString named = textOfSystemError(systemError);
    return named.isEmpty() ? textOfFileError(error) : named;
}
