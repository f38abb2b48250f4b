#pragma once

#include "AuthValueCache.h"
#include "BaseError.h"
#include "HTTPRequest.h"
#include "HTTPRequestLoader.h"

#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QNetworkRequest>
#include <QObject>
#include <QStringList>
#include <QTimer>

class QNetworkAccessManager;
class QNetworkReply;
class TransferConnection;

// The one place through which every HTTP call passes (GUI thread only): answers from the
// response cache where the policy allows, lets identical GETs share one call, starts REST
// calls at once, holds file-block transfers to the transfer limit, and ends the session when
// the server answers with a forced-logout code.
//
// A queue serves only the thread it lives on: calls from any other thread are refused with a
// log line, since its network manager, loaders and timers are not thread-safe.
class HTTPRequestQueue : public QObject
{
    Q_OBJECT
public:
    // The queue, created on first use on the application's thread; null (with a log line)
    // when asked from another thread with none in place, or when no application exists.
    static HTTPRequestQueue *sharedInstance();
    // The queue if there is one; never creates it. For destructors and clean-up, which must
    // not bring a queue back after setSharedInstance(nullptr) at the end of the program.
    static HTTPRequestQueue *existingInstance();
    // Replaces the singleton, deleting the previous one; null at the end of the program.
    static void setSharedInstance(HTTPRequestQueue *queue);

    explicit HTTPRequestQueue(QObject *parent = nullptr);
    ~HTTPRequestQueue() override;

    bool enqueue(HTTPRequest *request);
    void cancel(HTTPRequest *request, bool silent);
    void cancelRequestsOfDelegate(QObject *delegate);
    QNetworkAccessManager *networkAccessManager() const { return _networkAccessManager; }

    // Used by the loaders.
    // Sends a request (a file block, a transfer's question) over an idle transfer connection
    // (one is made when none is idle).
    QNetworkReply *sendTransfer(const QNetworkRequest &request, const QByteArray &verb, const QByteArray &body,
                                qint64 maxReplyBytes);
    QNetworkRequest buildNetworkRequest(const HTTPRequestSP &request, const QUrl &url);
    void loaderDidFinish(const HTTPRequestLoaderSP &loader, QNetworkReply *reply, const QByteArray &body);
    void loaderDidFail(const HTTPRequestLoaderSP &loader, const HTTPErrorSP &error);
    void loaderDidCancel(const HTTPRequestLoaderSP &loader, bool hadReply);

    bool cachedReply(const QString &url, const QString &key, int maxAge, QVariant *data, QDateTime *time) const;
    bool hasCachedReply(const QString &url, const QString &key, int maxAge, bool checkDisk) const;

    int maxRunningTransfers() const { return _maxRunning; }
    // The bound on a reply other than a file block, read from the settings when the queue is made.
    qint64 maxReplyBytes() const { return _maxReplyBytes; }
    int runningTransferCount() const { return _runningCount; }
    int waitingTransferCount() const { return _waitingLoaders.size(); }

private slots:
    void loadNextInQueue();
    void clearCahcheContentsMap();

private:
    bool loadFromCache(const HTTPRequestSP &request);
    HTTPRequestLoaderSP joinableLoader(const HTTPRequestSP &request) const;
    void startLoader(const HTTPRequestLoaderSP &loader);
    void removeLoader(const HTTPRequestLoaderSP &loader);
    void endSession(const HTTPRequestLoaderSP &loader, const HTTPErrorSP &error);
    void runForcedLogout(const HTTPErrorSP &error);
    bool isOnOwnThread(const char *caller) const;
    bool sendsAuthTo(const HTTPRequestSP &request, const QUrl &url) const;
    void scheduleCleanup(const QString &blockKey, int delayMs);
    void transferConnectionIdle(TransferConnection *connection);
    // The "Date" text of now, local time to the second.
    QString dateTextNow();

    // Non-transfer loaders in flight by verb and URL; several entries may share a key (two
    // POSTs of one URL), and each is removed only by its own loader.
    QMultiHash<QString, HTTPRequestLoaderSP> _loadingLoaders;
    QList<HTTPRequestLoaderSP> _waitingLoaders;
    QTimer _loadTimer;
    int _runningCount = 0;
    int _maxRunning;
    qint64 _maxReplyBytes;
    QStringList _cleanupKeys;
    QTimer _clearTimer;
    QHash<QString, QList<HTTPRequestLoaderSP>> _blockGroups;
    QNetworkAccessManager *_networkAccessManager;
    // Children of the queue; each keeps its server connection alive between blocks.
    QList<TransferConnection *> _transferConnections;
    bool _logoutPromptAllowed = true;
    AuthValueCache _authValues;
    // The Date text changes once a second; it is formatted again only then.
    qint64 _dateTextSecond = -1;
    QString _dateText;
};
