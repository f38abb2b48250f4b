#pragma once

#include <QString>

// The login's list of sync-folder items that the program itself is about to create, move,
// rename or delete, so that the change handler does not report them back as local changes.
// The local services hub of a login (which lives above the sync engine) implements it and
// installs itself for its life; while none is installed the local services are gone
// (logged out) and callers change nothing in the sync folder.
class LocalChangeIgnoreList
{
public:
    virtual ~LocalChangeIgnoreList() = default;
    // An item path ("\" first); a path listed already is not added again. Any thread.
    virtual void addIgnoredPath(const QString &itemPath) = 0;

    static void install(LocalChangeIgnoreList *list);
    static void uninstall(LocalChangeIgnoreList *list);
    static LocalChangeIgnoreList *installed();
};
