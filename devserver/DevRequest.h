#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// One HTTP request as the endpoints see it, independent of the HTTP library.
struct DevRequest
{
    QByteArray method;             // "GET", "PUT", ...
    QString path;                  // decoded URL path, without the query
    QMap<QString, QString> query;  // first value of every query parameter
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    // The body was longer than the server accepts (DevServer::bodyLimit); it was not kept.
    bool bodyTooLarge = false;
    QString remoteAddress;

    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    bool hasHeader(const QByteArray &name) const { return headers.contains(name.toLower()); }
};
