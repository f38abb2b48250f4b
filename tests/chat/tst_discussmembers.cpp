/*
 * Exercises a discussion's member tiles in two halves: the member model against a development
 * server, and the tiles' delegate and view over a canned item model. In the server half a
 * discussion is made through the admin call, put as a row in a list model and loaded. An action is
 * then asked, and the outcome is read from the model's rows and signals and from a separate
 * request made as lisi. Server faults delay, refuse or replace replies, which fixes the timing of
 * overlapping requests. Signal spies must exist before the call they watch, since they record
 * nothing from earlier.
 */
#include "DiscussMemberItemDelegate.h"
#include "DiscussMemberListView.h"
#include "DiscussMemberModel.h"
#include "DiscussionModel.h"

#include "AppPaths.h"
#include "DemoAccounts.h"
#include "ItemDataRoles.h"
#include "SessionFixture.h"

#include <QApplication>
#include <QDialog>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

using namespace DemoAccounts;

namespace {

// The longest that one wait may take, in milliseconds. The waits return as soon as their signal or
// value arrives, so a large limit costs time only when something fails.
const int kWaitMs = 20000;
const QString kDemo = QString::fromLatin1(DemoUserId);
const QString kLisi = QString::fromLatin1(ColleagueUserId);
const QString kWangwu = QString::fromLatin1(MultiUserIdMain);
// The route strings under which the server's request counts are looked up. A member's removal
// counts under the invite route, as actionDuringLoadQueued() shows.
const QString kInviteRoute = QStringLiteral("POST /pda/{uid}/discussion/{id}/invite");
const QString kMembersRoute = QStringLiteral("GET /pda/{uid}/discussion/{id}/members");
const QString kPhotoRoute = QStringLiteral("GET /pda/{uid}/photo/download");

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// The path carries demo's id, so a fault set on it hits the model's own requests while
// serverMembers(), which asks under lisi's id, still gets the real list.
QString membersPath(const QString &discussionId)
{
    return QStringLiteral("/pda/%1/discussion/%2/members").arg(kDemo, discussionId);
}

// A reply of count members, the owner among them (not first: the model puts him first).
QVariantList fakeMembers(int count, const QString &ownerId)
{
    // For count 199 this gives 198 ordinary members with the ids 1000 to 1197 and then the owner,
    // 199 in all.
    QVariantList members;
    for (int i = 0; i < count - 1; ++i)
        members << QVariantMap{{"id", QString::number(1000 + i)}, {"name", QStringLiteral("成员%1").arg(i)},
                               {"photo", QString()}, {"is_owner", false}};
    // The bound keeps the insert position valid for short lists: with count 1 there are no others
    // yet, so the owner goes in at 0 instead of 2.
    members.insert(qMin(2, members.size()),
                   QVariantMap{{"id", ownerId}, {"name", QStringLiteral("创建者")}, {"photo", QString()}, {"is_owner", true}});
    return members;
}

// Rows as the member model gives them to demo, the owner: the add entry, demo, lisi, 王五.
std::unique_ptr<QStandardItemModel> cannedTiles()
{
    auto model = std::make_unique<QStandardItemModel>();
    // The name becomes the item's display text, while the id and the whole record go under the two
    // roles the delegate's tests rely on. appendRow() hands the item to the model, which deletes
    // it.
    const auto add = [&](const QVariantMap &record) {
        auto *item = new QStandardItem(record.value(QStringLiteral("name")).toString());
        item->setData(record.value(QStringLiteral("id")), ItemDataRole::RowId);
        item->setData(record, ItemDataRole::RowMap);
        model->appendRow(item);
    };
    // The data tables further down name tiles by number, so this order is fixed: 0 the add entry,
    // 1 demo, 2 lisi, 3 the third user.
    add(DiscussMemberModel::addMemberEntry());
    add({{"id", kDemo}, {"name", QStringLiteral("演示用户")}, {"is_owner", true}});
    add({{"id", kLisi}, {"name", QStringLiteral("李四")}, {"is_owner", false}});
    add({{"id", kWangwu}, {"name", QStringLiteral("<b>王五</b>")}, {"is_owner", false}});
    return model;
}

// The add-member entry has no id, so it shows up here as an empty string; the tests compare
// against QString() in first place to check that it is there.
QStringList rowIds(const DiscussMemberModel &model)
{
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids << model.index(row).data(ItemDataRole::RowId).toString();
    return ids;
}

} // namespace

// The member tiles' model against the devserver, signed in as demo: its rows, the owner's
// actions and where they go, and what happens to requests asked while another runs.
class TestDiscussMembers : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls the private slots by name: this one once before all tests, init() and
    // cleanup() around each data row, and a slot ending in _data to fill the table of the test it
    // is named after.
    void initTestCase();
    void init();
    void cleanup();

    void rows_data();
    void rows();
    void actions_data();
    void actions();
    void refusalShowsOneBox();
    void actionAfterListReload();
    void signalsFollowListReload();
    void actionDuringLoadQueued();
    void noPhotoNoRequest();

    // The tiles' delegate and view over canned rows (no server).
    void hitArea_data();
    void hitArea();
    void cursorRow0_data();
    void cursorRow0();
    void removeThroughView();
    void paintTile_data();
    void paintTile();
    void toolTipHidesCard_data();
    void toolTipHidesCard();

private:
    // A discussion of company 1 made through the admin path; its id.
    QString makeDiscussion(const QString &ownerId, int type, const QStringList &memberIds,
                           const QString &name = QStringLiteral("测试讨论组"));
    // The discussion as the discussion list shows it (roles 33 and 41), appended to _list.
    QModelIndex listDiscussion(const QString &id, const QString &ownerId, int type = 0,
                               const QString &name = QStringLiteral("测试讨论组"));
    // Works on an item that may already stand in the list, which lets a test refill rows in place
    // as a list reload would.
    static void fillListRow(QStandardItem *item, const QString &id, const QString &ownerId, int type,
                            const QString &name);
    bool loadAndWait(const QModelIndex &discussion);
    // A failed check marks the running test as failed but returns from this helper only, not from
    // the test that called it.
    void fault(const QVariantMap &rule) { QVERIFY(!_fixture.server().admin(QStringLiteral("fault"), rule).isEmpty()); }
    // The members as lisi asks for them: the reply's ids, owner first; the refusal's result.
    QStringList serverMembers(const QString &discussionId, int *result = nullptr);

    // One server and one sign-in serve every test. Being declared first, the fixture is also
    // destroyed after the list and the model.
    SessionFixture _fixture;
    // Holds the discussion rows whose indexes are handed to the model, so it has to outlive the
    // model; cleanup() and the order of these members both see to that.
    std::unique_ptr<QStandardItemModel> _list;
    std::unique_ptr<DiscussMemberModel> _model;
};

void TestDiscussMembers::initTestCase()
{
    // The server has to be running before the sign-in can reach it.
    QVERIFY(_fixture.startServer());
    QVERIFY(_fixture.signIn(QString::fromLatin1(DemoUser), QString::fromLatin1(Password)));
    // Paths and expected rows are built from kDemo, so a sign-in under another id would make the
    // later comparisons meaningless.
    QCOMPARE(gAppCurrentUserId(), kDemo);
}

void TestDiscussMembers::init()
{
    // Runs before each data row, so rows, ownership and queued requests never carry over from one
    // case to the next.
    _list = std::make_unique<QStandardItemModel>();
    _model = std::make_unique<DiscussMemberModel>();
}

void TestDiscussMembers::cleanup()
{
    // The model goes before the list, because it was given indexes into the list.
    _model.reset();
    _list.reset();
    // Fault rules live in the server, which outlasts the test. A rule set without a times entry,
    // as in rows(), would otherwise still be there for the next case.
    _fixture.server().admin(QStringLiteral("fault/clear"));
    _fixture.server().printLogTailIfTestFailed();
}

QString TestDiscussMembers::makeDiscussion(const QString &ownerId, int type, const QStringList &memberIds,
                                           const QString &name)
{
    // The ids are strings everywhere in these tests but go into the request body as numbers, hence
    // the conversions here and in the loop.
    QVariantMap body{{"company_id", 1}, {"name", name}, {"owner_id", ownerId.toLongLong()}, {"type", type}};
    QVariantList members;
    for (const QString &id : memberIds)
        members << id.toLongLong();
    body.insert(key("members"), members);
    // Types other than 0 also get a circle id and name. In rows() that concerns types 10 and 11.
    if (type != 0) {
        body.insert(key("circle_id"), 1);
        body.insert(key("circle_name"), name);
    }
    // A reply without an id gives an empty string, which callers can test for before going on.
    return _fixture.server().admin(QStringLiteral("discussion"), body).value(key("id")).toString();
}

QModelIndex TestDiscussMembers::listDiscussion(const QString &id, const QString &ownerId, int type, const QString &name)
{
    // The item must be appended before its index is taken, since an item outside a model has no
    // valid index. The returned index is a plain row position, not a persistent one: after a
    // refill it reads whatever discussion now stands in that row.
    auto *item = new QStandardItem;
    fillListRow(item, id, ownerId, type, name);
    _list->appendRow(item);
    return item->index();
}

void TestDiscussMembers::fillListRow(QStandardItem *item, const QString &id, const QString &ownerId, int type,
                                     const QString &name)
{
    // Name and id are stored twice, under their own roles and inside the record, so both must be
    // written together to keep a row consistent.
    item->setText(name);
    item->setData(id, ItemDataRole::RowId);
    item->setData(QVariantMap{{"id", id}, {"name", name}, {"type", type}, {"owner_id", ownerId}}, ItemDataRole::RowMap);
}

bool TestDiscussMembers::loadAndWait(const QModelIndex &discussion)
{
    // The spy is made before the request starts, so that the signal cannot be missed. Only the
    // finish signal is awaited: a refused load reports through modelDidFailLoad instead, and this
    // then returns false after the full limit.
    QSignalSpy finished(_model.get(), &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    _model->loadMembers(discussion, 0);
    return finished.wait(kWaitMs);
}

QStringList TestDiscussMembers::serverMembers(const QString &discussionId, int *result)
{
    // Asks the server directly instead of through the model under test, so the answer shows what
    // was really stored. lisi is used because she belongs to the discussions checked this way and
    // keeps her place through the actions.
    const QVariantMap reply = _fixture.server().signedJson(
        "GET", QStringLiteral("/pda/%1/discussion/%2/members?type=0").arg(kLisi, discussionId), {},
        QString::fromLatin1(ColleagueUser), QString::fromLatin1(Password));
    // A reply without a result gives 0, which differs from the 200 and 4004 the action table
    // expects.
    if (result)
        *result = reply.value(key("result")).toInt();
    // A refused request carries no members, so the list stays empty, as the dissolve case expects.
    QStringList ids;
    for (const QVariant &member : reply.value(key("members")).toList())
        ids << member.toMap().value(key("id")).toString();
    return ids;
}

void TestDiscussMembers::rows_data()
{
    QTest::addColumn<QString>("ownerId");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("members");
    QTest::addColumn<bool>("addEntry");

    // Two owners, three types and three sizes make 18 cases.
    for (const QString &owner : {kDemo, kLisi}) {
        for (int type : {0, 10, 11}) {
            for (int members : {3, 199, 200}) {
                // True in two of the 18 cases: demo's own discussion of type 0 with 3 or with 199
                // members. At 200 there is no room left and the entry must be missing.
                const bool addEntry = owner == kDemo && type == 0 && members < 200;
                QTest::addRow("%s type %d, %d members", owner == kDemo ? "own" : "lisi's", type, members)
                    << owner << type << members << addEntry;
            }
        }
    }
}

// The owner's tile comes first with its badge; the add-member entry leads only for the owner
// of an ordinary discussion with room left.
void TestDiscussMembers::rows()
{
    QFETCH(QString, ownerId);
    QFETCH(int, type);
    QFETCH(int, members);
    QFETCH(bool, addEntry);

    // The demo company has no 200 users: the long member lists are put in the server's place.
    const QStringList seeded{kWangwu, ownerId, ownerId == kDemo ? kLisi : kDemo};
    // The seeded list names the owner second, so his first place in the model's rows cannot simply
    // come from the order in which the members were given.
    const QString id = makeDiscussion(ownerId, type, seeded);
    QVERIFY(!id.isEmpty());
    if (members != 3)
        fault({{"path", membersPath(id)}, {"result", 200}, {"fields", QVariantMap{{"members", fakeMembers(members, ownerId)}}}});

    // Watched from before the load, since this signal, which carries the owner's record, is
    // emitted in its course.
    QSignalSpy owners(_model.get(), &DiscussMemberModel::loadMembersFinishLoad);
    QVERIFY(loadAndWait(listDiscussion(id, ownerId, type)));
    // With 199 members and the entry there are 200 rows; with 200 members there are also 200, but
    // without the entry.
    QCOMPARE(_model->rowCount(), members + (addEntry ? 1 : 0));
    QCOMPARE(_model->memberRows().size(), _model->rowCount());
    QCOMPARE(_model->isOwner(), ownerId == kDemo);

    // The entry, when present, takes row 0 and moves the owner to row 1.
    const int ownerRow = addEntry ? 1 : 0;
    const QModelIndex owner = _model->index(ownerRow);
    QCOMPARE(owner.data(ItemDataRole::RowId).toString(), ownerId);
    QVERIFY(owner.data(ItemDataRole::RowMap).toMap().value(key("is_owner")).toBool());
    QCOMPARE(owners.count(), 1);
    QCOMPARE(owners.at(0).at(0).toMap().value(key("id")).toString(), ownerId);
    // The faked reply runs 1000, 1001, owner, 1002, and so on. With the owner moved to the front,
    // the next three rows must read 1000, 1001, 1002, which crosses the gap he left.
    if (members != 3) {
        // The others keep the reply's order (the owner stood third in it).
        for (int i = 0; i < 3; ++i)
            QCOMPARE(_model->index(ownerRow + 1 + i).data(ItemDataRole::RowId).toString(), QString::number(1000 + i));
    }

    const QModelIndex first = _model->index(0);
    if (addEntry) {
        QCOMPARE(first.data().toString(), QStringLiteral("添加成员"));
        QVERIFY(first.data(ItemDataRole::RowId).toString().isEmpty());
        QCOMPARE(first.data(Qt::DecorationRole).value<QPixmap>().size(), QSize(60, 55));
    } else {
        QVERIFY(!first.data(ItemDataRole::RowId).toString().isEmpty());
    }

    // Clearing must empty the rows and the record list together; a leftover in either would make
    // them disagree.
    _model->clear();
    QCOMPARE(_model->rowCount(), 0);
    QVERIFY(_model->memberRows().isEmpty());
}

void TestDiscussMembers::actions_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("ownerId");
    QTest::addColumn<int>("finishes");           // requests the model sees end (an action and its reload)
    QTest::addColumn<QStringList>("membersAfter"); // as the server lists them to lisi, owner first
    QTest::addColumn<int>("resultAfter");         // the server's result for lisi's member list

    const QStringList none;
    // The removed member is the third user, so demo and lisi remain. Two finishes are expected:
    // the removal and the reload after it.
    QTest::newRow("remove") << "remove" << kDemo << 2 << QStringList{kDemo, kLisi} << 200;
    // The new members are expected behind the old ones in the order they were asked for, which is
    // beta, alpha, gamma and not alphabetical.
    QTest::newRow("add a,b,c") << "add" << kDemo << 2
                               << QStringList{kDemo, kLisi, kWangwu, QString::fromLatin1(BetaUserId),
                                              QString::fromLatin1(AlphaUserId), QString::fromLatin1(GammaUserId)}
                               << 200;
    // The new owner moves to the front, while the old owner stays on as an ordinary member.
    QTest::newRow("hand over") << "handOver" << kDemo << 2 << QStringList{kLisi, kDemo, kWangwu} << 200;
    QTest::newRow("rename") << "rename" << kDemo << 1 << QStringList{kDemo, kLisi, kWangwu} << 200;
    // Here lisi owns the discussion and demo leaves it. No reload follows, so one finish is
    // expected.
    QTest::newRow("leave") << "leave" << kLisi << 1 << QStringList{kLisi, kWangwu} << 200;
    // The same call as for leaving, but made by the owner: the discussion is gone, so lisi's
    // request for its members gets 4004 and no list.
    QTest::newRow("dissolve") << "dissolve" << kDemo << 1 << none << 4004;
}

// Each action reaches the server for the open discussion, and its signal or reload follows.
void TestDiscussMembers::actions()
{
    QFETCH(QString, action);
    QFETCH(QString, ownerId);
    QFETCH(int, finishes);
    QFETCH(QStringList, membersAfter);
    QFETCH(int, resultAfter);

    const QString id = makeDiscussion(ownerId, 0, {kDemo, kLisi, kWangwu});
    QVERIFY(!id.isEmpty());
    const QModelIndex discussion = listDiscussion(id, ownerId);
    QVERIFY(loadAndWait(discussion));

    // These spies are made after the first load has ended, so the counts below cover the action
    // and its reload alone.
    QSignalSpy finished(_model.get(), &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    QSignalSpy renamed(_model.get(), &DiscussMemberModel::updateDiscussName);
    QSignalSpy handedOver(_model.get(), &DiscussMemberModel::changeAdminOk);
    QSignalSpy quit(_model.get(), &DiscussMemberModel::quitDiscuss);
    QSignalSpy failed(_model.get(), &AbstractHTTPRequestItemModel::modelDidFailLoad);
    // The rows at each reset: the hand-over shows the new owner first before the reload.
    QList<QStringList> resets;
    // Copies the ids at each reset, because the reload replaces the rows and the state in between
    // could not be read afterwards.
    connect(_model.get(), &QAbstractItemModel::modelReset, this, [&] { resets << rowIds(*_model); });

    if (action == QLatin1String("remove")) {
        _model->removeMember(kWangwu, discussion);
    } else if (action == QLatin1String("add")) {
        // The model takes the new members as one comma-separated string of ids.
        _model->addMembers(QStringList{QString::fromLatin1(BetaUserId), QString::fromLatin1(AlphaUserId),
                                       QString::fromLatin1(GammaUserId)}
                               .join(QLatin1Char(',')));
    } else if (action == QLatin1String("handOver")) {
        // lisi's row is looked up by id because the add entry shifts the members down by one. The
        // first index given to changeOwner() belongs to the member model, the second to the
        // discussion list.
        const QStringList ids = rowIds(*_model);
        _model->changeOwner(_model->index(ids.indexOf(kLisi)), discussion);
    } else if (action == QLatin1String("rename")) {
        _model->rename(QStringLiteral("新的名字"), discussion);
    } else {
        // Both leave and dissolve come through here; which of them happens depends on whether demo
        // owns the discussion.
        _model->quitDiscussion(discussion);
    }
    // Keeps the event loop running until the count is reached. The server is asked only after
    // that, when the action's effect is in place.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), finishes, kWaitMs);
    QCOMPARE(failed.count(), 0);

    int result = 0;
    const QStringList members = serverMembers(id, &result);
    QCOMPARE(result, resultAfter);
    QCOMPARE(members, membersAfter);

    QCOMPARE(renamed.count(), action == QLatin1String("rename") ? 1 : 0);
    QCOMPARE(handedOver.count(), action == QLatin1String("handOver") ? 1 : 0);
    // The signal's argument is 0 for leaving and 1 for dissolving; -1 stands for the actions that
    // must not emit it at all.
    const int quitSignal = action == QLatin1String("leave") ? 0 : action == QLatin1String("dissolve") ? 1 : -1;
    QCOMPARE(quit.count(), quitSignal < 0 ? 0 : 1);
    if (quitSignal >= 0)
        QCOMPARE(quit.at(0).at(0).toInt(), quitSignal);

    if (action == QLatin1String("rename")) {
        QCOMPARE(renamed.at(0).at(0).toString(), QStringLiteral("新的名字"));
        QCOMPARE(renamed.at(0).at(1).toModelIndex(), discussion);
        QCOMPARE(_model->discussionName(), QStringLiteral("新的名字"));
    }
    if (action == QLatin1String("handOver")) {
        QCOMPARE(handedOver.at(0).at(0).toString(), kLisi);
        QCOMPARE(handedOver.at(0).at(1).toModelIndex(), discussion);
        // demo is no longer the owner, so the add entry disappears and three rows remain instead
        // of four.
        QVERIFY(!_model->isOwner());
        // First the reordered rows without the add entry, then the reload's.
        QCOMPARE(resets.size(), 2);
        QCOMPARE(resets.at(0), (QStringList{kLisi, kDemo, kWangwu}));
        QCOMPARE(resets.at(1), (QStringList{kLisi, kDemo, kWangwu}));
        // The owner flag must move along with the order: set on lisi in row 0 and cleared on demo
        // in row 1.
        QVERIFY(_model->index(0).data(ItemDataRole::RowMap).toMap().value(key("is_owner")).toBool());
        QVERIFY(!_model->index(1).data(ItemDataRole::RowMap).toMap().value(key("is_owner")).toBool());
    } else if (finishes == 2) {
        // The list reloaded itself: it shows what the server holds, the add entry first.
        QCOMPARE(rowIds(*_model), QStringList{QString()} + membersAfter);
    }
}

// A refused request shows its message in one box; the model goes on with the next request.
void TestDiscussMembers::refusalShowsOneBox()
{
    const QString id = makeDiscussion(kDemo, 0, {kDemo, kLisi, kWangwu});
    const QModelIndex discussion = listDiscussion(id, kDemo);
    // The delay keeps the load running while the removal is asked for. The rule holds for one
    // request, so the reload after the removal gets a normal reply.
    fault({{"path", membersPath(id)}, {"result", 4003}, {"message", QStringLiteral("暂时不能查看成员")},
           {"delay_ms", 500}, {"times", 1}});
    QStringList boxes;
    // Answers message boxes for as long as the object lives, so it must be in place before the
    // load; a modal box would otherwise wait for a user. Each text is kept so that the boxes can
    // be counted.
    DialogAutoAnswer::Scope answer([&](QDialog *box) {
        boxes << SessionFixture::messageText(box);
        return int(QDialog::Accepted);
    });

    QSignalSpy failed(_model.get(), &AbstractHTTPRequestItemModel::modelDidFailLoad);
    QSignalSpy finished(_model.get(), &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    _model->loadMembers(discussion, 0);
    // Asked during the refused load: still sent after it, and its reload too.
    _model->removeMember(kWangwu, discussion);
    QVERIFY(failed.wait(kWaitMs));
    QCOMPARE(boxes, QStringList{QStringLiteral("暂时不能查看成员")});
    // The two finishes are the removal and its reload. The refused load counts under failed and
    // not here.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kWaitMs);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(boxes.size(), 1);
    // Shows that the removal queued behind the refused load really reached the server.
    QCOMPARE(serverMembers(id), (QStringList{kDemo, kLisi}));
    QCOMPARE(rowIds(*_model), (QStringList{QString(), kDemo, kLisi}));
}

// The discussion list reloads between opening a discussion and acting on it: the action and
// the owner test still concern the discussion that was opened.
void TestDiscussMembers::actionAfterListReload()
{
    const QString mine = makeDiscussion(kDemo, 0, {kDemo, kLisi}, QStringLiteral("我的讨论组"));
    const QString other = makeDiscussion(kLisi, 0, {kLisi, kDemo}, QStringLiteral("别人的讨论组"));
    // The other discussion goes into row 0 and demo's own into row 1; the refill below swaps them.
    listDiscussion(other, kLisi, 0, QStringLiteral("别人的讨论组"));
    const QModelIndex opened = listDiscussion(mine, kDemo, 0, QStringLiteral("我的讨论组"));
    QVERIFY(loadAndWait(opened));

    // The reload brings the discussions in another order (a reload refills the rows).
    fillListRow(_list->item(0), mine, kDemo, 0, QStringLiteral("我的讨论组"));
    // The items stay where they are and only their contents change, so the index in opened remains
    // valid but now reads the other discussion.
    fillListRow(_list->item(1), other, kLisi, 0, QStringLiteral("别人的讨论组"));
    QCOMPARE(opened.data(ItemDataRole::RowId).toString(), other); // what a kept index now reads

    // Row 1 now belongs to lisi, so an owner test that read the list again through the old index
    // would answer false.
    QVERIFY(_model->isOwner());
    QCOMPARE(_model->discussionName(), QStringLiteral("我的讨论组"));
    QSignalSpy finished(_model.get(), &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    QSignalSpy failed(_model.get(), &AbstractHTTPRequestItemModel::modelDidFailLoad);
    // Takes no index: the target is the discussion opened by the last load. The checks below make
    // sure that the new member went there and that the other discussion is unchanged.
    _model->addMembers(kWangwu);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kWaitMs);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(serverMembers(mine), (QStringList{kDemo, kLisi, kWangwu}));
    QCOMPARE(serverMembers(other), (QStringList{kLisi, kDemo}));

    // A rename's signal names the discussion where the list holds it now.
    QSignalSpy renamed(_model.get(), &DiscussMemberModel::updateDiscussName);
    // The caller passes the row where the discussion stands after the swap, and the signal must
    // name that same row.
    _model->rename(QStringLiteral("改过的名字"), _list->index(0, 0));
    QVERIFY(renamed.wait(kWaitMs));
    QCOMPARE(renamed.at(0).at(1).toModelIndex(), _list->index(0, 0));
}

// With the chat page's list: actions answered after the list reloaded (a newer discussion
// now stands before this one) name this discussion's row, so the list updates its record.
void TestDiscussMembers::signalsFollowListReload()
{
    const QString id = makeDiscussion(kDemo, 0, {kDemo, kLisi, kWangwu}, QStringLiteral("移交前"));
    DiscussionModel list(DiscussionModel::ListMode);
    // Connected as direct consumers of the model's signals, so the list's own records show whether
    // the index in each signal named the right row.
    connect(_model.get(), &DiscussMemberModel::updateDiscussName, &list, &DiscussionModel::renameDiscussion);
    connect(_model.get(), &DiscussMemberModel::changeAdminOk, &list, &DiscussionModel::changeAdminOkSlot);
    // The spy is local to each call, so the second reload waits for its own finish and is not
    // satisfied by the first one's.
    const auto reloadList = [&] {
        QSignalSpy loaded(&list, &AbstractHTTPRequestItemModel::modelDidFinishLoad);
        list.loadDiscussions(0);
        return loaded.wait(kWaitMs);
    };
    // Searches from the first row for one exact id. Without a match, value(0) gives an invalid
    // index instead of reading past an empty list.
    const auto rowOf = [&](const QString &discussionId) {
        return list.match(list.index(0, 0), ItemDataRole::RowId, discussionId, 1, Qt::MatchExactly).value(0);
    };
    QVERIFY(reloadList());
    const QModelIndex opened = rowOf(id);
    QVERIFY(opened.isValid());
    QVERIFY(loadAndWait(opened));

    // Holds back the first PUT on this discussion for 1.5 seconds, which leaves time to make the
    // newer discussion and reload the list before the answer comes.
    fault({{"path", QStringLiteral("/pda/%1/discussion/%2").arg(kDemo, id)}, {"method", "PUT"}, {"delay_ms", 1500},
           {"times", 1}});
    QSignalSpy renamed(_model.get(), &DiscussMemberModel::updateDiscussName);
    QSignalSpy handedOver(_model.get(), &DiscussMemberModel::changeAdminOk);
    // Both actions are asked with the index from before the reload; the hand-over waits its turn
    // behind the rename.
    _model->rename(QStringLiteral("移交后"), opened);
    _model->changeOwner(_model->index(rowIds(*_model).indexOf(kLisi)), opened);
    const QString newer = makeDiscussion(kDemo, 0, {kDemo, kLisi}, QStringLiteral("更新的讨论组"));
    QVERIFY(reloadList());
    // The newer discussion has taken the old row and pushed this one down by one. Without that
    // shift, a signal carrying the stale index would pass unnoticed.
    QCOMPARE(rowOf(id).row(), opened.row() + 1);
    QCOMPARE(rowOf(newer).row(), opened.row());

    // The hand-over was asked last, so once its signal is in, the rename's must be there too.
    QTRY_COMPARE_WITH_TIMEOUT(handedOver.count(), 1, kWaitMs);
    QCOMPARE(renamed.count(), 1);
    QCOMPARE(renamed.at(0).at(1).toModelIndex(), rowOf(id));
    QCOMPARE(handedOver.at(0).at(1).toModelIndex(), rowOf(id));
    const QVariantMap record = rowOf(id).data(ItemDataRole::RowMap).toMap();
    QCOMPARE(record.value(key("name")).toString(), QStringLiteral("移交后"));
    QCOMPARE(record.value(key("owner_id")).toString(), kLisi);
    // The newer discussion stands in the row the actions were asked with, so an update sent to the
    // old position would have changed its name or owner.
    const QVariantMap other = rowOf(newer).data(ItemDataRole::RowMap).toMap();
    QCOMPARE(other.value(key("name")).toString(), QStringLiteral("更新的讨论组"));
    QCOMPARE(other.value(key("owner_id")).toString(), kDemo);
}

// Actions asked while the member list loads are sent in order once it has ended.
void TestDiscussMembers::actionDuringLoadQueued()
{
    const QString id = makeDiscussion(kDemo, 0, {kDemo, kLisi, kWangwu});
    const QModelIndex discussion = listDiscussion(id, kDemo);
    // The load lasts at least 1.5 seconds, so the two actions below are asked while it is still
    // under way.
    fault({{"path", membersPath(id)}, {"delay_ms", 1500}, {"times", 1}});
    // Counting starts after the setup, so the figures below belong to the model's own requests.
    QVERIFY(_fixture.server().resetRequestCounts());

    QSignalSpy finished(_model.get(), &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    QSignalSpy renamed(_model.get(), &DiscussMemberModel::updateDiscussName);
    _model->loadMembers(discussion, 0);
    _model->removeMember(kWangwu, discussion);
    _model->rename(QStringLiteral("排队改名"), discussion);
    QVERIFY(_model->isLoading() || finished.isEmpty());
    // The load, the removal, the rename, one reload.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 4, kWaitMs);
    QCOMPARE(renamed.count(), 1);
    // These counts are read before serverMembers(), whose request goes to a members path as well.
    QCOMPARE(_fixture.server().requestCount(kInviteRoute), 1);
    QCOMPARE(_fixture.server().requestCount(kMembersRoute), 2);
    QCOMPARE(serverMembers(id), (QStringList{kDemo, kLisi}));
    QCOMPARE(rowIds(*_model), (QStringList{QString(), kDemo, kLisi}));
}

// A member without a photo key shows the default picture and asks the server for nothing.
void TestDiscussMembers::noPhotoNoRequest()
{
    const QString id = makeDiscussion(kDemo, 0, {kDemo, kLisi});
    // A key made from the current time differs from run to run, so no picture kept from an earlier
    // run can stand in for the request.
    const QString photoKey = QString::number(QDateTime::currentMSecsSinceEpoch());
    fault({{"path", membersPath(id)},
           {"result", 200},
           {"fields", QVariantMap{{"members", QVariantList{
                QVariantMap{{"id", kDemo}, {"name", "demo"}, {"photo", QString()}, {"is_owner", true}},
                QVariantMap{{"id", kLisi}, {"name", "lisi"}, {"photo", photoKey}, {"is_owner", false}}}}}}});
    QVERIFY(loadAndWait(listDiscussion(id, kDemo)));
    // The member load is over, so what is counted from here on comes from reading the decoration
    // role.
    QVERIFY(_fixture.server().resetRequestCounts());

    const QImage fallback = QPixmap(QStringLiteral(":/images/base/user_default_iamge_70x70.png")).toImage();
    // Reading lisi's picture starts the request, so the spy has to be there before that read.
    QSignalSpy photoArrived(_model.get(), &QAbstractItemModel::dataChanged);
    // Row 1 is demo, after the add entry, and has an empty photo key.
    QCOMPARE(_model->index(1).data(Qt::DecorationRole).value<QPixmap>().toImage(), fallback);
    // lisi's photo is asked for, and the fallback shows meanwhile.
    QCOMPARE(_model->index(2).data(Qt::DecorationRole).value<QPixmap>().toImage(), fallback);
    QVERIFY(photoArrived.wait(kWaitMs));
    QCOMPARE(photoArrived.at(0).at(0).toModelIndex(), _model->index(2));
    // The single request is lisi's, so demo's empty key caused none, although her picture was read
    // as well.
    QCOMPARE(_fixture.server().requestCount(kPhotoRoute), 1);
    QCOMPARE(_model->index(1).data(Qt::DecorationRole).value<QPixmap>().toImage(), fallback);
}

void TestDiscussMembers::hitArea_data()
{
    QTest::addColumn<QString>("ownerId");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QPoint>("at"); // in a tile at (0, 0)
    QTest::addColumn<bool>("removes");

    // A tile is 100 x 110, so the square covers x 76 to 99 and y 0 to 23. These two points are its
    // opposite corners, both still inside.
    const QPoint corner(99, 0);   // the top-right pixel
    const QPoint square(76, 23);  // the square's bottom-left pixel
    QTest::newRow("owner, a member's square") << kDemo << 2 << false << corner << true;
    QTest::newRow("owner, square's other corner") << kDemo << 2 << false << square << true;
    // One pixel outside: x 75 lies just left of the square, and in the next case y 24 lies just
    // below it.
    QTest::newRow("owner, left of the square") << kDemo << 2 << false << QPoint(75, 5) << false;
    QTest::newRow("owner, below the square") << kDemo << 2 << false << QPoint(90, 24) << false;
    // With lisi as owner, row 3 is used because row 2 would be the owner's own tile; the refusal
    // must come from demo not being the owner.
    QTest::newRow("not the owner") << kLisi << 3 << false << corner << false;
    QTest::newRow("own tile") << kDemo << 1 << false << corner << false;
    QTest::newRow("row 0") << kDemo << 0 << false << corner << false;
    QTest::newRow("read-only") << kDemo << 2 << true << corner << false;
}

// The remove button's square is the tile's top-right 24 x 24 pixels, for the owner only.
void TestDiscussMembers::hitArea()
{
    QFETCH(QString, ownerId);
    QFETCH(int, row);
    QFETCH(bool, readOnly);
    QFETCH(QPoint, at);
    QFETCH(bool, removes);

    QCOMPARE(DiscussMemberItemDelegate::removeHitRect(QRect(0, 0, 100, 110)), QRect(76, 0, 24, 24));
    const auto tiles = cannedTiles();
    DiscussMemberItemDelegate delegate;
    delegate.setOwnerId(ownerId);
    delegate.setReadOnly(readOnly);
    QSignalSpy removed(&delegate, &DiscussMemberItemDelegate::removeMember);
    QStyleOptionViewItem option;
    // The tile is placed away from the origin, so the delegate must measure the click from the
    // tile's corner. The top-right pixel, for instance, arrives as (299, 110).
    option.rect = QRect(QPoint(200, 110), delegate.sizeHint(option, QModelIndex()));
    const QPoint pos = option.rect.topLeft() + at;
    QMouseEvent release(QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    const QModelIndex index = tiles->index(row, 0);
    // Called through the base class, where editorEvent() is public; the call is virtual, so the
    // delegate's own version still runs.
    static_cast<QAbstractItemDelegate &>(delegate).editorEvent(&release, tiles.get(), option, index);
    QCOMPARE(removed.count(), removes ? 1 : 0);
    if (removes)
        QCOMPARE(removed.at(0).at(0).toModelIndex(), index);
}

void TestDiscussMembers::cursorRow0_data()
{
    QTest::addColumn<bool>("ownerFirst"); // row 0 is the owner's tile, not the add entry
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("hand");

    QTest::newRow("add entry") << false << 0 << true;
    QTest::newRow("a member") << false << 2 << false;
    QTest::newRow("owner's tile first") << true << 0 << false;
}

// A pointing hand over the add-member entry only.
void TestDiscussMembers::cursorRow0()
{
    QFETCH(bool, ownerFirst);
    QFETCH(int, row);
    QFETCH(bool, hand);

    const auto tiles = cannedTiles();
    // Without the add entry every row moves up by one and demo's tile becomes row 0, so a test on
    // the row number alone would wrongly show the hand.
    if (ownerFirst)
        tiles->removeRow(0);
    DiscussMemberItemDelegate delegate;
    delegate.setOwnerId(kDemo);
    QSignalSpy cursor(&delegate, &DiscussMemberItemDelegate::changeCursorShape);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 100, 110);
    QMouseEvent move(QEvent::MouseMove, QPoint(50, 50), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    static_cast<QAbstractItemDelegate &>(delegate).editorEvent(&move, tiles.get(), option, tiles->index(row, 0));
    // One signal per move, also when the answer is no; that is how the cursor returns to the arrow
    // after leaving the entry.
    QCOMPARE(cursor.count(), 1);
    QCOMPARE(cursor.at(0).at(0).toBool(), hand);

    DiscussMemberListView view;
    // Checks the receiving half separately: the view turns the same flag into a cursor shape.
    view.changeCursorShapeSlot(hand);
    QCOMPARE(view.cursor().shape(), hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Through the view as the main window sets it up: a click on a member's remove square asks
// to remove that member; a click on the tile's photo does not.
void TestDiscussMembers::removeThroughView()
{
    const auto tiles = cannedTiles();
    DiscussMemberListView view;
    view.setViewMode(QListView::IconMode);
    view.setResizeMode(QListView::Adjust);
    view.setSpacing(0);
    // The view does not take ownership in setItemDelegate(), so the delegate is deleted as the
    // view's child.
    auto *delegate = new DiscussMemberItemDelegate(&view);
    delegate->setOwnerId(kDemo);
    view.setItemDelegate(delegate);
    view.setModel(tiles.get());
    view.resize(500, 300);
    view.show();
    // Tile positions and mouse events depend on the window being laid out and shown, so nothing is
    // measured before this.
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // A move over the add entry reaches the delegate: the pointing hand.
    QSignalSpy cursor(delegate, &DiscussMemberItemDelegate::changeCursorShape);
    QTest::mouseMove(view.viewport(), view.visualRect(tiles->index(0, 0)).center());
    QTRY_VERIFY(!cursor.isEmpty());
    QVERIFY(cursor.last().at(0).toBool());

    QSignalSpy removed(delegate, &DiscussMemberItemDelegate::removeMember);
    const QRect lisi = view.visualRect(tiles->index(2, 0));
    QCOMPARE(lisi.size(), QSize(100, 110));
    // The middle of the tile lies outside the square at its top right, so this click must ask for
    // nothing.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, lisi.center());
    QCOMPARE(removed.count(), 0);
    // In the tile's own coordinates this is the point (87, 11).
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier,
                      DiscussMemberItemDelegate::removeHitRect(lisi).center());
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(0).toModelIndex(), tiles->index(2, 0));
}

void TestDiscussMembers::paintTile_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("framed");
    QTest::addColumn<bool>("removeButton");

    // The table holds the state flags as a plain int; paintTile() turns them back into a style
    // state.
    const int hover = QStyle::State_Enabled | QStyle::State_MouseOver;
    QTest::newRow("a member, plain") << 2 << int(QStyle::State_Enabled) << false << false;
    QTest::newRow("a member under the pointer") << 2 << hover << true << true;
    QTest::newRow("own tile under the pointer") << 1 << hover << true << false;
    // Selection draws the frame but not the remove button, which needs the pointer over the tile.
    QTest::newRow("a member, selected") << 2 << int(QStyle::State_Enabled | QStyle::State_Selected) << true << false;
}

// The tile's frame under the pointer or selected, the remove button for the owner on the
// others' tiles, and the selected tile's report of where it is.
void TestDiscussMembers::paintTile()
{
    QFETCH(int, row);
    QFETCH(int, state);
    QFETCH(bool, framed);
    QFETCH(bool, removeButton);

    const auto tiles = cannedTiles();
    DiscussMemberItemDelegate delegate;
    delegate.setOwnerId(kDemo);
    QSignalSpy selected(&delegate, &DiscussMemberItemDelegate::selectMemberIndexPos);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 100, 110);
    option.state = QStyle::State(state);
    // No view fills in this option, so the font and its metrics are set by hand for the delegate
    // to draw text with.
    option.font = QApplication::font();
    option.fontMetrics = QFontMetrics(option.font);
    // Paints on white, so a pixel the delegate leaves alone stays white and can be told from the
    // frame.
    const auto render = [&](const QStyleOptionViewItem &with) {
        QImage image(with.rect.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        delegate.paint(&painter, with, tiles->index(row, 0));
        return image;
    };
    const QImage image = render(option);
    // Leaves a margin of 12 pixels on each side: the painted part starts at (12, 12) and measures
    // 76 x 86.
    const QRect inner = option.rect.adjusted(12, 12, -12, -12);
    // The corner pixel shows the border's colour, and two pixels further in the fill.
    QCOMPARE(image.pixelColor(inner.topLeft()), framed ? QColor("#8fc0dd") : QColor(Qt::white));
    QCOMPARE(image.pixelColor(inner.topLeft() + QPoint(2, 2)), framed ? QColor("#f1f6fc") : QColor(Qt::white));

    // The remove square's upper half, above the frame: the button or the plain tile.
    QStyleOptionViewItem plain = option;
    plain.state = QStyle::State_Enabled;
    // Gives x 76 to 99 and y 0 to 11, just above the frame's first row at 12, so the frame cannot
    // cause a difference between the two pictures.
    const QRect square = DiscussMemberItemDelegate::removeHitRect(option.rect).intersected(QRect(0, 0, 100, 12));
    QCOMPARE(image.copy(square) != render(plain).copy(square), removeButton);

    // The second, plain rendering has no selected state and adds no signal, so a selected tile
    // reports once.
    QCOMPARE(selected.count(), (state & QStyle::State_Selected) ? 1 : 0);
    if (!selected.isEmpty())
        QCOMPARE(selected.at(0).at(1).toRect(), inner);
}

void TestDiscussMembers::toolTipHidesCard_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QPoint>("offset"); // from the tile's top left
    QTest::addColumn<bool>("shows");

    QTest::newRow("add entry") << 0 << QPoint(50, 55) << false;
    // The painted part covers x 12 to 87 and y 12 to 97 of the tile, so x 5 here and y 105 in the
    // next case fall in the margin.
    QTest::newRow("a member's margin") << 2 << QPoint(5, 55) << false;
    QTest::newRow("a member's bottom margin") << 2 << QPoint(50, 105) << false;
    QTest::newRow("a member's centre") << 2 << QPoint(50, 55) << true;
}

// A tool tip over a member's painted part asks for the card; elsewhere it asks to hide it.
void TestDiscussMembers::toolTipHidesCard()
{
    QFETCH(int, row);
    QFETCH(QPoint, offset);
    QFETCH(bool, shows);

    const auto tiles = cannedTiles();
    DiscussMemberListView view;
    view.setViewMode(QListView::IconMode);
    view.setSpacing(0);
    view.setItemDelegate(new DiscussMemberItemDelegate(&view));
    view.setModel(tiles.get());
    view.resize(500, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    QSignalSpy card(&view, &DiscussMemberListView::showCardDlg);
    const QModelIndex index = tiles->index(row, 0);
    const QPoint pos = view.visualRect(index).topLeft() + offset;
    const QPoint global = view.viewport()->mapToGlobal(pos);
    QHelpEvent tip(QEvent::ToolTip, pos, global);
    // Sent straight to the viewport and handled before the call returns, so the signal can be
    // counted at once without waiting for the tool tip delay.
    QApplication::sendEvent(view.viewport(), &tip);
    QCOMPARE(card.count(), 1);
    // An invalid index together with the point (-1, -1) is the request to hide the card; showing
    // it carries the tile's index and the pointer's global position.
    QCOMPARE(card.at(0).at(0).toModelIndex(), shows ? index : QModelIndex());
    QCOMPARE(card.at(0).at(1).toPoint(), shows ? global : QPoint(-1, -1));

    // Leaving hides the card.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view.viewport(), &leave);
    // The tool tip's signal was the first, so leaving must add exactly one more.
    QCOMPARE(card.count(), 2);
    QVERIFY(!card.at(1).at(0).toModelIndex().isValid());
}

// Supplies main() with the application object that the widgets and pixmaps need. The test class is
// declared in this source file, so its moc output has to be included here as well.
QTEST_MAIN(TestDiscussMembers)
#include "tst_discussmembers.moc"
