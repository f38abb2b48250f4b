#include "SyncFolderRelocation.h"

namespace {

SyncFolderRelocator &registered()
{
    static SyncFolderRelocator relocator;
    return relocator;
}

} // namespace

void gAppSetSyncFolderRelocator(SyncFolderRelocator relocator)
{
    registered() = std::move(relocator);
}

bool gAppRelocateSyncFolder(const QString &oldDir, const QString &newDir, QString *error)
{
    if (!registered()) {
        if (error)
            *error = QStringLiteral("本版本不能移动同步盘");
        return false;
    }
    return registered()(oldDir, newDir, error);
}
