#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>

// One failure anywhere in the program: a server error, a transport failure or a local one.
class BaseError : public QObject
{
    Q_OBJECT
public:
    BaseError(int code, const QString &message, const QString &detail = QString(), int version = 0);

    int code() const { return _code; }
    QString message() const { return _message; }
    int version() const { return _version; }
    QString detail() const { return _detail; }
    qint64 size() const { return _size; }
    void setSize(qint64 size) { _size = size; }
    // The server's own answer, the "result" of its JSON reply; not a failure of the transport
    // or an HTTP status, whose codes may share its numbers (Qt's "not implemented" is 402).
    bool isServerResult() const { return _serverResult; }
    void setServerResult(bool serverResult) { _serverResult = serverResult; }

private:
    int _code;
    QString _message;
    int _version;
    QString _detail;
    qint64 _size = 0;
    bool _serverResult = false;
};

typedef QSharedPointer<BaseError> HTTPErrorSP;

// Codes the HTTP framework produces itself (server codes and QNetworkReply errors pass through).
enum HTTPFrameworkErrorCode {
    HTTPErrorEmptyUrl = 1001,
    HTTPErrorJsonBody = -1,
    HTTPErrorInvalidImage = -2,
    HTTPErrorInvalidRange = -3,
    HTTPErrorReplyTooLarge = -4,
    HTTPErrorImageTooLarge = -5,
};

Q_DECLARE_METATYPE(HTTPErrorSP)
