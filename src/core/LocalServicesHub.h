#pragma once

#include "FileManagerWindows.h"

#include <QObject>
#include <QString>

class SyncEngine;

// The local services of a login as the session and the root window see them: the hub owns
// the login's sync engine and tells when its services are up. It lives in a library above the
// session and the windows, so they reach it through this interface only. GUI thread.
class LocalServicesHub : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~LocalServicesHub() override;

    // True once the services have started (cacheReady() has been emitted).
    virtual bool isRunning() const = 0;
    // The login's sync engine; null while none runs.
    virtual SyncEngine *syncEngine() const = 0;
    // The file-manager window the explorer monitor last saw showing the sync folder; 0 while no
    // monitor runs.
    virtual FileManagerWindowId explorerWindowShowingSyncDir() const { return 0; }

signals:
    void cacheReady();
    // A notice for the user, shown as a tray balloon.
    void showTrayToolTip(const QString &text);
    // The sync folder has gone or became a link: the engine paused and sent nothing. message
    // is for the user (also given as a notice).
    void syncFolderUnavailable(const QString &message);
};
