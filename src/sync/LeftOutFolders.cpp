#include "LeftOutFolders.h"

#include "AppPaths.h"
#include "FileStatus.h"
#include "FileSyncLog.h"

#include <QFile>

void LeftOutFolders::load()
{
    _ownFolders.clear();
    for (const QString &folder : gAppClientOwnFolders()) {
        // Through links: a folder is the client's wherever its path leads.
        const FileStatus status = FileStatus::following(QFile::encodeName(folder));
        if (status.isFolder())
            _ownFolders.insert(identityOf(status));
    }
}

QString LeftOutFolders::reasonFor(const QByteArray &nativePath, const FileStatus &status) const
{
    if (!status.isFolder())
        return QString();
    if (_ownFolders.count(identityOf(status)))
        return FileSyncLog::clientOwnFolderNote();
    if (FileStatus::of(nativePath + "/.vek").exists())
        return FileSyncLog::otherSyncFolderNote();
    return QString();
}

LeftOutFolders::Identity LeftOutFolders::identityOf(const FileStatus &status)
{
    return {status.info().stx_dev_major, status.info().stx_dev_minor, status.info().stx_ino};
}
