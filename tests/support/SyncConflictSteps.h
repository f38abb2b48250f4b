#pragma once

#include <QString>

class ServerFolderModifier;
class SyncEngine;

// Makes a conflict the way users do: the file reaches the server in a first run, then it is
// changed on the server and in the sync folder before the next run, which this starts. The
// caller waits for what it shows of the conflict. Empty on success, else what went wrong.
QString gTestStartConflictingRun(SyncEngine *engine, ServerFolderModifier &remote, const QString &syncDir,
                                 const QString &name, int timeoutMs);
