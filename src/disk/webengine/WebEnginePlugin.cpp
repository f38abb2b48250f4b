/*
 * Builds the engine's view for the program, owned by the given parent.
 */
#include "WebEnginePlugin.h"

#include "WebEngineBrowserHost.h"

BrowserHost *WebEnginePlugin::createBrowserHost(QWidget *parent)
{
    return new WebEngineBrowserHost(parent);
}
