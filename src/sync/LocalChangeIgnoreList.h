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
    // Whether any item is listed now (the list is emptied as each run ends): none means the
    // run under way has changed nothing in the sync folder so far. A list that cannot tell
    // says true. Any thread.
    virtual bool holdsPaths() const { return true; }

    static void install(LocalChangeIgnoreList *list);
    static void uninstall(LocalChangeIgnoreList *list);
    static LocalChangeIgnoreList *installed();
    // Lists the item on the installed list, where one is installed.
    static void ignoreOnInstalled(const QString &itemPath);
};
