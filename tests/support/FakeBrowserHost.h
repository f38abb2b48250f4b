#pragma once

#include "BrowserHost.h"

#include <QList>
#include <QUrl>

// Stands in for the web engine in the windows' tests: keeps what it was asked to do, and
// reports a page's end when the test says so.
class FakeBrowserHost : public BrowserHost
{
    Q_OBJECT
public:
    explicit FakeBrowserHost(QWidget *parent = nullptr)
        : BrowserHost(parent)
    {
    }

    void navigate(const QUrl &url) override { navigations << url; }
    void clear() override { ++clears; }
    void setAllowedHost(const QString &host) override { allowedHost = host; }
    void finishLoad(bool ok) { emit loadFinished(ok); }

    // Every later BrowserHost::create builds a fake.
    static void install()
    {
        BrowserHost::setFactory([](QWidget *parent) { return new FakeBrowserHost(parent); });
    }

    QList<QUrl> navigations;
    int clears = 0;
    QString allowedHost;
};
