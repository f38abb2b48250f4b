#include "SyncRestClient.h"

#include "FileSyncer.h"
#include "UserDatabase.h"

SyncRestClient::SyncRestClient(const FSNodeMap &added, const FSFileMap &modified, const FSNodeMap &removed,
                               const FSNodeMap &renamed, const FSNodeMap &moved)
    : _added(added), _modified(modified), _removed(removed), _renamed(renamed), _moved(moved)
{
}
SyncRestClient::~SyncRestClient() = default;
QString SyncRestClient::walkedPathByRid(const QString &, int) const { return QString(); }
QVariantMap SyncRestClient::syncRequestBody() { return {}; }
QString SyncRestClient::percentEncodedName(const QString &name) { return name; }
void SyncRestClient::sync() {}
void SyncRestClient::stopSync() {}
void SyncRestClient::syncN() {}
void SyncRestClient::fileSyncUpFinished() {}
void SyncRestClient::fileSyncDownFinished() {}
void SyncRestClient::metadataMapped(const QString &, const QString &) {}
void SyncRestClient::remoteMetadataHandled(const QStringList &) {}
void SyncRestClient::anaylyzeUpdateDir() {}
void SyncRestClient::upFileRemain(int) {}
void SyncRestClient::downFileRemain(int) {}
void SyncRestClient::syncStopSlot() {}
void SyncRestClient::requestDidFinishLoad(const HTTPRequestSP &) {}
void SyncRestClient::requestDidFailLoad(const HTTPRequestSP &, const HTTPErrorSP &) {}
