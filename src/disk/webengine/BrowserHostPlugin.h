#pragma once

#include <QtPlugin>

class BrowserHost;
class QWidget;

// What the web engine's plug-in offers the program: views of server pages. The program links
// no web engine; it loads the plug-in with the first view it needs (see WebEnginePluginLoader).
class BrowserHostPlugin
{
public:
    virtual ~BrowserHostPlugin() = default;
    // A new view owned by parent.
    virtual BrowserHost *createBrowserHost(QWidget *parent) = 0;
};

#define BrowserHostPlugin_iid "org.vek.BrowserHostPlugin/1"
Q_DECLARE_INTERFACE(BrowserHostPlugin, BrowserHostPlugin_iid)
