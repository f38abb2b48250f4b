#pragma once

// Registers the share windows with the registry of window factories. Called once at start-up;
// the share-links and share-pages windows join it.
void gAppRegisterShareWindows();
