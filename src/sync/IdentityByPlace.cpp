#include "IdentityByPlace.h"

#include "SnapshotWriteQueue.h"
#include "UserDatabase.h"
#include "WalkResult.h"

#include <QDebug>
#include <QVector>

IdentityByPlace::IdentityByPlace(WalkResult &result, const QSet<QString> &movedOnServer)
    : _result(result)
    , _movedOnServer(movedOnServer)
{
}

bool IdentityByPlace::takeFolders(const WalkAsKnown &walkAsKnown)
{
    // Each round compares the folders taken so far with their rows; the folders inside them
    // are found at their places by the next round.
    for (;;) {
        QVector<FSNode> replaced;
        for (const FSNode &gone : qAsConst(_result.removed)) {
            const auto added = _result.added.constFind(gone.item_path);
            if (gone.is_dir && added != _result.added.cend() && added->is_dir && !QUuid(gone.fileid).isNull())
                replaced << gone;
        }
        if (replaced.isEmpty())
            return true;
        const QSet<QUuid> elsewhere = idsFoundElsewhere();
        bool taken = false;
        for (const FSNode &gone : qAsConst(replaced)) {
            const QUuid knownId(gone.fileid);
            // Moved elsewhere, here or by the server: what stands at its place now is new.
            if (elsewhere.contains(knownId) || _movedOnServer.contains(gone.rid))
                continue;
            const QString path = gone.item_path;
            const QString id = _result.added.take(path).fileid;
            _result.newContent.setContentOf(path, -1);
            _result.removed.remove(path);
            qInfo().noquote() << "a folder with a new id at the place of a synced folder found nowhere else is that folder:"
                              << path;
            if (!walkAsKnown(path, knownId))
                return false;
            // Recorded by the run, once the server's changes show that it did not move it.
            FSNode row = gone;
            row.fileid = id;
            _result.takenAtPlaces.insert(path, row);
            taken = true;
        }
        if (!taken)
            return true;
    }
}

bool IdentityByPlace::takeFile(const FSNode &gone, bool carried)
{
    const QString path = gone.item_path;
    const auto added = _result.added.constFind(path);
    if (gone.is_dir || added == _result.added.cend() || added->is_dir || carried || _movedOnServer.contains(gone.rid))
        return false;
    // Replaced (deleted and made again, saved through a temporary file, restored from a
    // copy), its own id found nowhere, and not moved by the server: the file at its place
    // is the known file.
    const FSNode replacement = _result.added.take(path);
    _result.removed.remove(path);
    takeFileAtItsPlace(gone, replacement);
    return true;
}

bool IdentityByPlace::takeOverRemovedEntry(const FSNode &gone, SnapshotWriteQueue &writes)
{
    // A renamed item, or a folder, keeps its own entry: the removed one is deleted first in the
    // sync request, and the rename or move then takes the name it freed. Taken over, the
    // renamed item's rename would still go (onto a name the server holds), and a folder's own
    // entry would be deleted with the content it carries.
    const QString path = gone.item_path;
    const auto found = _result.moved.constFind(path);
    if (found == _result.moved.cend() || gone.is_dir || found->is_dir || _result.renamed.contains(path))
        return false;
    // Another file was moved onto the place of the removed one under its own name: the
    // removed item's server entry takes the content, the moved item's own entry goes.
    FSNode moved = _result.moved.take(path);
    const FSNode movedAsItWas = moved;
    moved.rid = gone.rid;
    moved.prid = gone.prid;
    moved.file_revision = gone.file_revision;
    if (moved.file_checksum != gone.file_checksum)
        _result.modified.insert(path, moved);
    else
        writes.add([moved](UserDatabase &database) { return database.updateMetadata(moved); });
    _result.removed.insert(path, movedAsItWas);
    qDebug().noquote() << "File Modified : " << path;
    return true;
}

QSet<QUuid> IdentityByPlace::idsFoundElsewhere() const
{
    QSet<QUuid> ids;
    for (const FSNode &node : _result.moved)
        ids.insert(QUuid(node.fileid));
    const NewItemTree &newContent = _result.newContent;
    const auto collect = [&newContent, &ids](int item, const QString &) {
        ids.insert(newContent.id(item));
        return true;
    };
    for (const FSNode &node : _result.added) {
        if (node.is_dir)
            newContent.forEachItem(newContent.contentOf(node.item_path), node.item_path, collect);
    }
    return ids;
}

void IdentityByPlace::takeFileAtItsPlace(const FSNode &known, const FSNode &found)
{
    FSNode same = known;
    same.fileid = found.fileid;
    same.stamp = found.stamp;
    if (found.file_size == known.file_size && found.file_checksum == known.file_checksum) {
        // The content it had: only the new id, time and stamp are recorded.
        same.last_modified = found.last_modified;
        _result.takenAtPlaces.insert(same.item_path, same);
        return;
    }
    // Its row stays as it is until the upload records the new id with the new content.
    _result.takenAtPlaces.insert(same.item_path, known);
    same.last_modified = found.last_modified;
    same.file_size = found.file_size;
    same.file_checksum = found.file_checksum;
    _result.modified.insert(same.item_path, same);
    qDebug().noquote() << "File Modified : " << same.item_path;
}
