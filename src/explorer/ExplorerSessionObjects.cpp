#include "ExplorerSessionObjects.h"

#include "CacheService.h"
#include "ContextMenuCommands.h"
#include "ContextMenuService.h"
#include "SessionObjectFactories.h"

#include <memory>

void gAppRegisterExplorerSessionObjects()
{
    SessionObjectFactories::setCacheServiceFactory(
        [](const QString &syncDirPath) { return std::make_shared<CacheService>(syncDirPath); });
    ContextMenuCommands::setFactory([] { return std::make_unique<ContextMenuService>(); });
}
