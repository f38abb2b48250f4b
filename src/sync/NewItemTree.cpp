/*
 * Packs the items of new folders into flat arrays and turns single items back into nodes on
 * request. A folder's items form one unbroken run, and a folder item stores the handle of its own
 * content, so the tree is built from the deepest folders upwards. Reported folders are tied to
 * their handles by item path, and from such a handle the walk goes down, putting the item paths
 * together again on its way.
 */
#include "NewItemTree.h"

#include "RemoteMetadataPass.h"
#include "WalkSnapshot.h"

#include <algorithm>

int NewItemTree::addFolder(QVector<Item> items)
{
    // The order of the child maps the walk's records had: folders, then files, each by path
    // (all paths of one folder share their start, so by name).
    std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) {
        if (a.isDir != b.isDir)
            return a.isDir;
        return a.name < b.name;
    });
    Folder folder;
    // The run starts at the current end of _items. The nested addFolder({}) below adds a folder
    // entry but no item, so it cannot break the run.
    folder.first = quint32(_items.size());
    folder.size = quint32(items.size());
    for (const Item &item : qAsConst(items)) {
        Record record;
        record.id = item.id;
        record.lastModified = item.lastModified;
        record.nameAt = quint32(_names.size());
        record.nameSize = quint32(item.name.size());
        _names += item.name;
        if (item.isDir) {
            ++folder.dirs;
            // A folder always has a content, an empty one where it was not listed.
            record.content = item.content >= 0 ? item.content : addFolder({});
        } else {
            record.size = item.size;
            record.stampInode = item.stamp.inode;
            record.stampWriteNs = item.stamp.writeNs;
            record.stampChangeNs = item.stamp.changeNs;
            const QByteArray text = item.checksum.toLatin1();
            const QByteArray digest = QByteArray::fromHex(text);
            // Kept as bytes only if they give back exactly the same text. Upper-case hex also
            // decodes to 16 bytes but comes back in lower case, so it is kept as text instead.
            if (digest.size() == 16 && digest.toHex() == text && QString::fromLatin1(text) == item.checksum) {
                record.hasMd5 = true;
                std::copy(digest.cbegin(), digest.cend(), record.md5.begin());
            } else if (!item.checksum.isNull()) {
                // The key is the index this record gets when it is appended below. A null checksum
                // is not stored, and the lookup in node() gives null again.
                _otherChecksums.insert(_items.size(), item.checksum);
            }
        }
        _items << record;
    }
    _folders << folder;
    return _folders.size() - 1;
}

void NewItemTree::setContentOf(const QString &itemPath, int content)
{
    _reported.insert(itemPath, content);
}

// The view points into the shared name buffer, so it must not be held across a later addFolder,
// which may move that buffer.
QStringView NewItemTree::nameView(int item) const
{
    const Record &record = _items.at(item);
    return QStringView(_names).mid(int(record.nameAt), int(record.nameSize));
}

FSNode NewItemTree::node(int item, const QString &folderItemPath) const
{
    const Record &record = _items.at(item);
    FSNode node(RemoteMetadataPass::childItemPath(folderItemPath, name(item)), record.content >= 0);
    node.fileid = WalkSnapshot::textOfId(record.id);
    node.last_modified = record.lastModified;
    if (!node.is_dir) {
        node.file_size = record.size;
        // Without an inode the node keeps its default stamp, even though its size is known.
        if (record.stampInode != 0) {
            node.stamp.inode = record.stampInode;
            node.stamp.size = record.size;
            node.stamp.writeNs = record.stampWriteNs;
            node.stamp.changeNs = record.stampChangeNs;
        }
        if (record.hasMd5) {
            const QByteArray digest(reinterpret_cast<const char *>(record.md5.data()), int(record.md5.size()));
            node.file_checksum = QString::fromLatin1(digest.toHex());
        } else {
            node.file_checksum = _otherChecksums.value(item);
        }
    }
    return node;
}

bool NewItemTree::forEachItem(int content, const QString &folderItemPath, const Visit &visit) const
{
    // Lets the -1 of contentOf be passed straight in: there is nothing to visit, and the walk goes
    // on.
    if (content < 0)
        return true;
    // Files are visited first although they are stored last: with first 4, dirs 2 and size 5, the
    // order is 6, 7, 8, then 4 with its content, then 5 with its content.
    for (int item = dirsEnd(content); item < end(content); ++item) {
        if (!visit(item, folderItemPath))
            return false;
    }
    for (int item = dirsBegin(content); item < dirsEnd(content); ++item) {
        if (!visit(item, folderItemPath)
            || !forEachItem(this->content(item), RemoteMetadataPass::childItemPath(folderItemPath, name(item)), visit))
            return false;
    }
    return true;
}

void NewItemTree::squeeze()
{
    _items.squeeze();
    _folders.squeeze();
    _names.squeeze();
}
