/*
 * Holds files as small entries that point into a NewItemTree and gives them out from the front in
 * item path order. Folders and files are added first, then sorted, perhaps filtered, and then
 * taken one by one; _next marks the front, and entries before it stay in the vector until the list
 * is cleared. Paths and nodes are built on request, from the same tree the item indexes came from.
 */
#include "NewFileList.h"

#include "NewItemTree.h"
#include "RemoteMetadataPass.h"

#include <algorithm>

namespace {

const QChar kSeparator = QLatin1Char('\\');

// An item path as its folder's item path and its name: the root's items are "\name".
struct JoinedPath
{
    // Views into the folder list and the tree's name buffer, neither of which may change while the
    // paths are compared.
    QStringView folder;
    QStringView name;

    int size() const { return folder.size() + 1 + name.size(); }
    ushort at(int i) const
    {
        if (i < folder.size())
            return folder.at(i).unicode();
        // For folder "\a" and name "b", index 2 is the separator and index 3 is the name's first
        // character.
        return i == folder.size() ? kSeparator.unicode() : name.at(i - folder.size() - 1).unicode();
    }
};

// As QString compares the paths built (by UTF-16 code unit), without building them.
int compare(const JoinedPath &a, const JoinedPath &b)
{
    const int shorter = qMin(a.size(), b.size());
    for (int i = 0; i < shorter; ++i) {
        const ushort x = a.at(i);
        const ushort y = b.at(i);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // Where one path is the start of the other, the shorter comes first.
    return a.size() - b.size();
}

} // namespace

int NewFileList::addFolder(const QString &folderItemPath)
{
    _folders.append(folderItemPath);
    return _folders.size() - 1;
}

void NewFileList::sort(const NewItemTree &tree)
{
    const QString root = RemoteMetadataPass::rootPath();
    const auto pathOf = [&](const File &file) {
        const QString &folder = _folders.at(file.folder);
        // An empty folder for the root leaves just the separator before the name.
        return JoinedPath{folder == root ? QStringView() : QStringView(folder), tree.nameView(file.item)};
    };
    std::stable_sort(_files.begin() + _next, _files.end(),
                     [&](const File &a, const File &b) { return compare(pathOf(a), pathOf(b)) < 0; });
    // Of equal paths, stable sorting left the one added last at the end of its run.
    const auto last = std::unique(_files.rbegin(), std::make_reverse_iterator(_files.begin() + _next),
                                  [&](const File &a, const File &b) { return compare(pathOf(a), pathOf(b)) == 0; });
    // The pass ran backwards, so the files that stay are packed at the end: of x1, x2, y it keeps
    // y and x2, and the one slot before them is erased.
    _files.erase(_files.begin() + _next, last.base());
    _files.squeeze();
}

void NewFileList::filter(const std::function<bool(File &)> &keep)
{
    int kept = _next;
    for (int i = _next; i < _files.size(); ++i) {
        if (keep(_files[i]))
            _files[kept++] = std::move(_files[i]);
    }
    _files.resize(kept);
}

void NewFileList::takeFirst()
{
    // Taking the last file also drops the folders, so handles from addFolder are void afterwards.
    if (++_next >= _files.size())
        clear();
}

void NewFileList::clear()
{
    _files = QVector<File>();
    _folders = QStringList();
    _next = 0;
}

QString NewFileList::itemPath(const File &file, const NewItemTree &tree) const
{
    return RemoteMetadataPass::childItemPath(_folders.at(file.folder), tree.name(file.item));
}

FSNode NewFileList::node(const File &file, const NewItemTree &tree) const
{
    FSNode node = tree.node(file.item, _folders.at(file.folder));
    node.rid = file.rid;
    node.prid = file.prid;
    return node;
}
