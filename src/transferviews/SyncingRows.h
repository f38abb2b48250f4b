#pragma once

#include "FSNode.h"

#include <QList>
#include <QMultiHash>
#include <QVector>

// The rows of the pending sync list, found by id or by item path without a scan: the list holds
// a whole run's items (tens of thousands) and each of their reports looks its row up. Every
// row has a key that grows with its position; rows only leave or join at the end between
// rebuilds, so a key's row is found by a binary search, and the hashes stay valid as rows go.
class SyncingRows
{
public:
    int size() const { return _nodes.size(); }
    bool isEmpty() const { return _nodes.isEmpty(); }
    const FSNode &at(int row) const { return _nodes.at(row); }
    const QList<FSNode> &nodes() const { return _nodes; }

    // The first row (the lowest) whose id, or item path, is the one given; -1 when none.
    int rowOfId(const QString &id) const { return firstRowOf(_keysById, id); }
    int rowOfPath(const QString &itemPath) const { return firstRowOf(_keysByPath, itemPath); }

    void append(const FSNode &node);
    void replace(int row, const FSNode &node);
    void removeAt(int row) { removeRows(row, 1); }
    void removeRows(int row, int count);
    // Every row anew, in this order.
    void assign(const QList<FSNode> &nodes);

private:
    int rowOfKey(quint64 key) const;
    int firstRowOf(const QMultiHash<QString, quint64> &keys, const QString &value) const;
    void index(const FSNode &node, quint64 key);
    void unindex(const FSNode &node, quint64 key);

    QList<FSNode> _nodes;
    QVector<quint64> _keys; // ascending, one per row
    QMultiHash<QString, quint64> _keysById;
    QMultiHash<QString, quint64> _keysByPath;
    quint64 _nextKey = 0;
};
