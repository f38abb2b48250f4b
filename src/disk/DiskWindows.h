#pragma once

// Registers the cloud disk's windows with the registry of window factories (WindowRegistry),
// so the root window, the tray and the file manager's commands open them by kind. Called once
// at start-up, after the session's objects are registered.
void gAppRegisterDiskWindows();
