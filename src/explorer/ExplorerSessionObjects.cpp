#include "ExplorerSessionObjects.h"

#include "CacheService.h"
#include "CommandSyncFolder.h"
#include "ContextMenuCommands.h"
#include "ContextMenuService.h"
#include "SessionObjectFactories.h"

#include <memory>

namespace {

// A login's hub together with its hand-over of the sync folder to the command service, so
// the folder is the service's exactly while the login lasts. Made on the GUI thread.
struct LoginHub
{
    LoginHub(std::shared_ptr<CommandSyncFolder> commandFolder, const QString &syncDir)
        : folder(std::move(commandFolder))
        , hub(syncDir)
    {
        folder->set(syncDir);
    }
    ~LoginHub() { folder->set(QString()); }

    const std::shared_ptr<CommandSyncFolder> folder;
    CacheService hub;
};

} // namespace

void gAppRegisterExplorerSessionObjects()
{
    auto commandFolder = std::make_shared<CommandSyncFolder>();
    SessionObjectFactories::setCacheServiceFactory([commandFolder](const QString &syncDirPath) {
        auto login = std::make_shared<LoginHub>(commandFolder, syncDirPath);
        return std::shared_ptr<CacheService>(login, &login->hub);
    });
    ContextMenuCommands::setFactory([commandFolder] { return std::make_unique<ContextMenuService>(commandFolder); });
}
