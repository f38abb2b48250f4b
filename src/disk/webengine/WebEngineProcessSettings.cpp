#include "WebEngineProcessSettings.h"

#include <QCoreApplication>
#include <QDebug>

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
    // application object exists, also when the engine itself is loaded only later.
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

void gAppLogWebEngineSettings()
{
    if (runsAsRoot() && qgetenv(kSandboxVariable) == "1")
        qWarning() << "the web view runs without its sandbox: the program runs as root";
    if (!qEnvironmentVariableIsEmpty(kFlagsVariable))
        qInfo() << "the web view's engine flags:" << qgetenv(kFlagsVariable);
    if (offscreenPlatform())
        qInfo() << "the web view draws in software on the offscreen platform:" << kQuickBackendVariable
                << qgetenv(kQuickBackendVariable);
}
