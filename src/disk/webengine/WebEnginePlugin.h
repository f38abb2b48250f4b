#pragma once

#include "BrowserHostPlugin.h"

#include <QObject>

// The plug-in's entry: QtWebEngine's views, built in the program's process once loaded. Its
// base class BrowserHost comes from the program itself (which exports its symbols), so both
// sides share one BrowserHost.
class WebEnginePlugin : public QObject, public BrowserHostPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID BrowserHostPlugin_iid)
    Q_INTERFACES(BrowserHostPlugin)
public:
    BrowserHost *createBrowserHost(QWidget *parent) override;
};
