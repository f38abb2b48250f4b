#pragma once

#include <QString>

// Whether opening the file could run commands in it: a program (ELF, shared library, AppImage,
// Java archive, Windows executable or installer), a script (by its type or a "#!" first line)
// or a desktop entry, judged by content, by name and by its execute bits (any regular file
// someone may execute counts). A downloaded file of such a type is opened only after the user
// agreed. Looks only: the file's permissions are never changed.
bool gAppIsExecutableType(const QString &path);
