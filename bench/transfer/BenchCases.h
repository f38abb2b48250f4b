#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

class DevServerProcess;
class FakeSessionServices;

// One file of the given size up and down with the block transfers, next to the protocol
// reference client uploading a file of that size (its MD5, the question, the blocks two at a
// time, the completion) and curl fetching the same blocks two at a time, with and without
// flushing them to the disk after it. False when a transfer failed.
bool runFileCase(DevServerProcess &server, const QString &workDir, const QString &syncDir, qint64 mebibytes);
// A folder of small files up (folder upload through the user's transfer queue) and down
// (one queued download per file), next to the protocol reference client moving the same
// files with as many at once as the queue runs.
bool runFolderCase(DevServerProcess &server, FakeSessionServices &session, const QString &workDir, int files);
// The cost of one received block to a download's bookkeeping, at the start and at the end
// of files of the given sizes (GiB), blocks served from memory.
bool runBlockCostCase(const QString &syncDir, const QList<qint64> &gibibytes);
