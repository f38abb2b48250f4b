#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class PrivateLocalServer;
class QLocalSocket;
class QLockFile;

// One running instance per user. The first start holds a lock file in the user's private
// runtime folder and serves a local socket there; a later start finds the lock taken,
// connects, sends a show request and waits for the running instance's answer (which comes
// only once the request has been handled, however long that takes), then ends. A lock left
// by a process that died is taken over.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString &name = QStringLiteral("vek-instance"), QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first: it then holds the lock and serves show requests.
    // False when another process of this user holds it. Where no private folder can be had
    // every start is a first one.
    bool claim();

    // Called for each show request of a later start, on the GUI thread; the answer goes back
    // when it returns. May run a nested event loop.
    void setShowRequestHandler(std::function<void()> handler) { _handler = std::move(handler); }

    // From a later start: sends the show request and waits for the answer. False when no
    // instance answered (it is still starting or has just ended).
    static bool sendShowRequest(const QString &name = QStringLiteral("vek-instance"), int connectTimeoutMs = 5000);

private slots:
    void serve(QLocalSocket *socket);

private:
    QString _name;
    std::unique_ptr<QLockFile> _lock;
    std::unique_ptr<PrivateLocalServer> _server;
    std::function<void()> _handler;
    bool _first = false;
};
