#include "DiscussMemberModel.h"

#include "AppPaths.h"
#include "DemoAccounts.h"
#include "ItemDataRoles.h"
#include "SessionFixture.h"

#include <QDialog>
#include <QPixmap>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

using namespace DemoAccounts;

namespace {

const int kWaitMs = 20000;
const QString kDemo = QString::fromLatin1(DemoUserId);
const QString kLisi = QString::fromLatin1(ColleagueUserId);
const QString kWangwu = QString::fromLatin1(MultiUserIdMain);
const QString kInviteRoute = QStringLiteral("POST /pda/{uid}/discussion/{id}/invite");
const QString kMembersRoute = QStringLiteral("GET /pda/{uid}/discussion/{id}/members");
const QString kPhotoRoute = QStringLiteral("GET /pda/{uid}/photo/download");

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

QString membersPath(const QString &discussionId)
{
    return QStringLiteral("/pda/%1/discussion/%2/members").arg(kDemo, discussionId);
}

// A reply of count members, the owner among them (not first: the model puts him first).
QVariantList fakeMembers(int count, const QString &ownerId)
{
    QVariantList members;
    for (int i = 0; i < count - 1; ++i)
        members << QVariantMap{{"id", QString::number(1000 + i)}, {"name", QStringLiteral("成员%1").arg(i)},
                               {"photo", QString()}, {"is_owner", false}};
    members.insert(qMin(2, members.size()),
                   QVariantMap{{"id", ownerId}, {"name", QStringLiteral("创建者")}, {"photo", QString()}, {"is_owner", true}});
    return members;
}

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
    void initTestCase();
    void init();
    void cleanup();

    void rows_data();
    void rows();
    void actions_data();
    void actions();
    void refusalShowsOneBox();
    void actionAfterListReload();
    void actionDuringLoadQueued();
    void noPhotoNoRequest();

private:
    // A discussion of company 1 made through the admin path; its id.
    QString makeDiscussion(const QString &ownerId, int type, const QStringList &memberIds,
                           const QString &name = QStringLiteral("测试讨论组"));
    // The discussion as the discussion list shows it (roles 33 and 41), appended to _list.
    QModelIndex listDiscussion(const QString &id, const QString &ownerId, int type = 0,
                               const QString &name = QStringLiteral("测试讨论组"));
    static void fillListRow(QStandardItem *item, const QString &id, const QString &ownerId, int type,
                            const QString &name);
    bool loadAndWait(const QModelIndex &discussion);
    void fault(const QVariantMap &rule) { QVERIFY(!_fixture.server().admin(QStringLiteral("fault"), rule).isEmpty()); }
    // The members as lisi asks for them: the reply's ids, owner first; the refusal's result.
    QStringList serverMembers(const QString &discussionId, int *result = nullptr);

    SessionFixture _fixture;
    std::unique_ptr<QStandardItemModel> _list;
    std::unique_ptr<DiscussMemberModel> _model;
};

void TestDiscussMembers::initTestCase()
{
    QVERIFY(_fixture.startServer());
    QVERIFY(_fixture.signIn(QString::fromLatin1(DemoUser), QString::fromLatin1(Password)));
    QCOMPARE(gAppCurrentUserId(), kDemo);
}

void TestDiscussMembers::init()
{
    _list = std::make_unique<QStandardItemModel>();
    _model = std::make_unique<DiscussMemberModel>();
}

void TestDiscussMembers::cleanup()
{
    _model.reset();
    _list.reset();
    _fixture.server().admin(QStringLiteral("fault/clear"));
    _fixture.server().printLogTailIfTestFailed();
}

QString TestDiscussMembers::makeDiscussion(const QString &ownerId, int type, const QStringList &memberIds,
                                           const QString &name)
{
    QVariantMap body{{"company_id", 1}, {"name", name}, {"owner_id", ownerId.toLongLong()}, {"type", type}};
    QVariantList members;
    for (const QString &id : memberIds)
        members << id.toLongLong();
    body.insert(key("members"), members);
    if (type != 0) {
        body.insert(key("circle_id"), 1);
        body.insert(key("circle_name"), name);
    }
    return _fixture.server().admin(QStringLiteral("discussion"), body).value(key("id")).toString();
}

QModelIndex TestDiscussMembers::listDiscussion(const QString &id, const QString &ownerId, int type, const QString &name)
{
    auto *item = new QStandardItem;
    fillListRow(item, id, ownerId, type, name);
    _list->appendRow(item);
    return item->index();
}

void TestDiscussMembers::fillListRow(QStandardItem *item, const QString &id, const QString &ownerId, int type,
                                     const QString &name)
{
    item->setText(name);
    item->setData(id, ItemDataRole::RowId);
    item->setData(QVariantMap{{"id", id}, {"name", name}, {"type", type}, {"owner_id", ownerId}}, ItemDataRole::RowMap);
}

bool TestDiscussMembers::loadAndWait(const QModelIndex &discussion)
{
    QSignalSpy finished(_model.get(), &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    _model->loadMembers(discussion, 0);
    return finished.wait(kWaitMs);
}

QStringList TestDiscussMembers::serverMembers(const QString &discussionId, int *result)
{
    const QVariantMap reply = _fixture.server().signedJson(
        "GET", QStringLiteral("/pda/%1/discussion/%2/members?type=0").arg(kLisi, discussionId), {},
        QString::fromLatin1(ColleagueUser), QString::fromLatin1(Password));
    if (result)
        *result = reply.value(key("result")).toInt();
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

    for (const QString &owner : {kDemo, kLisi}) {
        for (int type : {0, 10, 11}) {
            for (int members : {3, 199, 200}) {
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
    const QString id = makeDiscussion(ownerId, type, seeded);
    QVERIFY(!id.isEmpty());
    if (members != 3)
        fault({{"path", membersPath(id)}, {"result", 200}, {"fields", QVariantMap{{"members", fakeMembers(members, ownerId)}}}});

    QSignalSpy owners(_model.get(), &DiscussMemberModel::loadMembersFinishLoad);
    QVERIFY(loadAndWait(listDiscussion(id, ownerId, type)));
    QCOMPARE(_model->rowCount(), members + (addEntry ? 1 : 0));
    QCOMPARE(_model->memberRows().size(), _model->rowCount());
    QCOMPARE(_model->isOwner(), ownerId == kDemo);

    const int ownerRow = addEntry ? 1 : 0;
    const QModelIndex owner = _model->index(ownerRow);
    QCOMPARE(owner.data(ItemDataRole::RowId).toString(), ownerId);
    QVERIFY(owner.data(ItemDataRole::RowMap).toMap().value(key("is_owner")).toBool());
    QCOMPARE(owners.count(), 1);
    QCOMPARE(owners.at(0).at(0).toMap().value(key("id")).toString(), ownerId);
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
    QTest::newRow("remove") << "remove" << kDemo << 2 << QStringList{kDemo, kLisi} << 200;
    QTest::newRow("add a,b,c") << "add" << kDemo << 2
                               << QStringList{kDemo, kLisi, kWangwu, QString::fromLatin1(BetaUserId),
                                              QString::fromLatin1(AlphaUserId), QString::fromLatin1(GammaUserId)}
                               << 200;
    QTest::newRow("hand over") << "handOver" << kDemo << 2 << QStringList{kLisi, kDemo, kWangwu} << 200;
    QTest::newRow("rename") << "rename" << kDemo << 1 << QStringList{kDemo, kLisi, kWangwu} << 200;
    QTest::newRow("leave") << "leave" << kLisi << 1 << QStringList{kLisi, kWangwu} << 200;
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

    QSignalSpy finished(_model.get(), &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    QSignalSpy renamed(_model.get(), &DiscussMemberModel::updateDiscussName);
    QSignalSpy handedOver(_model.get(), &DiscussMemberModel::changeAdminOk);
    QSignalSpy quit(_model.get(), &DiscussMemberModel::quitDiscuss);
    QSignalSpy failed(_model.get(), &AbstractHTTPRequestItemModel::modelDidFailLoad);
    // The rows at each reset: the hand-over shows the new owner first before the reload.
    QList<QStringList> resets;
    connect(_model.get(), &QAbstractItemModel::modelReset, this, [&] { resets << rowIds(*_model); });

    if (action == QLatin1String("remove")) {
        _model->removeMember(kWangwu, discussion);
    } else if (action == QLatin1String("add")) {
        _model->addMembers(QStringList{QString::fromLatin1(BetaUserId), QString::fromLatin1(AlphaUserId),
                                       QString::fromLatin1(GammaUserId)}
                               .join(QLatin1Char(',')));
    } else if (action == QLatin1String("handOver")) {
        const QStringList ids = rowIds(*_model);
        _model->changeOwner(_model->index(ids.indexOf(kLisi)), discussion);
    } else if (action == QLatin1String("rename")) {
        _model->rename(QStringLiteral("新的名字"), discussion);
    } else {
        _model->quitDiscussion(discussion);
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), finishes, kWaitMs);
    QCOMPARE(failed.count(), 0);

    int result = 0;
    const QStringList members = serverMembers(id, &result);
    QCOMPARE(result, resultAfter);
    QCOMPARE(members, membersAfter);

    QCOMPARE(renamed.count(), action == QLatin1String("rename") ? 1 : 0);
    QCOMPARE(handedOver.count(), action == QLatin1String("handOver") ? 1 : 0);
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
        QVERIFY(!_model->isOwner());
        // First the reordered rows without the add entry, then the reload's.
        QCOMPARE(resets.size(), 2);
        QCOMPARE(resets.at(0), (QStringList{kLisi, kDemo, kWangwu}));
        QCOMPARE(resets.at(1), (QStringList{kLisi, kDemo, kWangwu}));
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
    fault({{"path", membersPath(id)}, {"result", 4003}, {"message", QStringLiteral("暂时不能查看成员")},
           {"delay_ms", 500}, {"times", 1}});
    QStringList boxes;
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
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kWaitMs);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(serverMembers(id), (QStringList{kDemo, kLisi}));
    QCOMPARE(rowIds(*_model), (QStringList{QString(), kDemo, kLisi}));
}

// The discussion list reloads between opening a discussion and acting on it: the action and
// the owner test still concern the discussion that was opened.
void TestDiscussMembers::actionAfterListReload()
{
    const QString mine = makeDiscussion(kDemo, 0, {kDemo, kLisi}, QStringLiteral("我的讨论组"));
    const QString other = makeDiscussion(kLisi, 0, {kLisi, kDemo}, QStringLiteral("别人的讨论组"));
    listDiscussion(other, kLisi, 0, QStringLiteral("别人的讨论组"));
    const QModelIndex opened = listDiscussion(mine, kDemo, 0, QStringLiteral("我的讨论组"));
    QVERIFY(loadAndWait(opened));

    // The reload brings the discussions in another order (a reload refills the rows).
    fillListRow(_list->item(0), mine, kDemo, 0, QStringLiteral("我的讨论组"));
    fillListRow(_list->item(1), other, kLisi, 0, QStringLiteral("别人的讨论组"));
    QCOMPARE(opened.data(ItemDataRole::RowId).toString(), other); // what a kept index now reads

    QVERIFY(_model->isOwner());
    QCOMPARE(_model->discussionName(), QStringLiteral("我的讨论组"));
    QSignalSpy finished(_model.get(), &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    QSignalSpy failed(_model.get(), &AbstractHTTPRequestItemModel::modelDidFailLoad);
    _model->addMembers(kWangwu);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kWaitMs);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(serverMembers(mine), (QStringList{kDemo, kLisi, kWangwu}));
    QCOMPARE(serverMembers(other), (QStringList{kLisi, kDemo}));

    // A rename's signal names the discussion where the list holds it now.
    QSignalSpy renamed(_model.get(), &DiscussMemberModel::updateDiscussName);
    _model->rename(QStringLiteral("改过的名字"), _list->index(0, 0));
    QVERIFY(renamed.wait(kWaitMs));
    QCOMPARE(renamed.at(0).at(1).toModelIndex(), _list->index(0, 0));
}

// Actions asked while the member list loads are sent in order once it has ended.
void TestDiscussMembers::actionDuringLoadQueued()
{
    const QString id = makeDiscussion(kDemo, 0, {kDemo, kLisi, kWangwu});
    const QModelIndex discussion = listDiscussion(id, kDemo);
    fault({{"path", membersPath(id)}, {"delay_ms", 1500}, {"times", 1}});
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
    QCOMPARE(_fixture.server().requestCount(kInviteRoute), 1);
    QCOMPARE(_fixture.server().requestCount(kMembersRoute), 2);
    QCOMPARE(serverMembers(id), (QStringList{kDemo, kLisi}));
    QCOMPARE(rowIds(*_model), (QStringList{QString(), kDemo, kLisi}));
}

// A member without a photo key shows the default picture and asks the server for nothing.
void TestDiscussMembers::noPhotoNoRequest()
{
    const QString id = makeDiscussion(kDemo, 0, {kDemo, kLisi});
    const QString photoKey = QString::number(QDateTime::currentMSecsSinceEpoch());
    fault({{"path", membersPath(id)},
           {"result", 200},
           {"fields", QVariantMap{{"members", QVariantList{
                QVariantMap{{"id", kDemo}, {"name", "demo"}, {"photo", QString()}, {"is_owner", true}},
                QVariantMap{{"id", kLisi}, {"name", "lisi"}, {"photo", photoKey}, {"is_owner", false}}}}}}});
    QVERIFY(loadAndWait(listDiscussion(id, kDemo)));
    QVERIFY(_fixture.server().resetRequestCounts());

    const QImage fallback = QPixmap(QStringLiteral(":/images/base/user_default_iamge_70x70.png")).toImage();
    QSignalSpy photoArrived(_model.get(), &QAbstractItemModel::dataChanged);
    QCOMPARE(_model->index(1).data(Qt::DecorationRole).value<QPixmap>().toImage(), fallback);
    // lisi's photo is asked for, and the fallback shows meanwhile.
    QCOMPARE(_model->index(2).data(Qt::DecorationRole).value<QPixmap>().toImage(), fallback);
    QVERIFY(photoArrived.wait(kWaitMs));
    QCOMPARE(photoArrived.at(0).at(0).toModelIndex(), _model->index(2));
    QCOMPARE(_fixture.server().requestCount(kPhotoRoute), 1);
    QCOMPARE(_model->index(1).data(Qt::DecorationRole).value<QPixmap>().toImage(), fallback);
}

QTEST_MAIN(TestDiscussMembers)
#include "tst_discussmembers.moc"
