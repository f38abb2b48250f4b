#pragma once

#include "DyingChildProcess.h"

#include <QList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <functional>

// One chat client (the vek_chat_peer program) for a test: signed in to the devserver as an
// account, with a HOME and temporary folder of its own, driven by JSON commands and heard
// through JSON events (chat_peer.cpp lists both). It ends with the test; its log stays in
// its folder until then, and its tail is printed when a wait for it fails.
class ChatPeerProcess
{
public:
    using Match = std::function<bool(const QVariantMap &event)>;

    ChatPeerProcess();
    ~ChatPeerProcess();
    ChatPeerProcess(const ChatPeerProcess &) = delete;
    ChatPeerProcess &operator=(const ChatPeerProcess &) = delete;

    // Starts the peer against the server ("127.0.0.1:PORT") and waits until it is signed in.
    bool start(const QString &account, const QString &password, const QString &serverHost, QString *error = nullptr);
    void send(const QVariantMap &command);
    // The first event of that kind, since the peer started, that matches; waits for it while
    // the test's event loop runs (so other peers are heard meanwhile). Empty when none came.
    QVariantMap waitFor(const QString &event, const Match &matches = {}, int timeoutMs = 30000);
    // The events of that kind heard so far, oldest first.
    QList<QVariantMap> events(const QString &event) const;
    // Forgets the events heard so far: later waits see only what comes after.
    void clearEvents() { _events.clear(); }
    QString account() const { return _account; }
    QString logTail(int lines = 40) const;

private:
    void readEvents();

    QTemporaryDir _home;
    DyingChildProcess _process;
    QString _account;
    QByteArray _buffer;
    QList<QVariantMap> _events;
};
