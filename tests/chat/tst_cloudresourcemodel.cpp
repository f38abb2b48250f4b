/*
 * Drives a cloud resource list model against a local test server and checks the rows, texts, ids,
 * requests and signals that result. Most tests pin a forced reply to the exact path the model will
 * request, set the folder, start a load, search or locate, wait in Listing::answered() and then
 * compare rows and spy counts. Others use the real folder tree that initTestCase() builds once and
 * that the tests share through _ids, _syncDiskId and _circleId. Forced replies live on the server,
 * so they are cleared around each test and have to be in place before the request they answer.
 */
#include "CloudResourceListModel.h"

#include "AppPaths.h"
#include "DemoAccounts.h"
#include "FormatHelpers.h"
#include "ItemDataRoles.h"
#include "SessionFixture.h"
#include "User.h"

#include <QSignalSpy>
#include <QTextDocument>
#include <QtTest>

using namespace DemoAccounts;

namespace {

// An upper bound only: the waits return as soon as their condition holds, so a large value costs
// time only when a test fails.
const int kWaitMs = 20000;
const QString kUid = QString::fromLatin1(DemoUserId);
// The disk kind decides which path a listing is requested from and how its reply is shaped: the
// own disk's folders and files sit under "my_disk", a circle's at the top level.
const int kOwnDisk = 3;
const int kCircleDisk = 2;

// Decodes as UTF-8, which the Chinese names need; it serves for map keys and values alike.
QString key(const char *text)
{
    return QString::fromUtf8(text);
}

// Has to match the path the model requests, or the forced reply never applies. Folder id "-1"
// stands for the root, giving /pda/<uid>/my_disk/-1.
QString ownListingPath(const QString &folderId)
{
    return QStringLiteral("/pda/%1/my_disk/%2").arg(kUid, folderId);
}

QString circleListingPath(const QString &circleId, const QString &folderId)
{
    return QStringLiteral("/pda/%1/circle/%2/folder/%3").arg(kUid, circleId, folderId);
}

// Puts the same id under both "remote_id" and "id", so a record works for either disk kind. With
// an empty extension "ext_type" is left out altogether; chosenItems() relies on that absence to
// tell folders from files.
QVariantMap item(const QString &name, const QString &id = QString(), const QString &extension = QString())
{
    QVariantMap map{{key("name"), name}, {key("remote_id"), id}, {key("id"), id}};
    if (!extension.isEmpty())
        map.insert(key("ext_type"), extension);
    return map;
}

// Ids follow the position in the list: the first name gets "9000", the second "9001". order() uses
// them to tell rows with equal names apart.
QVariantList items(const QStringList &names)
{
    QVariantList list;
    for (int i = 0; i < names.size(); ++i)
        list.append(item(names.at(i), QString::number(9000 + i)));
    return list;
}

QStringList shownRows(const QAbstractItemModel &model)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows << model.index(row, 0).data().toString();
    return rows;
}

// What a tool tip shows once rendered: the text a user reads.
QString renderedText(const QString &toolTip)
{
    // Parsing as HTML turns escaped characters back into text, while a tag left unescaped would
    // disappear from the plain text and make the comparison fail.
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

// A model with the spies a test reads.
struct Listing
{
    explicit Listing(int diskKind, const QString &circleId = QStringLiteral("-1"))
        : model(diskKind)
        , finished(&model, &AbstractHTTPRequestItemModel::modelDidFinishLoad)
        , failed(&model, &AbstractHTTPRequestItemModel::modelDidFailLoad)
        , located(&model, &CloudResourceListModel::locateFileFinished)
    {
        model.setCircleId(circleId);
    }
    // Counts finishes and failures over the whole life of the Listing, so a test's second request
    // has to wait with count 2. It gives false on a timeout and also after any failure so far,
    // because the failed spy is never cleared.
    bool answered(int count = 1)
    {
        return QTest::qWaitFor([&] { return finished.count() + failed.count() >= count; }, kWaitMs)
            && failed.isEmpty();
    }
    // Matches the full display text, which for a file includes the two leading spaces and the
    // extension. Returns -1 if no row has it.
    int rowNamed(const QString &name) const { return shownRows(model).indexOf(name); }

    // Declared before the spies because members are initialised in declaration order and the spies
    // connect to it; on destruction the spies go first.
    CloudResourceListModel model;
    QSignalSpy finished;
    QSignalSpy failed;
    // Its first argument is the list of folder maps that make up the reported path.
    QSignalSpy located;
};

} // namespace

// The chat's cloud-file picker model against a devserver, signed in as demo: order, texts and
// ids of its rows, the requests of listing, search and locate, the chosen items and the
// picture thumbnails.
class TestCloudResourceModel : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs initTestCase() once before the tests, and init() and cleanup() around each data
    // row; a slot ending in _data only supplies the rows for its test.
    void initTestCase();
    void init();
    void cleanup();

    void order_data();
    void order();
    void texts_data();
    void texts();
    void itemIdByDiskKind_data();
    void itemIdByDiskKind();
    void parentFoldersReported_data();
    void parentFoldersReported();
    void searchFromTheRootSearchesTheWholeDisk();
    void newRequestReplacesARunningOne_data();
    void newRequestReplacesARunningOne();
    void chosenItems();
    void thumbnails();
    void thumbnailSizes_data();
    void thumbnailSizes();

private:
    void force(const QString &path, const QVariantMap &reply, int delayMs = 0);
    QString addFolder(const QString &parentId, const QString &name);

    SessionFixture _fixture;
    QString _syncDiskId;
    QString _circleId;
    // Folder name to the id the server gave it, filled once in initTestCase() and only read by the
    // tests.
    QHash<QString, QString> _ids;
};

void TestCloudResourceModel::initTestCase()
{
    // The signal spies and the by-name call in thumbnailSizes() handle these types through the
    // meta-type system, so they are registered before any model or spy exists.
    qRegisterMetaType<HTTPErrorSP>();
    qRegisterMetaType<AbstractHTTPRequestItemModelWP>();
    qRegisterMetaType<tag_SELECTEDITEM>();
    QVERIFY(_fixture.startServer());
    QVERIFY(_fixture.signIn(key(DemoUser), key(Password)));
    // Available only once signed in, and needed as the parent of the folders created next.
    _syncDiskId = gAppCurrentUser()->syncDiskId();
    QVERIFY(!_syncDiskId.isEmpty());
    // 资料/2024/季度 in the sync disk, a 季度 note at each level for the search.
    _ids[key("资料")] = addFolder(_syncDiskId, key("资料"));
    // Each level is created under the id just returned for the level above, so the order of these
    // calls matters.
    _ids[key("2024")] = addFolder(_ids[key("资料")], key("2024"));
    _ids[key("季度")] = addFolder(_ids[key("2024")], key("季度"));
    // The demo user is made a member, with the id passed as a number rather than a string.
    const QVariantMap circle = _fixture.server().admin(
        key("circle"), {{key("name"), key("选取圈")}, {key("members"), QVariantList{kUid.toLongLong()}}});
    _circleId = circle.value(key("circle_id")).toString();
    QVERIFY(!_circleId.isEmpty());
}

// QVERIFY2 expands to a plain return, which a function returning QString can't contain, hence the
// void lambda around it. A failure is recorded, but the function still goes on and returns the
// empty id.
QString TestCloudResourceModel::addFolder(const QString &parentId, const QString &name)
{
    const QString id = _fixture.server().addFolder(parentId, name);
    [&] { QVERIFY2(!id.isEmpty(), qPrintable(name)); }();
    return id;
}

// A forced reply left on the server would answer the next test's listing of the same path, so the
// rules are cleared before each test as well as after it.
void TestCloudResourceModel::init()
{
    _fixture.server().admin(key("fault/clear"));
}

void TestCloudResourceModel::cleanup()
{
    _fixture.server().admin(key("fault/clear"));
    _fixture.server().printLogTailIfTestFailed();
}

// Makes the server answer GET requests for this path with status 200 and the given fields, after
// delayMs if that is above zero. A failed check returns only from this helper; the calling test
// continues, though it is marked as failed.
void TestCloudResourceModel::force(const QString &path, const QVariantMap &reply, int delayMs)
{
    QVariantMap rule{{key("path"), path}, {key("method"), key("GET")}, {key("result"), 200}, {key("fields"), reply}};
    if (delayMs > 0)
        rule.insert(key("delay_ms"), delayMs);
    QVERIFY(_fixture.server().admin(key("fault"), rule).contains(key("id")));
}

void TestCloudResourceModel::order_data()
{
    QTest::addColumn<int>("diskKind");
    QTest::addColumn<QVariantList>("folders"); // a folder named "{sync}" gets the sync disk's id
    QTest::addColumn<QVariantList>("files");
    QTest::addColumn<QStringList>("expected");
    // The ids are b 9000, A 9001, a 9002 and B 9003. With case ignored A equals a and b equals B,
    // so a stable sort gives 9001, 9002, 9000, 9003.
    QTest::newRow("case ignored, equal names in reply order") << kOwnDisk << items({key("b"), key("A"), key("a"), key("B")})
                                                              << QVariantList() << QStringList{key("A"), key("a"), key("b"), key("B")};
    // By character code "B" (66) would come before "a" (97), so the file order a, B shows that
    // case is ignored. The folder B stays above both files.
    QTest::newRow("B after a; files after folders") << kOwnDisk << items({key("B")}) << QVariantList{item(key("B"), key("1"), key("txt")), item(key("a"), key("2"), key("txt"))}
                                                    << QStringList{key("B"), key("  a.txt"), key("  B.txt")};
    QTest::newRow("own disk: the sync disk first") << kOwnDisk << items({key("b"), key("{sync}"), key("a")}) << QVariantList()
                                                   << QStringList{key("同步盘"), key("a"), key("b")};
    // Same input as the row above, but here the sync disk stays where its name sorts, after the
    // Latin letters.
    QTest::newRow("circle: no folder moved") << kCircleDisk << items({key("b"), key("{sync}"), key("a")}) << QVariantList()
                                             << QStringList{key("a"), key("b"), key("同步盘")};
}

// Folders before files, each by name with letter case ignored; only the own disk's listing
// moves the sync disk to the top.
void TestCloudResourceModel::order()
{
    QFETCH(int, diskKind);
    QFETCH(QVariantList, folders);
    QFETCH(QVariantList, files);
    QFETCH(QStringList, expected);
    // Iterates by reference so that the placeholder is replaced inside the list itself, before the
    // reply is built from it. The replacement carries the account's real sync disk id.
    for (QVariant &entry : folders) {
        QVariantMap map = entry.toMap();
        if (map.value(key("name")) == key("{sync}"))
            map = item(key("同步盘"), _syncDiskId);
        entry = map;
    }
    const QVariantMap listing{{key("folders"), folders}, {key("files"), files}};
    Listing listed(diskKind, _circleId);
    // Only the own disk's reply is wrapped in "my_disk"; the circle's listing is sent as it is.
    if (diskKind == kOwnDisk)
        force(ownListingPath(key("-1")), {{key("my_disk"), listing}});
    else
        force(circleListingPath(_circleId, key("-1")), listing);
    listed.model.load(0, false);
    QVERIFY(listed.answered());
    QCOMPARE(shownRows(listed.model), expected);
    // Equal names keep the reply's order: "A" came before "a".
    if (QTest::currentDataTag() == QByteArray("case ignored, equal names in reply order")) {
        QCOMPARE(listed.model.index(0, 0).data(ItemDataRole::CloudItemId).toString(), key("9001"));
        QCOMPARE(listed.model.index(1, 0).data(ItemDataRole::CloudItemId).toString(), key("9002"));
    }
    // Is -1 in the data rows without a sync disk, which skips the icon check.
    const int syncRow = listed.rowNamed(key("同步盘"));
    if (diskKind == kOwnDisk && syncRow >= 0) {
        // The pixmaps are compared as images, pixel by pixel. The expected picture is scaled to
        // exactly 50 x 50, so a sync disk row showing an ordinary folder icon would fail here.
        const QPixmap icon = listed.model.index(syncRow, 0).data(Qt::DecorationRole).value<QPixmap>();
        const QImage syncPicture = QPixmap(key(":/images/sync/sync_disk.png")).scaled(50, 50).toImage();
        QVERIFY(!syncPicture.isNull());
        QCOMPARE(icon.size(), QSize(50, 50));
        QCOMPARE(icon.toImage(), syncPicture);
    }
}

void TestCloudResourceModel::texts_data()
{
    // Taken from the application's own formatter, so the expected tool tips follow its wording of
    // a size.
    const QString size = gAppFormatFileSize(2048, true, 2);
    QTest::addColumn<bool>("isFolder");
    QTest::addColumn<QVariantMap>("record");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("toolTip"); // as rendered
    // The row shows only what follows the "/", while the tool tip keeps the whole name. Without a
    // size the size line is missing, and the date comes from "time".
    QVariantMap noExtension = item(key("x/y"), key("1"));
    noExtension.insert(key("time"), key("2024-01-02"));
    // Carries both date fields: "update_timestamp" is the one shown, and "old" must not appear.
    QVariantMap nested = item(key("x/y"), key("2"), key("txt"));
    nested.insert({{key("size"), 2048}, {key("update_timestamp"), key("2024-03-04")}, {key("time"), key("old")}});
    // Has a size but no date, so the tool tip ends with the line break after the size.
    QVariantMap markup = item(key("<b>x"), key("3"), key("doc"));
    markup.insert(key("size"), 2048);
    QTest::newRow("file without extension") << false << noExtension << key("  y") << key("名称：x/y\n修改日期：2024-01-02");
    QTest::newRow("file with a / in its name") << false << nested << key("  y.txt")
                                               << key("名称：x/y.txt\n大小：%1\n修改日期：2024-03-04").arg(size);
    QTest::newRow("markup in a name is text") << false << markup << key("  <b>x.doc")
                                              << key("名称：<b>x.doc\n大小：%1\n").arg(size);
    // A folder's name is neither cut at the "/" nor indented, and its tags show as typed.
    QTest::newRow("folder: the whole name") << true << item(key("a/<i>b</i>"), key("4")) << key("a/<i>b</i>")
                                            << key("名称：a/<i>b</i>\n");
}

void TestCloudResourceModel::texts()
{
    QFETCH(bool, isFolder);
    QFETCH(QVariantMap, record);
    QFETCH(QString, shown);
    QFETCH(QString, toolTip);
    // The same record goes into the folder list or the file list; that position alone makes it a
    // folder or a file in the reply.
    const QVariantList one{record};
    force(ownListingPath(key("-1")),
          {{key("my_disk"), QVariantMap{{key("folders"), isFolder ? one : QVariantList()},
                                        {key("files"), isFolder ? QVariantList() : one}}}});
    Listing listed(kOwnDisk);
    listed.model.load(0, false);
    QVERIFY(listed.answered());
    const QModelIndex index = listed.model.index(0, 0);
    QCOMPARE(index.data().toString(), shown);
    QCOMPARE(renderedText(index.data(Qt::ToolTipRole).toString()), toolTip);
    QCOMPARE(index.data(ItemDataRole::CloudIsFolder).toBool(), isFolder);
    // The row hands back the reply's record unchanged, including fields that are not displayed.
    QCOMPARE(index.data(ItemDataRole::RowMap).toMap(), record);
}

void TestCloudResourceModel::itemIdByDiskKind_data()
{
    QTest::addColumn<int>("diskKind");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("own disk: remote_id") << kOwnDisk << QVariant(key("r7"));
    QTest::newRow("circle disk: id") << kCircleDisk << QVariant(key("c7"));
    // An invalid QVariant is expected here, which is different from an empty string.
    QTest::newRow("other kinds: none") << 1 << QVariant();
}

void TestCloudResourceModel::itemIdByDiskKind()
{
    QFETCH(int, diskKind);
    QFETCH(QVariant, expected);
    // "remote_id" and "id" differ on purpose, so the value returned reveals which field was read:
    // r7 or c7. The listing is forced on both paths in the shape each one uses.
    const QVariantMap listing{{key("folders"), QVariantList{QVariantMap{{key("name"), key("f")}, {key("remote_id"), key("r7")}, {key("id"), key("c7")}}}}};
    force(ownListingPath(key("-1")), {{key("my_disk"), listing}});
    force(circleListingPath(_circleId, key("-1")), listing);
    Listing listed(diskKind, _circleId);
    listed.model.load(0, false);
    QVERIFY(listed.answered());
    QCOMPARE(listed.model.index(0, 0).data(ItemDataRole::CloudItemId), expected);
}

void TestCloudResourceModel::parentFoldersReported_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("reported");
    QTest::newRow("listing") << "load" << true;
    QTest::newRow("locate") << "locate" << true;
    QTest::newRow("search") << "search" << false;
}

// Listing and locate replies report the folders above the listed one, nearest first; a
// search reply reports nothing (the picker keeps its "搜索结果" path).
void TestCloudResourceModel::parentFoldersReported()
{
    QFETCH(QString, operation);
    QFETCH(bool, reported);
    Listing listed(kOwnDisk);
    // Set before the operation starts, since listing, locate and search all work from the model's
    // current folder.
    listed.model.setFolderId(_ids[key("季度")]);
    if (operation == QLatin1String("load"))
        listed.model.load(4, false);
    else if (operation == QLatin1String("locate"))
        listed.model.locateFolder();
    else
        listed.model.searchFiles(key("2024"));
    QVERIFY(listed.answered());
    // Read as soon as answered() returns, so the path has to be reported by the time the request
    // finishes.
    QCOMPARE(listed.located.count(), reported ? 1 : 0);
    if (!reported) {
        QCOMPARE(shownRows(listed.model), QStringList()); // 2024 lies above 季度
        return;
    }
    QStringList names;
    // Unpacks the first emission's first argument. The path begins with the requested folder
    // itself and climbs to the sync disk: 季度, 2024, 资料, 同步盘.
    for (const QVariant &parent : listed.located.first().first().toList())
        names << parent.toMap().value(key("name")).toString();
    QCOMPARE(names, (QStringList{key("季度"), key("2024"), key("资料"), key("同步盘")}));

    // The root reports an empty path.
    listed.model.setFolderId(key("-1"));
    listed.model.load(0, false);
    // The second request on this model, hence two answers in total. The root still emits the
    // signal, only with an empty list, so the located count rises to 2 as well.
    QVERIFY(listed.answered(2));
    QCOMPARE(listed.located.count(), 2);
    QCOMPARE(listed.located.last().first().toList(), QVariantList());
}

// From the root the own disk's search sends an empty folder id: the whole disk, every top
// folder; from a folder it sends that folder's id.
void TestCloudResourceModel::searchFromTheRootSearchesTheWholeDisk()
{
    const QString route = key("GET /pda/{uid}/my_disk/0/search");
    // Clears the server's record first, so the queries compared below come from this test alone.
    QVERIFY(_fixture.server().resetRequestCounts());
    Listing listed(kOwnDisk);
    // The search text is handed over percent-encoded, and encoded text is plain ASCII, so
    // fromLatin1 loses nothing. The server reports the query decoded, as key=资料.
    listed.model.searchFiles(QString::fromLatin1(QUrl::toPercentEncoding(key("资料"))));
    QVERIFY(listed.answered());
    const QStringList rows = shownRows(listed.model);
    // Only 资料 is created by initTestCase(); the other two have to come with the server's own data.
    // Finding all three shows the search was not limited to one folder.
    QVERIFY2(rows.contains(key("个人资料")) && rows.contains(key("工作资料")) && rows.contains(key("资料")),
             qPrintable(rows.join(QLatin1Char(','))));
    // Comparing the whole list also proves that exactly one search request was sent.
    QCOMPARE(_fixture.server().requestQueries(route), QStringList{key("folder_id=&key=资料")});

    listed.model.setFolderId(_ids[key("资料")]);
    listed.model.searchFiles(key("2024"));
    QVERIFY(listed.answered(2));
    QCOMPARE(shownRows(listed.model), QStringList{key("2024")});
    // The queries add up since the reset, so the second search is the last entry.
    QCOMPARE(_fixture.server().requestQueries(route).last(), key("folder_id=%1&key=2024").arg(_ids[key("资料")]));
}

void TestCloudResourceModel::newRequestReplacesARunningOne_data()
{
    QTest::addColumn<QString>("second");
    QTest::newRow("another folder") << "load";
    QTest::newRow("a search") << "search";
    QTest::newRow("a locate") << "locate";
}

// A listing held back by the server is overtaken by the next request: its rows and its path
// never show, so the rows and the picker's path belong to the last request.
void TestCloudResourceModel::newRequestReplacesARunningOne()
{
    QFETCH(QString, second);
    const int delayMs = 2000;
    // The delayed reply carries a row and a path that occur nowhere else, so either one would be
    // noticed if it got through.
    force(ownListingPath(_ids[key("2024")]),
          {{key("my_disk"), QVariantMap{{key("folders"), items({key("迟到的")})},
                                        {key("parent_folders"), QVariantList{QVariantMap{{key("_id"), key("1")}, {key("name"), key("迟到")}}}}}}},
          delayMs);
    Listing listed(kOwnDisk);
    listed.model.setFolderId(_ids[key("2024")]);
    listed.model.load(4, false);
    // The first request must really be running before the next one starts; otherwise nothing would
    // be overtaken and the test would prove little.
    QTRY_VERIFY_WITH_TIMEOUT(listed.model.isLoading(), kWaitMs);
    // 资料 holds just the folder 2024, so a listing, a locate and a search for "2024" all end in the
    // same single row and can share one expected value.
    listed.model.setFolderId(_ids[key("资料")]);
    if (second == QLatin1String("load"))
        listed.model.load(4, false);
    else if (second == QLatin1String("locate"))
        listed.model.locateFolder();
    else
        listed.model.searchFiles(key("2024"));
    // Also requires that replacing the first request was not reported as a failure.
    QVERIFY(listed.answered());
    QCOMPARE(shownRows(listed.model), QStringList{key("2024")});
    QTest::qWait(delayMs + 500); // the held-back reply would have come by now
    QCOMPARE(shownRows(listed.model), QStringList{key("2024")});
    // One finish for two requests: the overtaken one must not announce itself even after its reply
    // was due.
    QCOMPARE(listed.finished.count(), 1);
    QCOMPARE(listed.located.count(), second == QLatin1String("search") ? 0 : 1);
}

// The chosen list: an item chosen twice is there once, folders after folders and files after
// files as chosen; removal takes the chosen entries out and leaves the others.
void TestCloudResourceModel::chosenItems()
{
    const QVariantMap folderA = item(key("甲"), key("1"));
    const QVariantMap folderB = item(key("乙"), key("2"));
    const QVariantMap file = item(key("丙"), key("3"), key("txt"));
    force(ownListingPath(key("-1")),
          {{key("my_disk"), QVariantMap{{key("folders"), QVariantList{folderA, folderB}}, {key("files"), QVariantList{file}}}}});
    Listing source(kOwnDisk);
    source.model.load(0, false);
    QVERIFY(source.answered());
    // Finds a source row by the text it displays. A map without "ext_type" counts as a folder,
    // which holds because item() leaves that key out for folders.
    const auto rowOf = [&](const QVariantMap &map) {
        return source.model.index(source.rowNamed(CloudItemListModel::displayText(map, !map.contains(key("ext_type")))), 0);
    };

    // Never loads anything itself: it is filled with indexes that belong to the source model.
    CloudResourceListModel chosen(kOwnDisk);
    QSignalSpy inserted(&chosen, &QAbstractItemModel::rowsInserted);
    // Added as 丙, 乙, 甲, 乙, 丙. The file comes first here yet must end up below the folders, and the
    // last two calls repeat earlier choices.
    chosen.addItem(rowOf(file));
    chosen.addItem(rowOf(folderB));
    chosen.addItem(rowOf(folderA));
    chosen.addItem(rowOf(folderB));
    chosen.addItem(rowOf(file));
    // Five calls but three insertions: a repeated item must not announce a new row either.
    QCOMPARE(inserted.count(), 3);
    // 乙 stays ahead of 甲 because it was chosen first; the chosen folders are not sorted by name.
    QCOMPARE(chosen.selectedFolders(), (QVariantList{folderB, folderA}));
    QCOMPARE(chosen.selectedFiles(), QVariantList{file});
    QCOMPARE(shownRows(chosen), (QStringList{key("乙"), key("甲"), key("  丙.txt")}));

    // Rows 2 and 0 are 丙 and 乙 in the layout before the call. Taking one out must not change which
    // entry the other index means, so 甲 is what remains.
    chosen.removeItems({chosen.index(2, 0), chosen.index(0, 0)});
    QCOMPARE(chosen.selectedFolders(), QVariantList{folderA});
    QCOMPARE(chosen.selectedFiles(), QVariantList());
}

// A picture row fetches its thumbnail once, however often it is painted, and shows it fitted
// into 50 x 50; other files keep their type icon.
void TestCloudResourceModel::thumbnails()
{
    Listing listed(kOwnDisk);
    listed.model.setFolderId(_syncDiskId);
    listed.model.load(0, false);
    QVERIFY(listed.answered());
    // This picture is part of the server's data in the sync disk. The name needs the two leading
    // spaces that file rows display.
    const int picture = listed.rowNamed(key("  风景.png"));
    QVERIFY2(picture >= 0, qPrintable(shownRows(listed.model).join(QLatin1Char(','))));
    const QModelIndex index = listed.model.index(picture, 0);
    const QString route = key("GET /pda/{uid}/fcommon/{rid}/download");
    // Reset after the listing and before the first icon is read, so the count covers just what
    // reading the icon triggers.
    QVERIFY(_fixture.server().resetRequestCounts());
    QSignalSpy changed(&listed.model, &QAbstractItemModel::dataChanged);
    // The first read gives the type icon at once and sets off the download. The second read
    // happens before the event loop runs again, so it must not start another.
    const QPixmap typeIcon = index.data(Qt::DecorationRole).value<QPixmap>();
    QVERIFY(!typeIcon.isNull());
    index.data(Qt::DecorationRole);
    // The change signal tells that the thumbnail has arrived; reading the icon again then gives
    // the picture, and the request count must still be 1.
    QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), kWaitMs);
    const QPixmap thumbnail = index.data(Qt::DecorationRole).value<QPixmap>();
    QVERIFY(thumbnail.width() <= 50 && thumbnail.height() <= 50);
    QVERIFY(thumbnail.toImage() != typeIcon.toImage());
    QCOMPARE(_fixture.server().requestCount(route), 1);
}

void TestCloudResourceModel::thumbnailSizes_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("cached");
    QTest::addColumn<bool>("withFileRows");
    QTest::newRow("40 x 30 kept") << QSize(40, 30) << QSize(40, 30) << true;
    QTest::newRow("50 x 50 kept") << QSize(50, 50) << QSize(50, 50) << true;
    // The longer side sets the scale: 120 becomes 50, and 60 x 50 / 120 gives 25. Smaller
    // pictures, such as 40 x 30, are not enlarged.
    QTest::newRow("120 x 60 fitted, ratio kept") << QSize(120, 60) << QSize(50, 25) << true;
    QTest::newRow("folders only: nothing to repaint") << QSize(40, 30) << QSize(40, 30) << false;
}

// The cache keeps at most 50 x 50 per picture; the repaint covers the file rows, and a model
// without file rows announces no change (no invalid range).
void TestCloudResourceModel::thumbnailSizes()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, cached);
    QFETCH(bool, withFileRows);
    // Its id 77 is what ties the row to the thumbnail delivered below.
    QVariantMap file = item(key("图"), key("77"), key("png"));
    force(ownListingPath(key("-1")),
          {{key("my_disk"), QVariantMap{{key("folders"), items({key("甲"), key("乙")})},
                                        {key("files"), withFileRows ? QVariantList{file} : QVariantList()}}}});
    Listing listed(kOwnDisk);
    listed.model.load(0, false);
    QVERIFY(listed.answered());
    QSignalSpy changed(&listed.model, &QAbstractItemModel::dataChanged);
    tag_SELECTEDITEM delivered;
    delivered.id = key("77");
    QPixmap image(picture);
    image.fill(Qt::red);
    delivered.thumbnail = image;
    // Hands the thumbnail over directly, with no download. The method is looked up by name and
    // argument type, so renaming either makes the call return false. Model and test share a
    // thread, so the call runs at once and the signals can be counted without waiting.
    QVERIFY(QMetaObject::invokeMethod(&listed.model, "updateFileThumb", Q_ARG(tag_SELECTEDITEM, delivered)));
    if (!withFileRows) {
        QCOMPARE(changed.count(), 0);
        return;
    }
    QCOMPARE(changed.count(), 1);
    // The two folders take rows 0 and 1 and the only file is row 2, so the repaint range both
    // starts and ends there.
    QCOMPARE(changed.first().at(0).toModelIndex().row(), 2);
    QCOMPARE(changed.first().at(1).toModelIndex().row(), 2);
    QCOMPARE(listed.model.index(2, 0).data(Qt::DecorationRole).value<QPixmap>().size(), cached);
}

// Supplies main() with the application object that pixmaps need. The moc output is included
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestCloudResourceModel)
#include "tst_cloudresourcemodel.moc"
