/*
 * Reuses a file-manager window for the sync folder if its current path still passes the check, and
 * otherwise has the desktop open the folder.
 */
#include "SyncFolderBrowser.h"

#include "DesktopOpener.h"
#include "FileManagerWindows.h"
#include "FileSystemHelpers.h"
#include "LocalServicesHub.h"

#include <QStringList>

bool gAppBrowseToSyncDir(const QString &syncDir, const LocalServicesHub *hub, QWidget *owner)
{
    // Without a hub the id is 0, which leads straight to opening the folder.
    const FileManagerWindowId window = hub ? hub->explorerWindowShowingSyncDir() : 0;
    FileManagerWindows *windows = FileManagerWindows::installed();
    if (window && windows->isWindow(window)) {
        QString folder;
        QStringList selection;
        // The window may have moved on to another folder since it was seen.
        if (getExplorerWindowPathAndSelection(window, folder, selection, 1) && !folder.isEmpty()
            && gAppIsSubPath(syncDir, folder)) {
            windows->restoreAndRaise(window);
            return true;
        }
    }
    DesktopOpener::open(syncDir, owner);
    return false;
}
