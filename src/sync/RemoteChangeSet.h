#pragma once

#include "RemoteChange.h"

#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVector>

#include <utility>

class QJsonArray;
class QJsonObject;

// The "change_set" of a sync reply in its order, each entry of type "file" or "folder" kept
// as a compact RemoteChange (entries of other types are left out: nothing applies them).
// Read straight from the parsed reply, so that a change set of tens of thousands of entries
// is never held as a whole in QVariant maps; the QVariant form reads the same way.
class RemoteChangeSet
{
public:
    RemoteChangeSet() = default;
    static RemoteChangeSet fromJson(const QJsonArray &entries);
    static RemoteChangeSet fromVariant(const QVariantList &entries);

    // One more entry, read the same way (left out when of no type the sync applies).
    void append(const QJsonObject &entry);
    // Gives back what the appends reserved beyond the entries; the set is complete.
    void squeeze();

    const QVector<RemoteChange> &changes() const { return _changes; }
    // The entries, handed over; the set is empty after.
    QVector<RemoteChange> takeChanges() { return std::exchange(_changes, {}); }
    int size() const { return _changes.size(); }
    bool isEmpty() const { return _changes.isEmpty(); }

private:
    QVector<RemoteChange> _changes;
    // While the set is read: the repeated texts its entries share.
    QSet<QString> _sharedTexts;
};
