#pragma once

#include "BaseError.h"
#include "HTTPMethods.h"
#include "HTTPRequest.h"
#include "HTTPRequestDelegate.h"

#include <QObject>
#include <QVariantMap>

#include <memory>

// Base of every object that talks to the server through REST calls: its own delegate wired to
// six overridable slots, a factory for REST requests, and the guarantee that a destroyed
// client receives nothing and leaves nothing running.
class BaseRestClient : public QObject
{
    Q_OBJECT
public:
    explicit BaseRestClient(QObject *parent = nullptr);
    ~BaseRestClient() override;

    // A REST request (cache policy 0, JSON reply handler) bound to this client; the caller sets
    // userInfo and calls start(), after which the queue owns it.
    HTTPRequest *createRequest(const QString &path, const QString &method, const QByteArray &body,
                               const bool &transfer = false);
    static QByteArray jsonBody(const QVariantMap &map, HTTPErrorSP &error);
    // The "%1" of every path that begins with "/pda/%1/".
    static QString userKey();

protected:
    HTTPRequestDelegate *delegate() const { return _delegate.get(); }

protected slots:
    virtual void requestDidStartLoad(const HTTPRequestSP &request);
    virtual void requestDidUploadData(const HTTPRequestSP &request);
    virtual void requestDidDownloadData(const HTTPRequestSP &request);
    virtual void requestDidFinishLoad(const HTTPRequestSP &request);
    virtual void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error);
    virtual void requestDidCancelLoad(const HTTPRequestSP &request);

private:
    std::unique_ptr<HTTPRequestDelegate> _delegate;
};
