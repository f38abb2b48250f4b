#pragma once

#include <QString>

// What the sync lists show of a stored item path ("\docs\plan.txt", "\" between names).

// The local path of the item in the current user's sync folder, with native separators, for a
// row's tool tip; empty without a signed-in user or for a path that leaves the folder.
QString gAppSyncItemToolTip(const QString &itemPath);
// The part after the last "\" (all of it when there is none).
QString gAppSyncItemName(const QString &itemPath);
