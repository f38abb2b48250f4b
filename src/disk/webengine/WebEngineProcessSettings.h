#pragma once

#include <QByteArray>

// The engine's process settings for a machine: its sandbox refuses to run as root; without a
// display there is no GPU, and without the sandbox the renderer cannot start from the zygote
// (while with the sandbox on the engine refuses to run without it); offscreen there is no
// OpenGL, so its scene is drawn in software. Flags already given are kept, none doubled.
// On X the program starts without OpenGL unless the user chose an integration: making the
// X connection's OpenGL integration loads the whole driver (a software one, with its compiler,
// where there is no GPU) before the first window, about a third of the time to the login
// window and half of its memory, for the previews alone; they are drawn in software then.
// Nothing here includes or loads the engine: the program sets these at start-up and loads the
// engine only with the first preview.
struct WebEngineProcessSettings
{
    bool sandboxOff = false;
    QByteArray chromiumFlags; // QTWEBENGINE_CHROMIUM_FLAGS
    QByteArray quickBackend;  // QT_QUICK_BACKEND
    QByteArray glIntegration; // QT_XCB_GL_INTEGRATION
};
WebEngineProcessSettings gAppWebEngineProcessSettings(bool root, const QByteArray &platform, bool hasDisplay,
                                                      const QByteArray &chromiumFlags, const QByteArray &quickBackend,
                                                      const QByteArray &glIntegration);

// Before the application object: shared OpenGL contexts (for a user who chose OpenGL) and the
// settings above, from this process's user and environment.
void gAppPrepareWebEngine();
// Once logging is up: logs what gAppPrepareWebEngine chose.
void gAppLogWebEngineSettings();
