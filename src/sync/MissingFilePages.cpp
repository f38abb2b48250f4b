/*
 * Hands out the files to download in pages, each read from the database after the item path where
 * the previous one ended. Files whose local path does not fit are taken out of a page before the
 * caller gets it, and a page emptied that way is skipped, so an empty result means the end.
 */
#include "MissingFilePages.h"

#include "FileSyncLog.h"
#include "FileSyncerQueue.h"
#include "ItemPath.h"
#include "SessionServices.h"
#include "UserDatabase.h"

#include <QDateTime>
#include <QDebug>

namespace {

constexpr int kDownloadPage = 500;

} // namespace

MissingFilePages::MissingFilePages(UserDatabase &database, const QString &syncDirPath)
    : _database(database)
    , _syncDirPath(syncDirPath)
{
}

FSNodeMap MissingFilePages::operator()()
{
    for (;;) {
        QString last;
        FSNodeMap page = _database.getFilesToDownloadAfter(_after, kDownloadPage, last);
        if (page.isEmpty())
            return page;
        // Moved on before any file is refused: if all 500 of a page are, the loop goes on behind
        // them instead of ending early.
        _after = last;
        refuseBeyondPathLimits(page);
        if (!page.isEmpty())
            return page;
    }
}

void MissingFilePages::refuseBeyondPathLimits(FSNodeMap &items)
{
    bool refused = false;
    for (auto it = items.begin(); it != items.end();) {
        const QString local = gAppLocalPathFromItem(_syncDirPath, it->item_path);
        // A null local path gives nothing to measure, so such a file stays in the page.
        if (local.isNull() || gAppLocalPathFits(local)) {
            ++it;
            continue;
        }
        qWarning().noquote() << "not downloaded: the file system cannot hold" << local;
        FileSyncLog log;
        log.item_path = it->item_path;
        log.state = FileSyncLog::SyncFailed;
        log.flag = FileSyncLog::Created;
        log.error_desc = FileSyncLog::pathTooLongError(false);
        log.sync_timestamp = quint32(QDateTime::currentSecsSinceEpoch());
        _database.insertFileSyncLog(log);
        // Without its row no later run fetches it; the server names it again only with a
        // later change of it, which the remote change applier judges afresh.
        _database.removeMetadataByRid(it->rid, false, false);
        it = items.erase(it);
        refused = true;
    }
    // Told once per page, however many files were refused; there may be no session or no queue to
    // tell.
    SessionServices *session = SessionServices::installed();
    if (refused && session) {
        if (FileSyncerQueue *relay = session->fileSyncerQueue())
            relay->updateSyncLogSlot();
    }
}
