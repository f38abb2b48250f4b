#include "CloudDiskComboBox.h"
#include "ElidedLabel.h"
#include "FrameLook.h"
#include "HasNewMsgToolButton.h"
#include "PortValidator.h"
#include "RichTextHelpers.h"
#include "SubTitlePushButton.h"

#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>
#include <QWheelEvent>
#include <QtTest>

namespace {

// Counts the pixels near a colour: text is anti-aliased, so its core pixels carry the pen.
int pixelsNear(const QImage &image, const QRect &area, const QColor &colour)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (qAbs(pixel.red() - colour.red()) + qAbs(pixel.green() - colour.green())
                    + qAbs(pixel.blue() - colour.blue())
                < 24)
                ++count;
        }
    }
    return count;
}

QImage rendered(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    widget.render(&image);
    return image;
}

} // namespace

class TestWidgets : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void portValidator_data();
    void portValidator();
    void comboBoxIgnoresTheWheel();
    void elidedLabel();
    void newMessageMark();
    void subTitleButton_data();
    void subTitleButton();
    void plainTextInRichText_data();
    void plainTextInRichText();
    void plainTextInQuotedAttribute_data();
    void plainTextInQuotedAttribute();
    void styleSheetAndFonts();
};

void TestWidgets::initTestCase()
{
    gAppInstallFonts();
}

void TestWidgets::portValidator_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("state");
    QTest::newRow("lone zero typed") << "0" << 1 << int(QValidator::Invalid);
    QTest::newRow("zero, cursor in front") << "0" << 0 << int(QValidator::Intermediate);
    QTest::newRow("empty") << "" << 0 << int(QValidator::Intermediate);
    QTest::newRow("lowest port") << "1" << 1 << int(QValidator::Acceptable);
    QTest::newRow("proxy port") << "8080" << 4 << int(QValidator::Acceptable);
    QTest::newRow("highest port") << "65535" << 5 << int(QValidator::Acceptable);
    QTest::newRow("too high") << "65536" << 5 << int(QValidator::Intermediate);
    QTest::newRow("six digits") << "100000" << 6 << int(QValidator::Invalid);
    QTest::newRow("letters") << "80a" << 3 << int(QValidator::Invalid);
}

void TestWidgets::portValidator()
{
    QFETCH(QString, input);
    QFETCH(int, position);
    QFETCH(int, state);
    PortValidator validator(1, 65535);
    QCOMPARE(int(validator.validate(input, position)), state);
}

void TestWidgets::comboBoxIgnoresTheWheel()
{
    QWidget form;
    auto *combo = new CloudDiskComboBox(&form);
    combo->addItems({QStringLiteral("不使用代理"), QStringLiteral("HTTP代理"), QStringLiteral("SOCKS5代理")});
    combo->setCurrentIndex(1);
    form.show();
    for (int delta : {120, -120, -240}) {
        QWheelEvent wheel(QPointF(5, 5), QPointF(combo->mapToGlobal(QPoint(5, 5))), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(combo, &wheel);
        QCOMPARE(combo->currentIndex(), 1);
    }
    // Every other event is the combo box's own.
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(combo->currentIndex(), 2);
}

void TestWidgets::elidedLabel()
{
    ElidedLabel label;
    label.setText(QStringLiteral("一个非常长的文件名称需要被截断显示.docx"));
    label.resize(80, 20);
    QVERIFY(label.elidedText().endsWith(QChar(0x2026)));
    QVERIFY(label.fontMetrics().horizontalAdvance(label.elidedText()) <= 80);
    QVERIFY(!label.elidedText().contains(QLatin1Char('\n')));
    label.resize(600, 20);
    QCOMPARE(label.elidedText(), label.text());
}

void TestWidgets::newMessageMark()
{
    HasNewMsgToolButton tab;
    tab.setText(QStringLiteral("聊天"));
    tab.setFixedSize(60, 32);
    QVERIFY(!tab.hasNewMsg());
    QCOMPARE(tab.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(tab.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    const QRect corner(tab.width() - 14, 4, 8, 8);
    const QColor mark(0xf0, 0x3c, 0x3c);
    QCOMPARE(pixelsNear(rendered(tab), corner, mark), 0);
    tab.setHasNewMsg(true);
    QVERIFY(pixelsNear(rendered(tab), corner, mark) > 10);
    tab.setHasNewMsg(false);
    QCOMPARE(pixelsNear(rendered(tab), corner, mark), 0);
}

void TestWidgets::subTitleButton_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("subTitle");
    QTest::addColumn<QColor>("titleColour");
    QTest::addColumn<QColor>("subTitleColour");
    QTest::newRow("enabled") << true << "共 12 项" << QColor("#1277c5") << QColor("#585858");
    QTest::newRow("disabled: both grey") << false << "共 12 项" << QColor("#5d5d5d") << QColor("#959595");
    QTest::newRow("no sub-title") << true << "" << QColor("#1277c5") << QColor("#585858");
}

void TestWidgets::subTitleButton()
{
    QFETCH(bool, enabled);
    QFETCH(QString, subTitle);
    QFETCH(QColor, titleColour);
    QFETCH(QColor, subTitleColour);
    SubTitlePushButton button;
    QCOMPARE(button.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    button.setText(QStringLiteral("我的文件"));
    button.setSubTitle(subTitle);
    button.setEnabled(enabled);
    button.resize(200, 60);
    const QImage image = rendered(button);
    // Title above the middle, sub-title below it.
    const QRect upper(0, 0, 200, 27);
    const QRect lower(0, 33, 200, 27);
    QVERIFY(pixelsNear(image, upper, titleColour) > 5);
    QCOMPARE(pixelsNear(image, lower, subTitleColour) > 5, !subTitle.isEmpty());
    QCOMPARE(pixelsNear(image, lower, titleColour), 0);
}

void TestWidgets::plainTextInRichText_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("markup") << "<b>报告</b>.doc";
    QTest::newRow("an entity") << "A &lt; B.txt";
    QTest::newRow("quotes and ampersand") << "\"Q&A\" 'x'.pdf";
}

void TestWidgets::plainTextInRichText()
{
    QFETCH(QString, name);
    // A rich-text label shows the name as typed, with no markup run.
    QLabel label;
    label.setTextFormat(Qt::RichText);
    label.setText(gAppEscapedRichText(name));
    QTextDocument document;
    document.setHtml(label.text());
    QCOMPARE(document.toPlainText(), name);

    // A tool tip always renders as rich text, so its escapes show as characters.
    const QString toolTip = gAppToolTipFromPlainText(name);
    QVERIFY(Qt::mightBeRichText(toolTip));
    document.setHtml(toolTip);
    QCOMPARE(document.toPlainText(), name);
}

void TestWidgets::plainTextInQuotedAttribute_data()
{
    QTest::addColumn<QString>("quote");
    QTest::addColumn<QString>("name");
    const QString markup = QStringLiteral("<b>\"Q&A\"</b> 'x'");
    const QString breakOut = QStringLiteral("x' href='elsewhere");
    QTest::newRow("double, markup") << "\"" << markup;
    QTest::newRow("double, break-out") << "\"" << breakOut;
    QTest::newRow("single, markup") << "'" << markup;
    QTest::newRow("single, break-out") << "'" << breakOut;
}

// A name put into an attribute, such as the href of a link, stays inside it whichever quote the
// attribute is written with: nothing of the name ends the attribute or adds another. Qt gives a
// double-quoted attribute back decoded, a single-quoted one as written.
void TestWidgets::plainTextInQuotedAttribute()
{
    QFETCH(QString, quote);
    QFETCH(QString, name);
    const QString escaped = gAppEscapedRichText(name);
    QTextDocument document;
    document.setHtml(QStringLiteral("<a href=%1%2%1>%3</a>").arg(quote, escaped, escaped));
    QCOMPARE(document.toPlainText(), name);
    const QTextCharFormat format = document.begin().begin().fragment().charFormat();
    QVERIFY(format.isAnchor());
    QCOMPARE(format.anchorHref(), quote == QLatin1String("\"") ? name : escaped);
}

void TestWidgets::styleSheetAndFonts()
{
    const QString styleSheet = gAppBaseStyleSheet();
    QVERIFY(styleSheet.contains(QStringLiteral("#Dialog_central_widget")));
    QVERIFY(styleSheet.contains(QStringLiteral("SubTitlePushButton")));
    QCOMPARE(QFont::substitute(QStringLiteral("微软雅黑")).toLower(), QStringLiteral("wenquanyi micro hei"));
    QCOMPARE(QApplication::font().family(), QStringLiteral("微软雅黑"));
    // The substituted font has the glyphs the windows show.
    QFont font(QStringLiteral("微软雅黑"));
    QVERIFY(QFontMetrics(font).inFontUcs4(QChar(0x4e66).unicode()));
}

QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
