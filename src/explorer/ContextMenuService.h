#pragma once

#include "ContextMenuCommands.h"

#include <QString>
#include <QStringList>

#include <memory>

class CommandSyncFolder;

// "-" followed by the user id and the login session id, each as eight lower-case hex digits;
// empty when the session id cannot be read or is not an unsigned 32-bit number. The session
// id file is "/proc/self/sessionid" (4294967295 where no login session is set, taken as is).
QString logonSessionSuffix();
QString logonSessionSuffix(const QString &sessionIdFile);
// The command socket's name: "VEKCacheCommand" followed by logonSessionSuffix().
QString cacheCommandPipeName();

// The command socket of the file-manager extensions (share, send to a circle disk, external
// link, version history; protocol in ContextMenuResponse and the README). The object lives on
// the GUI thread; run() serves the socket on the service's own thread with an event loop.
// Each client gets a ContextMenuResponse object on that thread (an object, not a thread), at
// most MaxClients at once; a finished one is removed at once. Its signals come back through
// queued connections to the slots here, which re-emit them on the GUI thread while somebody
// is signed in. The service keeps listening across logouts for the program's life; each
// login hands it its sync folder through syncFolder, the only folder its paths may name.
//
// Only this user reaches the socket: it lies in the user's private runtime folder, and the
// peer's user id is checked on every connection (what stands in for the pipe's default
// security here). Stopped with quit() and wait() (the destructor does both); never
// terminated.
class ContextMenuService : public ContextMenuCommands
{
    Q_OBJECT
public:
    static constexpr int MaxClients = 255;

    explicit ContextMenuService(std::shared_ptr<const CommandSyncFolder> syncFolder);
    ~ContextMenuService() override;

protected:
    void run() override;

protected slots:
    void shareFileSlot(const QStringList &ids, const QStringList &paths);
    void sendFileSlot(const QStringList &ids, const QStringList &paths);
    void createOutChainSlot(const QStringList &fileIds, const QStringList &folderIds, const QStringList &paths);
    void showFileVersionSlot(const QString &id);

private:
    // Whether a login is there to open the command's dialog; logs the dropped command if not.
    static bool somebodySignedIn(const char *command);

    const std::shared_ptr<const CommandSyncFolder> _syncFolder;
};
