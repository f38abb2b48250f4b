/*
 * Drives CircleResourceListModel through loads, folder switches, failures and thumbnail fetches,
 * and checks its rows, roles, signals and the exact requests it sends. A test that first calls
 * gAppSetServerHost with the host of _wire gets replies written by cannedListing; the others talk
 * to _server and to the circles and ids that initTestCase prepares. The usual path is to set the
 * disk, circle and folder on a model, wait for its load and read the rows back through data().
 * Reading a file row's decoration is an action too, since it can start a download. The request
 * counts of _server start at zero for each test, while those of _wire run on, so tests on the
 * loopback server compare with a count noted beforehand.
 */
#include "CircleResourceListModel.h"
#include "DemoAccounts.h"
#include "DiskTestKit.h"
#include "ItemDataRoles.h"
#include "TestHttpServer.h"

#include <QAbstractItemModelTester>
#include <QJsonDocument>
#include <QListView>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

// The folder listing of the cloud-disk page: what it asks for, the roles a view reads, the
// name order, a circle folder listed whole through its pages, loads that overlap, failures,
// and the thumbnails of image files. Against the stand-in server, or against a loopback
// server with hand-made replies where the records must hold what the server never sends.
class TestCircleResourceListModel : public QObject, protected DiskTestKit
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    // Listings
    void asksForTheFolderItIsGiven_data();
    void asksForTheFolderItIsGiven();
    void listsAFolderInNameOrder_data();
    void listsAFolderInNameOrder();
    void rolesOfARow_data();
    void rolesOfARow();
    void folderIconSize_data();
    void folderIconSize();
    void foldersOnlyMode_data();
    void foldersOnlyMode();
    void secondLoadOfTheSameFolderSendsNothing();
    void loadOfAnotherFolderDropsTheRunningOne_data();
    void loadOfAnotherFolderDropsTheRunningOne();
    void failedListingKeepsTheRows_data();
    void failedListingKeepsTheRows();
    void circleFolderListedWholeThroughItsPages();

    // Thumbnails
    void thumbnailOnlyForImageExtensions_data();
    void thumbnailOnlyForImageExtensions();
    void thumbnailPathPerCircleId_data();
    void thumbnailPathPerCircleId();
    void twoViewsPaintingOneImageStartOneFetch();
    void nonImageReplyStartsNothingMore();
    void thumbnailRepaintCoversTheFileRowsOnly_data();
    void thumbnailRepaintCoversTheFileRowsOnly();

private:
    static int rowOfId(const CircleResourceListModel &model, const QString &id);
    // Hands the loopback server a listing reply for a circle folder (or the own disk).
    void cannedListing(const QString &circleId, const QString &folderId, const QVariantList &folders,
                       const QVariantList &files, const QVariant &hasNextPage = QVariant(), bool held = false);
    QString entryId(const QString &circleId, const QString &folderId, const QString &name);
    // Open network replies of the client: a thumbnail fetch shows there the moment it starts.
    static int openReplies();

    // Nothing here resets its request, abort or held counts between tests, so a test notes the
    // count it starts from and checks the difference.
    TestHttpServer _wire;
    QString _productId;  // 产品部
    QString _archiveId;  // 产品部/归档, 50 folders and 200 files
    QString _picturesId; // 产品部/设计稿, two pictures
    // Set in initTestCase from the server's reply. The data row of listsAFolderInNameOrder refers
    // to it by the placeholder "{sort}", which the test swaps for this id.
    QString _sortCircleId;
};

namespace {

// Builds the path of a folder listing without its query. An empty circleId selects the own disk;
// "c7" and "f3" give /pda/<user>/circle/c7/folder/f3. Canned replies and fault rules are both
// registered under this path, so it has to follow the path the model requests, or the rules would
// match nothing.
QString wirePath(const QString &circleId, const QString &folderId)
{
    return circleId.isEmpty()
        ? QStringLiteral("/pda/%1/my_disk/%2").arg(QString::fromLatin1(DemoAccounts::DemoUserId), folderId)
        : QStringLiteral("/pda/%1/circle/%2/folder/%3")
              .arg(QString::fromLatin1(DemoAccounts::DemoUserId), circleId, folderId);
}

// Values that could be mistaken for each other differ on purpose: id is "c1" but remote_id "r1",
// and update_timestamp is not the same moment as time. A role that reads the wrong key therefore
// fails its row in rolesOfARow. The size of 2048 is the one shown as "2K" in the tool tip.
QVariantMap fileRecord()
{
    return {{QStringLiteral("id"), QStringLiteral("c1")},
            {QStringLiteral("remote_id"), QStringLiteral("r1")},
            {QStringLiteral("name"), QStringLiteral("报告")},
            {QStringLiteral("ext_type"), QStringLiteral("docx")},
            {QStringLiteral("size"), 2048},
            {QStringLiteral("file_md5"), QStringLiteral("9e107d9d")},
            {QStringLiteral("file_version"), 3},
            {QStringLiteral("permission_arr"), QVariantList{QVariantMap{{QStringLiteral("code"), QStringLiteral("file_prev")}}}},
            {QStringLiteral("update_timestamp"), QStringLiteral("2026-01-02 03:04:05")},
            {QStringLiteral("time"), QStringLiteral("2025-12-31 00:00:00")}};
}

// The name holds tags, an ampersand and quotes, so a tool tip that does not escape it shows a
// different text. There is no update_timestamp, which makes the tip fall back on time. The
// file_version of 5 is there although the version role is expected to be empty for a folder, so
// the test shows that the value is left out and not merely absent.
QVariantMap folderRecord()
{
    return {{QStringLiteral("id"), QStringLiteral("c2")},
            {QStringLiteral("remote_id"), QStringLiteral("r2")},
            {QStringLiteral("name"), QStringLiteral("<b>资料</b> & \"q\"")},
            {QStringLiteral("ext_type"), QString()},
            {QStringLiteral("size"), 0},
            {QStringLiteral("file_md5"), QString()},
            {QStringLiteral("file_version"), 5},
            {QStringLiteral("permission_arr"), QVariantList()},
            {QStringLiteral("time"), QStringLiteral("2025-12-31 00:00:00")}};
}

// Works on its own copy, so the shared base record stays as it was for the next data row. Changes
// go in before removals: a key named in both ends up removed.
QVariantMap with(QVariantMap record, const QVariantMap &changes, const QStringList &removed = {})
{
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        record.insert(it.key(), it.value());
    for (const QString &key : removed)
        record.remove(key);
    return record;
}

// Uses one value for both id and remote_id, so the item id role gives the same answer on the own
// disk and in a circle. Without an extension the record suits the folder list. Tests that need the
// two ids apart overwrite remote_id afterwards.
QVariantMap entry(const QString &id, const QString &name, const QString &extension = QString())
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("remote_id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("ext_type"), extension}};
}

// Stands for the result of a finished download, so a test can hand a picture to updateFileThumb
// without any network. The pixmap is kept in the returned item because the test later compares its
// cache key with that of the pixmap the model serves.
tag_SELECTEDITEM deliveredThumb(const QString &id)
{
    tag_SELECTEDITEM item;
    item.id = id;
    QPixmap picture(8, 6);
    picture.fill(Qt::red);
    item.thumbnail = picture;
    return item;
}

} // namespace

void TestCircleResourceListModel::initTestCase()
{
    // Qt has to know a type by its meta-type before a queued signal can carry it as an argument.
    qRegisterMetaType<tag_SELECTEDITEM>();
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    QVERIFY(_wire.listen());

    // These lookups need the running server and build on each other: the circle's id is part of
    // the path that finds the two folders in it. An id that is not found comes back empty and
    // stops the run here, before tests would ask for a folder with no id.
    _productId = circleIdNamed(QStringLiteral("产品部"));
    QVERIFY(!_productId.isEmpty());
    _archiveId = entryId(_productId, QStringLiteral("-1"), QStringLiteral("归档"));
    _picturesId = entryId(_productId, QStringLiteral("-1"), QStringLiteral("设计稿"));
    QVERIFY(!_archiveId.isEmpty() && !_picturesId.isEmpty());

    // A circle whose entries are stored in no name order: the listing sorts them.
    const QVariantMap circle = _server.admin(
        QStringLiteral("circle"), {{QStringLiteral("name"), QStringLiteral("排序")},
                                   {QStringLiteral("members"), QVariantList{QString::fromLatin1(DemoAccounts::DemoUserId)}}});
    // The reply to making a circle names both the circle and its top folder; the entries below are
    // created in that top folder.
    _sortCircleId = circle.value(QStringLiteral("circle_id")).toString();
    const QString top = circle.value(QStringLiteral("folder_id")).toString();
    QVERIFY(!_sortCircleId.isEmpty() && !top.isEmpty());
    // Mixed case is what makes the order telling. Comparing by character code would put "Beta" and
    // "Zeta" before "alpha", while the expected order is alpha, Beta, Zeta.
    for (const QString &name : {QStringLiteral("张三"), QStringLiteral("Beta"), QStringLiteral("阿姨"), QStringLiteral("alpha"),
                                QStringLiteral("北京"), QStringLiteral("Zeta")}) {
        QVERIFY(_server.admin(QStringLiteral("folder"), {{QStringLiteral("parent_id"), top}, {QStringLiteral("name"), name}})
                    .contains(QStringLiteral("folder_id")));
    }
    // The same check for files: by character code "C" comes before "b", but the listing has to
    // give A.doc, b.txt, C.txt. These files exist only to be sorted, so their content does not
    // matter.
    for (const QString &name : {QStringLiteral("张三.txt"), QStringLiteral("C.txt"), QStringLiteral("阿.txt"),
                                QStringLiteral("b.txt"), QStringLiteral("A.doc")}) {
        QVERIFY(_server.admin(QStringLiteral("file"), {{QStringLiteral("folder_id"), top},
                                                       {QStringLiteral("name"), name},
                                                       {QStringLiteral("content"), QStringLiteral("x")}})
                    .contains(QStringLiteral("file_id")));
    }
}

void TestCircleResourceListModel::init()
{
    beginTest();
    // Comes after beginTest, so requests sent up to this point, by initTestCase or by an earlier
    // test, do not count in the exact comparisons a test makes.
    _server.resetRequestCounts();
}

void TestCircleResourceListModel::cleanup()
{
    endTest();
}

void TestCircleResourceListModel::cleanupTestCase()
{
    _server.stop();
}

// Searches the rows from the top by item id and returns the first match, or -1 when no row has it.
// An index made from -1 is invalid, so reading data through it yields an empty value.
int TestCircleResourceListModel::rowOfId(const CircleResourceListModel &model, const QString &id)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.index(row).data(ItemDataRole::CloudItemId).toString() == id)
            return row;
    }
    return -1;
}

// The two kinds of listing differ in shape. For the own disk, folders and files lie inside
// "my_disk", and hasNextPage is not used. For a circle they lie at the top level beside
// "parent_permissions", with "has_next_page" as an option. A held reply stays with the loopback
// server until releaseOne or releaseAll lets it go.
void TestCircleResourceListModel::cannedListing(const QString &circleId, const QString &folderId,
                                                const QVariantList &folders, const QVariantList &files,
                                                const QVariant &hasNextPage, bool held)
{
    QVariantMap reply{{QStringLiteral("result"), 200}};
    if (circleId.isEmpty()) {
        reply.insert(QStringLiteral("my_disk"),
                     QVariantMap{{QStringLiteral("folders"), folders}, {QStringLiteral("files"), files}});
    } else {
        reply.insert(QStringLiteral("parent_permissions"),
                     QVariantList{QVariantMap{{QStringLiteral("code"), QStringLiteral("folder_upload")}}});
        reply.insert(QStringLiteral("folders"), folders);
        reply.insert(QStringLiteral("files"), files);
        // An invalid QVariant, the default, leaves the key out altogether, whereas false is a
        // valid value and is written. Tests can thus cover both a reply that says nothing about
        // further pages and one that denies them.
        if (hasNextPage.isValid())
            reply.insert(QStringLiteral("has_next_page"), hasNextPage);
    }
    CannedResponse response = CannedResponse::json(QJsonDocument::fromVariant(reply).toJson(QJsonDocument::Compact));
    response.hold = held;
    // The path carries no query, so the same reply answers each page of this folder, whatever
    // order_id the request names.
    _wire.setResponse(wirePath(circleId, folderId).toUtf8(), response);
}

// Asks for the first page of at most 100 entries and looks through its folders only, so a file of
// that name is not found. Returns an empty string when there is no match, which initTestCase
// checks.
QString TestCircleResourceListModel::entryId(const QString &circleId, const QString &folderId, const QString &name)
{
    const QVariantMap listing = signedGet(QStringLiteral("/pda/%1/circle/%2/folder/%3?get_type=1&order_id=-1&page_size=100")
                                              .arg(uid(), circleId, folderId));
    for (const QVariant &value : listing.value(QStringLiteral("folders")).toList()) {
        if (value.toMap().value(QStringLiteral("name")).toString() == name)
            return value.toMap().value(QStringLiteral("id")).toString();
    }
    return QString();
}

// Network replies are children of the access manager that made them until they are deleted, so
// counting them shows what is still under way. The count covers requests of the shared queue
// whatever their purpose. A test that wants to count thumbnail fetches therefore waits for zero
// first, or the listing's own reply could be included.
int TestCircleResourceListModel::openReplies()
{
    return HTTPRequestQueue::sharedInstance()->networkAccessManager()->findChildren<QNetworkReply *>().size();
}

// ---------------------------------------------------------------------------------- listings

void TestCircleResourceListModel::asksForTheFolderItIsGiven_data()
{
    QTest::addColumn<bool>("myDisk");
    QTest::addColumn<QString>("circle");
    QTest::addColumn<QString>("folder"); // empty: the folder id left as the model starts
    QTest::addColumn<QString>("target");
    // "{uid}" is filled in when the test runs. The comparison covers the whole target, so the
    // query's parameters and their order are part of what is checked.
    QTest::newRow("own disk, root") << true << "" << "" << "/pda/{uid}/my_disk/-1?get_sync_type=2";
    QTest::newRow("own disk, a folder") << true << "" << "f3" << "/pda/{uid}/my_disk/f3?get_sync_type=2";
    QTest::newRow("circle folder")
        << false << "c7" << "f3" << "/pda/{uid}/circle/c7/folder/f3?get_type=1&order_id=-1&page_size=100";
}

// A reply without "has_next_page" is the whole folder: one request.
void TestCircleResourceListModel::asksForTheFolderItIsGiven()
{
    QFETCH(bool, myDisk);
    QFETCH(QString, circle);
    QFETCH(QString, folder);
    QFETCH(QString, target);
    gAppSetServerHost(_wire.host());
    // For the rows with no folder the reply is registered under "-1", the folder the model has to
    // ask for when setFolderId is not called.
    cannedListing(circle, folder.isEmpty() ? QStringLiteral("-1") : folder, {entry(QStringLiteral("1"), QStringLiteral("甲"))},
                  {entry(QStringLiteral("2"), QStringLiteral("乙"), QStringLiteral("txt"))});
    const int before = _wire.requestCount();

    CircleResourceListModel model(false);
    // Follows the model's signals and checks its structure at each change, reporting a breach as a
    // failure of the running test. It also reads roles of the rows, which can start thumbnail
    // fetches, so the tests that count open replies around a single read do without it.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setMyDisk(myDisk);
    model.setCircleId(circle);
    if (!folder.isEmpty())
        model.setFolderId(folder);
    QVERIFY(loadAndWait(model));
    QCOMPARE(_wire.requestCount(), before + 1);
    const CapturedRequest request = _wire.requests().last();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(QString::fromUtf8(request.target), QString(target).replace(QStringLiteral("{uid}"), uid()));
    // A folder shows its bare name. A file shows two leading spaces, its name and its extension,
    // which is also how other tests here tell the two apart.
    QCOMPARE(displayTexts(model), (QStringList{QStringLiteral("甲"), QStringLiteral("  乙.txt")}));
}

void TestCircleResourceListModel::listsAFolderInNameOrder_data()
{
    QTest::addColumn<bool>("myDisk");
    QTest::addColumn<QString>("circle"); // "{sort}": the circle made for this test
    QTest::addColumn<QStringList>("expected");
    // Folders stand before files and each group is sorted by itself. GBK codes of common
    // characters follow their pinyin, which gives gong before zhao for the folders and feng, huan,
    // wan for the files.
    QTest::newRow("own disk root") << true << ""
                                   << QStringList{QStringLiteral("工作资料"), QStringLiteral("照片"),
                                                  QStringLiteral("  风景.png"), QStringLiteral("  欢迎使用书匣.txt"),
                                                  QStringLiteral("  晚霞.jpg")};
    // Latin before Chinese, letter case ignored, Chinese by GBK (阿 < 北 < 张); files by
    // their name without the extension.
    QTest::newRow("circle, Chinese and mixed case")
        << false << "{sort}"
        << QStringList{QStringLiteral("alpha"),      QStringLiteral("Beta"),     QStringLiteral("Zeta"),
                       QStringLiteral("阿姨"),       QStringLiteral("北京"),     QStringLiteral("张三"),
                       QStringLiteral("  A.doc"),    QStringLiteral("  b.txt"),  QStringLiteral("  C.txt"),
                       QStringLiteral("  阿.txt"),   QStringLiteral("  张三.txt")};
}

void TestCircleResourceListModel::listsAFolderInNameOrder()
{
    QFETCH(bool, myDisk);
    QFETCH(QString, circle);
    QFETCH(QStringList, expected);
    CircleResourceListModel model(false);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Set up before the setters, so the single reset expected below also shows that choosing the
    // disk and the circle does not reset the rows; only the finished listing does.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setMyDisk(myDisk);
    model.setCircleId(circle == QLatin1String("{sort}") ? _sortCircleId : circle);
    QVERIFY(loadAndWait(model));
    QCOMPARE(displayTexts(model), expected);
    QCOMPARE(reset.count(), 1);
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        QVERIFY(!index.data(ItemDataRole::CloudItemId).toString().isEmpty());
        // Takes the leading spaces of the display text as an independent sign of a file and checks
        // the flag against it, row by row.
        QCOMPARE(index.data(ItemDataRole::CloudIsFolder).toBool(), !index.data().toString().startsWith(QLatin1String("  ")));
    }
    // The user's rights on a circle folder itself come with its listing.
    QCOMPARE(model.parentPermissions().isEmpty(), myDisk);
    QCOMPARE(_server.requestCount(myDisk ? QStringLiteral("GET /pda/{uid}/my_disk/{id}")
                                         : QStringLiteral("GET /pda/{uid}/circle/{cid}/folder/{id}")),
             1);
}

void TestCircleResourceListModel::rolesOfARow_data()
{
    QTest::addColumn<bool>("myDisk");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QVariantMap>("record");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("expected"); // a tool tip as its plain text; invalid: empty

    const QVariantMap file = fileRecord();
    const QVariantMap folder = folderRecord();
    // The roles are held as int because a value streamed into a data row must have exactly the
    // type of its column, and the Qt roles are enum values. The cast of Qt::EditRole in the last
    // row has the same reason.
    const int display = Qt::DisplayRole;
    const int tip = Qt::ToolTipRole;
    QTest::newRow("display, folder") << false << true << folder << display << QVariant(QStringLiteral("<b>资料</b> & \"q\""));
    QTest::newRow("display, file") << false << false << file << display << QVariant(QStringLiteral("  报告.docx"));
    QTest::newRow("display, file without extension")
        << false << false << with(file, {{QStringLiteral("name"), QStringLiteral("README")}, {QStringLiteral("ext_type"), QString()}})
        << display << QVariant(QStringLiteral("  README"));
    // Only the part after the last slash is shown: "a/b/报告" with the extension "docx" becomes
    // "报告.docx" behind the two spaces.
    QTest::newRow("display, last section of a name with slashes")
        << false << false << with(file, {{QStringLiteral("name"), QStringLiteral("a/b/报告")}}) << display
        << QVariant(QStringLiteral("  报告.docx"));

    QTest::newRow("tip, file: name, size, update time")
        << false << false << file << tip << QVariant(QStringLiteral("名称：报告.docx\n大小：2K\n修改日期：2026-01-02 03:04:05"));
    QTest::newRow("tip, folder: markup shown literally, time")
        << false << true << folder << tip << QVariant(QStringLiteral("名称：<b>资料</b> & \"q\"\n修改日期：2025-12-31 00:00:00"));
    // The record still has its size of 2048. The size line depends on the extension, so clearing
    // ext_type alone makes it disappear.
    QTest::newRow("tip, file without extension: no size line")
        << false << false << with(file, {{QStringLiteral("ext_type"), QString()}}) << tip
        << QVariant(QStringLiteral("名称：报告\n修改日期：2026-01-02 03:04:05"));
    // Without either time the date line is dropped, but the line break after the size stays, which
    // is why the expected text ends in one.
    QTest::newRow("tip, no time at all")
        << false << false << with(file, {}, {QStringLiteral("update_timestamp"), QStringLiteral("time")}) << tip
        << QVariant(QStringLiteral("名称：报告.docx\n大小：2K\n"));

    // This row and the next read the same record. The own disk identifies it by remote_id, "r1",
    // and a circle by id, "c1".
    QTest::newRow("id, own disk: remote_id") << true << false << file << ItemDataRole::CloudItemId << QVariant(QStringLiteral("r1"));
    QTest::newRow("id, circle: id") << false << false << file << ItemDataRole::CloudItemId << QVariant(QStringLiteral("c1"));
    QTest::newRow("folder flag, folder") << false << true << folder << ItemDataRole::CloudIsFolder << QVariant(true);
    QTest::newRow("folder flag, file") << false << false << file << ItemDataRole::CloudIsFolder << QVariant(false);
    // 5000000000 lies above 4294967296, the range of 32 bits; cut down to that it would read
    // 705032704. The value goes in as a double, as JSON numbers do, and has to come out as a
    // qint64.
    QTest::newRow("size beyond 32 bits")
        << false << false << with(file, {{QStringLiteral("size"), 5000000000.0}}) << ItemDataRole::CloudSize
        << QVariant(qint64(5000000000));
    QTest::newRow("checksum") << false << false << file << ItemDataRole::CloudChecksum << QVariant(QStringLiteral("9e107d9d"));
    QTest::newRow("version, file") << false << false << file << ItemDataRole::CloudVersion << QVariant(3u);
    QTest::newRow("version, folder: empty") << false << true << folder << ItemDataRole::CloudVersion << QVariant();
    QTest::newRow("permissions") << false << false << file << ItemDataRole::CloudPermissions
                                 << file.value(QStringLiteral("permission_arr"));
    QTest::newRow("modified, update_timestamp before time")
        << false << false << file << ItemDataRole::CloudModifiedTime << QVariant(QStringLiteral("2026-01-02 03:04:05"));
    QTest::newRow("modified, time alone")
        << false << false << with(file, {}, {QStringLiteral("update_timestamp")}) << ItemDataRole::CloudModifiedTime
        << QVariant(QStringLiteral("2025-12-31 00:00:00"));
    QTest::newRow("modified, neither: empty")
        << false << false << with(file, {}, {QStringLiteral("update_timestamp"), QStringLiteral("time")})
        << ItemDataRole::CloudModifiedTime << QVariant();
    QTest::newRow("a role not served") << false << false << file << int(Qt::EditRole) << QVariant();
}

void TestCircleResourceListModel::rolesOfARow()
{
    QFETCH(bool, myDisk);
    QFETCH(bool, folder);
    QFETCH(QVariantMap, record);
    QFETCH(int, role);
    QFETCH(QVariant, expected);
    gAppSetServerHost(_wire.host());
    // An empty circle makes cannedListing register the reply under the own disk's path and in its
    // shape, so it meets the request the model sends after setMyDisk(true).
    const QString circle = myDisk ? QString() : QStringLiteral("c7");
    // The record goes into one of the two lists and the other stays empty, so row 0 is the record
    // under test. The list it arrives in is what makes it a folder or a file, not a field of its
    // own.
    cannedListing(circle, QStringLiteral("-1"), folder ? QVariantList{record} : QVariantList(),
                  folder ? QVariantList() : QVariantList{record});

    CircleResourceListModel model(false);
    model.setMyDisk(myDisk);
    model.setCircleId(circle);
    QVERIFY(loadAndWait(model));
    QCOMPARE(model.rowCount(), 1);
    const QVariant actual = model.index(0).data(role);
    if (role == Qt::ToolTipRole) {
        QVERIFY2(Qt::mightBeRichText(actual.toString()), qPrintable(actual.toString()));
        // Compares what a reader would see, so the markup around the text may change freely as
        // long as the visible lines and their breaks stay the same.
        QCOMPARE(plainTextOf(actual.toString()), expected.toString());
    } else if (!expected.isValid()) {
        // Accepts an invalid value as well as an empty string; the test does not tell the two
        // apart.
        QVERIFY2(actual.toString().isEmpty(), qPrintable(actual.toString()));
    } else {
        QCOMPARE(actual, expected);
        // Equality of QVariants converts between number types, so an int 3 would equal the
        // expected unsigned 3. Checking the type separately keeps the roles from changing it
        // unnoticed.
        QCOMPARE(actual.userType(), expected.userType());
    }
}

void TestCircleResourceListModel::folderIconSize_data()
{
    QTest::addColumn<bool>("fixedFolderIcon");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("kind 3") << false << 3 << QSize(55, 55);
    QTest::newRow("kind 4") << false << 4 << QSize(20, 20);
    // With the constructor's flag set, the kind passed to setIconSize has no effect on the folder
    // icon: kinds 3 and 1 both give 50 by 50.
    QTest::newRow("fixed, kind 3") << true << 3 << QSize(50, 50);
    QTest::newRow("fixed, kind 1") << true << 1 << QSize(50, 50);
}

void TestCircleResourceListModel::folderIconSize()
{
    QFETCH(bool, fixedFolderIcon);
    QFETCH(int, kind);
    QFETCH(QSize, expected);
    gAppSetServerHost(_wire.host());
    cannedListing(QStringLiteral("c7"), QStringLiteral("-1"), {folderRecord()}, {});
    CircleResourceListModel model(fixedFolderIcon);
    model.setCircleId(QStringLiteral("c7"));
    model.setIconSize(kind);
    QVERIFY(loadAndWait(model));
    QCOMPARE(model.index(0).data(Qt::DecorationRole).value<QPixmap>().size(), expected);
}

void TestCircleResourceListModel::foldersOnlyMode_data()
{
    QTest::addColumn<bool>("myDisk");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("own disk root") << true << QStringList{QStringLiteral("工作资料"), QStringLiteral("照片")};
    QTest::newRow("circle top") << false << QStringList{QStringLiteral("归档"), QStringLiteral("设计稿")};
}

void TestCircleResourceListModel::foldersOnlyMode()
{
    QFETCH(bool, myDisk);
    QFETCH(QStringList, expected);
    CircleResourceListModel model(true);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setMyDisk(myDisk);
    model.setCircleId(myDisk ? QString() : _productId);
    // Switched to folders only after a listing with files, as the folder picker does.
    QVERIFY(loadAndWait(model));
    // Makes sure files were listed before the switch. The circle's top holds two folders and one
    // file, so 3 rows are compared with 2; without a file the checks below would prove nothing.
    QVERIFY(model.rowCount() > expected.size());
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setFoldersOnly(true);
    // Both checks run before any new load, so the switch itself has to drop the file rows, and in
    // one reset. The load that follows shows that the mode also holds for a fresh listing.
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.rowCount(), expected.size());
    QVERIFY(loadAndWait(model));
    QCOMPARE(displayTexts(model), expected);
    for (int row = 0; row < model.rowCount(); ++row)
        QCOMPARE(model.index(row).data(ItemDataRole::CloudIsFolder), QVariant(true));
}

void TestCircleResourceListModel::secondLoadOfTheSameFolderSendsNothing()
{
    // The delay keeps the first listing under way while the further calls to load are made. With a
    // quick answer they might find the model idle and rightly send a request.
    _server.admin(QStringLiteral("fault"), {{QStringLiteral("path"), wirePath(_productId, QStringLiteral("-1"))},
                                            {QStringLiteral("delay_ms"), 500}});
    CircleResourceListModel model(false);
    model.setCircleId(_productId);
    QSignalSpy started(&model, &AbstractHTTPRequestItemModel::modelDidStartLoad);
    QSignalSpy finished(&model, &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    model.load(0, false);
    QVERIFY(model.isLoading());
    model.load(0, false);
    model.load(true); // no next page was announced
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(started.count(), 1);
    QCOMPARE(displayTexts(model),
             (QStringList{QStringLiteral("归档"), QStringLiteral("设计稿"), QStringLiteral("  需求说明.txt")}));
    QCOMPARE(_server.requestCount(QStringLiteral("GET /pda/{uid}/circle/{cid}/folder/{id}")), 1);
}

void TestCircleResourceListModel::loadOfAnotherFolderDropsTheRunningOne_data()
{
    QTest::addColumn<int>("pagesBeforeTheSwitch");
    QTest::newRow("first page under way") << 0;
    QTest::newRow("between two pages") << 1;
}

// The rows never belong to another folder than the one the caller shows now: the running
// listing, and the pages it would still ask for, are dropped.
void TestCircleResourceListModel::loadOfAnotherFolderDropsTheRunningOne()
{
    QFETCH(int, pagesBeforeTheSwitch);
    gAppSetServerHost(_wire.host());
    const QString first = QStringLiteral("fa");
    const QString second = QStringLiteral("fb");
    // Each page of the first folder is held and announces a further one, so this listing cannot
    // finish by itself. A finish seen later can only be that of the second folder, whose reply
    // comes at once and is the last page.
    cannedListing(QStringLiteral("c7"), first, {entry(QStringLiteral("11"), QStringLiteral("甲"))},
                  {entry(QStringLiteral("12"), QStringLiteral("甲"), QStringLiteral("txt"))}, true, true);
    cannedListing(QStringLiteral("c7"), second, {entry(QStringLiteral("21"), QStringLiteral("乙"))}, {}, false);
    const int requestsBefore = _wire.requestCount();
    const int abortedBefore = _wire.abortedCount();
    // Picks the requests for one folder out of those sent since the test began. The slash before
    // the id and the question mark after it keep an id from matching as a part of a longer one.
    auto requestsOf = [this, requestsBefore](const QString &folder) {
        QStringList targets;
        const QList<CapturedRequest> requests = _wire.requests().mid(requestsBefore);
        for (const CapturedRequest &request : requests) {
            if (request.target.contains(("/folder/" + folder + "?").toUtf8()))
                targets << QString::fromUtf8(request.target);
        }
        return targets;
    };

    CircleResourceListModel model(false);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy finished(&model, &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setCircleId(QStringLiteral("c7"));
    model.setFolderId(first);
    model.load(0, false);
    // Once the request is held by the server, the listing is certainly under way. Switching
    // earlier could catch it before anything was sent, and then there would be no request to
    // abort.
    QTRY_COMPARE_WITH_TIMEOUT(_wire.heldCount(), 1, 15000);
    if (pagesBeforeTheSwitch == 1) {
        _wire.releaseOne();
        QTRY_COMPARE_WITH_TIMEOUT(_wire.heldCount(), 1, 15000);
        // A held count of 1 does not say which page is held. Two requests for this folder show
        // that the first page was answered and the second is the one waiting.
        QTRY_COMPARE_WITH_TIMEOUT(requestsOf(first).size(), 2, 15000);
        // The next page begins after the last entry of the one before.
        QVERIFY2(requestsOf(first).last().contains(QLatin1String("order_id=12&")), qPrintable(requestsOf(first).last()));
        // The first page has arrived, yet nothing is announced and the rows are untouched: entries
        // are gathered until the folder is complete and shown together.
        QCOMPARE(finished.count(), 0);
        QCOMPARE(reset.count(), 0);
    }

    model.setFolderId(second);
    model.load(0, false);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    QCOMPARE(displayTexts(model), QStringList{QStringLiteral("乙")});
    // The dropped request is gone from the wire, and no further page of it was asked for.
    QTRY_COMPARE_WITH_TIMEOUT(_wire.abortedCount(), abortedBefore + 1, 15000);
    // One request when the switch comes during the first page, two when it comes during the
    // second. The dropped listing must not add another.
    QCOMPARE(requestsOf(first).size(), pagesBeforeTheSwitch + 1);
    QCOMPARE(requestsOf(second).size(), 1);
    QCOMPARE(reset.count(), 1);
    QVERIFY(!model.isLoading());
    // The second data row waits for exactly one held reply, so none may stay behind from the
    // first.
    _wire.releaseAll();
}

void TestCircleResourceListModel::failedListingKeepsTheRows_data()
{
    QTest::addColumn<int>("pagesAnswered");
    QTest::newRow("first page fails") << 0;
    QTest::newRow("a later page fails") << 1;
}

void TestCircleResourceListModel::failedListingKeepsTheRows()
{
    QFETCH(int, pagesAnswered);
    CircleResourceListModel model(false);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setCircleId(_productId);
    QVERIFY(loadAndWait(model));
    const QStringList before = displayTexts(model);
    QCOMPARE(before.size(), 3);

    // The faults apply to the archive folder alone, so the circle's top folder, loaded just
    // before, supplies the three rows that have to survive.
    const QString archive = wirePath(_productId, _archiveId);
    _server.admin(QStringLiteral("fault"), {{QStringLiteral("path"), archive},
                                            {QStringLiteral("result"), 4005},
                                            {QStringLiteral("message"), QStringLiteral("无权访问")}});
    if (pagesAnswered > 0) // the newest rule wins until it is used up
        _server.admin(QStringLiteral("fault"), {{QStringLiteral("path"), archive},
                                                {QStringLiteral("delay_ms"), 1},
                                                {QStringLiteral("times"), pagesAnswered}});
    // The load of the top folder uses the same route as the archive. Starting from zero here
    // leaves pagesAnswered + 1 requests to expect: the answered pages and the one that fails.
    _server.resetRequestCounts();
    QSignalSpy failed(&model, &AbstractHTTPRequestItemModel::modelDidFailLoad);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setFolderId(_archiveId);
    QVERIFY(!loadAndWait(model));
    QCOMPARE(failed.count(), 1);
    const HTTPErrorSP error = failed.at(0).at(1).value<HTTPErrorSP>();
    QVERIFY(error);
    QCOMPARE(error->message(), QStringLiteral("无权访问"));
    // The model already points at the archive, but its rows are still those of the top folder. A
    // failure on the second page also discards the 100 entries of the first instead of showing a
    // part of the folder.
    QCOMPARE(reset.count(), 0);
    QCOMPARE(displayTexts(model), before);
    QVERIFY(!model.isLoading());
    QCOMPARE(_server.requestCount(QStringLiteral("GET /pda/{uid}/circle/{cid}/folder/{id}")), pagesAnswered + 1);

    // Once the server answers again, the folder loads whole.
    _server.admin(QStringLiteral("fault/clear"));
    QVERIFY(loadAndWait(model));
    QCOMPARE(model.rowCount(), 250);
}

// 50 folders and 200 files, sent 100 at a time: three pages, the rows replaced once and the
// listeners told once, every entry once and in name order.
void TestCircleResourceListModel::circleFolderListedWholeThroughItsPages()
{
    CircleResourceListModel model(false);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy finished(&model, &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    model.setCircleId(_productId);
    model.setFolderId(_archiveId);
    QVERIFY(loadAndWait(model));
    // 250 entries at 100 a page make requests for 100, 100 and 50; the third reply ends the
    // listing, with no fourth request to find an empty page.
    QCOMPARE(_server.requestCount(QStringLiteral("GET /pda/{uid}/circle/{cid}/folder/{id}")), 3);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(finished.count(), 1);

    QStringList expected;
    for (int i = 1; i <= 50; ++i)
        expected << QStringLiteral("项目%1").arg(i, 2, 10, QLatin1Char('0'));
    for (int i = 1; i <= 200; ++i)
        expected << QStringLiteral("  记录%1.txt").arg(i, 3, 10, QLatin1Char('0'));
    QCOMPARE(displayTexts(model), expected);
    // A page that began at the wrong entry could repeat some. A set drops repeats, so 250 distinct
    // ids show that each row is an entry of its own.
    QSet<QString> ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids.insert(model.index(row).data(ItemDataRole::CloudItemId).toString());
    QCOMPARE(ids.size(), 250);
}

// -------------------------------------------------------------------------------- thumbnails

void TestCircleResourceListModel::thumbnailOnlyForImageExtensions_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("fetches");
    QTest::newRow("jpg") << "jpg" << 1;
    QTest::newRow("JPG: the case must match") << "JPG" << 0;
    QTest::newRow("ioc") << "ioc" << 1;
    QTest::newRow("ico") << "ico" << 0;
    QTest::newRow("gif") << "gif" << 1;
    QTest::newRow("txt") << "txt" << 0;
}

void TestCircleResourceListModel::thumbnailOnlyForImageExtensions()
{
    QFETCH(QString, extension);
    QFETCH(int, fetches);
    gAppSetServerHost(_wire.host());
    cannedListing(QStringLiteral("c7"), QStringLiteral("-1"), {}, {entry(QStringLiteral("t1"), QStringLiteral("图"), extension)});
    CircleResourceListModel model(false);
    model.setCircleId(QStringLiteral("c7"));
    QVERIFY(loadAndWait(model));
    // Lets the reply of the listing go first, so the count taken after the decoration is read
    // covers the thumbnail fetch alone.
    QTRY_COMPARE_WITH_TIMEOUT(openReplies(), 0, 15000);

    // The type icon shows until a thumbnail arrives; a fetch is on the wire once it starts.
    const QPixmap icon = model.index(0).data(Qt::DecorationRole).value<QPixmap>();
    QVERIFY(!icon.isNull());
    // No events are handled between reading the decoration and this check, so the fetch has to be
    // started within data() itself, which returns the type icon without waiting.
    QCOMPARE(openReplies(), fetches);
    QTRY_COMPARE_WITH_TIMEOUT(openReplies(), 0, 15000);
}

void TestCircleResourceListModel::thumbnailPathPerCircleId_data()
{
    QTest::addColumn<bool>("myDisk");
    QTest::addColumn<QString>("circle");
    QTest::addColumn<QString>("target");
    // On the own disk the file is known by its "remote_id".
    QTest::newRow("own disk, circle id -1")
        << true << "-1" << "/pda/{uid}/fcommon/r9/download?type=1&size=220x220&circle_id=";
    QTest::newRow("own disk, no circle id") << true << "" << "/pda/{uid}/fcommon/r9/download?type=1&size=220x220&circle_id=";
    // In a circle the file goes by its id, with type=2 and the circle's id in the query. The own
    // disk rows expect remote_id, type=1 and an empty circle_id, even where the model was given
    // "-1".
    QTest::newRow("a circle") << false << "c7" << "/pda/{uid}/fcommon/i9/download?type=2&size=220x220&circle_id=c7";
}

void TestCircleResourceListModel::thumbnailPathPerCircleId()
{
    QFETCH(bool, myDisk);
    QFETCH(QString, circle);
    QFETCH(QString, target);
    gAppSetServerHost(_wire.host());
    // The ids differ, "i9" against "r9", so the requested path shows which of them was used.
    QVariantMap picture = entry(QStringLiteral("i9"), QStringLiteral("图"), QStringLiteral("png"));
    picture.insert(QStringLiteral("remote_id"), QStringLiteral("r9"));
    // The own disk's reply is chosen by an empty circle id, so "-1" from the data row must not be
    // passed on here, although the model does get it below.
    cannedListing(myDisk ? QString() : circle, QStringLiteral("-1"), {}, {picture});
    CircleResourceListModel model(false);
    model.setMyDisk(myDisk);
    model.setCircleId(circle);
    QVERIFY(loadAndWait(model));
    const int before = _wire.requestCount();
    // The returned icon is not needed; reading the role is what asks for the thumbnail.
    model.index(0).data(Qt::DecorationRole);
    QTRY_COMPARE_WITH_TIMEOUT(_wire.requestCount(), before + 1, 15000);
    QCOMPARE(QString::fromUtf8(_wire.requests().last().target), QString(target).replace(QStringLiteral("{uid}"), uid()));
    QTRY_COMPARE_WITH_TIMEOUT(openReplies(), 0, 15000);
}

void TestCircleResourceListModel::twoViewsPaintingOneImageStartOneFetch()
{
    CircleResourceListModel model(false);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setCircleId(_productId);
    model.setFolderId(_picturesId);
    QVERIFY(loadAndWait(model));
    QStringList names = displayTexts(model); // one name, two extensions: either order
    names.sort();
    QCOMPARE(names, (QStringList{QStringLiteral("  晚霞.jpg"), QStringLiteral("  晚霞.png")}));
    _server.resetRequestCounts();

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QListView first;
    QListView second;
    for (QListView *view : {&first, &second}) {
        view->setModel(&model);
        view->resize(300, 200);
        view->show();
    }
    QVERIFY(QTest::qWaitForWindowExposed(&first));
    QVERIFY(QTest::qWaitForWindowExposed(&second));
    for (int row = 0; row < model.rowCount(); ++row) {
        // 220 by 220 is the size the thumbnails are requested in, so this size means the picture
        // has replaced the type icon. Each retry reads the decoration again, just as a repaint
        // would.
        QTRY_COMPARE_WITH_TIMEOUT(model.index(row).data(Qt::DecorationRole).value<QPixmap>().size(), QSize(220, 220),
                                  15000);
    }
    // One download for each of the two files, although two views and the retries above read the
    // same rows. The two change signals likewise match one delivery per picture.
    QCOMPARE(_server.requestCount(QStringLiteral("GET /pda/{uid}/fcommon/{rid}/download")), 2);
    QCOMPARE(changed.count(), 2);
}

// A reply that is no picture delivers nothing; the file keeps its type icon and is not
// asked for again.
void TestCircleResourceListModel::nonImageReplyStartsNothingMore()
{
    gAppSetServerHost(_wire.host());
    cannedListing(QStringLiteral("c7"), QStringLiteral("-1"), {}, {entry(QStringLiteral("p1"), QStringLiteral("图"), QStringLiteral("png"))});
    CircleResourceListModel model(false);
    model.setCircleId(QStringLiteral("c7"));
    QVERIFY(loadAndWait(model));
    QTRY_COMPARE_WITH_TIMEOUT(openReplies(), 0, 15000);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const int before = _wire.requestCount();

    // This first read starts the one fetch that is allowed. The icon is kept to compare with what
    // the row shows after the reply.
    const QPixmap icon = model.index(0).data(Qt::DecorationRole).value<QPixmap>();
    QCOMPARE(openReplies(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(openReplies(), 0, 15000); // answered and handled
    // The pixels are compared, as the model may return another pixmap object. This second read
    // would be the occasion to ask again, and the checks after it show that no request follows.
    QCOMPARE(model.index(0).data(Qt::DecorationRole).value<QPixmap>().toImage(), icon.toImage());
    QCOMPARE(openReplies(), 0);
    QCOMPARE(_wire.requestCount(), before + 1);
    QCOMPARE(changed.count(), 0);
}

void TestCircleResourceListModel::thumbnailRepaintCoversTheFileRowsOnly_data()
{
    QTest::addColumn<int>("folders");
    QTest::addColumn<int>("files");
    QTest::addColumn<bool>("foldersOnly");
    QTest::addColumn<int>("repaints"); // of the rows from the first file row to the last
    QTest::newRow("folders and files") << 2 << 3 << false << 1;
    QTest::newRow("files only") << 0 << 2 << false << 1;
    QTest::newRow("folders only") << 2 << 0 << false << 0;
    QTest::newRow("folders-only mode") << 2 << 3 << true << 0;
    QTest::newRow("empty") << 0 << 0 << false << 0;
}

void TestCircleResourceListModel::thumbnailRepaintCoversTheFileRowsOnly()
{
    QFETCH(int, folders);
    QFETCH(int, files);
    QFETCH(bool, foldersOnly);
    QFETCH(int, repaints);
    gAppSetServerHost(_wire.host());
    QVariantList folderList;
    QVariantList fileList;
    for (int i = 0; i < folders; ++i)
        folderList << entry(QStringLiteral("d%1").arg(i), QStringLiteral("夹%1").arg(i));
    // The "png" extension makes these rows ones that can have a thumbnail.
    for (int i = 0; i < files; ++i)
        fileList << entry(QStringLiteral("f%1").arg(i), QStringLiteral("文%1").arg(i), QStringLiteral("png"));
    cannedListing(QStringLiteral("c7"), QStringLiteral("-1"), folderList, fileList);
    CircleResourceListModel model(false);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setCircleId(QStringLiteral("c7"));
    model.setFoldersOnly(foldersOnly);
    QVERIFY(loadAndWait(model));

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const tag_SELECTEDITEM item = deliveredThumb(QStringLiteral("f0"));
    // Delivers the picture directly, as if a download had just finished, so the signal can be
    // checked without waiting for a reply.
    model.updateFileThumb(item);
    QCOMPARE(changed.count(), repaints);
    if (repaints > 0) {
        const QModelIndex top = changed.at(0).at(0).value<QModelIndex>();
        const QModelIndex bottom = changed.at(0).at(1).value<QModelIndex>();
        // Folders fill the first rows. With 2 folders and 3 files the signal spans rows 2 to 4:
        // all the file rows, though the picture belongs to "f0" only. Without file rows there is
        // no valid span, and no signal is expected.
        QCOMPARE(top.row(), folders);
        QCOMPARE(bottom.row(), folders + files - 1);
        // The delivered picture replaces the type icon.
        const int row = rowOfId(model, QStringLiteral("f0"));
        // Copies of a QPixmap share their cache key as long as neither is changed, so equal keys
        // mean the model serves the delivered picture itself and not a scaled or redrawn one.
        QCOMPARE(model.index(row).data(Qt::DecorationRole).value<QPixmap>().cacheKey(), item.thumbnail.cacheKey());
    }
    QTRY_COMPARE_WITH_TIMEOUT(openReplies(), 0, 15000); // fetches the tester's reads started
}

QTEST_MAIN(TestCircleResourceListModel)
#include "tst_circleresourcelistmodel.moc"
