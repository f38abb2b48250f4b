#include "FileSyncerQueue.h"
#include "FormatHelpers.h"
#include "ItemDataRoles.h"
#include "LogCapture.h"
#include "MetaTypes.h"
#include "PaintCounter.h"
#include "PaintPacer.h"
#include "PendingSyncNode.h"
#include "SyncDetailDelegate.h"
#include "SyncDetailModel.h"
#include "SyncFolderFixture.h"
#include "SyncProgressBarDelegate.h"
#include "SyncTableView.h"
#include "SyncingDelegate.h"
#include "SyncingModel.h"
#include "TransferFigures.h"
#include "UserDatabase.h"
#include "WidgetPixels.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

FileSyncLog logRecord(const QString &itemPath, int state, const QString &error = QString(), quint32 time = 0)
{
    FileSyncLog log;
    log.item_path = itemPath;
    log.state = state;
    log.error_desc = error;
    log.sync_timestamp = time;
    return log;
}

QStringList progressPaths()
{
    QStringList paths;
    for (const FSNode &node : UserDatabase().getSyncFiles())
        paths << node.item_path;
    paths.sort();
    return paths;
}

QStringList shownIds(const SyncDetailModel &model)
{
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids << model.index(row, 1).data(ItemDataRole::SyncLogId).toString();
    return ids;
}

QStringList shownNames(const SyncingModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.index(row, 1).data().toString();
    return names;
}

// Each row's name, progress, speed and size as the list shows them.
QStringList shownRows(const SyncingModel &model)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList cells;
        for (int column = 1; column < model.columnCount(); ++column)
            cells << model.index(row, column).data().toString();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

} // namespace

// The sync page's lists: the log and conflict lists read from the sync log, and the pending
// list, which follows the sync relay's reports between reloads of the progress table.
class TestSyncLists : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void filterCodes_data();
    void filterCodes();
    void newestFirstAndLogAtRow();
    void clearLogsKeepsConflicts();
    void logDisplayAndToolTip();
    void tableColumns();
    void logResultColours();
    void selectedRowReadable_data();
    void selectedRowReadable();

    void pendingDisplayAndProgress_data();
    void pendingDisplayAndProgress();
    void countsEdgeCases();
    void reportsWithoutNewBytesChangeNothing();
    void sampledSpeedIsMeasured();
    void newIdSamePathRule_data();
    void newIdSamePathRule();
    void finishedItemRemovesOwnPrefixOnly_data();
    void finishedItemRemovesOwnPrefixOnly();
    void workerThreadReportsApplyInOrder();
    void followsTheNewLoginsRelay();
    void progressBarOnlyOnceBytesMoved();
    void reloadChangesOnlyWhatDiffers_data();
    void reloadChangesOnlyWhatDiffers();
    void burstOfTableChangesIsReadTogether();
    void listRepaintsAFewTimesASecond();
    void paintsHeldLetGoAtTheUsersInput_data();
    void paintsHeldLetGoAtTheUsersInput();

private:
    std::unique_ptr<SyncFolderFixture> _sync;
    std::unique_ptr<FileSyncerQueue> _relay;
};

void TestSyncLists::initTestCase()
{
    gAppRegisterMetaTypes();
}

void TestSyncLists::init()
{
    _sync = std::make_unique<SyncFolderFixture>();
    QVERIFY(_sync->isValid());
    _sync->activate();
    _relay = std::make_unique<FileSyncerQueue>();
    _sync->session().setFileSyncerQueue(_relay.get());
}

void TestSyncLists::cleanup()
{
    _sync.reset();
    _relay.reset();
}

void TestSyncLists::filterCodes_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("all") << 17 << QStringList{R"(\failed)", R"(\ok)"};
    QTest::newRow("successes") << 1 << QStringList{R"(\ok)"};
    QTest::newRow("failures") << 16 << QStringList{R"(\failed)"};
    QTest::newRow("conflicts") << 14 << QStringList{R"(\c8)", R"(\c4)", R"(\c2)"};
    QTest::newRow("unknown code") << 2 << QStringList{};
}

void TestSyncLists::filterCodes()
{
    QFETCH(int, filter);
    QFETCH(QStringList, paths);
    UserDatabase database;
    for (const FileSyncLog &log : {logRecord(R"(\ok)", 1), logRecord(R"(\c2)", 2), logRecord(R"(\c4)", 4),
                                   logRecord(R"(\c8)", 8), logRecord(R"(\failed)", 16, "x")})
        QVERIFY(database.insertFileSyncLog(log));
    LogCapture log;
    SyncDetailModel model(17);
    model.reloadWithFilter(filter);
    QStringList shown;
    for (int row = 0; row < model.rowCount(); ++row)
        shown << model.index(row, 1).data().toString();
    QCOMPARE(shown, paths);
    QCOMPARE(model.filter(), filter);
    // The database refuses an unknown code silently; the list says why it stays empty.
    QCOMPARE(log.contains(QStringLiteral("unknown sync log filter 2")), filter == 2);
}

void TestSyncLists::newestFirstAndLogAtRow()
{
    UserDatabase database;
    for (const QString &path : {R"(\one)", R"(\two)", R"(\three)"})
        QVERIFY(database.insertFileSyncLog(logRecord(path, 1)));
    SyncDetailModel model(17);
    QCOMPARE(model.rowCount(), 3);
    const QStringList ids = shownIds(model);
    QVERIFY(ids.at(0).toInt() > ids.at(1).toInt() && ids.at(1).toInt() > ids.at(2).toInt());
    QCOMPARE(model.logAtRow(0).item_path, QStringLiteral(R"(\three)"));
    QCOMPARE(model.logAtRow(0).id, ids.at(0).toInt());
    QCOMPARE(model.logAtRow(2).item_path, QStringLiteral(R"(\one)"));
    // A row out of range gives an empty record, not another row's.
    LogCapture log;
    QCOMPARE(model.logAtRow(3).id, 0);
    QVERIFY(log.contains(QStringLiteral("no sync log record at row 3")));

    // Between loads the list does not follow the table.
    QVERIFY(database.insertFileSyncLog(logRecord(R"(\four)", 16)));
    QCOMPARE(model.rowCount(), 3);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.reLoadData();
    QCOMPARE(resets.count(), 1);
    QCOMPARE(model.logAtRow(0).item_path, QStringLiteral(R"(\four)"));
}

void TestSyncLists::clearLogsKeepsConflicts()
{
    UserDatabase database;
    for (const FileSyncLog &log : {logRecord(R"(\ok)", 1), logRecord(R"(\c2)", 2), logRecord(R"(\bad)", 16, "x"),
                                   logRecord(R"(\c4)", 4), logRecord(R"(\c8)", 8)})
        QVERIFY(database.insertFileSyncLog(log));
    SyncDetailModel logs(17);
    SyncDetailModel conflicts(14);
    const QStringList conflictIds = shownIds(conflicts);
    QCOMPARE(conflictIds.size(), 3);
    logs.clearLogs();
    QCOMPARE(logs.rowCount(), 0);
    for (int filter : {1, 16})
        QCOMPARE(SyncDetailModel(filter).rowCount(), 0);
    conflicts.reLoadData();
    QCOMPARE(shownIds(conflicts), conflictIds);
}

void TestSyncLists::logDisplayAndToolTip()
{
    UserDatabase database;
    QVERIFY(database.insertFileSyncLog(logRecord(R"(\docs\2024\plan.txt )", 16, "磁盘已满", 0)));
    QVERIFY(database.insertFileSyncLog(logRecord(R"(\top.txt)", 1, QString(), 1700000000)));
    SyncDetailModel model(17);
    const QString syncDir = _sync->syncDir();

    // Newest first: the success, then the failure.
    QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral(R"(\top.txt)"));
    QCOMPARE(model.index(0, 1).data(Qt::ToolTipRole).toString(), QDir::toNativeSeparators(syncDir + "/top.txt"));
    QCOMPARE(model.index(0, 4).data().toString(), QStringLiteral("成功"));
    QCOMPARE(model.index(0, 3).data().toString(),
             QDateTime::fromSecsSinceEpoch(1700000000).toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")));

    // The stored path is trimmed for the cell (the delegate cuts it to the name); the tool tip
    // is the local path.
    QCOMPARE(model.index(1, 1).data().toString(), QStringLiteral(R"(\docs\2024\plan.txt)"));
    QCOMPARE(model.index(1, 1).data(Qt::ToolTipRole).toString(),
             QDir::toNativeSeparators(syncDir + "/docs/2024/plan.txt "));
    QCOMPARE(model.index(1, 2).data().toString(), QStringLiteral("磁盘已满"));
    QCOMPARE(model.index(1, 2).data(Qt::ToolTipRole).toString(), QStringLiteral("磁盘已满"));
    QCOMPARE(model.index(1, 4).data().toString(), QStringLiteral("失败"));
    QCOMPARE(model.index(1, 3).data().toString(),
             QDateTime::fromSecsSinceEpoch(0).toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")));
    QCOMPARE(model.index(1, 1).data(Qt::TextAlignmentRole).toInt(), 0x81);
    QCOMPARE(model.index(1, 3).data(Qt::TextAlignmentRole).toInt(), 0x84);

    // The conflict list offers its action in every row.
    model.reloadWithFilter(14);
    QVERIFY(database.insertFileSyncLog(logRecord(R"(\c.txt)", 4)));
    model.reLoadData();
    QCOMPARE(model.index(0, 4).data().toString(), QStringLiteral("处理"));

    // A path that would leave the sync folder gets no tool tip.
    QVERIFY(database.insertFileSyncLog(logRecord(R"(\..\outside)", 8)));
    model.reLoadData();
    QVERIFY(!model.index(0, 1).data(Qt::ToolTipRole).isValid());
}

void TestSyncLists::tableColumns()
{
    // As the sync page has them: no frame, no row header.
    SyncTableView view;
    view.setFrameShape(QFrame::NoFrame);
    view.verticalHeader()->hide();
    SyncDetailModel model(17);
    view.setModel(&model);
    view.resize(1000, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QHeaderView *header = view.horizontalHeader();
    QCOMPARE((QList<int>{header->sectionSize(0), header->sectionSize(1), header->sectionSize(2),
                         header->sectionSize(3), header->sectionSize(4)}),
             (QList<int>{30, 480, 250, 160, 80}));
    QVERIFY(!header->sectionsClickable());
    QCOMPARE(header->sectionResizeMode(1), QHeaderView::Fixed);
}

void TestSyncLists::logResultColours()
{
    UserDatabase database;
    QVERIFY(database.insertFileSyncLog(logRecord(R"(\ok.txt)", 1)));
    QVERIFY(database.insertFileSyncLog(logRecord(R"(\bad.txt)", 16, "x")));
    QVERIFY(database.insertFileSyncLog(logRecord(R"(\both.txt)", 2)));
    SyncTableView view;
    view.verticalHeader()->setDefaultSectionSize(40);
    SyncDetailDelegate delegate;
    view.setItemDelegate(&delegate);
    view.resize(1000, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Which colours the result cell of a row shows.
    auto resultColours = [&](int row) {
        const QImage image = view.viewport()->grab().toImage();
        const QRect cell = view.visualRect(view.model()->index(row, 4));
        QSet<QString> found;
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            for (int x = cell.left(); x <= cell.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                for (const char *name : {"#078e0e", "#da1259", "#1f64ba"}) {
                    const QColor wanted{QLatin1String(name)};
                    if (qAbs(pixel.red() - wanted.red()) + qAbs(pixel.green() - wanted.green())
                            + qAbs(pixel.blue() - wanted.blue()) < 40)
                        found.insert(QLatin1String(name));
                }
            }
        }
        return found;
    };
    SyncDetailModel logs(17);
    view.setModel(&logs);
    QCOMPARE(resultColours(0), QSet<QString>{"#da1259"});
    QCOMPARE(resultColours(1), QSet<QString>{"#078e0e"});
    // The conflict list's action is a blue link.
    SyncDetailModel conflicts(14);
    view.setModel(&conflicts);
    QCOMPARE(resultColours(0), QSet<QString>{"#1f64ba"});
}

void TestSyncLists::selectedRowReadable_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<int>("state");
    QTest::newRow("同步冲突") << 14 << 4;
    QTest::newRow("同步完成, a failure") << 17 << 16;
}

// A selected row keeps the texts of the list readable: the blue error text, the name and the
// conflict list's link stand on the light selection, not on a blue one.
void TestSyncLists::selectedRowReadable()
{
    QFETCH(int, filter);
    QFETCH(int, state);
    UserDatabase database;
    QVERIFY(database.insertFileSyncLog(logRecord(R"(\两边都改了的报告.docx)", state, "本地和服务器都已修改")));
    SyncTableView view;
    view.verticalHeader()->setDefaultSectionSize(40);
    SyncDetailDelegate delegate;
    view.setItemDelegate(&delegate);
    SyncDetailModel model(filter);
    view.setModel(&model);
    view.resize(1000, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(model.rowCount(), 1);
    view.selectRow(0);
    QVERIFY(view.selectionModel()->isRowSelected(0, QModelIndex()));

    const QImage image = view.viewport()->grab().toImage();
    const QColor blue(QStringLiteral("#1f64ba"));
    QList<int> texts{1, 2}; // the name and the error text
    if (filter == 14)
        texts << 4; // 处理
    for (int column : qAsConst(texts)) {
        const QRect cell = view.visualRect(model.index(0, column));
        const QColor background = gTestCommonestColour(image, cell);
        // The text's colour: the pixel that stands out most from the background.
        double contrast = 1.0;
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            for (int x = cell.left(); x <= cell.right(); ++x)
                contrast = qMax(contrast, gTestContrast(background, image.pixelColor(x, y)));
        }
        QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("column %1: %2 on %3").arg(column).arg(contrast).arg(background.name())));
        if (column != 1)
            QVERIFY(gTestPixelsNear(image, cell, blue) > 0);
    }
}

void TestSyncLists::pendingDisplayAndProgress_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("transferred");
    QTest::addColumn<double>("progress");
    QTest::newRow("empty file") << qint64(0) << qint64(0) << 0.0;
    QTest::newRow("50 B, 25 done") << qint64(50) << qint64(25) << 50.0;
    QTest::newRow("1000 B, 999 done") << qint64(1000) << qint64(999) << 99.9;
    QTest::newRow("above the size") << qint64(1000) << qint64(4000) << 100.0;
}

void TestSyncLists::pendingDisplayAndProgress()
{
    QFETCH(qint64, size);
    QFETCH(qint64, transferred);
    QFETCH(double, progress);
    QVERIFY(UserDatabase().insertFileSyncer(pendingNode("n1", R"(\docs\ plan.txt )", 1, size, transferred)));
    SyncingModel model;
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("plan.txt"));
    QCOMPARE(model.index(0, 1).data(Qt::ToolTipRole).toString(),
             QDir::toNativeSeparators(_sync->syncDir() + "/docs/ plan.txt "));
    QCOMPARE(model.index(0, 2).data().toDouble(), progress);
    QCOMPARE(model.index(0, 3).data().toUInt(), 0u);
    QCOMPARE(model.index(0, 4).data().toString(), gAppFormatFileSize(size, false, 2));
    QVERIFY(!model.index(1, 1).data().isValid());
}

void TestSyncLists::countsEdgeCases()
{
    {
        // An empty table: no rows, and a reload announces nothing.
        SyncingModel empty;
        QSignalSpy syncing(&empty, &SyncingModel::fileSyncing);
        empty.updateQueueDataSlot();
        QCOMPARE(empty.pendingCount(), 0);
        QCOMPARE(syncing.count(), 0);
    }
    UserDatabase database;
    QVERIFY(database.insertFileSyncer(pendingNode("w1", R"(\waiting1)", 0, 10, 0)));
    QVERIFY(database.insertFileSyncer(pendingNode("r1", R"(\running)", 1, 10, 5)));
    QVERIFY(database.insertFileSyncer(pendingNode("w2", R"(\waiting2)", 0, 10, 0)));
    SyncingModel model;
    // Running and paused rows come first.
    QCOMPARE(shownNames(model), (QStringList{"running", "waiting1", "waiting2"}));
    QCOMPARE(model.peakCount(), 3);

    QSignalSpy syncing(&model, &SyncingModel::fileSyncing);
    QSignalSpy changed(&model, &SyncingModel::taskInQueueChanged);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    model.taskStateChanged(pendingNode("n1", R"(\new1)", 1, 10, 1));
    model.taskStateChanged(pendingNode("n2", R"(\new2)", 1, 10, 1));
    QCOMPARE(shownNames(model).mid(3), (QStringList{"new1", "new2"}));
    QCOMPARE(model.pendingCount(), 5);
    QCOMPARE(model.peakCount(), 5);
    QCOMPARE(syncing.count(), 2);
    QCOMPARE(changed.count(), 0);

    // A finished report for an id the list does not hold changes and announces nothing.
    syncing.clear();
    model.taskStateChanged(pendingNode("unknown", R"(\running)", 3, 10, 10));
    QCOMPARE(model.pendingCount(), 5);
    QCOMPARE(syncing.count(), 0);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(progressPaths().size(), 3);

    // A reload reads the table again; the peak stays.
    QVERIFY(database.removeFileSyncerById("w1"));
    QVERIFY(database.removeFileSyncerById("w2"));
    model.updateQueueDataSlot();
    QCOMPARE(model.pendingCount(), 1);
    QCOMPARE(model.peakCount(), 5);
    QCOMPARE(syncing.count(), 1);

    // The last row done: its records go, and with no rows left nothing announces syncing.
    removed.clear();
    model.taskStateChanged(pendingNode("r1", R"(\running)", 3, 10, 10));
    QCOMPARE(model.pendingCount(), 0);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(syncing.count(), 1);
    QVERIFY(progressPaths().isEmpty());
}

void TestSyncLists::reportsWithoutNewBytesChangeNothing()
{
    SyncingModel model;
    model.taskStateChanged(pendingNode("n1", R"(\a.bin)", 1, 1000, 100));
    QSignalSpy dataChanged(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy changed(&model, &SyncingModel::taskInQueueChanged);
    // Paused, with no new bytes: announced (as it came) but not stored.
    model.taskStateChanged(pendingNode("n1", R"(\a.bin)", 2, 1000, 100));
    QCOMPARE(dataChanged.count(), 1);
    QCOMPARE(dataChanged.at(0).at(0).toModelIndex(), model.index(0, 0));
    QCOMPARE(dataChanged.at(0).at(1).toModelIndex(), model.index(0, 4));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<FSNode>().state, 2);
    QCOMPARE(model.index(0, 2).data().toDouble(), 10.0);
    QCOMPARE(model.index(0, 3).data().toUInt(), 0u);
}

void TestSyncLists::sampledSpeedIsMeasured()
{
    SyncingModel model;
    QSignalSpy changed(&model, &SyncingModel::taskInQueueChanged);
    model.taskStateChanged(pendingNode("n1", R"(\a.bin)", 1, 1 << 20, 1000));
    const quint32 appended = static_cast<quint32>(QDateTime::currentSecsSinceEpoch());
    // Reports with growing bytes: at most one sample a second, each measured from the bytes
    // moved since the row's last sample.
    qint64 bytes = 1000;
    FSNode sampled;
    auto reportUntilSampled = [&] {
        if (sampled.speed == 0) {
            bytes += 2000;
            model.taskStateChanged(pendingNode("n1", R"(\a.bin)", 1, 1 << 20, bytes));
            sampled = changed.last().at(0).value<FSNode>();
        }
        return sampled.speed != 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(reportUntilSampled(), 10000);
    QVERIFY(sampled.speed_time >= appended);
    TransferSpeedSample expected{1000, 0, 0};
    QVERIFY(gAppTakeSpeedSample(expected, bytes, sampled.speed_time));
    QCOMPARE(sampled.speed, expected.speed);
    QCOMPARE(model.index(0, 3).data().toUInt(), expected.speed);
    QCOMPARE(model.index(0, 2).data().toDouble(), bytes / ((1 << 20) / 100.0));

    // Another report within the sample's second changes nothing (tried again should the
    // clock turn in between).
    for (int attempt = 0; attempt < 5; ++attempt) {
        const quint32 second = static_cast<quint32>(QDateTime::currentSecsSinceEpoch());
        const FSNode before = changed.last().at(0).value<FSNode>();
        if (second != before.speed_time) {
            bytes += 2000;
            model.taskStateChanged(pendingNode("n1", R"(\a.bin)", 1, 1 << 20, bytes));
            continue;
        }
        model.taskStateChanged(pendingNode("n1", R"(\a.bin)", 1, 1 << 20, bytes + 5000));
        if (static_cast<quint32>(QDateTime::currentSecsSinceEpoch()) != second)
            continue;
        QCOMPARE(changed.last().at(0).value<FSNode>().file_transferred, bytes + 5000);
        QCOMPARE(model.index(0, 3).data().toUInt(), before.speed);
        QCOMPARE(model.index(0, 2).data().toDouble(), before.file_transferred / ((1 << 20) / 100.0));
        return;
    }
    QFAIL("no report landed within a sample's second");
}

void TestSyncLists::newIdSamePathRule_data()
{
    QTest::addColumn<qint64>("transferred");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("more bytes") << qint64(600) << true;
    QTest::newRow("as many bytes") << qint64(500) << false;
    QTest::newRow("fewer bytes") << qint64(100) << false;
}

void TestSyncLists::newIdSamePathRule()
{
    QFETCH(qint64, transferred);
    QFETCH(bool, replaced);
    SyncingModel model;
    model.taskStateChanged(pendingNode("old", R"(\a.bin)", 1, 1000, 500));
    model.taskStateChanged(pendingNode("other", R"(\b.bin)", 1, 1000, 0));
    QSignalSpy dataChanged(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    FSNode restarted = pendingNode("new", R"(\a.bin)", 1, 1000, transferred);
    restarted.speed = 777;
    model.taskStateChanged(restarted);
    QCOMPARE(model.pendingCount(), 2);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(dataChanged.count(), replaced ? 1 : 0);
    // Taken over as it came, speed and id included: the new id now names the row.
    QCOMPARE(model.index(0, 2).data().toDouble(), replaced ? 60.0 : 50.0);
    QCOMPARE(model.index(0, 3).data().toUInt(), replaced ? 777u : 0u);
    model.taskStateChanged(pendingNode(replaced ? "new" : "old", R"(\a.bin)", 3, 1000, 1000));
    QCOMPARE(shownNames(model), QStringList{"b.bin"});
}

void TestSyncLists::finishedItemRemovesOwnPrefixOnly_data()
{
    QTest::addColumn<QString>("finished");
    QTest::addColumn<QStringList>("remaining");
    const QStringList all{R"(\A_B\c)", R"(\a%b)", R"(\a_b)", R"(\a_b\c)", R"(\axb\c)"};
    QTest::newRow("underscore is no wildcard")
        << R"(\a_b)" << QStringList{R"(\A_B\c)", R"(\a%b)", R"(\axb\c)"};
    QTest::newRow("percent is no wildcard") << R"(\a%b)" << QStringList{R"(\A_B\c)", R"(\a_b)", R"(\a_b\c)", R"(\axb\c)"};
    QTest::newRow("a file inside") << R"(\a_b\c)" << QStringList{R"(\A_B\c)", R"(\a%b)", R"(\a_b)", R"(\axb\c)"};
}

void TestSyncLists::finishedItemRemovesOwnPrefixOnly()
{
    QFETCH(QString, finished);
    QFETCH(QStringList, remaining);
    UserDatabase database;
    int number = 0;
    for (const QString &path : {R"(\A_B\c)", R"(\a%b)", R"(\a_b)", R"(\a_b\c)", R"(\axb\c)"})
        QVERIFY(database.insertFileSyncer(pendingNode(QStringLiteral("id%1").arg(++number), path, 0, 10, 0)));
    SyncingModel model;
    QCOMPARE(model.pendingCount(), 5);
    const QString id = QStringLiteral("id%1").arg(
        QStringList{R"(\A_B\c)", R"(\a%b)", R"(\a_b)", R"(\a_b\c)", R"(\axb\c)"}.indexOf(finished) + 1);
    model.taskStateChanged(pendingNode(id, finished, 3, 10, 10));
    QCOMPARE(progressPaths(), remaining);
    // The list loses the one row; rows under it go at the next reload.
    QCOMPARE(model.pendingCount(), 4);
}

void TestSyncLists::workerThreadReportsApplyInOrder()
{
    SyncingModel model;
    QSet<QThread *> threads;
    int applied = 0;
    connect(&model, &SyncingModel::fileSyncing, this, [&] {
        threads.insert(QThread::currentThread());
        ++applied;
    }, Qt::DirectConnection);
    // The remote-change worker reports through the relay of the GUI thread: 5 items, 10 rounds
    // of growing bytes, the last round finishing every other item.
    FileSyncerQueue *relay = _relay.get();
    std::unique_ptr<QThread> worker(QThread::create([relay] {
        for (int round = 1; round <= 10; ++round) {
            for (int item = 0; item < 5; ++item) {
                const int state = round == 10 && item % 2 == 0 ? 3 : 1;
                emit relay->queueStateChanged(
                    pendingNode(QStringLiteral("id%1").arg(item), QStringLiteral(R"(\f%1)").arg(item), state, 1000,
                                round * 10));
            }
        }
    }));
    worker->start();
    QVERIFY(worker->wait(30000));
    // Every report is applied (rows remain throughout, so each announces syncing).
    QTRY_COMPARE_WITH_TIMEOUT(applied, 50, 30000);
    QCOMPARE(shownNames(model), (QStringList{"f1", "f3"}));
    QCOMPARE(threads, QSet<QThread *>{thread()});
}

void TestSyncLists::followsTheNewLoginsRelay()
{
    SyncingModel model;
    QSignalSpy changed(&model, &SyncingModel::taskInQueueChanged);
    emit _relay->queueStateChanged(pendingNode("n1", R"(\first.txt)", 1, 10, 1));
    QCOMPARE(shownNames(model), QStringList{"first.txt"});

    // A new login (or a moved sync folder) comes with a new relay and a database of its own.
    SyncFolderFixture next;
    QVERIFY(next.isValid());
    next.activate();
    FileSyncerQueue nextRelay;
    next.session().setFileSyncerQueue(&nextRelay);
    QVERIFY(UserDatabase().insertFileSyncer(pendingNode("s1", R"(\stored.txt)", 0, 10, 0)));
    model.connectSyncerQueue();
    QCOMPARE(shownNames(model), QStringList{"stored.txt"});
    emit nextRelay.queueStateChanged(pendingNode("n2", R"(\second.txt)", 1, 10, 1));
    QCOMPARE(shownNames(model), (QStringList{"stored.txt", "second.txt"}));
    // The old login's relay is heard no more.
    emit _relay->queueStateChanged(pendingNode("n3", R"(\old.txt)", 1, 10, 1));
    QCOMPARE(model.pendingCount(), 2);

    // Following the same relay again connects nothing twice.
    model.connectSyncerQueue();
    QCOMPARE(model.pendingCount(), 2);
    changed.clear();
    emit nextRelay.queueStateChanged(pendingNode("n2", R"(\second.txt)", 1, 10, 2));
    QCOMPARE(changed.count(), 1);
    // The table is read once: the reported row it lacks goes.
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    emit nextRelay.updateQueueData();
    QCOMPARE(removed.count(), 1);
    QCOMPARE(shownNames(model), QStringList{"stored.txt"});

    // Signed out: nothing to follow, said so, and the rows stay as they are.
    next.session().setFileSyncerQueue(nullptr);
    LogCapture log;
    model.connectSyncerQueue();
    QVERIFY(log.contains(QStringLiteral("no sync relay")));
    QCOMPARE(model.pendingCount(), 1);
    _sync->activate();
}

void TestSyncLists::progressBarOnlyOnceBytesMoved()
{
    UserDatabase database;
    QVERIFY(database.insertFileSyncer(pendingNode("r1", R"(\moving.bin)", 1, 1000, 400)));
    QVERIFY(database.insertFileSyncer(pendingNode("w1", R"(\waiting.bin)", 0, 1000, 0)));
    SyncTableView view;
    SyncingModel model;
    SyncingDelegate delegate;
    SyncProgressBarDelegate bar;
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    view.setItemDelegateForColumn(2, &bar);
    view.verticalHeader()->setDefaultSectionSize(40);
    view.resize(1000, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QImage image = view.viewport()->grab().toImage();
    const QColor border(QStringLiteral("#4384aa"));
    auto hasBorderPixel = [&](int row) {
        const QRect cell = view.visualRect(model.index(row, 2));
        // The bar is 200 px wide at the cell's right end, 12 px high in its middle.
        for (int x = cell.right() - 199; x <= cell.right(); ++x) {
            if (image.pixelColor(x, cell.center().y() - 6) == border || image.pixelColor(x, cell.center().y() - 5) == border)
                return true;
        }
        return false;
    };
    QVERIFY(hasBorderPixel(0));
    QVERIFY(!hasBorderPixel(1));
}

void TestSyncLists::reloadChangesOnlyWhatDiffers_data()
{
    // The table's rows ("id state bytes", written in this order) after the change; how often
    // the list then announces changed rows, inserted ones, removed ones and a new order.
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QList<int>>("announced");
    QTest::newRow("nothing changed") << QStringList{"r1 1 5", "w1 0 0", "w2 0 0", "w3 0 0"} << QList<int>{0, 0, 0, 0};
    QTest::newRow("bytes moved") << QStringList{"r1 1 7", "w1 0 0", "w2 0 0", "w3 0 0"} << QList<int>{1, 0, 0, 0};
    QTest::newRow("the first and the last gone") << QStringList{"w1 0 0", "w2 0 0"} << QList<int>{0, 0, 2, 0};
    QTest::newRow("new rows") << QStringList{"r1 1 5", "w1 0 0", "w2 0 0", "w3 0 0", "w4 0 0", "w5 0 0"}
                              << QList<int>{0, 1, 0, 0};
    // Running rows come first: the one that started moves up.
    QTest::newRow("a waiting item started") << QStringList{"r1 1 5", "w1 0 0", "w2 0 0", "w3 1 0"}
                                            << QList<int>{1, 0, 0, 1};
    QTest::newRow("all at once") << QStringList{"w1 0 0", "w2 1 3", "w4 0 0"} << QList<int>{1, 1, 2, 1};
}

// A reload leaves the list as a list read afresh would be, but changes only the rows that
// differ: the view keeps the user's place (a selected row stays selected) and is never reset.
void TestSyncLists::reloadChangesOnlyWhatDiffers()
{
    QFETCH(QStringList, after);
    QFETCH(QList<int>, announced);
    const auto writeTable = [](const QStringList &rows) {
        UserDatabase database;
        QVERIFY(database.clearSyncer());
        for (const QString &row : rows) {
            const QStringList fields = row.split(QLatin1Char(' '));
            QVERIFY(database.insertFileSyncer(pendingNode(fields.at(0), QStringLiteral("\\%1.bin").arg(fields.at(0)),
                                                          fields.at(1).toInt(), 100, fields.at(2).toLongLong())));
        }
    };
    writeTable({"r1 1 5", "w1 0 0", "w2 0 0", "w3 0 0"});
    SyncingModel model;
    const QPersistentModelIndex selected = model.index(2, 1);
    QCOMPARE(selected.data().toString(), QStringLiteral("w2.bin"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reordered(&model, &QAbstractItemModel::layoutChanged);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

    writeTable(after);
    model.reloadQueue();
    const SyncingModel afresh;
    QCOMPARE(shownRows(model), shownRows(afresh));
    QCOMPARE((QList<int>{changed.count(), inserted.count(), removed.count(), reordered.count()}), announced);
    QCOMPARE(resets.count(), 0);
    QCOMPARE(selected.row(), shownNames(model).indexOf(QStringLiteral("w2.bin")));
}

// The sync says the table changed after every batch it commits: the first word of a burst is
// read at once, the rest together a moment later. The reports of single items meanwhile
// reach their rows at once.
void TestSyncLists::burstOfTableChangesIsReadTogether()
{
    UserDatabase database;
    QVERIFY(database.insertFileSyncer(pendingNode("r1", R"(\running.bin)", 1, 10000, 0)));
    SyncingModel model;
    QSignalSpy syncing(&model, &SyncingModel::fileSyncing);
    QSignalSpy reported(&model, &SyncingModel::taskInQueueChanged);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    for (int batch = 1; batch <= 50; ++batch) {
        QVERIFY(database.insertFileSyncer(
            pendingNode(QStringLiteral("w%1").arg(batch), QStringLiteral("\\waiting %1.bin").arg(batch), 0, 10, 0)));
        emit _relay->updateQueueData();
        emit _relay->queueStateChanged(pendingNode("r1", R"(\running.bin)", 1, 10000, batch * 100));
        QCOMPARE(reported.count(), batch);
        QCOMPARE(changed.count(), batch);
    }
    QCOMPARE(model.pendingCount(), 2);
    QCOMPARE(inserted.count(), 1);
    syncing.clear();
    QTRY_COMPARE_WITH_TIMEOUT(model.pendingCount(), 51, 5000);
    QCOMPARE(shownNames(model), shownNames(SyncingModel()));
    QCOMPARE(inserted.count(), 2);
    QCOMPARE(syncing.count(), 1);
    QCOMPARE(resets.count(), 0);
}

// A list that changes hundreds of times a second (a sync ending as many items) is painted a
// few times a second, and once more after its last change.
void TestSyncLists::listRepaintsAFewTimesASecond()
{
    UserDatabase database;
    for (int item = 0; item < 20; ++item)
        QVERIFY(database.insertFileSyncer(
            pendingNode(QStringLiteral("w%1").arg(item), QStringLiteral("\\file %1.bin").arg(item), 0, 1000, 0)));
    SyncTableView view;
    SyncingModel model;
    view.setModel(&model);
    view.resize(1000, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    PaintCounter painted(view.viewport());

    QElapsedTimer clock;
    clock.start();
    for (int item = 0; item < 20; ++item) {
        // The first row shown moves its bytes, then ends.
        for (int bytes = 100; bytes <= 1000; bytes += 100) {
            model.taskStateChanged(pendingNode(QStringLiteral("w%1").arg(item), QStringLiteral("\\file %1.bin").arg(item),
                                               bytes < 1000 ? 1 : 3, 1000, bytes));
            QCoreApplication::processEvents();
            QTest::qSleep(2);
        }
    }
    const qint64 elapsedMs = clock.elapsed();
    QCOMPARE(model.pendingCount(), 0);
    QVERIFY2(painted.count() <= 2 + elapsedMs / 250,
             qPrintable(QStringLiteral("%1 paints in %2 ms").arg(painted.count()).arg(elapsedMs)));
    // The hold ends with the interval: the last change is painted.
    QTRY_VERIFY_WITH_TIMEOUT(view.viewport()->updatesEnabled(), 2000);
}

// Holding a widget's repaints never keeps the user waiting: input lets go of a hold at once.
void TestSyncLists::paintsHeldLetGoAtTheUsersInput_data()
{
    QTest::addColumn<int>("input");
    QTest::newRow("mouse move") << int(QEvent::MouseMove);
    QTest::newRow("wheel") << int(QEvent::Wheel);
    QTest::newRow("key press") << int(QEvent::KeyPress);
}

void TestSyncLists::paintsHeldLetGoAtTheUsersInput()
{
    QFETCH(int, input);
    QWidget widget;
    // An interval no test run outlasts: a change after the first paint is held for sure.
    PaintPacer pacer(&widget, 3600 * 1000);
    widget.resize(200, 100);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    PaintCounter painted(&widget);
    widget.update();
    QTRY_VERIFY(painted.count() > 0);
    pacer.changeComing();
    QVERIFY(!widget.updatesEnabled());
    switch (QEvent::Type(input)) {
    case QEvent::MouseMove:
        QTest::mouseMove(&widget, QPoint(50, 50));
        break;
    case QEvent::Wheel: {
        QWheelEvent wheel(QPointF(50, 50), QPointF(widget.mapToGlobal(QPoint(50, 50))), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&widget, &wheel);
        break;
    }
    default:
        QTest::keyClick(&widget, Qt::Key_Down);
    }
    QVERIFY(widget.updatesEnabled());
    // For a while after the input, changes are painted as they come.
    pacer.changeComing();
    QVERIFY(widget.updatesEnabled());
}

QTEST_MAIN(TestSyncLists)
#include "tst_synclists.moc"
