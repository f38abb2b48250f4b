#pragma once

#include "BaseRestClient.h"

#include <QString>
#include <QVariant>

// Fetches the details of one external link: its address, code, note and status. Owners delete
// it with deleteLater(); its destruction cancels the request still running.
class GetOutChainDetail : public BaseRestClient
{
    Q_OBJECT
public:
    explicit GetOutChainDetail(const QString &linkId);

    QString linkId() const { return _linkId; }
    void getDetail();

signals:
    void startGetDetail(const QString &linkId);
    // The reply's "chain_info" as the server sent it.
    void getDetailFinished(const QVariant &chainInfo);
    // The request failed or was cancelled: nothing will follow.
    void getDetailFailed();

protected slots:
    void requestDidStartLoad(const HTTPRequestSP &request) override;
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;
    void requestDidCancelLoad(const HTTPRequestSP &request) override;

private:
    QString _linkId;
    HTTPRequestSP _request;
};
