#pragma once

#include <QString>

// The login's local services as the engines see them while they change the sync folder: the
// steps record what they change with the expected changes (ExpectedLocalChanges); this says
// whether the services are there at all. The local services hub of a login (which lives above
// the sync engine) implements it and installs itself for its life; while none is installed
// the local services are gone (logged out) and callers change nothing in the sync folder.
class LocalChangeIgnoreList
{
public:
    virtual ~LocalChangeIgnoreList() = default;
    // Expects one change of any kind at the item path ("\" first), for a step that cannot
    // say which. Any thread.
    virtual void addIgnoredPath(const QString &itemPath) = 0;
    // Whether the run under way has changed anything in the sync folder so far. One that
    // cannot tell says true. Any thread.
    virtual bool holdsPaths() const { return true; }

    static void install(LocalChangeIgnoreList *list);
    static void uninstall(LocalChangeIgnoreList *list);
    static LocalChangeIgnoreList *installed();
};
