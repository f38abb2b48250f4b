#include "LocalFileFailure.h"

QString gAppLocalFileFailureText(QFileDevice::FileError error)
{
    switch (error) {
    case QFileDevice::OpenError:
        return QStringLiteral("无法打开本地文件，文件可能已被删除或没有权限");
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
