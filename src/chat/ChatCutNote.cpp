/*
 * Cuts a long message text down to the opening part worth laying out, and offers the rest through
 * a label whose link copies it. shownPart works without an instance and decides what is shown; the
 * label holds its own copy of the uncut text, so the clipboard never gets the shortened one.
 */
#include "ChatCutNote.h"

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>

ChatShownPart ChatCutNote::shownPart(const QString &content)
{
    int end = qMin(content.size(), int(kShownCharacters));
    int lineFeeds = 0;
    for (int i = 0; i < end; ++i) {
        // The line feed that goes over the bound is dropped with all after it: of 61 line feeds
        // the first 60 stay.
        if (content.at(i) == QLatin1Char('\n') && ++lineFeeds > kShownLineFeeds) {
            end = i;
            break;
        }
    }
    if (end == content.size())
        return {content, false};
    // If units 2999 and 3000 form one pair, the cut at 3000 would split it, so it moves back to
    // 2999.
    if (end > 0 && content.at(end - 1).isHighSurrogate())
        --end;
    return {content.left(end), true};
}

ChatCutNote::ChatCutNote(const QString &whole, QWidget *parent) : QLabel(parent), _whole(whole)
{
    setObjectName(QStringLiteral("_chatCutNote"));
    setTextFormat(Qt::RichText);
    setText(QStringLiteral("<span style='color:#8a8a8a;'>消息过长，只显示了开头部分。</span>"
                           "<a href='copy'><span style='color:#2673c5;'>复制全文</span></a>"));
    setToolTip(QStringLiteral("全文共 %1 字").arg(whole.size()));
    setCursor(Qt::PointingHandCursor);
    connect(this, &QLabel::linkActivated, this, &ChatCutNote::copyWholeText);
}

void ChatCutNote::copyWholeText()
{
    QApplication::clipboard()->setText(_whole, QClipboard::Clipboard);
    emit copied();
}

void ChatCutNote::mousePressEvent(QMouseEvent *event)
{
    // A label that is not selectable lets presses pass to its parent, even on a link.
    QLabel::mousePressEvent(event);
    event->accept();
}

void ChatCutNote::mouseDoubleClickEvent(QMouseEvent *event)
{
    QLabel::mouseDoubleClickEvent(event);
    event->accept();
}
