/*
 * Tallies requests by verb and route pattern and keeps the query text of the latest ones, all in
 * memory. count() updates both tables under one lock and the same key, and the readers copy them
 * out under that lock, so a caller gets a snapshot that later requests do not change.
 */
#include "RequestCounter.h"

namespace {

// Enough for any test's look at what a client asked, without growing for ever.
const int kKeptQueriesPerRoute = 100;

} // namespace

void RequestCounter::count(const QByteArray &method, const QString &routePattern, const QMap<QString, QString> &query)
{
    const QString key = QString::fromLatin1(method) + QLatin1Char(' ') + routePattern;
    QStringList pairs;
    for (auto it = query.cbegin(); it != query.cend(); ++it)
        pairs << it.key() + QLatin1Char('=') + it.value();
    std::lock_guard<std::mutex> lock(_mutex);
    ++_counts[key];
    QStringList &kept = _queries[key];
    // A request without a query still adds an empty string, so the list has one entry per request.
    kept.append(pairs.join(QLatin1Char('&')));
    // The 101st query pushes out the oldest one; the count itself goes on rising.
    if (kept.size() > kKeptQueriesPerRoute)
        kept.removeFirst();
}

QVariantMap RequestCounter::counts() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    QVariantMap map;
    for (auto it = _counts.cbegin(); it != _counts.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

QVariantMap RequestCounter::queries() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    QVariantMap map;
    for (auto it = _queries.cbegin(); it != _queries.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

void RequestCounter::reset()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _counts.clear();
    _queries.clear();
}
