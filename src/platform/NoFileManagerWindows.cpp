/*
 * Answers for a platform with no known windows: listing succeeds with a cleared list, while the
 * per-window queries return false and leave their output arguments untouched.
 */
#include "NoFileManagerWindows.h"

bool NoFileManagerWindows::listWindows(QList<FileManagerWindowId> *ids) const
{
    ids->clear();
    return true;
}

bool NoFileManagerWindows::isWindow(FileManagerWindowId) const
{
    return false;
}

bool NoFileManagerWindows::shownFolder(FileManagerWindowId, QString *) const
{
    return false;
}

bool NoFileManagerWindows::selectedNames(FileManagerWindowId, QStringList *) const
{
    return false;
}

void NoFileManagerWindows::restoreAndRaise(FileManagerWindowId)
{
}
