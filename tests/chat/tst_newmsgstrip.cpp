// The strip that announces a new message below the chat message view: what it paints and where.
#include "FrameLook.h"
#include "NewMsgPushButton.h"
#include "WidgetPixels.h"

#include <QApplication>
#include <QFontInfo>
#include <QSignalSpy>
#include <QtTest>

namespace {

const QColor kStripBackground(QStringLiteral("#edf6ff"));
const QColor kStripText(QStringLiteral("#6c6c6c"));
// The widest the painted text may get.
constexpr int kLongestText = 630;

QString longMessage()
{
    // The sender and separator take 5 characters, so the text has 125. The 120 full-width
    // characters alone pass 630 px as soon as each is wider than 5.25 px.
    return QStringLiteral("王小明: ") + QString(120, QChar(0x6587)); // 文文文…
}

} // namespace

class TestNewMsgStrip : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void elision_data();
    void elision();
    void cursorAndClick();
};

void TestNewMsgStrip::initTestCase()
{
    gAppInstallFonts();
    // Elision widths depend on the font: measure with the one the windows use.
    QCOMPARE(QFontInfo(QApplication::font()).family(), QStringLiteral("WenQuanYi Micro Hei"));
}

void TestNewMsgStrip::elision_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("stripWidth");
    QTest::addColumn<bool>("elided");
    QTest::newRow("short") << QStringLiteral("李四: 周报已经发你了") << 700 << false;
    QTest::newRow("long, wide strip") << longMessage() << 900 << true;
    QTest::newRow("long, narrow strip: the strip only clips") << longMessage() << 400 << true;
}

void TestNewMsgStrip::elision()
{
    QFETCH(QString, text);
    QFETCH(int, stripWidth);
    QFETCH(bool, elided);
    NewMsgPushButton strip;
    strip.setText(text);
    strip.resize(stripWidth, 25);

    const QString shown = strip.displayedText();
    const QFontMetrics metrics = strip.fontMetrics();
    if (elided) {
        // U+2026 is the ellipsis that QFontMetrics puts where it cuts the text.
        QVERIFY(shown.endsWith(QChar(0x2026)));
        QVERIFY(metrics.horizontalAdvance(shown) <= kLongestText);
        // Elided at 630 px, not at the strip's width.
        QCOMPARE(shown, metrics.elidedText(text, Qt::ElideRight, kLongestText));
    } else {
        QCOMPARE(shown, text);
    }

    // grab() renders the widget without showing it, so no window has to be exposed here.
    const QImage image = strip.grab().toImage();
    QCOMPARE(image.pixelColor(1, 1), kStripBackground);
    // The right edge of the text area, kept inside the image: a 700 px strip gives min(700, 639) =
    // 639, a 400 px strip gives 400.
    const int right = qMin(stripWidth, 8 + kLongestText + 1);
    // The text starts 8 px in, so the left margin must hold no pixel near the text colour.
    QVERIFY(gTestPixelsNear(image, QRect(0, 0, 8, 25), kStripText) == 0);
    QVERIFY(gTestPixelsNear(image, QRect(8, 0, right - 8, 25), kStripText) > 10);
    // Text from x = 8 with at most 630 px ends by 638, so from 640 on only background may show.
    // The 400 px strip has no such part.
    if (stripWidth > 640)
        QCOMPARE(gTestPixelsNear(image, QRect(640, 0, stripWidth - 640, 25), kStripText), 0);
}

void TestNewMsgStrip::cursorAndClick()
{
    NewMsgPushButton strip;
    strip.setText(QStringLiteral("李四: 周报已经发你了"));
    strip.resize(700, 25);
    QCOMPARE(strip.cursor().shape(), Qt::PointingHandCursor);
    strip.show();
    // The click goes to a shown window, so wait until the window system has exposed it.
    QVERIFY(QTest::qWaitForWindowExposed(&strip));
    QSignalSpy clicked(&strip, &QAbstractButton::clicked);
    QTest::mouseClick(&strip, Qt::LeftButton, Qt::NoModifier, QPoint(100, 12));
    QCOMPARE(clicked.count(), 1);
}

QTEST_MAIN(TestNewMsgStrip)
#include "tst_newmsgstrip.moc"
