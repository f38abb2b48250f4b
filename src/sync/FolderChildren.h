#pragma once

#include <QHash>
#include <QString>
#include <QUuid>
#include <QVector>

class WalkSnapshot;

// The rows below one folder, found by the ids of its items on disk: where several rows of
// the folder carry one id, the last in table order stands for them (the others are neither
// found nor taken as removed). Rows are in table order. What the folder walker found of a
// folder it lists; the rows left are its items' removals.
class FolderChildren
{
public:
    FolderChildren(const WalkSnapshot &snapshot, const QVector<int> &rows);

    // The item with the id was found on disk.
    void found(WalkSnapshot &snapshot, const QUuid &id);
    void foundByPath(const WalkSnapshot &snapshot, const QString &itemPath);
    // The rows no item on disk was found for.
    QVector<int> rest() const;

private:
    template<typename Key>
    void keepLast(QHash<Key, int> &hash, const Key &key, int at);

    QVector<int> _rows;
    QVector<bool> _gone;
    QHash<QUuid, int> _byId; // ids several rows carry, or all where rows load on demand
    QHash<QString, int> _byOtherId; // rows whose id is not of the walker's form
};
