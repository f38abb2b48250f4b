// The members tab of an open discussion against a devserver with the demo account signed in:
// the add-member cell, the hand-over button by the selected cell, the confirmations, leaving
// and dissolving, an owner change the member list reports, a rename by the owner elsewhere,
// and commands after the discussion list reloaded under the open discussion.
#include "ChatPageTestSteps.h"
#include "ChatSessionObjects.h"
#include "CircleDiskDialog.h"
#include "CreateDiscussionDialog.h"
#include "DialogAutoAnswer.h"
#include "DiscussMemberModel.h"
#include "MainWindowTestKit.h"
#include "MainWindowTestSteps.h"
#include "MessageRecorder.h"
#include "MetaTypes.h"
#include "TransferSessionObjects.h"
#include "ui_CloudDiskWidget.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

using namespace ChatPageSteps;

namespace {

const QString kDemo = QStringLiteral("demo");
const QString kPassword = QStringLiteral("demo123");
// The demo account's own user id: requests signed as demo go to paths under /pda/101. It has to
// stay in step with those paths, which spell the number out.
const QString kMe = QStringLiteral("101");
const QString kLisi = QStringLiteral("102");
const QString kBeta = QStringLiteral("111");
const QString kAlpha = QStringLiteral("112");
const QString kGamma = QStringLiteral("113");
// The route constants are keys for the server's request counters, so the braces stay in them
// literally and are never filled in. Leaving and renaming share one path and differ by method
// alone.
const QString kInvite = QStringLiteral("POST /pda/{uid}/discussion/{id}/invite");
const QString kLeave = QStringLiteral("DELETE /pda/{uid}/discussion/{id}");
const QString kRename = QStringLiteral("PUT /pda/{uid}/discussion/{id}");
const QString kMembers = QStringLiteral("GET /pda/{uid}/discussion/{id}/members");
// Index of the members tab in _sessioncStackedWidget; actsOnOpenedAfterListReload uses it to show
// that the tab is still the one in front.
constexpr int kMembersPage = 3;

} // namespace

// Drives the window's slots directly and checks the outcome twice, in its models and widgets and
// by signed requests to the server. The tests share one server and one signed-in kit, so what a
// row adds stays there for the next ones; a row therefore makes a discussion of its own under a
// numbered name, and request counts are compared with a baseline or read from the last entry.
// initTestCase has to succeed first, as it signs in and makes the colleagues.
class TestMainWindowChatMembers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // QtTest runs init and cleanup around each data row, not just around each test function.
    void init();
    void cleanup();

    void addMemberCell_data();
    void addMemberCell();
    void handOverButtonBySelectedCell_data();
    void handOverButtonBySelectedCell();
    void cancelledConfirmationsSendNothing_data();
    void cancelledConfirmationsSendNothing();
    void leaveAndDissolve_data();
    void leaveAndDissolve();
    void ownerChangedElsewhere();
    void renamedElsewhere();
    void actsOnOpenedAfterListReload_data();
    void actsOnOpenedAfterListReload();

private:
    // Returns the new discussion's id, or an empty string when the reply has none. The owner need
    // not be in the member list: the server counts him in, and once if he is named there too.
    QString addDiscussion(const QString &name, const QString &ownerId, const QVariantList &members);
    // Null when the window does not open or its chat page does not get ready in time, so callers
    // test the pointer before anything else.
    std::unique_ptr<CircleDiskDialog> openChatWindow();
    // Opens the discussion from the discussion list, then its members tab, and waits for them.
    bool openMembers(CircleDiskDialog &window, const QString &name);
    static bool waitMembers(CircleDiskDialog &window);
    // Member ids as the server has them, bypassing the window's model, so that a change shown but
    // never sent is noticed.
    QStringList serverMembers(const QString &discussionId);
    // The server's record of a discussion in demo's list, or an empty map when it is not listed.
    QVariantMap serverDiscussion(const QString &discussionId);

    MainWindowTestKit _kit;
    // Colleagues made for the big discussions (199 of them, or 200).
    QVariantList _crowd;
    // Numbers the discussion names. openMembers finds a discussion by name, so a name used twice
    // could open one left over from an earlier row.
    int _serial = 0;
};

void TestMainWindowChatMembers::initTestCase()
{
    gAppRegisterMetaTypes();
    gAppRegisterTransferSessionObjects();
    gAppRegisterChatSessionObjects();
    // A failure in initTestCase makes QtTest skip the test functions, so they may rely on the
    // sign-in and on the full crowd.
    QVERIFY(_kit.signIn());

    // One user per account and company: an account each.
    for (int i = 0; i < 200; ++i) {
        const QVariantMap user{{QStringLiteral("company_id"), 1}, {QStringLiteral("name"), QStringLiteral("群众%1").arg(i)}};
        const QVariantMap added = _kit.server().admin(
            QStringLiteral("account"), {{QStringLiteral("username"), QStringLiteral("crowd%1").arg(i)},
                                        {QStringLiteral("password"), kPassword},
                                        {QStringLiteral("users"), QVariantList{user}}});
        // The reply's user entries are kept as they come and passed on unchanged as member entries
        // of the big discussions. A refused account adds nothing here, which the count after the
        // loop brings to light.
        _crowd += added.value(QStringLiteral("users")).toList();
    }
    QCOMPARE(_crowd.size(), 200);
}

void TestMainWindowChatMembers::init()
{
    // Recent sessions are stored outside the window and would carry over from the row before.
    // Tests that need some store them afterwards, before they open their window.
    clearRecentSessions();
}

void TestMainWindowChatMembers::cleanup()
{
    // cleanup also runs after a failed check has left the test function early, so the server's log
    // is still printed then.
    _kit.server().printLogTailIfTestFailed();
}

QString TestMainWindowChatMembers::addDiscussion(const QString &name, const QString &ownerId,
                                                 const QVariantList &members)
{
    const QVariantMap body{{QStringLiteral("company_id"), 1},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("owner_id"), ownerId.toLongLong()},
                           {QStringLiteral("type"), 0},
                           {QStringLiteral("members"), members}};
    // A refused request has no id in its reply; the missing value turns into an empty string,
    // which the callers check for.
    return _kit.server().admin(QStringLiteral("discussion"), body).value(QStringLiteral("id")).toString();
}

std::unique_ptr<CircleDiskDialog> TestMainWindowChatMembers::openChatWindow()
{
    auto window = _kit.open({{QStringLiteral("page"), QStringLiteral("chat")}});
    // A window whose chat page never became ready is dropped here, so a null pointer covers both
    // kinds of failure.
    if (window && !waitChatPageReady(*window))
        window.reset();
    return window;
}

bool TestMainWindowChatMembers::waitMembers(CircleDiskDialog &window)
{
    // qWaitFor keeps the event loop running while it polls, which the model needs to receive its
    // reply.
    return QTest::qWaitFor(
        [&] {
            // The id has to match the open session, or the rows of a discussion opened before
            // would pass. The row count rules out the moment before the first reply, when the
            // model is idle but still empty.
            return window._memberModel && window._memberModel->discussionId() == window._openSession.id
                && !window._memberModel->isLoading() && window._memberModel->rowCount() > 0;
        },
        kChatWaitMs);
}

bool TestMainWindowChatMembers::openMembers(CircleDiskDialog &window, const QString &name)
{
    // The name has to be in the discussion list already; a discussion added after the list was
    // loaded gives an invalid row and false.
    const QModelIndex row = discussionNamed(window, name);
    if (!row.isValid())
        return false;
    window.discussViewClicked(row);
    if (!waitSessionOpen(window, row.data(ItemDataRole::RowId).toString()))
        return false;
    // Pressed after the session has opened, because waitMembers compares the model's discussion
    // with the open session's id.
    window.discussMemberBtnClicked();
    return waitMembers(window);
}

QStringList TestMainWindowChatMembers::serverMembers(const QString &discussionId)
{
    QStringList ids;
    // Asked as demo, so it works for discussions demo belongs to. A reply without members gives an
    // empty list.
    const QVariantList members =
        _kit.server()
            .signedJson("GET", QStringLiteral("/pda/101/discussion/%1/members?type=0").arg(discussionId), {}, kDemo, kPassword)
            .value(QStringLiteral("members"))
            .toList();
    for (const QVariant &member : members)
        ids.append(member.toMap().value(QStringLiteral("id")).toString());
    return ids;
}

QVariantMap TestMainWindowChatMembers::serverDiscussion(const QString &discussionId)
{
    // One page of up to 100 discussions is fetched and searched by id.
    const QVariantList list = _kit.server()
                                  .signedJson("GET", QStringLiteral("/pda/101/discussion?type=3&order_id=&page_size=100&ids="), {},
                                              kDemo, kPassword)
                                  .value(QStringLiteral("discussions"))
                                  .toList();
    for (const QVariant &record : list) {
        if (record.toMap().value(QStringLiteral("id")).toString() == discussionId)
            return record.toMap();
    }
    // With the empty map a later look at owner_id or name yields an empty string, which no
    // expected value equals, so the comparison fails instead of crashing.
    return {};
}

// --- The add-member cell ---

void TestMainWindowChatMembers::addMemberCell_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<int>("crowd"); // colleagues beside demo, Beta and the owner
    // Whether row 0 is the add-member cell and a click on it brings up the dialog.
    QTest::addColumn<bool>("dialog");
    QTest::newRow("owner: the add-members dialog") << kMe << 0 << true;
    // 200 members leave no room: row 0 is the owner's own cell.
    QTest::newRow("owner, 200 members") << kMe << 198 << false;
    // Demo, Beta and 199 of the crowd make 201 members, one past the limit, where the cell has to
    // stay away just as it does at 200.
    QTest::newRow("owner, 201 members") << kMe << 199 << false;
    // Demo is a plain member here, so row 0 belongs to a person although there is plenty of room.
    QTest::newRow("not the owner: his first cell") << kLisi << 0 << false;
}

// Clicks row 0 and logs the dialogs this opens. The row is either the add-member cell, which leads
// on to a colleague being added, or a person's cell, where nothing may open.
void TestMainWindowChatMembers::addMemberCell()
{
    QFETCH(QString, owner);
    QFETCH(int, crowd);
    QFETCH(bool, dialog);

    QVariantList members{kMe.toLongLong(), kBeta.toLongLong()};
    // A crowd of 0 adds an empty list, leaving demo and Beta.
    members += _crowd.mid(0, crowd);
    const QString name = QStringLiteral("加成员%1").arg(++_serial);
    const QString id = addDiscussion(name, owner, members);
    QVERIFY(!id.isEmpty());
    auto window = openChatWindow();
    QVERIFY(window);
    QVERIFY(openMembers(*window, name));
    // demo and Beta, the crowd, lisi when he owns it, and the add cell while there is room.
    const int present = 2 + crowd + (owner == kLisi ? 1 : 0);
    // Demo as owner without a crowd: 2 people and the add cell make 3 rows. With 198 of the crowd
    // there are 200 rows and no cell; with lisi as owner 3 rows, all people.
    QCOMPARE(window->_memberModel->rowCount(), present + (dialog ? 1 : 0));
    // The add-member cell is told from a person by its empty row id.
    QCOMPARE(window->_memberModel->index(0, 0).data(ItemDataRole::RowId).toString().isEmpty(), dialog);

    QStringList shown;
    {
        // Installed before the click, because the dialog is opened and answered while
        // memberViewClicked is still running. The answer ends with the block.
        DialogAutoAnswer::Scope scope([&](QDialog *opened) {
            const auto *edit = opened->findChild<QLineEdit *>(QStringLiteral("_titleLineEdit"));
            // Logs the class and the title box's text, such as "CreateDiscussionDialog:加成员1", so a
            // different dialog or a wrong title fails the comparison below.
            shown << QString::fromLatin1(opened->metaObject()->className()) + QLatin1Char(':')
                    + (edit ? edit->text() : QString());
            // Sends the dialog's own signal in place of a user picking a colleague. The dialog is
            // then answered with Rejected, so the new member can come from the signal alone.
            if (auto *adding = qobject_cast<CreateDiscussionDialog *>(opened))
                emit adding->addUserIds(kGamma);
            return int(QDialog::Rejected);
        });
        window->memberViewClicked(window->_memberModel->index(0, 0));
    }
    if (!dialog) {
        // An empty log is the whole expectation for a person's cell; the checks that follow
        // concern the dialog.
        QCOMPARE(shown, QStringList());
        return;
    }
    QCOMPARE(shown, QStringList{QStringLiteral("CreateDiscussionDialog:") + name});
    // What the dialog hands over reaches the open discussion, whose list then shows it.
    QTRY_VERIFY_WITH_TIMEOUT(rowWithId(window->_memberModel, kGamma) >= 0, kChatWaitMs);
    // The row in the model could be a local addition; the server's list shows that the invitation
    // arrived.
    QVERIFY(serverMembers(id).contains(kGamma));
}

// --- The hand-over button ---

void TestMainWindowChatMembers::handOverButtonBySelectedCell_data()
{
    QTest::addColumn<QString>("cell"); // "add", or a member's id
    QTest::addColumn<bool>("enabled");
    QTest::newRow("the add-member cell") << "add" << false;
    QTest::newRow("one's own cell") << kMe << false;
    QTest::newRow("another member") << kBeta << true;
}

// Selects two cells one after the other and reads the hand-over button after each. Demo owns the
// discussion, and Beta and Alpha give it two other members to choose from.
void TestMainWindowChatMembers::handOverButtonBySelectedCell()
{
    QFETCH(QString, cell);
    QFETCH(bool, enabled);

    const QString name = QStringLiteral("移交%1").arg(++_serial);
    QVERIFY(!addDiscussion(name, kMe, {kBeta.toLongLong(), kAlpha.toLongLong()}).isEmpty());
    auto window = openChatWindow();
    QVERIFY(window);
    QVERIFY(openMembers(*window, name));
    QPushButton *button = window->_ui->_changeMgrBtn;
    // Nothing is selected when the list comes.
    QVERIFY(!button->isEnabled());

    // rowWithId gives -1 for an id that is not listed; that makes an invalid index, which the
    // check below catches.
    const QModelIndex index = cell == QLatin1String("add")
                                  ? window->_memberModel->index(0, 0)
                                  : window->_memberModel->index(rowWithId(window->_memberModel, cell), 0);
    QVERIFY(index.isValid());
    // The opposite first, so that what the cell sets shows.
    const QModelIndex other = window->_memberModel->index(rowWithId(window->_memberModel, enabled ? kMe : kAlpha), 0);
    // For Beta, who enables the button, demo's own cell goes first and disables it; for the two
    // disabling cells Alpha goes first and enables it. Without this step the disabled cases would
    // pass on the button's initial state.
    window->selectMemberIndexPosSlot(other, {});
    QCOMPARE(button->isEnabled(), !enabled);
    window->selectMemberIndexPosSlot(index, {});
    QCOMPARE(button->isEnabled(), enabled);
}

// --- Confirmations ---

void TestMainWindowChatMembers::cancelledConfirmationsSendNothing_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("question");
    QTest::newRow("remove a member") << "remove" << kMe << QStringLiteral("确定要删除该成员吗？");
    QTest::newRow("hand over") << "handOver" << kMe << QStringLiteral("确定要移交该讨论组吗？");
    // Dissolving and leaving are the same command; the owner column decides which of the two
    // questions comes up.
    QTest::newRow("dissolve") << "quit" << kMe << QStringLiteral("确定要解散该讨论组吗？");
    QTest::newRow("leave") << "quit" << kLisi << QStringLiteral("确定要退出该讨论组吗？");
}

// Runs one command, has its confirmation declined, and shows that neither the server nor the page
// changed. Proving that nothing was sent takes a later request as a marker, since an absent
// request cannot be waited for.
void TestMainWindowChatMembers::cancelledConfirmationsSendNothing()
{
    QFETCH(QString, command);
    QFETCH(QString, owner);
    QFETCH(QString, question);

    const QString name = QStringLiteral("取消%1").arg(++_serial);
    const QString id = addDiscussion(name, owner, {kMe.toLongLong(), kBeta.toLongLong()});
    QVERIFY(!id.isEmpty());
    auto window = openChatWindow();
    QVERIFY(window);
    QVERIFY(openMembers(*window, name));
    const QModelIndex beta = window->_memberModel->index(rowWithId(window->_memberModel, kBeta), 0);
    // removeMemberSlot is given its index, but the other commands take none, so Beta is made the
    // current cell beforehand.
    window->_ui->_memberListView->setCurrentIndex(beta);
    // The counters include requests of earlier rows, so the values before the command are what the
    // later ones are compared with.
    const int invites = _kit.server().requestCount(kInvite);
    const int leaves = _kit.server().requestCount(kLeave);

    // Has to exist before the command, whose confirmation is shown and answered within the call.
    DialogLog log;
    if (command == QLatin1String("remove"))
        window->removeMemberSlot(beta);
    else if (command == QLatin1String("handOver"))
        window->changeDiscussAdmin();
    else
        window->quitFromDiscuss();
    // Exactly one box, with the question meant for this command and this owner.
    QCOMPARE(log.shown, QStringList{QStringLiteral("BaseMessageBox:") + question});

    // The model sends in order: once a reload asked after the box has come, whatever the box
    // had sent would have been answered before it.
    const int loads = _kit.server().requestCount(kMembers);
    window->discussMemberBtnClicked();
    // The higher count shows that the reload reached the server and the idle model that its answer
    // came back. Either condition alone could hold too early.
    QTRY_VERIFY_WITH_TIMEOUT(_kit.server().requestCount(kMembers) > loads && !window->_memberModel->isLoading(),
                             kChatWaitMs);
    QCOMPARE(_kit.server().requestCount(kInvite), invites);
    QCOMPARE(_kit.server().requestCount(kLeave), leaves);
    QVERIFY(serverMembers(id).contains(kBeta));
    // Also shows that the discussion still exists: a dissolved one would give an empty map and an
    // empty owner.
    QCOMPARE(serverDiscussion(id).value(QStringLiteral("owner_id")).toString(), owner);
    // Page 0 is still in front; leaving or dissolving would have switched to page 1.
    QCOMPARE(window->_ui->_chatStackedWidget->currentIndex(), 0);
}

// --- Leaving and dissolving ---

void TestMainWindowChatMembers::leaveAndDissolve_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QString>("type"); // the DELETE's query
    QTest::newRow("leave") << kLisi << QStringLiteral("你已退出讨论组") << "type=0";
    QTest::newRow("dissolve") << kMe << QStringLiteral("你已解散讨论组") << "type=1";
}

// Quits a discussion opened from the recent list, so that there is a row, a stored session and an
// open session to be cleared away. The owner column turns the same command into leaving or
// dissolving.
void TestMainWindowChatMembers::leaveAndDissolve()
{
    QFETCH(QString, owner);
    QFETCH(QString, tip);
    QFETCH(QString, type);

    // Markup in the name shows as typed.
    const QString name = QStringLiteral("<b>告别%1</b>").arg(++_serial);
    const QString id = addDiscussion(name, owner, {kMe.toLongLong(), kBeta.toLongLong()});
    QVERIFY(!id.isEmpty());
    // Stored before the window opens so that it starts with both. Beta's session is there to show
    // that the clearing up stops at the discussion.
    QVERIFY(storeRecent({recentRecord(kBeta, QStringLiteral("Beta"), 0, nowSeconds() - 10),
                         recentRecord(id, name, 0, nowSeconds(), owner, 0)}));
    auto window = openChatWindow();
    QVERIFY(window);
    QVERIFY(openRecent(*window, id));
    window->discussMemberBtnClicked();
    QVERIFY(waitMembers(*window));

    // Accepts the confirmation that quitFromDiscuss asks for, where the cancelled test declines
    // it.
    MessageRecorder boxes;
    window->quitFromDiscuss();
    Ui::CloudDiskWidget &ui = *window->_ui;
    // The page changes after the server has answered, hence the wait; the checks up to the
    // discussion list then need none.
    QTRY_COMPARE_WITH_TIMEOUT(ui._chatStackedWidget->currentIndex(), 1, kChatWaitMs);
    // The tip is followed by the quoted name with its tags intact, such as 你已退出讨论组"<b>告别7</b>".
    QCOMPARE(ui._chatToolTip->text(), tip + QLatin1Char('"') + name + QLatin1Char('"'));
    // With automatic format detection the label would take the tags for formatting and show a bold
    // name.
    QCOMPARE(ui._chatToolTip->textFormat(), Qt::PlainText);
    const QStringList leaves = _kit.server().requestQueries(kLeave);
    QVERIFY(!leaves.isEmpty());
    // Other rows may have sent this DELETE as well; the last query is the one just caused.
    QCOMPARE(leaves.last(), type);
    // The session is gone from the recent list and from the stored sessions; none is open.
    QCOMPARE(rowWithId(window->_recentSessionModel, id), -1);
    QVERIFY(rowWithId(window->_recentSessionModel, kBeta) >= 0);
    // A session that is no longer stored comes back as a record with an empty id.
    QVERIFY(storedRecent(id).session_id.isEmpty());
    QVERIFY(!window->_openSession.open);
    QVERIFY(!window->_currentSessionIndex.isValid());
    QCOMPARE(window->_memberModel->rowCount(), 0);
    // The discussion list catches up by itself a little later, so its row is waited for.
    QTRY_COMPARE_WITH_TIMEOUT(discussionNamed(*window, name).isValid(), false, kChatWaitMs);
}

// --- An owner change the member list reports ---

// The discussion was handed over elsewhere: the recent list takes the new owner and keeps the
// open session's row selected; the buttons are a member's.
void TestMainWindowChatMembers::ownerChangedElsewhere()
{
    const QString name = QStringLiteral("易主%1").arg(++_serial);
    const QString id = addDiscussion(name, kMe, {kBeta.toLongLong()});
    QVERIFY(!id.isEmpty());
    QVERIFY(storeRecent({recentRecord(kBeta, QStringLiteral("Beta"), 0, nowSeconds()),
                         recentRecord(id, name, 0, nowSeconds() - 10, kMe, 0)}));
    auto window = openChatWindow();
    QVERIFY(window);
    QVERIFY(openRecent(*window, id));
    // The row is remembered to show later that the session kept its place and its selection when
    // the owner changed.
    const int row = rowWithId(window->_recentSessionModel, id);
    QCOMPARE(selectedRecentRows(*window), QList<int>{row});
    // Sent past the window, which learns nothing of it at this point. The reply is not looked at;
    // the owner read back next shows that the request handed the discussion over.
    _kit.server().signedJson("POST", QStringLiteral("/pda/101/discussion/%1/invite?type=2").arg(id),
                             {{QStringLiteral("user_ids"), kBeta}}, kDemo, kPassword);
    QCOMPARE(serverDiscussion(id).value(QStringLiteral("owner_id")).toString(), kBeta);

    // Opening the members tab is what makes the window fetch the members and notice the new owner.
    window->discussMemberBtnClicked();
    QVERIFY(waitMembers(*window));
    QTRY_COMPARE_WITH_TIMEOUT(storedRecent(id).owner_id, kBeta, kChatWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(window->_recentSessionModel->index(row, 0).data(ItemDataRole::RowMap).toMap().value(QStringLiteral("owner_id")).toString(),
                              kBeta, kChatWaitMs);
    QCOMPARE(selectedRecentRows(*window), QList<int>{row});
    // The window's own index has to follow too, not just the selection in the view.
    QCOMPARE(window->_currentSessionIndex.data(ItemDataRole::RowId).toString(), id);
    Ui::CloudDiskWidget &ui = *window->_ui;
    // isHidden reads the button's own state, so the result does not depend on whether the widgets
    // around it are showing.
    QVERIFY(ui._renameDiscussBtn->isHidden());
    QVERIFY(ui._changeMgrBtn->isHidden());
    QCOMPARE(ui._quitDiscussBtn->text(), QStringLiteral("退出讨论组"));
    // No add-member cell for a member: row 0 is the new owner's.
    QTRY_COMPARE_WITH_TIMEOUT(window->_memberModel->index(0, 0).data(ItemDataRole::RowId).toString(), kBeta,
                              kChatWaitMs);
    // Demo and Beta. Demo was never in the list given to addDiscussion and is there as the former
    // owner.
    QCOMPARE(window->_memberModel->rowCount(), 2);
}

// Lisi renames his discussion while demo's window lists it by the old name: opening it shows
// the new name, which the recent sessions, the stored session and the discussion list take.
void TestMainWindowChatMembers::renamedElsewhere()
{
    const QString name = QStringLiteral("旧名%1").arg(++_serial);
    // Takes the serial raised on the line before, so both names carry the same number.
    const QString newName = QStringLiteral("新名%1").arg(_serial);
    const QString id = addDiscussion(name, kLisi, {kMe.toLongLong()});
    QVERIFY(!id.isEmpty());
    QVERIFY(storeRecent({recentRecord(id, name, 0, nowSeconds(), kLisi, 0)}));
    auto window = openChatWindow();
    QVERIFY(window);
    // The old name has to be in the loaded list before the rename; a list fetched afterwards would
    // have the new name from the start and prove nothing.
    QVERIFY(discussionNamed(*window, name).isValid());
    // Signed as lisi and sent to his own path, since the discussion is his.
    const QVariantMap renamed =
        _kit.server().signedJson("PUT", QStringLiteral("/pda/%1/discussion/%2").arg(kLisi, id),
                                 {{QStringLiteral("name"), newName}}, QStringLiteral("lisi"), kPassword);
    QCOMPARE(renamed.value(QStringLiteral("result")).toInt(), 200);

    QVERIFY(openRecent(*window, id));
    Ui::CloudDiskWidget &ui = *window->_ui;
    // The one wait of this test's second half. The checks below follow at once, so the session,
    // the stored record and both lists must have taken the name together with the title box.
    QTRY_COMPARE_WITH_TIMEOUT(ui._userNameLineEdit->text(), newName, kChatWaitMs);
    QCOMPARE(window->_openSession.map.value(QStringLiteral("name")).toString(), newName);
    QCOMPARE(storedRecent(id).session_name, newName);
    const int row = rowWithId(window->_recentSessionModel, id);
    QCOMPARE(window->_recentSessionModel->index(row, 0).data(ItemDataRole::RowMap).toMap().value(QStringLiteral("name")).toString(),
             newName);
    QCOMPARE(selectedRecentRows(*window), QList<int>{row});
    // Looked up by the new name and compared by id, so a second entry under that name would not
    // do.
    QCOMPARE(discussionNamed(*window, newName).data(ItemDataRole::RowId).toString(), id);
}

// --- Commands after the discussion list reloaded ---

void TestMainWindowChatMembers::actsOnOpenedAfterListReload_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("newName"); // the rename's text
    QTest::addColumn<QString>("refusal"); // the box of a refused name, or empty
    // The limit counts characters: twenty of these pass although they take 60 bytes in UTF-8.
    QTest::newRow("rename, 20 characters") << "rename" << QString(20, QChar(0x540d)) << "";
    QTest::newRow("rename, 21 characters") << "rename" << QString(21, QChar(0x540d)) << "讨论组名称不能超过20个字";
    // Two blanks count as no name at all, and the box says so instead of complaining about the
    // length.
    QTest::newRow("rename, blank") << "rename" << "  " << "讨论组名不能为空";
    QTest::newRow("remove a member") << "remove" << "" << "";
}

// The list row the discussion was opened from is gone (a reset, a new discussion on top):
// what is asked still goes to the opened discussion.
void TestMainWindowChatMembers::actsOnOpenedAfterListReload()
{
    QFETCH(QString, command);
    QFETCH(QString, newName);
    QFETCH(QString, refusal);

    const QString name = QStringLiteral("重载%1").arg(++_serial);
    const QString id = addDiscussion(name, kMe, {kBeta.toLongLong(), kAlpha.toLongLong()});
    QVERIFY(!id.isEmpty());
    auto window = openChatWindow();
    QVERIFY(window);
    QVERIFY(openMembers(*window, name));
    // Baseline for the refused names, which must not cause a PUT.
    const int renames = _kit.server().requestCount(kRename);

    // Another discussion comes first and the list reloads under the open one.
    QVERIFY(!addDiscussion(QStringLiteral("新来%1").arg(_serial), kMe, {kBeta.toLongLong()}).isEmpty());
    // Resets the list, so the index openMembers clicked no longer stands for the opened
    // discussion.
    window->_discussionModel->loadDiscussions(0);
    // Waiting for the newcomer's name proves that the reloaded rows are in place, not just that
    // the model is idle.
    QTRY_VERIFY_WITH_TIMEOUT(!window->_discussionModel->isLoading()
                                 && discussionNamed(*window, QStringLiteral("新来%1").arg(_serial)).isValid(),
                             kChatWaitMs);

    Ui::CloudDiskWidget &ui = *window->_ui;
    MessageRecorder boxes;
    if (command == QLatin1String("remove")) {
        window->removeMemberSlot(window->_memberModel->index(rowWithId(window->_memberModel, kAlpha), 0));
        // The server comes first, as the place where a removal from the wrong discussion would
        // show; then the member list has to drop the row.
        QTRY_VERIFY_WITH_TIMEOUT(!serverMembers(id).contains(kAlpha), kChatWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(rowWithId(window->_memberModel, kAlpha), -1, kChatWaitMs);
        // The recorder accepted this question, which is why the removal went ahead.
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("确定要删除该成员吗？")});
        return;
    }

    QCOMPARE(ui._sessioncStackedWidget->currentIndex(), kMembersPage);
    window->modifyDiscussName();
    QVERIFY(ui._userNameLineEdit->isEnabled());
    ui._userNameLineEdit->setText(newName);
    // Returns true when the name is refused, so the result is compared with whether a refusal text
    // is expected.
    const bool refused = window->commitDiscussionName();
    QCOMPARE(refused, !refusal.isEmpty());
    // Editing ends either way, with the name accepted or refused.
    QVERIFY(!ui._userNameLineEdit->isEnabled());
    if (refused) {
        QCOMPARE(boxes.texts, QStringList{refusal});
        // A refused name is replaced by the old one in the box.
        QCOMPARE(ui._userNameLineEdit->text(), name);
        QCOMPARE(_kit.server().requestCount(kRename), renames);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(serverDiscussion(id).value(QStringLiteral("name")).toString(), newName, kChatWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(discussionNamed(*window, newName).isValid(), kChatWaitMs);
    // The id shows that the opened discussion was renamed and not the newcomer now listed as well.
    QCOMPARE(discussionNamed(*window, newName).data(ItemDataRole::RowId).toString(), id);
    QCOMPARE(window->_openSession.map.value(QStringLiteral("name")).toString(), newName);
    QVERIFY(boxes.texts.isEmpty());
}

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included below;
// without it the test would not link.
QTEST_MAIN(TestMainWindowChatMembers)
#include "tst_mainwindowchatmembers.moc"
