#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// What a test request to the devserver got back.
struct DevHttpReply
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    bool timedOut = false;
    int httpStatus = 0;
    QByteArray contentType;
    QByteArray body;

    // The body as a JSON object; empty when it is not one.
    QVariantMap json() const;
    // The "result" of a JSON body; -1 when the body is not a JSON object.
    int result() const;
};
