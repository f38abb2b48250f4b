#pragma once

#include "FSNode.h"

#include <QString>

class UserDatabase;

// The files a sync run's download step fetches (those the snapshot has rows of and the sync
// folder lacks), a page of a few hundred rows at a time, as FileSyncer::DownloadPages takes
// them: the list of every missing file is never held whole. A file whose local path the file
// system cannot hold (a row a folder lookup or an earlier version recorded) is refused on the
// way, before any transfer: logged and forgotten, it is not fetched.
//
// A copy goes on from the page its original had reached. It reads the database the run holds,
// which outlives the run's syncers.
class MissingFilePages
{
public:
    MissingFilePages(UserDatabase &database, const QString &syncDirPath);

    // The next page, by item path; empty once every missing file has been given.
    FSNodeMap operator()();

private:
    // Takes out of items, logs and forgets the files whose local path the file system cannot
    // hold.
    void refuseBeyondPathLimits(FSNodeMap &items);

    UserDatabase &_database;
    QString _syncDirPath;
    // The item path the last page ended at.
    QString _after;
};
