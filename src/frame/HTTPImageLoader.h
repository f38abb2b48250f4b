#pragma once

#include "BaseError.h"

#include <QEnableSharedFromThis>
#include <QObject>
#include <QPixmap>
#include <QSharedPointer>
#include <QString>

#include <memory>

class HTTPImageLoader;
class HTTPRequest;
class HTTPRequestDelegate;
typedef QSharedPointer<HTTPImageLoader> HTTPImageLoaderSP;
typedef QSharedPointer<HTTPRequest> HTTPRequestSP;

// Loads one photo or thumbnail by URL (or server path) through the request queue, keeping a
// placeholder until the image is there. Always owned through an HTTPImageLoaderSP (make one
// with create()); its signals carry that pointer.
class HTTPImageLoader : public QObject, public QEnableSharedFromThis<HTTPImageLoader>
{
    Q_OBJECT
public:
    HTTPImageLoader(const QPixmap &placeholder, const QString &url);
    ~HTTPImageLoader() override;

    // A shared loader, deleted by the event loop once the last owner lets go, so an owner may
    // drop it from inside one of its signals. Starts loading the URL.
    static HTTPImageLoaderSP create(const QPixmap &placeholder, const QString &url);

    void setUrl(const QString &url);
    void setDefaultPixmap(const QPixmap &pixmap);
    QPixmap pixmap() const { return _pixmap; }
    QString url() const { return _url; }
    bool isLoading() const { return !_request.isNull(); }

signals:
    void imageDidLoaded(HTTPImageLoaderSP loader);
    void imageDidFailLoad(HTTPImageLoaderSP loader, HTTPErrorSP error);
    void imageDidCancelLoad(HTTPImageLoaderSP loader);

protected slots:
    virtual void requestDidStartLoad(const HTTPRequestSP &request);
    virtual void requestDidFinishLoad(const HTTPRequestSP &request);
    virtual void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error);
    virtual void requestDidCancelLoad(const HTTPRequestSP &request);

private:
    void load();
    void forgetRequest(const HTTPRequestSP &request);

    QPixmap _defaultPixmap;
    QPixmap _pixmap;
    QString _url;
    HTTPRequestSP _request;
    std::unique_ptr<HTTPRequestDelegate> _delegate;
};

Q_DECLARE_METATYPE(HTTPImageLoaderSP)
