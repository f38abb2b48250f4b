#pragma once

#include "BaseRestClient.h"

#include <QStringList>

// Creates a discussion of the signed-in user with a name and the colleagues chosen for it.
class CreateDiscussionModel : public BaseRestClient
{
    Q_OBJECT
public:
    explicit CreateDiscussionModel(QObject *parent = nullptr);

    void create(const QString &name, const QStringList &userIds);
    // From the request's start until its answer or cancellation.
    bool isRunning() const { return !_request.isNull(); }

signals:
    // "创建讨论组成功！", or "创建讨论组失败：" with the error's text; nothing when cancelled.
    void didFinished(bool success, QString message);

protected slots:
    void requestDidStartLoad(const HTTPRequestSP &request) override;
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;
    void requestDidCancelLoad(const HTTPRequestSP &request) override;

private:
    HTTPRequestSP _request;
};
