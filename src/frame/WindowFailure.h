#pragma once

#include "BaseError.h"

class QWidget;

// The two ways a window reports a failed request. An action that failed (a restore, a send)
// shows the error's message and leaves the window open; a list the window cannot do without
// shows the message and closes the window.
void gAppShowFailure(QWidget *window, const HTTPErrorSP &error);
void gAppShowFailureAndClose(QWidget *window, const HTTPErrorSP &error);
