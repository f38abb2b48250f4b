#pragma once

#include "APPJSONResponseHandler.h"
#include "RemoteChangeSet.h"
#include "SyncReplyReader.h"

#include <QVariantMap>

// Reads the reply of the sync request: its "sync_info" without the change set (the revision
// and the disk's sizes) and the change set apart, as compact records. A reply may list tens
// of thousands of changes (the client's own uploads among them): the body is read as it
// arrives, each entry of the change set taken as soon as it is complete (SyncReplyReader), so
// that neither the body nor a document or QVariant maps of the whole reply are ever held. The
// rest of the body is read as every reply is, with the same errors. json() stays empty on
// success.
class SyncReplyHandler : public APPJSONResponseHandler
{
    Q_OBJECT
public:
    HTTPErrorSP processResponse(const HTTPRequestSP &request, QNetworkReply *reply, const QVariant &data) override;
    HTTPErrorSP processErrorResponse(const HTTPRequestSP &request, QNetworkReply *reply, const QVariant &data) override;

    bool readsBodyInParts() const override { return true; }
    void bodyBegins() override;
    void bodyPartArrived(const char *data, int size) override;
    qint64 bodyBytesHeld() const override { return _reader.bytesHeld(); }

    QVariantMap syncInfo() const { return _syncInfo; }
    // The change set; the handler keeps none of it after.
    RemoteChangeSet takeChanges();
    // Whether the last reply's change set was read an entry at a time (not from the rest of
    // the body read whole).
    bool readInParts() const { return _readInParts; }

protected:
    void keepReply(const QJsonDocument &document) override;

private:
    QVariantMap _syncInfo;
    RemoteChangeSet _changes;
    bool _readInParts = false;
    // The body of the reply now arriving, while it comes in parts.
    SyncReplyReader _reader;
    bool _partsArrive = false;
    qint64 _bytesSinceRelease = 0;
};
