#pragma once

#include <QObject>
#include <QTimer>

#include <memory>

class NetworkCheckThread;
class QNetworkConfiguration;
class QNetworkConfigurationManager;

// Tells the program whether the server can be reached. The system's network configuration
// events start a probe of the server; reports of both are settled over 100 ms and announced
// only when the state changes. While offline is announced the server is probed again on a
// timer, at growing intervals, so a server that comes back is noticed without any network
// change on this machine.
class NetworkReachability : public QObject
{
    Q_OBJECT
public:
    explicit NetworkReachability(QObject *parent = nullptr);
    ~NetworkReachability() override;

    bool isOnline() const { return _publishedOnline; }

    // The first wait before probing again once offline is announced, doubled after each probe
    // up to the longest wait.
    static const int DefaultFirstRetryMs = 5000;
    static const int DefaultLongestRetryMs = 60000;
    void setRetryIntervals(int firstMs, int longestMs);
    // The wait before the next probe while offline; 0 while online.
    int retryIntervalMs() const;

signals:
    void onlineStateChanged(bool online);

private slots:
    void configurationUpdateCompleted();
    void configurationChanged(const QNetworkConfiguration &configuration);
    void serverStateChangeSlot(bool online);
    void sendNetworkChange();
    void retryProbe();

private:
    void startProbe();

    std::unique_ptr<QNetworkConfigurationManager> _configurationManager;
    std::unique_ptr<NetworkCheckThread> _probe;
    bool _publishedOnline = true;
    bool _reportedOnline = true;
    QTimer _settleTimer;
    QTimer _retryTimer;
    int _firstRetryMs = DefaultFirstRetryMs;
    int _longestRetryMs = DefaultLongestRetryMs;
};
