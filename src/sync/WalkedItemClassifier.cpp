#include "WalkedItemClassifier.h"

#include "BatchedCommits.h"
#include "FileSystemHelpers.h"
#include "ItemPath.h"
#include "NewItemTree.h"
#include "UserDatabase.h"

#include <QDebug>
#include <QFileInfo>

namespace {

QString parentOf(const QString &itemPath)
{
    return itemPath.left(qMax(0, itemPath.lastIndexOf(QLatin1Char('\\'))));
}

QString nameOf(const QString &itemPath)
{
    return itemPath.mid(itemPath.lastIndexOf(QLatin1Char('\\')) + 1);
}

} // namespace

WalkedItemClassifier::WalkedItemClassifier(UserDatabase &database, const QString &syncDirPath, FSFileMap &modified)
    : _database(database)
    , _syncDirPath(syncDirPath)
    , _modified(modified)
    , _folderRids(database, syncDirPath)
{
}

void WalkedItemClassifier::takeUpMovesWithoutServerEntry(const FSNodeMap &sent, FSNodeMap &addedOut)
{
    // A move that found its server entry gone is answered with nothing: only the missing row
    // tells, once the server's changes have been applied.
    for (const FSNode &walked : sent) {
        if (walked.rid.isEmpty() || walked.item_path == walked.old_item_path || _database.isRidExists(walked.rid))
            continue;
        // Not there any more, or another item is: the next walk finds what there is.
        const QString local = gAppLocalPathFromItem(_syncDirPath, walked.item_path);
        QString fileId;
        if (local.isNull() || !gAppPathTaken(local) || !gAppGetFileId(local, fileId) || fileId != walked.fileid)
            continue;
        // The server holds another item at its place, which went elsewhere here (the other
        // item of a swap, into a folder the server deleted): that one goes first, with the walk
        // that follows at once, which sends it up after it.
        if (!_database.getRidByItemPath(walked.item_path).isEmpty()) {
            qInfo().noquote() << "its server entry went while it was moved here, where the server holds another"
                                 " item; it goes up with the next walk:"
                              << walked.item_path;
            _database.updateUnsyncedItem(walked.item_path, walked.last_modified, 0);
            _keptContentForAWalk = true;
            continue;
        }
        qInfo().noquote() << "its server entry went while it was moved here; it goes up as a new item:"
                          << walked.item_path;
        if (walked.is_dir) {
            _database.updateUnsyncedItem(walked.item_path, gAppWriteTime(QFileInfo(local)), 0);
            _keptContentForAWalk = true;
            continue;
        }
        // With the content the walk found, where it found the file modified too.
        FSNode node = _modified.contains(walked.item_path) ? _modified.take(walked.item_path) : walked;
        node.rid.clear();
        node.old_item_path.clear();
        node.file_revision = 0;
        node.prid = _folderRids.pridOfNewItem(node.item_path, QString());
        _database.updateUnsyncedItem(node.item_path, node.last_modified, 1);
        addedOut.insert(node.item_path, node);
    }
}

void WalkedItemClassifier::classifyNewContent(const Pass &pass, NextPass &next)
{
    QString lastPrid;
    // The unsynced marks of a few hundred items per commit, not a commit per item; marks a
    // kill loses are made again by the next run's walk.
    BatchedCommits commits(QSqlDatabase::database(_database.connectionName(), false), "WalkedItemClassifier",
                           __func__);
    for (const FSNodeMap *set : {&pass.renamed, &pass.moved, &pass.added}) {
        for (const FSNode &folder : *set) {
            const int content = folder.is_dir ? pass.contentOf.value(folder.item_path, -1) : -1;
            if (content < 0)
                continue;
            int filesFolder = -1;
            // Its folders, then its files, each as a node only now.
            for (int item = pass.newContent.dirsBegin(content); item < pass.newContent.end(content); ++item) {
                commits.beginRow();
                FSNode child = pass.newContent.node(item, folder.item_path);
                bool known = false;
                _database.getRidPridByFileId(child.fileid, child.rid, child.prid, &known);
                const int childContent = pass.newContent.content(item);
                const bool isAdded =
                    reclassifyWalkedItem(child, pass.newContent.hasItems(childContent), known, pass, next);
                if (childContent >= 0) {
                    next.contentOf.insert(child.item_path, childContent);
                } else if (isAdded) {
                    // Kept compact until its upload batch; the files of a folder share its id.
                    if (child.prid == lastPrid)
                        child.prid = lastPrid;
                    lastPrid = child.prid;
                    next.added.remove(child.item_path);
                    if (filesFolder < 0)
                        filesFolder = next.addedFiles.addFolder(folder.item_path);
                    next.addedFiles.add({item, filesFolder, child.rid, child.prid});
                }
                commits.endRow();
            }
        }
    }
    commits.finish();
    next.addedFiles.sort(pass.newContent);
}

bool WalkedItemClassifier::reclassifyWalkedItem(FSNode &node, bool hasContent, bool known, const Pass &pass,
                                                NextPass &next)
{
    const QString parent = parentOf(node.item_path);
    if (!known) {
        node.prid = _folderRids.pridOfNewItem(node.item_path, QString());
        _database.updateUnsyncedItem(node.item_path, node.last_modified, 1);
        next.added.insert(node.item_path, node);
        return true;
    }
    node.file_revision = _database.getFileRevisionByRid(node.rid).toInt();
    node.old_item_path = _database.getItemPathByFileId(node.fileid);
    // Case matters: a case-only rename is a rename.
    bool wasMoved = false;
    if (parent != parentOf(node.old_item_path) && !pass.moved.contains(node.item_path)) {
        wasMoved = true;
        node.prid = _folderRids.pridOfNewItem(node.item_path, QString());
        next.moved.insert(node.item_path, node);
    }
    if (nameOf(node.item_path) != nameOf(node.old_item_path) && !pass.renamed.contains(node.item_path))
        next.renamed.insert(node.item_path, node);
    const QString oldLocal = gAppLocalPathFromItem(_syncDirPath, node.old_item_path);
    const QString newLocal = gAppLocalPathFromItem(_syncDirPath, node.item_path);
    if (!QFileInfo(oldLocal).isSymLink() && !QFileInfo(newLocal).isSymLink() && !node.is_dir
        && _database.isFileChanged(node.old_item_path, node.file_checksum, node.last_modified)) {
        _modified.insert(node.item_path, node);
    }
    if (node.is_dir) {
        if (wasMoved)
            next.moved.insert(node.item_path, node);
        else if (hasContent)
            next.renamed.insert(node.item_path, node);
    }
    return false;
}
