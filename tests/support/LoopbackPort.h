#pragma once

#include <QtGlobal>

// A TCP port on 127.0.0.1 that was free a moment ago (the system's choice of an ephemeral
// port); 0 when none could be had. Another process may still take it before it is used.
quint16 gTestFreeLoopbackPort();
