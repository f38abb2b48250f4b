#include "WebEngineBrowserHost.h"

#include "PreviewRequestInterceptor.h"
#include "PreviewUrlCheck.h"

#include <QCoreApplication>
#include <QDebug>
#include <QVBoxLayout>
#include <QWebEngineDownloadItem>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <unistd.h>

namespace {

const char *const kSandboxVariable = "QTWEBENGINE_DISABLE_SANDBOX";
const char *const kFlagsVariable = "QTWEBENGINE_CHROMIUM_FLAGS";
const char *const kQuickBackendVariable = "QT_QUICK_BACKEND";

bool runsAsRoot()
{
    return geteuid() == 0;
}

bool offscreenPlatform()
{
    return qgetenv("QT_QPA_PLATFORM") == "offscreen";
}

void addFlag(QByteArray &flags, const QByteArray &flag)
{
    if (flags.split(' ').contains(flag))
        return;
    flags = flags.isEmpty() ? flag : flags + ' ' + flag;
}

} // namespace

// The page of the view: refuses what a page of the server must not do on this machine.
class RestrictedWebPage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

    QString allowedHost;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        if (url == QUrl(QStringLiteral("about:blank")) || gAppIsAllowedPreviewUrl(url, allowedHost))
            return true;
        qWarning() << "the web view refused to load" << url.toDisplayString() << "outside" << allowedHost;
        return false;
    }

    // Links that ask for a new window open nothing.
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
};

WebEngineBrowserHost::WebEngineBrowserHost(QWidget *parent)
    : BrowserHost(parent)
    , _view(new QWebEngineView(this))
    , _interceptor(std::make_unique<PreviewRequestInterceptor>())
    , _profile(std::make_unique<QWebEngineProfile>()) // no storage name: nothing written to disk
{
    _profile->setUrlRequestInterceptor(_interceptor.get());
    QWebEngineSettings *settings = _profile->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    connect(_profile.get(), &QWebEngineProfile::downloadRequested, this, [](QWebEngineDownloadItem *download) {
        qWarning() << "the web view refused a download of" << download->url().toDisplayString();
        download->cancel();
    });

    _page = std::make_unique<RestrictedWebPage>(_profile.get());
    _view->setPage(_page.get());
    _view->setContextMenuPolicy(Qt::NoContextMenu);
    connect(_page.get(), &QWebEnginePage::loadFinished, this, &BrowserHost::loadFinished);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_view);
}

// The page goes before its profile (members in reverse order), the view with the widget.
WebEngineBrowserHost::~WebEngineBrowserHost() = default;

void WebEngineBrowserHost::navigate(const QUrl &url)
{
    _page->load(url);
}

void WebEngineBrowserHost::clear()
{
    _page->triggerAction(QWebEnginePage::Stop);
    _page->load(QUrl(QStringLiteral("about:blank")));
}

void WebEngineBrowserHost::setAllowedHost(const QString &host)
{
    _page->allowedHost = host;
    _interceptor->setAllowedHost(host);
}

WebEngineProcessSettings gAppWebEngineProcessSettings(bool root, const QByteArray &platform, bool hasDisplay,
                                                      const QByteArray &chromiumFlags, const QByteArray &quickBackend)
{
    WebEngineProcessSettings settings;
    settings.sandboxOff = root;
    settings.chromiumFlags = chromiumFlags.trimmed();
    settings.quickBackend = quickBackend;
    const bool offscreen = platform == "offscreen";
    if (offscreen || !hasDisplay) {
        addFlag(settings.chromiumFlags, "--disable-gpu");
        if (settings.sandboxOff)
            addFlag(settings.chromiumFlags, "--no-zygote");
    }
    if (offscreen && settings.quickBackend.isEmpty())
        settings.quickBackend = "software";
    return settings;
}

void gAppPrepareWebEngine()
{
    // The engine shares its OpenGL contexts with the widgets; it must be said before the
    // application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    const bool hasDisplay = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    const WebEngineProcessSettings settings = gAppWebEngineProcessSettings(
        runsAsRoot(), qgetenv("QT_QPA_PLATFORM"), hasDisplay, qgetenv(kFlagsVariable), qgetenv(kQuickBackendVariable));
    if (settings.sandboxOff)
        qputenv(kSandboxVariable, "1");
    if (!settings.chromiumFlags.isEmpty())
        qputenv(kFlagsVariable, settings.chromiumFlags);
    if (!settings.quickBackend.isEmpty())
        qputenv(kQuickBackendVariable, settings.quickBackend);
}

void gAppRegisterWebEngineBrowserHost()
{
    if (runsAsRoot() && qgetenv(kSandboxVariable) == "1")
        qWarning() << "the web view runs without its sandbox: the program runs as root";
    if (!qEnvironmentVariableIsEmpty(kFlagsVariable))
        qInfo() << "the web view's engine flags:" << qgetenv(kFlagsVariable);
    if (offscreenPlatform())
        qInfo() << "the web view draws in software on the offscreen platform:" << kQuickBackendVariable
                << qgetenv(kQuickBackendVariable);
    BrowserHost::setFactory([](QWidget *parent) { return new WebEngineBrowserHost(parent); });
}
