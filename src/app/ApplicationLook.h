#pragma once

class QApplication;

// The client's look, set once at start-up: the CJK font in place of the fonts the windows
// name, and the base style sheet.
void gAppApplyApplicationLook(QApplication &application);
