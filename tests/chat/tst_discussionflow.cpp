#include "CreateDiscussionDialog.h"
#include "DiscussMemberModel.h"
#include "DiscussionModel.h"

#include "AppPaths.h"
#include "DemoAccounts.h"
#include "ItemDataRoles.h"
#include "MessageRecorder.h"
#include "ORGTreeModel.h"
#include "SendToTreeView.h"
#include "SessionFixture.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace DemoAccounts;

namespace {

const int kWaitMs = 30000;
const QString kDissolveRoute = QStringLiteral("DELETE /pda/{uid}/discussion/{id}");

QString key(const char *text)
{
    return QString::fromUtf8(text);
}

// The organisation row of a person (not a department of the same id).
QModelIndex personRow(const QAbstractItemModel *model, const QString &id, const QModelIndex &parent = {})
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (!index.data(ItemDataRole::PickerIsGroup).toBool()
            && index.data(ItemDataRole::RowMap).toMap().value(key("id")).toString() == id)
            return index;
        const QModelIndex below = personRow(model, id, index);
        if (below.isValid())
            return below;
    }
    return {};
}

// Picks these people on the organisation page of a create or add-members dialog and presses confirm.
void pickAndConfirm(CreateDiscussionDialog *dialog, const QStringList &ids)
{
    auto *tree = dialog->findChild<SendToTreeView *>(key("_resourceTreeView"));
    QVERIFY(tree);
    QTRY_VERIFY_WITH_TIMEOUT(personRow(tree->model(), ids.last()).isValid()
                                 && !dialog->findChild<ORGTreeModel *>()->isLoading(),
                             kWaitMs);
    for (const QString &id : ids) {
        const QModelIndex index = personRow(tree->model(), id);
        QVERIFY2(index.isValid(), qPrintable(id));
        tree->selectionModel()->select(index, QItemSelectionModel::Select);
    }
    dialog->findChild<QPushButton *>(key("_addsharerButton"))->click();
    auto *sure = dialog->findChild<QPushButton *>(key("_sureButton"));
    QTRY_VERIFY(sure->isEnabled());
    sure->click();
}

QModelIndex rowNamed(const DiscussionModel &list, const QString &name)
{
    for (int row = 0; row < list.rowCount(); ++row) {
        const QModelIndex index = list.index(row, 0);
        if (index.data(ItemDataRole::RowMap).toMap().value(key("name")).toString() == name)
            return index;
    }
    return {};
}

bool loadList(DiscussionModel &list)
{
    QSignalSpy finished(&list, &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    list.loadDiscussions(0);
    return finished.wait(kWaitMs) || !finished.isEmpty();
}

// The member tiles: ids, owner first; "+" for the add-member entry.
QStringList tiles(const DiscussMemberModel &members)
{
    QStringList ids;
    for (const QVariant &row : members.memberRows()) {
        const QString id = row.toMap().value(key("id")).toString();
        ids << (id.isEmpty() ? key("+") : id);
    }
    return ids;
}

} // namespace

// The whole life of a discussion against one devserver, through the classes the chat page
// uses: demo creates it with three colleagues, renames it, adds a member and removes him,
// hands it over to lisi; lisi, signed in on the same server, dissolves it. Each step is also
// checked on the server.
class TestDiscussionFlow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void createRunHandOverDissolve();

private:
    // The discussion of that id as the server lists it for a demo account; empty when not listed.
    QVariantMap serverDiscussion(const char *account, const char *userId, const QString &id);
    // The present members as the server lists them for demo's colleague lisi: ids, "*" marking the owner.
    QStringList serverMembers(const QString &id, int *result = nullptr);

    SessionFixture _fixture;
};

void TestDiscussionFlow::initTestCase()
{
    QVERIFY(_fixture.startServer());
}

void TestDiscussionFlow::cleanup()
{
    _fixture.server().printLogTailIfTestFailed();
}

QVariantMap TestDiscussionFlow::serverDiscussion(const char *account, const char *userId, const QString &id)
{
    const QVariantList discussions =
        _fixture.server()
            .signedJson("GET", key("/pda/%1/discussion?type=3&order_id=&page_size=100&ids=").arg(key(userId)), {},
                        key(account), key(Password))
            .value(key("discussions"))
            .toList();
    for (const QVariant &discussion : discussions) {
        if (discussion.toMap().value(key("id")).toString() == id)
            return discussion.toMap();
    }
    return {};
}

QStringList TestDiscussionFlow::serverMembers(const QString &id, int *result)
{
    const QVariantMap reply = _fixture.server().signedJson(
        "GET", key("/pda/%1/discussion/%2/members?type=0").arg(key(ColleagueUserId), id), {}, key(ColleagueUser),
        key(Password));
    if (result)
        *result = reply.value(key("result")).toInt();
    QStringList ids;
    for (const QVariant &member : reply.value(key("members")).toList()) {
        const QVariantMap record = member.toMap();
        ids << record.value(key("id")).toString() + (record.value(key("is_owner")).toBool() ? key("*") : QString());
    }
    ids.sort();
    return ids;
}

void TestDiscussionFlow::createRunHandOverDissolve()
{
    const QString name = key("联调讨论组");
    const QString renamed = key("联调讨论组2");
    const QString demo = key(DemoUserId);
    const QString lisi = key(ColleagueUserId);
    const QString wangwu = key(MultiUserIdMain);
    const QString alpha = key(AlphaUserId);
    const QString gamma = key(GammaUserId);

    // 1. demo creates it with lisi, 王五 and alpha; the list, reloaded on success, holds it.
    QVERIFY(_fixture.signInAs(DemoUser));
    DiscussionModel list(DiscussionModel::ListMode);
    QVERIFY(loadList(list));
    QVERIFY(!rowNamed(list, name).isValid());
    {
        MessageRecorder messages;
        CreateDiscussionDialog dialog;
        connect(&dialog, &CreateDiscussionDialog::createDiscussSuccess, &list, [&list] { list.loadDiscussions(0); });
        dialog.show();
        dialog.findChild<QLineEdit *>(key("_titleLineEdit"))->setText(name);
        pickAndConfirm(&dialog, {lisi, wangwu, alpha});
        QTRY_COMPARE_WITH_TIMEOUT(messages.texts, QStringList{key("创建讨论组成功！")}, kWaitMs);
        QVERIFY(!dialog.isVisible());
    }
    QTRY_VERIFY_WITH_TIMEOUT(rowNamed(list, name).isValid(), kWaitMs);
    const QModelIndex created = rowNamed(list, name);
    const QString id = created.data(ItemDataRole::RowId).toString();
    QVERIFY(!id.isEmpty());
    QVERIFY(list.containsDiscussion(id));
    const QVariantMap onServer = serverDiscussion(DemoUser, DemoUserId, id);
    QCOMPARE(onServer.value(key("name")).toString(), name);
    QCOMPARE(onServer.value(key("owner_id")).toString(), demo);
    QCOMPARE(onServer.value(key("type")).toInt(), 0);
    QCOMPARE(serverMembers(id), (QStringList{demo + key("*"), lisi, wangwu, alpha}));

    // 2. Opened by its owner: the add entry, then demo, then the others.
    DiscussMemberModel members;
    connect(&members, &DiscussMemberModel::updateDiscussName, &list, &DiscussionModel::renameDiscussion);
    connect(&members, &DiscussMemberModel::changeAdminOk, &list, &DiscussionModel::changeAdminOkSlot);
    members.loadMembers(created, 0);
    QTRY_COMPARE_WITH_TIMEOUT(tiles(members).mid(0, 2), (QStringList{key("+"), demo}), kWaitMs);
    QVERIFY(members.isOwner());
    QCOMPARE(tiles(members).mid(2).size(), 3);

    // 3. Renamed: the signal names the list's row of this discussion, which shows the new name.
    QSignalSpy renamedSpy(&members, &DiscussMemberModel::updateDiscussName);
    members.rename(renamed, created);
    QVERIFY(renamedSpy.wait(kWaitMs));
    QCOMPARE(renamedSpy.at(0).at(0).toString(), renamed);
    QCOMPARE(renamedSpy.at(0).at(1).toModelIndex().data(ItemDataRole::RowId).toString(), id);
    QCOMPARE(members.discussionName(), renamed);
    QVERIFY(rowNamed(list, renamed).isValid());
    QCOMPARE(serverDiscussion(DemoUser, DemoUserId, id).value(key("name")).toString(), renamed);

    // 4. Gamma added through the add-members dialog, then removed.
    {
        CreateDiscussionDialog dialog(members.discussionName(), nullptr);
        connect(&dialog, &CreateDiscussionDialog::addUserIds, &members, &DiscussMemberModel::addMembers);
        dialog.show();
        pickAndConfirm(&dialog, {gamma});
        QVERIFY(!dialog.isVisible());
    }
    QTRY_VERIFY_WITH_TIMEOUT(tiles(members).contains(gamma) && !members.isLoading(), kWaitMs);
    QCOMPARE(serverMembers(id), (QStringList{demo + key("*"), lisi, wangwu, alpha, gamma}));

    members.removeMember(gamma, rowNamed(list, renamed));
    QTRY_VERIFY_WITH_TIMEOUT(!tiles(members).contains(gamma) && !members.isLoading(), kWaitMs);
    QCOMPARE(tiles(members).size(), 5);
    QCOMPARE(serverMembers(id), (QStringList{demo + key("*"), lisi, wangwu, alpha}));

    // 5. Handed over to lisi: his tile first with the badge and no add entry, at once and after the reload.
    QSignalSpy handedOver(&members, &DiscussMemberModel::changeAdminOk);
    const int lisiRow = tiles(members).indexOf(lisi);
    QVERIFY(lisiRow > 0);
    members.changeOwner(members.index(lisiRow), rowNamed(list, renamed));
    QVERIFY(handedOver.wait(kWaitMs));
    QCOMPARE(handedOver.at(0).at(0).toString(), lisi);
    QCOMPARE(handedOver.at(0).at(1).toModelIndex().data(ItemDataRole::RowId).toString(), id);
    QCOMPARE(tiles(members).first(), lisi);
    QVERIFY(members.memberRows().first().toMap().value(key("is_owner")).toBool());
    QVERIFY(!members.isOwner());
    QCOMPARE(rowNamed(list, renamed).data(ItemDataRole::RowMap).toMap().value(key("owner_id")).toString(), lisi);
    QTRY_VERIFY_WITH_TIMEOUT(!members.isLoading(), kWaitMs);
    QCOMPARE(tiles(members).size(), 4);
    QCOMPARE(tiles(members).first(), lisi);
    QCOMPARE(serverMembers(id), (QStringList{demo, lisi + key("*"), wangwu, alpha}));
    QCOMPARE(serverDiscussion(DemoUser, DemoUserId, id).value(key("owner_id")).toString(), lisi);

    // 6. lisi, signed in on the same server, opens it as its owner and dissolves it.
    QVERIFY(_fixture.signInAs(ColleagueUser));
    QCOMPARE(gAppCurrentUserId(), lisi);
    {
        DiscussionModel lisiList(DiscussionModel::ListMode);
        QVERIFY(loadList(lisiList));
        const QModelIndex his = rowNamed(lisiList, renamed);
        QVERIFY(his.isValid());
        DiscussMemberModel lisiMembers;
        lisiMembers.loadMembers(his, 0);
        QTRY_COMPARE_WITH_TIMEOUT(tiles(lisiMembers).mid(0, 2), (QStringList{key("+"), lisi}), kWaitMs);
        QVERIFY(lisiMembers.isOwner());

        QSignalSpy quit(&lisiMembers, &DiscussMemberModel::quitDiscuss);
        _fixture.server().resetRequestCounts();
        lisiMembers.quitDiscussion(his);
        QVERIFY(quit.wait(kWaitMs));
        QCOMPARE(quit.at(0).at(0).toInt(), 1);
        QCOMPARE(_fixture.server().requestQueries(kDissolveRoute), QStringList{key("type=1")});
    }
    QVERIFY(serverDiscussion(ColleagueUser, ColleagueUserId, id).isEmpty());
    QVERIFY(serverDiscussion(DemoUser, DemoUserId, id).isEmpty());
    int result = 0;
    QVERIFY(serverMembers(id, &result).isEmpty());
    QVERIFY(result >= 400);

    // 7. demo's list, reloaded, no longer has it.
    QVERIFY(_fixture.signInAs(DemoUser));
    DiscussionModel reloaded(DiscussionModel::ListMode);
    QVERIFY(loadList(reloaded));
    QVERIFY(rowNamed(reloaded, key(ProductDiscussionName)).isValid());
    QVERIFY(!reloaded.containsDiscussion(id));
    QVERIFY(!rowNamed(reloaded, renamed).isValid());
}

QTEST_MAIN(TestDiscussionFlow)
#include "tst_discussionflow.moc"
