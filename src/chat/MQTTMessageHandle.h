#pragma once

#include "BaseRestClient.h"

#include <QTimer>
#include <QVariantList>

#include <memory>

class MQTTClient;

// The login's push handler: keeps one subscription to the user's topic and, for each box
// notice pushed there, fetches that kind's box list and hands it on. A lost connection, a
// failed connect or a failed subscription is retried with back-off until the service stops.
// Each subscription, the first one and the one after an outage, fetches both box lists, so
// what came while the user was away is announced.
class MQTTMessageHandle : public BaseRestClient
{
    Q_OBJECT
public:
    MQTTMessageHandle(const QString &serverURI, const QString &clientId, const QString &topic, int persistenceType,
                      int qos, QObject *parent = nullptr);
    ~MQTTMessageHandle() override;

    Q_INVOKABLE bool startMQTTService();
    Q_INVOKABLE void stopMQTTService();
    // Connected and subscribed since the last outage.
    bool isSubscribed() const { return _subscribed; }

signals:
    void userLogOut();
    void newMqttMsgArrived(const QVariantList &boxMessages);

protected slots:
    void connectSuccess();
    void connectFail(int code, const QString &cause);
    void subscribeFailed(int code, const QString &cause);
    void newMsgArrived(const QString &topic, const QByteArray &payload);
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void subscribeSucceeded();
    void connectionLost(const QString &cause);
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;
    void requestDidCancelLoad(const HTTPRequestSP &request) override;

private:
    void subscribe();
    void outage();
    void retryLater();
    void retryNow();
    void requestBoxList(int type);
    void boxListDone(const HTTPRequestSP &request);

    std::unique_ptr<MQTTClient> _mqttClient;
    QString _topic;
    int _qos;
    QTimer _retryTimer;
    int _retryDelayMs;
    bool _running = false;
    bool _subscribed = false;
    // Per box kind (index 0: type 4, one-to-one; 1: type 5, discussions): one request in
    // flight and at most one more pending, whatever the number of pushes meanwhile.
    bool _boxListInFlight[2] = {};
    bool _boxListPending[2] = {};
};
