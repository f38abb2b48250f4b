#include "MQTTClientPrivate.h"

#include "MQTTClient.h"

#include <QDebug>
#include <QHash>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

const int kDisconnectTimeoutMs = 1000;
const auto kDisconnectWait = std::chrono::milliseconds(3000);

// Live objects by key. A Paho callback gets a key, never a pointer, and looks it up while
// holding the lock, so once a key is removed no callback is inside (or will enter) the
// object it named.
template <typename T>
struct KeyedRegistry
{
    std::mutex mutex;
    QHash<quintptr, T *> entries;
    quintptr nextKey = 1;

    static KeyedRegistry &instance()
    {
        static KeyedRegistry registry;
        return registry;
    }

    quintptr add(T *entry)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const quintptr key = nextKey++;
        entries.insert(key, entry);
        return key;
    }

    void remove(quintptr key)
    {
        std::lock_guard<std::mutex> lock(mutex);
        entries.remove(key);
    }
};

// A destructor waiting for the library's disconnect report. Reports are matched by key too,
// so one arriving after the wait gave up finds nothing.
struct TeardownWait
{
    bool done = false;
    std::condition_variable reported;
};

using MQTTClientRegistry = KeyedRegistry<MQTTClientPrivate>;
using TeardownRegistry = KeyedRegistry<TeardownWait>;

void teardownReported(void *context)
{
    auto &registry = TeardownRegistry::instance();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (TeardownWait *wait = registry.entries.value(reinterpret_cast<quintptr>(context))) {
        wait->done = true;
        wait->reported.notify_all();
    }
}

void teardownSuccess(void *context, MQTTAsync_successData *) { teardownReported(context); }
void teardownFailure(void *context, MQTTAsync_failureData *) { teardownReported(context); }

// Runs the call on the private part the key names, under the registry lock; false when gone.
template <typename Call>
bool withClient(void *context, Call call)
{
    auto &registry = MQTTClientRegistry::instance();
    std::lock_guard<std::mutex> lock(registry.mutex);
    MQTTClientPrivate *d = registry.entries.value(reinterpret_cast<quintptr>(context));
    if (!d)
        return false;
    call(d);
    return true;
}

QString failureMessage(const MQTTAsync_failureData *response)
{
    return response->message ? QString::fromUtf8(response->message) : QString();
}

} // namespace

void STATIC_logMQTT(enum MQTTASYNC_TRACE_LEVELS level, char *message)
{
    if (level >= MQTTASYNC_TRACE_ERROR)
        qCritical().noquote() << QString::fromUtf8(message);
}

MQTTClientPrivate::MQTTClientPrivate(MQTTClient *owner)
    : q(owner)
{
    key = MQTTClientRegistry::instance().add(this);
}

MQTTClientPrivate::~MQTTClientPrivate()
{
    MQTTClientRegistry::instance().remove(key);
    if (handle) {
        disconnectAndWait();
        MQTTAsync_destroy(&handle);
    }
}

void *MQTTClientPrivate::context() const
{
    return reinterpret_cast<void *>(key);
}

// Disconnects and waits, bounded, for the library to say so: destroying the handle while the
// library still works on it would let it run on freed memory. Only at re-login and quit.
void MQTTClientPrivate::disconnectAndWait()
{
    TeardownWait wait;
    auto &registry = TeardownRegistry::instance();
    const quintptr waitKey = registry.add(&wait);
    MQTTAsync_disconnectOptions options = MQTTAsync_disconnectOptions_initializer;
    options.timeout = kDisconnectTimeoutMs;
    options.onSuccess = teardownSuccess;
    options.onFailure = teardownFailure;
    options.context = reinterpret_cast<void *>(waitKey);
    // A connect still in flight may be refused a disconnect; destroy then drops it, and its
    // late callbacks find no key.
    const int rc = MQTTAsync_disconnect(handle, &options);
    std::unique_lock<std::mutex> lock(registry.mutex);
    if (rc == MQTTASYNC_SUCCESS && !wait.reported.wait_for(lock, kDisconnectWait, [&wait] { return wait.done; }))
        qWarning() << "the push client did not report its disconnect in time";
    registry.entries.remove(waitKey);
}

int MQTTClientPrivate::messageArrived(char *topicName, int topicLen, MQTTAsync_message *message)
{
    const QString topic = topicLen > 0 ? QString::fromUtf8(topicName, topicLen) : QString::fromUtf8(topicName);
    if (message->payloadlen > MQTTClient::MaxPayloadBytes) {
        qWarning().noquote() << QStringLiteral("push message of %1 bytes on %2 dropped (more than %3)")
                                    .arg(message->payloadlen)
                                    .arg(topic)
                                    .arg(MQTTClient::MaxPayloadBytes);
        return 1;
    }
    const QByteArray payload(static_cast<const char *>(message->payload), message->payloadlen);
    qDebug().noquote() << topic;
    emit q->onMessageArrived(topic, payload);
    return 1;
}

void MQTTClientPrivate::connectionLost(char *cause)
{
    const QString text = cause ? QString::fromUtf8(cause) : QString();
    qDebug().noquote() << text;
    emit q->onConnectionLost(text);
}

void MQTTClientPrivate::onConnectSuccess(MQTTAsync_successData *)
{
    qDebug() << "Connected";
    emit q->onConnected();
}

void MQTTClientPrivate::onConnectFailure(MQTTAsync_failureData *response)
{
    if (!response)
        return;
    qDebug().noquote() << failureMessage(response);
    emit q->onConnectFailed(response->code, failureMessage(response));
}

void MQTTClientPrivate::onDisconnectSuccess(MQTTAsync_successData *)
{
    qDebug() << "disConnected";
    emit q->onDisconnected();
}

void MQTTClientPrivate::onSubscribeSuccess(MQTTAsync_successData *)
{
    qDebug() << "subscribeSucceed";
    emit q->onSubscribeSucessed();
}

void MQTTClientPrivate::onSubscribeFailure(MQTTAsync_failureData *response)
{
    if (!response)
        return;
    qDebug().noquote() << failureMessage(response);
    emit q->onSubscribeFailed(response->code, failureMessage(response));
}

int MQTTClientPrivate::messageArrivedCallback(void *context, char *topicName, int topicLen,
                                              MQTTAsync_message *message)
{
    withClient(context, [&](MQTTClientPrivate *d) { d->messageArrived(topicName, topicLen, message); });
    MQTTAsync_freeMessage(&message);
    MQTTAsync_free(topicName);
    return 1;
}

void MQTTClientPrivate::connectionLostCallback(void *context, char *cause)
{
    withClient(context, [&](MQTTClientPrivate *d) { d->connectionLost(cause); });
}

void MQTTClientPrivate::deliveryCompleteCallback(void *, MQTTAsync_token) {}

void MQTTClientPrivate::connectSuccessCallback(void *context, MQTTAsync_successData *response)
{
    withClient(context, [&](MQTTClientPrivate *d) { d->onConnectSuccess(response); });
}

void MQTTClientPrivate::connectFailureCallback(void *context, MQTTAsync_failureData *response)
{
    withClient(context, [&](MQTTClientPrivate *d) { d->onConnectFailure(response); });
}

void MQTTClientPrivate::disconnectSuccessCallback(void *context, MQTTAsync_successData *response)
{
    withClient(context, [&](MQTTClientPrivate *d) { d->onDisconnectSuccess(response); });
}

void MQTTClientPrivate::subscribeSuccessCallback(void *context, MQTTAsync_successData *response)
{
    withClient(context, [&](MQTTClientPrivate *d) { d->onSubscribeSuccess(response); });
}

void MQTTClientPrivate::subscribeFailureCallback(void *context, MQTTAsync_failureData *response)
{
    withClient(context, [&](MQTTClientPrivate *d) { d->onSubscribeFailure(response); });
}
