#pragma once

// Once logging is up: logs the engine's settings and makes BrowserHost::create build the web
// engine's views from its plug-in next to the program. The plug-in (and so QtWebEngine) is
// loaded with the first view asked for, not at start-up; when it cannot be loaded, each
// view says that previews are unavailable.
void gAppRegisterWebEnginePlugin();
