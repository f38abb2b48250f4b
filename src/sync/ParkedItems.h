#pragma once

#include <QString>

class UserDatabase;

// The items the remote change applier set aside under a temporary name (see
// RemoteChangeApplier::parkOccupant) and did not put in their own place: a process killed
// in between, or a change set whose change of the item did not come. Each goes back to the
// place it was set aside from (or, taken meanwhile, to a free name beside it), with its rows,
// and its record goes. The server's changes that set it aside come again with the revision
// that was not stored.
class ParkedItems
{
public:
    // Puts back every recorded item; any thread, with its own connection.
    static void takeBack(UserDatabase &database, const QString &syncDir);
};
