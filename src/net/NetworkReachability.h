#pragma once

#include <QObject>
#include <QTimer>

#include <memory>

class NetworkCheckThread;
class QNetworkConfiguration;
class QNetworkConfigurationManager;

// Tells the program whether the server can be reached. The system's network configuration
// events start a probe of the server; reports of both are settled over 100 ms and announced
// only when the state changes.
class NetworkReachability : public QObject
{
    Q_OBJECT
public:
    explicit NetworkReachability(QObject *parent = nullptr);
    ~NetworkReachability() override;

    bool isOnline() const { return _publishedOnline; }

signals:
    void onlineStateChanged(bool online);

private slots:
    void configurationUpdateCompleted();
    void configurationChanged(const QNetworkConfiguration &configuration);
    void serverStateChangeSlot(bool online);
    void sendNetworkChange();

private:
    void startProbe();

    std::unique_ptr<QNetworkConfigurationManager> _configurationManager;
    std::unique_ptr<NetworkCheckThread> _probe;
    bool _publishedOnline = true;
    bool _reportedOnline = true;
    QTimer _settleTimer;
};
