#pragma once

#include "BaseRestClient.h"
#include "HTTPRequest.h"

#include <memory>

class QTimer;

// Asks the server every five minutes how many circle activity items are newer than the
// newest one the user has seen, and stores the answer through the session manager.
class UnreadCountPullTask : public BaseRestClient
{
    Q_OBJECT
public:
    explicit UnreadCountPullTask(QObject *parent = nullptr);
    ~UnreadCountPullTask() override;

    void start();
    void stop();
    bool isPolling() const;
    bool isTimerActive() const;

public slots:
    void timeout();

protected slots:
    void requestDidStartLoad(const HTTPRequestSP &request) override;
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;
    void requestDidCancelLoad(const HTTPRequestSP &request) override;

private:
    void armTimer();

    HTTPRequestSP _request;
    bool _starting = false;
    std::unique_ptr<QTimer> _timer;
};
