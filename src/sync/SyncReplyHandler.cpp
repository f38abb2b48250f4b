#include "SyncReplyHandler.h"

#include "ProcessMemory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

namespace {

const QString kChangeSet = QStringLiteral("change_set");
// How much of a body read in parts comes between two hand-backs of freed memory.
const qint64 kPartBytesBetweenReleases = 4 * 1024 * 1024;

} // namespace

void SyncReplyHandler::bodyBegins()
{
    _reader = SyncReplyReader();
    _partsArrive = true;
    _bytesSinceRelease = 0;
}

void SyncReplyHandler::bodyPartArrived(const char *data, int size)
{
    _reader.feed(data, size);
    // The network's thread has buffered the body in memory of its own, freed as the parts are
    // read but not reused for the entries read from them: given back as the reading goes, a
    // change set of a first sync is not held twice, once as the body and once as entries.
    _bytesSinceRelease += size;
    if (_bytesSinceRelease >= kPartBytesBetweenReleases) {
        _bytesSinceRelease = 0;
        ProcessMemory::releaseFreeMemory();
    }
}

HTTPErrorSP SyncReplyHandler::processResponse(const HTTPRequestSP &request, QNetworkReply *reply, const QVariant &data)
{
    SyncReplyReader reader = std::exchange(_reader, {});
    if (!std::exchange(_partsArrive, false)) {
        // A body handed over whole reads the same way.
        const QByteArray text = data.toByteArray();
        reader.feed(text.constData(), text.size());
    }
    const QByteArray rest = reader.takeRest();
    _readInParts = reader.changeSetIsRead();
    if (_readInParts)
        _changes = reader.takeChanges();
    // Read as any reply is; an error reply is read whole, as it always was. keepReply takes
    // the change set from the rest only when the entries read were not it.
    const HTTPErrorSP error = APPJSONResponseHandler::processResponse(request, reply, rest);
    if (error) {
        _changes = RemoteChangeSet();
        _readInParts = false;
    }
    return error;
}

HTTPErrorSP SyncReplyHandler::processErrorResponse(const HTTPRequestSP &request, QNetworkReply *reply,
                                                   const QVariant &data)
{
    _partsArrive = false;
    _reader = SyncReplyReader();
    return APPJSONResponseHandler::processErrorResponse(request, reply, data);
}

RemoteChangeSet SyncReplyHandler::takeChanges()
{
    return std::exchange(_changes, {});
}

void SyncReplyHandler::keepReply(const QJsonDocument &document)
{
    const QJsonObject info = document.object().value(QLatin1String("sync_info")).toObject();
    _syncInfo.clear();
    for (auto it = info.begin(); it != info.end(); ++it) {
        if (it.key() != kChangeSet)
            _syncInfo.insert(it.key(), it.value().toVariant());
    }
    if (!_readInParts)
        _changes = RemoteChangeSet::fromJson(info.value(kChangeSet).toArray());
    setJson(QVariant());
}
