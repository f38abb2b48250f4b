/*
 * Shows server pages in a QWebEngineView whose page and profile are private to the widget. The
 * allowed host is kept twice: the page checks navigations against it, the interceptor checks the
 * requests. setAllowedHost() updates both, and belongs before navigate(), since the checks use the
 * host set last. The end of a load reaches the caller as loadFinished().
 */
#include "WebEngineBrowserHost.h"

#include "PreviewRequestInterceptor.h"
#include "PreviewUrlCheck.h"

#include <QDebug>
#include <QVBoxLayout>
#include <QWebEngineDownloadItem>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

// The page of the view: refuses what a page of the server must not do on this machine.
class RestrictedWebPage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

    QString allowedHost;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        // about:blank has no host to compare, and clear() needs it, so it is let through before
        // the host check.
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
    // The interceptor and the settings are in place before the page is built on this profile, so
    // they hold from its first load.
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

// Stopping first ends a load still under way; the blank page then replaces the old document. The
// loadFinished connection stays, so listeners can hear of this load too.
void WebEngineBrowserHost::clear()
{
    _page->triggerAction(QWebEnginePage::Stop);
    _page->load(QUrl(QStringLiteral("about:blank")));
}

void WebEngineBrowserHost::setAllowedHost(const QString &host)
{
    // Both copies change together; with only one updated, a navigation could pass one check and
    // fail the other.
    _page->allowedHost = host;
    _interceptor->setAllowedHost(host);
}

void gAppRegisterWebEngineBrowserHost()
{
    gAppLogWebEngineSettings();
    // The factory makes a new host, with its own profile, on each call.
    BrowserHost::setFactory([](QWidget *parent) { return new WebEngineBrowserHost(parent); });
}
