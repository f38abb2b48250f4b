#pragma once

#include "BaseError.h"
#include "HTTPRequest.h"

#include <QBuffer>
#include <QEnableSharedFromThis>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QUrl>

#include <memory>

class HTTPRequestQueue;
class HTTPRequestLoader;
typedef QSharedPointer<HTTPRequestLoader> HTTPRequestLoaderSP;

// Drives one QNetworkReply for one request, or for several identical GETs that joined it.
// Always held as HTTPRequestLoaderSP by the queue; the queue removes it before dispatching.
class HTTPRequestLoader : public QObject, public QEnableSharedFromThis<HTTPRequestLoader>
{
    Q_OBJECT
public:
    HTTPRequestLoader(const HTTPRequestSP &first, HTTPRequestQueue *queue);
    ~HTTPRequestLoader() override;

    QString url() const { return _url; }
    QString urlHash() const { return _urlHash; }
    QString blockKey() const { return _blockKey; }
    // Verb, URL and the request's own headers: the identity under which identical calls find
    // each other.
    QString joinKey() const { return _joinKey; }
    int cachePolicy() const { return _cachePolicy; }
    int cacheMaxAge() const { return _cacheMaxAge; }
    bool isTransfer() const { return _transfer; }
    QList<HTTPRequestSP> requests() const { return _requests; }
    bool contains(const HTTPRequest *request) const;
    bool hasReply() const { return _reply != nullptr; }
    // Whether the reply's body went to its handler as it arrived (see HTTPResponseHandler).
    bool readsBodyInParts() const { return _bodyInParts; }

    // Whether this transfer loader holds one of the queue's running slots.
    bool holdsTransferSlot() const { return _holdsTransferSlot; }
    void setHoldsTransferSlot(bool holds) { _holdsTransferSlot = holds; }

    static QString joinKeyOf(const HTTPRequestSP &request);

    void addRequest(const HTTPRequestSP &request);
    void start(const QUrl &url);
    // Takes the request out; false when none remains (the loader is then finished).
    bool cancelRequest(const HTTPRequestWP &request, bool silent);
    // Runs the requests' handlers on the reply; the first error, or null.
    HTTPErrorSP processReply(QNetworkReply *reply, const QVariant &data);
    void notifyFinished(const QDateTime &finishTime);
    void notifyFailed(const HTTPErrorSP &error);
    // The session ended under these requests: no signal, but none stays "loading", so their
    // owners can ask again.
    void releaseRequestsSilently();

private slots:
    void metaDataChanged();
    void readyRead();
    void downloadProgress(qint64 received, qint64 total);
    void uploadProgress(qint64 sent, qint64 total);
    void finished();

private:
    // The most reply bytes a call of this request may hold: a file block's range (and a small
    // margin), else the bound of every reply.
    static qint64 boundOf(const HTTPRequestSP &request, qint64 maxReplyBytes);
    static bool speaksHttp(const QUrl &url);
    void connectReply();
    void abandonReply();
    static HTTPErrorSP transportError(QNetworkReply *reply);
    // What the user reads of a failed call: its cause in Chinese, never the library's English
    // text (which names the URL).
    static QString failureText(int networkError, int httpStatus);
    // Ends the call with an error once its reply is known to exceed the bound.
    void refuseOversizedReply(qint64 size);
    void readAvailableIntoBody();
    // Whether the reply now arriving goes to its handler part by part.
    bool handlerTakesBodyInParts() const;
    void handAvailableToHandler();

    QString _url;
    HTTPRequestQueue *_queue;
    QString _urlHash;
    QString _blockKey;
    QString _joinKey;
    int _cachePolicy;
    int _cacheMaxAge;
    bool _transfer;
    bool _ownConnection;
    // The most reply bytes this call may hold (see boundOf); 0 for none.
    qint64 _maxReplyBytes = 0;
    QList<HTTPRequestSP> _requests;
    QPointer<QNetworkReply> _reply;
    std::unique_ptr<QBuffer> _buffer;
    // A body read in parts: how much of it came so far, and the room each part is read into.
    bool _bodyInParts = false;
    qint64 _bodyBytes = 0;
    QByteArray _part;
    bool _cancelling = false;
    bool _holdsTransferSlot = false;
};
