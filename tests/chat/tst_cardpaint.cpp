#include "CardDialog.h"
#include "CardPainting.h"

#include <QtTest>

// The contact card's balloon: the frame inside the card and the pointer on each side, as
// geometry and as painted.
class TestCardPaint : public QObject
{
    Q_OBJECT
private slots:
    void frame();
    void pointer_data();
    void pointer();
};

void TestCardPaint::frame()
{
    const QRect frame = gCardFrameRect(QRect(0, 0, 350, 210));
    QCOMPARE(frame, QRect(QPoint(9, 9), QSize(331, 191)));

    // Painted: the outline runs at 9 and 340 across, 9 and 200 down (the white inside covers
    // 10 to 339), in the frame colour.
    CardDialog card;
    const QImage image = card.grab().toImage();
    const QRgb colour = QColor(QStringLiteral("#8fc0ed")).rgb();
    QCOMPARE(gCardFrameColour().rgb(), colour);
    for (const QPoint &onFrame : {QPoint(9, 120), QPoint(340, 120), QPoint(100, 9), QPoint(100, 200)})
        QCOMPARE(image.pixel(onFrame), colour);
    QCOMPARE(qAlpha(image.pixel(5, 120)), 0); // outside the frame, away from the pointer
}

void TestCardPaint::pointer_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<QPolygon>("triangle");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QPoint>("inside"); // a pixel well inside the triangle, outside the white

    const QColor white(Qt::white);
    const QColor pink(QStringLiteral("#FFEEE9"));
    // Corners of the frame of a 350 x 210 card: (9, 9), (9, 199), (339, 9), (339, 199).
    QTest::newRow("0: left, top") << 0 << QPolygon({{11, 29}, {11, 43}, {0, 36}}) << white << QPoint(5, 36);
    QTest::newRow("1: left, bottom") << 1 << QPolygon({{11, 179}, {11, 165}, {0, 172}}) << pink << QPoint(5, 172);
    QTest::newRow("2: right, top") << 2 << QPolygon({{338, 29}, {338, 43}, {349, 36}}) << white << QPoint(344, 36);
    QTest::newRow("3: right, bottom") << 3 << QPolygon({{338, 179}, {338, 165}, {349, 172}}) << pink << QPoint(344, 172);
    QTest::newRow("7 paints like 3") << 7 << QPolygon({{338, 179}, {338, 165}, {349, 172}}) << pink << QPoint(344, 172);
}

void TestCardPaint::pointer()
{
    QFETCH(int, direction);
    QFETCH(QPolygon, triangle);
    QFETCH(QColor, fill);
    QFETCH(QPoint, inside);

    const CardPointer pointer = gCardPointer(gCardFrameRect(QRect(0, 0, 350, 210)), direction);
    QCOMPARE(pointer.triangle, triangle);
    QCOMPARE(pointer.fill, fill);

    CardDialog card;
    card.setArrowDirection(direction);
    const QImage image = card.grab().toImage();
    QCOMPARE(QColor(image.pixel(inside)), fill);
}

QTEST_MAIN(TestCardPaint)
#include "tst_cardpaint.moc"
