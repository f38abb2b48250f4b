/*
 * Starts with every row below a folder and strikes out those whose items turn up on disk, so that
 * rest() is left with the removals. The state is one flag per position in _rows; both hashes map
 * an id to such a position, not to a row number. rest() is meaningful only after the last found()
 * or foundByPath().
 */
#include "FolderChildren.h"

#include "WalkSnapshot.h"

#include <algorithm>

FolderChildren::FolderChildren(const WalkSnapshot &snapshot, const QVector<int> &rows)
    : _rows(rows)
    , _gone(rows.size(), false)
{
    for (int at = 0; at < _rows.size(); ++at) {
        const int row = _rows.at(at);
        if (!snapshot.hasId(row)) {
            const QString text = snapshot.fileIdText(row);
            keepLast(_byOtherId, text.isNull() ? QStringLiteral("") : text, at);
        } else if (!snapshot.isComplete() || snapshot.hasDuplicates(snapshot.id(row))) {
            keepLast(_byId, snapshot.id(row), at);
        }
    }
}

void FolderChildren::found(WalkSnapshot &snapshot, const QUuid &id)
{
    const auto byId = _byId.find(id);
    if (byId != _byId.end()) {
        _gone[byId.value()] = true;
        _byId.erase(byId);
        return;
    }
    if (!snapshot.isComplete() || snapshot.hasDuplicates(id))
        return;
    // The only row with the id: below this folder or not.
    const int row = snapshot.find(id);
    // The search needs _rows in ascending order; a row outside this folder matches nothing.
    const auto at = std::lower_bound(_rows.cbegin(), _rows.cend(), row);
    if (at != _rows.cend() && *at == row)
        _gone[int(at - _rows.cbegin())] = true;
}

void FolderChildren::foundByPath(const WalkSnapshot &snapshot, const QString &itemPath)
{
    for (int at = 0; at < _rows.size(); ++at) {
        if (!_gone.at(at) && snapshot.itemPath(_rows.at(at)) == itemPath) {
            _gone[at] = true;
            return;
        }
    }
}

QVector<int> FolderChildren::rest() const
{
    QVector<int> rows;
    for (int at = 0; at < _rows.size(); ++at) {
        if (!_gone.at(at))
            rows << _rows.at(at);
    }
    return rows;
}

template<typename Key>
void FolderChildren::keepLast(QHash<Key, int> &hash, const Key &key, int at)
{
    // With rows 4, 7, 9 and one id on 4 and 9, position 0 is struck out and the id moves to
    // position 2: rest() gives 7 and 9 until the id is found.
    const auto earlier = hash.find(key);
    if (earlier != hash.end()) {
        _gone[earlier.value()] = true;
        earlier.value() = at;
    } else {
        hash.insert(key, at);
    }
}
