// Moves a sync folder as the settings dialog does, as a process of its own: the kill test
// preloads a shim that kills it with SIGKILL at a chosen step of the move.
//
//   relocation_driver OLD_SYNC_DIR NEW_SYNC_DIR
// Exit code 0: moved; 3: refused or failed (the text on stderr); 1: usage.

#include "CopyFileForChangeSyncDir.h"

#include <QCoreApplication>
#include <QDebug>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        qCritical() << "usage: relocation_driver OLD_SYNC_DIR NEW_SYNC_DIR";
        return 1;
    }
    CopyFileForChangeSyncDir relocation;
    relocation.setNewSyncDir(args.at(2));
    if (relocation.start(args.at(1)))
        return 0;
    qCritical().noquote() << relocation.errorText();
    return 3;
}
