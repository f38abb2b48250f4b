#pragma once

// Registers the chat's windows with the registry of window factories (WindowRegistry): the
// screenshot tool ("ScreenShotWidget"), which the capture hot key opens. Called once at start-up.
void gAppRegisterChatWindows();
