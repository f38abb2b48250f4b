#include "RemoteChangeSet.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QVariantMap>

#include <utility>

namespace {

const QString kFile = QStringLiteral("file");
const QString kFolder = QStringLiteral("folder");

QVariant valueOf(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toVariant();
}

QVariant valueOf(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key));
}

bool holds(const QJsonObject &object, const char *key)
{
    return object.contains(QLatin1String(key));
}

bool holds(const QVariantMap &map, const char *key)
{
    return map.contains(QLatin1String(key));
}

QJsonObject objectOf(const QJsonObject &object, const QString &key)
{
    return object.value(key).toObject();
}

QVariantMap objectOf(const QVariantMap &map, const QString &key)
{
    return map.value(key).toMap();
}

// One entry, from either form of the reply; false for an entry of no type the sync applies.
template <typename Object>
bool readEntry(const Object &entry, RemoteChange &change, QSet<QString> &texts)
{
    // Texts many entries repeat (the action, the folder, the extension, the second of the
    // upload) are held once: a change set of a first sync lists every file.
    const auto shared = [&texts](const QString &text) { return text.isEmpty() ? text : *texts.insert(text); };
    const QString syncType = valueOf(entry, "sync_type").toString();
    if (syncType != kFile && syncType != kFolder)
        return false;
    change.isFolder = syncType == kFolder;
    change.syncAction = shared(valueOf(entry, "sync_action").toString());
    change.syncActionType = valueOf(entry, "sync_action_type").toBool();
    const Object item = objectOf(entry, syncType);
    change.hasRid = holds(item, "remote_id");
    change.hasPrid = holds(item, "parent_remote_id");
    change.hasName = holds(item, "name");
    change.rid = valueOf(item, "remote_id").toString();
    change.prid = shared(valueOf(item, "parent_remote_id").toString());
    change.name = valueOf(item, "name").toString();
    change.extType = shared(valueOf(item, "ext_type").toString());
    change.note = valueOf(item, "note").toString();
    change.folderLocalId = valueOf(item, "folder_local_id").toString();
    change.createdTimestamp = shared(valueOf(item, "created_timestamp").toString());
    change.fileVersion = valueOf(item, "file_version");
    change.size = valueOf(item, "size");
    change.uploadState = valueOf(item, "upload_state");
    return true;
}

} // namespace

bool RemoteChange::isDeletion() const
{
    return syncAction == QLatin1String("delete");
}

void RemoteChangeSet::append(const QJsonObject &entry)
{
    RemoteChange change;
    if (readEntry(entry, change, _sharedTexts))
        _changes.push_back(std::move(change));
}

void RemoteChangeSet::squeeze()
{
    _changes.shrink_to_fit();
    _sharedTexts = QSet<QString>();
}

RemoteChangeSet RemoteChangeSet::fromJson(const QJsonArray &entries)
{
    RemoteChangeSet set;
    for (const QJsonValue &entry : entries)
        set.append(entry.toObject());
    set.squeeze();
    return set;
}

RemoteChangeSet RemoteChangeSet::fromVariant(const QVariantList &entries)
{
    RemoteChangeSet set;
    for (const QVariant &entry : entries) {
        RemoteChange change;
        if (readEntry(entry.toMap(), change, set._sharedTexts))
            set._changes.push_back(std::move(change));
    }
    set.squeeze();
    return set;
}
