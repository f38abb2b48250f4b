#pragma once

#include "PlannedFiles.h"

#include <QString>

class DevServerProcess;
struct SyncAccount;

// The protocol reference of the sync benchmarks: the planned files of a tree moved by bare
// protocol clients (bench/support ProtocolReference), as many at once as the client runs
// transfers, with the client's requests per file and keep-alive connections. The server
// folders of the tree are made first and are not timed; the files go into the account's
// sync disk at their tree paths.
namespace ProtocolTreeReference {

struct Outcome
{
    bool ok = false;
    qint64 upMs = 0;
    qint64 downMs = 0; // 0 when not asked to download
    double requestsPerFile = 0;
    QString error;
};

// Uploads the files written under root; then, when downRoot is not empty, downloads every
// one of them to downRoot/path and compares it with its MD5 (outside the timing).
Outcome run(DevServerProcess &server, const SyncAccount &account, const QString &root,
            const QList<PlannedFiles::File> &files, const QString &downRoot, int clients);

} // namespace ProtocolTreeReference
