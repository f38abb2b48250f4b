#pragma once

#include <QMap>
#include <QString>

#include <functional>

// Message text as the chat views show it. The text is someone else's plain text: it is escaped
// before anything is added, and the only markup added is emoticon pictures, line breaks and
// links for http and https addresses.
struct ChatRichText
{
    QString html;     // for a QTextBrowser
    QString measured; // the text with every emoticon code taken out (real characters, no escapes)
    int emoticons = 0; // pictures put in
};

// One piece of plain text as it stands in the html: escaped, every line feed as "<br />", every
// blank as "&nbsp;" but the last of a run inside a line, which stays a plain blank so that the
// line can break there. A view that marks words in the html converts them with this first.
QString gAppChatEscapedText(const QString &plain);

// content is plain text; emoticons maps codes to picture paths. Outside addresses every code
// (in ascending order of the codes, case-sensitive) becomes <img src="PATH" />; the rest goes
// through gAppChatEscapedText. An http or https address becomes a link (trailing ".,;:!?)" stay
// text), with no emoticon inside. decorate, when set, receives each converted text piece (an
// address's shown text too) and returns the html that stands for it.
ChatRichText gAppChatTextToHtml(const QString &content, const QMap<QString, QString> &emoticons,
                                const std::function<QString(const QString &escapedPiece)> &decorate = {});

// As gAppChatTextToHtml; besides, every case-sensitive occurrence of keyword in the message's
// own text (the text runs and an address's shown text, never inside a picture, a tag, an
// entity or an href) is shown as <span style='color:#f50000;'>ESCAPED HIT</span>. The text is
// split at the hits before it is escaped, so a keyword such as "nbsp", "br", "<" or "&" marks
// only what the user wrote. An empty keyword marks nothing.
ChatRichText gAppChatTextToHtmlWithHits(const QString &content, const QMap<QString, QString> &emoticons,
                                        const QString &keyword);
