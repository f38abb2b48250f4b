// The screenshot tool on a picture handed in: the selection, the shapes, the text box, and
// what finishing hands on.
#include "ScreenShotDriver.h"
#include "ScreenShotWidget.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace ScreenShotDriver;

namespace {

// The last pixel of this screen is (799, 599), which the expected positions past the right and
// bottom edges are worked out from.
const QSize kScreen(800, 600);

// A tool over the pattern picture, shown the way its owners show it.
struct Tool
{
    // Declaration order matters: the widget is built from this picture and the spy listens to the
    // widget. Destruction runs the other way, so the spy goes before the widget.
    QPixmap screen = patternPicture(kScreen);
    std::unique_ptr<ScreenShotWidget> widget = std::make_unique<ScreenShotWidget>(screen);
    QSignalSpy finished{widget.get(), &ScreenShotWidget::captureScreenSignal};

    // A failing QVERIFY leaves only the constructor, so the test body goes on with a widget that
    // was not exposed in time.
    Tool()
    {
        widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
    }
    ScreenShotWidget *operator->() { return widget.get(); }
    // Reads the first argument of the first emission. Call it only after a finish that emitted,
    // since first() needs a non-empty list.
    QImage finishedImage() const { return finished.first().first().value<QPixmap>().toImage(); }
    // The picture inside the selection's outline, as the screen showed it.
    QImage screenInside(const QRect &selection) const
    {
        // Drops the outline's left column and top row and keeps the right and bottom edges: (100,
        // 80, 201, 121) becomes (101, 81, 200, 120).
        return screen.copy(selection.adjusted(1, 1, 0, 0)).toImage();
    }
};

// The strings are the row names of finishingHandsOnTheSelectedPicture_data(); any string but the
// first two presses the button. The double click at (400, 300) lies outside the selection that
// test draws, so finishing does not depend on hitting it.
void finish(ScreenShotWidget *tool, const QString &way)
{
    if (way == QLatin1String("Return"))
        QTest::keyClick(tool, Qt::Key_Return);
    else if (way == QLatin1String("double click"))
        QTest::mouseDClick(tool, Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
    else
        button(tool, "_finishButton")->click();
}

// Leaves some room around pure red: (255, 0, 0) passes, while white fails on green and blue.
bool isRed(QRgb pixel)
{
    return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
}

} // namespace

// Each test row builds its own Tool, so no selection or shape carries over. The clipboard does
// outlive a row, so a test that reads it sets or replaces its content first.
class TestScreenShotWidget : public QObject
{
    Q_OBJECT
private slots:
    void selectionIsTheSameFromEveryCorner_data();
    void selectionIsTheSameFromEveryCorner();
    void selectionMovedPastAnEdgeStaysOnTheScreen_data();
    void selectionMovedPastAnEdgeStaysOnTheScreen();
    void edgesOfferResizeCursors_data();
    void edgesOfferResizeCursors();
    void onlyRectanglesInsideTheSelectionAreKept();
    void finishingHandsOnTheSelectedPicture_data();
    void finishingHandsOnTheSelectedPicture();
    void finishingWithoutSelectionDoesNothing_data();
    void finishingWithoutSelectionDoesNothing();
    void textBoxGrowsWithItsLines_data();
    void textBoxGrowsWithItsLines();
    void textBoxDraggedStaysInsideTheSelection_data();
    void textBoxDraggedStaysInsideTheSelection();
    void rightClickDropsTheSelectionThenCloses();
    void escapeCloses();
};

// The four rows drag along both diagonals of one rectangle in both directions, so the widget has
// to normalise the corners to pass.
void TestScreenShotWidget::selectionIsTheSameFromEveryCorner_data()
{
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::newRow("left top to right bottom") << QPoint(100, 80) << QPoint(300, 200);
    QTest::newRow("right bottom to left top") << QPoint(300, 200) << QPoint(100, 80);
    QTest::newRow("right top to left bottom") << QPoint(300, 80) << QPoint(100, 200);
    QTest::newRow("left bottom to right top") << QPoint(100, 200) << QPoint(300, 80);
}

void TestScreenShotWidget::selectionIsTheSameFromEveryCorner()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    Tool tool;
    drag(tool.widget.get(), from, to);
    // Both end points belong to the selection: 300 - 100 + 1 = 201 wide and 200 - 80 + 1 = 121
    // high.
    QCOMPARE(tool->selection(), QRect(100, 80, 201, 121));
    // The tool bar sits below the selection, its right edge under the selection's.
    auto *bar = tool->findChild<QWidget *>(QStringLiteral("_toolBar"));
    QVERIFY(bar->isVisible());
    // With the selection's right edge at 300 and bottom edge at 200, the bar starts at x = 148 and
    // leaves 5 pixels above itself, at y = 205.
    QCOMPARE(bar->size(), QSize(152, 27));
    QCOMPARE(bar->pos(), QPoint(300 - 152, 205));
}

void TestScreenShotWidget::selectionMovedPastAnEdgeStaysOnTheScreen_data()
{
    QTest::addColumn<QPoint>("by");
    QTest::addColumn<QPoint>("topLeft");
    // One pixel stays free at each screen edge. To the left and top that is coordinate 1; to the
    // right 799 - 201 = 598, which puts the last column at 798.
    QTest::newRow("past the left") << QPoint(-300, 0) << QPoint(1, 80);
    QTest::newRow("past the top") << QPoint(0, -300) << QPoint(100, 1);
    QTest::newRow("past the right") << QPoint(900, 0) << QPoint(799 - 201, 80);
    QTest::newRow("past the bottom") << QPoint(0, 900) << QPoint(100, 599 - 121);
}

// Draws a selection, drags it by its middle and finishes. In the row past the bottom the selection
// ends at y = 598, where a bar of 27 pixels with its 5 pixel gap would not fit below, so it is
// expected at 478 - 5 - 27 = 446.
void TestScreenShotWidget::selectionMovedPastAnEdgeStaysOnTheScreen()
{
    QFETCH(QPoint, by);
    QFETCH(QPoint, topLeft);
    Tool tool;
    drag(tool.widget.get(), QPoint(100, 80), QPoint(300, 200));
    // (200, 140) is the centre of the selection, far from its edges, so the drag moves it and does
    // not resize it.
    drag(tool.widget.get(), QPoint(200, 140), QPoint(200, 140) + by);
    QCOMPARE(tool->selection(), QRect(topLeft, QSize(201, 121)));
    // What the selection shows moved with it.
    finish(tool.widget.get(), QStringLiteral("Return"));
    QCOMPARE(tool.finishedImage(), tool.screenInside(tool->selection()));
    // Near the bottom, the tool bar goes above the selection.
    if (by.y() > 0)
        QCOMPARE(tool->findChild<QWidget *>(QStringLiteral("_toolBar"))->y(), topLeft.y() - 5 - 27);
}

void TestScreenShotWidget::edgesOfferResizeCursors_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("cursor");
    // The points lie two or three pixels inside the outline from (100, 80) to (300, 200), so they
    // test the width of the grip zone and not just the outline itself.
    QTest::newRow("top left corner") << QPoint(102, 82) << int(Qt::SizeFDiagCursor);
    QTest::newRow("bottom right corner") << QPoint(298, 198) << int(Qt::SizeFDiagCursor);
    QTest::newRow("top right corner") << QPoint(298, 82) << int(Qt::SizeBDiagCursor);
    QTest::newRow("left edge") << QPoint(103, 140) << int(Qt::SizeHorCursor);
    QTest::newRow("bottom edge") << QPoint(200, 197) << int(Qt::SizeVerCursor);
    QTest::newRow("inside") << QPoint(200, 140) << int(Qt::SizeAllCursor);
    QTest::newRow("outside") << QPoint(500, 400) << int(Qt::ArrowCursor);
}

void TestScreenShotWidget::edgesOfferResizeCursors()
{
    QFETCH(QPoint, at);
    QFETCH(int, cursor);
    Tool tool;
    drag(tool.widget.get(), QPoint(100, 80), QPoint(300, 200));
    move(tool.widget.get(), at);
    QCOMPARE(int(tool->cursor().shape()), cursor);
}

void TestScreenShotWidget::onlyRectanglesInsideTheSelectionAreKept()
{
    Tool tool;
    drag(tool.widget.get(), QPoint(100, 80), QPoint(300, 200));
    // With the rectangle tool on, the following drags draw shapes; without it they would move the
    // selection.
    button(tool.widget.get(), "_rectButton")->click();
    QVERIFY(button(tool.widget.get(), "_rectButton")->isChecked());
    drag(tool.widget.get(), QPoint(120, 100), QPoint(180, 150));
    // Starts inside, ends outside: dropped on release.
    drag(tool.widget.get(), QPoint(250, 120), QPoint(350, 250));
    finish(tool.widget.get(), QStringLiteral("Return"));
    const QImage image = tool.finishedImage();
    const QPoint origin(101, 81); // the image's top-left on the screen
    // (150, 100) is on the top edge of the first rectangle and (120, 125) on its left edge; in the
    // image they are (49, 19) and (19, 44).
    QVERIFY(isRed(image.pixel(QPoint(150, 100) - origin)));
    QVERIFY(isRed(image.pixel(QPoint(120, 125) - origin)));
    // Both points are on edges of the second rectangle that lie inside the selection, so they
    // would be red had it been kept.
    QVERIFY(!isRed(image.pixel(QPoint(280, 120) - origin)));
    QVERIFY(!isRed(image.pixel(QPoint(250, 160) - origin)));
}

void TestScreenShotWidget::finishingHandsOnTheSelectedPicture_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("Return") << QStringLiteral("Return");
    QTest::newRow("double click") << QStringLiteral("double click");
    QTest::newRow("finish button") << QStringLiteral("finish button");
}

void TestScreenShotWidget::finishingHandsOnTheSelectedPicture()
{
    QFETCH(QString, way);
    Tool tool;
    drag(tool.widget.get(), QPoint(100, 80), QPoint(300, 200));
    finish(tool.widget.get(), way);
    // Checked before the picture is read, because finishedImage() needs an emission; it also rules
    // out a second one.
    QCOMPARE(tool.finished.count(), 1);
    const QImage image = tool.finishedImage();
    QCOMPARE(image.size(), QSize(200, 120));
    // Equal to the screen inside the outline: no handles, no frame, no tool bar.
    QCOMPARE(image, tool.screenInside(QRect(100, 80, 201, 121)));
    // The clipboard may hand back another pixel format, and images of different formats do not
    // compare equal, so it is converted first.
    QCOMPARE(QApplication::clipboard()->image().convertToFormat(image.format()), image);
    QVERIFY(!tool->isVisible());
}

void TestScreenShotWidget::finishingWithoutSelectionDoesNothing_data()
{
    finishingHandsOnTheSelectedPicture_data();
}

void TestScreenShotWidget::finishingWithoutSelectionDoesNothing()
{
    QFETCH(QString, way);
    // Replaces whatever an earlier test left on the clipboard, so an image found afterwards could
    // only come from this finish.
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    Tool tool;
    finish(tool.widget.get(), way);
    QCOMPARE(tool.finished.count(), 0);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("kept"));
    QVERIFY(!QApplication::clipboard()->mimeData()->hasImage());
}

void TestScreenShotWidget::textBoxGrowsWithItsLines_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("height");
    QTest::newRow("one line") << QStringList{"截图说明"} << 35;
    QTest::newRow("three lines") << QStringList{"一", "二", "三"} << 96;
}

void TestScreenShotWidget::textBoxGrowsWithItsLines()
{
    QFETCH(QStringList, lines);
    QFETCH(int, height);
    Tool tool;
    // A large selection leaves room for the box to grow from (100, 100) without meeting an edge.
    drag(tool.widget.get(), QPoint(50, 50), QPoint(600, 500));
    button(tool.widget.get(), "_textButton")->click();
    // The click places an empty box with its top left corner at the point clicked, 60 by 35
    // pixels.
    QTest::mouseClick(tool.widget.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    auto *box = tool->findChild<QTextEdit *>(QStringLiteral("_textEdit"));
    QVERIFY(box->isVisible());
    QCOMPARE(box->geometry(), QRect(100, 100, 60, 35));
    type(box, lines.join(QLatin1Char('\n')));
    QCOMPARE(box->toPlainText(), lines.join(QLatin1Char('\n')));
    QCOMPARE(box->height(), height);
    // The widest line and 50 pixels of room, never narrower than the empty box.
    const int widest = box->fontMetrics().horizontalAdvance(lines.first());
    QCOMPARE(box->width(), qMax(60, widest + 50));
}

void TestScreenShotWidget::textBoxDraggedStaysInsideTheSelection_data()
{
    QTest::addColumn<QPoint>("by");
    QTest::addColumn<QPoint>("topLeft");
    QTest::newRow("within") << QPoint(40, 30) << QPoint(340, 330);
    // The selection runs from (50, 50) to (600, 500). The box stops one pixel inside its left and
    // top edges but may touch the other two: 541 + 60 - 1 = 600 and 466 + 35 - 1 = 500.
    QTest::newRow("past the left and top") << QPoint(-500, -500) << QPoint(51, 51);
    QTest::newRow("past the right and bottom") << QPoint(900, 900) << QPoint(600 - 60 + 1, 500 - 35 + 1);
}

void TestScreenShotWidget::textBoxDraggedStaysInsideTheSelection()
{
    QFETCH(QPoint, by);
    QFETCH(QPoint, topLeft);
    Tool tool;
    drag(tool.widget.get(), QPoint(50, 50), QPoint(600, 500));
    button(tool.widget.get(), "_textButton")->click();
    QTest::mouseClick(tool.widget.get(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    auto *box = tool->findChild<QTextEdit *>(QStringLiteral("_textEdit"));
    // A QTextEdit is a scroll area, so its mouse events arrive at the viewport and have to be sent
    // there.
    QWidget *viewport = box->viewport();
    const QPoint grip(20, 10);
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, grip);
    // The box follows the mouse, so the grip stays where it was pressed in the box.
    QMouseEvent moved(QEvent::MouseMove, grip + by, viewport->mapToGlobal(grip + by), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    // sendEvent() delivers at once, so box->pos() in the release below is already the new
    // position. Subtracting the distance the box moved turns the point into the box's new
    // coordinates: (20, 10) again for the row within, (-231, -241) for the row past the left and
    // top.
    QApplication::sendEvent(viewport, &moved);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, grip + by - (box->pos() - QPoint(300, 300)));
    QCOMPARE(box->pos(), topLeft);
    QVERIFY(tool->selection().contains(box->geometry()));
}

void TestScreenShotWidget::rightClickDropsTheSelectionThenCloses()
{
    Tool tool;
    drag(tool.widget.get(), QPoint(100, 80), QPoint(300, 200));
    QTest::mouseClick(tool.widget.get(), Qt::RightButton, Qt::NoModifier, QPoint(500, 400));
    // A negative x is how the widget reports that nothing is selected.
    QVERIFY(tool->selection().x() < 0);
    QVERIFY(tool->isVisible());
    QVERIFY(!tool->findChild<QWidget *>(QStringLiteral("_toolBar"))->isVisible());
    // The same click on the same point now closes the tool, because no selection is left to drop.
    QTest::mouseClick(tool.widget.get(), Qt::RightButton, Qt::NoModifier, QPoint(500, 400));
    QVERIFY(!tool->isVisible());
    QCOMPARE(tool.finished.count(), 0);
}

void TestScreenShotWidget::escapeCloses()
{
    Tool tool;
    drag(tool.widget.get(), QPoint(100, 80), QPoint(300, 200));
    QTest::keyClick(tool.widget.get(), Qt::Key_Escape);
    QVERIFY(!tool->isVisible());
    // Closing this way must hand on nothing, even though a selection was there to finish.
    QCOMPARE(tool.finished.count(), 0);
}

// Supplies main() with the application object that widgets need. The moc file below has to be
// included because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestScreenShotWidget)
#include "tst_screenshotwidget.moc"
