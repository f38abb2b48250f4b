/*
 * Drives a chat's attachment list against a development server and checks the rows the view builds
 * and the signals it sends. Most tests register a canned reply for the attachment route, open the
 * chat through RecentPage and read the row widgets; the copy, empty-list and chat-switch tests
 * work on items posted in initTestCase. A canned reply answers a single GET, so it has to be
 * registered before the chat is opened. The tests share one signed-in session, one temporary
 * directory and one database with a finished download in it, while each test builds its own page.
 */
#include "RecentFileListView.h"
#include "RecentFileModel.h"

#include "ActionResultTip.h"
#include "ChatAttachmentInfo.h"
#include "DemoAccounts.h"
#include "FileTransferTask.h"
#include "IMDownLoadButton.h"
#include "IMOpenDirButton.h"
#include "IMPreviewButton.h"
#include "ItemDataRoles.h"
#include "ListingNames.h"
#include "SessionFixture.h"
#include "UserDatabase.h"
#include "WidgetPixels.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QUuid>
#include <QtTest>

using namespace DemoAccounts;

namespace {

// Upper limit for waits on the server. The waits end as soon as their condition holds, so the
// length costs time only on failure; it must stay well above the 1500 ms by which some replies are
// held back.
const int kWaitMs = 20000;
// Request counts are asked for by route pattern, with placeholders in place of the real ids.
const QString kCopyRoute = QStringLiteral("POST /pda/{uid}/fcommon/{id}/copy");
// A discussion id the canned replies answer for (no such discussion is stored).
const QString kCannedDiscussion = QStringLiteral("77");

// The path is fixed to user 101, the signed-in account, so userPath("103") is that user's chat
// with 103.
QString userPath(const QString &partner)
{
    return QStringLiteral("/pda/101/message/user/%1/attachment").arg(partner);
}

// Canned replies on this route carry their records under "messages", those of userPath under
// "boxes"; path and key have to be paired accordingly.
QString discussionPath(const QString &id)
{
    return QStringLiteral("/pda/101/discussion/%1/attachment").arg(id);
}

// The model, its view and the session list row the chat page hands them, wired as the main
// window wires them.
struct RecentPage
{
    // Members are destroyed in reverse order: the view goes first, then the model it shows, then
    // the session rows the model was pointed at.
    QStandardItemModel sessions;
    RecentFileModel model;
    RecentFileListView view;

    explicit RecentPage(const QString &databasePath)
    {
        view.setModel(&model);
        // Through this database a row learns that its item was downloaded before, and where to.
        view.setDatabasePath(databasePath);
        // A string-based connection is checked only at run time. If a signature stops matching, Qt
        // prints a warning and the result tip is never filled, which sharedCopy would show as a
        // timeout.
        QObject::connect(&model, SIGNAL(saveFileToCloudDiskReturn(QString, QString)), &view,
                         SLOT(saveFileToCloudDiskReturnSlot(QString, QString)));
    }

    // Opens the chat's tab as the main window does, without waiting.
    void open(const QString &sessionId, bool discussion, const QString &name, const QString &circleId = QString())
    {
        auto *item = new QStandardItem;
        item->setData(sessionId, ItemDataRole::RowId);
        item->setData(QVariantMap{{"id", sessionId}, {"name", name}}, ItemDataRole::RowMap);
        // The row has to be in its model before its index is taken below, since an item outside a
        // model has an invalid index. From here on the session model owns the item.
        sessions.appendRow(item);
        // Hover state refers to rows of the former list, so it is dropped before another list is
        // asked for.
        view.clearActionWidgets();
        view.setHoveredRow(-1);
        model.setSessionIndex(item->index());
        model.setFolderId(sessionId);
        // The call gets no session id of its own, so the session index and folder id have to be
        // set first.
        model.loadAttachments(circleId, 0, discussion);
    }

    // Opens the chat and waits for its list.
    bool load(const QString &sessionId, bool discussion, const QString &name, const QString &circleId = QString())
    {
        // The spy exists before the request goes out, so that a finish signal cannot slip by
        // unrecorded.
        QSignalSpy finished(&model, &AbstractHTTPRequestItemModel::modelDidFinishLoad);
        open(sessionId, discussion, name, circleId);
        // wait() reports only signals that arrive while it runs; the count covers one recorded
        // before that.
        return finished.wait(kWaitMs) || finished.size() > 0;
    }

    QVariantMap record(int row) const { return model.index(row, 0).data(ItemDataRole::RowMap).toMap(); }

    // Compares ids as text, so an id sent as a number is found too. Gives -1 when no row has the
    // id, which chatSwitchDuringLoad uses to prove an item absent.
    int rowOf(const QString &itemId) const
    {
        for (int row = 0; row < model.rowCount(); ++row) {
            if (record(row).value("id").toString() == itemId)
                return row;
        }
        return -1;
    }

    // Null when the view has set no widget on that row's index.
    QWidget *rowWidget(int row) const { return view.indexWidget(model.index(row, 0)); }

    // Finds a button by its caption among all descendants of the row's widget, hidden ones
    // included. Null means the row has no such button, and buttons() reads it that way; a row
    // without a widget also gives null, through the empty list in the loop.
    QPushButton *button(int row, const QString &text) const
    {
        QWidget *widget = rowWidget(row);
        for (QPushButton *candidate : widget ? widget->findChildren<QPushButton *>() : QList<QPushButton *>()) {
            if (candidate->text() == text)
                return candidate;
        }
        return nullptr;
    }

    // The result tip's text while it shows, else empty.
    QString tipText() const
    {
        const auto *tip = view.findChild<ActionResultTip *>(QStringLiteral("actionResultTip"));
        // isVisibleTo asks whether the tip would show if the view did, so the text can be read
        // even in tests that never show the page.
        return tip && tip->isVisibleTo(&view) ? tip->text() : QString();
    }

    // The action widgets of all rows share one object name, so the size of this list is the number
    // of rows whose actions show at the moment.
    QList<QWidget *> visibleActionWidgets() const
    {
        QList<QWidget *> visible;
        for (QWidget *actions : view.findChildren<QWidget *>(QStringLiteral("actionWidget"))) {
            if (actions->isVisibleTo(&view))
                visible << actions;
        }
        return visible;
    }
};

// Builds a reply record from defaults that extra may override: record("32", {{"size", 77}}) keeps
// the name and sender 103 but has size 77. The defaults hold neither ext_type nor user_id, and
// descriptor_data expects a record without ext_type to be a folder.
QVariantMap record(const QString &id, const QVariantMap &extra)
{
    QVariantMap map{{"id", id},
                    {"name", "资料"},
                    {"size", 0},
                    {"update_timestamp", "2026-12-01 09:20:00"},
                    {"is_from_group", false},
                    {"permission_arr", QVariantList{}},
                    {"user", QVariantMap{{"id", "103"}, {"name", "王五"}}}};
    // Inserted after the defaults, because a map keeps one value per key and the later one wins. A
    // nested map such as "user" is replaced whole, not merged, so an override has to give both id
    // and name.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

} // namespace

// The recent attachments of a chat: the descriptor and buttons of each row, the sender, the
// hovered row's actions, copies into the own disk, and replies that come late or empty.
class TestRecentFiles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void descriptor_data();
    void descriptor();
    void buttons_data();
    void buttons();
    void senderLabel_data();
    void senderLabel();
    void hoverShowsOne();
    void hoveredButtonsReadable();
    void previewAndDownloadFailure();
    void sharedCopy_data();
    void sharedCopy();
    void copyAskedDuringLoadWaits();
    void emptyReply();
    void chatSwitchDuringLoad();

private:
    DevServerProcess &server() { return _fixture.server(); }
    QVariantMap get(const QString &pathAndQuery);
    QString diskTop(const char *user);
    QString addFile(const QString &folderId, const QString &name);
    QString addFolder(const QString &parentId, const QString &name);
    QString post(const char *fromUserId, const char *toUserId, const QString &key, const QString &itemId);
    // The next GET of path answers {listKey: records}.
    void canned(const QString &path, const QString &listKey, const QVariantList &records);
    void fault(const QString &path, const QVariantMap &rule);
    QStringList namesIn(const QString &folderId);

    SessionFixture _fixture;
    QTemporaryDir _dir;
    QString _databasePath;
    // Ids and names of the posted items, set once in initTestCase and only read by the tests.
    QString _lisiFile, _lisiFileName, _lisiFolder, _lisiFolderName, _wangFile;
};

// A failure in here makes Qt Test skip all the test functions, so each step is verified before the
// next one builds on it.
void TestRecentFiles::initTestCase()
{
    QVERIFY(_fixture.startServer());
    QVERIFY(_fixture.signIn(QString::fromLatin1(DemoUser), QString::fromLatin1(Password)));
    _databasePath = _dir.filePath(QStringLiteral("user.db"));
    // An earlier download of item 31 sent by 王五 (user 103).
    UserDatabase database(_databasePath);
    QVERIFY(database.isOpen());
    // The item id and sender match the first record of descriptor_data (31, owner 103), which is
    // therefore expected to show this path. The records 32 to 34 have no such task and expect an
    // empty path.
    FileTransferTask task;
    task.id = FileTransferTask::newTaskId();
    task.rid = QStringLiteral("31");
    task.uid = QStringLiteral("103");
    task.type = FileTransferTask::Download;
    task.state = FileTransferTask::Done;
    task.path = _dir.filePath(QStringLiteral("dl/报价单,最终版.xlsx"));
    QVERIFY(database.insertTransferTask(task));

    // Six random hex digits make a clash with an existing name unlikely, so finding this name in a
    // target folder later means that the copy arrived.
    _lisiFileName = QStringLiteral("报告%1.docx").arg(QUuid::createUuid().toString(QUuid::Id128).left(6));
    _lisiFile = addFile(diskTop(ColleagueUser), _lisiFileName);
    QVERIFY(!_lisiFile.isEmpty());
    // The file lies in the colleague's disk and reaches the demo user only through this message.
    // An empty message id means the server did not take it.
    QVERIFY(!post(ColleagueUserId, DemoUserId, QStringLiteral("file_ids"), _lisiFile).isEmpty());
    _lisiFolderName = QStringLiteral("资料%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(6));
    _lisiFolder = addFolder(diskTop(ColleagueUser), _lisiFolderName);
    QVERIFY(!_lisiFolder.isEmpty());
    QVERIFY(!post(ColleagueUserId, DemoUserId, QStringLiteral("folder_ids"), _lisiFolder).isEmpty());
    // The comma in this name has to survive the way into the row's descriptor, where
    // chatSwitchDuringLoad reads the full name back.
    _wangFile = addFile(diskTop(MultiUser), QStringLiteral("预算,第二版.xlsx"));
    QVERIFY(!_wangFile.isEmpty());
    QVERIFY(!post(MultiUserIdMain, DemoUserId, QStringLiteral("file_ids"), _wangFile).isEmpty());
}

// Runs before each data row too, not only before each function, so a rule left unused by one row
// cannot answer the next.
void TestRecentFiles::init()
{
    server().admin(QStringLiteral("fault/clear"));
}

// Clearing here as well keeps a rule from outliving the last test, or a test that stopped before
// its request went out.
void TestRecentFiles::cleanup()
{
    server().admin(QStringLiteral("fault/clear"));
    server().printLogTailIfTestFailed();
}

QVariantMap TestRecentFiles::get(const QString &pathAndQuery)
{
    return server().signedJson("GET", pathAndQuery, {}, QString::fromLatin1(DemoUser), QString::fromLatin1(Password));
}

QString TestRecentFiles::diskTop(const char *user)
{
    return server().syncDiskOf(QString::fromLatin1(user), QString::fromLatin1(Password));
}

// Needs only a folder id and no sign-in of the owner, so it can fill the disk of a colleague. The
// name doubles as content, which keeps the file from being empty. A reply without file_id gives an
// empty string, which the callers check.
QString TestRecentFiles::addFile(const QString &folderId, const QString &name)
{
    return server()
        .admin(QStringLiteral("file"), {{"folder_id", folderId}, {"name", name}, {"content", name}})
        .value(QStringLiteral("file_id"))
        .toString();
}

QString TestRecentFiles::addFolder(const QString &parentId, const QString &name)
{
    return server().addFolder(parentId, name);
}

// The key picks the kind of attachment, "file_ids" or "folder_ids", and holds a list with the one
// item. The result is the message id, empty if the reply has none.
QString TestRecentFiles::post(const char *fromUserId, const char *toUserId, const QString &key, const QString &itemId)
{
    return server()
        .admin(QStringLiteral("chat_message"), {{"from_user_id", QString::fromLatin1(fromUserId)},
                                                {"user_id", QString::fromLatin1(toUserId)},
                                                {"content", QStringLiteral("发你一个")},
                                                {key, QVariantList{itemId}}})
        .value(QStringLiteral("id"))
        .toString();
}

void TestRecentFiles::canned(const QString &path, const QString &listKey, const QVariantList &records)
{
    // With times at 1 the rule is used up by the first load; a second load of the same chat gets
    // the server's real list. The method keeps other requests to the path out of it.
    fault(path, {{"method", "GET"}, {"result", 200}, {"fields", QVariantMap{{listKey, records}}}, {"times", 1}});
}

// Registers a rule for how the server answers a path. The path may end in a wildcard, as in
// sharedCopy, and a rule with only a delay keeps the real reply but sends it late. A failed check
// in here leaves just this helper: the test is marked failed yet runs on.
void TestRecentFiles::fault(const QString &path, const QVariantMap &rule)
{
    QVariantMap body = rule;
    body.insert(QStringLiteral("path"), path);
    QVERIFY(server().admin(QStringLiteral("fault"), body).contains(QStringLiteral("id")));
}

// Asks the server anew on each call, so it sees a copy made since the last one. A reply without
// "my_disk" leaves an empty map to take the names from.
QStringList TestRecentFiles::namesIn(const QString &folderId)
{
    const QVariantMap disk =
        get(QStringLiteral("/pda/101/my_disk/%1?get_sync_type=2").arg(folderId)).value(QStringLiteral("my_disk")).toMap();
    return gTestListingNames(disk);
}

// The expected fields are, in order: folder flag, -1, id, full name, size, id again, local path,
// owner, circle. In the first row "报价单,最终版" and "xlsx" become one name, and the flag is 0 because
// the record has an extension field.
void TestRecentFiles::descriptor_data()
{
    QTest::addColumn<bool>("discussion");
    QTest::addColumn<QVariantMap>("record");
    QTest::addColumn<QStringList>("expected");
    // The record names two possible owners, user_id 103 and user.id 999; user_id wins.
    QTest::newRow("file: owner from user_id, a comma, downloaded")
        << false
        << record("31", {{"name", "报价单,最终版"}, {"ext_type", "xlsx"}, {"size", 2048}, {"user_id", "103"},
                         {"user", QVariantMap{{"id", "999"}, {"name", "王五"}}}})
        << QStringList{"0", "-1", "31", "报价单,最终版.xlsx", "2048", "31", "<downloaded>", "103", ""};
    // No ext_type, so the flag is 1. The size of 77 is expected as 0, and without user_id the
    // owner comes from user.id, the default 103.
    QTest::newRow("folder: owner from user.id") << false << record("32", {{"size", 77}})
                                                << QStringList{"1", "-1", "32", "资料", "0", "32", "", "103", ""};
    // An ext_type that is present but empty still means a file, and the name gets no trailing dot.
    QTest::newRow("file with an empty extension")
        << false << record("33", {{"name", "README"}, {"ext_type", ""}, {"size", 5}, {"user_id", "103"}})
        << QStringList{"0", "-1", "33", "README", "5", "33", "", "103", ""};
    // The sender is 102, but for a group file the expected owner is the discussion's id, 77. The
    // circle "c5" is the one descriptor() passes to load.
    QTest::newRow("group file in a discussion: owner is the session")
        << true
        << record("34", {{"name", "方案"}, {"ext_type", "pdf"}, {"size", 9}, {"is_from_group", true},
                         {"user", QVariantMap{{"id", "102"}, {"name", "李四"}}}})
        << QStringList{"0", "-1", "34", "方案.pdf", "9", "34", "", kCannedDiscussion, "c5"};
}

void TestRecentFiles::descriptor()
{
    QFETCH(bool, discussion);
    QFETCH(QVariantMap, record);
    QFETCH(QStringList, expected);
    const QString localPath = _dir.filePath(QStringLiteral("dl/报价单,最终版.xlsx"));
    // The marker is replaced by the path initTestCase stored; the two have to be spelled alike or
    // the first row fails.
    expected.replaceInStrings(QStringLiteral("<downloaded>"), localPath);
    QVariantMap withCodes = record;
    // One code comes as plain text, the other as a map with a "code" entry. Both forms have to be
    // understood, since the save-as and copy buttons are among the five carriers counted below.
    // The codes need not match the item's kind either: a file is also given "folder_dump".
    withCodes.insert("permission_arr", QVariantList{"file_download", QVariantMap{{"code", "folder_dump"}}});

    RecentPage page(_databasePath);
    if (discussion)
        canned(discussionPath(kCannedDiscussion), QStringLiteral("messages"), {withCodes});
    else
        canned(userPath("103"), QStringLiteral("boxes"), {withCodes});
    QVERIFY(page.load(discussion ? kCannedDiscussion : QStringLiteral("103"), discussion, "王五",
                      discussion ? QStringLiteral("c5") : QString()));
    QCOMPARE(page.model.rowCount(), 1);
    QWidget *row = page.rowWidget(0);
    QVERIFY(row);
    // Every button of the row carries the same nine fields, commas in the name included.
    int carriers = 0;
    for (const QWidget *widget : row->findChildren<QWidget *>()) {
        if (widget->property("attachmentInfo").isValid()) {
            ++carriers;
            QCOMPARE(gAppAttachmentInfo(widget), expected);
        }
    }
    // preview, progress line, save as, open folder, copy
    QCOMPARE(carriers, 5);
    // The button exists in each of these rows and is hidden where there is no local path. isHidden
    // reads the explicit state, which works although the page is never shown; isVisible would be
    // false in both cases.
    auto *openDir = row->findChild<IMOpenDirButton *>();
    QVERIFY(openDir);
    QCOMPARE(openDir->path(), expected.at(FieldLocalPath));
    QCOMPARE(openDir->isHidden(), expected.at(FieldLocalPath).isEmpty());

    // Spied on before the click, as the signal is expected by the time click() returns.
    QSignalSpy asked(&page.view, &RecentFileListView::saveFileToCloudDiskSignal);
    QPushButton *dump = page.button(0, QStringLiteral("转存"));
    QVERIFY(dump);
    dump->click();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().at(0).toString(), expected.at(FieldId));
    QCOMPARE(asked.first().at(1).toInt(), expected.at(FieldIsFolder).toInt());
    // The third argument is true just when the chat has no circle: the one-to-one rows expect
    // true, the discussion opened with "c5" false.
    QCOMPARE(asked.first().at(2).toBool(), expected.at(FieldCircleId).isEmpty());
}

// Either download code brings the save-as button and either dump code the copy button, whatever
// the item's kind. Items the user sent himself get no copy button unless they came from a group.
void TestRecentFiles::buttons_data()
{
    QTest::addColumn<QVariantList>("codes");
    QTest::addColumn<QString>("senderId");
    QTest::addColumn<bool>("fromGroup");
    QTest::addColumn<bool>("saveAs");
    QTest::addColumn<bool>("copy");
    const QVariantMap dumpMap{{"code", "file_dump"}};
    QTest::newRow("other: download text, dump map") << QVariantList{"file_download", dumpMap} << "103" << false << true
                                                    << true;
    QTest::newRow("other: folder download only") << QVariantList{QVariantMap{{"code", "folder_download"}}} << "103"
                                                 << false << true << false;
    QTest::newRow("other: folder dump only") << QVariantList{"folder_dump"} << "103" << false << false << true;
    QTest::newRow("other: other codes") << QVariantList{"file_edit", "file_remark"} << "103" << false << false << false;
    // 101 is the signed-in user, so the dump code alone is not enough here.
    QTest::newRow("own: no copy") << QVariantList{"file_download", "file_dump"} << "101" << false << true << false;
    // Same sender, but is_from_group lifts the rule of the row above. Without a download code
    // there is no save-as button.
    QTest::newRow("own but from a group") << QVariantList{dumpMap} << "101" << true << false << true;
}

void TestRecentFiles::buttons()
{
    QFETCH(QVariantList, codes);
    QFETCH(QString, senderId);
    QFETCH(bool, fromGroup);
    QFETCH(bool, saveAs);
    QFETCH(bool, copy);
    RecentPage page(_databasePath);
    canned(userPath("103"), QStringLiteral("boxes"),
           {record("40", {{"ext_type", "txt"},
                          {"permission_arr", codes},
                          {"is_from_group", fromGroup},
                          {"user_id", senderId},
                          {"user", QVariantMap{{"id", senderId}, {"name", "某人"}}}})});
    QVERIFY(page.load("103", false, "王五"));
    QCOMPARE(page.model.rowCount(), 1);
    // A button that is not offered must be absent, not merely hidden, because the lookup finds
    // hidden buttons too.
    QCOMPARE(page.button(0, QStringLiteral("另存为")) != nullptr, saveAs);
    QCOMPARE(page.button(0, QStringLiteral("转存")) != nullptr, copy);
}

// The alias "别名" in the first two records must not appear: in a one-to-one chat the label takes
// the user's own name or the session's. Only in a discussion does the name come from the record.
void TestRecentFiles::senderLabel_data()
{
    QTest::addColumn<bool>("discussion");
    QTest::addColumn<QVariantMap>("record");
    QTest::addColumn<QString>("expected");
    QTest::newRow("own, one-to-one: the own name decoded")
        << false << record("50", {{"user_id", "101"}, {"user", QVariantMap{{"id", "101"}, {"name", "别名"}}}})
        << "发送者: 演示用户";
    QTest::newRow("colleague, one-to-one: the session's name")
        << false << record("51", {{"user_id", "103"}, {"user", QVariantMap{{"id", "103"}, {"name", "别名"}}}})
        << "发送者: 王五";
    QTest::newRow("discussion member: his name, as text")
        << true << record("52", {{"user", QVariantMap{{"id", "102"}, {"name", "<b>李四</b>"}}}})
        << "发送者: <b>李四</b>";
}

void TestRecentFiles::senderLabel()
{
    QFETCH(bool, discussion);
    QFETCH(QVariantMap, record);
    QFETCH(QString, expected);
    RecentPage page(_databasePath);
    if (discussion)
        canned(discussionPath(kCannedDiscussion), QStringLiteral("messages"), {record});
    else
        canned(userPath("103"), QStringLiteral("boxes"), {record});
    QVERIFY(page.load(discussion ? kCannedDiscussion : QStringLiteral("103"), discussion, "王五"));
    QWidget *row = page.rowWidget(0);
    QVERIFY(row);
    auto *sender = row->findChild<QLabel *>(QStringLiteral("senderLabel"));
    QVERIFY(sender);
    QCOMPARE(sender->text(), expected);
    // Checking text() is not enough: a label with automatic format returns the same string but
    // would draw "<b>李四</b>" in bold, without its tags.
    QCOMPARE(sender->textFormat(), Qt::PlainText);
}

void TestRecentFiles::hoverShowsOne()
{
    RecentPage page(_databasePath);
    QVariantList records;
    for (const QString &id : {QStringLiteral("60"), QStringLiteral("61"), QStringLiteral("62")})
        records << record(id, {{"permission_arr", QVariantList{"file_download"}}});
    canned(userPath("103"), QStringLiteral("boxes"), records);
    // Three rows of at least 50 pixels need 150 of these 400, so the centre of each row can lie in
    // view without scrolling.
    page.view.resize(700, 400);
    page.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page.view));
    QVERIFY(page.load("103", false, "王五"));
    QCOMPARE(page.model.rowCount(), 3);
    QVERIFY(page.visibleActionWidgets().isEmpty());

    // Sends a made-up hover event to the view, so no real pointer is needed. A check that fails in
    // here returns only from the lambda.
    const auto hoverOver = [&page](int row) {
        const QRect rect = page.view.visualRect(page.model.index(row, 0));
        // Each row is as tall as its widget: the rows never overlap.
        QVERIFY(rect.height() >= 50);
        // visualRect is in viewport coordinates while the event goes to the view itself, so the
        // point is mapped to the view first.
        const QPoint at = page.view.viewport()->mapTo(&page.view, rect.center());
        QHoverEvent move(QEvent::HoverMove, at, at);
        QApplication::sendEvent(&page.view, &move);
    };
    // Row 2 follows row 0 without a leave event between them: the move itself has to hide the
    // actions of row 0, or two would be visible.
    for (int row : {0, 2}) {
        hoverOver(row);
        const QList<QWidget *> visible = page.visibleActionWidgets();
        QCOMPARE(visible.size(), 1);
        // The count alone would also pass if the wrong row showed its actions.
        QVERIFY(page.rowWidget(row)->isAncestorOf(visible.first()));
        QCOMPARE(page.view.hoveredRow(), row);
    }
    QHoverEvent leave(QEvent::HoverLeave, QPoint(-1, -1), QPoint(-1, -1));
    QApplication::sendEvent(&page.view, &leave);
    QVERIFY(page.visibleActionWidgets().isEmpty());
    QCOMPARE(page.view.hoveredRow(), -1);
}

// The row's actions under the pointer: the blue of a hovered action on the row's own light
// background, as in the chat's file cards, never on a dark button.
void TestRecentFiles::hoveredButtonsReadable()
{
    RecentPage page(_databasePath);
    canned(userPath("103"), QStringLiteral("boxes"),
           {record("63", {{"ext_type", "txt"}, {"permission_arr", QVariantList{"file_download", "file_dump"}}})});
    page.view.resize(700, 400);
    page.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page.view));
    QVERIFY(page.load("103", false, "王五"));
    const QPoint at = page.view.viewport()->mapTo(&page.view, page.view.visualRect(page.model.index(0, 0)).center());
    QHoverEvent move(QEvent::HoverMove, at, at);
    QApplication::sendEvent(&page.view, &move);
    // The row has to be hovered first, as its actions stay hidden until then and the buttons could
    // not be visible.
    QCOMPARE(page.visibleActionWidgets().size(), 1);

    for (const QString &text : {QStringLiteral("另存为"), QStringLiteral("转存")}) {
        QPushButton *button = page.button(0, text);
        QVERIFY2(button && button->isVisibleTo(&page.view), qPrintable(text));
        // The pointer rests on the button, inside its row.
        for (QWidget *under = button; under && under != page.view.viewport(); under = under->parentWidget())
            under->setAttribute(Qt::WA_UnderMouse, true);
        // The attribute was set by hand, without an enter event, so nothing else asks for a
        // repaint in the hovered state.
        button->update();
        QWidget *row = page.rowWidget(0);
        // Grabbing the row rather than the button puts the row's own background into the same
        // image, in the row's coordinates.
        const QImage image = row->grab().toImage();
        // Cleared again so that the next button is not drawn beside one that still looks hovered.
        for (QWidget *under = button; under && under != page.view.viewport(); under = under->parentWidget())
            under->setAttribute(Qt::WA_UnderMouse, false);
        const QRect area(button->mapTo(row, QPoint(0, 0)), button->size());
        // Text covers fewer pixels than what lies behind it, so the most frequent colour in the
        // button's area is its background.
        const QColor background = gTestCommonestColour(image, area);
        const QColor rowBackground = gTestCommonestColour(image, image.rect());
        // The text's colour: the pixel that stands out most from the background.
        QColor ink = background;
        // The bottom and right of a QRect are its last pixels, not one past them, hence the
        // inclusive bounds.
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                // Starts from the background itself, so a button drawn without readable text ends
                // with ink equal to background and fails the contrast check below.
                if (gTestContrast(background, image.pixelColor(x, y)) > gTestContrast(background, ink))
                    ink = image.pixelColor(x, y);
            }
        }
        const QString seen = QStringLiteral("%1: %2 on %3, row %4").arg(text, ink.name(), background.name(), rowBackground.name());
        QVERIFY2(background == rowBackground, qPrintable(seen));
        // Asks for a bluish tone and a least contrast instead of one exact colour, so smoothed
        // glyph edges do not decide the result.
        QVERIFY2(ink.blue() > ink.red() && gTestContrast(background, ink) >= 2.5, qPrintable(seen));
    }
}

// Both rows run the same steps; the flag picks the posted item and the kind, 0 or 1, that has to
// reach the model.
void TestRecentFiles::sharedCopy_data()
{
    QTest::addColumn<bool>("isFolder");
    QTest::newRow("file") << false;
    QTest::newRow("folder") << true;
}

// The row's preview reaches the chat page; a failed download shows its reason in the tip.
void TestRecentFiles::previewAndDownloadFailure()
{
    RecentPage page(_databasePath);
    canned(userPath("103"), QStringLiteral("boxes"),
           {record("70", {{"ext_type", "txt"}, {"permission_arr", QVariantList{"file_download"}}})});
    page.view.resize(700, 400);
    page.view.show();
    QVERIFY(page.load("103", false, "王五"));
    QSignalSpy previews(&page.view, &RecentFileListView::previewFileFromIM);
    auto *preview = page.rowWidget(0)->findChild<IMPreviewButton *>();
    QVERIFY(preview);
    // Emits the button's signal directly, without a click, so only the forwarding by the view is
    // under test.
    emit preview->previewFileFromBtn("70", "资料.txt", 12, true);
    QCOMPARE(previews.size(), 1);
    QCOMPARE(previews.first(), (QVariantList{"70", "资料.txt", qint64(12), true}));

    auto *saveAs = page.rowWidget(0)->findChild<IMDownLoadButton *>();
    QVERIFY(saveAs);
    FileTransferTask task;
    // Only the reason is set, and the tip has to be built from it: the fixed text "下载失败," followed
    // by "磁盘已满".
    task.error_desc = QStringLiteral("磁盘已满");
    emit saveAs->fileDownloadFailed(task);
    // Read without waiting, so the tip has to be up by the time the emit returns.
    QCOMPARE(page.tipText(), QStringLiteral("下载失败,磁盘已满"));
}

// lisi's file or folder in his chat with demo (no circle): "转存" asks for a shared copy of its
// kind, which lands in the folder demo chose; a refused one tells why and leaves the list.
void TestRecentFiles::sharedCopy()
{
    QFETCH(bool, isFolder);
    const QString itemId = isFolder ? _lisiFolder : _lisiFile;
    const QString itemName = isFolder ? _lisiFolderName : _lisiFileName;
    RecentPage page(_databasePath);
    // A new folder with a random name for each data row, so what it holds at the end came from
    // this copy.
    const QString target = addFolder(diskTop(DemoUser), QUuid::createUuid().toString(QUuid::Id128));
    QVERIFY(!target.isEmpty());
    // Stands in for the choice of a folder: the view's signal names the item, its kind and the
    // shared flag, and the test adds the target before handing all four to the model.
    QObject::connect(&page.view, &RecentFileListView::saveFileToCloudDiskSignal, &page.model,
                     [&page, target](const QString &id, int kind, bool shared) {
                         page.model.saveFileToCloudDisk(id, kind, shared, target);
                     });
    QSignalSpy asked(&page.view, &RecentFileListView::saveFileToCloudDiskSignal);
    QVERIFY(page.load(QString::fromLatin1(ColleagueUserId), false, "李四"));
    // The chat holds both the posted file and the posted folder, so the row is looked up by id.
    const int row = page.rowOf(itemId);
    QVERIFY(row >= 0);
    QPushButton *dump = page.button(row, QStringLiteral("转存"));
    QVERIFY(dump);
    dump->click();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first(), (QVariantList{itemId, isFolder ? 1 : 0, true}));
    // The server copies a folder only as a folder, a file only as a file.
    QTRY_COMPARE_WITH_TIMEOUT(page.tipText(), QStringLiteral("保存成功"), kWaitMs);
    // The tip only repeats what the reply said; the listing shows that the item is really there.
    QVERIFY2(namesIn(target).contains(itemName), qPrintable(namesIn(target).join(' ')));

    const int rows = page.model.rowCount();
    // The wildcard catches the copy request whatever item id its path carries, and only once.
    fault(QStringLiteral("/pda/101/fcommon/*"),
          {{"method", "POST"}, {"result", 404}, {"message", "文件不存在或无权转存"}, {"times", 1}});
    // A refused copy must not be reported as a failed list load, which is what this signal stands
    // for.
    QSignalSpy failed(&page.model, &AbstractHTTPRequestItemModel::modelDidFailLoad);
    // The button found earlier is used again, which works only as long as a copy leaves the rows
    // and their widgets in place.
    dump->click();
    QTRY_COMPARE_WITH_TIMEOUT(page.tipText(), QStringLiteral("保存失败,文件不存在或无权转存"), kWaitMs);
    QCOMPARE(page.model.rowCount(), rows);
    QCOMPARE(failed.size(), 0);
}

// A copy asked while the list is on its way goes out once the list is in.
void TestRecentFiles::copyAskedDuringLoadWaits()
{
    RecentPage page(_databasePath);
    const QString target = addFolder(diskTop(DemoUser), QUuid::createUuid().toString(QUuid::Id128));
    // Collects both signals in one list, because their order is what the test is about.
    QStringList events;
    QObject::connect(&page.model, &AbstractHTTPRequestItemModel::modelDidFinishLoad, &page.model,
                     [&events] { events << QStringLiteral("list"); });
    QObject::connect(&page.model, &RecentFileModel::saveFileToCloudDiskReturn, &page.model,
                     [&events](const QString &, const QString &error) { events << QStringLiteral("copy:") + error; });
    // Without a result in the rule the real list still comes, 1500 ms late, which leaves time to
    // ask for the copy in between.
    fault(userPath(ColleagueUserId), {{"method", "GET"}, {"delay_ms", 1500}, {"times", 1}});
    // Counting from zero here makes the single copy request below the one this test asked for.
    QVERIFY(server().resetRequestCounts());
    page.open(QString::fromLatin1(ColleagueUserId), false, "李四");
    // Makes sure the copy is really asked in the middle of the load; otherwise the order below
    // would prove nothing.
    QVERIFY(page.model.isLoading());
    page.model.saveFileToCloudDisk(_lisiFile, 0, true, target);
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, kWaitMs);
    // "copy:" with nothing after it is a copy without an error. A copy sent at once could finish
    // ahead of the delayed list and turn the order round.
    QCOMPARE(events, (QStringList{"list", "copy:"}));
    QCOMPARE(server().requestCount(kCopyRoute), 1);
    QVERIFY(namesIn(target).contains(_lisiFileName));
}

void TestRecentFiles::emptyReply()
{
    RecentPage page(_databasePath);
    // The first load gets the real list, so there are rows to lose. The empty reply is registered
    // only afterwards, or this load would use it up.
    QVERIFY(page.load(QString::fromLatin1(ColleagueUserId), false, "李四"));
    QVERIFY(page.model.rowCount() > 0);
    // Created after the first load, so its insertions are not counted.
    QSignalSpy inserted(&page.model, &QAbstractItemModel::rowsInserted);
    canned(userPath(ColleagueUserId), QStringLiteral("boxes"), {});
    QVERIFY(page.load(QString::fromLatin1(ColleagueUserId), false, "李四"));
    QCOMPARE(page.model.rowCount(), 0);
    // For no records there must be no announced insertion: a range from row 0 to row -1 is not
    // valid for a Qt model.
    QCOMPARE(inserted.size(), 0);
    // The old rows' widgets go with them; hovering where they were touches none of them.
    QTRY_VERIFY(page.view.findChildren<QWidget *>(QStringLiteral("actionWidget")).isEmpty());
    QHoverEvent move(QEvent::HoverMove, QPoint(20, 20), QPoint(20, 20));
    QApplication::sendEvent(&page.view, &move);
    QHoverEvent leave(QEvent::HoverLeave, QPoint(-1, -1), QPoint(-1, -1));
    QApplication::sendEvent(&page.view, &leave);
    QCOMPARE(page.view.hoveredRow(), -1);
}

// lisi's list held back, then 王五's chat opened: only 王五's items show, owned as his, even
// after lisi's reply would have come.
void TestRecentFiles::chatSwitchDuringLoad()
{
    RecentPage page(_databasePath);
    fault(userPath(ColleagueUserId), {{"method", "GET"}, {"delay_ms", 1500}, {"times", 1}});
    page.open(QString::fromLatin1(ColleagueUserId), false, "李四");
    QVERIFY(page.load(QString::fromLatin1(MultiUserIdMain), false, "王五"));
    // Called twice, right after the switch and again later. Its checks return only from the
    // lambda, hence the test for failure after the first call.
    const auto checkRows = [&] {
        QVERIFY(page.rowOf(_wangFile) >= 0);
        QCOMPARE(page.rowOf(_lisiFile), -1);
        // In a chat with 103 only he and the signed-in user, 101, can be senders; an item of 102
        // would have come from the other list.
        for (int row = 0; row < page.model.rowCount(); ++row) {
            const QString sender = page.record(row).value("user").toMap().value("id").toString();
            QVERIFY2(sender == "103" || sender == "101", qPrintable(sender));
        }
        const QStringList info = gAppAttachmentInfo(page.rowWidget(page.rowOf(_wangFile))->findChild<IMPreviewButton *>());
        QCOMPARE(info.at(FieldOwnerId), QStringLiteral("103"));
        QCOMPARE(info.at(FieldName), QStringLiteral("预算,第二版.xlsx"));
        QCOMPARE(page.model.sessionName(), QStringLiteral("王五"));
    };
    checkRows();
    // Stops here so that a failed first pass is not followed by the wait and a second round of the
    // same failures.
    if (QTest::currentTestFailed())
        return;
    // Past the time lisi's list was held back.
    QTest::qWait(2000);
    // After 2000 ms the reply delayed by 1500 ms would have come, so a late list that replaced the
    // rows would show up now.
    checkRows();
    QVERIFY(!page.model.isLoading());
}

// With Qt Widgets in use this main creates a QApplication, which the views need. The moc include
// after it is required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestRecentFiles)
#include "tst_recentfiles.moc"
