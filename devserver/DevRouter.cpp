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
    // Literal routes are registered before their placeholder twins where both could match,
    // so the first match in registration order wins.
    for (const Route &route : _routes) {
        if (route.method == method && matchSegments(route, segments, params))
            return &route;
    }
    return nullptr;
}
