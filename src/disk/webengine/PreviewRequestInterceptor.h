#pragma once

#include <QMutex>
#include <QString>
#include <QWebEngineUrlRequestInterceptor>

// Every request a preview page makes (the page, its frames, images, scripts, fetch, beacons,
// pings) goes only to http(s) on the configured server's host: a page of the server must not
// make this machine ask other hosts, nor hand them the preview's address as referrer.
// Navigations are checked by the page as well; this catches what the page loads by itself.
class PreviewRequestInterceptor : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void setAllowedHost(const QString &host);
    QString allowedHost() const;

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

private:
    // Set on the GUI thread; the engine's network side calls in, not necessarily on it.
    mutable QMutex _mutex;
    QString _allowedHost;
};
