#include "NetworkReachability.h"

#include "NetworkCheckThread.h"

#include <QDebug>

// Bearer management is deprecated in Qt 5.15 but is still the system's view of the network.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QNetworkConfigurationManager>

namespace {
const int kSettleMs = 100;
}

NetworkReachability::NetworkReachability(QObject *parent)
    : QObject(parent)
    , _configurationManager(std::make_unique<QNetworkConfigurationManager>())
    , _probe(std::make_unique<NetworkCheckThread>())
{
    // Announces once per settled change and then rests until the next report.
    _settleTimer.setSingleShot(true);
    _settleTimer.setInterval(kSettleMs);
    _retryTimer.setSingleShot(true);
    connect(_configurationManager.get(), &QNetworkConfigurationManager::updateCompleted, this,
            &NetworkReachability::configurationUpdateCompleted);
    connect(_configurationManager.get(), &QNetworkConfigurationManager::configurationChanged, this,
            &NetworkReachability::configurationChanged);
    connect(_configurationManager.get(), &QNetworkConfigurationManager::onlineStateChanged, this,
            &NetworkReachability::serverStateChangeSlot);
    connect(_probe.get(), &NetworkCheckThread::serverStateChanged, this, &NetworkReachability::serverStateChangeSlot,
            Qt::QueuedConnection);
    connect(&_settleTimer, &QTimer::timeout, this, &NetworkReachability::sendNetworkChange);
    connect(&_retryTimer, &QTimer::timeout, this, &NetworkReachability::retryProbe);
    _configurationManager->updateConfigurations();
}

NetworkReachability::~NetworkReachability()
{
    _configurationManager.reset();
    _probe->quit();
    _probe->wait();
}

void NetworkReachability::configurationUpdateCompleted()
{
    startProbe();
}

void NetworkReachability::configurationChanged(const QNetworkConfiguration &)
{
    startProbe();
}

void NetworkReachability::startProbe()
{
    // Also on a running probe: starting clears a stop request that the last report left,
    // so a probe still finishing an attempt begun before this event goes on probing instead
    // of ending on a stale answer. No second thread starts.
    _probe->start(QThread::InheritPriority);
}

void NetworkReachability::serverStateChangeSlot(bool online)
{
    _reportedOnline = online;
    _settleTimer.start();
    _probe->quit();
}

void NetworkReachability::sendNetworkChange()
{
    if (_reportedOnline == _publishedOnline)
        return;
    _publishedOnline = _reportedOnline;
    qDebug().nospace() << " isOnline:" << int(_publishedOnline);
    if (_publishedOnline) {
        _retryTimer.stop();
    } else {
        _retryTimer.setInterval(_firstRetryMs);
        _retryTimer.start();
    }
    emit onlineStateChanged(_publishedOnline);
}

void NetworkReachability::setRetryIntervals(int firstMs, int longestMs)
{
    _firstRetryMs = qMax(1, firstMs);
    _longestRetryMs = qMax(_firstRetryMs, longestMs);
}

int NetworkReachability::retryIntervalMs() const
{
    return _publishedOnline ? 0 : _retryTimer.interval();
}

void NetworkReachability::retryProbe()
{
    // Keeps going while offline is announced, whatever each probe reports: a probe whose
    // start was lost (the thread was just ending) is made up for by the next round.
    startProbe();
    _retryTimer.setInterval(int(qMin<qint64>(qint64(_retryTimer.interval()) * 2, _longestRetryMs)));
    _retryTimer.start();
}
QT_WARNING_POP
