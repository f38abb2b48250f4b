#pragma once

#include <QString>

// Where the file and folder choosers open: the folder last used for the same purpose (its
// title names it: the callers ask with one title per purpose), kept in the per-user settings
// so it outlasts the run; the home folder when none was used yet or it is gone. Never the
// process's working directory.
QString gAppChooserStartFolder(const QString &purpose);
// Notes what the user chose: a chosen folder itself, or the folder that holds a chosen file
// or a folder not made yet.
void gAppRememberChooserFolder(const QString &purpose, const QString &chosenPath);
