#pragma once

#include "BrowserHost.h"
#include "WebEngineProcessSettings.h"

#include <memory>

class PreviewRequestInterceptor;
class QWebEngineProfile;
class QWebEngineView;
class RestrictedWebPage;

// The program's view of server pages, on QtWebEngine. Scripts run (document viewers need
// them); plug-ins, local file access, pop-up windows and downloads are off, and the page
// keeps no cookies or cache on disk. Neither navigations nor any request the page makes by
// itself (images, scripts, fetch, beacons) leave http(s) on the allowed host.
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
    std::unique_ptr<PreviewRequestInterceptor> _interceptor; // outlives the profile that calls it
    std::unique_ptr<QWebEngineProfile> _profile;
    std::unique_ptr<RestrictedWebPage> _page;
};

// For a program that links the engine itself (the tests of the real engine): logs what
// gAppPrepareWebEngine chose and makes this engine the one BrowserHost::create builds. The
// program loads it as a plug-in instead (WebEnginePluginLoader).
void gAppRegisterWebEngineBrowserHost();
