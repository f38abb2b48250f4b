#include "WebEnginePluginLoader.h"

#include "BrowserHost.h"
#include "BrowserHostPlugin.h"
#include "WebEngineProcessSettings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLabel>
#include <QPluginLoader>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Shown in place of a page when the engine's plug-in is missing or broken: it loads nothing and
// reports every load as failed, so the window waiting for one stops waiting.
class UnavailableBrowserHost : public BrowserHost
{
public:
    explicit UnavailableBrowserHost(QWidget *parent)
        : BrowserHost(parent)
    {
        auto *label = new QLabel(QCoreApplication::translate("BrowserHost", "文件预览不可用：预览组件未能加载"), this);
        label->setObjectName(QStringLiteral("previewUnavailableLabel"));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(label);
    }

    void navigate(const QUrl &) override
    {
        // Later, as a real load ends: the caller connects after asking.
        QTimer::singleShot(0, this, [this] { emit loadFinished(false); });
    }
    void clear() override {}
    void setAllowedHost(const QString &) override {}
};

// The plug-in's file name without its suffix; QPluginLoader adds the platform's.
QString pluginPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/" VEK_WEBENGINE_PLUGIN);
}

// The engine's plug-in, loaded on the first call; null (and logged once) when it cannot be.
// It stays loaded until the program ends: the engine's threads and processes outlive any view.
BrowserHostPlugin *webEnginePlugin()
{
    static BrowserHostPlugin *plugin = [] {
        QPluginLoader loader(pluginPath());
        // What the plug-in takes from the program is looked up now, so a plug-in that does not
        // fit this program fails here, with its reason, rather than on its first call.
        loader.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        auto *loaded = qobject_cast<BrowserHostPlugin *>(loader.instance());
        if (loaded)
            qInfo() << "the web view's engine was loaded from" << loader.fileName();
        else
            qWarning() << "previews are unavailable: the web view's engine" << pluginPath()
                       << "cannot be loaded:" << loader.errorString();
        return loaded;
    }();
    return plugin;
}

BrowserHost *createBrowserHost(QWidget *parent)
{
    if (BrowserHostPlugin *plugin = webEnginePlugin())
        return plugin->createBrowserHost(parent);
    return new UnavailableBrowserHost(parent);
}

} // namespace

void gAppRegisterWebEnginePlugin()
{
    gAppLogWebEngineSettings();
    BrowserHost::setFactory(createBrowserHost);
}
