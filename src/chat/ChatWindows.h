#pragma once

#include <QPixmap>

#include <functional>

// Registers the chat's windows with the registry of window factories (WindowRegistry): the
// screenshot tool ("ScreenShotWidget"), which the capture hot key opens, and the browser of a
// folder attachment ("ViewChatFileDialog"). Called once at
// start-up. The tool freezes what grabScreen returns as it is built (by default the primary
// screen; tests hand in a picture); where that is null, no tool opens.
void gAppRegisterChatWindows(std::function<QPixmap()> grabScreen = {});
