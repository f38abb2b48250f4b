#pragma once

#include "BaseRestClient.h"

#include <QStringList>

// A REST client that writes what reaches its slots into a log kept outside it, so a test can
// still read the log after the client is gone.
class LoggingRestClient : public BaseRestClient
{
    Q_OBJECT
public:
    explicit LoggingRestClient(QStringList *log, QObject *parent = nullptr);

    // A REST call tagged with the action code, ready to start.
    HTTPRequest *call(const QString &path, const QString &method, const QVariantMap &body = QVariantMap(),
                      int action = 0);

    // The parsed reply of the last finished call.
    QVariantMap lastReply() const { return _lastReply; }

protected slots:
    void requestDidStartLoad(const HTTPRequestSP &request) override;
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;
    void requestDidCancelLoad(const HTTPRequestSP &request) override;

private:
    QStringList *_log;
    QVariantMap _lastReply;
};
