#pragma once

#include <QString>

// Whether replacing the file at localPath would lose content the sync has not recorded: a
// file inside the sync folder that the snapshot does not know, or whose size and time
// differ from its snapshot row while its checksum does too. False for paths outside the
// sync folder and for paths with nothing there.
bool gAppHoldsUnsyncedContent(const QString &localPath);
