#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

class DevCall;

// Who may call a route.
enum class DevAccess {
    Public,  // anybody (reachability probe, version check, installer)
    Account, // a valid Auth of any account ("/pda/userinfo")
    User,    // a valid Auth whose account owns the user named by "{uid}", which must be usable
    Admin,   // loopback callers only, no Auth (fault injection and test set-up)
};

using DevHandler = std::function<void(DevCall &)>;

// The endpoint registry. Patterns are paths whose segments are literal text or "{name}"
// placeholders matching one non-empty segment; "{uid}" on a User route names the user
// whose data the call reads. Each subsystem registers its endpoints from its own file.
// Where patterns overlap, a literal segment beats a placeholder whatever the order the
// routes were added in: ".../contact/search" is never answered by ".../contact/{id}".
class DevRouter
{
public:
    struct Route
    {
        QByteArray method;
        QString pattern;
        DevAccess access = DevAccess::Public;
        DevHandler handler;
        QStringList segments;
    };

    void add(const QByteArray &method, const QString &pattern, DevAccess access, DevHandler handler);
    // The route for a request, with its placeholders filled; null when none matches.
    const Route *match(const QByteArray &method, const QString &path, QMap<QString, QString> *params) const;

private:
    static bool matchSegments(const Route &route, const QStringList &segments, QMap<QString, QString> *params);

    QList<Route> _routes;
};
