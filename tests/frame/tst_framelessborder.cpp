#include "FramelessBorder.h"

#include <QApplication>
#include <QWindow>
#include <QtTest>

namespace {

// A frameless window that counts the presses it gets itself, with a child in its middle.
class Window : public QWidget
{
public:
    Window()
    {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        resize(300, 200);
        child = new QWidget(this);
        child->setGeometry(20, 20, 260, 160);
    }
    QWidget *child;
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

} // namespace

// The border of a frameless window: which edges a position moves, and what the resizer does
// with the pointer there.
class TestFramelessBorder : public QObject
{
    Q_OBJECT
private slots:
    void hit_data();
    void hit();
    void resizerTakesTheBorderOnly();
};

void TestFramelessBorder::hit_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("local");
    QTest::addColumn<bool>("childOnDiagonal");
    QTest::addColumn<bool>("maximised");
    QTest::addColumn<bool>("inBorder");
    QTest::addColumn<int>("edges");
    const int w = 400;
    const int h = 300;
    const QSize window(w, h);
    QTest::newRow("top left corner") << window << QPoint(0, 0) << false << false << true
                                     << int(Qt::TopEdge | Qt::LeftEdge);
    QTest::newRow("bottom right corner") << window << QPoint(w, h) << false << false << true
                                         << int(Qt::BottomEdge | Qt::RightEdge);
    QTest::newRow("12 pixels in") << window << QPoint(w - 12, h - 12) << false << false << true
                                  << int(Qt::BottomEdge | Qt::RightEdge);
    QTest::newRow("13 pixels in: no edge") << window << QPoint(w - 13, h - 13) << false << false << true << 0;
    QTest::newRow("top right") << window << QPoint(w - 3, 12) << false << false << true
                               << int(Qt::TopEdge | Qt::RightEdge);
    QTest::newRow("bottom left") << window << QPoint(-12, h + 12) << false << false << true
                                 << int(Qt::BottomEdge | Qt::LeftEdge);
    QTest::newRow("left") << window << QPoint(5, h / 2) << false << false << true << int(Qt::LeftEdge);
    QTest::newRow("right") << window << QPoint(w - 5, h / 2) << false << false << true << int(Qt::RightEdge);
    QTest::newRow("top") << window << QPoint(w / 2, 0) << false << false << true << int(Qt::TopEdge);
    QTest::newRow("bottom") << window << QPoint(w / 2, h - 1) << false << false << true << int(Qt::BottomEdge);
    QTest::newRow("child under the diagonal") << window << QPoint(5, h / 2) << true << false << false << 0;
    QTest::newRow("maximised") << window << QPoint(0, 0) << false << true << false << 0;
    // The window's right and bottom sides win over the left and top ones on a tiny window.
    QTest::newRow("tiny window") << QSize(20, 20) << QPoint(10, 10) << false << false << true
                                 << int(Qt::BottomEdge | Qt::RightEdge);
}

void TestFramelessBorder::hit()
{
    QFETCH(QSize, size);
    QFETCH(QPoint, local);
    QFETCH(bool, childOnDiagonal);
    QFETCH(bool, maximised);
    QFETCH(bool, inBorder);
    QFETCH(int, edges);
    const BorderHit hit = gAppFramelessBorderHit(local, size, childOnDiagonal, maximised);
    QCOMPARE(hit.inBorder, inBorder);
    QCOMPARE(int(hit.edges), edges);
}

void TestFramelessBorder::resizerTakesTheBorderOnly()
{
    Window window;
    bool maximised = false;
    auto *resizer = new FramelessResizer(&window, [&maximised] { return maximised; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWindow *handle = window.windowHandle();

    // Over the border the cursor shows the resize; over the child it is the child's again.
    QTest::mouseMove(handle, QPoint(299, 199));
    QTRY_COMPARE(window.cursor().shape(), Qt::SizeFDiagCursor);
    QVERIFY(resizer->borderDrag());
    QTest::mouseMove(handle, QPoint(5, 100));
    QTRY_COMPARE(window.cursor().shape(), Qt::SizeHorCursor);
    QTest::mouseMove(handle, QPoint(150, 100));
    QTRY_COMPARE(window.cursor().shape(), Qt::ArrowCursor);
    QVERIFY(!resizer->borderDrag());

    // A press on the border is the resize's (the window system's move, where there is one);
    // inside the border but away from the edges the window still gets it.
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(3, 100));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(3, 100));
    QCOMPARE(window.presses, 0);
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(16, 100));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(16, 100));
    QCOMPARE(window.presses, 1);

    // Maximised, the border is no border.
    maximised = true;
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(3, 100));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(3, 100));
    QCOMPARE(window.presses, 2);
}

QTEST_MAIN(TestFramelessBorder)
#include "tst_framelessborder.moc"
