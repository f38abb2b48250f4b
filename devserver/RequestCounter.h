#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <mutex>

// How many requests the server has answered per "VERB route-pattern", so a test sees work
// the client did twice, and the queries they carried, so a test sees what the client asked
// for (a page's order id, a version number). Called from the listener's worker threads.
class RequestCounter
{
public:
    void count(const QByteArray &method, const QString &routePattern, const QMap<QString, QString> &query = {});
    QVariantMap counts() const;
    // Per "VERB route-pattern", the queries of its last requests, oldest first, each as
    // "name=value&..." with decoded values in name order.
    QVariantMap queries() const;
    void reset();

private:
    mutable std::mutex _mutex;
    QHash<QString, int> _counts;
    QHash<QString, QStringList> _queries;
};
