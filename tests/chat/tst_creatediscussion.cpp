#include "CreateDiscussionDialog.h"
#include "CreateDiscussionModel.h"

#include "AppPaths.h"
#include "ChoosedUserListModel.h"
#include "DemoAccounts.h"
#include "FriendsListViewModel.h"
#include "HTTPRequest.h"
#include "ItemDataRoles.h"
#include "JsonAdapter.h"
#include "MessageRecorder.h"
#include "NamedChild.h"
#include "ORGTreeModel.h"
#include "SendToListView.h"
#include "SendToTreeView.h"
#include "SessionFixture.h"

#include <QBuffer>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

using namespace DemoAccounts;

namespace {

const int kWaitMs = 30000;
const QString kCreateRoute = QStringLiteral("POST /pda/{uid}/discussion");
const QString kSearchRoute = QStringLiteral("GET /pda/{uid}/contact/search");

QString key(const char *text)
{
    return QString::fromUtf8(text);
}

// The row whose record has this id, an organisation entry (group) or a person.
QModelIndex findRow(const QAbstractItemModel *model, const QString &id, bool group, const QModelIndex &parent = {})
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data(ItemDataRole::RowMap).toMap().value(key("id")).toString() == id
            && index.data(ItemDataRole::PickerIsGroup).toBool() == group)
            return index;
        const QModelIndex below = findRow(model, id, group, index);
        if (below.isValid())
            return below;
    }
    return {};
}

QStringList chosenIds(QWidget *dialog)
{
    QStringList ids;
    const QAbstractItemModel *chosen = gTestChild<SendToListView>(dialog, "_sharerListView")->model();
    for (int row = 0; row < chosen->rowCount(); ++row)
        ids << ChoosedUserListModel::idOf(chosen->index(row, 0).data(ItemDataRole::RowMap).toMap());
    ids.sort();
    return ids;
}

// The create client with the body of each request it starts.
class RecordingCreateModel : public CreateDiscussionModel
{
public:
    QList<QVariantMap> bodies;

protected:
    void requestDidStartLoad(const HTTPRequestSP &request) override
    {
        bodies << gAppJsonParse(request->body()->data()).toMap();
        CreateDiscussionModel::requestDidStartLoad(request);
    }
};

using Rows = QList<QPair<QString, bool>>; // id, group

} // namespace

Q_DECLARE_METATYPE(Rows)

// The create-discussion dialog against a devserver of its own, signed in as demo: the name
// rules, who is added from the pickers, the search field, the confirm button and the outcome.
class TestCreateDiscussion : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void names_data();
    void names();
    void userIdsBody();
    void selfNeverAdded_data();
    void selfNeverAdded();
    void personGroupPerson();
    void search_data();
    void search();
    void removeLastDisablesConfirm();
    void addMembersMode();
    void doublePressCreatesOne();
    void refusalKeepsDialog();
    void friendsFailCloses();
    void emptyPageNotices();

private:
    std::unique_ptr<CreateDiscussionDialog> openDialog(const QString &discussionName = QString());
    void waitForOrganisation(CreateDiscussionDialog *dialog);
    // Selects these rows of the organisation page and presses the add button.
    void addRows(CreateDiscussionDialog *dialog, const Rows &rows);
    // The people the server lists in a department, the user left out.
    QStringList departmentPeople(const QString &departmentId);
    // The ids of the members of demo's discussion of that name, or none.
    QStringList discussionMembers(const QString &name);
    void fault(const QVariantMap &rule) { QVERIFY(!_fixture.server().admin(key("fault"), rule).isEmpty()); }
    QVariantMap serverJson(const QString &path)
    {
        return _fixture.server().signedJson("GET", path, {}, key(DemoUser), key(Password));
    }

    SessionFixture _fixture;
};

void TestCreateDiscussion::initTestCase()
{
    QVERIFY(_fixture.startServer());
    QVERIFY(_fixture.signIn(key(DemoUser), key(Password)));
    QCOMPARE(gAppCurrentUserId(), key(DemoUserId));
}

void TestCreateDiscussion::cleanup()
{
    _fixture.server().admin(key("fault/clear"));
    _fixture.server().resetRequestCounts();
    _fixture.server().printLogTailIfTestFailed();
}

std::unique_ptr<CreateDiscussionDialog> TestCreateDiscussion::openDialog(const QString &discussionName)
{
    auto dialog = discussionName.isNull() ? std::make_unique<CreateDiscussionDialog>(nullptr)
                                          : std::make_unique<CreateDiscussionDialog>(discussionName, nullptr);
    dialog->show();
    return dialog;
}

void TestCreateDiscussion::waitForOrganisation(CreateDiscussionDialog *dialog)
{
    // The whole company is in once every department holds its people.
    const QAbstractItemModel *model = gTestChild<SendToTreeView>(dialog, "_resourceTreeView")->model();
    QTRY_VERIFY_WITH_TIMEOUT(findRow(model, key(FinanceDepartmentId), true).isValid()
                                 && findRow(model, key(NoCircleUserId), false).isValid()
                                 && findRow(model, key(ColleagueUserId), false).isValid()
                                 && !dialog->findChild<ORGTreeModel *>()->isLoading(),
                             kWaitMs);
    // The loading animation goes with the organisation's arrival.
    QTRY_VERIFY(!gTestChild<QWidget>(dialog, "_loadingWidget")->isVisible());
}

void TestCreateDiscussion::addRows(CreateDiscussionDialog *dialog, const Rows &rows)
{
    auto *view = gTestChild<SendToTreeView>(dialog, "_resourceTreeView");
    for (const auto &row : rows) {
        const QModelIndex index = findRow(view->model(), row.first, row.second);
        QVERIFY2(index.isValid(), qPrintable(row.first));
        view->selectionModel()->select(index, QItemSelectionModel::Select);
    }
    auto *add = gTestChild<QPushButton>(dialog, "_addsharerButton");
    QVERIFY(add->isEnabled());
    add->click();
    QVERIFY(!view->selectionModel()->hasSelection());
}

QStringList TestCreateDiscussion::departmentPeople(const QString &departmentId)
{
    QStringList ids;
    const QVariantList people =
        serverJson(key("/pda/101/contact?org_id=%1&type=1").arg(departmentId)).value(key("contacts")).toList();
    for (const QVariant &person : people) {
        const QString id = person.toMap().value(key("id")).toString();
        if (id != key(DemoUserId))
            ids << id;
    }
    return ids;
}

QStringList TestCreateDiscussion::discussionMembers(const QString &name)
{
    const QVariantList discussions =
        serverJson(key("/pda/101/discussion?type=3&order_id=&page_size=100&ids=")).value(key("discussions")).toList();
    for (const QVariant &discussion : discussions) {
        if (discussion.toMap().value(key("name")).toString() != name)
            continue;
        const QString id = discussion.toMap().value(key("id")).toString();
        QStringList ids;
        const QVariantList members =
            serverJson(key("/pda/101/discussion/%1/members?type=0").arg(id)).value(key("members")).toList();
        for (const QVariant &member : members)
            ids << member.toMap().value(key("id")).toString();
        ids.sort();
        return ids;
    }
    return {};
}

void TestCreateDiscussion::names_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("box");  // the message shown
    QTest::addColumn<QString>("sent"); // the name the new discussion has, or none

    const QString twenty = key("二十个字的讨论组名称一二三四五六七八九十");
    QCOMPARE(twenty.size(), 20);
    QTest::newRow("blank") << key("   ") << key("讨论组名为空，请输入讨论组名") << QString();
    QTest::newRow("20 characters") << twenty << key("创建讨论组成功！") << twenty;
    QTest::newRow("21 characters") << twenty + key("多") << key("讨论组名不能超过20个字") << QString();
    QTest::newRow("trimmed") << key("  名  ") << key("创建讨论组成功！") << key("名");
}

void TestCreateDiscussion::names()
{
    QFETCH(QString, typed);
    QFETCH(QString, box);
    QFETCH(QString, sent);

    MessageRecorder messages;
    auto dialog = openDialog();
    waitForOrganisation(dialog.get());
    addRows(dialog.get(), {{key(ColleagueUserId), false}});
    QSignalSpy created(dialog.get(), &CreateDiscussionDialog::createDiscussSuccess);
    gTestChild<QLineEdit>(dialog.get(), "_titleLineEdit")->setText(typed);
    gTestChild<QPushButton>(dialog.get(), "_sureButton")->click();

    QTRY_COMPARE_WITH_TIMEOUT(messages.texts, QStringList{box}, kWaitMs);
    QCOMPARE(created.count(), sent.isNull() ? 0 : 1);
    QCOMPARE(dialog->isVisible(), sent.isNull());
    QCOMPARE(_fixture.server().requestCount(kCreateRoute), sent.isNull() ? 0 : 1);
    if (!sent.isNull())
        QCOMPARE(discussionMembers(sent), (QStringList{key(DemoUserId), key(ColleagueUserId)}));
}

// The chosen ids go as one text joined by ","; a refusal reports the server's reason.
void TestCreateDiscussion::userIdsBody()
{
    RecordingCreateModel model;
    QSignalSpy finished(&model, &CreateDiscussionModel::didFinished);
    model.create(key("讨论组"), {key("7"), key("9"), key("12")});
    QVERIFY(model.isRunning() || finished.count() == 0);
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(model.bodies, (QList<QVariantMap>{{{"name", key("讨论组")}, {"user_ids", key("7,9,12")}}}));
    QVERIFY(!model.isRunning());
    // Nobody of that id works for demo's company.
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QVERIFY2(finished.at(0).at(1).toString().startsWith(key("创建讨论组失败：用户")), qPrintable(finished.at(0).at(1).toString()));
}

void TestCreateDiscussion::selfNeverAdded_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QStringList>("departments"); // whose people are expected, the user left out

    QTest::newRow("alone") << Rows{{key(DemoUserId), false}} << QStringList();
    QTest::newRow("inside a department") << Rows{{key(ClientTeamId), true}} << QStringList{key(ClientTeamId)};
    // Its id is the user's own: a department is never taken for the user.
    QTest::newRow("department with the user's id")
        << Rows{{key(ResearchDepartmentId), true}}
        << QStringList{key(ResearchDepartmentId), key(ClientTeamId), key(ServerTeamId)};
}

void TestCreateDiscussion::selfNeverAdded()
{
    QFETCH(Rows, rows);
    QFETCH(QStringList, departments);

    QStringList expected;
    for (const QString &department : departments)
        expected += departmentPeople(department);
    expected.sort();
    QVERIFY(departments.isEmpty() || !expected.isEmpty());

    auto dialog = openDialog();
    waitForOrganisation(dialog.get());
    addRows(dialog.get(), rows);
    QCOMPARE(chosenIds(dialog.get()), expected);
    QVERIFY(!chosenIds(dialog.get()).contains(key(DemoUserId)));
    QCOMPARE(gTestChild<QPushButton>(dialog.get(), "_sureButton")->isEnabled(), !expected.isEmpty());
}

// A department between two people: both people and the department's people are added.
void TestCreateDiscussion::personGroupPerson()
{
    QStringList expected = departmentPeople(key(ClientTeamId)) + QStringList{key(ColleagueUserId), key(MultiUserIdMain)};
    expected.sort();

    auto dialog = openDialog();
    waitForOrganisation(dialog.get());
    addRows(dialog.get(), {{key(ColleagueUserId), false}, {key(ClientTeamId), true}, {key(MultiUserIdMain), false}});
    QCOMPARE(chosenIds(dialog.get()), expected);
    QVERIFY(gTestChild<QPushButton>(dialog.get(), "_sureButton")->isEnabled());
}

void TestCreateDiscussion::search_data()
{
    QTest::addColumn<QString>("text"); // typed after the first press
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("searches");

    QTest::newRow("blank") << key("  ") << key("搜索内容不能为空。") << 0;
    QTest::newRow("only the user found") << key("演示用户") << key("此用户不存在，请重新查询！") << 1;
    QTest::newRow("a colleague") << key("alpha") << QString() << 1;
}

void TestCreateDiscussion::search()
{
    QFETCH(QString, text);
    QFETCH(QString, box);
    QFETCH(int, searches);

    MessageRecorder messages;
    auto dialog = openDialog();
    auto *edit = gTestChild<QLineEdit>(dialog.get(), "_searchEdit");
    edit->setText(key("stale"));
    // The first press only reveals an empty field.
    gTestChild<QPushButton>(dialog.get(), "_searchButton")->click();
    QVERIFY(edit->isVisible());
    QVERIFY(edit->text().isEmpty());
    QVERIFY(!gTestChild<QComboBox>(dialog.get(), "_selectTheSharerComboBox")->isVisible());
    QCOMPARE(_fixture.server().requestCount(kSearchRoute), 0);

    edit->setText(text);
    gTestChild<QPushButton>(dialog.get(), "_searchButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(_fixture.server().requestCount(kSearchRoute), searches, kWaitMs);
    auto *results = gTestChild<SendToListView>(dialog.get(), "_searchListView");
    if (box.isNull()) {
        QTRY_COMPARE_WITH_TIMEOUT(results->model()->rowCount(), 1, kWaitMs);
        QCOMPARE(gTestChild<QStackedWidget>(dialog.get(), "dataStackedWidget")->currentIndex(), 3);
        QVERIFY(messages.texts.isEmpty());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(messages.texts, QStringList{box}, kWaitMs);
    }
}

void TestCreateDiscussion::removeLastDisablesConfirm()
{
    auto dialog = openDialog();
    waitForOrganisation(dialog.get());
    addRows(dialog.get(), {{key(ColleagueUserId), false}});
    auto *sure = gTestChild<QPushButton>(dialog.get(), "_sureButton");
    QVERIFY(sure->isEnabled());

    auto *chosen = gTestChild<SendToListView>(dialog.get(), "_sharerListView");
    chosen->selectionModel()->select(chosen->model()->index(0, 0), QItemSelectionModel::Select);
    auto *remove = gTestChild<QPushButton>(dialog.get(), "_subsharerButton");
    QVERIFY(remove->isEnabled());
    remove->click();
    QCOMPARE(chosen->model()->rowCount(), 0);
    QVERIFY(!sure->isEnabled());
    QVERIFY(!remove->isEnabled());
}

// Add-members mode hands the chosen ids to the caller and creates nothing itself.
void TestCreateDiscussion::addMembersMode()
{
    auto dialog = openDialog(key(ProductDiscussionName));
    auto *name = gTestChild<QLineEdit>(dialog.get(), "_titleLineEdit");
    QVERIFY(!name->isEnabled());
    QCOMPARE(name->text(), key(ProductDiscussionName));
    auto *sure = gTestChild<QPushButton>(dialog.get(), "_sureButton");
    QCOMPARE(sure->text(), key("添加"));

    QSignalSpy handed(dialog.get(), &CreateDiscussionDialog::addUserIds);
    dialog->createDicussion();
    QCOMPARE(handed.count(), 0);
    QVERIFY(dialog->isVisible());

    waitForOrganisation(dialog.get());
    addRows(dialog.get(), {{key(ColleagueUserId), false}, {key(MultiUserIdMain), false}});
    sure->click();
    QCOMPARE(handed.count(), 1);
    QStringList ids = handed.at(0).at(0).toString().split(QLatin1Char(','));
    ids.sort();
    QCOMPARE(ids, (QStringList{key(ColleagueUserId), key(MultiUserIdMain)}));
    QVERIFY(!dialog->isVisible());
    QCOMPARE(_fixture.server().requestCount(kCreateRoute), 0);
}

// Pressing confirm again while the create request runs sends nothing more.
void TestCreateDiscussion::doublePressCreatesOne()
{
    fault({{"path", key("/pda/101/discussion")}, {"method", "POST"}, {"delay_ms", 1500}, {"times", 1}});
    MessageRecorder messages;
    auto dialog = openDialog();
    waitForOrganisation(dialog.get());
    addRows(dialog.get(), {{key(ColleagueUserId), false}});
    gTestChild<QLineEdit>(dialog.get(), "_titleLineEdit")->setText(key("只建一次"));
    auto *sure = gTestChild<QPushButton>(dialog.get(), "_sureButton");
    sure->click();
    QVERIFY(!sure->isEnabled());
    sure->click();
    dialog->createDicussion(); // the default button's Return takes this road
    QTRY_COMPARE_WITH_TIMEOUT(messages.texts, QStringList{key("创建讨论组成功！")}, kWaitMs);
    QCOMPARE(_fixture.server().requestCount(kCreateRoute), 1);
    QCOMPARE(discussionMembers(key("只建一次")), (QStringList{key(DemoUserId), key(ColleagueUserId)}));
}

// A refused create keeps the dialog with its chosen users, ready to confirm again.
void TestCreateDiscussion::refusalKeepsDialog()
{
    fault({{"path", key("/pda/101/discussion")}, {"method", "POST"}, {"result", 4000}, {"message", key("名称不合适")}});
    MessageRecorder messages;
    auto dialog = openDialog();
    waitForOrganisation(dialog.get());
    addRows(dialog.get(), {{key(ColleagueUserId), false}});
    QSignalSpy created(dialog.get(), &CreateDiscussionDialog::createDiscussSuccess);
    gTestChild<QLineEdit>(dialog.get(), "_titleLineEdit")->setText(key("被拒绝"));
    auto *sure = gTestChild<QPushButton>(dialog.get(), "_sureButton");
    sure->click();
    QTRY_COMPARE_WITH_TIMEOUT(messages.texts, QStringList{key("创建讨论组失败：名称不合适")}, kWaitMs);
    QVERIFY(dialog->isVisible());
    QCOMPARE(created.count(), 0);
    QCOMPARE(chosenIds(dialog.get()), QStringList{key(ColleagueUserId)});
    QVERIFY(sure->isEnabled());
}

void TestCreateDiscussion::friendsFailCloses()
{
    fault({{"path", key("/pda/101/friend")}, {"result", 500}, {"message", key("常用联系人出错")}});
    MessageRecorder messages;
    auto dialog = openDialog();
    QTRY_COMPARE_WITH_TIMEOUT(messages.texts, QStringList{key("常用联系人出错")}, kWaitMs);
    QTRY_VERIFY(!dialog->isVisible());
}

// Without circles or frequent contacts their pages say so.
void TestCreateDiscussion::emptyPageNotices()
{
    fault({{"path", key("/pda/101/circle")}, {"result", 200}, {"fields", QVariantMap{{"circles", QVariantList()}}}});
    fault({{"path", key("/pda/101/friend")}, {"result", 200}, {"fields", QVariantMap{{"friends", QVariantList()}}}});
    auto dialog = openDialog();
    QCOMPARE(dialog->size(), QSize(650, 485));
    QTRY_COMPARE_WITH_TIMEOUT(_fixture.server().requestCount(key("GET /pda/{uid}/friend")), 1, kWaitMs);
    QTRY_VERIFY(!dialog->findChild<FriendsListViewModel *>()->isLoading());
    const auto notice = [&](const char *view, int page, const QString &text) {
        dialog->comboBoxCurrentIndexChanged(page);
        if (gTestChild<QStackedWidget>(dialog.get(), "dataStackedWidget")->currentIndex() != page)
            return false;
        for (QLabel *label : gTestChild<QWidget>(dialog.get(), view)->findChildren<QLabel *>()) {
            if (label->text() == text && label->isVisible())
                return label->styleSheet() == key("color:#464646;font: 9pt '微软雅黑';");
        }
        return false;
    };
    QTRY_VERIFY(notice("_groupTreeView", 1, key("目前您还没有群组云盘。")));
    QVERIFY(notice("_friendListView", 2, key("目前您还没有常用的联系人。")));
}

QTEST_MAIN(TestCreateDiscussion)
#include "tst_creatediscussion.moc"
