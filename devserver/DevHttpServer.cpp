#include "DevHttpServer.h"

#include "DevRequest.h"
#include "DevResponse.h"
#include "DevServer.h"

#include <QDebug>

#include <httplib.h>

#include <algorithm>

namespace {

// Requests held by injected delays must not starve the others.
const size_t kWorkerThreads = 16;
// After the admin call that takes the server down has been answered.
const auto kTakeDownGrace = std::chrono::milliseconds(100);

DevRequest toDevRequest(const httplib::Request &request)
{
    DevRequest dev;
    dev.method = QByteArray::fromStdString(request.method);
    dev.path = QString::fromStdString(request.path);
    for (const auto &param : request.params) {
        const QString name = QString::fromStdString(param.first);
        if (!dev.query.contains(name))
            dev.query.insert(name, QString::fromStdString(param.second));
    }
    for (const auto &header : request.headers)
        dev.headers.insert(QByteArray::fromStdString(header.first).toLower(), QByteArray::fromStdString(header.second));
    dev.remoteAddress = QString::fromStdString(request.remote_addr);
    return dev;
}

// Reads the whole body but keeps at most limit bytes of it: a longer one is read to its end
// and dropped, so the refusal reaches a client that is still sending. Multipart forms are
// not a body any endpoint reads; they are only measured. False when the body did not arrive.
bool readBody(const httplib::Request &request, const httplib::ContentReader &reader, qint64 limit, DevRequest &dev)
{
    const bool multipart = request.is_multipart_form_data();
    qint64 received = 0;
    const auto keep = [&](const char *data, size_t length) {
        received += qint64(length);
        dev.bodyTooLarge = received > limit;
        if (dev.bodyTooLarge)
            dev.body.clear();
        else if (!multipart)
            dev.body.append(data, int(length));
        return true;
    };
    if (multipart)
        return reader([](const httplib::MultipartFormData &) { return true; }, keep);
    return reader(keep);
}

void fillResponse(const DevResponse &dev, httplib::Response &response)
{
    response.status = dev.httpStatus();
    for (const auto &header : dev.headers())
        response.set_header(header.first.toStdString(), header.second.toStdString());
    const std::string contentType = dev.contentType().toStdString();
    if (!dev.dropMidReply()) {
        response.set_content(dev.body().constData(), size_t(dev.body().size()), contentType.c_str());
        return;
    }
    // Announce the whole length, send the first half, then give up: the client sees the
    // connection close in the middle of the body.
    auto body = std::make_shared<QByteArray>(dev.body().isEmpty() ? QByteArray("{\"result\":200}") : dev.body());
    const size_t half = size_t(body->size()) / 2;
    response.set_content_provider(size_t(body->size()), contentType,
                                  [body, half](size_t offset, size_t length, httplib::DataSink &sink) {
                                      if (offset >= half)
                                          return false;
                                      sink.write(body->constData() + offset, std::min(length, half - offset));
                                      return true;
                                  });
}

} // namespace

DevHttpServer::DevHttpServer(DevServer &server, const QString &host, quint16 port)
    : _server(server)
    , _host(host.toStdString())
    , _port(port)
{
}

DevHttpServer::~DevHttpServer()
{
    shutdown();
}

std::unique_ptr<httplib::Server> DevHttpServer::makeListener()
{
    auto listener = std::make_unique<httplib::Server>();
    listener->new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    // One request per connection: a listener taken down must not go on serving requests
    // that arrive over connections kept alive from before.
    listener->set_keep_alive_max_count(1);
    // Replies go out as written: the tail of a block must not wait for the client's
    // delayed acknowledgement.
    listener->set_tcp_nodelay(true);
    // SO_REUSEADDR only: the library's default also sets SO_REUSEPORT, which would let a
    // second server share a port that is already taken instead of failing to bind.
    listener->set_socket_options([](socket_t socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    const auto handler = [this](const httplib::Request &request, httplib::Response &response) {
        serve(request, response, nullptr);
    };
    // Verbs with a body read it here rather than in the library, which would keep all of it.
    const auto reading = [this](const httplib::Request &request, httplib::Response &response,
                                const httplib::ContentReader &reader) { serve(request, response, &reader); };
    const std::string any = ".*";
    listener->Get(any, handler);
    listener->Post(any, reading);
    listener->Put(any, reading);
    listener->Delete(any, reading);
    listener->Patch(any, reading);
    listener->Options(any, handler);
    return listener;
}

void DevHttpServer::serve(const httplib::Request &request, httplib::Response &response,
                          const httplib::ContentReader *reader)
{
    // Block downloads answer their "Range" themselves (with the client's "Content-Ranges"
    // header); the library must not cut the reply body a second time. The request object
    // is the library's own, not a const one.
    const_cast<httplib::Request &>(request).ranges.clear();
    DevRequest dev = toDevRequest(request);
    if (reader && !readBody(request, *reader, _server.bodyLimit(dev), dev)) {
        response.status = 400; // the body broke off: nothing to answer
        return;
    }
    fillResponse(_server.handle(dev), response);
}

bool DevHttpServer::bind(QString *error)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _listener = makeListener();
    if (!_listener->bind_to_port(_host, _port)) {
        if (error)
            *error = QStringLiteral("cannot listen on %1:%2").arg(QString::fromStdString(_host)).arg(_port);
        _listener.reset();
        return false;
    }
    return true;
}

void DevHttpServer::start()
{
    _thread = std::thread([this] { listenLoop(); });
}

void DevHttpServer::listenLoop()
{
    struct EndMark
    {
        std::atomic<bool> &ended;
        ~EndMark() { ended = true; }
    } endMark{_listenLoopEnded};
    for (;;) {
        httplib::Server *listener = nullptr;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_shuttingDown || !_listener)
                return;
            listener = _listener.get();
        }
        listener->listen_after_bind(); // returns once stop() was called
        if (!waitWhileDown() || !rebind())
            return;
        qDebug() << "listening again on port" << _port;
    }
}

bool DevHttpServer::waitWhileDown()
{
    std::unique_lock<std::mutex> lock(_mutex);
    _wake.wait_until(lock, _downUntil, [this] { return _shuttingDown; });
    return !_shuttingDown;
}

bool DevHttpServer::rebind()
{
    auto next = makeListener();
    // The old socket may linger for a moment; keep trying until it is free.
    while (!next->bind_to_port(_host, _port)) {
        std::unique_lock<std::mutex> lock(_mutex);
        if (_wake.wait_for(lock, std::chrono::milliseconds(200), [this] { return _shuttingDown; }))
            return false;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    if (_shuttingDown)
        return false;
    _listener = std::move(next);
    return true;
}

void DevHttpServer::takeDown(int seconds)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // An admin call still running when shutdown() began must not leave a stopper thread
    // behind that nobody joins any more.
    if (_shuttingDown)
        return;
    _downUntil = std::chrono::steady_clock::now() + kTakeDownGrace + std::chrono::seconds(seconds);
    if (_stopper.joinable())
        _stopper.join();
    httplib::Server *listener = _listener.get();
    qDebug() << "going down for" << seconds << "seconds";
    _stopper = std::thread([listener] {
        std::this_thread::sleep_for(kTakeDownGrace);
        if (listener)
            listener->stop();
    });
}

void DevHttpServer::shutdown()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_shuttingDown)
            return;
        _shuttingDown = true;
        if (_listener)
            _listener->stop();
    }
    _wake.notify_all();
    if (_stopper.joinable())
        _stopper.join();
    if (!_thread.joinable())
        return;
    // A stop that lands before the listener marks itself running is lost: repeat it until
    // the loop has ended.
    while (!_listenLoopEnded) {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_listener)
                _listener->stop();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    _thread.join();
}
