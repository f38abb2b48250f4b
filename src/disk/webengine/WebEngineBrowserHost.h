#pragma once

#include "BrowserHost.h"

#include <QByteArray>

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

// The engine's process settings for a machine: its sandbox refuses to run as root; without a
// display there is no GPU, and without the sandbox the renderer cannot start from the zygote
// (while with the sandbox on the engine refuses to run without it); offscreen there is no
// OpenGL, so its scene is drawn in software. Flags already given are kept, none doubled.
struct WebEngineProcessSettings
{
    bool sandboxOff = false;
    QByteArray chromiumFlags; // QTWEBENGINE_CHROMIUM_FLAGS
    QByteArray quickBackend;  // QT_QUICK_BACKEND
};
WebEngineProcessSettings gAppWebEngineProcessSettings(bool root, const QByteArray &platform, bool hasDisplay,
                                                      const QByteArray &chromiumFlags, const QByteArray &quickBackend);

// Before the application object: shared OpenGL contexts and the settings above, from this
// process's user and environment.
void gAppPrepareWebEngine();
// Once logging is up: logs what gAppPrepareWebEngine chose and makes this engine the one
// BrowserHost::create builds.
void gAppRegisterWebEngineBrowserHost();
