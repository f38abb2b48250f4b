#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

class DevServerProcess;
class FakeSessionServices;

// One file of the given size up and down with the block transfers, next to curl moving the
// same blocks two at a time. False when a transfer failed.
bool runFileCase(DevServerProcess &server, const QString &workDir, const QString &syncDir, qint64 mebibytes);
// A folder of small files up (folder upload through the user's transfer queue) and down
// (one queued download per file), next to curl fetching the same files one by one.
bool runFolderCase(DevServerProcess &server, FakeSessionServices &session, const QString &workDir, int files);
// The cost of one received block to a download's bookkeeping, at the start and at the end
// of files of the given sizes (GiB), blocks served from memory.
bool runBlockCostCase(const QString &syncDir, const QList<qint64> &gibibytes);
