#pragma once

#include <QString>

class LocalServicesHub;
class QWidget;

// Shows the sync folder: the file-manager window the hub last saw showing it (or a folder
// below it) is restored and raised; otherwise the folder opens in the desktop's file manager.
// True when an existing window was raised.
bool gAppBrowseToSyncDir(const QString &syncDir, const LocalServicesHub *hub, QWidget *owner = nullptr);
