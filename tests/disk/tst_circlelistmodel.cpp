#include "CircleListModel.h"
#include "DemoAccounts.h"
#include "DiskTestKit.h"
#include "ItemDataRoles.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

// The circle lists of the cloud-disk page against the stand-in server: the circles of each
// type in name order, the roles a view reads, and a failed listing that leaves the rows be.
class TestCircleListModel : public QObject, protected DiskTestKit
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void listsTheCirclesOfOneTypeAsTheServerSendsThem_data();
    void listsTheCirclesOfOneTypeAsTheServerSendsThem();
    void rolesOfARow();
    void loadWhileLoadingSendsNothing();
    void failedListingKeepsTheRows();

private:
    QMap<QString, QString> _circleIds; // added circles by name
};

namespace {

const QString MarkupName = QStringLiteral("<b>x</b> & \"q\"");

} // namespace

void TestCircleListModel::initTestCase()
{
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    // Stored in an order that is no name order: the list keeps the server's order (the circle
    // lists are not sorted; the folder listings are).
    const QList<QPair<QString, int>> circles = {{QStringLiteral("张三组"), 1},
                                                {QStringLiteral("Beta"), 1},
                                                {QStringLiteral("alpha"), 1},
                                                {MarkupName, 1},
                                                {QStringLiteral("Zeta"), 0}};
    for (const auto &circle : circles) {
        const QVariantMap reply = _server.admin(
            QStringLiteral("circle"),
            {{QStringLiteral("name"), circle.first},
             {QStringLiteral("type"), circle.second},
             {QStringLiteral("members"), QVariantList{QString::fromLatin1(DemoAccounts::DemoUserId)}}});
        QVERIFY2(reply.contains(QStringLiteral("circle_id")), qPrintable(circle.first));
        _circleIds.insert(circle.first, reply.value(QStringLiteral("circle_id")).toString());
    }
}

void TestCircleListModel::init()
{
    beginTest();
    _server.resetRequestCounts();
}

void TestCircleListModel::cleanup()
{
    endTest();
}

void TestCircleListModel::cleanupTestCase()
{
    _server.stop();
}

void TestCircleListModel::listsTheCirclesOfOneTypeAsTheServerSendsThem_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("expected");
    // The server answers in the order the circles were made: the demo's first, then the test's.
    QTest::newRow("organisation") << 0 << QStringList{QStringLiteral("产品部"), QStringLiteral("Zeta")};
    QTest::newRow("group") << 1
                           << QStringList{QStringLiteral("读书会"), QStringLiteral("项目组"), QStringLiteral("张三组"), QStringLiteral("Beta"),
                                          QStringLiteral("alpha"), MarkupName};
}

void TestCircleListModel::listsTheCirclesOfOneTypeAsTheServerSendsThem()
{
    QFETCH(int, type);
    QFETCH(QStringList, expected);
    CircleListModel model(type);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(loadAndWait(model));
    QCOMPARE(displayTexts(model), expected);
    QCOMPARE(_server.requestCount(QStringLiteral("GET /pda/{uid}/circle")), 1);
}

void TestCircleListModel::rolesOfARow()
{
    CircleListModel model(1);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(loadAndWait(model));
    const QModelIndex markupRow = model.index(model.rowCount() - 1);
    QCOMPARE(markupRow.data().toString(), MarkupName);

    // Every row answers its circle id for the item-id role.
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        const QString name = index.data().toString();
        if (_circleIds.contains(name))
            QCOMPARE(index.data(ItemDataRole::RowId).toString(), _circleIds.value(name));
        else
            QVERIFY(!index.data(ItemDataRole::RowId).toString().isEmpty());
    }

    // The tool tip is rich text whatever the name, and shows the name literally.
    const QString tip = markupRow.data(Qt::ToolTipRole).toString();
    QVERIFY2(Qt::mightBeRichText(tip), qPrintable(tip));
    QVERIFY2(!tip.contains(QStringLiteral("<b>")), qPrintable(tip));
    QCOMPARE(plainTextOf(tip), MarkupName);

    // Roles the model does not serve, and an index of another model, give nothing.
    QVERIFY(!model.index(0).data(Qt::DecorationRole).isValid());
    QVERIFY(!model.index(0).data(ItemDataRole::CloudIsFolder).isValid());
    QVERIFY(!model.data(QModelIndex(), Qt::DisplayRole).isValid());
}

void TestCircleListModel::loadWhileLoadingSendsNothing()
{
    _server.admin(QStringLiteral("fault"), {{QStringLiteral("path"), QStringLiteral("/pda/101/circle*")},
                                            {QStringLiteral("delay_ms"), 500}});
    CircleListModel model(0);
    QSignalSpy started(&model, &AbstractHTTPRequestItemModel::modelDidStartLoad);
    QSignalSpy finished(&model, &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    model.load(0, false);
    QVERIFY(model.isLoading());
    model.load(0, false);
    model.load(true);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(started.count(), 1);
    QCOMPARE(model.rowCount(), 2);
    QVERIFY(!model.isLoading());
    QCOMPARE(_server.requestCount(QStringLiteral("GET /pda/{uid}/circle")), 1);
}

void TestCircleListModel::failedListingKeepsTheRows()
{
    CircleListModel model(1);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(loadAndWait(model));
    const QStringList before = displayTexts(model);
    QCOMPARE(before.size(), 6);

    _server.admin(QStringLiteral("fault"), {{QStringLiteral("path"), QStringLiteral("/pda/101/circle*")},
                                            {QStringLiteral("result"), 4005},
                                            {QStringLiteral("message"), QStringLiteral("无权访问")}});
    QSignalSpy failed(&model, &AbstractHTTPRequestItemModel::modelDidFailLoad);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QVERIFY(!loadAndWait(model));
    QCOMPARE(failed.count(), 1);
    const HTTPErrorSP error = failed.at(0).at(1).value<HTTPErrorSP>();
    QVERIFY(error);
    QCOMPARE(error->message(), QStringLiteral("无权访问"));
    QCOMPARE(reset.count(), 0);
    QCOMPARE(displayTexts(model), before);
    QVERIFY(!model.isLoading());

    // Once the server answers again, the list loads as before.
    _server.admin(QStringLiteral("fault/clear"));
    QVERIFY(loadAndWait(model));
    QCOMPARE(displayTexts(model), before);
}

QTEST_MAIN(TestCircleListModel)
#include "tst_circlelistmodel.moc"
