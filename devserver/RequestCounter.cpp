#include "RequestCounter.h"

void RequestCounter::count(const QByteArray &method, const QString &routePattern)
{
    const QString key = QString::fromLatin1(method) + QLatin1Char(' ') + routePattern;
    std::lock_guard<std::mutex> lock(_mutex);
    ++_counts[key];
}

QVariantMap RequestCounter::counts() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    QVariantMap map;
    for (auto it = _counts.cbegin(); it != _counts.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

void RequestCounter::reset()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _counts.clear();
}
