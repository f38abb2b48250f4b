#pragma once

#include <QLabel>
#include <QString>

// The part of a message text that the chat views lay out, and whether the rest was cut off.
struct ChatShownPart
{
    QString text;
    bool cut = false;
};

// The note under a message shown cut: it says so and copies the whole text on its link. A text
// of a megabyte without a blank takes a minute to lay out; the first few thousand characters
// take milliseconds, so the views show only those.
class ChatCutNote : public QLabel
{
    Q_OBJECT
public:
    // At most this many characters (UTF-16 units) and line feeds of a message are laid out.
    static constexpr int kShownCharacters = 3000;
    static constexpr int kShownLineFeeds = 60;

    // content's beginning within both bounds; never ends inside a surrogate pair.
    static ChatShownPart shownPart(const QString &content);

    // whole: the message's whole text, for the copy.
    ChatCutNote(const QString &whole, QWidget *parent);

    const QString &wholeText() const { return _whole; }
    // Puts the whole text on the clipboard and emits copied().
    void copyWholeText();

signals:
    void copied();

protected:
    // The note is no part of its row: presses on it (the link's above all) stay here, so the
    // view neither selects the row nor scrolls to its top.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QString _whole;
};
