#pragma once

#include "BaseRestClient.h"
#include "BaseError.h"
#include "HTTPRequest.h"

#include <QVariantMap>

// Asks the server whether a newer client exists ("/pda/software") and compares its
// "version" with this client's version code.
class VersionUpdater : public BaseRestClient
{
    Q_OBJECT
public:
    explicit VersionUpdater(QObject *parent = nullptr);
    ~VersionUpdater() override;

    static int clientVersionCode();

public slots:
    void checkNew(bool manual);
    void checkNew() { checkNew(false); }
    void cancel();

signals:
    void checkVersionStart();
    void checkVersionResult(const QVariantMap &reply, bool newer, bool manual);
    void checkVersionFailed(const HTTPErrorSP &error);
    void checkVersionCancelled();

protected slots:
    void requestDidStartLoad(const HTTPRequestSP &request) override;
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;
    void requestDidCancelLoad(const HTTPRequestSP &request) override;

private:
    HTTPRequestSP _request;
    // Between start() and the queue's first report the request is only known here.
    bool _starting = false;
};
