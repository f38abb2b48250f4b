#pragma once

#include "TestChildProcess.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

// A mosquitto broker for a test: its configuration in a temporary folder, one listener on a
// free port of 127.0.0.1, anonymous clients allowed, nothing persisted, messages above
// MessageSizeLimit refused (as scripts/run's broker does). The destructor stops it.
class MosquittoProcess
{
public:
    // The largest payload the broker forwards. Push notices are a dozen bytes and the client
    // drops anything above MQTTClient::MaxPayloadBytes (1 KiB), but its library reads a message
    // whole before that check: a bound here keeps a huge one from reaching the client at all.
    static constexpr int MessageSizeLimit = 64 * 1024;

    MosquittoProcess();
    ~MosquittoProcess();
    MosquittoProcess(const MosquittoProcess &) = delete;
    MosquittoProcess &operator=(const MosquittoProcess &) = delete;

    // Starts the broker and waits until it accepts connections.
    bool start(QString *error = nullptr);
    void stop();
    // Starts again on the port of the last start, so clients that knew the broker find it
    // back; fails ("port N is taken") when the port stays held for ten seconds.
    bool restart(QString *error = nullptr);
    // Connects once with the client id (mosquitto_pub) and ends: the broker drops the client
    // that held the id, as it does when a second session takes it.
    // Publishes the bytes as they are (zero bytes included) with mosquitto_pub, QoS 0.
    bool publish(const QString &topic, const QByteArray &payload, QString *error = nullptr);
    bool takeClientIdOnce(const QString &clientId, QString *error = nullptr);
    // The bound of the next start or restart; 0 forwards every size (for tests of a client's
    // own check).
    void setMessageSizeLimit(int bytes) { _messageSizeLimit = bytes; }

    quint16 port() const { return _port; }
    QString url() const; // "tcp://127.0.0.1:PORT"

private:
    bool runClient(const QStringList &arguments, QString *error);
    bool launch(quint16 port, QString *error);

    std::unique_ptr<QTemporaryDir> _configDir;
    TestChildProcess _process;
    quint16 _port = 0;
    int _messageSizeLimit = MessageSizeLimit;
};
