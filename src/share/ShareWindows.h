#pragma once

// Registers the share windows with the registry of window factories. Called once at start-up;
// the share-links and share-pages windows join it.
void gAppRegisterShareWindows();

// The share pictures (buttons, title icon, the frequent-contacts picture of the organisation
// tree) are compiled into this static library; the windows and models that show them call this
// first. Safe to call more than once.
void gAppInitShareResources();
