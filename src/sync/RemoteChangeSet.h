#pragma once

#include "RemoteChange.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

class QJsonObject;
class QJsonArray;

// The "change_set" of a sync reply in its order, each entry of type "file" or "folder" kept
// (entries of other types are left out: nothing applies them). A first sync's change set
// lists every file, the client's own uploads among them, while the run holds everything else
// it knows: an entry is kept encoded, in some 40 bytes (its texts as they came, those many
// entries repeat held once in a table, its numbers as they were read), in blocks that never
// move as the set grows, and is read back as a RemoteChange where the applier takes it.
// Read straight from the reply's JSON, or from its QVariant form, with the same result.
class RemoteChangeSet
{
public:
    RemoteChangeSet() = default;
    static RemoteChangeSet fromJson(const QJsonArray &entries);
    static RemoteChangeSet fromVariant(const QVariantList &entries);

    // One more entry, read the same way (left out when of no type the sync applies).
    void append(const QJsonObject &entry);
    void append(const RemoteChange &change);
    // The set is complete: what only its reading needed goes.
    void squeeze();

    int size() const { return _where.size(); }
    bool isEmpty() const { return _where.isEmpty(); }
    RemoteChange at(int i) const;

private:
    void appendText(const QString &text);
    void appendSharedText(const QString &text);
    void appendVariant(const QVariant &value);

    QVector<QByteArray> _blocks;
    // Per entry: its block (high 16 bits) and where in the block it begins.
    QVector<quint32> _where;
    // The texts many entries repeat (the action, the folder, the extension, the second of the
    // upload), by number; and while the set is read, the number of each.
    QStringList _sharedTexts;
    QHash<QString, int> _sharedTextNumbers;
};
