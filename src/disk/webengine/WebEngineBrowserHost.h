#pragma once

#include "BrowserHost.h"

#include <memory>

class QWebEngineProfile;
class QWebEngineView;
class RestrictedWebPage;

// The program's view of server pages, on QtWebEngine. Scripts run (document viewers need
// them); plug-ins, local file access, pop-up windows and downloads are off, and the page
// keeps no cookies or cache on disk. Navigations leave neither http(s) nor the allowed host.
class WebEngineBrowserHost : public BrowserHost
{
    Q_OBJECT
public:
    explicit WebEngineBrowserHost(QWidget *parent = nullptr);
    ~WebEngineBrowserHost() override;

    void navigate(const QUrl &url) override;
    void clear() override;
    void setAllowedHost(const QString &host) override;

private:
    QWebEngineView *_view;
    std::unique_ptr<QWebEngineProfile> _profile;
    std::unique_ptr<RestrictedWebPage> _page;
};

// Before the application object: the engine's process settings (shared OpenGL contexts, its
// sandbox, the flags a machine without a display needs).
void gAppPrepareWebEngine();
// Once logging is up: logs what gAppPrepareWebEngine chose and makes this engine the one
// BrowserHost::create builds.
void gAppRegisterWebEngineBrowserHost();
