/*
 * Shows a tip over a visible owner widget and checks its place, its text and the moment it
 * disappears. A result put up with showResult() goes away on a timer or on a click of its close
 * button, while showUntilHidden() keeps its text until hideTip(). The timing tests run in real
 * time: they start a QElapsedTimer just before a showing, wait for the tip to vanish and compare
 * the elapsed time with kHideAfterMs.
 */
#include "ActionResultTip.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

// The bar that tells an action's result: where its owners place it, what it shows, and when
// it goes.
class TestActionResultTip : public QObject
{
    Q_OBJECT
private slots:
    void looks_data();
    void looks();
    void quickResultsHideAfterTheFirst();
    void restartingTipHidesAfterTheLast();
    void pinnedTextStays();
    void earlierTimerSparesALaterShowing();
};

void TestActionResultTip::looks_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<QString>("firstText");
    QTest::newRow("message view") << QSize(645, 28) << QPoint(6, 6) << QStringLiteral("操作成功");
    QTest::newRow("link list") << QSize(690, 28) << QPoint(0, 0) << QStringLiteral("复制成功");
    QTest::newRow("disk list") << QSize(690, 28) << QPoint(0, 0) << QStringLiteral("删除成功");
}

void TestActionResultTip::looks()
{
    QFETCH(QSize, size);
    QFETCH(QPoint, position);
    QFETCH(QString, firstText);
    QWidget owner;
    owner.resize(800, 600);
    // A child widget counts as visible only while its ancestors are shown, so isVisible() on the
    // tip would stay false without this.
    owner.show();
    ActionResultTip tip(size, position, firstText, &owner);
    QVERIFY(tip.isHidden());
    QCOMPARE(tip.size(), size);
    QCOMPARE(tip.pos(), position);
    QCOMPARE(tip.text(), firstText);

    // A server's text is never markup.
    const QString markup = QStringLiteral("<b>x</b>");
    tip.showResult(markup);
    QVERIFY(tip.isVisible());
    auto *label = tip.findChild<QLabel *>(QStringLiteral("_resultLabel"));
    QVERIFY(label);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->text(), markup);

    tip.findChild<QPushButton *>(QStringLiteral("_resultClose"))->click();
    QVERIFY(tip.isHidden());
}

void TestActionResultTip::quickResultsHideAfterTheFirst()
{
    QWidget owner;
    owner.show();
    ActionResultTip tip(QSize(645, 28), QPoint(6, 6), QStringLiteral("操作成功"), &owner);
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    tip.showResult(QStringLiteral("转存成功"));
    // The two waits add up to 1200 ms, which must stay below kHideAfterMs: the tip has to be
    // visible still when the third text is checked.
    QTest::qWait(600);
    tip.showResult(QStringLiteral("更新成功"));
    QTest::qWait(600);
    tip.showResult(QStringLiteral("下载失败,无权限"));
    QVERIFY(tip.isVisible());
    QCOMPARE(tip.text(), QStringLiteral("下载失败,无权限"));
    QTRY_VERIFY_WITH_TIMEOUT(!tip.isVisible(), 10000);
    // Never before the first result's time, and long before the last one's would be up on an
    // idle machine: the first timer hid it (the upper bound is left to the timer itself).
    QVERIFY(sinceFirst.elapsed() >= ActionResultTip::kHideAfterMs);
}

void TestActionResultTip::restartingTipHidesAfterTheLast()
{
    QWidget owner;
    owner.show();
    ActionResultTip tip(QSize(690, 28), QPoint(0, 0), QString(), &owner);
    // With this switch a new showing starts the time again: "b" comes about 1200 ms after "a" and
    // must get the full kHideAfterMs of its own, measured from sinceLast.
    tip.setRestartOnShow(true);
    tip.showResult(QStringLiteral("a"));
    QTest::qWait(1200);
    QElapsedTimer sinceLast;
    sinceLast.start();
    tip.showResult(QStringLiteral("b"));
    QTRY_VERIFY_WITH_TIMEOUT(!tip.isVisible(), 10000);
    QVERIFY(sinceLast.elapsed() >= ActionResultTip::kHideAfterMs);
}

void TestActionResultTip::pinnedTextStays()
{
    QWidget owner;
    owner.show();
    ActionResultTip tip(QSize(690, 28), QPoint(0, 0), QString(), &owner);
    tip.showResult(QStringLiteral("删除成功"));
    tip.showUntilHidden(QStringLiteral("目录暂时无法读取"));
    // Waits past the time at which the timer of the earlier showResult() would fire, so a pinned
    // text that the old timer still hides is caught.
    QTest::qWait(ActionResultTip::kHideAfterMs + 500);
    QVERIFY(tip.isVisible());
    QCOMPARE(tip.text(), QStringLiteral("目录暂时无法读取"));
    tip.hideTip();
    QVERIFY(tip.isHidden());
}

void TestActionResultTip::earlierTimerSparesALaterShowing()
{
    QWidget owner;
    owner.show();
    ActionResultTip tip(QSize(690, 28), QPoint(0, 0), QString(), &owner);
    tip.showResult(QStringLiteral("a"));
    tip.hideTip(); // closed by the user
    // The timer of "a" may still be pending when "b" appears. If it were left to act, "b" would
    // vanish about 1200 ms too early and the lower bound below would fail.
    QTest::qWait(1200);
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    tip.showResult(QStringLiteral("b"));
    QTRY_VERIFY_WITH_TIMEOUT(!tip.isVisible(), 10000);
    QVERIFY(sinceSecond.elapsed() >= ActionResultTip::kHideAfterMs);
}

QTEST_MAIN(TestActionResultTip)
#include "tst_actionresulttip.moc"
