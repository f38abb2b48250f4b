#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class PrivateLocalServer;
class QLocalSocket;
class QLockFile;

// One running instance per user. The first start holds a lock file in a folder of the user's
// own (the per-user data folder, which every start of this user finds whatever its runtime
// folder); a lock left by a process that died is taken over. As an extra, the first start
// serves a local socket in the user's private runtime folder: a later start that finds the lock
// taken connects there, sends a show request and waits for the running instance's answer
// (which comes only once the request has been handled, however long that takes), then ends.
// Without a usable runtime folder the later start cannot ask, but it still ends.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum Claim {
        First,          // this process holds the lock and serves show requests
        AlreadyRunning, // another live process of this user holds it
        Unavailable,    // the lock could not be taken nor found taken: no way to tell
    };

    explicit SingleInstance(const QString &lockFolder, const QString &name = QStringLiteral("vek-instance"),
                            QObject *parent = nullptr);
    ~SingleInstance() override;

    Claim claim();
    QString lockFilePath() const;

    // Called for each show request of a later start, on the GUI thread; the answer goes back
    // when it returns. May run a nested event loop.
    void setShowRequestHandler(std::function<void()> handler) { _handler = std::move(handler); }

    // From a later start: sends the show request and waits for the answer. False when no
    // instance answered (it is still starting, has just ended, or has no socket).
    static bool sendShowRequest(const QString &name = QStringLiteral("vek-instance"), int connectTimeoutMs = 5000);

private slots:
    void serve(QLocalSocket *socket);

private:
    void listenForShowRequests();

    QString _lockFolder;
    QString _name;
    std::unique_ptr<QLockFile> _lock;
    std::unique_ptr<PrivateLocalServer> _server;
    std::function<void()> _handler;
};
