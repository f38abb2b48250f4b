#pragma once

#include <QString>

// Whether opening the file could run commands in it: a program (ELF, Windows executable), a
// script (by its type or a "#!" first line) or a desktop entry, by content and by name. A
// downloaded file of such a type is opened only after the user agreed. Looks only: the
// file's permissions are neither read to decide nor changed.
bool gAppIsExecutableType(const QString &path);
