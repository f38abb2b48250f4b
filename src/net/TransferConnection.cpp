#include "TransferConnection.h"

#include "TransferReply.h"

#include <QMetaObject>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QUrl>

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Progress reaches the owner's thread at most once per this many bytes (and at the end).
const qint64 kProgressStep = 256 * 1024;
// A block of a large file moves through large buffers: fewer, larger reads and writes.
// Every other exchange (a question, a small file's block) keeps libcurl's own sizes: the
// buffers are made for each request, and half a megabyte each way per request would be
// memory touched and given back for nothing, a first sync's thousands of times over.
const long kLargeReceiveBufferBytes = 512 * 1024;
const long kLargeSendBufferBytes = 512 * 1024;
const long kReceiveBufferBytes = CURL_MAX_WRITE_SIZE;
const long kSendBufferBytes = 64 * 1024;
const qint64 kLargeExchangeBytes = 256 * 1024;

// libcurl is initialised once per process, before the first handle; never cleaned up, as
// other code of the process (the benchmarks' reference client) may use it too.
void initialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The proxy Qt would take for the URL (the application's proxy factory, which the settings
// fill), in libcurl's words; empty for none, which also keeps curl off the environment's.
struct ProxyChoice
{
    QByteArray url;
    QByteArray user;
    QByteArray password;
};

ProxyChoice proxyFor(const QUrl &url)
{
    ProxyChoice choice;
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    if (proxies.isEmpty())
        return choice;
    const QNetworkProxy &proxy = proxies.first();
    QUrl address;
    switch (proxy.type()) {
    case QNetworkProxy::HttpProxy:
    case QNetworkProxy::HttpCachingProxy:
        address.setScheme(QStringLiteral("http"));
        break;
    case QNetworkProxy::Socks5Proxy:
        address.setScheme(QStringLiteral("socks5h"));
        break;
    default:
        return choice;
    }
    // Built as a URL, so that an IPv6 address gets its brackets.
    address.setHost(proxy.hostName());
    address.setPort(proxy.port());
    choice.url = address.toEncoded();
    choice.user = proxy.user().toUtf8();
    choice.password = proxy.password().toUtf8();
    return choice;
}

// The length a "Range: bytes=FROM-TO" header asks for; 0 without one.
qint64 rangeLength(const QNetworkRequest &request)
{
    const QByteArray range = request.rawHeader("Range");
    if (!range.startsWith("bytes="))
        return 0;
    const QList<QByteArray> ends = range.mid(6).split('-');
    bool fromOk = false;
    bool toOk = false;
    const qint64 from = ends.value(0).toLongLong(&fromOk);
    const qint64 to = ends.value(1).toLongLong(&toOk);
    return fromOk && toOk && to >= from ? to - from + 1 : 0;
}

QNetworkReply::NetworkError errorOfCurl(CURLcode code)
{
    switch (code) {
    case CURLE_OK:
        return QNetworkReply::NoError;
    case CURLE_COULDNT_CONNECT:
        return QNetworkReply::ConnectionRefusedError;
    case CURLE_COULDNT_RESOLVE_HOST:
        return QNetworkReply::HostNotFoundError;
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QNetworkReply::ProxyNotFoundError;
    case CURLE_OPERATION_TIMEDOUT:
        return QNetworkReply::TimeoutError;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return QNetworkReply::RemoteHostClosedError;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return QNetworkReply::SslHandshakeFailedError;
    case CURLE_ABORTED_BY_CALLBACK:
        return QNetworkReply::OperationCanceledError;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return QNetworkReply::ProtocolUnknownError;
    case CURLE_WEIRD_SERVER_REPLY:
        return QNetworkReply::ProtocolFailure;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

} // namespace

struct TransferConnection::Outcome : TransferReply::Answer
{
    // The final counts of an exchange that worked: told with its end, in the same event,
    // rather than in a progress event of their own just before it.
    bool hasFinalCounts = false;
    qint64 sent = 0;
    qint64 toSend = 0;
    qint64 received = 0;
};

// The thread that speaks HTTP: one easy handle (its connection kept alive between requests)
// in a multi handle, so that an abort can wake it from any wait.
class TransferConnection::Worker
{
public:
    struct Job
    {
        quint64 id = 0;
        QByteArray url;
        QByteArray verb;
        QList<QByteArray> headerLines;
        QByteArray body;
        qint64 maxReplyBytes = 0;
        ProxyChoice proxy;
        long receiveBufferBytes = kReceiveBufferBytes;
        long sendBufferBytes = kSendBufferBytes;
    };

    explicit Worker(TransferConnection *owner)
        : _owner(owner)
    {
        initialiseCurlOnce();
        _multi = curl_multi_init();
        _easy = curl_easy_init();
        _thread = std::thread([this] { run(); });
    }

    ~Worker()
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _stopping = true;
            _aborting = true;
        }
        _wake.notify_all();
        curl_multi_wakeup(_multi);
        _thread.join();
        curl_easy_cleanup(_easy);
        curl_multi_cleanup(_multi);
    }

    void post(Job job)
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _job = std::move(job);
            _hasJob = true;
            _aborting = false;
        }
        _wake.notify_all();
    }

    void abort()
    {
        _aborting = true;
        curl_multi_wakeup(_multi);
    }

private:
    void run()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(_mutex);
                _wake.wait(lock, [this] { return _hasJob || _stopping; });
                if (_stopping)
                    return;
                job = std::move(_job);
                _hasJob = false;
            }
            perform(job);
        }
    }

    static size_t onHeader(char *data, size_t size, size_t count, void *context)
    {
        auto *self = static_cast<Worker *>(context);
        const QByteArray line = QByteArray(data, int(size * count)).trimmed();
        if (line.startsWith("HTTP/")) {
            // A new response (after "100 Continue" or a redirect): its own headers only.
            self->_outcome->headers.clear();
            const QList<QByteArray> parts = line.split(' ');
            self->_outcome->status = parts.value(1).toInt();
            const int reasonAt = line.indexOf(' ', line.indexOf(' ') + 1);
            self->_outcome->reason = reasonAt > 0 ? line.mid(reasonAt + 1) : QByteArray();
        } else {
            const int colon = line.indexOf(':');
            if (colon > 0) {
                const QByteArray name = line.left(colon).trimmed();
                const QByteArray value = line.mid(colon + 1).trimmed();
                self->_outcome->headers.append(qMakePair(name, value));
                if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                    self->reserveBody(value.toLongLong());
            }
        }
        return size * count;
    }

    void reserveBody(qint64 declared)
    {
        if (const int room = TransferReply::roomForBody(declared, _maxReplyBytes))
            _outcome->body.reserve(room);
    }

    static size_t onBody(char *data, size_t size, size_t count, void *context)
    {
        auto *self = static_cast<Worker *>(context);
        const size_t bytes = size * count;
        QByteArray &body = self->_outcome->body;
        if (self->_maxReplyBytes > 0 && body.size() + qint64(bytes) > self->_maxReplyBytes) {
            // One byte past the bound tells the owner; nothing more is taken.
            body.append(data, int(self->_maxReplyBytes + 1 - body.size()));
            self->_overBound = true;
            return 0;
        }
        body.append(data, int(bytes));
        return bytes;
    }

    static int onProgress(void *context, curl_off_t toReceive, curl_off_t received, curl_off_t toSend, curl_off_t sent)
    {
        auto *self = static_cast<Worker *>(context);
        if (self->_aborting)
            return 1;
        if (sent - self->_reportedSent >= kProgressStep || received - self->_reportedReceived >= kProgressStep) {
            self->_reportedSent = sent;
            self->_reportedReceived = received;
            self->_owner->postProgress(self->_jobId, sent, toSend, received, toReceive);
        }
        return 0;
    }

    void configure(const Job &job, curl_slist *headers)
    {
        CURL *easy = _easy;
        curl_easy_reset(easy);
        curl_easy_setopt(easy, CURLOPT_URL, job.url.constData());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, job.receiveBufferBytes);
        curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, job.sendBufferBytes);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Worker::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Worker::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Worker::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(easy, CURLOPT_PROXY, job.proxy.url.constData());
        if (!job.proxy.user.isEmpty()) {
            curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, job.proxy.user.constData());
            curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, job.proxy.password.constData());
        }
        if (job.verb == "GET") {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else {
            if (job.verb == "HEAD")
                curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
            else if (job.verb != "POST")
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, job.verb.constData());
            if (job.verb == "POST" || !job.body.isEmpty()) {
                curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(job.body.size()));
                curl_easy_setopt(easy, CURLOPT_POSTFIELDS, job.body.constData());
            }
        }
    }

    void perform(const Job &job)
    {
        Outcome outcome;
        _outcome = &outcome;
        _jobId = job.id;
        _maxReplyBytes = job.maxReplyBytes;
        _overBound = false;
        _reportedSent = _reportedReceived = 0;

        curl_slist *headers = nullptr;
        for (const QByteArray &line : job.headerLines)
            headers = curl_slist_append(headers, line.constData());
        configure(job, headers);

        CURLcode result = CURLE_OK;
        bool done = false;
        curl_multi_add_handle(_multi, _easy);
        while (!done && !_aborting) {
            int running = 0;
            if (curl_multi_perform(_multi, &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            int queued = 0;
            while (CURLMsg *message = curl_multi_info_read(_multi, &queued)) {
                if (message->msg == CURLMSG_DONE) {
                    result = message->data.result;
                    done = true;
                }
            }
            if (!done && !_aborting)
                curl_multi_poll(_multi, nullptr, 0, 1000, nullptr);
        }
        // Removing an unfinished transfer closes its socket: the server sees the abort.
        curl_multi_remove_handle(_multi, _easy);
        curl_slist_free_all(headers);
        _outcome = nullptr;

        auto ended = std::make_shared<Outcome>(std::move(outcome));
        if (_aborting) {
            ended->transportError = QNetworkReply::OperationCanceledError;
            ended->transportText = QStringLiteral("Operation canceled");
        } else if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && _overBound)) {
            ended->transportError = errorOfCurl(result);
            ended->transportText = QString::fromUtf8(curl_easy_strerror(result));
        } else {
            curl_off_t sent = 0, received = 0;
            curl_easy_getinfo(_easy, CURLINFO_SIZE_UPLOAD_T, &sent);
            curl_easy_getinfo(_easy, CURLINFO_SIZE_DOWNLOAD_T, &received);
            ended->hasFinalCounts = true;
            ended->sent = sent;
            ended->toSend = job.body.size();
            ended->received = received;
        }
        _owner->postEnded(job.id, ended);
    }

    TransferConnection *_owner;
    CURLM *_multi = nullptr;
    CURL *_easy = nullptr;
    std::thread _thread;
    std::mutex _mutex;
    std::condition_variable _wake;
    Job _job;
    bool _hasJob = false;
    bool _stopping = false;
    std::atomic<bool> _aborting{false};

    // Of the job being performed, touched only by the worker.
    Outcome *_outcome = nullptr;
    quint64 _jobId = 0;
    qint64 _maxReplyBytes = 0;
    bool _overBound = false;
    qint64 _reportedSent = 0;
    qint64 _reportedReceived = 0;
};

TransferConnection::TransferConnection(QObject *parent)
    : QObject(parent)
    , _worker(std::make_unique<Worker>(this))
{
}

TransferConnection::~TransferConnection()
{
    // Joins the worker; an abort wakes it from any wait, so this does not linger.
    _worker.reset();
}

TransferReply *TransferConnection::send(const QNetworkRequest &request, const QByteArray &verb,
                                        const QByteArray &body, qint64 maxReplyBytes)
{
    Worker::Job job;
    job.id = ++_job;
    job.url = request.url().toEncoded();
    job.verb = verb;
    job.body = body;
    job.maxReplyBytes = maxReplyBytes;
    job.proxy = proxyFor(request.url());
    if (rangeLength(request) >= kLargeExchangeBytes)
        job.receiveBufferBytes = kLargeReceiveBufferBytes;
    if (body.size() >= kLargeExchangeBytes)
        job.sendBufferBytes = kLargeSendBufferBytes;
    for (const QByteArray &name : request.rawHeaderList()) {
        const QByteArray value = request.rawHeader(name);
        // "Name;" is how libcurl is told to send a header with an empty value.
        job.headerLines.append(value.isEmpty() ? QByteArray(name + ';') : QByteArray(name + ": " + value));
    }
    // No "Expect: 100-continue" round trip before a block's body.
    job.headerLines.append(QByteArrayLiteral("Expect:"));

    auto *reply = new TransferReply(request, verb, this);
    _reply = reply;
    _busy = true;
    _worker->post(std::move(job));
    return reply;
}

void TransferConnection::abort()
{
    _reply = nullptr;
    if (_busy)
        _worker->abort();
}

void TransferConnection::postProgress(quint64 job, qint64 sent, qint64 toSend, qint64 received, qint64 toReceive)
{
    QMetaObject::invokeMethod(
        this, [=] { progressed(job, sent, toSend, received, toReceive); }, Qt::QueuedConnection);
}

void TransferConnection::postEnded(quint64 job, const std::shared_ptr<Outcome> &outcome)
{
    QMetaObject::invokeMethod(this, [=] { ended(job, outcome); }, Qt::QueuedConnection);
}

void TransferConnection::progressed(quint64 job, qint64 sent, qint64 toSend, qint64 received, qint64 toReceive)
{
    if (job == _job && _reply)
        _reply->reportProgress(sent, toSend, received, toReceive);
}

void TransferConnection::ended(quint64 job, const std::shared_ptr<Outcome> &outcome)
{
    if (job != _job)
        return;
    _busy = false;
    const QPointer<TransferReply> reply = _reply;
    _reply = nullptr;
    if (reply && outcome->hasFinalCounts)
        reply->reportProgress(outcome->sent, outcome->toSend, outcome->received, outcome->received);
    if (reply)
        reply->complete(*outcome);
    emit becameIdle(this);
}
