#pragma once

// Registers the settings dialog with the window registry (kind "PreferenceDialog"), so the tray
// and the main window open it without linking this library. Called once at start-up.
void gAppRegisterPreferenceWindows();
