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
    // One status read for the folders that hold no ".vek" at all, which are nearly all.
    if (FileStatus::of(nativePath + "/.vek").isFolder() && gAppHoldsSyncHiddenDir(QFile::decodeName(nativePath)))
        return FileSyncLog::otherSyncFolderNote();
    return QString();
}

LeftOutFolders::Identity LeftOutFolders::identityOf(const FileStatus &status)
{
    return {status.info().stx_dev_major, status.info().stx_dev_minor, status.info().stx_ino};
}
