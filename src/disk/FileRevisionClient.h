#pragma once

#include "BaseRestClient.h"

// Deletes one stored version of a cloud file or makes an older version the current one again.
// Each call is one request tagged with its action; each answers once through didFinished or
// didFailed (the reply body is not read). A call without a version sends nothing.
class FileRevisionClient : public BaseRestClient
{
    Q_OBJECT
public:
    enum Action { DeleteRevision = 0, RestoreRevision = 1 };
    Q_ENUM(Action)

    explicit FileRevisionClient(QObject *parent = nullptr);

    // circleId "-1" is the own disk; any other id a circle's disk.
    void deleteRevision(const QString &fileId, const QString &fileVersion, const QString &circleId);
    void restoreRevision(const QString &fileId, const QString &fileVersion, const QString &circleId);

signals:
    void didFinished(FileRevisionClient::Action action);
    void didFailed(FileRevisionClient::Action action, const HTTPErrorSP &error);

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;

private:
    void send(Action action, const QString &path, const QString &method);
};
