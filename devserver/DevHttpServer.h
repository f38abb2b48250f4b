#pragma once

#include "DevServerControl.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <QString>

namespace httplib {
class ContentReader;
class Server;
struct Request;
struct Response;
} // namespace httplib

class DevServer;

// The HTTP listener (cpp-httplib) in front of a DevServer. It listens on its own thread,
// can be taken down for a while by the admin path, and stops cleanly on shutdown().
class DevHttpServer : public DevServerControl
{
public:
    DevHttpServer(DevServer &server, const QString &host, quint16 port);
    ~DevHttpServer() override;

    // Binds the port now, so a port in use is reported before anything runs.
    bool bind(QString *error);
    void start();
    void shutdown();

    void takeDown(int seconds) override;

private:
    std::unique_ptr<httplib::Server> makeListener();
    // reader: the request's body, for the verbs that carry one.
    void serve(const httplib::Request &request, httplib::Response &response, const httplib::ContentReader *reader);
    void listenLoop();
    bool waitWhileDown();
    bool rebind();

    DevServer &_server;
    std::string _host;
    int _port;

    std::mutex _mutex;
    std::condition_variable _wake;
    std::unique_ptr<httplib::Server> _listener;
    bool _shuttingDown = false;
    std::chrono::steady_clock::time_point _downUntil;
    std::thread _thread;
    std::atomic<bool> _listenLoopEnded{false};
    std::thread _stopper;
};
