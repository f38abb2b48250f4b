#pragma once

#include <QByteArray>

// The engine's process settings for a machine: its sandbox refuses to run as root; without a
// display there is no GPU, and without the sandbox the renderer cannot start from the zygote
// (while with the sandbox on the engine refuses to run without it); offscreen there is no
// OpenGL, so its scene is drawn in software. Flags already given are kept, none doubled.
// Nothing here includes or loads the engine: the program sets these at start-up and loads the
// engine only with the first preview.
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
// Once logging is up: logs what gAppPrepareWebEngine chose.
void gAppLogWebEngineSettings();
