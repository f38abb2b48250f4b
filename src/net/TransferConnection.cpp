#include "TransferConnection.h"

#include "HTTPRequest.h"
#include "RecycledBuffers.h"
#include "ThreadName.h"
#include "TransferReply.h"

#include <QMetaObject>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QUrl>

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

namespace {

// Progress reaches the owner's thread at most once per this many bytes (and at the end).
const qint64 kProgressStep = 256 * 1024;
// libcurl makes its buffers for each request and frees them at its end. They stay below the
// size above which the allocator maps a buffer apart (ProcessMemory: 128 KiB), so they are
// heap memory used again: a larger one was new pages faulted in for every block and unmapped
// after it (each unmapping interrupts every core the process runs on), which cost a large
// download more than fewer reads saved, and an upload of a folder as much.
// A block's body is received four times libcurl's own size at a time; every other reply
// (a question, a small file's block) keeps libcurl's size.
const long kLargeReceiveBufferBytes = 64 * 1024;
const long kReceiveBufferBytes = CURL_MAX_WRITE_SIZE;
const long kSendBufferBytes = 64 * 1024;
const qint64 kLargeExchangeBytes = 256 * 1024;
// What one QByteArray can hold.
const qint64 kMostBodyBytes = std::numeric_limits<int>::max() - 64;
// The bodies of large exchanges (blocks) are received into room used again (RecycledBuffers):
// enough for the connection's block being received and the one on its way to the disk behind
// it. Every connection keeps its own, and a queue runs several, so each one kept more shows
// as that many blocks' memory for as long as the transfers go on; a block that finds none
// free costs its pages once. An idle connection gives that room back after a while.
const int kKeptBodies = 2;
const std::chrono::seconds kKeepBodiesIdle(10);

// The only protocols spoken, for a request and for any redirect. libcurl speaks many more
// (gopher, dict, smtp, telnet, file, ...): a URL of the server's reply naming one of those
// would make the client send bytes of the server's choosing to any host and port.
#if LIBCURL_VERSION_NUM >= 0x075500
const char kAllowedProtocols[] = "http,https";
#endif
const QString kOutOfMemory = QStringLiteral("内存不足，无法接收服务器的数据");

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
        // A block's body: received into recycled room.
        bool largeReply = false;
    };

    explicit Worker(TransferConnection *owner)
        : _owner(owner)
    {
        initialiseCurlOnce();
        _multi = curl_multi_init();
        _easy = curl_easy_init();
        // Numbered in the order made, so that top -H and a profiler tell the connections apart.
        static std::atomic<int> made{0};
        const QByteArray name = "vek-curl-" + QByteArray::number(made++);
        _thread = std::thread([this, name] {
            ThreadName::setCurrent(name.constData());
            run();
        });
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
                const auto hasWork = [this] { return _hasJob || _stopping; };
                if (!_wake.wait_for(lock, kKeepBodiesIdle, hasWork)) {
                    _bodies.release();
                    _wake.wait(lock, hasWork);
                }
                if (_stopping)
                    return;
                job = std::move(_job);
                _hasJob = false;
            }
            try {
                perform(job);
            } catch (...) {
                endAfterException(job.id);
            }
        }
    }

    // perform() threw outside libcurl's callbacks: the owner still hears that the job ended.
    void endAfterException(quint64 jobId)
    {
        curl_multi_remove_handle(_multi, _easy);
        _outcome = nullptr;
        try {
            auto ended = std::make_shared<Outcome>();
            ended->transportError = QNetworkReply::UnknownNetworkError;
            ended->transportText = kOutOfMemory;
            _owner->postEnded(jobId, ended);
        } catch (...) {
            // Not even that could be made: the connection stays busy, the request unanswered,
            // until its reply is aborted or the queue ends; the process goes on.
        }
    }

    // An exception may pass neither through libcurl (C code) nor out of the worker thread,
    // where it would end the process: a callback that throws (no memory left for a reply)
    // stops the exchange, which then ends as failed.
    template <typename Callback>
    size_t guarded(Callback &&callback)
    {
        try {
            return callback();
        } catch (const std::bad_alloc &) {
            _failure = kOutOfMemory;
        } catch (const std::exception &error) {
            _failure = QString::fromLocal8Bit(error.what());
        } catch (...) {
            _failure = QStringLiteral("unknown failure");
        }
        return 0;
    }

    static size_t onHeader(char *data, size_t size, size_t count, void *context)
    {
        auto *self = static_cast<Worker *>(context);
        return self->guarded([=] { return self->takeHeader(data, size * count); });
    }

    size_t takeHeader(const char *data, size_t bytes)
    {
        const QByteArray line = QByteArray(data, int(bytes)).trimmed();
        if (line.startsWith("HTTP/")) {
            // A new response (after "100 Continue" or a redirect): its own headers only.
            _outcome->headers.clear();
            const QList<QByteArray> parts = line.split(' ');
            _outcome->status = parts.value(1).toInt();
            const int reasonAt = line.indexOf(' ', line.indexOf(' ') + 1);
            _outcome->reason = reasonAt > 0 ? line.mid(reasonAt + 1) : QByteArray();
        } else {
            const int colon = line.indexOf(':');
            if (colon > 0) {
                const QByteArray name = line.left(colon).trimmed();
                const QByteArray value = line.mid(colon + 1).trimmed();
                _outcome->headers.append(qMakePair(name, value));
                if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                    reserveBody(value.toLongLong());
            }
        }
        return bytes;
    }

    void reserveBody(qint64 declared)
    {
        const int room = TransferReply::roomForBody(declared, _maxReplyBytes);
        if (room > 0 && _recyclesBody && _outcome->body.isEmpty())
            _outcome->body = _bodies.take(room);
        else if (room > 0)
            _outcome->body.reserve(room);
    }

    static size_t onBody(char *data, size_t size, size_t count, void *context)
    {
        auto *self = static_cast<Worker *>(context);
        return self->guarded([=] { return self->takeBody(data, size * count); });
    }

    size_t takeBody(const char *data, size_t bytes)
    {
        QByteArray &body = _outcome->body;
        // Without a bound a body still ends where a byte array does, rather than in a failed
        // allocation.
        const qint64 bound = _maxReplyBytes > 0 ? _maxReplyBytes : kMostBodyBytes;
        if (body.size() + qint64(bytes) > bound) {
            // One byte past the bound tells the owner; nothing more is taken.
            body.append(data, int(bound + 1 - body.size()));
            _overBound = true;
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
            self->guarded([=] {
                self->_owner->postProgress(self->_jobId, sent, toSend, received, toReceive);
                return size_t(0);
            });
            // Any result but 0 stops the exchange, as a failed callback must.
            return self->_failure.isEmpty() ? 0 : 1;
        }
        return 0;
    }

    // False when libcurl would not take the limit: the request is not sent then.
    static bool confineProtocols(CURL *easy)
    {
#if LIBCURL_VERSION_NUM >= 0x075500
        return curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kAllowedProtocols) == CURLE_OK
            && curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols) == CURLE_OK;
#else
        const long allowed = CURLPROTO_HTTP | CURLPROTO_HTTPS;
        return curl_easy_setopt(easy, CURLOPT_PROTOCOLS, allowed) == CURLE_OK
            && curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS, allowed) == CURLE_OK;
#endif
    }

    bool configure(const Job &job, curl_slist *headers)
    {
        CURL *easy = _easy;
        curl_easy_reset(easy);
        curl_easy_setopt(easy, CURLOPT_URL, job.url.constData());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, job.receiveBufferBytes);
        curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, kSendBufferBytes);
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
        return confineProtocols(easy);
    }

    void perform(const Job &job)
    {
        Outcome outcome;
        _outcome = &outcome;
        _jobId = job.id;
        _maxReplyBytes = job.maxReplyBytes;
        _overBound = false;
        _failure.clear();
        _reportedSent = _reportedReceived = 0;
        _recyclesBody = job.largeReply;

        std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
        for (const QByteArray &line : job.headerLines) {
            if (curl_slist *longer = curl_slist_append(headers.get(), line.constData())) {
                headers.release();
                headers.reset(longer);
            }
        }
        CURLcode result = CURLE_OK;
        bool done = false;
        if (!configure(job, headers.get())) {
            result = CURLE_UNSUPPORTED_PROTOCOL;
            done = true;
        }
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
        headers.reset();
        _outcome = nullptr;

        auto ended = std::make_shared<Outcome>(std::move(outcome));
        if (_aborting) {
            ended->transportError = QNetworkReply::OperationCanceledError;
            ended->transportText = QStringLiteral("Operation canceled");
        } else if (!_failure.isEmpty()) {
            ended->body.clear();
            ended->transportError = QNetworkReply::UnknownNetworkError;
            ended->transportText = _failure;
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
        if (_recyclesBody)
            _bodies.keep(ended->body);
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
    // What made a callback throw; empty when none did.
    QString _failure;
    qint64 _reportedSent = 0;
    qint64 _reportedReceived = 0;
    bool _recyclesBody = false;
    RecycledBuffers _bodies{kKeptBodies};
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
    job.largeReply = HTTPRequest::lengthOfRange(request.rawHeader("Range")) >= kLargeExchangeBytes;
    if (job.largeReply)
        job.receiveBufferBytes = kLargeReceiveBufferBytes;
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
