#pragma once

#include <QWidget>

#include <functional>

class QUrl;

// A view that shows pages of the server. The windows talk to this interface only, so that
// one source file alone includes the web engine: the program registers that engine's view,
// tests register a fake, and a build without any leaves create() null.
class BrowserHost : public QWidget
{
    Q_OBJECT
public:
    using Factory = std::function<BrowserHost *(QWidget *parent)>;

    // Registered once at start-up (or by a test); an empty factory takes the registration back.
    static void setFactory(Factory factory);
    // A new view owned by parent; null (and a log line) when no engine is registered.
    static BrowserHost *create(QWidget *parent);

    // Starts loading the page; loadFinished reports its end.
    virtual void navigate(const QUrl &url) = 0;
    // Stops any loading and shows an empty page.
    virtual void clear() = 0;
    // Navigations away from this host (or from http and https) are refused, whatever the
    // page asks; "about:blank" stays allowed.
    virtual void setAllowedHost(const QString &host) = 0;

signals:
    void loadFinished(bool ok);

protected:
    using QWidget::QWidget;
};
