#include "ChatRichText.h"

#include <QRegularExpression>
#include <QUrl>
#include <QVector>

namespace {

// A run of text or one emoticon code.
struct Piece
{
    QString text;
    QString picture; // empty for text
};

// Splits the text pieces at every occurrence of each code in turn, so a later code is never
// looked for inside a picture already put in, and the order of the codes decides overlaps.
QVector<Piece> splitAtCodes(const QString &text, const QMap<QString, QString> &emoticons)
{
    QVector<Piece> pieces{{text, {}}};
    for (auto code = emoticons.constBegin(); code != emoticons.constEnd(); ++code) {
        if (code.key().isEmpty())
            continue;
        QVector<Piece> next;
        for (const Piece &piece : qAsConst(pieces)) {
            if (!piece.picture.isEmpty()) {
                next.append(piece);
                continue;
            }
            int from = 0;
            for (int at = piece.text.indexOf(code.key(), from); at >= 0; at = piece.text.indexOf(code.key(), from)) {
                if (at > from)
                    next.append({piece.text.mid(from, at - from), {}});
                next.append({code.key(), code.value()});
                from = at + code.key().size();
            }
            if (from < piece.text.size())
                next.append({piece.text.mid(from), {}});
        }
        pieces = next;
    }
    return pieces;
}

const QRegularExpression &addressPattern()
{
    // Starts after anything but a Latin letter or digit (Chinese text runs straight into an
    // address); stops at blanks, markup characters and CJK punctuation or full-width forms.
    static const QRegularExpression pattern(
        QStringLiteral("(?<![A-Za-z0-9])https?://[^\\s<>\"'\\x{3000}-\\x{303F}\\x{FF00}-\\x{FFEF}]+"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Sentence punctuation after an address belongs to the sentence.
QString withoutTrailingPunctuation(QString address)
{
    static const QString trailing = QStringLiteral(".,;:!?)");
    while (!address.isEmpty() && trailing.contains(address.back()))
        address.chop(1);
    return address;
}

class Builder
{
public:
    // render turns a plain piece of text (a run between pictures, an address's shown text) into html.
    Builder(const QMap<QString, QString> &emoticons, const std::function<QString(const QString &)> &render)
        : _emoticons(emoticons)
        , _render(render)
    {
    }

    void addText(const QString &text)
    {
        for (const Piece &piece : splitAtCodes(text, _emoticons)) {
            if (piece.picture.isEmpty()) {
                _result.html += _render(piece.text);
                _result.measured += piece.text;
            } else {
                _result.html += QStringLiteral("<img src=\"%1\" />").arg(piece.picture.toHtmlEscaped());
                ++_result.emoticons;
            }
        }
    }

    void addAddress(const QString &address, const QUrl &url)
    {
        _result.html += QStringLiteral("<a href=\"%1\">%2</a>")
                            .arg(QString::fromLatin1(url.toEncoded()).toHtmlEscaped(),
                                 _render(address));
        _result.measured += address;
    }

    ChatRichText result() const { return _result; }

private:
    const QMap<QString, QString> &_emoticons;
    const std::function<QString(const QString &)> &_render;
    ChatRichText _result;
};

} // namespace

// Blanks are kept as the user typed them, but a line may only break at a plain blank: a text
// of no-break spaces alone is one long word, moved whole to the next line and then cut
// anywhere. So the last blank of a run inside a line stays plain; a run at either end of the
// piece or of a line (where the html would drop a plain one) is all no-break spaces.
QString gAppChatEscapedText(const QString &plain)
{
    const QString escaped = plain.toHtmlEscaped();
    QString html;
    html.reserve(escaped.size() + escaped.size() / 4);
    for (int i = 0; i < escaped.size(); ++i) {
        const QChar c = escaped.at(i);
        if (c == QLatin1Char('\n')) {
            html += QLatin1String("<br />");
        } else if (c != QLatin1Char(' ')) {
            html += c;
        } else {
            int end = i;
            while (end < escaped.size() && escaped.at(end) == QLatin1Char(' '))
                ++end;
            const bool lineEdge = i == 0 || escaped.at(i - 1) == QLatin1Char('\n') || end == escaped.size()
                || escaped.at(end) == QLatin1Char('\n');
            const int noBreak = lineEdge ? end - i : end - i - 1;
            for (int k = 0; k < noBreak; ++k)
                html += QLatin1String("&nbsp;");
            if (!lineEdge)
                html += QLatin1Char(' ');
            i = end - 1;
        }
    }
    return html;
}

namespace {

ChatRichText buildRichText(const QString &content, const QMap<QString, QString> &emoticons,
                           const std::function<QString(const QString &plain)> &render)
{
    Builder builder(emoticons, render);
    int done = 0;
    QRegularExpressionMatchIterator matches = addressPattern().globalMatch(content);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const QString address = withoutTrailingPunctuation(match.captured());
        const QUrl url(address, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            continue; // stays text
        builder.addText(content.mid(done, match.capturedStart() - done));
        builder.addAddress(address, url);
        done = match.capturedStart() + address.size();
    }
    builder.addText(content.mid(done));
    return builder.result();
}

// The plain text split at each hit (left to right, not overlapping), every part escaped on its
// own: a hit can never fall inside an entity or a tag the escaping puts in.
QString markedText(const QString &plain, const QString &keyword)
{
    static const QString hitForm = QStringLiteral("<span style='color:#f50000;'>%1</span>");
    QString html;
    int from = 0;
    for (int at = plain.indexOf(keyword, from); at >= 0; at = plain.indexOf(keyword, from)) {
        html += gAppChatEscapedText(plain.mid(from, at - from));
        html += hitForm.arg(gAppChatEscapedText(keyword));
        from = at + keyword.size();
    }
    return html + gAppChatEscapedText(plain.mid(from));
}

} // namespace

ChatRichText gAppChatTextToHtml(const QString &content, const QMap<QString, QString> &emoticons,
                                const std::function<QString(const QString &escapedPiece)> &decorate)
{
    return buildRichText(content, emoticons, [&decorate](const QString &plain) {
        const QString escaped = gAppChatEscapedText(plain);
        return decorate ? decorate(escaped) : escaped;
    });
}

ChatRichText gAppChatTextToHtmlWithHits(const QString &content, const QMap<QString, QString> &emoticons,
                                        const QString &keyword)
{
    if (keyword.isEmpty())
        return gAppChatTextToHtml(content, emoticons);
    return buildRichText(content, emoticons,
                         [&keyword](const QString &plain) { return markedText(plain, keyword); });
}
