#pragma once

#include <QSet>
#include <QString>
#include <QTextBrowser>

// The text of one chat message. The html it shows was built from someone else's text, so the
// browser follows no link by itself and loads no resource but the emoticon pictures it is
// given; http and https links go to the desktop's default handler.
class ChatTextBrowser : public QTextBrowser
{
    Q_OBJECT
public:
    // pictures: the resource paths (":/…") that the html may show.
    ChatTextBrowser(const QSet<QString> &pictures, QWidget *parent);

    QVariant loadResource(int type, const QUrl &name) override;

    // The ":/…" path of an image name as the document hands it over ("qrc:/…" or ":/…").
    static QString resourcePath(const QUrl &name);

private:
    void openLink(const QUrl &url);

    QSet<QString> _pictures;
};
