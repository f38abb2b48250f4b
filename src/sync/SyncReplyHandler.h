#pragma once

#include "APPJSONResponseHandler.h"
#include "RemoteChangeSet.h"

#include <QVariantMap>

// Reads the reply of the sync request: its "sync_info" without the change set (the revision
// and the disk's sizes) and the change set apart, as compact records. A reply may list tens
// of thousands of changes (the client's own uploads among them): the change set is read an
// entry at a time from the body, so neither a document nor QVariant maps of the whole reply
// are ever held. A body this way cannot read (not valid JSON, or no single
// "sync_info"."change_set" array) is read whole, as every reply is. json() stays empty on
// success.
class SyncReplyHandler : public APPJSONResponseHandler
{
    Q_OBJECT
public:
    HTTPErrorSP processResponse(const HTTPRequestSP &request, QNetworkReply *reply, const QVariant &data) override;

    QVariantMap syncInfo() const { return _syncInfo; }
    // The change set; the handler keeps none of it after.
    RemoteChangeSet takeChanges();
    // Whether the last reply's change set was read an entry at a time (not the body whole).
    bool readInParts() const { return _readInParts; }

protected:
    void keepReply(const QJsonDocument &document) override;

private:
    QVariantMap _syncInfo;
    RemoteChangeSet _changes;
    bool _readInParts = false;
};
