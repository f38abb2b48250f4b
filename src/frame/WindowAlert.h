#pragma once

#include <functional>

class QWidget;

// Asks the desktop to draw the user's attention to a window (a chat message arrived while it
// is in the background): QApplication::alert by default. Tests install a hook that records
// the window, since an alert is invisible offscreen.
void gAppAlertWindow(QWidget *window);
// An empty function restores the default.
void gAppSetWindowAlertHook(std::function<void(QWidget *)> hook);
