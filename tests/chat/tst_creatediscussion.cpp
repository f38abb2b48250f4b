/*
 * Runs CreateDiscussionDialog against a test server and compares what it shows with what the
 * server holds afterwards. A typical test sets its faults, opens a dialog, waits for the
 * organisation tree, adds rows and confirms, then checks messages, request counts and members.
 * Only userPicks() sends mouse events through the window, following short text steps that
 * userStep() carries out. Server and session are shared by the whole run; cleanup() resets faults
 * and counts but deletes no discussion, and discussions are looked up by name, so the tests that
 * create one need different names.
 */
#include "CreateDiscussionDialog.h"
#include "CreateDiscussionModel.h"
#include "DiscussMemberModel.h"

#include "AppPaths.h"
#include "ChoosedUserListModel.h"
#include "DemoAccounts.h"
#include "FriendsListViewModel.h"
#include "HTTPRequest.h"
#include "ItemDataRoles.h"
#include "JsonAdapter.h"
#include "MessageRecorder.h"
#include "NamedChild.h"
#include "PickerRows.h"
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
#include <QStandardItemModel>
#include <QWindow>
#include <QtTest>

#include <memory>

using namespace DemoAccounts;

namespace {

// Bounds each wait for the server; a wait that succeeds ends earlier.
const int kWaitMs = 30000;
// Route patterns for requestCount(), with the method in front and {uid} unreplaced. Faults and
// direct queries use full paths instead, with a user id in that place.
const QString kCreateRoute = QStringLiteral("POST /pda/{uid}/discussion");
const QString kSearchRoute = QStringLiteral("GET /pda/{uid}/contact/search");

// Decodes UTF-8, which the Chinese texts in this file need; a Latin-1 conversion would garble
// them.
QString key(const char *text)
{
    return QString::fromUtf8(text);
}

// The create client with the body of each request it starts.
class RecordingCreateModel : public CreateDiscussionModel
{
public:
    // One entry per started request, in the order of starting, so its length also shows how many
    // were sent.
    QList<QVariantMap> bodies;

protected:
    void requestDidStartLoad(const HTTPRequestSP &request) override
    {
        bodies << gAppJsonParse(request->body()->data()).toMap();
        // The base handler still gets the request, so apart from the recording the model behaves
        // like the plain class.
        CreateDiscussionModel::requestDidStartLoad(request);
    }
};

// A click as the window system delivers a user's: to the dialog's window first, so that every
// event filter of the program sees it on its way to the widget.
void userClick(QWidget *widget, const QPoint &pos, bool twice = false)
{
    // The native window exists only once the dialog has been shown, so show it before clicking.
    QWindow *window = widget->window()->windowHandle();
    // Window events carry window coordinates: a point (5, 5) in a widget placed at (100, 40)
    // becomes (105, 45).
    const QPoint at = widget->mapTo(widget->window(), pos);
    if (twice)
        QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, at);
    else
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
}

void userClickRow(QAbstractItemView *view, const QModelIndex &index, bool twice = false)
{
    // A row outside the visible area has a rectangle outside the viewport, and a click there would
    // miss it, so scrolling comes first.
    view->scrollTo(index);
    // visualRect() is relative to the viewport, not to the view with its frame, so the viewport is
    // the widget to click.
    userClick(view->viewport(), view->visualRect(index).center(), twice);
}

void userClickButton(QWidget *button)
{
    userClick(button, button->rect().center());
}

// Looks at top-level rows only, which suits the flat lists it is used on. The first match wins,
// and an invalid index means that no row has the id; callers must check for it.
QModelIndex rowOfId(const QAbstractItemModel *model, const QString &id)
{
    for (int row = 0; row < model->rowCount(); ++row) {
        if (ChoosedUserListModel::idOf(model->index(row, 0).data(ItemDataRole::RowMap).toMap()) == id)
            return model->index(row, 0);
    }
    return {};
}

} // namespace

// Lets the data tables carry PickerRows through QVariant. The macro has to stand outside any
// namespace and before the first addColumn or QFETCH of the type.
Q_DECLARE_METATYPE(PickerRows)

// The create-discussion dialog against a devserver of its own, signed in as demo: the name
// rules, who is added from the pickers, the search field, the confirm button and the outcome.
class TestCreateDiscussion : public QObject
{
    Q_OBJECT
private slots:
    // There is no init(): a test opens its dialog itself, after setting its faults, because the
    // dialog asks the server for its lists without further prompting.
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
    void removeLast();
    void addMembersMode();
    void doublePressCreatesOne();
    void refusalKeepsDialog();
    void friendsFailCloses();
    void emptyPageNotices();
    void userPicks_data();
    void userPicks();

private:
    // The caller owns the dialog, which is destroyed at the end of the test. A null name opens
    // create mode.
    std::unique_ptr<CreateDiscussionDialog> openDialog(const QString &discussionName = QString());
    // Needed before rows are added, because the tree fills as replies arrive.
    void waitForOrganisation(CreateDiscussionDialog *dialog);
    // Selects these rows of the organisation page and presses the add button.
    void addRows(CreateDiscussionDialog *dialog, const PickerRows &rows);
    // The people the server lists in a department, the user left out.
    QStringList departmentPeople(const QString &departmentId);
    // The ids of the members of demo's discussion of that name, or none.
    QStringList discussionMembers(const QString &name);
    // Demo's discussion of that name as the server lists it, or none.
    QVariantMap serverDiscussion(const QString &name);
    // Carries out one step of userPicks on the dialog.
    void userStep(CreateDiscussionDialog *dialog, const QString &step);
    // A failure here marks the test as failed but returns only from this helper.
    void fault(const QVariantMap &rule) { QVERIFY(!_fixture.server().admin(key("fault"), rule).isEmpty()); }
    // Asks the server directly with demo's credentials, so expected values do not come from the
    // dialog or its models.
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
    // Tests compare request counts with fixed numbers such as 0 and 1, so each must start from
    // zero.
    _fixture.server().resetRequestCounts();
    _fixture.server().printLogTailIfTestFailed();
}

std::unique_ptr<CreateDiscussionDialog> TestCreateDiscussion::openDialog(const QString &discussionName)
{
    // Tests for null, not for empty: an empty but non-null name would open add-members mode.
    auto dialog = discussionName.isNull() ? std::make_unique<CreateDiscussionDialog>(nullptr)
                                          : std::make_unique<CreateDiscussionDialog>(discussionName, nullptr);
    // show() returns at once, so the test goes on to drive the dialog itself.
    dialog->show();
    return dialog;
}

// Each pair is an id and whether it means a department. The ids alone are not enough, as a
// department can have the same id as a person. A timeout returns only from this helper.
void TestCreateDiscussion::waitForOrganisation(CreateDiscussionDialog *dialog)
{
    // The whole company is in once every department holds its people.
    QTRY_VERIFY_WITH_TIMEOUT(gTestOrganisationHolds(dialog, {{key(FinanceDepartmentId), true},
                                                             {key(NoCircleUserId), false},
                                                             {key(ColleagueUserId), false}}),
                             kWaitMs);
    // The loading animation goes with the organisation's arrival.
    QTRY_VERIFY(!gTestChild<QWidget>(dialog, "_loadingWidget")->isVisible());
}

// Requires the rows to be loaded already. Afterwards nothing may stay selected, so a following
// call starts from an empty selection.
void TestCreateDiscussion::addRows(CreateDiscussionDialog *dialog, const PickerRows &rows)
{
    auto *view = gTestChild<SendToTreeView>(dialog, "_resourceTreeView");
    QVERIFY(gTestAddPickerRows(dialog, view, rows));
    QVERIFY(!view->selectionModel()->hasSelection());
}

// Covers the one department asked for and does not walk its sub-departments; a caller that expects
// those names each of them. The ids come in the server's order, so callers sort before comparing.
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

// Takes the first discussion with this name from a single page of at most 100 entries. An empty
// map means that none was found.
QVariantMap TestCreateDiscussion::serverDiscussion(const QString &name)
{
    const QVariantList discussions =
        serverJson(key("/pda/101/discussion?type=3&order_id=&page_size=100&ids=")).value(key("discussions")).toList();
    for (const QVariant &discussion : discussions) {
        if (discussion.toMap().value(key("name")).toString() == name)
            return discussion.toMap();
    }
    return {};
}

// Needs two queries: the name gives the discussion's id, and the id gives its members.
QStringList TestCreateDiscussion::discussionMembers(const QString &name)
{
    const QVariantMap discussion = serverDiscussion(name);
    if (discussion.isEmpty())
        return {};
    QStringList ids;
    const QVariantList members =
        serverJson(key("/pda/101/discussion/%1/members?type=0").arg(discussion.value(key("id")).toString()))
            .value(key("members"))
            .toList();
    for (const QVariant &member : members)
        ids << member.toMap().value(key("id")).toString();
    // Sorts as text, so "12" comes before "7". Expected lists must be in the same order.
    ids.sort();
    return ids;
}

void TestCreateDiscussion::names_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("box");  // the message shown
    QTest::addColumn<QString>("sent"); // the name the new discussion has, or none

    const QString twenty = key("二十个字的讨论组名称一二三四五六七八九十");
    // Guards the literal itself: if it were edited to another length, the two rows at the limit of
    // 20 would no longer test that limit.
    QCOMPARE(twenty.size(), 20);
    // Three spaces count as no name at all, so the message asks for one and nothing is sent.
    QTest::newRow("blank") << key("   ") << key("讨论组名为空，请输入讨论组名") << QString();
    QTest::newRow("20 characters") << twenty << key("创建讨论组成功！") << twenty;
    // One character more than the row above, 20 + 1 = 21, is refused before any request.
    QTest::newRow("21 characters") << twenty + key("多") << key("讨论组名不能超过20个字") << QString();
    // Five characters are typed, but only the one between the spaces may reach the server.
    QTest::newRow("trimmed") << key("  名  ") << key("创建讨论组成功！") << key("名");
}

void TestCreateDiscussion::names()
{
    QFETCH(QString, typed);
    QFETCH(QString, box);
    QFETCH(QString, sent);

    // Collects the texts of the message boxes; it is created before the dialog, so that none is
    // missed.
    MessageRecorder messages;
    auto dialog = openDialog();
    waitForOrganisation(dialog.get());
    addRows(dialog.get(), {{key(ColleagueUserId), false}});
    QSignalSpy created(dialog.get(), &CreateDiscussionDialog::createDiscussSuccess);
    gTestChild<QLineEdit>(dialog.get(), "_titleLineEdit")->setText(typed);
    gTestChild<QPushButton>(dialog.get(), "_sureButton")->click();

    // Compares the whole list, so a second message would fail the test as well as a wrong one.
    QTRY_COMPARE_WITH_TIMEOUT(messages.texts, QStringList{box}, kWaitMs);
    // A null sent means that the name was refused: no signal, no request, and the dialog stays
    // open. An accepted name gives one of each and closes it.
    QCOMPARE(created.count(), sent.isNull() ? 0 : 1);
    QCOMPARE(dialog->isVisible(), sent.isNull());
    QCOMPARE(_fixture.server().requestCount(kCreateRoute), sent.isNull() ? 0 : 1);
    // One person was chosen, yet two members are expected, because the creator belongs to the new
    // discussion.
    if (!sent.isNull())
        QCOMPARE(discussionMembers(sent), (QStringList{key(DemoUserId), key(ColleagueUserId)}));
}

// The chosen ids go as one text joined by ","; a refusal reports the server's reason.
void TestCreateDiscussion::userIdsBody()
{
    // Uses the model without a dialog, so any ids can be sent, including ones no picker would
    // offer.
    RecordingCreateModel model;
    QSignalSpy finished(&model, &CreateDiscussionModel::didFinished);
    model.create(key("讨论组"), {key("7"), key("9"), key("12")});
    // Fails only if the request ended inside create(); the wait below would then miss its signal.
    QVERIFY(model.isRunning() || finished.count() == 0);
    QVERIFY(finished.wait(kWaitMs));
    // Exactly one request went out, with the ids in the order given: 7, 9 and 12 become "7,9,12".
    QCOMPARE(model.bodies, (QList<QVariantMap>{{{"name", key("讨论组")}, {"user_ids", key("7,9,12")}}}));
    QVERIFY(!model.isRunning());
    // Nobody of that id works for demo's company.
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    // Only the beginning is fixed; the rest of the reason is left open.
    QVERIFY2(finished.at(0).at(1).toString().startsWith(key("创建讨论组失败：用户")), qPrintable(finished.at(0).at(1).toString()));
}

void TestCreateDiscussion::selfNeverAdded_data()
{
    QTest::addColumn<PickerRows>("rows");
    QTest::addColumn<QStringList>("departments"); // whose people are expected, the user left out

    // Choosing only oneself adds nobody, hence the empty list of departments.
    QTest::newRow("alone") << PickerRows{{key(DemoUserId), false}} << QStringList();
    QTest::newRow("inside a department") << PickerRows{{key(ClientTeamId), true}}
                                         << QStringList{key(ClientTeamId)};
    // Its id is the user's own: a department is never taken for the user.
    QTest::newRow("department with the user's id")
        << PickerRows{{key(ResearchDepartmentId), true}}
        << QStringList{key(ResearchDepartmentId), key(ClientTeamId), key(ServerTeamId)};
}

// The expected people come from the server's own lists, so the test does not depend on who works
// in a department.
void TestCreateDiscussion::selfNeverAdded()
{
    QFETCH(PickerRows, rows);
    QFETCH(QStringList, departments);

    QStringList expected;
    for (const QString &department : departments)
        expected += departmentPeople(department);
    expected.sort();
    // Without this, a failed query would give an empty expectation, and a dialog that adds nobody
    // would pass.
    QVERIFY(departments.isEmpty() || !expected.isEmpty());

    auto dialog = openDialog();
    waitForOrganisation(dialog.get());
    addRows(dialog.get(), rows);
    QCOMPARE(gTestChosenIds(dialog.get()), expected);
    QVERIFY(!gTestChosenIds(dialog.get()).contains(key(DemoUserId)));
}

// A department between two people: both people and the department's people are added.
void TestCreateDiscussion::personGroupPerson()
{
    // The team's people as the server lists them, plus the two chosen singly. Sorting makes the
    // comparison independent of the order of adding.
    QStringList expected = departmentPeople(key(ClientTeamId)) + QStringList{key(ColleagueUserId), key(MultiUserIdMain)};
    expected.sort();

    auto dialog = openDialog();
    waitForOrganisation(dialog.get());
    addRows(dialog.get(), {{key(ColleagueUserId), false}, {key(ClientTeamId), true}, {key(MultiUserIdMain), false}});
    QCOMPARE(gTestChosenIds(dialog.get()), expected);
    QVERIFY(gTestChild<QPushButton>(dialog.get(), "_sureButton")->isEnabled());
}

void TestCreateDiscussion::search_data()
{
    QTest::addColumn<QString>("text"); // typed after the first press
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("searches");

    // Two spaces count as empty, so the message comes without a request.
    QTest::newRow("blank") << key("  ") << key("搜索内容不能为空。") << 0;
    // The server is asked once and finds demo, but the dialog leaves the user out of the results
    // and reports that nobody was found.
    QTest::newRow("only the user found") << key("演示用户") << key("此用户不存在，请重新查询！") << 1;
    // A null box means that a result row is expected instead of a message.
    QTest::newRow("a colleague") << key("alpha") << QString() << 1;
}

// The search button has two roles: the first press opens the field, the next one searches.
void TestCreateDiscussion::search()
{
    QFETCH(QString, text);
    QFETCH(QString, box);
    QFETCH(int, searches);

    MessageRecorder messages;
    auto dialog = openDialog();
    auto *edit = gTestChild<QLineEdit>(dialog.get(), "_searchEdit");
    // Put in while the field is still closed, to show that opening it clears old text and does not
    // search for it.
    edit->setText(key("stale"));
    // The first press only reveals an empty field.
    gTestChild<QPushButton>(dialog.get(), "_searchButton")->click();
    QVERIFY(edit->isVisible());
    QVERIFY(edit->text().isEmpty());
    QVERIFY(!gTestChild<QComboBox>(dialog.get(), "_selectTheSharerComboBox")->isVisible());
    QCOMPARE(_fixture.server().requestCount(kSearchRoute), 0);

    edit->setText(text);
    gTestChild<QPushButton>(dialog.get(), "_searchButton")->click();
    // With 0 expected this passes at once; the message check further down then does the waiting.
    QTRY_COMPARE_WITH_TIMEOUT(_fixture.server().requestCount(kSearchRoute), searches, kWaitMs);
    auto *results = gTestChild<SendToListView>(dialog.get(), "_searchListView");
    if (box.isNull()) {
        // A row in the results has to come with a switch to page 3, where they are shown, and
        // without any message.
        QTRY_COMPARE_WITH_TIMEOUT(results->model()->rowCount(), 1, kWaitMs);
        QCOMPARE(gTestChild<QStackedWidget>(dialog.get(), "dataStackedWidget")->currentIndex(), 3);
        QVERIFY(messages.texts.isEmpty());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(messages.texts, QStringList{box}, kWaitMs);
    }
}

// The last chosen one removed, the remove arrow goes off; 创建 stays to say why nothing is created.
void TestCreateDiscussion::removeLast()
{
    auto dialog = openDialog();
    waitForOrganisation(dialog.get());
    addRows(dialog.get(), {{key(ColleagueUserId), false}});
    auto *sure = gTestChild<QPushButton>(dialog.get(), "_sureButton");
    QVERIFY(sure->isEnabled());

    auto *chosen = gTestChild<SendToListView>(dialog.get(), "_sharerListView");
    // Selecting a row in the chosen list is what makes the remove arrow usable, as the next check
    // shows.
    chosen->selectionModel()->select(chosen->model()->index(0, 0), QItemSelectionModel::Select);
    auto *remove = gTestChild<QPushButton>(dialog.get(), "_subsharerButton");
    QVERIFY(remove->isEnabled());
    remove->click();
    QCOMPARE(chosen->model()->rowCount(), 0);
    QVERIFY(sure->isEnabled());
    QVERIFY(!remove->isEnabled());
}

// Add-members mode hands the chosen ids to the caller and creates nothing itself.
void TestCreateDiscussion::addMembersMode()
{
    auto dialog = openDialog(key(ProductDiscussionName));
    auto *name = gTestChild<QLineEdit>(dialog.get(), "_titleLineEdit");
    // The discussion exists already, so its name is shown but cannot be edited.
    QVERIFY(!name->isEnabled());
    QCOMPARE(name->text(), key(ProductDiscussionName));
    auto *sure = gTestChild<QPushButton>(dialog.get(), "_sureButton");
    QCOMPARE(sure->text(), key("添加"));

    QSignalSpy handed(dialog.get(), &CreateDiscussionDialog::addUserIds);
    QVERIFY(!sure->isEnabled());
    // Calls the slot directly, since the button is disabled. With nobody chosen it must neither
    // hand over ids nor close the dialog.
    dialog->createDicussion();
    QCOMPARE(handed.count(), 0);
    QVERIFY(dialog->isVisible());

    waitForOrganisation(dialog.get());
    addRows(dialog.get(), {{key(ColleagueUserId), false}, {key(MultiUserIdMain), false}});
    QVERIFY(sure->isEnabled());
    sure->click();
    QCOMPARE(handed.count(), 1);
    // The ids arrive as one text joined by commas. They are split and sorted because their order
    // is not part of the check.
    QStringList ids = handed.at(0).at(0).toString().split(QLatin1Char(','));
    ids.sort();
    QCOMPARE(ids, (QStringList{key(ColleagueUserId), key(MultiUserIdMain)}));
    QVERIFY(!dialog->isVisible());
    QCOMPARE(_fixture.server().requestCount(kCreateRoute), 0);
}

// Pressing confirm again while the create request runs sends nothing more.
void TestCreateDiscussion::doublePressCreatesOne()
{
    // The 1500 ms delay keeps the first request running while the repeated presses below are made.
    fault({{"path", key("/pda/101/discussion")}, {"method", "POST"}, {"delay_ms", 1500}, {"times", 1}});
    MessageRecorder messages;
    auto dialog = openDialog();
    waitForOrganisation(dialog.get());
    addRows(dialog.get(), {{key(ColleagueUserId), false}});
    gTestChild<QLineEdit>(dialog.get(), "_titleLineEdit")->setText(key("只建一次"));
    auto *sure = gTestChild<QPushButton>(dialog.get(), "_sureButton");
    sure->click();
    QVERIFY(!sure->isEnabled());
    // A disabled button ignores click(), so the direct call on the next line is what tests the
    // dialog's own guard.
    sure->click();
    dialog->createDicussion(); // the default button's Return takes this road
    // One message in the list also shows that the repeated presses reported nothing.
    QTRY_COMPARE_WITH_TIMEOUT(messages.texts, QStringList{key("创建讨论组成功！")}, kWaitMs);
    QCOMPARE(_fixture.server().requestCount(kCreateRoute), 1);
    QCOMPARE(discussionMembers(key("只建一次")), (QStringList{key(DemoUserId), key(ColleagueUserId)}));
}

// A refused create keeps the dialog with its chosen users, ready to confirm again.
void TestCreateDiscussion::refusalKeepsDialog()
{
    // The message given here is expected after the dialog's own prefix: "创建讨论组失败：" plus "名称不合适".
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
    QCOMPARE(gTestChosenIds(dialog.get()), QStringList{key(ColleagueUserId)});
    // The button was switched off for the request and must come back after a refusal, or the user
    // could not try again.
    QVERIFY(sure->isEnabled());
}

// If the frequent contacts cannot be loaded, the dialog shows the server's message without a
// prefix and closes itself.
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
    // Both answers succeed but hold no entries, so the pages are empty rather than failed.
    fault({{"path", key("/pda/101/circle")}, {"result", 200}, {"fields", QVariantMap{{"circles", QVariantList()}}}});
    fault({{"path", key("/pda/101/friend")}, {"result", 200}, {"fields", QVariantMap{{"friends", QVariantList()}}}});
    auto dialog = openDialog();
    QCOMPARE(dialog->size(), QSize(650, 485));
    // The server counts a request before its reply has been handled, so the model's loading state
    // is awaited as well.
    QTRY_COMPARE_WITH_TIMEOUT(_fixture.server().requestCount(key("GET /pda/{uid}/friend")), 1, kWaitMs);
    QTRY_VERIFY(!dialog->findChild<FriendsListViewModel *>()->isLoading());
    // Switches to the page and looks for a visible label with the text inside the view, then
    // checks its style. It returns false instead of failing, so it can be tried repeatedly.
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
    // The circles' reply has not been awaited, so this page is polled. The friends have arrived by
    // now, so one try is enough for theirs.
    QTRY_VERIFY(notice("_groupTreeView", 1, key("目前您还没有群组云盘。")));
    QVERIFY(notice("_friendListView", 2, key("目前您还没有常用的联系人。")));
}

void TestCreateDiscussion::userPicks_data()
{
    QTest::addColumn<QString>("discussion"); // add-members mode for this one, else create mode
    QTest::addColumn<QString>("name");       // typed in create mode
    // "arrow <id>" (the organisation's row, then the add arrow), "double <id>" (a double-click on
    // the organisation's row), "frequent <id>" (a double-click on the frequent contacts' row),
    // "remove <id>" (the chosen row, then the remove arrow), "confirm" (创建 or 添加).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("chosen");   // before the confirm, sorted
    QTest::addColumn<QStringList>("messages"); // shown
    QTest::addColumn<QStringList>("added");    // members the server gains, sorted

    const QString lisi = key(ColleagueUserId);
    const QString wangwu = key(MultiUserIdMain);
    const QString beta = key(BetaUserId);
    const QString alpha = key(AlphaUserId);
    const QString gamma = key(GammaUserId);
    // The ids in the last and third-last columns must be listed in text order, because they are
    // compared with sorted lists.
    QTest::newRow("add by the arrow") << QString() << QString() << QStringList{"arrow " + lisi, "arrow " + wangwu}
                                      << QStringList{lisi, wangwu} << QStringList() << QStringList();
    QTest::newRow("add by a double-click") << QString() << QString() << QStringList{"double " + alpha}
                                           << QStringList{alpha} << QStringList() << QStringList();
    QTest::newRow("double-click a frequent contact") << QString() << QString() << QStringList{"frequent " + beta}
                                                     << QStringList{beta} << QStringList() << QStringList();
    // Two people are added in different ways and the first is taken out again, which leaves only
    // alpha.
    QTest::newRow("remove") << QString() << QString()
                            << QStringList{"arrow " + lisi, "double " + alpha, "remove " + lisi}
                            << QStringList{alpha} << QStringList() << QStringList();
    // The members gained include demo, who was not picked but creates the discussion.
    QTest::newRow("create") << QString() << key("鼠标选的组")
                            << QStringList{"arrow " + lisi, "double " + alpha, "confirm"} << QStringList{lisi, alpha}
                            << QStringList{key("创建讨论组成功！")} << QStringList{key(DemoUserId), lisi, alpha};
    // The name is valid, so the message concerns the missing members. Nothing is created and the
    // dialog stays open.
    QTest::newRow("create with nobody") << QString() << key("没有成员的组") << QStringList{"confirm"} << QStringList()
                                        << QStringList{key("请选择讨论组成员")} << QStringList();
    // Lists only the new members; the test joins them with those the discussion had before.
    // Success shows no message in this mode.
    QTest::newRow("add to a discussion") << key(ProductDiscussionName) << QString()
                                         << QStringList{"arrow " + beta, "double " + gamma, "confirm"}
                                         << QStringList{beta, gamma} << QStringList() << QStringList{beta, gamma};
}

// What a user's clicks do in the dialog, and what the server then holds.
void TestCreateDiscussion::userPicks()
{
    QFETCH(QString, discussion);
    QFETCH(QString, name);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, chosen);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, added);

    MessageRecorder recorder;
    const bool creating = discussion.isNull();
    const QStringList membersBefore = creating ? QStringList() : discussionMembers(discussion);
    // In add-members mode the discussion must exist beforehand; an empty list would mean that the
    // name was not found.
    QVERIFY(creating || !membersBefore.isEmpty());
    auto dialog = openDialog(discussion);
    // Clicks go to the native window, so it has to be on screen and active before the first step.
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QApplication::setActiveWindow(dialog.get());
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    waitForOrganisation(dialog.get());
    auto *frequent = gTestChild<SendToListView>(dialog.get(), "_friendListView");
    // The frequent contacts form a list of their own, so the wait for the organisation does not
    // cover them.
    QTRY_VERIFY_WITH_TIMEOUT(frequent->model()->rowCount() > 0, kWaitMs);

    // In add-members mode the ids go to the open discussion's member model, as on the chat page.
    DiscussMemberModel members;
    // A one-row model supplies the index that loadMembers() takes, with the server's record as its
    // data.
    QStandardItemModel discussionRows;
    if (!creating) {
        const QVariantMap record = serverDiscussion(discussion);
        auto *row = new QStandardItem(discussion);
        row->setData(record.value(key("id")), ItemDataRole::RowId);
        row->setData(record, ItemDataRole::RowMap);
        discussionRows.appendRow(row);
        members.loadMembers(discussionRows.index(0, 0), 0);
        QTRY_VERIFY_WITH_TIMEOUT(members.rowCount() > 0 && !members.isLoading(), kWaitMs);
        // Connected only after the members are loaded, so the ids reach a model that already has
        // its discussion.
        connect(dialog.get(), &CreateDiscussionDialog::addUserIds, &members, &DiscussMemberModel::addMembers);
    }
    // In add-members mode this writes the name the field already shows.
    gTestChild<QLineEdit>(dialog.get(), "_titleLineEdit")->setText(creating ? name : discussion);

    for (const QString &step : steps) {
        // The chosen list is checked before the confirm step, since a successful confirm closes
        // the dialog.
        if (step == QLatin1String("confirm"))
            QCOMPARE(gTestChosenIds(dialog.get()), chosen);
        userStep(dialog.get(), step);
        // A failed check in userStep() returns only from that function, so without this test the
        // remaining steps would run on a wrong state.
        if (QTest::currentTestFailed())
            return;
    }
    if (!steps.contains(QStringLiteral("confirm")))
        QCOMPARE(gTestChosenIds(dialog.get()), chosen);

    QTRY_COMPARE_WITH_TIMEOUT(recorder.texts, messages, kWaitMs);
    if (creating) {
        QCOMPARE(_fixture.server().requestCount(kCreateRoute), added.isEmpty() ? 0 : 1);
        // When nothing was created, the name is not found and the empty result matches an empty
        // added list.
        QCOMPARE(discussionMembers(name), added);
    } else {
        QStringList expected = membersBefore + added;
        expected.sort();
        // The members are added by a request that may still be running, so the server is asked
        // repeatedly until the lists match.
        QTRY_COMPARE_WITH_TIMEOUT(discussionMembers(discussion), expected, kWaitMs);
    }
    // The dialog closes only when the confirm step had an effect; otherwise it is still open.
    QCOMPARE(dialog->isVisible(), added.isEmpty());
}

// Splits a step at its first space: "arrow 7" gives the verb "arrow" and the id "7", while
// "confirm" gives an empty id.
void TestCreateDiscussion::userStep(CreateDiscussionDialog *dialog, const QString &step)
{
    const QString verb = step.section(QLatin1Char(' '), 0, 0);
    const QString id = step.section(QLatin1Char(' '), 1);
    auto *organisation = gTestChild<SendToTreeView>(dialog, "_resourceTreeView");
    if (verb == QLatin1String("arrow") || verb == QLatin1String("double")) {
        // The row's page must be the current one, or the click would land on whatever page is
        // showing.
        dialog->comboBoxCurrentIndexChanged(0);
        // The false asks for a person, so a department with the same id is not taken.
        const QModelIndex row = gTestFindPickerRow(organisation->model(), id, false);
        QVERIFY2(row.isValid(), qPrintable(id));
        // A double-click adds the person by itself; a single click only selects, and the add arrow
        // then has to follow.
        userClickRow(organisation, row, verb == QLatin1String("double"));
        if (verb == QLatin1String("arrow"))
            userClickButton(gTestChild<QPushButton>(dialog, "_addsharerButton"));
    } else if (verb == QLatin1String("frequent")) {
        dialog->comboBoxCurrentIndexChanged(2);
        auto *frequent = gTestChild<SendToListView>(dialog, "_friendListView");
        const QModelIndex row = rowOfId(frequent->model(), id);
        QVERIFY2(row.isValid(), qPrintable(id));
        userClickRow(frequent, row, true);
    } else if (verb == QLatin1String("remove")) {
        auto *chosen = gTestChild<SendToListView>(dialog, "_sharerListView");
        const QModelIndex row = rowOfId(chosen->model(), id);
        QVERIFY2(row.isValid(), qPrintable(id));
        userClickRow(chosen, row);
        userClickButton(gTestChild<QPushButton>(dialog, "_subsharerButton"));
    } else {
        // Any unknown verb ends here and fails, so a misspelt step cannot pass as a confirm.
        QCOMPARE(verb, QStringLiteral("confirm"));
        userClickButton(gTestChild<QPushButton>(dialog, "_sureButton"));
    }
}

QTEST_MAIN(TestCreateDiscussion)
#include "tst_creatediscussion.moc"
