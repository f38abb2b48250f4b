#pragma once

#include "AdminEndpoints.h"
#include "BoxMessageEndpoints.h"
#include "ChatEndpoints.h"
#include "ChatHistoryEndpoints.h"
#include "ChatFileListingEndpoints.h"
#include "ContactEndpoints.h"
#include "AuthVerifier.h"
#include "DevClock.h"
#include "DevRequest.h"
#include "DevResponse.h"
#include "DevRouter.h"
#include "DevServerConfig.h"
#include "DevServerContext.h"
#include "DevServerStore.h"
#include "FaultInjector.h"
#include "DiscussionEndpoints.h"
#include "DiskActionEndpoints.h"
#include "DiskAdminEndpoints.h"
#include "DiskListingEndpoints.h"
#include "DynamicEndpoints.h"
#include "FilterEndpoints.h"
#include "FolderListingEndpoints.h"
#include "FolderEndpoints.h"
#include "PreviewEndpoints.h"
#include "OutChainEndpoints.h"
#include "PushPublisher.h"
#include "RecycleEndpoints.h"
#include "RequestCounter.h"
#include "SessionEndpoints.h"
#include "ShareEndpoints.h"
#include "SharePageEndpoints.h"
#include "SyncEndpoints.h"
#include "SyncDiskAdminEndpoints.h"
#include "TransferEndpoints.h"
#include "VersionEndpoints.h"

#include <condition_variable>
#include <mutex>

class DevServerControl;

// The devserver without its HTTP listener: store, endpoints, Auth checks and fault
// injection. The listener hands every request to handle() from its worker threads.
class DevServer
{
public:
    explicit DevServer(const DevServerConfig &config);

    // Opens the store in the data folder and seeds the demo into an empty one.
    bool open(QString *error);
    void setControl(DevServerControl *control) { _context.control = control; }

    DevResponse handle(const DevRequest &request);
    // The longest body the request may carry; the listener keeps no more than that. Needs
    // only the request line, headers and caller, so it is asked before the body is read.
    qint64 bodyLimit(const DevRequest &request) const;
    // Cuts injected delays short, so that shutting down never waits for them.
    void interruptDelays();

private:
    qint64 bodyLimit(bool acceptedAdmin) const;
    // An accepted call: the body's size checked, then an injected fault or the endpoint.
    DevResponse answer(const DevRequest &request, bool admin);
    DevResponse route(const DevRequest &request);
    // Checks the caller, then runs the endpoint under the dispatch lock; what it left for
    // later runs after.
    void dispatch(const DevRouter::Route &route, const DevRequest &request, const QMap<QString, QString> &params,
                  DevResponse &response);
    // Fills the call's account and user; false with the refusal set on the response.
    bool authorize(DevAccess access, const DevRequest &request, DevCall &call);
    static bool isLoopback(const QString &address);
    bool isAdminRequest(const DevRequest &request) const;
    // Why an admin call is refused; empty when it may run.
    static QString adminRefusal(const DevRequest &request);
    void countRequest(const DevRequest &request);
    void delay(int milliseconds);

    DevServerConfig _config;
    // "host:port" the server listens on, for the URLs of replies to calls without a Host header.
    const QString _listenAddress;
    DevServerStore _store;
    DevClock _clock;
    FaultInjector _faults;
    PushPublisher _push;
    RequestCounter _requests;
    DevServerContext _context;
    AuthVerifier _auth;
    DevRouter _router;
    SessionEndpoints _session;
    ContactEndpoints _contacts;
    TransferEndpoints _transfer;
    AdminEndpoints _admin;
    FilterEndpoints _filters;
    FolderEndpoints _folders;
    FolderListingEndpoints _folderListings;
    DiskAdminEndpoints _diskAdmin;
    SyncEndpoints _sync;
    SyncDiskAdminEndpoints _syncDiskAdmin;
    BoxMessageEndpoints _boxMessages;
    ChatEndpoints _chat;
    ChatHistoryEndpoints _chatHistory;
    ShareEndpoints _shares;
    DiskListingEndpoints _diskListings;
    DiskActionEndpoints _diskActions;
    RecycleEndpoints _recycle;
    VersionEndpoints _versions;
    DynamicEndpoints _dynamic;
    PreviewEndpoints _preview;
    OutChainEndpoints _outChains;
    SharePageEndpoints _sharePages;
    DiscussionEndpoints _discussions;
    ChatFileListingEndpoints _chatFileListings;
    // Endpoints make their decisions over the store one at a time, so that a check and the
    // change that follows it are never split by another request's change. The Auth check,
    // request bodies, reply building, the fault injector's delays and the endpoints' slow
    // work on files (DevCall::unlocked) run outside it, and no commit under it waits for the
    // disk (DevServerStore: write-ahead log, synced by a checkpointer of its own).
    std::mutex _dispatchMutex;
    std::mutex _delayMutex;
    std::condition_variable _delayWake;
    bool _delaysInterrupted = false;
};
