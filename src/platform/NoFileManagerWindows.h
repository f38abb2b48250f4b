#pragma once

#include "FileManagerWindows.h"

// The file-manager windows on Linux: none. No Linux file manager tells another program which
// windows it has open or what they show, so the list is read, and it is empty.
class NoFileManagerWindows : public FileManagerWindows
{
public:
    bool listWindows(QList<FileManagerWindowId> *ids) const override;
    bool isWindow(FileManagerWindowId id) const override;
    bool shownFolder(FileManagerWindowId id, QString *folder) const override;
    bool selectedNames(FileManagerWindowId id, QStringList *names) const override;
    void restoreAndRaise(FileManagerWindowId id) override;
};
