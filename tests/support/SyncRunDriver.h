#pragma once

#include "SyncEngine.h"

#include <QList>
#include <QPair>
#include <QString>

#include <memory>

class FileSyncerQueue;
class RecordingIgnoreList;
class SyncFolderFixture;

// Runs the sync engine of one client (the sync folder of a SyncFolderFixture) the way a login
// does: the engine, its sync progress relay and the local services' ignore list exist for the
// driver's life, and each syncOnce() is one whole cycle (filters, walk, the run's passes).
// Several drivers in one process are several clients of one account; each activates its
// fixture before its turn.
//
//     SyncFolderFixture a, b;              // both signed in to the devserver's demo account
//     SyncRunDriver clientA(a), clientB(b);
//     a.local().create("plan.txt", "v1");
//     clientA.settle("plan.txt");
//     QVERIFY(clientA.syncOnce());
//     QVERIFY(clientB.syncOnce());
//     QCOMPARE(b.localState(), a.localState());
class SyncRunDriver
{
public:
    struct Report
    {
        SyncEngine::State state;
        QString text;
    };

    explicit SyncRunDriver(SyncFolderFixture &folder);
    ~SyncRunDriver();
    SyncRunDriver(const SyncRunDriver &) = delete;
    SyncRunDriver &operator=(const SyncRunDriver &) = delete;

    // Made on first use, for the fixture's folder.
    SyncEngine &engine();
    FileSyncerQueue &relay();
    RecordingIgnoreList &ignoreList();
    // Makes this client the installed one (user, session, ignore list, transfer hooks).
    void activate();

    // Triggers a cycle (after the one running, if any, has ended) and waits until the engine
    // reports it finished, paused or failed. True when it finished.
    bool syncOnce(int timeoutMs = 90000);
    // The same cycle with the walk a folder watcher's trigger starts: only the folders of the
    // items on the unsynced list (as the watcher's change handler records them) are walked,
    // once a cycle has walked the whole folder.
    bool syncOnceAsWatched(int timeoutMs = 90000);
    // Waits until the engine reports finished, paused or failed after report number from.
    bool waitForEnd(int from, int timeoutMs = 90000);
    // Every progress report since the driver was made, in order.
    const QList<Report> &reports() const { return _reports; }
    // For runs of thousands of files whose memory is measured: a syncing report right after
    // another one replaces it (its text says how many files remain), so the list does not
    // grow with every file. The states and their order stay as reported.
    void keepOnlyLatestSyncingReport() { _latestSyncingOnly = true; }

    // Gives a file the test changed a modification time of its own, well in the past: the
    // walker sees a change even within the second of the last sync, and the upload does not
    // wait for the file to settle.
    bool settle(const QString &path);

private:
    bool cycle(bool wholeFolder, int timeoutMs);

    SyncFolderFixture &_folder;
    std::unique_ptr<FileSyncerQueue> _relay;
    std::unique_ptr<RecordingIgnoreList> _ignoreList;
    std::unique_ptr<SyncEngine> _engine;
    QList<Report> _reports;
    bool _latestSyncingOnly = false;
};
