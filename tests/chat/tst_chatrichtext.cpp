// Message text to html: other people's text shows as written, only emoticons and http(s)
// addresses become markup, and the text view loads nothing but emoticon pictures.
#include "ChatRichText.h"
#include "ExpressionMap.h"
#include "FrameLook.h"

#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextDocument>
#include <QtTest>

namespace {

// A document that records which resources the html asks for (and loads none).
class RecordingDocument : public QTextDocument
{
public:
    // A picture may be listed more than once, as nothing is kept in the document's cache; the
    // tests ask only whether the list is empty and whether each name is a known picture, never how
    // long it is.
    QStringList requested;

protected:
    // Qt's layout calls this through resource() for each picture it can't find in the document
    // itself. The override doesn't call the base class, which would go and read the named file.
    QVariant loadResource(int type, const QUrl &name) override
    {
        Q_UNUSED(type)
        // A picture ":/x" arrives as "qrc:/x".
        requested.append(name.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + name.path() : name.toString());
        return QVariant();
    }
};

// The images hold one entry for each picture fragment, in reading order, while the links hold each
// address once, in the order of first appearance.
struct Shown
{
    QString text; // images written back as their codes
    QStringList images;
    QStringList links;
};

// What a reader sees of the html: the text, each picture replaced by the code it stands for.
Shown shownText(QTextDocument &document, const QString &html, const ExpressionMap &emoticons)
{
    document.setHtml(html);
    document.size(); // lays the document out, which asks for its pictures
    Shown shown;
    // A line can end in two ways here: a new block, which gets its line feed in this loop, and a
    // line separator inside a block, which is what a break tag becomes and which is replaced
    // further down.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin())
            shown.text += QLatin1Char('\n');
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat()) {
                const QString name = format.toImageFormat().name();
                shown.images.append(name);
                // The map is read backwards, from picture name to code. A name it doesn't hold
                // yields the fallback text, so the later comparison with the message fails and
                // shows where the stranger stood.
                shown.text += emoticons.key(name, QStringLiteral("<unknown image>"));
                continue;
            }
            // One link can come as several fragments, for instance when a search hit inside it has
            // its own colour, so an address already noted is not added again.
            if (format.isAnchor() && !shown.links.contains(format.anchorHref()))
                shown.links.append(format.anchorHref());
            QString text = fragment.text();
            // The conversion writes some blanks as no-break blanks, so they are turned back before
            // comparing. A test message must therefore not contain a real no-break blank
            // character, because it could never compare equal.
            text.replace(QChar::Nbsp, QLatin1Char(' ')).replace(QChar::LineSeparator, QLatin1Char('\n'));
            shown.text += text;
        }
    }
    return shown;
}

} // namespace

// Each slot with a twin ending in _data runs once for each row of that twin. The class has no
// fields: every run fetches its own map and builds its own document, so rows and slots don't
// depend on their order.
class TestChatRichText : public QObject
{
    Q_OBJECT
private slots:
    void hostileTextShowsAsWritten_data();
    void hostileTextShowsAsWritten();
    void html_data();
    void html();
    void decorateSeesEscapedPiecesOnly();
    void historyText_data();
    void historyText();
    void linesBreakWhereTextAllows_data();
    void linesBreakWhereTextAllows();
};

// The content column is both input and expected result, since a reader must see exactly what was
// written. The other two columns say how many pictures and which link addresses the document must
// end up with.
void TestChatRichText::hostileTextShowsAsWritten_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<int>("emoticons");
    QTest::addColumn<QStringList>("links");

    const QStringList none;
    QTest::newRow("bold") << QStringLiteral("<b>x</b>") << 0 << none;
    QTest::newRow("broken tag") << QStringLiteral("a<b & c>d") << 0 << none;
    QTest::newRow("local image") << QStringLiteral("<img src=file:///etc/hostname>") << 0 << none;
    QTest::newRow("local link") << QStringLiteral("<a href='file:///tmp'>x</a>") << 0 << none;
    QTest::newRow("script") << QStringLiteral("<script>alert(1)</script>") << 0 << none;
    QTest::newRow("javascript address") << QStringLiteral("javascript:alert(1)") << 0 << none;
    QTest::newRow("https address") << QStringLiteral("https://example.org/a?b=1&c=2") << 0
                                   << QStringList{QStringLiteral("https://example.org/a?b=1&c=2")};
    // Both codes stand directly against a character that has to be escaped, so replacing codes and
    // escaping must not disturb each other where they meet.
    QTest::newRow("emoticons next to <") << QStringLiteral("x/微笑</大笑<") << 2 << none;
    // Html would fold the double blank and drop the empty line, and would read the typed entity
    // and break tag as markup. All of them must survive as typed.
    QTest::newRow("blanks and lines") << QStringLiteral("a  b\n\nc &nbsp; <br />") << 0 << none;
    // The first address ends before the Chinese full stop, the second before the closing bracket
    // and the dot. The characters cut off still show as plain text, and the code between the
    // addresses becomes the one picture.
    QTest::newRow("address in a sentence")
        << QStringLiteral("见 http://a.org/x?y=1。好/微笑, 或 https://b.org/c).") << 1
        << QStringList{QStringLiteral("http://a.org/x?y=1"), QStringLiteral("https://b.org/c")};
    // The code inside the address belongs to the address: only the second one, after the blank,
    // counts as a picture. The link's target is percent-encoded (the six bytes are the UTF-8 of
    // the two characters), while the visible text stays as typed.
    QTest::newRow("code inside an address stays text") << QStringLiteral("https://c.org/微笑 /微笑") << 1
                                                       << QStringList{QStringLiteral("https://c.org/%E5%BE%AE%E7%AC%91")};
    QTest::newRow("address right after Chinese text") << QStringLiteral("请看https://e.org/x，谢谢") << 0
                                                      << QStringList{QStringLiteral("https://e.org/x")};
    // A Latin letter right before the address prevents the link, whereas the Chinese character in
    // the row above does not.
    QTest::newRow("no address inside a word") << QStringLiteral("xhttps://e.org") << 0 << none;
    QTest::newRow("address in markup") << QStringLiteral("<a href=\"https://d.org\">x</a>") << 0
                                       << QStringList{QStringLiteral("https://d.org")};
}

void TestChatRichText::hostileTextShowsAsWritten()
{
    QFETCH(QString, content);
    QFETCH(int, emoticons);
    QFETCH(QStringList, links);

    const ExpressionMap map = gAppExpressionMap();
    const ChatRichText rich = gAppChatTextToHtml(content, map);
    RecordingDocument document;
    const Shown shown = shownText(document, rich.html, map);

    QCOMPARE(shown.text, content);
    QCOMPARE(rich.emoticons, emoticons);
    QCOMPARE(shown.images.size(), emoticons);
    // This holds in both directions: a message without emoticons must request nothing at all, even
    // when its text spells out an image tag with a file address, and one with emoticons must
    // really ask for its pictures.
    QCOMPARE(shown.links, links);
    // Only emoticon pictures are asked for.
    QCOMPARE(document.requested.isEmpty(), emoticons == 0);
    for (const QString &name : qAsConst(document.requested))
        QVERIFY2(map.values().contains(name), qPrintable(name));
    // Pictures, line breaks and links are the only markup.
    QString rest = rich.html;
    // The permitted markup is cut out of a copy. The message's own angle brackets should be
    // entities by now, so a bracket left over means a tag that is not on this list, or a link
    // whose address is not http or https.
    rest.remove(QRegularExpression(QStringLiteral("<img src=\":/images/expressions/z\\d{3}\\.gif\" />|<br />|"
                                                  "<a href=\"https?://[^\"<>]+\">|</a>")));
    QVERIFY2(!rest.contains(QLatin1Char('<')) && !rest.contains(QLatin1Char('>')), qPrintable(rich.html));
}

// The measured column is the message with the emoticon codes taken out and nothing escaped: line
// feeds and ampersands stay as they were typed.
void TestChatRichText::html_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("measured");

    QTest::newRow("blank") << QStringLiteral("a b") << QStringLiteral("a b") << QStringLiteral("a b");
    QTest::newRow("line feed") << QStringLiteral("a\nb") << QStringLiteral("a<br />b") << QStringLiteral("a\nb");
    QTest::newRow("emoticon then <") << QStringLiteral("x/微笑<")
                                     << QStringLiteral("x<img src=\":/images/expressions/z001.gif\" />&lt;")
                                     << QStringLiteral("x<");
    // Taking the first code out leaves the blank before it and the blank after it side by side,
    // hence two blanks in the measured text. In the html both touch a picture and become no-break
    // blanks, unlike the single blank between two letters in the first row.
    QTest::newRow("codes taken out of measured") << QStringLiteral("a /微笑 b/打雷") << QStringLiteral(
        "a&nbsp;<img src=\":/images/expressions/z001.gif\" />&nbsp;b<img src=\":/images/expressions/z043.gif\" />")
                                                 << QStringLiteral("a  b");
    QTest::newRow("code first") << QStringLiteral("/微笑x") << QStringLiteral(
        "<img src=\":/images/expressions/z001.gif\" />x") << QStringLiteral("x");
    // The final dot stays outside the link. The ampersand is escaped in the target as well as in
    // the visible text, but not in the measured text.
    QTest::newRow("link escaped") << QStringLiteral("https://example.org/a?b=1&c=2.")
                                  << QStringLiteral("<a href=\"https://example.org/a?b=1&amp;c=2\">"
                                                    "https://example.org/a?b=1&amp;c=2</a>.")
                                  << QStringLiteral("https://example.org/a?b=1&c=2.");
    QTest::newRow("no host, no link") << QStringLiteral("http:// x") << QStringLiteral("http:// x")
                                      << QStringLiteral("http:// x");
}

void TestChatRichText::html()
{
    QFETCH(QString, content);
    QFETCH(QString, html);
    QFETCH(QString, measured);

    const ChatRichText rich = gAppChatTextToHtml(content, gAppExpressionMap());
    QCOMPARE(rich.html, html);
    QCOMPARE(rich.measured, measured);
}

void TestChatRichText::decorateSeesEscapedPiecesOnly()
{
    QStringList pieces;
    // Upper-casing leaves a trace on everything that passes through the callback, entities and
    // break tags included. What is still lower case in the result, the picture tag and the link's
    // target, was never handed over.
    const auto mark = [&pieces](const QString &piece) {
        pieces.append(piece);
        return piece.toUpper();
    };
    const ChatRichText rich =
        gAppChatTextToHtml(QStringLiteral("a<b /微笑 c\nhttps://x.org"), gAppExpressionMap(), mark);
    // The text is cut at the picture and at the link, and the pieces come in reading order. The
    // link's visible text is a piece of its own; its target is not among them.
    QCOMPARE(pieces, (QStringList{QStringLiteral("a&lt;b&nbsp;"), QStringLiteral("&nbsp;c<br />"),
                                  QStringLiteral("https://x.org")}));
    QCOMPARE(rich.html, QStringLiteral("A&LT;B&NBSP;<img src=\":/images/expressions/z001.gif\" />&NBSP;C<BR />"
                                       "<a href=\"https://x.org\">HTTPS://X.ORG</a>"));
    QCOMPARE(gAppChatEscapedText(QStringLiteral("a <b>\n")), QStringLiteral("a &lt;b&gt;<br />"));
}

// Search hits in the history: marked in the text the user wrote, never inside the markup the
// conversion adds (pictures, line breaks, blanks, entities, a link's address).
void TestChatRichText::historyText_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("html");
    QTest::addColumn<QStringList>("links");

    // The argument must already be escaped, as it is put between the tags unchanged.
    const auto hit = [](const char *escaped) {
        return QStringLiteral("<span style='color:#f50000;'>%1</span>").arg(QString::fromUtf8(escaped));
    };
    const QString smile = QStringLiteral("<img src=\":/images/expressions/z001.gif\" />");
    const QString see = QStringLiteral("see https://a.org a href");
    const QStringList none;
    const QStringList aOrg{QStringLiteral("https://a.org")};

    QTest::newRow("two spaces") << QStringLiteral("a  b") << QStringLiteral("b")
                                << QStringLiteral("a&nbsp;&nbsp;") + hit("b") << none;
    QTest::newRow("line break") << QStringLiteral("a\nb") << QStringLiteral("a") << hit("a") + QStringLiteral("<br />b")
                                << none;
    QTest::newRow("markup") << QStringLiteral("<b>x</b>") << QStringLiteral("x")
                            << QStringLiteral("&lt;b&gt;") + hit("x") + QStringLiteral("&lt;/b&gt;") << none;
    // The typed ampersand becomes an entity that itself contains the letters of the keyword. Only
    // the three letters the user typed after it are marked.
    QTest::newRow("entity text") << QStringLiteral("&amp;") << QStringLiteral("amp")
                                 << QStringLiteral("&amp;") + hit("amp") + QStringLiteral(";") << none;
    QTest::newRow("file address is text") << QStringLiteral("file:///etc/passwd") << QStringLiteral("etc")
                                          << QStringLiteral("file:///") + hit("etc") + QStringLiteral("/passwd") << none;
    QTest::newRow("https, no keyword")
        << QStringLiteral("看 https://x.org/a?b=1&c=2") << QString()
        << QStringLiteral("看&nbsp;<a href=\"https://x.org/a?b=1&amp;c=2\">https://x.org/a?b=1&amp;c=2</a>")
        << QStringList{QStringLiteral("https://x.org/a?b=1&c=2")};
    QTest::newRow("ab in abcab") << QStringLiteral("abcab") << QStringLiteral("ab")
                                 << hit("ab") + QStringLiteral("c") + hit("ab") << none;
    QTest::newRow("case counts") << QStringLiteral("abcab") << QStringLiteral("AB") << QStringLiteral("abcab") << none;
    QTest::newRow("img") << QStringLiteral("/微笑 img") << QStringLiteral("img")
                         << smile + QStringLiteral("&nbsp;") + hit("img") << none;
    // The blank before the hit is written as an entity with the same name as the keyword, since it
    // now stands at the edge of a piece; it must stay unmarked. The first blank lies inside a
    // piece and stays plain.
    QTest::newRow("nbsp") << QStringLiteral("a b nbsp") << QStringLiteral("nbsp")
                          << QStringLiteral("a b&nbsp;") + hit("nbsp") << none;
    QTest::newRow("br") << QStringLiteral("a\nbr") << QStringLiteral("br") << QStringLiteral("a<br />") + hit("br")
                        << none;
    // The keyword is also the name of the link tag and occurs in the target. It is marked just
    // twice, in the visible address and as the word of its own.
    QTest::newRow("a") << see << QStringLiteral("a")
                       << QStringLiteral("see&nbsp;<a href=\"https://a.org\">https://") + hit("a")
                              + QStringLiteral(".org</a>&nbsp;") + hit("a") + QStringLiteral("&nbsp;href")
                       << aOrg;
    QTest::newRow("href") << see << QStringLiteral("href")
                          << QStringLiteral("see&nbsp;<a href=\"https://a.org\">https://a.org</a>&nbsp;a&nbsp;")
                                 + hit("href")
                          << aOrg;
    QTest::newRow("http") << see << QStringLiteral("http")
                          << QStringLiteral("see&nbsp;<a href=\"https://a.org\">") + hit("http")
                                 + QStringLiteral("s://a.org</a>&nbsp;a href")
                          << aOrg;
    QTest::newRow("<") << QStringLiteral("x<y") << QStringLiteral("<") << QStringLiteral("x") + hit("&lt;") + "y"
                       << none;
    QTest::newRow("&") << QStringLiteral("x&y") << QStringLiteral("&") << QStringLiteral("x") + hit("&amp;") + "y"
                       << none;
    // The keyword is matched against the text as typed, and the hit is escaped afterwards. Its
    // blanks are then at the edges of a piece, so both become no-break blanks inside the coloured
    // span.
    QTest::newRow("keyword escaped") << QStringLiteral("1 < 2") << QStringLiteral(" < ")
                                     << QStringLiteral("1") + hit("&nbsp;&lt;&nbsp;") + "2" << none;
}

void TestChatRichText::historyText()
{
    QFETCH(QString, content);
    QFETCH(QString, keyword);
    QFETCH(QString, html);
    QFETCH(QStringList, links);

    const ExpressionMap map = gAppExpressionMap();
    const ChatRichText rich = gAppChatTextToHtmlWithHits(content, map, keyword);
    QCOMPARE(rich.html, html);
    // Marking changes nothing a reader sees but the colour, nor what the view measures.
    const ChatRichText plain = gAppChatTextToHtml(content, map);
    QCOMPARE(rich.measured, plain.measured);
    QCOMPARE(rich.emoticons, plain.emoticons);
    RecordingDocument document;
    const Shown shown = shownText(document, rich.html, map);
    QCOMPARE(shown.text, content);
    QCOMPARE(shown.links, links);
}

// Widths are in pixels. A row must be long enough to fill more than one line and must have no line
// feed, because a forced line end would be judged as one that came too early.
void TestChatRichText::linesBreakWhereTextAllows_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<int>("width");
    const QString mixed = QStringLiteral("我们用 书匣同步盘 同步 all the files and folders of the team 书匣同步盘 keeps "
                                         "them safe and sound 书匣同步盘 again");
    QTest::newRow("mixed, 300") << mixed << 300;
    QTest::newRow("mixed, 180") << mixed << 180;
    QTest::newRow("mixed, 520") << mixed.repeated(3) << 520;
    QTest::newRow("English, 250") << QStringLiteral("the quick brown fox jumps over the lazy dog ").repeated(4) << 250;
    QTest::newRow("two blanks, emoticon") << QStringLiteral("see  you /微笑 at the  station tomorrow  morning ").repeated(3)
                                          << 260;
    QTest::newRow("Chinese") << QStringLiteral("书匣同步盘把本地文件夹和云盘双向同步。").repeated(5) << 300;
}

// Laid out at a width, a line ends only where the text allows a break (at a blank, between
// Chinese characters, beside a picture), and only when what follows up to the next such place
// would not fit.
void TestChatRichText::linesBreakWhereTextAllows()
{
    QFETCH(QString, content);
    QFETCH(int, width);
    gAppInstallFonts();
    QTextDocument document;
    document.setDefaultFont(QFont(QStringLiteral("微软雅黑"), 12));
    document.setHtml(gAppChatTextToHtml(content, gAppExpressionMap()).html);
    document.setTextWidth(width);
    document.size(); // lays it out
    const QTextBlock block = document.begin();
    QCOMPARE(block.next().isValid(), false);
    QTextLayout *layout = block.layout();
    // With a single line the loop below would have nothing to check and the test would pass
    // without proving anything.
    QVERIFY(layout->lineCount() > 1);
    // The block's text stands for the message's, one character for each picture.
    QString text = block.text();
    // A no-break blank is no place to break for the boundary finder, so line ends at blanks the
    // conversion wrote that way would be reported as wrong. The replacement is one character for
    // one, which keeps positions equal to those in the layout.
    text.replace(QChar::Nbsp, QLatin1Char(' '));
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    // The text width includes the margin on both sides: with Qt's default margin of 4, a width of
    // 300 leaves 292 for the text.
    const qreal room = width - 2 * document.documentMargin();
    // The last line is left out: it ends because the text does, and there is no character after it
    // to look at.
    for (int i = 0; i + 1 < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        const int end = line.textStart() + line.textLength();
        breaks.setPosition(end);
        // A picture may stand at either end of a line.
        const bool besidePicture = text.at(end - 1) == QChar::ObjectReplacementCharacter
            || text.at(end) == QChar::ObjectReplacementCharacter;
        QVERIFY2(breaks.isAtBoundary() || besidePicture, qPrintable(QStringLiteral("line %1 ends inside \"%2|%3\"")
                                                       .arg(i).arg(text.mid(end - 3, 3), text.mid(end, 3))));
        // What follows up to the next break, blanks before it included, blanks after it not.
        QString following;
        // Each round measures from the line's end again, so the piece grows until it holds more
        // than blanks. If the line ends at a picture and " at the" follows, the first piece is
        // only the blank and the second is " at ", cut to " at" below. At the end of the text the
        // finder returns -1, which stops the loop.
        for (int next = breaks.toNextBoundary(); next > 0 && following.trimmed().isEmpty(); next = breaks.toNextBoundary())
            following = text.mid(end, next - end);
        while (following.endsWith(QLatin1Char(' ')))
            following.chop(1);
        const QTextLine below = layout->lineAt(i + 1);
        // The piece opens the next line, so its width is taken there, as the distance between two
        // cursor positions; that cancels the line's own offset.
        const qreal followingWidth = below.cursorToX(end + following.size()) - below.cursorToX(end);
        // Three pixels of tolerance are allowed. With room for 292, a line of 250 followed by a
        // piece of 30 makes 280 and fails, as the piece would have fitted; a piece of 40 makes
        // 290, which is above 289 and passes.
        QVERIFY2(line.naturalTextWidth() + followingWidth > room - 3,
                 qPrintable(QStringLiteral("line %1 is %2 px of %3, \"%4\" would fit")
                                .arg(i).arg(line.naturalTextWidth()).arg(room).arg(following)));
    }
}

// Fonts and text layout need a running Qt GUI application, which this macro creates before the
// tests start.
QTEST_MAIN(TestChatRichText)
#include "tst_chatrichtext.moc"
