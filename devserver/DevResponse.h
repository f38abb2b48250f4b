#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

#include <functional>

// One HTTP reply as the endpoints build it. Protocol replies are HTTP 200 with a JSON object
// whose "result" tells the outcome; only raw downloads use other statuses.
class DevResponse
{
public:
    // A JSON object; "result" 200 is added when the map has none.
    void setJson(const QVariantMap &reply);
    void setError(int resultCode, const QString &message);
    void setBytes(const QByteArray &body, const QByteArray &contentType, int httpStatus = 200);
    // An HTTP status other than 200 for a JSON reply (the admin path's refusals).
    void setHttpStatus(int httpStatus) { _httpStatus = httpStatus; }
    void addHeader(const QByteArray &name, const QByteArray &value) { _headers.append({name, value}); }

    // An answer too large to build while every other request waits: build runs after the
    // endpoint has returned, once the server's dispatch lock is released, so it must use
    // only what it captured, never the store.
    void buildLater(std::function<void(DevResponse &)> build) { _buildLater = std::move(build); }
    // Runs what buildLater() left, once; the server calls it outside the lock.
    void finish();

    // Fault injection: send the headers and half the body, then close the connection.
    void setDropMidReply(bool drop) { _dropMidReply = drop; }

    int httpStatus() const { return _httpStatus; }
    const QByteArray &body() const { return _body; }
    const QByteArray &contentType() const { return _contentType; }
    const QList<QPair<QByteArray, QByteArray>> &headers() const { return _headers; }
    bool dropMidReply() const { return _dropMidReply; }
    // The "result" of a JSON reply (0 for raw bytes); for the request log.
    int result() const { return _result; }

private:
    int _httpStatus = 200;
    QByteArray _body;
    QByteArray _contentType;
    QList<QPair<QByteArray, QByteArray>> _headers;
    bool _dropMidReply = false;
    int _result = 0;
    std::function<void(DevResponse &)> _buildLater;
};
