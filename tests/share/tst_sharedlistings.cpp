/*
 * Checks the two models that list shared items, demo's own shares and those received from another
 * user, against a devserver. Most tests arm a fault that replaces the listing's reply, build one
 * of the models, load it and read its rows through the usual item roles. One test reads real
 * shares instead. The helpers take a "mine" flag because the models differ in request path, reply
 * form and display text. Thumbnail tests count the client's open network replies, so none may be
 * left over when a count is taken; cleanup() waits for that.
 */
#include "MySharedResourceListModel.h"
#include "OthersSharedResourceListModel.h"

#include "DemoAccounts.h"
#include "HTTPRequestQueue.h"
#include "ItemDataRoles.h"
#include "SessionFixture.h"

#include <QAbstractItemModelTester>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTextDocument>
#include <QtTest>

#include <memory>

using namespace DemoAccounts;

namespace {

// Upper limit in milliseconds for the waits, which end as soon as their condition holds.
const int kWaitMs = 20000;
const QString kUid = QString::fromLatin1(DemoUserId);
const QString kLisi = QString::fromLatin1(ColleagueUserId);
const QString kWangwu = QString::fromLatin1(MultiUserIdMain);

QString key(const char *text)
{
    return QString::fromUtf8(text);
}

QString myPath()
{
    return QStringLiteral("/pda/%1/fcommon/share/get_shared_obj").arg(kUid);
}

QString receivedPath(const QString &sharerId, const QString &folderId)
{
    // Sharer and folder are both part of the path, so a test can arm a different reply for each
    // combination. The folder "-1" stands for the top level of what the sharer has shared.
    return QStringLiteral("/pda/%1/received/%2/folder/%3").arg(kUid, sharerId, folderId);
}

QVariantMap item(const QString &id, const QString &name, const QString &extension = QString())
{
    // Gives both ids the same value, because one model takes an item's id from "remote_id" and the
    // other from "id". Tests that use this helper need not care which.
    return {{key("id"), id}, {key("remote_id"), id}, {key("name"), name}, {key("ext_type"), extension}};
}

// A listing reply in the form of either model: my shares keep files and folders under
// "share_info", another's listing carries them at the top.
QVariantMap listing(bool mine, const QVariantList &folders, const QVariantList &files)
{
    if (mine)
        return {{key("share_info"), QVariantMap{{key("folder"), folders}, {key("file"), files}}}};
    return {{key("folders"), folders}, {key("files"), files}, {key("has_next_page"), false}};
}

QVariantMap fileRecord()
{
    // The values differ on purpose wherever a model has to choose: "c1" against "r1" for the id,
    // and two different times to show which one wins. The size of 2048 bytes is shown as "2K" in
    // the tool tips.
    return {{key("id"), key("c1")},
            {key("remote_id"), key("r1")},
            {key("name"), key("报告")},
            {key("ext_type"), key("docx")},
            {key("size"), 2048},
            {key("update_timestamp"), key("2026-01-02 03:04:05")},
            {key("time"), key("2025-12-31 00:00:00")},
            {key("disk_type"), 1}};
}

QVariantMap folderRecord()
{
    // The name contains markup to show that tool tips escape it. There is no "update_timestamp",
    // so the time shown has to come from "time".
    return {{key("id"), key("c2")},
            {key("remote_id"), key("r2")},
            {key("name"), key("<b>资料</b>")},
            {key("ext_type"), QString()},
            {key("size"), 0},
            {key("time"), key("2025-12-31 00:00:00")},
            {key("disk_type"), 1}};
}

QVariantMap with(QVariantMap record, const QVariantMap &changes, const QStringList &removed = {})
{
    // Works on a copy, so the base record can be used again for the next row. Removals come after
    // the changes: a key given in both ends up missing.
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        record.insert(it.key(), it.value());
    for (const QString &name : removed)
        record.remove(name);
    return record;
}

QStringList displayTexts(const QAbstractItemModel &model)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.index(row, 0).data().toString();
    return texts;
}

// What a rich tool tip shows, line breaks as "\n".
QString plainTextOf(const QString &richText)
{
    // Rendering the text undoes the escaping: an escaped tag comes back as literal characters,
    // while a real one would vanish from the result. That makes the two cases easy to tell apart.
    QTextDocument document;
    document.setHtml(richText);
    return document.toPlainText().replace(QChar::LineSeparator, QLatin1Char('\n'));
}

// Open network replies of the client: a thumbnail fetch shows there the moment it starts.
int openReplies()
{
    // The network manager is the parent of its replies, so they are found as children until they
    // are deleted. Listing requests made through the same manager count too, which is why tests
    // wait for zero before they expect a certain number.
    return HTTPRequestQueue::sharedInstance()->networkAccessManager()->findChildren<QNetworkReply *>().size();
}

} // namespace

// The two shared-resource listings ("我的分享" and "TA人分享") against a devserver, signed in as
// demo. The replies are set through the admin path where a row must hold exactly what a case
// needs; a delayed reply shows what a switch of sharer or folder does to a running listing.
class TestSharedListings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void liveListings();
    void order_data();
    void order();
    void roles_data();
    void roles();
    void thumbnails_data();
    void thumbnails();
    void thumbnailArrives_data();
    void thumbnailArrives();
    void clearAndChecks();
    void switchWhileLoading_data();
    void switchWhileLoading();

private:
    // The reply of the next listings of that path (every one until the faults are cleared).
    void answer(const QString &path, const QVariantMap &fields, int delayMs = 0);
    std::unique_ptr<AbstractHTTPRequestListModel> makeModel(bool mine, const QString &sharerId = kLisi,
                                                           const QString &folderId = key("-1"));
    static bool loadAndWait(AbstractHTTPRequestListModel *model);

    SessionFixture _fixture;
};

void TestSharedListings::initTestCase()
{
    // The load signals carry these types, and QSignalSpy can record them only once they are
    // registered.
    qRegisterMetaType<HTTPErrorSP>();
    qRegisterMetaType<AbstractHTTPRequestItemModelWP>();
    QVERIFY(_fixture.startServer());
    QVERIFY(_fixture.signIn(key(DemoUser), key(Password)));
}

void TestSharedListings::init()
{
    _fixture.server().admin(key("fault/clear"));
}

void TestSharedListings::cleanup()
{
    // No fetch of one test may end inside the next.
    QTRY_COMPARE_WITH_TIMEOUT(openReplies(), 0, kWaitMs);
    // Done after the wait above, so requests still running keep the reply armed for them until
    // they end.
    _fixture.server().admin(key("fault/clear"));
    _fixture.server().printLogTailIfTestFailed();
}

void TestSharedListings::answer(const QString &path, const QVariantMap &fields, int delayMs)
{
    // Sets no "times" entry, so the reply stays in force for repeated loads. The path alone
    // selects it, together with GET; other requests still get the server's own answers.
    QVariantMap fault{{key("path"), path}, {key("method"), key("GET")}, {key("result"), 200}, {key("fields"), fields}};
    if (delayMs > 0)
        fault.insert(key("delay_ms"), delayMs);
    QVERIFY(_fixture.server().admin(key("fault"), fault).contains(key("id")));
}

std::unique_ptr<AbstractHTTPRequestListModel> TestSharedListings::makeModel(bool mine, const QString &sharerId,
                                                                           const QString &folderId)
{
    // Demo's own shares have neither sharer nor folder, so both arguments are ignored here.
    if (mine)
        return std::make_unique<MySharedResourceListModel>();
    auto model = std::make_unique<OthersSharedResourceListModel>();
    // Both values go into the request path and therefore have to be set before the first load.
    model->setSharerId(sharerId);
    model->setFolderId(folderId);
    return model;
}

bool TestSharedListings::loadAndWait(AbstractHTTPRequestListModel *model)
{
    // The spies are made before load() is called, so a signal sent from within it is counted as
    // well.
    QSignalSpy finished(model, &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    QSignalSpy failed(model, &AbstractHTTPRequestItemModel::modelDidFailLoad);
    // load() is called on the concrete class, so the pointer has to be cast back first. Anything
    // that is not the first model is taken to be the second, without a null check.
    if (auto *mine = qobject_cast<MySharedResourceListModel *>(model))
        mine->load(4, false);
    else
        qobject_cast<OthersSharedResourceListModel *>(model)->load(4, false);
    // On a timeout the QTRY macro leaves the enclosing function with a plain return, which a
    // function returning bool cannot have. The lambda takes that return; the failure is recorded
    // and the line below then gives false.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(finished.count() + failed.count() == 1, kWaitMs); }();
    return finished.count() == 1;
}

// ----------------------------------------------------------------------- the real listings

// colleague34 shares a folder and a file with demo; demo shares one of each with lisi. The
// listings read what the server keeps, one folder level at a time.
void TestSharedListings::liveListings()
{
    DevServerProcess &server = _fixture.server();
    const QString sharer = key("134");
    QString sharerRoot;
    const QVariantMap account = server.signedJson("GET", key("/pda/userinfo"), {}, key("colleague34"), key(Password));
    // The account can list several users. The one with the sharer's id supplies the folder at the
    // top of his disk, under which the shared items are created.
    for (const QVariant &entry : account.value(key("users")).toList()) {
        if (entry.toMap().value(key("id")).toString() == sharer)
            sharerRoot = entry.toMap().value(key("sync_disk_id")).toString();
    }
    QVERIFY2(!sharerRoot.isEmpty(), qPrintable(QVariant(account).toString()));
    const QString shared = server.addFolder(sharerRoot, key("给同事的"));
    QVERIFY(!shared.isEmpty());
    // This subfolder is not shared by itself. It must be missing from the first listing and appear
    // only after the model has moved into the shared folder.
    QVERIFY(server.admin(key("folder"), {{key("parent_id"), shared}, {key("name"), key("下层")}}).contains(key("folder_id")));
    QVERIFY(server.admin(key("file"), {{key("folder_id"), shared}, {key("name"), key("说明.txt")}, {key("content"), key("x")}})
                .contains(key("file_id")));
    const QString single = server.admin(key("file"), {{key("folder_id"), sharerRoot}, {key("name"), key("单独.md")}, {key("content"), key("y")}})
                               .value(key("file_id")).toString();
    QVERIFY(!single.isEmpty());
    QCOMPARE(server.admin(key("share"), {{key("folder_id"), shared}, {key("user_id"), kUid}}).value(key("result")).toInt(), 200);
    QCOMPARE(server.admin(key("share"), {{key("file_id"), single}, {key("user_id"), kUid}}).value(key("result")).toInt(), 200);

    OthersSharedResourceListModel others;
    others.setSharerId(sharer);
    // No folder id has been set yet, so this load lists the top level of what the sharer has
    // given.
    QVERIFY(loadAndWait(&others));
    QCOMPARE(displayTexts(others), (QStringList{key("给同事的"), key("  单独.md")}));
    QCOMPARE(others.index(0, 0).data(ItemDataRole::CloudItemId).toString(), shared);
    QCOMPARE(others.index(1, 0).data(ItemDataRole::SharedDiskType).toInt(), 1);
    // The same model moves one level down: the new folder takes effect with the next load, whose
    // rows replace the old ones.
    others.setFolderId(shared);
    QVERIFY(loadAndWait(&others));
    QCOMPARE(displayTexts(others), (QStringList{key("下层"), key("  说明.txt")}));

    // demo's own shares: a folder and a file of his disk's top.
    const QVariantMap disk = server.signedJson("GET", QStringLiteral("/pda/%1/my_disk/-1?get_sync_type=2").arg(kUid), {},
                                               key(DemoUser), key(Password), key(MainCompanyId))
                                 .value(key("my_disk")).toMap();
    QString folderId;
    QString fileId;
    // The server keeps the extension apart from the name, so files are looked up by the bare name
    // here, while the model's row is expected with ".txt".
    for (const QVariant &entry : disk.value(key("folders")).toList()) {
        if (entry.toMap().value(key("name")).toString() == key("工作资料"))
            folderId = entry.toMap().value(key("remote_id")).toString();
    }
    for (const QVariant &entry : disk.value(key("files")).toList()) {
        if (entry.toMap().value(key("name")).toString() == key("欢迎使用书匣"))
            fileId = entry.toMap().value(key("remote_id")).toString();
    }
    QVERIFY(!folderId.isEmpty() && !fileId.isEmpty());
    QCOMPARE(server.admin(key("share"), {{key("folder_id"), folderId}, {key("user_id"), kLisi}}).value(key("result")).toInt(), 200);
    QCOMPARE(server.admin(key("share"), {{key("file_id"), fileId}, {key("user_id"), kLisi}}).value(key("result")).toInt(), 200);
    MySharedResourceListModel mine;
    QVERIFY(loadAndWait(&mine));
    const QStringList rows = displayTexts(mine);
    const int folderRow = rows.indexOf(key("工作资料"));
    const int fileRow = rows.indexOf(key("欢迎使用书匣.txt"));
    // Rows are found by name instead of comparing the whole list, so other shares demo may have do
    // not matter. Only the order of the two is checked, the folder before the file.
    QVERIFY2(folderRow >= 0 && fileRow > folderRow, qPrintable(rows.join(QLatin1Char(','))));
    QCOMPARE(mine.index(folderRow, 0).data(ItemDataRole::CloudIsFolder).toBool(), true);
    QCOMPARE(mine.index(fileRow, 0).data(ItemDataRole::CloudItemId).toString(), fileId);
}

// ------------------------------------------------------------------------------------ order

void TestSharedListings::order_data()
{
    QTest::addColumn<bool>("mine");
    QTest::addColumn<QVariantMap>("reply");
    QTest::addColumn<QStringList>("expected");

    // Each case runs for both models. The expected order is the same; only the two-space indent of
    // file names sets them apart.
    for (const bool mine : {true, false}) {
        const QString file = mine ? QString() : key("  "); // another's files are indented
        const char *who = mine ? "my shares" : "another's";
        // By name alone "aa.txt" would come before "zz", so this row fails if folders and files
        // are sorted as one list.
        QTest::addRow("%s: folders first", who)
            << mine << listing(mine, {item(key("f"), key("zz"))}, {item(key("a"), key("aa"), key("txt"))})
            << QStringList{key("zz"), file + key("aa.txt")};
        // Folders and files are each given as b, A, c. Each group must be sorted by itself, giving
        // A, b, c twice over.
        QTest::addRow("%s: b, A, c as A, b, c", who)
            << mine
            << listing(mine, {item(key("1"), key("b")), item(key("2"), key("A")), item(key("3"), key("c"))},
                       {item(key("4"), key("b"), key("txt")), item(key("5"), key("A"), key("txt")),
                        item(key("6"), key("c"), key("txt"))})
            << QStringList{key("A"), key("b"), key("c"), file + key("A.txt"), file + key("b.txt"), file + key("c.txt")};
        // GBK puts 李 (C0EE) before 张 (D5C5); Unicode would put 张 (5F20) first.
        QTest::addRow("%s: Chinese in GBK order", who)
            << mine << listing(mine, {item(key("1"), key("张")), item(key("2"), key("李"))}, {})
            << QStringList{key("李"), key("张")};
        // A reply that lacks the lists still counts as a finished load with no rows, not as a
        // failure.
        QTest::addRow("%s: a reply without the lists", who) << mine << QVariantMap() << QStringList();
    }
}

void TestSharedListings::order()
{
    QFETCH(bool, mine);
    QFETCH(QVariantMap, reply);
    QFETCH(QStringList, expected);
    answer(mine ? myPath() : receivedPath(kLisi, key("-1")), reply);
    const auto model = makeModel(mine);
    // Attached before the load, so it also follows the model while the rows are being replaced and
    // reports any break of the item model rules as a test failure.
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(loadAndWait(model.get()));
    QCOMPARE(displayTexts(*model), expected);
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        // Every file in these cases ends in ".txt" and no folder does, so the display text tells
        // which value the folder flag must have.
        QCOMPARE(index.data(ItemDataRole::CloudIsFolder).toBool(), !index.data().toString().contains(key(".txt")));
    }
}

// ------------------------------------------------------------------------------------ roles

void TestSharedListings::roles_data()
{
    QTest::addColumn<bool>("mine");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QVariantMap>("record");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("expected"); // a tool tip as its plain text; invalid: no value

    const QVariantMap file = fileRecord();
    const QVariantMap folder = folderRecord();
    // A file without an extension. It keeps its size and both times, so the rows below show what
    // each model does with the missing extension alone.
    const QVariantMap bare = with(file, {{key("name"), key("README")}, {key("ext_type"), QString()}});
    const QStringList noTime{key("update_timestamp"), key("time")};
    const int display = Qt::DisplayRole;
    const int tip = Qt::ToolTipRole;

    QTest::newRow("mine, display: name.ext") << true << false << file << display << QVariant(key("报告.docx"));
    QTest::newRow("mine, display: bare name") << true << false << bare << display << QVariant(key("README"));
    QTest::newRow("another's, display: indented") << false << false << file << display << QVariant(key("  报告.docx"));
    // The indent belongs to names with an extension; without one, the text equals that of the
    // other model.
    QTest::newRow("another's, display: bare name, not indented") << false << false << bare << display << QVariant(key("README"));
    // In the listing of another's shares this role returns the display text once more, indent
    // included. In demo's own shares it has no value.
    QTest::newRow("another's, display again") << false << false << file << int(ItemDataRole::SharerName) << QVariant(key("  报告.docx"));
    QTest::newRow("mine, no display again") << true << false << file << int(ItemDataRole::SharerName) << QVariant();

    QTest::newRow("mine, tip: file with time")
        << true << false << file << tip << QVariant(key("名称：报告.docx\n大小：2K\n修改日期：2026-01-02 03:04:05"));
    // The models place line breaks differently. Here the break follows the size, so it remains
    // when there is no time; in the other model it comes before the time and goes away with it.
    QTest::newRow("mine, tip: file without time ends in its line break")
        << true << false << with(file, {}, noTime) << tip << QVariant(key("名称：报告.docx\n大小：2K\n"));
    // With "update_timestamp" removed, the time falls back to "time". The size line is missing
    // because this model leaves it out for a file without an extension.
    QTest::newRow("mine, tip: no extension, the time of \"time\"")
        << true << false << with(bare, {}, {key("update_timestamp")}) << tip
        << QVariant(key("名称：README\n修改日期：2025-12-31 00:00:00"));
    QTest::newRow("mine, tip: no extension, no time") << true << false << with(bare, {}, noTime) << tip << QVariant(key("名称：README\n"));
    QTest::newRow("mine, tip: markup shown literally")
        << true << true << folder << tip << QVariant(key("名称：<b>资料</b>\n修改日期：2025-12-31 00:00:00"));
    QTest::newRow("another's, tip: file with time")
        << false << false << file << tip << QVariant(key("名称：报告.docx\n大小：2K\n修改日期：2026-01-02 03:04:05"));
    QTest::newRow("another's, tip: file without time") << false << false << with(file, {}, noTime) << tip << QVariant(key("名称：报告.docx\n大小：2K"));
    // This model always joins name and extension with a dot, so an empty extension leaves
    // "README.", and unlike the other it still shows the size.
    QTest::newRow("another's, tip: no extension keeps the dot")
        << false << false << bare << tip << QVariant(key("名称：README.\n大小：2K\n修改日期：2026-01-02 03:04:05"));
    QTest::newRow("another's, tip: folder with time")
        << false << true << folder << tip << QVariant(key("名称：<b>资料</b>\n修改日期：2025-12-31 00:00:00"));
    QTest::newRow("another's, tip: folder without time") << false << true << with(folder, {}, noTime) << tip << QVariant(key("名称：<b>资料</b>"));

    // The record has "c1" as id and "r1" as remote_id, so this row and the next show which of them
    // each model hands out.
    QTest::newRow("mine, id: remote_id") << true << false << file << int(ItemDataRole::CloudItemId) << QVariant(key("r1"));
    QTest::newRow("another's, id: id") << false << false << file << int(ItemDataRole::CloudItemId) << QVariant(key("c1"));
    QTest::newRow("folder flag") << false << true << folder << int(ItemDataRole::CloudIsFolder) << QVariant(true);
    QTest::newRow("another's, disk type") << false << false << file << int(ItemDataRole::SharedDiskType) << QVariant(1);
    QTest::newRow("mine, no disk type") << true << false << file << int(ItemDataRole::SharedDiskType) << QVariant();
    // 5000000000 is more than 4294967296, the range of 32 bits. It goes in as a double, as JSON
    // numbers do, and must come out as a 64-bit integer without loss.
    QTest::newRow("size beyond 32 bits")
        << true << false << with(file, {{key("size"), 5000000000.0}}) << int(ItemDataRole::CloudSize) << QVariant(qint64(5000000000));
    QTest::newRow("modified: update_timestamp")
        << false << false << file << int(ItemDataRole::CloudModifiedTime) << QVariant(key("2026-01-02 03:04:05"));
}

void TestSharedListings::roles()
{
    QFETCH(bool, mine);
    QFETCH(bool, folder);
    QFETCH(QVariantMap, record);
    QFETCH(int, role);
    QFETCH(QVariant, expected);
    // The record is placed in the folder list or the file list by the flag, and the other list
    // stays empty. The listing thus has exactly one row, which is checked before row 0 is read.
    answer(mine ? myPath() : receivedPath(kLisi, key("-1")),
           listing(mine, folder ? QVariantList{record} : QVariantList(), folder ? QVariantList() : QVariantList{record}));
    const auto model = makeModel(mine);
    QVERIFY(loadAndWait(model.get()));
    QCOMPARE(model->rowCount(), 1);
    const QVariant actual = model->index(0, 0).data(role);
    if (role == Qt::ToolTipRole) {
        // Names are plain text: the tip is rich text with the markup escaped.
        QVERIFY2(Qt::mightBeRichText(actual.toString()), qPrintable(actual.toString()));
        QCOMPARE(plainTextOf(actual.toString()), expected.toString());
    } else if (!expected.isValid()) {
        // A role without a value must give an invalid variant; an empty string would not do.
        QVERIFY2(!actual.isValid(), qPrintable(actual.toString()));
    } else {
        // Compares the text forms, so 1 and "1" would count as equal. The type is therefore
        // checked separately where it matters, for the size.
        QCOMPARE(actual.toString(), expected.toString());
        if (role == ItemDataRole::CloudSize)
            QCOMPARE(actual.userType(), int(QMetaType::LongLong));
    }
}

// ------------------------------------------------------------------------------- thumbnails

void TestSharedListings::thumbnails_data()
{
    QTest::addColumn<bool>("mine");
    QTest::addColumn<QString>("extension");
    // The number of requests that the first paint of the row should start: 1 for a picture
    // extension, 0 for any other.
    QTest::addColumn<int>("fetches");
    for (const bool mine : {true, false}) {
        const char *who = mine ? "my shares" : "another's";
        QTest::addRow("%s: png", who) << mine << "png" << 1;
        // The extension is compared as it stands, so "PNG" is not taken for a picture and keeps
        // its type icon.
        QTest::addRow("%s: PNG, the case must match", who) << mine << "PNG" << 0;
        QTest::addRow("%s: jpeg", who) << mine << "jpeg" << 1;
        QTest::addRow("%s: txt", who) << mine << "txt" << 0;
    }
}

// The id names no file: the fetch fails, and the file keeps its type icon without being
// asked for again.
void TestSharedListings::thumbnails()
{
    QFETCH(bool, mine);
    QFETCH(QString, extension);
    QFETCH(int, fetches);
    answer(mine ? myPath() : receivedPath(kLisi, key("-1")),
           listing(mine, {}, {item(key("990001"), key("图"), extension)}));
    const auto model = makeModel(mine);
    QVERIFY(loadAndWait(model.get()));
    // The listing's own reply can outlive the load signal for a moment. Without this wait it would
    // be counted as a thumbnail fetch below.
    QTRY_COMPARE_WITH_TIMEOUT(openReplies(), 0, kWaitMs);

    // Asking for the decoration is what starts the fetch, and the type icon is returned meanwhile.
    // The count comes directly afterwards, before the event loop can run and finish the request.
    const QPixmap icon = model->index(0, 0).data(Qt::DecorationRole).value<QPixmap>();
    QVERIFY(!icon.isNull());
    QCOMPARE(openReplies(), fetches);
    QTRY_COMPARE_WITH_TIMEOUT(openReplies(), 0, kWaitMs);
    // The second request for the icon comes after the fetch has failed. Still having no open reply
    // shows that the failure is remembered and the row does not ask again on every paint.
    model->index(0, 0).data(Qt::DecorationRole);
    QCOMPARE(openReplies(), 0);
}

void TestSharedListings::thumbnailArrives_data()
{
    QTest::addColumn<bool>("mine");
    // The two models behave differently here: one announces the new picture with a signal, while
    // the other stays silent and hands it out when next asked.
    QTest::addColumn<int>("repaints"); // dataChanged signals on arrival
    QTest::newRow("my shares: the view is told") << true << 1;
    QTest::newRow("another's: shown at the next paint") << false << 0;
}

// A picture of demo's own disk, which the thumbnail handler gives him.
void TestSharedListings::thumbnailArrives()
{
    QFETCH(bool, mine);
    QFETCH(int, repaints);
    QString pictureId;
    const QVariantMap disk = _fixture.server().signedJson("GET", QStringLiteral("/pda/%1/my_disk/-1?get_sync_type=2").arg(kUid),
                                                          {}, key(DemoUser), key(Password), key(MainCompanyId));
    // Takes a real png from demo's disk, so that the fetch succeeds. If there are several, the
    // last one is used; if there is none, the check below stops the test.
    for (const QVariant &file : disk.value(key("my_disk")).toMap().value(key("files")).toList()) {
        if (file.toMap().value(key("ext_type")).toString() == key("png"))
            pictureId = file.toMap().value(key("remote_id")).toString();
    }
    QVERIFY(!pictureId.isEmpty());
    answer(mine ? myPath() : receivedPath(kLisi, key("-1")),
           listing(mine, {item(key("77"), key("夹"))}, {item(pictureId, key("风景"), key("png"))}));
    const auto model = makeModel(mine);
    QVERIFY(loadAndWait(model.get()));
    // Made after the load, so signals sent while the listing was filled in are not counted.
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);

    // The folder takes row 0, so the picture is in row 1. Its index stays usable for the whole
    // test because the model is not loaded again.
    const QModelIndex picture = model->index(1, 0);
    const QPixmap icon = picture.data(Qt::DecorationRole).value<QPixmap>();
    QTRY_COMPARE_WITH_TIMEOUT(openReplies(), 0, kWaitMs);
    const QPixmap thumbnail = picture.data(Qt::DecorationRole).value<QPixmap>();
    QVERIFY(!thumbnail.isNull());
    // QPixmap has no comparison by content, so both are turned into images. A difference proves
    // that the type icon has been replaced.
    QVERIFY(thumbnail.toImage() != icon.toImage());
    QCOMPARE(changed.count(), repaints);
    // The first argument of the signal is the first changed index. Row 1 means that the range
    // starts after the folder.
    if (repaints) // the file rows only
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
    // The second request for the decoration, a few lines up, would have opened a reply if the
    // picture had not been kept.
    QCOMPARE(openReplies(), 0); // kept: not fetched again
}

// ---------------------------------------------------------------------------------- checks

void TestSharedListings::clearAndChecks()
{
    answer(receivedPath(kLisi, key("-1")), listing(false, {item(key("1"), key("甲"))}, {item(key("2"), key("乙"), key("txt"))}));
    OthersSharedResourceListModel model;
    model.setSharerId(kLisi);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy checked(&model, &OthersSharedResourceListModel::checkedListChanged);
    QVERIFY(loadAndWait(&model));
    QCOMPARE(model.rowCount(), 2);
    const QModelIndex first = model.index(0, 0);
    const QModelIndex second = model.index(1, 0);
    // 49 is 1 + 16 + 32: selectable, user-checkable and enabled. Editing and dragging are not
    // among them, and an invalid index has no flags at all.
    QCOMPARE(int(model.flags(first)), 49);
    QCOMPARE(int(model.flags(QModelIndex())), 0);

    // The second row is checked first on purpose: the list keeps the order in which rows were
    // checked, not that of the rows. The two checks and the uncheck each send one signal, three in
    // all.
    QVERIFY(model.setData(second, Qt::Checked, Qt::CheckStateRole));
    QVERIFY(model.setData(first, Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(model.checkedList(), (QList<QModelIndex>{second, first}));
    QVERIFY(model.setData(second, Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(model.checkedList(), (QList<QModelIndex>{first}));
    QCOMPARE(checked.count(), 3);
    // Only the check-state role checks.
    QVERIFY(!model.setData(second, Qt::Checked, Qt::EditRole));
    QCOMPARE(model.checkedList(), (QList<QModelIndex>{first}));
    QCOMPARE(checked.count(), 3);
    // The check state can be set but is not handed out through data(), not even for the checked
    // row. checkedList() is the way to read it.
    QVERIFY(!first.data(Qt::CheckStateRole).isValid());

    // A reply replaces the checked rows without a word.
    model.setFolderId(key("-1"));
    answer(receivedPath(kLisi, key("-1")), listing(false, {item(key("1"), key("甲"))}, {}));
    // After this load the indexes taken earlier are out of date, so the code below asks for row 0
    // again. The signal count stays at 3 although the checked row is gone: a listener that relies
    // on the signal alone does not learn of it.
    QVERIFY(loadAndWait(&model));
    QVERIFY(model.checkedList().isEmpty());
    QCOMPARE(checked.count(), 3);

    QVERIFY(model.setData(model.index(0, 0), Qt::Checked, Qt::CheckStateRole));
    // clear() has to drop the checked rows along with the rows, since the list would otherwise
    // hold indexes into rows that no longer exist.
    model.clear();
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(model.checkedList().isEmpty());
}

// ------------------------------------------------------------------------ overlapping loads

void TestSharedListings::switchWhileLoading_data()
{
    QTest::addColumn<bool>("mine");
    QTest::addColumn<QString>("secondSharer");
    QTest::addColumn<QString>("secondFolder");
    QTest::addColumn<int>("starts");        // requests the client sends
    QTest::addColumn<QStringList>("shown"); // the rows once all replies are in
    // Two requests start but the test expects a single finish: the load for the first sharer is
    // given up without a finished or failed signal.
    QTest::newRow("another sharer: the new one's items only")
        << false << kWangwu << "-1" << 2 << QStringList{key("王五的"), key("  王五的.txt")};
    QTest::newRow("another folder: the new one's items only")
        << false << kLisi << "55" << 2 << QStringList{key("下一层"), key("  下一层.txt")};
    // Setting the values already in use must not abandon the running load. One request is sent,
    // and its delayed reply fills the rows.
    QTest::newRow("the same sharer and folder: nothing sent")
        << false << kLisi << "-1" << 1 << QStringList{key("李四的"), key("  李四的.txt")};
    // Sharer and folder are empty because this model does not use them, and its file name is
    // expected without the indent.
    QTest::newRow("my shares again: nothing sent") << true << "" << "" << 1 << QStringList{key("李四的"), key("李四的.txt")};
}

void TestSharedListings::switchWhileLoading()
{
    QFETCH(bool, mine);
    QFETCH(QString, secondSharer);
    QFETCH(QString, secondFolder);
    QFETCH(int, starts);
    QFETCH(QStringList, shown);
    const int delayMs = 1500;
    const auto rowsOf = [&](const QString &name) {
        return listing(mine, {item(key("1"), name)}, {item(key("2"), name, key("txt"))});
    };
    // Only the first listing is delayed. The replies for the other sharer and the other folder
    // come at once, so they overtake it, and a late first reply would then overwrite the newer
    // rows if it were still accepted.
    answer(mine ? myPath() : receivedPath(kLisi, key("-1")), rowsOf(key("李四的")), delayMs);
    answer(receivedPath(kWangwu, key("-1")), rowsOf(key("王五的")));
    answer(receivedPath(kLisi, key("55")), rowsOf(key("下一层")));

    const auto model = makeModel(mine);
    QSignalSpy started(model.get(), &AbstractHTTPRequestItemModel::modelDidStartLoad);
    QSignalSpy finished(model.get(), &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    QSignalSpy failed(model.get(), &AbstractHTTPRequestItemModel::modelDidFailLoad);
    if (auto *mineModel = qobject_cast<MySharedResourceListModel *>(model.get())) {
        // Both calls are made in one turn, so the second finds the first still running and must
        // not send another request.
        mineModel->load(4, false);
        mineModel->load(4, false);
    } else {
        auto *others = qobject_cast<OthersSharedResourceListModel *>(model.get());
        others->load(4, false);
        // Waits until the first load has really started. Otherwise the switch could come before
        // any request was sent, and nothing would overlap.
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, kWaitMs);
        others->setSharerId(secondSharer);
        others->setFolderId(secondFolder);
        others->load(4, false);
    }
    // For a switch this is the finish of the second load; where nothing new is sent it is the
    // delayed first one, which takes at least 1500 ms.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    QCOMPARE(displayTexts(*model), shown);
    // The first listing's reply, had it come, would have arrived by now: nothing changes.
    QTest::qWait(delayMs + 500);
    QCOMPARE(displayTexts(*model), shown);
    QCOMPARE(started.count(), starts);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(failed.count(), 0);
}

// Creates the application object before any test runs, which the pixmaps and the text document
// used here depend on.
QTEST_MAIN(TestSharedListings)
#include "tst_sharedlistings.moc"
