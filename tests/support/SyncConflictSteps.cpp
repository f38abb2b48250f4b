/*
 * Drives one file through a first sync and then changes it on both sides before triggering the
 * next run. Each step returns its own message, so a failed wait or write ends the sequence there.
 */
#include "SyncConflictSteps.h"

#include "ServerFolderModifier.h"
#include "SyncEngine.h"
#include "TestFiles.h"

#include <QDir>
#include <QTest>

QString gTestStartConflictingRun(SyncEngine *engine, ServerFolderModifier &remote, const QString &syncDir,
                                 const QString &name, int timeoutMs)
{
    const auto settled = [engine] { return engine->state() == SyncEngine::Finished; };
    if (!QTest::qWaitFor(settled, timeoutMs))
        return QStringLiteral("the sync engine did not settle before the conflict");
    const QString local = QDir(syncDir).filePath(name);
    // Dated back, so the walks see each change at once.
    if (!gTestWriteAged(local, "预算 v1\n", 7200))
        return QStringLiteral("could not write %1").arg(local);
    engine->triggerTimeout();
    // The state can still be Finished from the run before, so the file's id on the server is what
    // shows that the upload happened.
    if (!QTest::qWaitFor([&] { return settled() && !remote.remoteId(name).isEmpty(); }, timeoutMs))
        return QStringLiteral("%1 did not reach the server").arg(name);
    if (!remote.write(name, "预算 v2，财务部修改\n") || !gTestWriteAged(local, "预算 v2，本地修改\n", 3600))
        return QStringLiteral("could not change %1 on both sides").arg(name);
    engine->triggerTimeout();
    return QString();
}
