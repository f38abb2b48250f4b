#pragma once

#include "RemoteChange.h"

#include <QSet>
#include <QString>
#include <QVariantList>

#include <deque>
#include <utility>

class QJsonArray;
class QJsonObject;

// The "change_set" of a sync reply in its order, each entry of type "file" or "folder" kept
// as a compact RemoteChange (entries of other types are left out: nothing applies them).
// Read straight from the parsed reply, so that a change set of tens of thousands of entries
// is never held as a whole in QVariant maps; the QVariant form reads the same way. The
// entries are kept in blocks, not in one array: a set read as the reply arrives grows
// without ever holding its entries twice while it moves them to more room.
class RemoteChangeSet
{
public:
    RemoteChangeSet() = default;
    static RemoteChangeSet fromJson(const QJsonArray &entries);
    static RemoteChangeSet fromVariant(const QVariantList &entries);

    // One more entry, read the same way (left out when of no type the sync applies).
    void append(const QJsonObject &entry);
    void append(RemoteChange change) { _changes.push_back(std::move(change)); }
    // The set is complete: what only its reading needed goes.
    void squeeze();

    int size() const { return int(_changes.size()); }
    bool isEmpty() const { return _changes.empty(); }
    const RemoteChange &at(int i) const { return _changes.at(std::size_t(i)); }
    // The entry is done with: its texts go now, not with the whole set.
    void release(int i) { _changes[std::size_t(i)] = RemoteChange(); }
    std::deque<RemoteChange>::const_iterator begin() const { return _changes.begin(); }
    std::deque<RemoteChange>::const_iterator end() const { return _changes.end(); }

private:
    std::deque<RemoteChange> _changes;
    // While the set is read: the repeated texts its entries share.
    QSet<QString> _sharedTexts;
};
