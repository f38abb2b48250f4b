#pragma once

#include <functional>

class CircleDiskDialog;
class SessionFixture;

// For the main window's screenshot programs: starts the fixture's devserver, signs the demo
// account in and has the root window open the main window the way the tray does; the window
// is shown (without its first-run tip) and handed to shoot, then closed. True when the window
// opened and shoot succeeded; what failed is said on stderr.
bool gTestShootMainWindow(SessionFixture &fixture, const std::function<bool(CircleDiskDialog &)> &shoot);
