#pragma once

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <mutex>

// How many requests the server has answered per "VERB route-pattern", so a test sees work
// the client did twice. Called from the listener's worker threads.
class RequestCounter
{
public:
    void count(const QByteArray &method, const QString &routePattern);
    QVariantMap counts() const;
    void reset();

private:
    mutable std::mutex _mutex;
    QHash<QString, int> _counts;
};
