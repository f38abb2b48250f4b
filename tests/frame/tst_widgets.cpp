/*
 * Drives the application's custom widgets and text helpers through QtTest and judges them by what
 * they yield: validator states, kept text, rendered pixels, paint counts and parsed rich text.
 * Most tests take rows from a _data slot, build a fresh widget, put it into one state and compare
 * it with the row's expectation. Fonts are installed once before the other tests and stay in force
 * for all of them. The tab's form settings live in one helper, because two tests use them and the
 * pixel positions depend on them.
 */
#include "CloudDiskComboBox.h"
#include "ElidedLabel.h"
#include "FrameLook.h"
#include "HasNewMsgToolButton.h"
#include "PortValidator.h"
#include "RichTextHelpers.h"
#include "SubTitlePushButton.h"
#include "WidgetPixels.h"
#include "WindowAlert.h"

#include <QLabel>
#include <QLineEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QWheelEvent>
#include <QtTest>

namespace {

// The title bar's page tab as its form makes it.
void makeLikeTheFormsTab(HasNewMsgToolButton &tab)
{
    // The pixel rectangles in newMessageMark() are worked out for this fixed 60 x 32 size, so
    // changing it moves the expected place of the mark.
    tab.setText(QStringLiteral("聊天"));
    tab.setFixedSize(60, 32);
    // A button that is not checkable ignores setChecked(true), and the checked rows would then
    // render as plain.
    tab.setCheckable(true);
    // Hover and checked share one background, so a single blue sample serves for both states.
    // White text on it is what the test looks for there.
    tab.setStyleSheet(QStringLiteral("QToolButton{color:#ffffff;font:11pt \"微软雅黑\";border:none;}"
                                     "QToolButton:hover,QToolButton:checked{background-color:#1760ac;}"));
}

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject
{
public:
    // value() gives 0 for a widget that has not painted yet and adds no entry for it.
    int count(QObject *widget) const { return _counts.value(widget); }
    void reset() { _counts.clear(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter sees the event before the widget does, so this counts paint events delivered,
        // whatever the widget then draws.
        if (event->type() == QEvent::Paint)
            ++_counts[watched];
        // Returning false passes the event on; true would swallow it and the watched widget would
        // never paint.
        return false;
    }

private:
    QHash<QObject *, int> _counts;
};

} // namespace

// QtTest runs the private slots in the order declared, and runs a slot once per row of the slot
// with the same name plus _data.
class TestWidgets : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls this slot once before all the others, so the fonts are in place before any
    // widget is built or text measured.
    void initTestCase();

    void portValidator_data();
    void portValidator();
    void portFieldTyping_data();
    void portFieldTyping();
    void comboBoxIgnoresTheWheel();
    void elidedLabel();
    void newMessageMark_data();
    void newMessageMark();
    void newMessageMarkRepaintsOnlyOnChange();
    void subTitleButton_data();
    void subTitleButton();
    void plainTextInRichText_data();
    void plainTextInRichText();
    void plainTextInQuotedAttribute_data();
    void plainTextInQuotedAttribute();
    void styleSheetAndFonts();
    void windowAlertHook();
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
    // With the cursor in front, a digit can still be typed before the zero, as in 10, so the text
    // is unfinished rather than wrong. The cursor position alone separates this row from the one
    // above.
    QTest::newRow("zero, cursor in front") << "0" << 0 << int(QValidator::Intermediate);
    // Empty must not be Invalid, or a field could not be cleared to type another port.
    QTest::newRow("empty") << "" << 0 << int(QValidator::Intermediate);
    QTest::newRow("lowest port") << "1" << 1 << int(QValidator::Acceptable);
    QTest::newRow("proxy port") << "8080" << 4 << int(QValidator::Acceptable);
    QTest::newRow("highest port") << "65535" << 5 << int(QValidator::Acceptable);
    // One above the top. Further digits only make the number larger, so it is refused outright
    // instead of being left as unfinished.
    QTest::newRow("too high") << "65536" << 5 << int(QValidator::Invalid);
    QTest::newRow("five digits above the top") << "80399" << 5 << int(QValidator::Invalid);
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

void TestWidgets::portFieldTyping_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown"); // what the field keeps, key by key
    QTest::newRow("80399") << "80399" << "8039";
    QTest::newRow("65536") << "65536" << "6553";
    QTest::newRow("0") << "0" << "";
    QTest::newRow("1") << "1" << "1";
    QTest::newRow("65535") << "65535" << "65535";
}

// Each key passes through the validator by itself, and the line edit drops a key whose result is
// Invalid. For 80399 the texts 8, 80, 803 and 8039 are kept, then the last 9 would make 80399,
// above 65535, and is dropped.
void TestWidgets::portFieldTyping()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QLineEdit field;
    field.setValidator(new PortValidator(1, 65535, &field));
    QTest::keyClicks(&field, typed);
    QCOMPARE(field.text(), shown);
    // An emptied field is allowed while typing but is only Intermediate, so it does not count as
    // acceptable input.
    QCOMPARE(field.hasAcceptableInput(), !shown.isEmpty());
}

void TestWidgets::comboBoxIgnoresTheWheel()
{
    QWidget form;
    auto *combo = new CloudDiskComboBox(&form);
    combo->addItems({QStringLiteral("不使用代理"), QStringLiteral("HTTP代理"), QStringLiteral("SOCKS5代理")});
    // The middle of three entries, so a wheel step in either direction would have somewhere to go
    // and would show up as a changed index.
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
    // The width limit includes the ellipsis itself.
    QVERIFY(label.fontMetrics().horizontalAdvance(label.elidedText()) <= 80);
    QVERIFY(!label.elidedText().contains(QLatin1Char('\n')));
    label.resize(600, 20);
    // With room enough the full text returns, so the elided form has to follow the current width
    // and not the first one computed.
    QCOMPARE(label.elidedText(), label.text());
}

void TestWidgets::newMessageMark_data()
{
    QTest::addColumn<bool>("flag");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("underMouse");
    QTest::addColumn<bool>("square");
    QTest::addColumn<bool>("blue");
    QTest::newRow("plain") << false << false << false << false << false;
    QTest::newRow("new message") << true << false << false << true << false;
    QTest::newRow("checked") << false << true << false << false << true;
    QTest::newRow("checked, new message") << true << true << false << true << true;
    QTest::newRow("hovered") << false << false << true << false << true;
}

void TestWidgets::newMessageMark()
{
    QFETCH(bool, flag);
    QFETCH(bool, checked);
    QFETCH(bool, underMouse);
    QFETCH(bool, square);
    QFETCH(bool, blue);
    HasNewMsgToolButton tab;
    QVERIFY(!tab.hasNewMsg());
    // Read before the form's settings are applied, so these are the policies the button gives
    // itself.
    QCOMPARE(tab.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(tab.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    makeLikeTheFormsTab(tab);
    tab.setHasNewMsg(flag);
    QCOMPARE(tab.hasNewMsg(), flag);
    tab.setChecked(checked);
    // Stands in for a real pointer: the attribute is what Qt reads to decide whether a widget is
    // hovered.
    tab.setAttribute(Qt::WA_UnderMouse, underMouse);

    const QImage image = gTestRendered(tab);
    // A 4 x 4 red square 10 px left of the right edge, 8 px below the top: x 49..52 of 60.
    const int squarePixels = gTestPixelsNear(image, QRect(49, 8, 4, 4), Qt::red);
    // All 4 x 4 = 16 pixels must be red, or none, so a shifted or smaller square fails too.
    QCOMPARE(squarePixels, square ? 16 : 0);
    QCOMPARE(gTestPixelsNear(image, QRect(0, 0, 45, 32), Qt::red), 0);
    const QColor tabBlue(QStringLiteral("#1760ac"));
    // A single pixel near the bottom left corner, away from the text and the mark, shows the bare
    // background.
    QCOMPARE(gTestPixelsNear(image, QRect(2, 28, 1, 1), tabBlue), blue ? 1 : 0);
    if (blue)
        QVERIFY(gTestPixelsNear(image, QRect(14, 6, 32, 20), Qt::white) > 10);
}

void TestWidgets::newMessageMarkRepaintsOnlyOnChange()
{
    QWidget window;
    window.resize(200, 40);
    auto *probe = new QWidget(&window);
    // The probe covers x 0..59 and the tab starts at x 100, so repainting the probe does not touch
    // the tab's area.
    probe->setGeometry(0, 0, 60, 32);
    auto *tab = new HasNewMsgToolButton(&window);
    makeLikeTheFormsTab(*tab);
    tab->move(100, 0);
    PaintCounter paints;
    probe->installEventFilter(&paints);
    tab->installEventFilter(&paints);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(paints.count(tab) > 0);
    // Let every paint of the first show pass before counting.
    probe->update();
    QTRY_VERIFY(paints.count(probe) > 0);

    paints.reset();
    // The flag starts out false, so this call changes nothing and must not ask for a repaint.
    tab->setHasNewMsg(false);
    probe->update();
    // A missing paint cannot be waited for directly. The probe's update is requested after the
    // tab's call, so once the probe has painted, a repaint asked for by the tab would have been
    // counted as well.
    QTRY_VERIFY(paints.count(probe) > 0);
    QCOMPARE(paints.count(tab), 0);

    tab->setHasNewMsg(true);
    QTRY_VERIFY(paints.count(tab) > 0);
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
    const QImage image = gTestRendered(button);
    // Title above the middle, sub-title below it.
    const QRect upper(0, 0, 200, 27);
    // Rows 0..26 and 33..59 are examined; the six rows between are left out, so text reaching the
    // middle counts for neither half.
    const QRect lower(0, 33, 200, 27);
    QVERIFY(gTestPixelsNear(image, upper, titleColour) > 5);
    // One comparison covers both cases: a sub-title must leave its colour here, and an empty one
    // must leave none.
    QCOMPARE(gTestPixelsNear(image, lower, subTitleColour) > 5, !subTitle.isEmpty());
    QCOMPARE(gTestPixelsNear(image, lower, titleColour), 0);
}

void TestWidgets::plainTextInRichText_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("markup") << "<b>报告</b>.doc";
    // The name itself contains the characters of an entity. Unless its ampersand is escaped, the
    // parser would turn it into "A < B.txt".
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
    // Qt uses this same check to choose a tool tip's format; text that fails it is shown plain,
    // with its escapes visible.
    QVERIFY(Qt::mightBeRichText(toolTip));
    document.setHtml(toolTip);
    QCOMPARE(document.toPlainText(), name);
}

void TestWidgets::plainTextInQuotedAttribute_data()
{
    QTest::addColumn<QString>("quote");
    QTest::addColumn<QString>("name");
    const QString markup = QStringLiteral("<b>\"Q&A\"</b> 'x'");
    // Put unescaped between single quotes, this would read href='x' href='elsewhere', ending the
    // attribute after x and adding a second one.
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
    // The three-argument arg() fills all places in one pass, so a percent sign within the name is
    // not taken for a place marker. %1 appears twice to open and close the attribute with the same
    // quote.
    document.setHtml(QStringLiteral("<a href=%1%2%1>%3</a>").arg(quote, escaped, escaped));
    QCOMPARE(document.toPlainText(), name);
    // The link is the whole document, so the first fragment of the first block carries its format.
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
    // family() reports the family asked for, not the substitute that actually draws the text.
    QCOMPARE(QApplication::font().family(), QStringLiteral("微软雅黑"));
    // The substituted font has the glyphs the windows show.
    QFont font(QStringLiteral("微软雅黑"));
    QVERIFY(QFontMetrics(font).inFontUcs4(QChar(0x4e66).unicode()));
}

// The alert goes to the installed hook, with the window; an empty hook brings back the
// desktop's own alert.
void TestWidgets::windowAlertHook()
{
    QWidget window;
    window.show();
    QList<QWidget *> alerted;
    // The hook holds the list by reference, so it may only be called while this function is
    // running.
    gAppSetWindowAlertHook([&alerted](QWidget *target) { alerted << target; });
    gAppAlertWindow(&window);
    QCOMPARE(alerted, QList<QWidget *>{&window});

    gAppSetWindowAlertHook({});
    gAppAlertWindow(&window);
    // The count stays at 1, which shows that the second alert no longer reached the replaced hook.
    QCOMPARE(alerted.size(), 1);
}

// Supplies main() with a QApplication, which widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
