#pragma once

#include <QList>
#include <QMutex>
#include <QString>

class RemoteChangeSet;
class UserDatabase;

// The downloads of a sync run that the server answered "no such file" (402) or "no such
// folder" (601). The server answers so for a file it deleted (or whose folder it deleted),
// but also for one the user may not download, or whose version it no longer holds: such an
// answer is taken for the server's delete only when the server's changes bring that delete,
// or a newer version of the file, which a later run fetches. Any other is a failure.
class GoneDownloads
{
public:
    struct Download
    {
        QString itemPath;
        QString rid;
        // The server's reason, as it gave it.
        QString message;
    };

    // Any thread.
    void add(const Download &download);
    // The downloads told since the last take. Any thread.
    QList<Download> take();

    // Those of downloads that the server's changes (since the revision the snapshot in
    // database describes) do not account for.
    static QList<Download> notBroughtBy(const QList<Download> &downloads, const RemoteChangeSet &changes,
                                        UserDatabase &database);

private:
    QMutex _mutex;
    QList<Download> _downloads;
};
