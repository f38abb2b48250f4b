/*
 * Loads RecycleResourceModel and runs its operations against two servers: _server, which keeps
 * real bins and can be told to fail or delay through admin("fault"), and _wire, which records
 * requests and returns canned listings. A typical test prepares the bin or the canned answer,
 * loads the model with loadAndWait(), attaches spies, and then acts and waits for a signal.
 * Restore and delete depend on that earlier load, because the model takes the disk from it. Faults
 * are set after the first load, so that only the step under test meets them.
 */
#include "DialogAutoAnswer.h"
#include "FormatHelpers.h"
#include "ItemDataRoles.h"
#include "RecycleBinTestKit.h"
#include "TestHttpServer.h"

#include <QAbstractItemModelTester>
#include <QJsonDocument>
#include <QPixmap>

// The recycle bin model: what it asks the server for each load and operation, the rows and
// roles of a bin, the outcome texts of the operations, and failed listings.
class TestRecycleResourceModel : public QObject, protected RecycleBinTestKit
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void requestOnTheWire_data();
    void requestOnTheWire();
    void listsTheUsersDisks();
    void rowOfABinItem_data();
    void rowOfABinItem();
    void rolesOfABinItem();
    void foldersFirstEachInNameOrder();
    void operationOutcome_data();
    void operationOutcome();
    void restoreAndDeleteOnTheServer();
    void operationAndListingBothAnswered_data();
    void operationAndListingBothAnswered();
    void failedListing_data();
    void failedListing();

private:
    // Points the client at the in-process server, which answers the bin path with items.
    void answerBinWith(const QVariantList &items);

    // Used where the exact request or a hand-made listing matters; tests that need bins that
    // really change stay with _server.
    TestHttpServer _wire;
};

namespace {

// Builds one bin record as the server would send it, with an id derived from the name: "报告" gets
// "i-报告". Entries in more are inserted last, so they add keys or replace one of the four basic
// ones.
QVariantMap item(const QString &type, const QString &name, const QString &extension, const QVariantMap &more = {})
{
    QVariantMap result{{QStringLiteral("id"), QString(QStringLiteral("i-") + name)},
                       {QStringLiteral("type"), type},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("ext_type"), extension}};
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

} // namespace

void TestRecycleResourceModel::initTestCase()
{
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    QVERIFY(_wire.listen());
}

void TestRecycleResourceModel::init()
{
    beginTest();
    // Counts start at zero for each test, so an exact count such as one GET of the workspace list
    // holds whatever ran before.
    _server.resetRequestCounts();
}

void TestRecycleResourceModel::cleanup()
{
    endTest();
}

void TestRecycleResourceModel::cleanupTestCase()
{
    _server.stop();
}

// Only the bin of disk 55 gets this answer, so callers must load disk "55", and must do so after
// this call. The path is registered without a query, while the model's request adds disk_type.
void TestRecycleResourceModel::answerBinWith(const QVariantList &items)
{
    gAppSetServerHost(_wire.host());
    const QVariantMap reply{{QStringLiteral("result"), 200}, {QStringLiteral("recycle_bin_datas"), items}};
    _wire.setResponse(QStringLiteral("/pda/%1/recycle/55").arg(uid()).toUtf8(),
                      CannedResponse::json(QJsonDocument::fromVariant(reply).toJson()));
}

// "{uid}" in a target is a placeholder that the test replaces with the signed-in user's id before
// comparing.
void TestRecycleResourceModel::requestOnTheWire_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("diskKind");
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QString>("target");
    QTest::newRow("list of disks") << "load" << "" << QByteArray("GET") << "/pda/{uid}/recycle/workspace";
    // The disk kinds as numbers; any kind the client does not know asks as the own disk.
    QTest::newRow("own disk's bin") << "load" << "my_disk" << QByteArray("GET") << "/pda/{uid}/recycle/55?disk_type=0";
    QTest::newRow("department disk's bin") << "load" << "dept_disk" << QByteArray("GET")
                                           << "/pda/{uid}/recycle/55?disk_type=1";
    QTest::newRow("group disk's bin") << "load" << "lisan_disk" << QByteArray("GET")
                                      << "/pda/{uid}/recycle/55?disk_type=2";
    QTest::newRow("unknown kind") << "load" << "team_disk" << QByteArray("GET") << "/pda/{uid}/recycle/55?disk_type=0";
    // "-" stands for an empty kind. A really empty diskKind in a "load" row already means the list
    // of disks, which is loaded without any disk id.
    QTest::newRow("no kind") << "load" << "-" << QByteArray("GET") << "/pda/{uid}/recycle/55?disk_type=0";
    QTest::newRow("empty a bin") << "clear" << "" << QByteArray("DELETE") << "/pda/{uid}/recycle/delete/77";
    QTest::newRow("restore") << "restore" << "" << QByteArray("PUT") << "/pda/{uid}/recycle/55/i7";
    // Several ids travel in one request, joined by underscores: a, b and c become a_b_c.
    QTest::newRow("delete a, b, c") << "delete" << "" << QByteArray("DELETE") << "/pda/{uid}/recycle/delete/55/a_b_c";
}

// Restore and delete act in the bin loaded last (disk 55); emptying names its disk.
void TestRecycleResourceModel::requestOnTheWire()
{
    QFETCH(QString, action);
    QFETCH(QString, diskKind);
    QFETCH(QByteArray, verb);
    QFETCH(QString, target);
    gAppSetServerHost(_wire.host());
    RecycleResourceModel model;
    // Restore and delete are given item ids only, so a bin must be loaded first for the model to
    // know the disk. This load comes before the count and the spies below, which therefore see
    // nothing but the action itself.
    if (action != QLatin1String("load"))
        QVERIFY(loadAndWait(model, QStringLiteral("55"), QStringLiteral("dept_disk")));
    const int before = _wire.requestCount();

    QSignalSpy operations(&model, &RecycleResourceModel::recycleOperation);
    QSignalSpy finished(&model, &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    // An empty kind selects the list of disks, loaded with both id and kind empty; all other load
    // rows ask for disk 55.
    if (action == QLatin1String("load") && diskKind.isEmpty())
        model.load(8, QString(), QString());
    else if (action == QLatin1String("load"))
        model.load(8, QStringLiteral("55"), diskKind == QLatin1String("-") ? QString() : diskKind);
    else if (action == QLatin1String("clear"))
        model.clearRecycleBin(QStringLiteral("77"));
    else if (action == QLatin1String("restore"))
        model.restoreItem(QStringLiteral("i7"));
    else
        model.deleteItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});

    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    // Exactly one more request: an operation does not fetch the listing again before it reports
    // that it has finished.
    QCOMPARE(_wire.requestCount(), before + 1);
    const CapturedRequest request = _wire.requests().last();
    QCOMPARE(request.method, verb);
    QCOMPARE(QString::fromUtf8(request.target), QString(target).replace(QStringLiteral("{uid}"), uid()));
    // Everything the server needs is in the verb and the path, for PUT and DELETE too.
    QVERIFY(request.body.isEmpty());
    // Every finished operation reports its outcome, and the listeners hear of the finish too.
    QCOMPARE(operations.count(), action == QLatin1String("load") ? 0 : 1);
}

void TestRecycleResourceModel::listsTheUsersDisks()
{
    RecycleResourceModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(loadAndWait(model));
    QVERIFY(model.showsDisks());

    QStringList names;
    QStringList kinds;
    QList<bool> mayEmpty;
    // Disk names are percent-encoded in the records and have to be decoded before comparing; the
    // type and the permission are taken as they are.
    for (const QVariant &disk : model.disks()) {
        names << QUrl::fromPercentEncoding(disk.toMap().value(QStringLiteral("name")).toByteArray());
        kinds << disk.toMap().value(QStringLiteral("type")).toString();
        mayEmpty << disk.toMap().value(QStringLiteral("has_permission")).toBool();
    }
    QCOMPARE(names, (QStringList{QStringLiteral("我的云盘"), QStringLiteral("产品部"), QStringLiteral("读书会"),
                                 QStringLiteral("项目组")}));
    QCOMPARE(kinds, (QStringList{QStringLiteral("my_disk"), QStringLiteral("dept_disk"), QStringLiteral("lisan_disk"),
                                 QStringLiteral("lisan_disk")}));
    // The permission to empty a bin belongs to the first two disks only. operationOutcome() relies
    // on this when it uses 读书会 for the refusals that come from the server itself.
    QCOMPARE(mayEmpty, (QList<bool>{true, true, false, false}));
    QCOMPARE(_server.requestCount(QStringLiteral("GET /pda/{uid}/recycle/workspace")), 1);

    // One row per disk, drawn by the view: the rows themselves carry nothing.
    QCOMPARE(model.rowCount(), 4);
    for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::DecorationRole), ItemDataRole::CloudItemId,
                     ItemDataRole::CloudIsFolder})
        QVERIFY(!model.index(0, 0).data(role).isValid());
    QCOMPARE(model.columnCount(), 1);
    // A flat list must report no children under a valid index, or views and the model tester would
    // take the rows for a tree.
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);
}

void TestRecycleResourceModel::rowOfABinItem_data()
{
    QTest::addColumn<QVariantMap>("record");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("toolTip");

    const QString when = QStringLiteral("2015-03-04 05:06:07");
    const QVariantMap size{{QStringLiteral("size"), 2048}};
    // A folder's display text has no leading spaces, and as this record has no size the tool tip
    // leaves out the size line.
    QTest::newRow("folder") << item("folder", "设计稿", "", {{"update_timestamp", when}}) << true << "设计稿"
                            << "名称：设计稿\n修改日期：" + when;
    // A file with an extension is shown with two spaces in front and the extension joined by a
    // dot: "报告" and "docx" give "  报告.docx". Its 2048 bytes read 2K in the tool tip.
    QTest::newRow("file") << item("file", "报告", "docx", {{"size", 2048}, {"update_timestamp", when}}) << false
                          << "  报告.docx"
                          << "名称：报告.docx\n大小：2K\n修改日期：" + when;
    // The type must read "folder" exactly; an extension-less file shows its bare name, and its
    // tool tip a dot with nothing after it.
    QTest::newRow("\"Folder\" is a file") << item("Folder", "旧版", "", size) << false << "旧版"
                                          << "名称：旧版.\n大小：2K";
    // With both dates present update_timestamp wins; the 2001 value in time must not appear.
    QTest::newRow("update time before time")
        << item("file", "a", "txt", {{"size", 2048}, {"update_timestamp", when}, {"time", "2001-01-01"}}) << false
        << "  a.txt"
        << "名称：a.txt\n大小：2K\n修改日期：" + when;
    QTest::newRow("only time") << item("file", "a", "txt", {{"size", 2048}, {"time", "2001-01-01"}}) << false
                               << "  a.txt"
                               << "名称：a.txt\n大小：2K\n修改日期：2001-01-01";
    // What counts is that the key is present, not that it holds something: an empty
    // update_timestamp still produces the date line, with nothing after the colon. Records with
    // neither key have no such line.
    QTest::newRow("empty update time") << item("file", "a", "txt", {{"size", 2048}, {"update_timestamp", ""}}) << false
                                       << "  a.txt"
                                       << "名称：a.txt\n大小：2K\n修改日期：";
    // The display text keeps the markup characters unchanged, while the tool tip must escape them,
    // so that reading it back as plain text gives the same name.
    QTest::newRow("markup in the name") << item("file", "<b>x</b> & \"q\" 'y'", "txt", size) << false
                                        << "  <b>x</b> & \"q\" 'y'.txt"
                                        << "名称：<b>x</b> & \"q\" 'y'.txt\n大小：2K";
}

void TestRecycleResourceModel::rowOfABinItem()
{
    QFETCH(QVariantMap, record);
    QFETCH(bool, folder);
    QFETCH(QString, display);
    QFETCH(QString, toolTip);
    answerBinWith({record});
    RecycleResourceModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(loadAndWait(model, QStringLiteral("55"), QStringLiteral("my_disk")));
    QVERIFY(!model.showsDisks());
    QCOMPARE(model.rowCount(), 1);

    const QModelIndex row = model.index(0, 0);
    QCOMPARE(row.data(ItemDataRole::CloudIsFolder).toBool(), folder);
    QCOMPARE(row.data().toString(), display);
    QCOMPARE(row.data(ItemDataRole::RecycleDisplay).toString(), display);
    // Always rich text, so that a name shows as typed whatever it holds.
    const QString tip = row.data(Qt::ToolTipRole).toString();
    // Qt decides by the text itself whether a tool tip is rich. A plain tip would be drawn as
    // markup as soon as a name looked like a tag, so even the simplest record must give a tip that
    // Qt recognises as rich.
    QVERIFY2(Qt::mightBeRichText(tip), qPrintable(tip));
    QCOMPARE(plainTextOf(tip), toolTip);
    QVERIFY(!row.data(Qt::DecorationRole).value<QPixmap>().isNull());
    // The record comes back whole after its trip through JSON. The size may return as another
    // numeric type, which does not matter because QVariant compares numbers by value.
    QCOMPARE(model.itemAt(0), record);
}

void TestRecycleResourceModel::rolesOfABinItem()
{
    // The size is 5 * 2^32 = 21474836480 bytes. Its low 32 bits are all zero, so a cut to 32 bits
    // anywhere on the way would show up as 0. The cast comes before the shift because shifting a
    // plain int by 32 is undefined.
    const QVariantMap record = item("file", "报告", "docx",
                                    {{"size", qint64(5) << 32},
                                     {"owner_name", "张三"},
                                     {"last_editor", "李四"},
                                     {"created_timestamp", "2015-01-02 03:04:05"},
                                     {"update_timestamp", "2015-03-04 05:06:07"},
                                     {"time", "2001-01-01 00:00:00"}});
    answerBinWith({record});
    RecycleResourceModel model;
    QVERIFY(loadAndWait(model, QStringLiteral("55"), QStringLiteral("my_disk")));
    const QModelIndex row = model.index(0, 0);
    QCOMPARE(row.data(ItemDataRole::CloudItemId).toString(), QStringLiteral("i-报告"));
    QCOMPARE(row.data(ItemDataRole::CloudSize).value<qint64>(), qint64(5) << 32);
    QCOMPARE(row.data(ItemDataRole::CloudOwnerName).toString(), QStringLiteral("张三"));
    QCOMPARE(row.data(ItemDataRole::CloudLastEditor).toString(), QStringLiteral("李四"));
    QCOMPARE(row.data(ItemDataRole::CloudCreatedTime).toString(), QStringLiteral("2015-01-02 03:04:05"));
    // The updated and the modified time both give update_timestamp here, although the record also
    // holds an older value in time.
    QCOMPARE(row.data(ItemDataRole::CloudUpdatedTime).toString(), QStringLiteral("2015-03-04 05:06:07"));
    QCOMPARE(row.data(ItemDataRole::CloudModifiedTime).toString(), QStringLiteral("2015-03-04 05:06:07"));
    // The expected size comes from the same formatter the application offers, so this checks that
    // the full 64-bit value reaches the tool tip and does not fix how large sizes are written.
    QCOMPARE(plainTextOf(row.data(Qt::ToolTipRole).toString()),
             QStringLiteral("名称：报告.docx\n大小：%1\n修改日期：2015-03-04 05:06:07")
                 .arg(gAppFormatFileSize(qint64(5) << 32, true, 2)));
    // Bin items have no checksum, version or permissions.
    for (int role : {ItemDataRole::CloudChecksum, ItemDataRole::CloudVersion, ItemDataRole::CloudPermissions})
        QVERIFY(!row.data(role).isValid());
    // With one row in the bin, 1 and -1 lie just outside either end; both give an empty map, so
    // callers can test for isEmpty() instead of checking the range.
    QVERIFY(model.itemAt(1).isEmpty());
    QVERIFY(model.itemAt(-1).isEmpty());
}

void TestRecycleResourceModel::foldersFirstEachInNameOrder()
{
    // The answer is deliberately out of order, and it is chosen so that simpler sorts fail. By
    // character code "Zeta" would come before "alpha", and 张 (U+5F20) before 阿 (U+963F).
    answerBinWith({item("file", "张三", "txt"), item("folder", "Zeta", ""), item("file", "b", "txt"),
                   item("file", "阿", "txt"), item("folder", "alpha", ""), item("file", "A", "txt")});
    RecycleResourceModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(loadAndWait(model, QStringLiteral("55"), QStringLiteral("my_disk")));
    // Letter case ignored; Chinese names in GBK order (阿 B0A2 before 张 D5C5).
    QCOMPARE(displayTexts(model), (QStringList{"alpha", "Zeta", "  A.txt", "  b.txt", "  阿.txt", "  张三.txt"}));
    // itemAt() must follow the sorted rows and not the server's order: row 3 is "b", whereas the
    // fourth record in the answer is 阿. A mix-up here would make an operation act on the wrong
    // item.
    QCOMPARE(model.itemAt(3).value(QStringLiteral("name")).toString(), QStringLiteral("b"));
}

// An empty fault leaves the answer to the server, which refuses for 读书会 and accepts for 我的云盘. The
// kinds are 0 for a success, 1 for a failure and 2 for a restore, whose text also names the path.
void TestRecycleResourceModel::operationOutcome_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("disk");
    QTest::addColumn<QVariantMap>("fault"); // forced on the operation's path
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");

    const QVariantMap refused{{"result", 4005}, {"message", "无权访问"}};
    QTest::newRow("empty: refused") << "clear" << "读书会" << QVariantMap() << 1
                                    << "清空失败: 您没有清空该回收站的权限";
    QTest::newRow("empty: failed") << "clear" << "我的云盘" << refused << 1 << "清空失败: 无权访问";
    QTest::newRow("restore: failed") << "restore" << "我的云盘" << refused << 1 << "还原失败: 无权访问";
    // A success without a path in the answer still counts as restored; the text simply ends after
    // the colon.
    QTest::newRow("restore: no path in the answer")
        << "restore" << "我的云盘" << QVariantMap{{"result", 200}} << 2 << "还原成功，路径为：";
    QTest::newRow("delete: failed") << "delete" << "我的云盘" << refused << 1 << "删除失败: 无权访问";
    QTest::newRow("delete: refused") << "delete" << "读书会" << QVariantMap() << 1 << "删除失败: 您没有彻底删除的权限";
    QTest::newRow("delete") << "delete" << "我的云盘" << QVariantMap() << 0 << "删除成功";
    QTest::newRow("empty") << "clear" << "我的云盘" << QVariantMap() << 0 << "清空成功";
}

// Each outcome is one signal; a failed operation shows no box and is no failed load.
void TestRecycleResourceModel::operationOutcome()
{
    QFETCH(QString, action);
    QFETCH(QString, disk);
    QFETCH(QVariantMap, fault);
    QFETCH(int, kind);
    QFETCH(QString, text);
    const QVariantMap record = diskNamed(disk);
    const QString diskId = record.value(QStringLiteral("id")).toString();
    QVERIFY(!diskId.isEmpty());
    // The action and the row's tag make the file name differ from row to row, so an entry left by
    // an earlier row cannot be taken for this one.
    const QString entry = putInOwnBin(QStringLiteral("%1-%2.txt").arg(action, QString::fromLatin1(QTest::currentDataTag())));
    QVERIFY(!entry.isEmpty());

    RecycleResourceModel model;
    QVERIFY(loadAndWait(model, diskId, record.value(QStringLiteral("type")).toString()));
    // The new entry lies in the own disk's bin, so for 读书会 the item has to be taken from the bin
    // just loaded, which must therefore hold at least one.
    const QString itemId = disk == QLatin1String("读书会") ? model.itemAt(0).value(QStringLiteral("id")).toString() : entry;
    QVERIFY(!itemId.isEmpty());
    // The wildcard covers all recycle paths of the user and the method narrows it to the
    // operation. As the fault is set only now, the listing above was answered normally.
    if (!fault.isEmpty()) {
        fault.insert(QStringLiteral("path"), QStringLiteral("/pda/%1/recycle/*").arg(uid()));
        fault.insert(QStringLiteral("method"), action == QLatin1String("restore") ? "PUT" : "DELETE");
        _server.admin(QStringLiteral("fault"), fault);
    }

    int boxes = 0;
    // Counts any dialog that opens and answers it at once, so that an unexpected modal box shows
    // up as a wrong count instead of blocking the test.
    DialogAutoAnswer::Scope answer([&](QDialog *) {
        ++boxes;
        return 1;
    });
    QSignalSpy operations(&model, &RecycleResourceModel::recycleOperation);
    QSignalSpy failed(&model, &AbstractHTTPRequestItemModel::modelDidFailLoad);
    if (action == QLatin1String("clear"))
        model.clearRecycleBin(diskId);
    else if (action == QLatin1String("restore"))
        model.restoreItem(itemId);
    else
        model.deleteItems({itemId});

    // The outcome signal carries the kind first and the finished text second. A failed operation
    // reports through this signal alone, so modelDidFailLoad has to stay silent.
    QTRY_COMPARE_WITH_TIMEOUT(operations.count(), 1, 15000);
    QCOMPARE(operations.at(0).at(0).toInt(), kind);
    QCOMPARE(operations.at(0).at(1).toString(), text);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(boxes, 0);
    QVERIFY(!model.isLoading());
}

// Against the server's own answers: a restore names where the item went back to and the
// item leaves the bin; items deleted together leave the bin at once.
void TestRecycleResourceModel::restoreAndDeleteOnTheServer()
{
    // putInOwnBin() hands back the id of the entry it put in the bin, or an empty string when that
    // did not work, hence the check before anything is loaded.
    const QString diskId = ownDisk().value(QStringLiteral("id")).toString();
    const QString restored = putInOwnBin(QStringLiteral("回来.txt"));
    const QString first = putInOwnBin(QStringLiteral("删一.txt"));
    const QString second = putInOwnBin(QStringLiteral("删二.txt"));
    QVERIFY(!restored.isEmpty() && !first.isEmpty() && !second.isEmpty());

    RecycleResourceModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(loadAndWait(model, diskId, QStringLiteral("my_disk")));
    // Makes sure the item is listed before the restore; otherwise its absence at the end would
    // prove nothing.
    QVERIFY(displayTexts(model).contains(QStringLiteral("  回来.txt")));
    QSignalSpy operations(&model, &RecycleResourceModel::recycleOperation);

    // The operations run one after the other, each awaited by the growing signal count, so the
    // signal at index 0 belongs to the restore and the one at index 1 to the delete.
    model.restoreItem(restored);
    QTRY_COMPARE_WITH_TIMEOUT(operations.count(), 1, 15000);
    QCOMPARE(operations.at(0).at(0).toInt(), int(RecycleResourceModel::Restored));
    QCOMPARE(operations.at(0).at(1).toString(), QStringLiteral("还原成功，路径为：/回来.txt"));

    model.deleteItems({first, second});
    QTRY_COMPARE_WITH_TIMEOUT(operations.count(), 2, 15000);
    QCOMPARE(operations.at(1).at(1).toString(), QStringLiteral("删除成功"));

    // Empties the model and loads again, so the texts checked below come from a new answer of the
    // server and not from rows kept since the first load.
    model.clear();
    QVERIFY(loadAndWait(model, diskId, QStringLiteral("my_disk")));
    const QStringList left = displayTexts(model);
    for (const QString &gone : {QStringLiteral("  回来.txt"), QStringLiteral("  删一.txt"), QStringLiteral("  删二.txt")})
        QVERIFY2(!left.contains(gone), qPrintable(left.join(QLatin1Char('|'))));
    // Two ids were deleted with a single request; init() has set the counts to zero, so this
    // covers the whole test.
    QCOMPARE(_server.requestCount(QStringLiteral("DELETE /pda/{uid}/recycle/delete/{disk}/{ids}")), 1);
}

void TestRecycleResourceModel::operationAndListingBothAnswered_data()
{
    QTest::addColumn<QString>("slow"); // which of the two is answered late
    QTest::newRow("restore during a listing") << "listing";
    QTest::newRow("listing during a restore") << "restore";
}

// An operation and a listing in flight together are both answered: neither cancels the other.
void TestRecycleResourceModel::operationAndListingBothAnswered()
{
    QFETCH(QString, slow);
    const QString diskId = ownDisk().value(QStringLiteral("id")).toString();
    // The kept file stays in the bin whichever request is served first, so it identifies the
    // listing. The restored entry may or may not be listed, depending on timing, and is therefore
    // not checked.
    const QString kept = putInOwnBin(QStringLiteral("留下-%1.txt").arg(slow));
    const QString entry = putInOwnBin(QStringLiteral("还原-%1.txt").arg(slow));
    QVERIFY(!kept.isEmpty() && !entry.isEmpty());
    RecycleResourceModel model;
    QVERIFY(loadAndWait(model, diskId, QStringLiteral("my_disk")));
    // Without this the rows of the first load would still be there, and the kept file would be
    // found at the end even if the second listing had been lost.
    model.clear();

    // The method picks which request is delayed: GET is the listing, PUT the restore. The delay of
    // 1500 ms applies once, and the other request is answered without it.
    _server.admin(QStringLiteral("fault"), {{QStringLiteral("path"), QStringLiteral("/pda/%1/recycle/*").arg(uid())},
                                            {QStringLiteral("method"), slow == QLatin1String("listing") ? "GET" : "PUT"},
                                            {QStringLiteral("delay_ms"), 1500},
                                            {QStringLiteral("times"), 1}});
    QSignalSpy operations(&model, &RecycleResourceModel::recycleOperation);
    QSignalSpy finished(&model, &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    QSignalSpy cancelled(&model, &AbstractHTTPRequestItemModel::modelDidCancelLoad);
    // The slow request goes out first and the quick one follows with no event loop in between, so
    // both are under way together and the later one can finish first.
    if (slow == QLatin1String("listing")) {
        model.load(8, diskId, QStringLiteral("my_disk"));
        model.restoreItem(entry);
    } else {
        model.restoreItem(entry);
        model.load(8, diskId, QStringLiteral("my_disk"));
    }

    // Listing and operation each end with modelDidFinishLoad, so two signals mean that both were
    // answered. Waiting for the first alone could end the test before the delayed one arrived.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 20000);
    QCOMPARE(operations.count(), 1);
    QCOMPARE(operations.at(0).at(0).toInt(), int(RecycleResourceModel::Restored));
    QCOMPARE(cancelled.count(), 0);
    QVERIFY(displayTexts(model).contains(QStringLiteral("  留下-%1.txt").arg(slow)));
    QVERIFY(!model.isLoading());
}

void TestRecycleResourceModel::failedListing_data()
{
    QTest::addColumn<QString>("disk"); // empty: the list of disks
    QTest::newRow("list of disks") << "";
    QTest::newRow("a disk's bin") << "读书会";
}

// A failed listing shows the server's message in a box and ends the loading state of its
// listeners; the rows stay.
void TestRecycleResourceModel::failedListing()
{
    QFETCH(QString, disk);
    // An empty disk name leads to an empty record and so to an empty id and kind, which is how the
    // model is asked for the list of disks. One test body thus serves both rows.
    const QVariantMap record = disk.isEmpty() ? QVariantMap() : diskNamed(disk);
    const QString diskId = record.value(QStringLiteral("id")).toString();
    const QString kind = record.value(QStringLiteral("type")).toString();
    RecycleResourceModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // This first load must succeed and bring rows; with an empty model the later check that they
    // stay would mean nothing.
    QVERIFY(loadAndWait(model, diskId, kind));
    const int rows = model.rowCount();
    QVERIFY(rows > 0);

    // No method is given, and the wildcard matches the workspace path as well as the path of a
    // single bin, so the same fault fails either listing.
    _server.admin(QStringLiteral("fault"), {{QStringLiteral("path"), QStringLiteral("/pda/%1/recycle/*").arg(uid())},
                                            {QStringLiteral("result"), 4005},
                                            {QStringLiteral("message"), QStringLiteral("无权访问")}});
    QStringList boxes;
    DialogAutoAnswer::Scope answer([&](QDialog *box) {
        boxes << boxText(box);
        return 1;
    });
    QSignalSpy failed(&model, &AbstractHTTPRequestItemModel::modelDidFailLoad);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QVERIFY(!loadAndWait(model, diskId, kind));
    // Comparing the whole list checks the text and the number of boxes together: a second box
    // would make the lists differ. The wait allows for a box that opens only after the load has
    // been reported as failed.
    QTRY_COMPARE_WITH_TIMEOUT(boxes, QStringList{QStringLiteral("无权访问")}, 15000);
    QCOMPARE(failed.count(), 1);
    // The error is the second argument of modelDidFailLoad, and its message is the server's own
    // text, the same as in the box.
    QCOMPARE(failed.at(0).at(1).value<HTTPErrorSP>()->message(), QStringLiteral("无权访问"));
    QVERIFY(!model.isLoading());
    // The row count alone could not tell untouched rows from rows cleared and filled again; no
    // reset signal shows that the model left them alone, so a view keeps its selection and scroll
    // position.
    QCOMPARE(reset.count(), 0);
    QCOMPARE(model.rowCount(), rows);
}

QTEST_MAIN(TestRecycleResourceModel)
#include "tst_recycleresourcemodel.moc"
