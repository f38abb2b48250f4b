// The texts of an external link (QR file names, links in rich text, the mail address, note
// tool tips) and the QR code rendering, read back with zbarimg despite a logo over its centre.
#include "ItemPath.h"
#include "OutChainText.h"
#include "QRCode.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrlQuery>
#include <QtTest>

namespace {

// The default code is why the expected links below end in "/abcd".
QVariantMap detail(const QString &url, const QString &code = QStringLiteral("abcd"))
{
    return {{QStringLiteral("chain_url"), url}, {QStringLiteral("chain_code"), code}};
}

// The anchors of a piece of rich text, as a text document reads them.
QStringList anchorsOf(const QString &html)
{
    // Parsing with QTextDocument compares the address after HTML entities are decoded, as a reader
    // of the text would get it, not the raw markup.
    QTextDocument document;
    document.setHtml(html);
    QStringList anchors;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            // Fragments without a link are skipped, so text that holds no anchor gives an empty
            // list.
            if (format.isAnchor())
                anchors << format.anchorHref();
        }
    }
    return anchors;
}

} // namespace

class TestOutChainText : public QObject
{
    Q_OBJECT

private slots:
    void safeQrFileName_data();
    void safeQrFileName();
    void linkHtml_data();
    void linkHtml();
    void mailUrlKeepsTitleInSubject_data();
    void mailUrlKeepsTitleInSubject();
    void noteToolTip_data();
    void noteToolTip();
    void decodedText();
    void qrReadableUnderLogo_data();
    void qrReadableUnderLogo();
    void qrRefusesTooLongText();
};

void TestOutChainText::safeQrFileName_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");
    // Two dots and a slash become three underscores, then the slash between a and b becomes one
    // more: "___a_b".
    QTest::newRow("parent and separators") << "../a/b" << "___a_b";
    // The C++ literal stands for ..\..\x, so four dots and two backslashes give six underscores
    // before the x.
    QTest::newRow("backslashes") << "..\\..\\x" << "______x";
    QTest::newRow("hidden") << ".hidden" << "_hidden";
    // Tab and DEL (0x7f) each turn into one underscore; the letters stay.
    QTest::newRow("control character") << "a\tb\x7f" << "a_b_";
    // An empty title gets a fixed name, otherwise the saved file would be called just ".jpg".
    QTest::newRow("empty") << "" << QStringLiteral("二维码");
    QTest::newRow("plain name") << QStringLiteral("报告.docx") << QStringLiteral("报告.docx");
    // A pair of dots is replaced even in the middle of a name, while the single dot of "报告.docx"
    // above stays.
    QTest::newRow("two dots inside") << "a..b" << "a__b";
    // The first two dots go as a pair; the third is then no longer at the start of the name and
    // stays.
    QTest::newRow("only dots") << "..." << "__.";
}

void TestOutChainText::safeQrFileName()
{
    QFETCH(QString, title);
    QFETCH(QString, expected);
    const QString name = gAppSafeQrFileName(title);
    QCOMPARE(name, expected);
    // Always one file right inside the chosen folder.
    const QString path = gAppJoinName(QStringLiteral("/tmp/x"), name + QStringLiteral(".jpg"));
    // The comparison works on path strings, so the folder need not exist.
    QCOMPARE(QFileInfo(path).absolutePath(), QStringLiteral("/tmp/x"));
}

void TestOutChainText::linkHtml_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("anchors");
    QTest::newRow("https") << "https://h/s/x" << QStringList{"https://h/s/x/abcd"};
    QTest::newRow("http with port") << "http://127.0.0.1:8080/s/x" << QStringList{"http://127.0.0.1:8080/s/x/abcd"};
    // The apostrophe must not end the href attribute and the ampersand must not start an entity;
    // both come back as typed.
    QTest::newRow("quote stays in the href") << "http://h/s/ab'c&x" << QStringList{"http://h/s/ab'c&x/abcd"};
    // Not a valid address, so never a link.
    QTest::newRow("double quote") << "http://h/s/a\"onclick=\"x" << QStringList();
    QTest::newRow("markup") << "http://h/s/<b>x</b>" << QStringList();
    // Schemes other than http and https give no anchor, even where the address is well formed.
    QTest::newRow("javascript") << "javascript:alert(1)" << QStringList();
    QTest::newRow("file") << "file:///etc/passwd" << QStringList();
    QTest::newRow("ftp") << "ftp://h/x" << QStringList();
    // The scheme is fine here, but without a host the address still gives no link.
    QTest::newRow("no host") << "http:///x" << QStringList();
    QTest::newRow("empty") << "" << QStringList();
}

void TestOutChainText::linkHtml()
{
    QFETCH(QString, url);
    QFETCH(QStringList, anchors);
    const QString html = gAppLinkHtml(detail(url), QStringLiteral("<span>名称</span>"));
    QCOMPARE(anchorsOf(html), anchors);
    QTextDocument document;
    document.setHtml(html);
    // The label stays in place with or without a link around it, and its span is read as markup,
    // so only the two characters remain.
    QCOMPARE(document.toPlainText(), QStringLiteral("名称"));
}

void TestOutChainText::mailUrlKeepsTitleInSubject_data()
{
    QTest::addColumn<QString>("title");
    // Left unencoded, the & would start a bcc field, the # a fragment and the ? could be taken for
    // the start of the query.
    QTest::newRow("recipient and fields") << "a&bcc=x@example.com#?";
    // A bare % followed by other characters is a broken escape, and a + is read as a space by
    // form-style decoders, so both have to be encoded.
    QTest::newRow("plus and percent") << QStringLiteral("报告+100%&to=y@example.com");
    QTest::newRow("plain") << QStringLiteral("工作资料");
}

void TestOutChainText::mailUrlKeepsTitleInSubject()
{
    QFETCH(QString, title);
    const QUrl mail = gAppLinkMailUrl(title, QStringLiteral("http://h/s/x"), QStringLiteral("abcd"));
    QCOMPARE(mail.scheme(), QStringLiteral("mailto"));
    // In a mailto address the path is the recipient. It stays empty, so nothing from the title may
    // end up there.
    QVERIFY(mail.path().isEmpty());
    QVERIFY(!mail.hasFragment());
    const QUrlQuery query(mail);
    QStringList keys;
    for (const auto &item : query.queryItems())
        keys << item.first;
    // Compares order as well as number: a field smuggled in through the title would show up as a
    // third key.
    QCOMPARE(keys, (QStringList{"subject", "body"}));
    // Full decoding undoes the percent encoding, so the title is compared character by character
    // with what was passed in.
    QCOMPARE(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
             QStringLiteral("我已经通过书匣给您分享了\"%1\"").arg(title));
    QCOMPARE(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
             QStringLiteral("您好，我已经通过书匣给您分享了%1,下面是文件链接：http://h/s/x  提取码：abcd").arg(title));
    // What a mail program is handed parses back the same.
    const QUrlQuery reparsed(QUrl(mail.toString(QUrl::FullyEncoded)));
    // Still two fields after the trip through a fully encoded string, so the title's & did not
    // turn into a separator on the way.
    QCOMPARE(reparsed.queryItems().size(), 2);
}

void TestOutChainText::noteToolTip_data()
{
    QTest::addColumn<QString>("note");
    QTest::addColumn<QList<int>>("lineLengths");
    // Lines are filled to 50 characters and the rest goes on the last one: 120 = 50 + 50 + 20.
    QTest::newRow("120 characters") << QString(120, QChar(0x5b57)) << QList<int>{50, 50, 20};
    // Exactly 50 characters need no break; a break added at the end would show as an extra length
    // of 0.
    QTest::newRow("50 characters") << QString(50, QLatin1Char('a')) << QList<int>{50};
    QTest::newRow("51 characters") << QString(51, QLatin1Char('a')) << QList<int>{50, 1};
}

void TestOutChainText::noteToolTip()
{
    QFETCH(QString, note);
    QFETCH(QList<int>, lineLengths);
    const QStringList lines = gAppNoteToolTipText(note).split(QLatin1Char('\n'));
    QList<int> lengths;
    for (const QString &line : lines)
        lengths << line.size();
    QCOMPARE(lengths, lineLengths);
    // Joined without the breaks, the lines give the note again, so wrapping neither drops nor
    // replaces a character.
    QCOMPARE(lines.join(QString()), note);
    // An empty note shows a fixed word instead of an empty tip.
    QCOMPARE(gAppNoteToolTipText(QString()), QStringLiteral("无"));
}

void TestOutChainText::decodedText()
{
    // Mixes Chinese text, a space and HTML characters. The result must be the plain text itself,
    // not an escaped form of it.
    const QString text = QStringLiteral("30天后过期 <b>&");
    QCOMPARE(gAppDecodedLinkText(QString::fromLatin1(QUrl::toPercentEncoding(text))), text);
}

void TestOutChainText::qrReadableUnderLogo_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("link address") << "http://127.0.0.1:65535/s/abcdefghijklmnop";
    // 25 characters of address plus 175 make 200. More data needs more modules, so at the same 140
    // pixels each one is smaller and harder to read.
    QTest::newRow("long address") << "http://127.0.0.1:65535/s/" + QString(175, QLatin1Char('x'));
}

// Shown at 140 x 140 with a 30 x 30 logo over the centre and saved as JPG, as the dialog does.
void TestOutChainText::qrReadableUnderLogo()
{
    QFETCH(QString, text);
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    // Without the reader program the test is skipped, not failed.
    if (zbarimg.isEmpty())
        QSKIP("zbarimg (zbar-tools) missing");
    QImage code;
    QVERIFY(generateQRCode(text, &code));
    // A square code can be scaled to 140 x 140 without distortion, although the aspect ratio is
    // ignored below.
    QCOMPARE(code.width(), code.height());
    QImage shown = code.scaled(140, 140, Qt::IgnoreAspectRatio).convertToFormat(QImage::Format_RGB32);
    // 55 + 30 + 55 = 140 centres the logo, which hides 900 of 19600 pixels, about 5 percent; the
    // code's error correction has to make up for them. The temporary painter is gone at the end of
    // the statement, before the image is saved.
    QPainter(&shown).fillRect(QRect(55, 55, 30, 30), QColor(0x27, 0x60, 0x9d));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qr.jpg"));
    QVERIFY(shown.save(path, "JPG"));
    QProcess zbar;
    zbar.start(zbarimg, {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    // Also false when the program could not be started.
    QVERIFY(zbar.waitForFinished(30000));
    // With --raw only the decoded data is printed; trimming removes the line end after it.
    QCOMPARE(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), text);
}

void TestOutChainText::qrRefusesTooLongText()
{
    // A small image with a size of its own shows whether a refused call touched its output.
    QImage image(3, 3, QImage::Format_Grayscale8);
    // 8000 characters are beyond the largest QR symbol, which holds 2953 bytes, or 7089 digits at
    // best.
    QVERIFY(!generateQRCode(QString(8000, QLatin1Char('x')), &image));
    QCOMPARE(image.size(), QSize(3, 3));
}

QTEST_MAIN(TestOutChainText)
#include "tst_outchaintext.moc"
