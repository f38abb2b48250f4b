#pragma once

// Registers the main window's pictures (compiled into this static library) once; every place
// that builds the window or its form calls it first.
void gAppInitMainWindowPictures();
