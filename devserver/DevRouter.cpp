#include "DevRouter.h"

#include <QDebug>

namespace {

QStringList splitPath(const QString &path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

bool isPlaceholder(const QString &segment)
{
    return segment.size() > 2 && segment.startsWith(QLatin1Char('{')) && segment.endsWith(QLatin1Char('}'));
}

// Of two patterns that match the same path, the one with a literal segment where the other
// has a placeholder, at the first segment where they differ so.
bool isMoreSpecific(const DevRouter::Route &route, const DevRouter::Route &other)
{
    for (int i = 0; i < route.segments.size() && i < other.segments.size(); ++i) {
        const bool literal = !isPlaceholder(route.segments.at(i));
        if (literal != !isPlaceholder(other.segments.at(i)))
            return literal;
    }
    return false;
}

} // namespace

void DevRouter::add(const QByteArray &method, const QString &pattern, DevAccess access, DevHandler handler)
{
    Route route;
    route.method = method;
    route.pattern = pattern;
    route.access = access;
    route.handler = std::move(handler);
    route.segments = splitPath(pattern);
    if (access == DevAccess::User && !route.segments.contains(QStringLiteral("{uid}")))
        qCritical() << "a user route needs a {uid} placeholder:" << pattern;
    _routes.append(route);
}

bool DevRouter::matchSegments(const Route &route, const QStringList &segments, QMap<QString, QString> *params)
{
    if (route.segments.size() != segments.size())
        return false;
    QMap<QString, QString> found;
    for (int i = 0; i < segments.size(); ++i) {
        const QString &expected = route.segments.at(i);
        if (isPlaceholder(expected))
            found.insert(expected.mid(1, expected.size() - 2), segments.at(i));
        else if (expected != segments.at(i))
            return false;
    }
    if (params)
        *params = found;
    return true;
}

const DevRouter::Route *DevRouter::match(const QByteArray &method, const QString &path,
                                         QMap<QString, QString> *params) const
{
    const QStringList segments = splitPath(path);
    // Subsystems register their routes in any order, so ".../contact/search" must win over
    // ".../contact/{id}" wherever either was added; between equal shapes the first added wins.
    const Route *best = nullptr;
    QMap<QString, QString> bestParams;
    for (const Route &route : _routes) {
        QMap<QString, QString> found;
        if (route.method == method && matchSegments(route, segments, &found)
            && (!best || isMoreSpecific(route, *best))) {
            best = &route;
            bestParams = found;
        }
    }
    if (best && params)
        *params = bestParams;
    return best;
}
