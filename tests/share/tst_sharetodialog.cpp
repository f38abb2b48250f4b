// The share-to dialog against a devserver of its own, signed in as demo: its two argument
// shapes through the window registry, the header line, adding recipients, the share request
// it sends from the file manager's items, the search field, the page notices and the outcome.
#include "AbstractHTTPRequestTreeItem.h"
#include "DemoAccounts.h"
#include "DialogAutoAnswer.h"
#include "GRTreeModel.h"
#include "ItemDataRoles.h"
#include "MessageRecorder.h"
#include "NamedChild.h"
#include "OfflineInsideLoop.h"
#include "ORGTreeModel.h"
#include "PickerRows.h"
#include "RichTextHelpers.h"
#include "SelectedItem.h"
#include "SendToListView.h"
#include "SendToTreeView.h"
#include "SessionFixture.h"
#include "ShareToDialog.h"
#include "ShareWindows.h"
#include "WindowRegistry.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

using namespace DemoAccounts;

namespace {

QString key(const char *text)
{
    return QString::fromUtf8(text);
}

// Route patterns under which the server counts requests; {uid} takes the place of the user id in
// the path.
const QString kShareRoute = QStringLiteral("POST /pda/{uid}/fcommon/share");
const QString kSearchRoute = QStringLiteral("GET /pda/{uid}/contact/search");

} // namespace

// One server and one sign-in serve all the tests, so files and shares left by one are still there
// for the next. Tests that create items therefore give them names of their own, while faults and
// request counts are reset after each row.
class TestShareToDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void registryForms_data();
    void registryForms();
    void headerLine_data();
    void headerLine();
    void add_data();
    void add();
    void explorerItems();
    void explorerRefusals_data();
    void explorerRefusals();
    void searchField();
    void pageNotices_data();
    void pageNotices();
    void friendsFailure();
    void outcome_data();
    void outcome();
    void offlineWhileTheOutcomeShows_data();
    void offlineWhileTheOutcomeShows();
    void doublePress();
    void selectionSurvivesOnlyInLastView();
    void htmlNames();
    void reachesDepartmentAndCircleMember();

private:
    std::unique_ptr<ShareToDialog> explorerDialog(const QStringList &rids, const QStringList &paths);
    // The checks inside the void helpers below return only from the helper itself. A failure is
    // recorded, but the calling test goes on with its next line.
    void waitForOrganisation(ShareToDialog *dialog);
    void waitForCircles(ShareToDialog *dialog);
    // Selects these rows of a page (0 organisation, 1 circles) and presses the add button.
    void addRows(ShareToDialog *dialog, int page, const PickerRows &rows);
    void share(ShareToDialog *dialog);
    QVariantMap serverJson(const QString &path);
    QVariantList sharesOf(const QString &itemId);
    QString newFile(const QString &name);
    QString newFolder(const QString &name);
    QString projectCircleId();

    std::unique_ptr<SessionFixture> _fixture;
    // Id of the folder in which newFile() and newFolder() create their items. It is read once in
    // initTestCase() and stays the same for the whole run.
    QString _demoTop;
};

void TestShareToDialog::initTestCase()
{
    _fixture = std::make_unique<SessionFixture>();
    QVERIFY(_fixture->startServer());
    QVERIFY(_fixture->signIn(key(DemoUser), key(Password)));
    gAppRegisterShareWindows();
    const QVariantMap top = serverJson(QStringLiteral("/pda/101/my_disk/-1?get_sync_type=2"));
    // The id is taken from the parent of the first folder listed, so the account needs at least
    // one folder there. On an empty list value(0) gives an invalid variant, the chain ends in an
    // empty string, and the check below stops the run.
    _demoTop = top.value(key("my_disk")).toMap().value(key("folders")).toList().value(0).toMap().value(key("parent_id")).toString();
    QVERIFY(!_demoTop.isEmpty());
}

// Runs after each data row, also after a failed one. Clearing the faults keeps one row's delay or
// error from reaching the next, and zeroing the counts lets a test compare with 0 or 1 for its own
// requests alone.
void TestShareToDialog::cleanup()
{
    _fixture->server().admin(key("fault/clear"));
    _fixture->server().resetRequestCounts();
    _fixture->server().printLogTailIfTestFailed();
}

// Asks the server directly with demo's credentials, past the dialog and its models, so that
// expected values do not come from the code under test.
QVariantMap TestShareToDialog::serverJson(const QString &path)
{
    return _fixture->server().signedJson("GET", path, {}, key(DemoUser), key(Password));
}

QVariantList TestShareToDialog::sharesOf(const QString &itemId)
{
    // Gives one entry per recipient of the item, so the size of the list is the number of people
    // it is shared with.
    return _fixture->server().admin(key("shares"), {{key("item_id"), itemId}}).value(key("shares")).toList();
}

QString TestShareToDialog::newFile(const QString &name)
{
    // The file gets a single version whose content is its own name in UTF-8. The returned id is
    // empty when the item could not be created.
    return _fixture->server().addFileWithVersions(_demoTop, name, {name.toUtf8()});
}

QString TestShareToDialog::newFolder(const QString &name)
{
    return _fixture->server().addFolder(_demoTop, name);
}

// Looks the circle up by name, because its id is known only to the server. Gives an empty string
// when no circle has that name, which add() checks before it goes on.
QString TestShareToDialog::projectCircleId()
{
    for (const QVariant &circle : serverJson(QStringLiteral("/pda/101/circle?type=1")).value(key("circles")).toList()) {
        if (circle.toMap().value(key("name")).toString() == key(ProjectCircleName))
            return circle.toMap().value(key("id")).toString();
    }
    return QString();
}

// Builds the dialog in the form with ids and paths, where the entries of the two lists belong
// together by position. It is opened with show() and not exec(), so control stays with the test,
// and the caller owns it.
std::unique_ptr<ShareToDialog> TestShareToDialog::explorerDialog(const QStringList &rids, const QStringList &paths)
{
    auto dialog = std::make_unique<ShareToDialog>(rids, paths, nullptr);
    dialog->show();
    return dialog;
}

void TestShareToDialog::waitForOrganisation(ShareToDialog *dialog)
{
    // The whole company is in once every department holds its people: the last department
    // of the seed is the finance one, and the people right under the company come too.
    QTRY_VERIFY_WITH_TIMEOUT(gTestOrganisationHolds(dialog, {{key(FinanceDepartmentId), true},
                                                             {key(NoCircleUserId), false},
                                                             {key(HtmlNamedUserId), false}}),
                             30000);
    // A load that is still finishing gets half a second to report. The result is ignored on
    // purpose: if the signal came before the spy was attached, the wait just runs out.
    QSignalSpy finished(dialog->findChild<ORGTreeModel *>(), &ORGTreeModel::loadCircleDataFinished);
    finished.wait(500);
}

// The number of circles comes from the server, and the tree is ready when it has that many top
// rows and each has at least one child. A circle without members would therefore keep this waiting
// until the time limit.
void TestShareToDialog::waitForCircles(ShareToDialog *dialog)
{
    const QAbstractItemModel *model = gTestChild<SendToTreeView>(dialog, "_groupTreeView")->model();
    const int circles = serverJson(QStringLiteral("/pda/101/circle?type=1")).value(key("circles")).toList().size();
    QVERIFY(circles > 0);
    auto allMembersIn = [&] {
        if (model->rowCount() != circles)
            return false;
        for (int row = 0; row < circles; ++row) {
            if (model->rowCount(model->index(row, 0)) == 0)
                return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allMembersIn(), 30000);
}

// Switches the page first, then selects in that page's tree. The slot is called by name through
// the meta-object; if it were renamed the code would still compile, and invokeMethod would give
// false here at run time.
void TestShareToDialog::addRows(ShareToDialog *dialog, int page, const PickerRows &rows)
{
    QVERIFY(QMetaObject::invokeMethod(dialog, "comboBoxCurrentIndexChanged", Q_ARG(int, page)));
    auto *view = gTestChild<SendToTreeView>(dialog, page == 0 ? "_resourceTreeView" : "_groupTreeView");
    QVERIFY(gTestAddPickerRows(dialog, view, rows));
}

// A click on a disabled button does nothing, so the check comes first: a missing recipient then
// shows up here and not as a timeout in the caller.
void TestShareToDialog::share(ShareToDialog *dialog)
{
    auto *sure = gTestChild<QPushButton>(dialog, "_sureButton");
    QVERIFY(sure->isEnabled());
    sure->click();
}

void TestShareToDialog::registryForms_data()
{
    QTest::addColumn<QVariantMap>("arguments");
    QTest::addColumn<QString>("names");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<int>("mode");

    // In this form the names are the last parts of the paths, \a\x.txt and \b\y giving "x.txt, y".
    // No kind is passed, so both ids start out among the files, and the mode is 1 although the
    // arguments hold none.
    QTest::newRow("file manager") << QVariantMap{{key("rids"), QStringList{key("11"), key("12")}},
                                                 {key("paths"), QStringList{key("\\a\\x.txt"), key("\\b\\y")}}}
                                  << key("x.txt, y") << QStringList{key("11"), key("12")} << QStringList() << 1;
    // In the selection form isDir decides the list: 21 goes to the files and 22 to the folders.
    // The two rows below differ only in the mode, which must arrive unchanged as 1 or 0.
    tag_SELECTEDITEM file;
    file.id = key("21");
    file.name = key("f.txt");
    file.isDir = false;
    tag_SELECTEDITEM folder;
    folder.id = key("22");
    folder.name = key("d");
    folder.isDir = true;
    const QVariant items = QVariant::fromValue(QList<tag_SELECTEDITEM>{file, folder});
    QTest::newRow("selection") << QVariantMap{{key("items"), items}, {key("mode"), 1}} << key("f.txt, d")
                               << QStringList{key("21")} << QStringList{key("22")} << 1;
    QTest::newRow("selection, second share") << QVariantMap{{key("items"), items}, {key("mode"), 0}} << key("f.txt, d")
                                             << QStringList{key("21")} << QStringList{key("22")} << 0;
}

void TestShareToDialog::registryForms()
{
    QFETCH(QVariantMap, arguments);
    QFETCH(QString, names);
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(int, mode);

    // The registry hands over ownership as a plain QWidget. The unique_ptr keeps the window alive
    // while dialog is just a typed view of it, null if another kind of window was made.
    std::unique_ptr<QWidget> window = WindowRegistry::create(key("ShareToDialog"), arguments);
    auto *dialog = qobject_cast<ShareToDialog *>(window.get());
    QVERIFY(dialog);
    QCOMPARE(gTestChild<QLabel>(dialog, "_fileName")->toolTip(), gAppToolTipFromPlainText(names));
    QCOMPARE(dialog->shareFileIds(), files);
    QCOMPARE(dialog->shareFolderIds(), folders);
    QCOMPARE(dialog->shareMode(), mode);
    QCOMPARE(dialog->size(), QSize(645, 485));
}

void TestShareToDialog::headerLine_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<bool>("elided");

    QTest::newRow("one item") << QStringList{key("\\文档\\一份名字相当长的季度总结报告（最终版）.docx")} << false;
    QTest::newRow("two short") << QStringList{key("\\a.txt"), key("\\b\\c.txt")} << false;
    QStringList many;
    for (int i = 0; i < 10; ++i)
        many << key("\\资料\\项目计划书第%1版（修订稿）.docx").arg(i);
    // Ten names joined together no longer fit the header label, whereas a single long name or two
    // short ones must appear in full.
    QTest::newRow("ten long") << many << true;
}

void TestShareToDialog::headerLine()
{
    QFETCH(QStringList, paths);
    QFETCH(bool, elided);

    QStringList names;
    // Section -1 is the part after the last backslash, so \b\c.txt gives c.txt.
    for (const QString &path : paths)
        names << path.section(QLatin1Char('\\'), -1);
    const QString joined = names.join(key(", "));
    // Each path needs an id beside it, but nothing is sent in this test, so the same value serves
    // for all.
    QStringList rids;
    for (int i = 0; i < paths.size(); ++i)
        rids << key("1");
    ShareToDialog dialog(rids, paths, nullptr);
    const QLabel *label = gTestChild<QLabel>(&dialog, "_fileName");
    QCOMPARE(label->toolTip(), gAppToolTipFromPlainText(joined));
    QCOMPARE(label->textFormat(), Qt::PlainText);
    if (!elided) {
        QCOMPARE(label->text(), joined);
        return;
    }
    QVERIFY(label->text().endsWith(key("...")));
    QVERIFY(label->text().size() < joined.size());
    // The first chopped() removes the three dots, the second one more character, so the last
    // character before the dots is left out of the comparison: from "abcdef..." only "abcde" must
    // be the start of the full text.
    QVERIFY(joined.startsWith(label->text().chopped(3).chopped(1)));
}

void TestShareToDialog::add_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("ids");    // selected rows, in order
    QTest::addColumn<QList<bool>>("groups"); // each an organisation entry or circle
    // Entries are a person's id, "department:" with an id, or "circle". add() replaces the last
    // two with the people the server lists for them. An empty list means that nobody must be
    // added.
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("a person") << 0 << QStringList{key(ColleagueUserId)} << QList<bool>{false}
                              << QStringList{key(ColleagueUserId)};
    // The client team holds demo himself; the person selected after it is still added.
    QTest::newRow("department, then a person") << 0 << QStringList{key(ClientTeamId), key(ColleagueUserId)}
                                               << QList<bool>{true, false}
                                               << QStringList{key("department:") + key(ClientTeamId), key(ColleagueUserId)};
    // 研发中心's id is demo's own: the department is still taken, with its teams' people.
    QTest::newRow("department with the user's id")
        << 0 << QStringList{key(ResearchDepartmentId)} << QList<bool>{true}
        << QStringList{key("department:") + key(ResearchDepartmentId), key("department:") + key(ClientTeamId),
                       key("department:") + key(ServerTeamId)};
    QTest::newRow("the own row") << 0 << QStringList{key(DemoUserId)} << QList<bool>{false} << QStringList();
    // "project" is a placeholder in both columns' sense: add() puts the circle's real id in its
    // place before it selects the row.
    QTest::newRow("a circle") << 1 << QStringList{key("project")} << QList<bool>{true} << QStringList{key("circle")};
}

void TestShareToDialog::add()
{
    QFETCH(int, page);
    QFETCH(QStringList, ids);
    QFETCH(QList<bool>, groups);
    QFETCH(QStringList, expected);

    const QString circleId = projectCircleId();
    QVERIFY(!circleId.isEmpty());
    // What the server lists below the department or circle, the current user left out.
    QStringList expectedIds;
    for (const QString &entry : expected) {
        // Stays empty for a plain person's id, which goes straight into the expected list, so the
        // loop below has work only for departments and circles.
        QVariantList persons;
        if (entry.startsWith(key("department:")))
            persons = serverJson(key("/pda/101/contact?org_id=%1&type=1").arg(entry.section(QLatin1Char(':'), 1)))
                          .value(key("contacts"))
                          .toList();
        else if (entry == key("circle"))
            persons = serverJson(key("/pda/101/circle/%1/member?order_id=0&page_size=100").arg(circleId)).value(key("users")).toList();
        else
            expectedIds << entry;
        for (const QVariant &person : persons) {
            if (person.toMap().value(key("id")).toString() != key(DemoUserId))
                expectedIds << person.toMap().value(key("id")).toString();
        }
    }
    // Sorted so that the order of the server's answers does not matter. Duplicates are kept: a
    // person in two of the listed departments would be expected twice.
    expectedIds.sort();
    // Guards against an empty answer from the server, which would leave too little to compare. The
    // row with three departments, for example, must yield at least three people.
    QVERIFY(expected.isEmpty() || expectedIds.size() >= expected.size());

    auto dialog = explorerDialog({key("1")}, {key("\\a.txt")});
    if (page == 0)
        waitForOrganisation(dialog.get());
    else
        waitForCircles(dialog.get());
    PickerRows rows;
    // The flag goes along with each id because an id alone is not unique: 研发中心 and demo share one,
    // and only the flag tells the department's row from the person's.
    for (int i = 0; i < ids.size(); ++i)
        rows << qMakePair(ids.at(i) == key("project") ? circleId : ids.at(i), groups.at(i));
    addRows(dialog.get(), page, rows);
    QCOMPARE(gTestChosenIds(dialog.get()), expectedIds);
    QCOMPARE(gTestChild<QPushButton>(dialog.get(), "_sureButton")->isEnabled(), !expectedIds.isEmpty());
}

// Shows that the kind of each item is settled by the time the request goes out. The ids all arrive
// without a kind, yet the server must record the folder as a folder and the other two as files.
void TestShareToDialog::explorerItems()
{
    // A real sync folder: a folder, a file, and an item whose local copy is gone.
    const QString folderId = newFolder(key("共享目录"));
    const QString fileId = newFile(key("计划.txt"));
    const QString goneId = newFile(key("gone.txt"));
    QVERIFY(!folderId.isEmpty() && !fileId.isEmpty() && !goneId.isEmpty());
    const QDir sync(_fixture->syncFolder());
    // Only the folder and 计划.txt get a local copy. Nothing is written for gone.txt, which makes it
    // the item that exists on the server alone.
    QVERIFY(sync.mkpath(key("共享目录")));
    QFile file(sync.filePath(key("计划.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    MessageRecorder messages;
    auto dialog = explorerDialog({folderId, fileId, goneId}, {key("\\共享目录"), key("\\计划.txt"), key("\\gone.txt")});
    waitForOrganisation(dialog.get());
    addRows(dialog.get(), 0, {{key(ColleagueUserId), false}});
    share(dialog.get());
    QTRY_COMPARE_WITH_TIMEOUT(messages.texts, QStringList{key("分享成功！")}, 15000);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    // The second value is the is_folder expected on the server: 1 for the folder and 0 for the
    // file, and also 0 for the item with no local copy. Each item must have exactly one share, for
    // the one recipient added.
    for (const auto &item : {qMakePair(folderId, 1), qMakePair(fileId, 0), qMakePair(goneId, 0)}) {
        const QVariantList shares = sharesOf(item.first);
        QCOMPARE(shares.size(), 1);
        QCOMPARE(shares.first().toMap().value(key("is_folder")).toInt(), item.second);
        QCOMPARE(shares.first().toMap().value(key("user_id")).toString(), key(ColleagueUserId));
    }
}

void TestShareToDialog::explorerRefusals_data()
{
    QTest::addColumn<QStringList>("rids");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QString>("message");

    // An empty id marks an item the server does not know yet. Only 新建.txt is named in the message,
    // but the whole share is refused, including a.txt, which has an id.
    QTest::newRow("not synced yet") << QStringList{QString(), key("5")} << QStringList{key("\\新建.txt"), key("\\a.txt")}
                                    << key("以下项目尚未同步，不能分享：\n新建.txt");
    // The path climbs out of the sync folder through its .. part, while the message gives only the
    // file's name.
    QTest::newRow("outside the sync folder") << QStringList{key("5")} << QStringList{key("\\..\\外面.txt")}
                                             << key("以下项目不在同步盘中，不能分享：\n外面.txt");
}

void TestShareToDialog::explorerRefusals()
{
    QFETCH(QStringList, rids);
    QFETCH(QStringList, paths);
    QFETCH(QString, message);

    MessageRecorder messages;
    auto dialog = explorerDialog(rids, paths);
    waitForOrganisation(dialog.get());
    addRows(dialog.get(), 0, {{key(ColleagueUserId), false}});
    share(dialog.get());
    // Compared without waiting, since the refusal must come from within the click itself, before
    // any request.
    QCOMPARE(messages.texts, QStringList{message});
    // A request sent by mistake gets time to reach the server; without the pause the count could
    // be 0 merely because it was read too early. The dialog stays open, so the user can still
    // change something.
    QTest::qWait(300);
    QCOMPARE(_fixture->server().requestCount(kShareRoute), 0);
    QVERIFY(dialog->isVisible());
}

void TestShareToDialog::searchField()
{
    MessageRecorder messages;
    auto dialog = explorerDialog({key("1")}, {key("\\a.txt")});
    // A widget has keyboard focus only in the active window, so the hasFocus() checks below depend
    // on this.
    QApplication::setActiveWindow(dialog.get());
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    gTestChild<QPushButton>(dialog.get(), "_searchButton")->click();
    auto *edit = gTestChild<QLineEdit>(dialog.get(), "_searchEdit");
    QTRY_VERIFY(edit->isVisible() && edit->hasFocus());
    QVERIFY(!gTestChild<QComboBox>(dialog.get(), "_selectTheSharerComboBox")->isVisible());

    // Return searches; it never presses the default button.
    edit->setText(key("alpha"));
    QTest::keyClick(edit, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(_fixture->server().requestCount(kSearchRoute), 1, 15000);
    // Page 3 holds the search results and is already in front here, before the test waits for the
    // result row.
    QCOMPARE(gTestChild<QStackedWidget>(dialog.get(), "dataStackedWidget")->currentIndex(), 3);
    auto *results = gTestChild<SendToListView>(dialog.get(), "_searchListView");
    QTRY_COMPARE_WITH_TIMEOUT(results->model()->rowCount(), 1, 15000);
    QCOMPARE(results->model()->index(0, 0).data(ItemDataRole::RowMap).toMap().value(key("id")).toString(), key(AlphaUserId));
    QVERIFY(messages.texts.isEmpty());

    // Blanks alone count as no text. The message comes at once, and the request count stays at 1
    // from the search before.
    edit->setText(key("   "));
    QTest::keyClick(edit, Qt::Key_Enter);
    QCOMPARE(messages.texts, QStringList{key("搜索内容不能为空。")});
    QCOMPARE(_fixture->server().requestCount(kSearchRoute), 1);

    // The message box took the focus away; the user comes back to the field.
    QApplication::setActiveWindow(dialog.get());
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    edit->setText(key("不存在的人"));
    QTest::keyClick(edit, Qt::Key_Return);
    // An unknown name does go to the server, so this message is waited for. It is the second one,
    // after the notice about the empty text.
    QTRY_COMPARE_WITH_TIMEOUT(messages.texts.size(), 2, 15000);
    QCOMPARE(messages.texts.last(), key("此用户不存在，请重新查询！"));
    QCOMPARE(_fixture->server().requestCount(kShareRoute), 0);
}

void TestShareToDialog::pageNotices_data()
{
    QTest::addColumn<bool>("circlesLater"); // else the user has no circle
    QTest::newRow("no circle, no friend") << false;
    QTest::newRow("circles arrive after the page is shown") << true;
}

void TestShareToDialog::pageNotices()
{
    QFETCH(bool, circlesLater);

    DevServerProcess &server = _fixture->server();
    if (circlesLater) {
        // The faults are set before the dialog is created, so that its very first requests meet
        // them. This one holds back a single answer for two seconds, leaving time to see the page
        // without circles.
        server.admin(key("fault"), {{key("path"), key("/pda/101/circle")}, {key("delay_ms"), 2000}, {key("times"), 1}});
    } else {
        // Both lists are answered as a success with nothing in them, which is how a user without
        // circles or friends looks to the dialog. The faults last until cleanup() clears them.
        server.admin(key("fault"), {{key("path"), key("/pda/101/circle")}, {key("result"), 200},
                                    {key("fields"), QVariantMap{{key("circles"), QVariantList()}}}});
        server.admin(key("fault"), {{key("path"), key("/pda/101/friend")}, {key("result"), 200},
                                    {key("fields"), QVariantMap{{key("friends"), QVariantList()}}}});
    }
    auto dialog = explorerDialog({key("1")}, {key("\\a.txt")});
    // Finds a notice by its exact text among the labels inside the named view, whether it is
    // visible or not. Gives null if there is none, so existence is checked before visibility.
    auto notice = [&](const char *view, const QString &text) -> QLabel * {
        for (QLabel *label : gTestChild<QWidget>(dialog.get(), view)->findChildren<QLabel *>()) {
            if (label->text() == text)
                return label;
        }
        return nullptr;
    };
    const QString noCircle = key("目前您还没有群组云盘。");
    QVERIFY(QMetaObject::invokeMethod(dialog.get(), "comboBoxCurrentIndexChanged", Q_ARG(int, 1)));
    // Holds in both rows: with the delay the circles are still on their way, and without it there
    // are none to come.
    QVERIFY(notice("_groupTreeView", noCircle));
    QVERIFY(notice("_groupTreeView", noCircle)->isVisible());
    if (circlesLater) {
        // The spy is attached while the delayed answer is still held back, so the signal cannot
        // slip by. Afterwards the label must still exist but be hidden.
        QSignalSpy loaded(dialog->findChild<GRTreeModel *>(), &GRTreeModel::groupDataLoaded);
        QVERIFY(loaded.wait(15000));
        QVERIFY(!notice("_groupTreeView", noCircle)->isVisible());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(key("GET /pda/{uid}/friend")), 1, 15000);
    // The count rises when the server gets the request, not when the dialog has handled the
    // answer. The pause covers that gap before the friends page is shown.
    QTest::qWait(200);
    QVERIFY(QMetaObject::invokeMethod(dialog.get(), "comboBoxCurrentIndexChanged", Q_ARG(int, 2)));
    QLabel *noFriends = notice("_friendListView", key("目前您还没有常用的联系人。"));
    QVERIFY(noFriends);
    QVERIFY(noFriends->isVisible());
    QCOMPARE(noFriends->textFormat(), Qt::PlainText);
}

// No button is pressed here: the failed friend list alone must bring up the server's message,
// once, and then close the dialog.
void TestShareToDialog::friendsFailure()
{
    _fixture->server().admin(key("fault"), {{key("path"), key("/pda/101/friend")}, {key("result"), 500},
                                            {key("message"), key("好友列表出错")}});
    MessageRecorder messages;
    auto dialog = explorerDialog({key("1")}, {key("\\a.txt")});
    QTRY_COMPARE_WITH_TIMEOUT(messages.texts, QStringList{key("好友列表出错")}, 15000);
    QTRY_VERIFY(!dialog->isVisible());
}

void TestShareToDialog::outcome_data()
{
    QTest::addColumn<bool>("fails");
    QTest::newRow("shared") << false;
    QTest::newRow("server error") << true;
}

void TestShareToDialog::outcome()
{
    QFETCH(bool, fails);

    // The flag is written as 0 or 1, giving outcome-0.txt and outcome-1.txt, so each row counts
    // the shares of an item of its own.
    const QString fileId = newFile(key("outcome-%1.txt").arg(fails));
    if (fails) {
        _fixture->server().admin(key("fault"), {{key("path"), key("/pda/101/fcommon/share")}, {key("result"), 500},
                                                {key("message"), key("分享出错了")}});
    }
    MessageRecorder messages;
    // The selection form states the kind itself, so this test writes no file into the sync folder.
    // The share goes by id, and the name shown may differ from the one on the server.
    tag_SELECTEDITEM item;
    item.id = fileId;
    item.name = key("outcome.txt");
    item.isDir = false;
    ShareToDialog dialog(QList<tag_SELECTEDITEM>{item}, 1, nullptr);
    dialog.show();
    waitForOrganisation(&dialog);
    addRows(&dialog, 0, {{key(ColleagueUserId), false}});
    share(&dialog);
    QTRY_COMPARE_WITH_TIMEOUT(messages.texts.size(), 1, 15000);
    QCOMPARE(messages.texts.first(), fails ? key("分享出错了") : key("分享成功！"));
    QCOMPARE(dialog.result(), int(fails ? QDialog::Rejected : QDialog::Accepted));
    // Asks the server as well as the dialog: after the error nothing may have been shared, and
    // after success there is exactly one recipient.
    QCOMPARE(sharesOf(fileId).size(), fails ? 0 : 1);
}

void TestShareToDialog::offlineWhileTheOutcomeShows_data()
{
    // Takes over the columns and both rows of outcome(), so a row added there runs here too.
    outcome_data();
}

// Going offline closes every dialog; a share window that deletes itself, caught in its outcome
// box, closes once the box has returned, never under it.
void TestShareToDialog::offlineWhileTheOutcomeShows()
{
    QFETCH(bool, fails);

    const QString fileId = newFile(key("offline-%1.txt").arg(fails));
    if (fails) {
        _fixture->server().admin(key("fault"), {{key("path"), key("/pda/101/fcommon/share")}, {key("result"), 500},
                                                {key("message"), key("分享出错了")}});
    }
    tag_SELECTEDITEM item;
    item.id = fileId;
    item.name = key("offline.txt");
    item.isDir = false;
    // Created with new because WA_DeleteOnClose makes the window delete itself on closing; on the
    // stack it would be destroyed twice. From here on only the guarded pointer tells whether it
    // still exists.
    auto *dialog = new ShareToDialog(QList<tag_SELECTEDITEM>{item}, 1, nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    const QPointer<ShareToDialog> guard(dialog);
    waitForOrganisation(dialog);
    addRows(dialog, 0, {{key(ColleagueUserId), false}});

    QStringList boxes;
    bool shownAfterOffline = false;
    // Runs while the outcome box is open. It closes the dialogs as going offline does and then
    // notes, still under the box, whether the share window is there. The guard is tested first,
    // because the window might already have been deleted at that point.
    DialogAutoAnswer::Scope answer([&](QDialog *box) {
        boxes << SessionFixture::messageText(box);
        gTestCloseAllDialogsInsideLoop();
        shownAfterOffline = guard && guard->isVisible();
        return int(QDialog::Accepted);
    });
    share(dialog);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), 1, 15000);
    QCOMPARE(boxes.first(), fails ? key("分享出错了") : key("分享成功！"));
    QVERIFY(shownAfterOffline);
    // Once the box has returned, the postponed closing must happen and delete the window. The
    // event loop runs during this wait, which a deferred deletion needs.
    QTRY_VERIFY(guard.isNull());
    QCOMPARE(sharesOf(fileId).size(), fails ? 0 : 1);
}

void TestShareToDialog::doublePress()
{
    const QString folderId = newFolder(key("两次"));
    QVERIFY(QDir(_fixture->syncFolder()).mkpath(key("两次")));
    // The answer to the first share is held back for 1.5 seconds, so the presses that follow fall
    // while the request is still under way.
    _fixture->server().admin(key("fault"), {{key("path"), key("/pda/101/fcommon/share")}, {key("delay_ms"), 1500},
                                            {key("times"), 1}});
    MessageRecorder messages;
    auto dialog = explorerDialog({folderId}, {key("\\两次")});
    waitForOrganisation(dialog.get());
    addRows(dialog.get(), 0, {{key(ColleagueUserId), false}, {key(AlphaUserId), false}});
    auto *sure = gTestChild<QPushButton>(dialog.get(), "_sureButton");
    sure->click();
    QVERIFY(!sure->isEnabled());
    // This click meets a disabled button and does nothing. The direct call to the slot below gets
    // past the button, so the dialog itself must also refuse a second request.
    sure->click();
    QVERIFY(QMetaObject::invokeMethod(dialog.get(), "sureClicked"));
    QTRY_COMPARE_WITH_TIMEOUT(messages.texts, QStringList{key("分享成功！")}, 15000);
    // Leaves time for a second request to arrive before the count is read.
    QTest::qWait(300);
    QCOMPARE(_fixture->server().requestCount(kShareRoute), 1);
    QStringList users;
    for (const QVariant &row : sharesOf(folderId))
        users << row.toMap().value(key("user_id")).toString();
    users.sort();
    // The received ids are sorted as strings, so the expected ones must be written in that same
    // order.
    QCOMPARE(users, (QStringList{key(ColleagueUserId), key(AlphaUserId)}));
    QCOMPARE(_fixture->server().requestQueries(kShareRoute).size(), 1);
}

void TestShareToDialog::selectionSurvivesOnlyInLastView()
{
    auto dialog = explorerDialog({key("1")}, {key("\\a.txt")});
    waitForOrganisation(dialog.get());
    auto *tree = gTestChild<SendToTreeView>(dialog.get(), "_resourceTreeView");
    auto *friends = gTestChild<SendToListView>(dialog.get(), "_friendListView");
    // At least two friends are needed, because the test clicks the second row.
    QTRY_VERIFY_WITH_TIMEOUT(friends->model()->rowCount() > 1, 15000);
    QVERIFY(QMetaObject::invokeMethod(dialog.get(), "comboBoxCurrentIndexChanged", Q_ARG(int, 2)));
    // Selects in the tree through its selection model, without a click and so without giving it
    // focus, while the friends page is the one in front.
    tree->selectionModel()->select(gTestFindPickerRow(tree->model(), key(ColleagueUserId), false),
                                   QItemSelectionModel::Select);
    QVERIFY(tree->selectionModel()->hasSelection());

    QApplication::setActiveWindow(dialog.get());
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    const QRect row = friends->visualRect(friends->model()->index(1, 0));
    QTest::mouseClick(friends->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    QTRY_VERIFY(friends->hasFocus());
    // The other view's selection is cleared some time after the focus has moved, so it is polled
    // for. The pause after it lets a late clearing show itself if it were to hit the clicked row
    // too.
    QTRY_VERIFY_WITH_TIMEOUT(!tree->selectionModel()->hasSelection(), 5000);
    QTest::qWait(400);
    QCOMPARE(friends->selectionModel()->selectedIndexes(), QModelIndexList{friends->model()->index(1, 0)});
    QVERIFY(gTestChild<QPushButton>(dialog.get(), "_addsharerButton")->isEnabled());
}

void TestShareToDialog::htmlNames()
{
    const QString htmlName = key("<b>粗体</b>");
    auto dialog = explorerDialog({key("1")}, {key("\\<i>x</i>.txt")});
    // The tags must appear as typed. A label left to detect the format by itself would show an
    // italic x and hide them.
    QCOMPARE(gTestChild<QLabel>(dialog.get(), "_fileName")->text(), key("<i>x</i>.txt"));
    const QWidget *header = gTestChild<QWidget>(dialog.get(), "dataStackedWidget")->parentWidget();
    // The labels are looked up below the parent of the stacked widget, that is, in the header
    // around the pages. The name doubles as the failure text, so a missing label is named in the
    // output.
    for (const char *name : {"label", "_fileName", "label_2"}) {
        const QLabel *label = header->findChild<QLabel *>(key(name));
        QVERIFY2(label, name);
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }
    waitForOrganisation(dialog.get());
    const QAbstractItemModel *organisation = gTestChild<SendToTreeView>(dialog.get(), "_resourceTreeView")->model();
    const QModelIndex row = gTestFindPickerRow(organisation, key(HtmlNamedUserId), false);
    QCOMPARE(row.data(Qt::DisplayRole).toString(), htmlName);
    // The row's map holds the tip as raw text ending in the person's name. Only the tooltip role
    // carries the converted form, because Qt shows a tooltip that looks like HTML as rich text.
    const QString tip = row.data(ItemDataRole::RowMap).toMap().value(key("tip")).toString();
    QVERIFY(tip.endsWith(htmlName));
    QCOMPARE(row.data(Qt::ToolTipRole).toString(), gAppToolTipFromPlainText(tip));

    addRows(dialog.get(), 0, {{key(HtmlNamedUserId), false}});
    const QModelIndex chosen = gTestChild<SendToListView>(dialog.get(), "_sharerListView")->model()->index(0, 0);
    QCOMPARE(chosen.data(Qt::DisplayRole).toString(), htmlName);
    // In the list of chosen people the display text stays raw, while the tooltip has the brackets
    // escaped.
    QVERIFY(chosen.data(Qt::ToolTipRole).toString().contains(key("&lt;b&gt;")));
}

void TestShareToDialog::reachesDepartmentAndCircleMember()
{
    // A department and a circle chosen in the dialog; the share reaches their members.
    const QString fileId = newFile(key("到达.txt"));
    QFile file(QDir(_fixture->syncFolder()).filePath(key("到达.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString circleId = projectCircleId();
    MessageRecorder messages;
    auto dialog = explorerDialog({fileId}, {key("\\到达.txt")});
    waitForOrganisation(dialog.get());
    // Both trees are filled before anything is added, since a department or circle whose people
    // have not arrived could not yield them all.
    waitForCircles(dialog.get());
    // The two additions come from different pages and must add up: the share has to reach people
    // from both the team and the circle.
    addRows(dialog.get(), 0, {{key(ServerTeamId), true}});
    addRows(dialog.get(), 1, {{circleId, true}});
    share(dialog.get());
    QTRY_COMPARE_WITH_TIMEOUT(messages.texts, QStringList{key("分享成功！")}, 15000);

    QStringList recipients;
    for (const QVariant &row : sharesOf(fileId))
        recipients << row.toMap().value(key("user_id")).toString();
    QVERIFY2(recipients.contains(key(ColleagueUserId)), qPrintable(recipients.join(',')));       // in the server team
    QVERIFY2(recipients.contains(key(BetaUserId)), qPrintable(recipients.join(',')));            // in the project circle
    QVERIFY(!recipients.contains(key(DemoUserId)));
    // The colleague finds the items in a chat message from demo.
    const QVariantMap chat = _fixture->server().signedJson(
        "GET", key("/pda/102/message/user/101?order_id=-1&page_size=20&type=0"), {}, key(ColleagueUser), key(Password));
    QStringList contents;
    for (const QVariant &message : chat.value(key("messages")).toList())
        contents << message.toMap().value(key("content")).toString();
    QVERIFY2(contents.contains(key("我给你分享了下面文件")), qPrintable(contents.join('|')));
}

QTEST_MAIN(TestShareToDialog)
#include "tst_sharetodialog.moc"
