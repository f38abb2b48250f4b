/*
 * Chooses how the web engine's process runs and hands the choice over through environment
 * variables. gAppWebEngineProcessSettings() decides from its arguments alone,
 * gAppPrepareWebEngine() feeds it the real environment and writes the result back, and
 * gAppLogWebEngineSettings() later reads those variables again to report them. The preparation has
 * to run before the application object exists and before the engine starts.
 */
#include "WebEngineProcessSettings.h"

#include <QCoreApplication>
#include <QDebug>

#include <unistd.h>

namespace {

const char *const kSandboxVariable = "QTWEBENGINE_DISABLE_SANDBOX";
const char *const kFlagsVariable = "QTWEBENGINE_CHROMIUM_FLAGS";
const char *const kQuickBackendVariable = "QT_QUICK_BACKEND";
const char *const kGlIntegrationVariable = "QT_XCB_GL_INTEGRATION";

bool runsAsRoot()
{
    // The effective user counts, so a program started by another user but running with root's
    // rights is root here.
    return geteuid() == 0;
}

bool offscreenPlatform()
{
    return qgetenv("QT_QPA_PLATFORM") == "offscreen";
}

// No platform named is X here (the default of this Qt).
bool xcbPlatform(const QByteArray &platform)
{
    return platform.isEmpty() || platform.startsWith("xcb");
}

// Flags are compared as whole words: "--disable-gpu-compositing" does not count as
// "--disable-gpu", and a flag already given is not added twice.
void addFlag(QByteArray &flags, const QByteArray &flag)
{
    if (flags.split(' ').contains(flag))
        return;
    flags = flags.isEmpty() ? flag : flags + ' ' + flag;
}

} // namespace

// For root on X with the three variables empty, GL integration becomes "none", the flags
// "--disable-gpu --no-zygote" and the quick backend "software".
WebEngineProcessSettings gAppWebEngineProcessSettings(bool root, const QByteArray &platform, bool hasDisplay,
                                                      const QByteArray &chromiumFlags, const QByteArray &quickBackend,
                                                      const QByteArray &glIntegration)
{
    WebEngineProcessSettings settings;
    settings.sandboxOff = root;
    settings.chromiumFlags = chromiumFlags.trimmed();
    settings.quickBackend = quickBackend;
    settings.glIntegration = glIntegration;
    const bool onX = hasDisplay && xcbPlatform(platform);
    // A value already set wins: with "xcb_egl" on X, GL stays on and neither flag is added.
    if (onX && settings.glIntegration.isEmpty())
        settings.glIntegration = "none";
    const bool withoutGl = onX && settings.glIntegration == "none";
    const bool offscreen = platform == "offscreen";
    if (offscreen || !hasDisplay || withoutGl) {
        addFlag(settings.chromiumFlags, "--disable-gpu");
        if (settings.sandboxOff)
            addFlag(settings.chromiumFlags, "--no-zygote");
    }
    // Unlike the flags above, a missing display alone does not choose the software backend.
    if ((offscreen || withoutGl) && settings.quickBackend.isEmpty())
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
        runsAsRoot(), qgetenv("QT_QPA_PLATFORM"), hasDisplay, qgetenv(kFlagsVariable), qgetenv(kQuickBackendVariable),
        qgetenv(kGlIntegrationVariable));
    // Empty results are not written, so a variable that was unset stays unset.
    if (settings.sandboxOff)
        qputenv(kSandboxVariable, "1");
    if (!settings.chromiumFlags.isEmpty())
        qputenv(kFlagsVariable, settings.chromiumFlags);
    if (!settings.quickBackend.isEmpty())
        qputenv(kQuickBackendVariable, settings.quickBackend);
    if (!settings.glIntegration.isEmpty())
        qputenv(kGlIntegrationVariable, settings.glIntegration);
}

void gAppLogWebEngineSettings()
{
    // A sandbox switched off by the variable for a user other than root is not reported.
    if (runsAsRoot() && qgetenv(kSandboxVariable) == "1")
        qWarning() << "the web view runs without its sandbox: the program runs as root";
    if (!qEnvironmentVariableIsEmpty(kFlagsVariable))
        qInfo() << "the web view's engine flags:" << qgetenv(kFlagsVariable);
    if (offscreenPlatform())
        qInfo() << "the web view draws in software on the offscreen platform:" << kQuickBackendVariable
                << qgetenv(kQuickBackendVariable);
    else if (qgetenv(kGlIntegrationVariable) == "none")
        qInfo() << "no OpenGL on X (QT_XCB_GL_INTEGRATION=none): the web view draws in software";
}
