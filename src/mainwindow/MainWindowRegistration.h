#pragma once

// Registers the main window ("CircleDiskDialog") with the registry of window factories
// (WindowRegistry): the tray, the root window and the file manager's side panel open it, or
// bring the open one forward, by kind and arguments. Called once at start-up.
void gAppRegisterMainWindow();
