/*
 * Keeps the nodes, their keys and the two hashes in step. A lookup goes from an id or path to the
 * lowest key stored for it, then by binary search to the row, so the hashes need no renumbering
 * when rows go.
 */
#include "SyncingRows.h"

#include <algorithm>

void SyncingRows::append(const FSNode &node)
{
    const quint64 key = _nextKey++;
    _nodes.append(node);
    _keys.append(key);
    index(node, key);
}

void SyncingRows::replace(int row, const FSNode &node)
{
    FSNode &stored = _nodes[row];
    const quint64 key = _keys.at(row);
    // The old entries must go while stored still holds the old id and path, so this comes before
    // the assignment.
    if (stored.id != node.id || stored.item_path != node.item_path) {
        unindex(stored, key);
        index(node, key);
    }
    stored = node;
}

void SyncingRows::removeRows(int row, int count)
{
    for (int gone = row; gone < row + count; ++gone)
        unindex(_nodes.at(gone), _keys.at(gone));
    // At once: a run's end takes every row, one by one would move the rest each time.
    _nodes.erase(_nodes.begin() + row, _nodes.begin() + row + count);
    _keys.remove(row, count);
}

void SyncingRows::assign(const QList<FSNode> &nodes)
{
    _nodes = nodes;
    _keys.clear();
    _keysById.clear();
    _keysByPath.clear();
    _keys.reserve(nodes.size());
    _keysById.reserve(nodes.size());
    _keysByPath.reserve(nodes.size());
    for (const FSNode &node : nodes) {
        const quint64 key = _nextKey++;
        _keys.append(key);
        index(node, key);
    }
}

int SyncingRows::rowOfKey(quint64 key) const
{
    // With keys 4, 7, 9, key 7 gives row 1; key 8 stops at 9, which differs, and gives -1.
    const auto found = std::lower_bound(_keys.cbegin(), _keys.cend(), key);
    return found != _keys.cend() && *found == key ? int(found - _keys.cbegin()) : -1;
}

int SyncingRows::firstRowOf(const QMultiHash<QString, quint64> &keys, const QString &value) const
{
    auto it = keys.constFind(value);
    if (it == keys.cend())
        return -1;
    // The hash returns equal entries in no row order; as keys ascend with the rows, the lowest key
    // is the topmost row.
    quint64 lowest = it.value();
    for (++it; it != keys.cend() && it.key() == value; ++it)
        lowest = qMin(lowest, it.value());
    return rowOfKey(lowest);
}

void SyncingRows::index(const FSNode &node, quint64 key)
{
    _keysById.insert(node.id, key);
    _keysByPath.insert(node.item_path, key);
}

void SyncingRows::unindex(const FSNode &node, quint64 key)
{
    _keysById.remove(node.id, key);
    _keysByPath.remove(node.item_path, key);
}
