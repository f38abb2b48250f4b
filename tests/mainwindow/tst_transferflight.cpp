// The flight of a transfer's ghost: how it starts, how it steps, and that it always ends.
#include "TransferFlight.h"

#include <QtTest>

class TestTransferFlight : public QObject
{
    Q_OBJECT
private slots:
    void setUp_data();
    void setUp();
    void flightArrivesAtTheTarget_data();
    void flightArrivesAtTheTarget();
};

// y grows downwards. From 100 to 500 the ghost is 400 px above the target and starts with no
// vertical step; from 470 to 500 it is 30 px above, within 50, and starts with -5, which is
// upwards.
void TestTransferFlight::setUp_data()
{
    QTest::addColumn<QPoint>("start");
    QTest::addColumn<QPoint>("target");
    QTest::addColumn<bool>("endsAtOnce");
    QTest::addColumn<double>("initialYStep");
    QTest::newRow("more than 50 px above: a plain fall") << QPoint(100, 100) << QPoint(600, 500) << false << 0.0;
    QTest::newRow("within 50 px above: a short rise first") << QPoint(100, 470) << QPoint(600, 500) << false << -5.0;
    QTest::newRow("level with the target") << QPoint(100, 500) << QPoint(600, 500) << true << 0.0;
    QTest::newRow("below the target (a collapsed page)") << QPoint(100, 300) << QPoint(600, 10) << true << 0.0;
    // This start is above its target, as -40 is less than 0, and still has to end at once.
    QTest::newRow("target at the top: no fall rate") << QPoint(100, -40) << QPoint(600, 0) << true << 0.0;
}

void TestTransferFlight::setUp()
{
    QFETCH(QPoint, start);
    QFETCH(QPoint, target);
    QFETCH(bool, endsAtOnce);
    QFETCH(double, initialYStep);
    TransferFlight flight(start, target);
    QCOMPARE(flight.endsAtOnce(), endsAtOnce);
    QCOMPARE(flight.initialYStep(), initialYStep);
    QCOMPARE(flight.position(), start);
    if (endsAtOnce) {
        // A flight that ends at once refuses its first step and counts none, so a loop on step()
        // does not run.
        QVERIFY(!flight.step());
        QCOMPARE(flight.steps(), 0);
    }
}

void TestTransferFlight::flightArrivesAtTheTarget_data()
{
    QTest::addColumn<QPoint>("start");
    QTest::addColumn<QPoint>("target");
    QTest::newRow("a long fall to the right") << QPoint(50, 20) << QPoint(800, 520);
    QTest::newRow("a short rise first") << QPoint(300, 490) << QPoint(820, 520);
    // x is already past the target here while y is not, and the flight still does not count as
    // ended before its first step.
    QTest::newRow("already right of the target") << QPoint(900, 100) << QPoint(800, 520);
    QTest::newRow("straight down") << QPoint(400, 100) << QPoint(400, 520);
}

// The first step that is no longer above and left of the target ends the flight, within the
// bound; once the ghost falls it never rises again.
void TestTransferFlight::flightArrivesAtTheTarget()
{
    QFETCH(QPoint, start);
    QFETCH(QPoint, target);
    TransferFlight flight(start, target);
    QVERIFY(!flight.endsAtOnce());
    QList<QPoint> path{flight.position()};
    while (flight.step())
        path << flight.position();
    // step() returns false when the flight ends, so the position then reached is added after the
    // loop.
    path << flight.position();
    QVERIFY(flight.steps() <= TransferFlight::kMaxSteps);
    const QPoint end = path.last();
    QVERIFY2(end.x() >= target.x() || end.y() >= target.y() || flight.steps() == TransferFlight::kMaxSteps,
             qPrintable(QStringLiteral("ended at %1,%2").arg(end.x()).arg(end.y())));
    bool falling = false;
    for (int i = 1; i < path.size(); ++i) {
        if (path.at(i).y() > path.at(i - 1).y())
            falling = true;
        else
            QVERIFY2(!falling || path.at(i).y() == path.at(i - 1).y(), qPrintable(QString::number(i)));
    }
}

// Runs without a GUI application, as the flight is plain arithmetic on points.
QTEST_GUILESS_MAIN(TestTransferFlight)
#include "tst_transferflight.moc"
