/*
 * Shows message html while limiting what it can reach. The document's resource requests arrive in
 * loadResource, which serves listed pictures only; clicks arrive in openLink, which passes on web
 * addresses only.
 */
#include "ChatTextBrowser.h"

#include <QDebug>
#include <QDesktopServices>
#include <QImage>

ChatTextBrowser::ChatTextBrowser(const QSet<QString> &pictures, QWidget *parent)
    : QTextBrowser(parent), _pictures(pictures)
{
    // With this off a click does not navigate the browser; it only emits anchorClicked, which
    // leads to openLink.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &ChatTextBrowser::openLink);
}

QString ChatTextBrowser::resourcePath(const QUrl &name)
{
    // "qrc:/a/b.png" becomes ":/a/b.png", the form QImage and the picture set use.
    if (name.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + name.path();
    return name.toString();
}

QVariant ChatTextBrowser::loadResource(int type, const QUrl &name)
{
    const QString path = resourcePath(name);
    if (type == QTextDocument::ImageResource && _pictures.contains(path))
        return QImage(path);
    // The base class is not asked, as it would go on to look for a file of that name.
    qWarning().noquote() << "chat text: resource not loaded:" << name.toString();
    return QVariant();
}

void ChatTextBrowser::openLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        QDesktopServices::openUrl(url);
    else
        qWarning().noquote() << "chat text: link not followed:" << url.toString();
}
