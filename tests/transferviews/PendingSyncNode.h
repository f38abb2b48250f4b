#pragma once

#include "FSNode.h"

#include <QString>

// A row of the pending sync list (the sync progress table) as the sync engine stores and reports it.
inline FSNode pendingNode(const QString &id, const QString &itemPath, int state, qint64 size, qint64 transferred)
{
    FSNode node(itemPath, false);
    node.id = id;
    node.state = state;
    node.file_size = size;
    node.file_transferred = transferred;
    return node;
}
