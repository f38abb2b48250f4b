#include "ParkedItems.h"

#include "FSNode.h"
#include "FileSystemHelpers.h"
#include "ItemPath.h"
#include "ExpectedLocalChanges.h"
#include "LocalItemMove.h"
#include "UserDatabase.h"

#include <QDebug>
#include <QFileInfo>

namespace {

// Moves what lies at the parked path back: true with the item path it now has (empty when
// nothing lay there), false when it could not be moved.
bool moveBack(const UserDatabase::ParkedItem &item, const QString &syncDir, QString &itemPathNow)
{
    itemPathNow.clear();
    const QString parked = gAppLocalPathFromItem(syncDir, item.parkedPath);
    QString back = gAppLocalPathFromItem(syncDir, item.itemPath);
    if (parked.isNull() || back.isNull() || !gAppPathTaken(QFileInfo(parked)))
        return true;
    if (gAppPathTaken(QFileInfo(back)))
        back = gAppFreeLocalName(back);
    const QString backItemPath = gAppItemPathFromLocal(syncDir, back);
    const ExpectedLocalChanges::Step rename = ExpectedLocalChanges::beforeRename(syncDir, parked, back);
    if (!gAppShellFileOperation(parked, back, QString(), FO_MOVE)) {
        ExpectedLocalChanges::stepFailed(rename);
        qWarning().noquote() << "cannot put" << parked << "back at" << back;
        return false;
    }
    qInfo().noquote() << "set aside for a change not applied, put back:" << item.parkedPath << "->" << backItemPath;
    itemPathNow = backItemPath;
    return true;
}

} // namespace

void ParkedItems::takeBack(UserDatabase &database, const QString &syncDir)
{
    for (const UserDatabase::ParkedItem &item : database.parkedItems()) {
        QString itemPath;
        if (!moveBack(item, syncDir, itemPath))
            continue; // tried again by the next walk
        std::unique_ptr<FSNode> row;
        // Rows still at the parked path follow the item: put back, gone on to its own place
        // (finished there), or never moved; where none of them holds it, back to where it was
        // recorded, and the walk finds it by its id.
        if (database.getMetadataByrid(item.rid, row) && row && row->item_path == item.parkedPath) {
            QString rowsTo = itemPath.isEmpty() ? item.itemPath : itemPath;
            if (itemPath.isEmpty() && !item.destination.isEmpty()
                && gAppHoldsLocalItem(gAppLocalPathFromItem(syncDir, item.destination), row->fileid))
                rowsTo = item.destination;
            if (!database.remoteMetadataRename(item.rid, item.parkedPath, rowsTo)) {
                qWarning().noquote() << "the rows of rid" << item.rid << "could not go back to" << rowsTo;
                continue;
            }
        }
        database.removeParkedItem(item.rid);
    }
}
