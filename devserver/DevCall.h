#pragma once

#include "DevRecords.h"
#include "DevRequest.h"
#include "DevResponse.h"

#include <QMap>
#include <QString>
#include <QVariantMap>

#include <mutex>

// One request on its way through an endpoint: the request, the reply being built, the
// placeholders of the matched path pattern, and who signed the request.
class DevCall
{
public:
    DevCall(const DevRequest &request, DevResponse &response, const QMap<QString, QString> &params);

    const DevRequest &request() const { return _request; }
    DevResponse &response() { return _response; }

    // A "{name}" placeholder of the route's pattern.
    QString param(const QString &name) const { return _params.value(name); }
    QString query(const QString &name) const { return _request.query.value(name); }
    // The body as a JSON object; false (and an empty map) when it is not one.
    bool jsonBody(QVariantMap *body) const;

    // Set by the server after the Auth check: the signed-in account and, on "/pda/{uid}/"
    // paths, its user named by the path.
    const DevAccount &account() const { return _account; }
    const DevUser &user() const { return _user; }
    void setAccount(const DevAccount &account) { _account = account; }
    void setUser(const DevUser &user) { _user = user; }

    // The server as the caller reached it ("host:port"): the request's Host header, else the
    // address the server listens on. URLs that the reply hands out (uploads, downloads,
    // installers, previews) are built on it, so they work for whoever asked.
    QString serverHost() const;
    // "http://" + serverHost().
    QString baseUrl() const;
    // Set by the server: the address it listens on, "host:port".
    void setConfiguredHost(const QString &hostAndPort) { _configuredHost = hostAndPort; }

    void reply(const QVariantMap &reply) { _response.setJson(reply); }
    // A reply too large to build under the server's lock (see DevResponse::buildLater).
    void replyLater(std::function<QVariantMap()> build)
    {
        _response.buildLater([build = std::move(build)](DevResponse &response) { response.setJson(build()); });
    }
    void fail(int resultCode, const QString &message) { _response.setError(resultCode, message); }

    // Runs slow work on files (hashing a completed upload) with the server's
    // dispatch lock released, so that other requests go on meanwhile. Whatever the
    // endpoint read from the store before may have changed when this returns: it reads
    // again what it goes on with.
    template<typename Work>
    void unlocked(Work &&work)
    {
        if (_dispatchLock)
            _dispatchLock->unlock();
        struct Relock
        {
            std::unique_lock<std::mutex> *lock;
            ~Relock()
            {
                if (lock)
                    lock->lock();
            }
        } relock{_dispatchLock};
        work();
    }
    // Set by the server while the endpoint runs under its dispatch lock.
    void setDispatchLock(std::unique_lock<std::mutex> *lock) { _dispatchLock = lock; }

private:
    const DevRequest &_request;
    DevResponse &_response;
    QMap<QString, QString> _params;
    DevAccount _account;
    DevUser _user;
    QString _configuredHost;
    std::unique_lock<std::mutex> *_dispatchLock = nullptr;
};
