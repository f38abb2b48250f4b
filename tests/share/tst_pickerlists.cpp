/*
 * Checks how the model of chosen recipients merges, sorts out, checks and displays records in
 * memory, and how the two server-backed models load, order and filter their rows. One server and
 * one signed-in session are started up front and shared by the tests. Faults and request counts
 * are reset before each test function and data row, so a count read in a test belongs to that test
 * alone. The server tests start a load, wait for modelDidFinishLoad and then read the rows back
 * through column().
 */
#include "ChoosedUserListModel.h"
#include "FriendsListViewModel.h"
#include "SrarchListViewModel.h"

#include "DemoAccounts.h"
#include "ItemDataRoles.h"
#include "RichTextHelpers.h"
#include "SessionFixture.h"

#include <QSignalSpy>
#include <QUrl>
#include <QUrlQuery>
#include <QtTest>

using namespace DemoAccounts;

namespace {

// An upper limit in milliseconds; a wait ends as soon as its signal arrives.
const int kWaitMs = 30000;
const QString kSearch = QStringLiteral("GET /pda/{uid}/contact/search");
// Requests are counted under the method and the route with its placeholders, not under the
// concrete path with the user id filled in.
const QString kFriends = QStringLiteral("GET /pda/{uid}/friend");

// Reads column 0 of the top-level rows in model order, so comparing the result also checks
// sorting.
QStringList column(const QAbstractItemModel &model, int role = Qt::DisplayRole)
{
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row)
        values << model.index(row, 0).data(role).toString();
    return values;
}

// The search takes its key already percent-encoded. The encoded form is plain ASCII, so the
// Latin-1 conversion loses nothing.
QString encoded(const QString &key)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(key));
}

} // namespace

// The flat picker models: the chosen recipients on their own, the frequent contacts and the
// contact search against the devserver's seed, signed in as demo.
class TestPickerLists : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these slots in the order declared here. initTestCase runs once before the
    // tests, init and cleanup run around each test and each of its data rows, and a slot ending in
    // _data supplies the rows for its namesake.
    void initTestCase();
    void init();
    void cleanup();
    void searchKeySentWhole();

    void addUser_data();
    void addUser();
    void removeUsersByRecord();
    void splitChosenIds();
    void checkAll();
    void chosenText_data();
    void chosenText();

    void friendsLoad();
    void searchSkipsOwnUser();
    void newestSearchWins();
    void noToolTips();

private:
    bool search(SrarchListViewModel &model, const QString &key);

    SessionFixture _fixture;
};

void TestPickerLists::initTestCase()
{
    QVERIFY(_fixture.startServer());
    // Signing in needs the running server, so the order of these two lines matters.
    QVERIFY(_fixture.signIn(QString::fromLatin1(DemoUser), QString::fromLatin1(Password)));
}

void TestPickerLists::init()
{
    // A fault that an earlier test set but did not use up would otherwise hit the next one.
    _fixture.server().admin(QStringLiteral("fault/clear"));
    QVERIFY(_fixture.server().resetRequestCounts());
}

void TestPickerLists::cleanup()
{
    _fixture.server().printLogTailIfTestFailed();
}

bool TestPickerLists::search(SrarchListViewModel &model, const QString &key)
{
    // The spy is set up before the request starts, so the finish signal cannot be missed.
    QSignalSpy finished(&model, &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    model.clear();
    model.searchContacts(0, encoded(key));
    // False means that no finish arrived in time; the callers wrap the call in QVERIFY.
    return finished.wait(kWaitMs);
}

void TestPickerLists::addUser_data()
{
    QTest::addColumn<QVariantList>("records");
    QTest::addColumn<int>("rows");

    // The id is a number here and text in the chat records, so the rows below also check that 7
    // and "7" count as the same id.
    const QVariantMap person7{{"id", 7}, {"name", "张三"}};
    // A chat record names its person in from_user_id instead of id, and still has to be recognised
    // as person 7.
    QTest::newRow("chat sender \"7\", then person 7")
        << QVariantList{QVariantMap{{"from_user_id", "7"}, {"from_user_name", "张三"}}, person7} << 1;
    QTest::newRow("person 7, then chat sender \"7\"")
        << QVariantList{person7, QVariantMap{{"from_user_id", "7"}, {"from_user_name", "张三"}}} << 1;
    QTest::newRow("the same record twice") << QVariantList{person7, person7} << 1;
    // Equal ids of different kinds are different recipients: circle_id marks a department, and a
    // record without it is a person, so two rows remain.
    QTest::newRow("person 7, then department 7")
        << QVariantList{person7, QVariantMap{{"id", "7"}, {"name", "研发中心"}, {"circle_id", "0"}}} << 2;
    QTest::newRow("department 7, then person 7")
        << QVariantList{QVariantMap{{"id", "7"}, {"name", "研发中心"}, {"circle_id", "0"}}, person7} << 2;
    // Here grade marks the record as a circle, which keeps it apart from the person with the same
    // id.
    QTest::newRow("person 7, then circle 7")
        << QVariantList{person7, QVariantMap{{"id", 7}, {"name", "读书会"}, {"grade", "1"}}} << 2;
    // An empty circle_id marks a department just as "0" does: having the key decides, not its
    // value. Both records are therefore department 9.
    QTest::newRow("department 9 as number and as text")
        << QVariantList{QVariantMap{{"id", 9}, {"circle_id", ""}}, QVariantMap{{"id", "9"}, {"circle_id", "0"}}} << 1;
}

void TestPickerLists::addUser()
{
    QFETCH(QVariantList, records);
    QFETCH(int, rows);

    ChoosedUserListModel model;
    for (const QVariant &record : records)
        model.addUser(record.toMap());
    QCOMPARE(model.rowCount(), rows);
}

// Removing several rows at once removes those records, not the rows that slid into their places.
void TestPickerLists::removeUsersByRecord()
{
    ChoosedUserListModel model;
    for (const char *id : {"1", "2", "3"})
        model.addUser({{"id", id}, {"name", QStringLiteral("用户%1").arg(id)}});
    // Both indexes are taken before anything is removed. Removing row 0 moves "2" to row 0 and "3"
    // to row 1, so going on by row number would delete "3" and leave "2".
    model.removeUsers({model.index(0), model.index(1)});
    // A map has no string form, so only the number of entries means something here.
    QCOMPARE(column(model, ItemDataRole::RowMap).size(), 1);
    QCOMPARE(model.index(0).data(ItemDataRole::RowMap).toMap().value("id").toString(), QStringLiteral("3"));
}

void TestPickerLists::splitChosenIds()
{
    ChoosedUserListModel model;
    // One record of each kind: a chat sender, a department (circle_id), a circle (grade) and a
    // plain person.
    model.addUser({{"from_user_id", "5"}, {"from_user_name", "五"}});
    model.addUser({{"id", 9}, {"circle_id", ""}});
    model.addUser({{"id", 3}, {"grade", "1"}});
    model.addUser({{"id", 8}});

    // Starts with an id in the list to show that the split appends to what the caller passes in
    // and does not clear it.
    QStringList users{QStringLiteral("1")};
    QStringList orgs;
    QStringList circles;
    model.splitChosenIds(users, orgs, circles);
    // Chat sender 5 and person 8 both count as users and follow in the order they were added.
    QCOMPARE(users, QStringList({"1", "5", "8"}));
    QCOMPARE(orgs, QStringList{"9"});
    QCOMPARE(circles, QStringList{"3"});
}

void TestPickerLists::checkAll()
{
    ChoosedUserListModel model;
    for (const char *id : {"1", "2", "3"})
        model.addUser({{"id", id}});
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy checked(&model, &ChoosedUserListModel::checkedListChanged);

    model.checkAll(true);
    QCOMPARE(model.checkedList(), (QList<QModelIndex>{model.index(0), model.index(1), model.index(2)}));
    // One signal spans rows 0 to 2 instead of one signal for each row.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).value<QModelIndex>(), model.index(0));
    QCOMPARE(changed.first().at(1).value<QModelIndex>(), model.index(2));
    QCOMPARE(checked.count(), 1);

    model.checkAll(false);
    QVERIFY(model.checkedList().isEmpty());
    // Unchecking everything is also reported once, which makes two.
    QCOMPARE(checked.count(), 2);

    // A check is an index appended once per Checked, removed once per anything else.
    const QModelIndex row = model.index(1);
    model.setData(row, Qt::Checked, Qt::CheckStateRole);
    model.setData(row, Qt::Checked, Qt::CheckStateRole);
    model.setData(row, Qt::Unchecked, Qt::CheckStateRole);
    // Two Checked calls put the row in twice and one Unchecked takes out one entry, so it is still
    // checked once.
    QCOMPARE(model.checkedList(), QList<QModelIndex>{row});
    model.clearChecked();
    QVERIFY(model.checkedList().isEmpty());
    // 2 from checkAll, 3 from setData and 1 from clearChecked make 6; the repeated Checked is
    // reported too.
    QCOMPARE(checked.count(), 6);
}

void TestPickerLists::chosenText_data()
{
    QTest::addColumn<QVariantMap>("record");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("tip");

    // The department sits two levels down, as a list of maps that each hold a Department map with
    // the name.
    const QVariantList details{QVariantMap{{"Department", QVariantMap{{"name", "研发部"}}}}};
    // The details are looked up under "uid_" plus the sender's id, here uid_7, and the department
    // goes before the name in the tip.
    QTest::newRow("chat sender with a department")
        << QVariantMap{{"from_user_id", "7"}, {"from_user_name", "张三"}, {"uid_7", details}} << "张三"
        << "研发部;张三";
    // uid_8 does not belong to sender 7, so the tip is the name alone.
    QTest::newRow("chat sender, department of another id")
        << QVariantMap{{"from_user_id", "7"}, {"from_user_name", "张三"}, {"uid_8", details}} << "张三" << "张三";
    // A tip that comes with the record is used as it is, with no name appended.
    QTest::newRow("tree person with its path")
        << QVariantMap{{"id", "111"}, {"name", "Beta"}, {"tip", "书匣/研发中心/Beta"}} << "Beta"
        << "书匣/研发中心/Beta";
    QTest::newRow("name like HTML stays literal")
        << QVariantMap{{"id", "133"}, {"name", "<b>粗体</b>"}} << "<b>粗体</b>" << "<b>粗体</b>";
}

void TestPickerLists::chosenText()
{
    QFETCH(QVariantMap, record);
    QFETCH(QString, display);
    QFETCH(QString, tip);

    ChoosedUserListModel model;
    model.addUser(record);
    QCOMPARE(model.index(0).data().toString(), display);
    // The expected tip goes through the same helper as the model's, so a name like <b>粗体</b> shows
    // its tags instead of turning bold.
    QCOMPARE(model.index(0).data(Qt::ToolTipRole).toString(), gAppToolTipFromPlainText(tip));
}

// Frequent contacts sorted by name, letter case ignored, Chinese names in GBK order; a
// second load while one runs sends nothing.
void TestPickerLists::friendsLoad()
{
    FriendsListViewModel model;
    QSignalSpy finished(&model, &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    model.load(4, false);
    // Called before the event loop runs again, so the first load is certainly still under way.
    model.load(4, false);
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(_fixture.server().requestCount(kFriends), 1);
    // With case ignored, alpha comes before Beta although a capital B has the lower character
    // code. GBK orders these common surnames by pinyin: li, wang, zhang.
    QCOMPARE(column(model), QStringList({"alpha", "Beta", "Gamma", "李四", "王芳", "张伟"}));
    QCOMPARE(model.index(0).data(ItemDataRole::RowId).toString(), QString::fromLatin1(AlphaUserId));
}

// The server's answer holds the user himself; the list holds every other match.
void TestPickerLists::searchSkipsOwnUser()
{
    // Adds a second user whose name contains the keyword, so that a row is left once the signed-in
    // user is taken out.
    const QVariantMap added = _fixture.server().admin(
        QStringLiteral("account"),
        {{"username", "assistant"},
         {"password", QString::fromLatin1(Password)},
         {"users", QVariantList{QVariantMap{{"company_id", 1}, {"name", "演示助理"}}}}});
    const QString assistantId = added.value("users").toList().value(0).toString();
    QVERIFY(!assistantId.isEmpty());
    // Asks the server directly with the same keyword; this answer is the reference for the model's
    // rows.
    const QVariantList serverRows =
        _fixture.server()
            .signedJson("GET", QStringLiteral("/pda/101/contact/search?key=%1&order_id=0&page_size=100&type=0").arg(encoded("演示")),
                        {}, QString::fromLatin1(DemoUser), QString::fromLatin1(Password))
            .value("contacts")
            .toList();
    QStringList serverIds;
    for (const QVariant &row : serverRows)
        serverIds << row.toMap().value("id").toString();
    // If the server left the user out itself, the comparison below would prove nothing about the
    // model.
    QVERIFY(serverIds.contains(QString::fromLatin1(DemoUserId)));

    SrarchListViewModel model;
    QVERIFY(search(model, QStringLiteral("演示")));
    serverIds.removeAll(QString::fromLatin1(DemoUserId));
    // Compares ids in the server's order, so the model may drop the user's own row but not reorder
    // the others.
    QCOMPARE(column(model, ItemDataRole::RowId), serverIds);
    // Makes sure the lists just compared were not empty.
    QVERIFY(serverIds.contains(assistantId));
}

// A search started while another is still on its way: only the newest one's rows remain.
void TestPickerLists::newestSearchWins()
{
    // The delay is used up by the first request, so the search for Beta answers after 2 seconds
    // and the one for alpha at once.
    _fixture.server().admin(QStringLiteral("fault"), {{"path", "/pda/101/contact/search"}, {"delay_ms", 2000}, {"times", 1}});
    SrarchListViewModel model;
    QSignalSpy finished(&model, &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    model.clear();
    model.searchContacts(0, encoded("Beta"));
    model.clear();
    model.searchContacts(0, encoded("alpha"));
    QVERIFY(finished.wait(kWaitMs));
    // Long enough for the delayed first reply to come if it were still listened to.
    QTest::qWait(3000);
    QCOMPARE(column(model), QStringList{"alpha"});
    // The overtaken search must not report a finish either, so the count stays at one through the
    // 3 second wait.
    QCOMPARE(finished.count(), 1);
}

void TestPickerLists::noToolTips()
{
    SrarchListViewModel model;
    QVERIFY(search(model, QStringLiteral("粗体")));
    QCOMPARE(model.rowCount(), 1);
    const QModelIndex row = model.index(0);
    QCOMPARE(row.data().toString(), QStringLiteral("<b>粗体</b>"));
    QCOMPARE(row.data(Qt::ToolTipRole).toString(), gAppToolTipFromPlainText(QStringLiteral("<b>粗体</b>")));
    // The flag is looked at when the tip is asked for: the same index, with no new search, now
    // gives none.
    model._noToolTips = true;
    QVERIFY(!row.data(Qt::ToolTipRole).isValid());
}

// Every character of the keyword reaches the server as typed, the encoded ones included.
void TestPickerLists::searchKeySentWhole()
{
    // Has characters with a meaning of their own in a query, above all the +, which form-style
    // decoding turns into a space.
    const QString keyword = QStringLiteral("R+D检索,/*:;<>");
    SrarchListViewModel model;
    QVERIFY(search(model, keyword));
    const QStringList queries = _fixture.server().requestQueries(QStringLiteral("GET /pda/{uid}/contact/search"));
    QVERIFY(!queries.isEmpty());
    // The newest recorded request is the one this search sent.
    const QUrlQuery query(queries.last());
    // QUrlQuery does not turn + into a space when decoding, so a + lost on the way would show up
    // here.
    QCOMPARE(query.queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded), keyword);
    QCOMPARE(query.queryItemValue(QStringLiteral("type")), QStringLiteral("0"));
}

QTEST_MAIN(TestPickerLists)
#include "tst_pickerlists.moc"
