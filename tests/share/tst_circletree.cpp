/*
 * Checks a picker tree model, filled over the network, against what the devserver itself answers
 * to the same account. A test signs in, builds a GRTreeModel and counts its resets until the
 * circle list and the member lists are in. It then compares rows, roles and tips with JSON fetched
 * directly, or with a dump of an earlier model. The server and session are shared by all tests, so
 * init() puts user, faults and request counts back before each one.
 */
#include "GRTreeModel.h"

#include "DemoAccounts.h"
#include "ItemDataRoles.h"
#include "RichTextHelpers.h"
#include "SessionFixture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace DemoAccounts;

namespace {

// Upper bound for a wait, not a pause: the waits end as soon as their condition holds.
const int kWaitMs = 30000;
// Passed to requestCount() as they stand, braces included; no id is filled in.
const QString kCircles = QStringLiteral("GET /pda/{uid}/circle");
const QString kMembers = QStringLiteral("GET /pda/{uid}/circle/{cid}/member");

// Circles in row order, each with its members in row order: "circle: member, member".
QStringList dump(const GRTreeModel &model)
{
    // Nothing is sorted here, so two dumps differ when only the order of circles or members
    // differs.
    QStringList lines;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex circle = model.index(row, 0);
        QStringList members;
        for (int child = 0; child < model.rowCount(circle); ++child)
            members << model.index(child, 0, circle).data().toString();
        lines << circle.data().toString() + QStringLiteral(": ") + members.join(QStringLiteral(", "));
    }
    return lines;
}

// Waits until the circle list and every circle's members have reset the model.
bool waitForAllReplies(const GRTreeModel &model, QSignalSpy &resets)
{
    // One reset for the circle list plus one for each circle: with 3 circles it waits for 4.
    // rowCount() is read again at each poll, as it is 0 until the list is in. The spy must be
    // attached before events run, since a missed reset leaves the count short until the timeout.
    return QTest::qWaitFor([&] { return resets.count() > 0 && resets.count() == 1 + model.rowCount(); }, kWaitMs);
}

} // namespace

// The circle picker tree against the devserver's seeded group circles, signed in as demo.
class TestCircleTree : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void membersUnderTheirCircles();
    void memberRepliesInEitherOrder_data();
    void memberRepliesInEitherOrder();
    void noCircles();

private:
    QVariantList serverList(const QString &path, const QString &key);

    SessionFixture _fixture;
};

void TestCircleTree::initTestCase()
{
    QVERIFY(_fixture.startServer());
}

void TestCircleTree::init()
{
    // QtTest runs this before each test and data row. Signing in again matters because noCircles()
    // leaves another user signed in; the counts are reset last, so that they start after the
    // sign-in.
    QVERIFY(_fixture.signInAs(DemoUser));
    _fixture.server().admin(QStringLiteral("fault/clear"));
    QVERIFY(_fixture.server().resetRequestCounts());
}

void TestCircleTree::cleanup()
{
    _fixture.server().printLogTailIfTestFailed();
}

QVariantList TestCircleTree::serverList(const QString &path, const QString &key)
{
    // Asks as demo whoever the session belongs to, and bypasses the model. A reply without the key
    // gives an empty list, hence the size checks in the callers.
    return _fixture.server()
        .signedJson("GET", path, {}, QString::fromLatin1(DemoUser), QString::fromLatin1(Password))
        .value(key)
        .toList();
}

// Every member of demo's group circles is listed under its circle, with the circle's name
// in its tip; demo himself never is.
void TestCircleTree::membersUnderTheirCircles()
{
    const QVariantList circles = serverList(QStringLiteral("/pda/101/circle?type=1"), QStringLiteral("circles"));
    QVERIFY(circles.size() >= 2);

    GRTreeModel model;
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy loaded(&model, &GRTreeModel::groupDataLoaded);
    QVERIFY(waitForAllReplies(model, resets));
    // Once for the whole load, however many circles there are.
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(model.rowCount(), circles.size());

    for (int row = 0; row < circles.size(); ++row) {
        const QVariantMap circle = circles.at(row).toMap();
        const QModelIndex circleIndex = model.index(row, 0);
        QCOMPARE(circleIndex.data(ItemDataRole::RowId).toString(), circle.value(QStringLiteral("id")).toString());
        QCOMPARE(circleIndex.data(ItemDataRole::PickerIsGroup).toBool(), true);
        QVERIFY(circleIndex.data(ItemDataRole::RowMap).toMap().contains(QStringLiteral("grade")));

        QStringList expected;
        const QVariantList users = serverList(
            QStringLiteral("/pda/101/circle/%1/member?order_id=0&page_size=100").arg(circle.value("id").toString()),
            QStringLiteral("users"));
        for (const QVariant &user : users) {
            if (user.toMap().value(QStringLiteral("id")).toString() != QLatin1String(DemoUserId))
                expected << user.toMap().value(QStringLiteral("id")).toString();
        }
        // Strictly fewer shows that demo was in the server's list and was filtered out above: 3
        // users leave 2 expected. Otherwise his absence from the tree would prove nothing.
        QVERIFY2(expected.size() < users.size(), "demo is a member of each of his circles");
        QStringList listed;
        for (int child = 0; child < model.rowCount(circleIndex); ++child) {
            const QModelIndex member = model.index(child, 0, circleIndex);
            listed << member.data(ItemDataRole::RowId).toString();
            QCOMPARE(member.data(ItemDataRole::PickerIsGroup).toBool(), false);
            const QString tip = circle.value(QStringLiteral("name")).toString() + QLatin1Char('/') + member.data().toString();
            QCOMPARE(member.data(ItemDataRole::RowMap).toMap().value(QStringLiteral("tip")).toString(), tip);
            QCOMPARE(member.data(Qt::ToolTipRole).toString(), gAppToolTipFromPlainText(tip));
        }
        // Compares ids in order, so a missing, doubled or misplaced member fails too.
        QCOMPARE(listed, expected);
    }
}

void TestCircleTree::memberRepliesInEitherOrder_data()
{
    // An index into the server's circle list, which the test requires to hold at least two.
    QTest::addColumn<int>("delayedCircle");
    QTest::newRow("first circle's members late") << 0;
    QTest::newRow("second circle's members late") << 1;
}

// Whichever members reply comes first, the tree ends the same: circles and members in the
// server's order.
void TestCircleTree::memberRepliesInEitherOrder()
{
    QFETCH(int, delayedCircle);

    // The reference tree, taken before any delay is set; its model is gone before the second one
    // loads.
    QStringList undelayed;
    {
        GRTreeModel model;
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QVERIFY(waitForAllReplies(model, resets));
        undelayed = dump(model);
    }
    const QVariantList circles = serverList(QStringLiteral("/pda/101/circle?type=1"), QStringLiteral("circles"));
    QVERIFY(circles.size() >= 2);
    const QString circleId = circles.at(delayedCircle).toMap().value(QStringLiteral("id")).toString();
    // Set only after the reference model has loaded, so that the single delayed reply falls to the
    // model below. The delay of 1500 ms is well within the 30000 ms wait.
    _fixture.server().admin(QStringLiteral("fault"),
                            {{QStringLiteral("path"), QStringLiteral("/pda/101/circle/%1/member").arg(circleId)},
                             {QStringLiteral("delay_ms"), 1500},
                             {QStringLiteral("times"), 1}});

    GRTreeModel model;
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QVERIFY(waitForAllReplies(model, resets));
    QCOMPARE(dump(model), undelayed);
}

// A user in no group circle: the circle list comes back empty, no rows, no groupDataLoaded.
void TestCircleTree::noCircles()
{
    // Replaces the demo login made by init(). The counts are reset again so that the single circle
    // request counted below is the model's own.
    QVERIFY(_fixture.signInAs(NoCircleUser));
    QVERIFY(_fixture.server().resetRequestCounts());

    GRTreeModel model;
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy loaded(&model, &GRTreeModel::groupDataLoaded);
    // Even an empty circle list resets the model, which marks the reply as handled before the zero
    // counts are checked.
    QVERIFY(resets.wait(kWaitMs));
    QCOMPARE(_fixture.server().requestCount(kCircles), 1);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(loaded.count(), 0);
    QCOMPARE(_fixture.server().requestCount(kMembers), 0);
}

QTEST_MAIN(TestCircleTree)
#include "tst_circletree.moc"
