// The send-to-circle dialog against a devserver of its own, signed in as demo, with a real
// sync folder: which circle opens, the folder path, what the send request carries, the items
// it refuses, the outcome, and the window registry's form of the file manager's arguments.
#include "AddressBarButton.h"
#include "AddressBarWidget.h"
#include "DemoAccounts.h"
#include "DialogAutoAnswer.h"
#include "ItemDataRoles.h"
#include "ListingNames.h"
#include "MessageRecorder.h"
#include "NamedChild.h"
#include "SendToCircleDiskDialog.h"
#include "SessionFixture.h"
#include "ShareWindows.h"
#include "WindowRegistry.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QtTest>

#include <memory>

using namespace DemoAccounts;

namespace {

// Turns a UTF-8 literal into a QString; used for map keys and for visible text alike.
QString key(const char *text)
{
    return QString::fromUtf8(text);
}

// Requests are counted and recorded under the method and the route with its placeholders, whatever
// ids the request carries.
const QString kSendRoute = QStringLiteral("POST /pda/{uid}/fcommon/send");
const QString kCircleFolderRoute = QStringLiteral("GET /pda/{uid}/circle/{cid}/folder/{id}");
const QString kTargetCircle = QStringLiteral("发送目标");
const QString kSubfolder = QStringLiteral("子目录");
const QString kThirdLevel = QStringLiteral("第三层");
// demo has 读书会 and 项目组; the test adds its target and three more.
const int kGroupCircles = 6;

// The row showing this name (file rows show theirs indented).
QModelIndex rowNamed(const QAbstractItemModel *model, const QString &name)
{
    // The first match wins. With no match the result is an invalid index, which callers test for.
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data().toString().trimmed() == name)
            return model->index(row, 0);
    }
    return {};
}

QStringList pathShown(QWidget *dialog)
{
    // Finds the address bar by the name of the dialog's member and returns the crumb texts, the
    // circle first and the open folder last.
    return gTestChild<AddressBarWidget>(dialog, "_addressBarWidget")->buttonRow()->pathList();
}

} // namespace

class TestSendToCircleDisk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void circles();
    void noOrganisationCircle();
    void circleListFailure();
    void navigation();
    void send_data();
    void send();
    void registration();

private:
    // The ids and paths belong together by position, one pair for each item to send.
    std::unique_ptr<SendToCircleDiskDialog> openDialog(const QStringList &ids, const QStringList &paths);
    // Waits until the folder listing ended with this path shown.
    void waitForFolder(QWidget *dialog, const QStringList &path);
    void chooseGroupCircle(QWidget *dialog, const QString &name);
    void openFolder(QWidget *dialog, const QString &name);
    QString addCircle(const QString &name, QString *rootFolderId = nullptr);
    QString addFolder(const QString &parentId, const QString &name);
    QStringList namesIn(const QString &circleId, const QString &folderId);
    // The fields of the last send request, as the devserver recorded its JSON body.
    QMap<QString, QString> lastSendBody();

    // Created in initTestCase, not together with the test object.
    std::unique_ptr<SessionFixture> _fixture;
    // Id of the folder at the top of demo's own disk, where the items to send are created.
    QString _demoTop;
    QString _targetCircleId;
    QString _targetRootId;
    QString _subfolderId;
    // Goes up with each item made, so names do not repeat between the data rows that share this
    // server.
    int _serial = 0;
};

void TestSendToCircleDisk::initTestCase()
{
    _fixture = std::make_unique<SessionFixture>();
    QVERIFY(_fixture->startServer());
    // The order counts: the server has to run before the sign-in, and the session is needed for
    // the signed requests below.
    QVERIFY(_fixture->signIn(key(DemoUser), key(Password)));
    // WindowRegistry::run in registration() depends on this having been called.
    gAppRegisterShareWindows();
    const QVariantMap top = _fixture->server().signedJson("GET", QStringLiteral("/pda/101/my_disk/-1?get_sync_type=2"),
                                                          {}, key(DemoUser), key(Password));
    // The id of the top folder is taken from the parent_id of the first folder listed in it. With
    // no folder there the result is empty and the check below stops the setup.
    _demoTop = top.value(key("my_disk")).toMap().value(key("folders")).toList().value(0).toMap().value(key("parent_id")).toString();
    QVERIFY(!_demoTop.isEmpty());

    // This circle has a root, a subfolder and a third level inside that: enough for navigation()
    // and for both send targets.
    _targetCircleId = addCircle(kTargetCircle, &_targetRootId);
    QVERIFY(!_targetCircleId.isEmpty());
    // They only fill up the list: six circles in all, for the height check in circles().
    for (const char *name : {"书架", "读者", "编辑部"})
        QVERIFY(!addCircle(key(name)).isEmpty());
    _subfolderId = addFolder(_targetRootId, kSubfolder);
    QVERIFY(!addFolder(_subfolderId, kThirdLevel).isEmpty());
    // A file next to the subfolder shows whether a listing holds files or folders only.
    QVERIFY(!_fixture->server().addFileWithVersions(_targetRootId, key("说明.txt"), {"x"}).isEmpty());
}

void TestSendToCircleDisk::cleanup()
{
    // Removes a fault that a failed test left unused, so that it cannot spoil the next one.
    _fixture->server().admin(key("fault/clear"));
    // The counts start from zero for the next test, which noOrganisationCircle() and send() rely
    // on.
    _fixture->server().resetRequestCounts();
    _fixture->server().printLogTailIfTestFailed();
}

QString TestSendToCircleDisk::addCircle(const QString &name, QString *rootFolderId)
{
    // Demo has to be a member for the circle to appear in the dialog, and gets the upload
    // permission for sending into it.
    const QVariantMap member{{key("user_id"), key(DemoUserId)}, {key("permission"), key("upload")}};
    const QVariantMap reply = _fixture->server().admin(
        key("circle"), {{key("name"), name}, {key("type"), 1}, {key("members"), QVariantList{member}}});
    // Callers that do not need the root folder may leave the pointer out.
    if (rootFolderId)
        *rootFolderId = reply.value(key("folder_id")).toString();
    // Empty when the reply holds no id; the setup checks for that.
    return reply.value(key("circle_id")).toString();
}

QString TestSendToCircleDisk::addFolder(const QString &parentId, const QString &name)
{
    return _fixture->server().addFolder(parentId, name);
}

QStringList TestSendToCircleDisk::namesIn(const QString &circleId, const QString &folderId)
{
    // Asks the server directly, so the check does not rest on what the dialog shows. One request
    // covers at most 100 entries.
    const QVariantMap listing = _fixture->server().signedJson(
        "GET", key("/pda/101/circle/%1/folder/%2?get_type=1&order_id=-1&page_size=100").arg(circleId, folderId), {},
        key(DemoUser), key(Password));
    return gTestListingNames(listing);
}

QMap<QString, QString> TestSendToCircleDisk::lastSendBody()
{
    // Stays empty when no send was recorded, so a lookup then gives the caller's default.
    QMap<QString, QString> fields;
    const QStringList queries = _fixture->server().requestQueries(kSendRoute);
    if (queries.isEmpty())
        return fields;
    // The last entry is the newest request. Its body fields are recorded among the query pairs
    // with the prefix "body.".
    for (const QString &pair : queries.constLast().split(QLatin1Char('&'))) {
        // Split at the first = only: "body.circle_id=12" gives the field circle_id with the value
        // 12, and a further = would stay in the value.
        const QString name = pair.section(QLatin1Char('='), 0, 0);
        if (name.startsWith(key("body.")))
            fields.insert(name.mid(5), pair.section(QLatin1Char('='), 1));
    }
    return fields;
}

std::unique_ptr<SendToCircleDiskDialog> TestSendToCircleDisk::openDialog(const QStringList &ids, const QStringList &paths)
{
    // Without a parent, the dialog belongs to the caller alone and goes away when the test
    // function ends.
    auto dialog = std::make_unique<SendToCircleDiskDialog>(ids, paths, nullptr);
    // Shown without a nested event loop, so the test goes on and can operate it.
    dialog->show();
    return dialog;
}

void TestSendToCircleDisk::waitForFolder(QWidget *dialog, const QStringList &path)
{
    auto *update = gTestChild<QPushButton>(dialog, "_updateBtn");
    // The path by itself is not enough, as it may change before the rows have arrived; the update
    // button is enabled again once the listing is over.
    QTRY_VERIFY_WITH_TIMEOUT(pathShown(dialog) == path && update->isEnabled(), 15000);
}

void TestSendToCircleDisk::chooseGroupCircle(QWidget *dialog, const QString &name)
{
    auto *groups = gTestChild<QListView>(dialog, "_userCircleListView");
    // Rows can be looked up by name only after the list has loaded, so this waits for the full
    // count first.
    QTRY_COMPARE_WITH_TIMEOUT(groups->model()->rowCount(), kGroupCircles, 15000);
    const QModelIndex circle = rowNamed(groups->model(), name);
    // A failed check here leaves just this helper. The calling test is marked as failed but runs
    // on.
    QVERIFY(circle.isValid());
    groups->setCurrentIndex(circle);
    waitForFolder(dialog, {name});
}

void TestSendToCircleDisk::openFolder(QWidget *dialog, const QString &name)
{
    auto *list = gTestChild<QListView>(dialog, "_resourceListView");
    const QModelIndex folder = rowNamed(list->model(), name);
    QVERIFY2(folder.isValid(), qPrintable(name));
    // Emits the view's signal in place of a double click. It does not wait for the new listing, so
    // callers follow up with waitForFolder.
    emit list->activated(folder);
}

void TestSendToCircleDisk::circles()
{
    // The item is never sent in this test; the dialog just needs one.
    auto dialog = openDialog({key("1")}, {key("\\a.txt")});
    auto *org = gTestChild<QListView>(dialog.get(), "_systemCirlceListView");
    auto *groups = gTestChild<QListView>(dialog.get(), "_userCircleListView");

    // The first organisation circle opens by itself, at its root.
    QTRY_COMPARE_WITH_TIMEOUT(org->currentIndex().row(), 0, 15000);
    // The name comes from the list itself, so the test does not depend on how the organisation is
    // called.
    const QString orgName = org->currentIndex().data().toString();
    waitForFolder(dialog.get(), {orgName});
    // At the root of a circle there is no level to go back to.
    QVERIFY(!gTestChild<QPushButton>(dialog.get(), "_backButton")->isEnabled());

    // More group circles than the list's height holds: it grows to 32 px each.
    QTRY_COMPARE_WITH_TIMEOUT(groups->model()->rowCount(), kGroupCircles, 15000);
    // 6 circles of 32 pixels need at least 192.
    QTRY_VERIFY(groups->height() >= kGroupCircles * 32);
    // The left column then scrolls, its scroll bar shown only while the mouse is over it.
    auto *left = gTestChild<QScrollArea>(dialog.get(), "_leftDisk_ScrollArea");
    QCOMPARE(left->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QEvent enter(QEvent::Enter);
    // The events are sent by hand, so the position of the real mouse does not matter.
    QApplication::sendEvent(left, &enter);
    QCOMPARE(left->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(left, &leave);
    QCOMPARE(left->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // One circle is chosen across both lists; the path starts again at its name.
    chooseGroupCircle(dialog.get(), kTargetCircle);
    // Current index and selection are separate states of a view; both have to be cleared, or the
    // old circle would still look chosen.
    QVERIFY(!org->currentIndex().isValid());
    QVERIFY(!org->selectionModel()->hasSelection());
    // With an organisation circle the listing holds folders only: the target is a folder.
    const QAbstractItemModel *listing = gTestChild<QListView>(dialog.get(), "_resourceListView")->model();
    QVERIFY(rowNamed(listing, kSubfolder).isValid());
    // The file does exist in this folder, as the setup added it, so its absence comes from the
    // folders-only listing.
    QVERIFY(!rowNamed(listing, key("说明.txt")).isValid());
    // The same the other way round: choosing an organisation circle clears the group list.
    org->setCurrentIndex(org->model()->index(0, 0));
    waitForFolder(dialog.get(), {orgName});
    QVERIFY(!groups->currentIndex().isValid());
    QVERIFY(!groups->selectionModel()->hasSelection());
}

void TestSendToCircleDisk::noOrganisationCircle()
{
    DevServerProcess &server = _fixture->server();
    // One faked answer with an empty list leaves the organisation circles out, while the group
    // circles still load.
    server.admin(key("fault"), {{key("path"), key("/pda/101/circle")}, {key("result"), 200}, {key("times"), 1},
                                {key("fields"), QVariantMap{{key("circles"), QVariantList()}}}});
    // An item that really exists on the server, so the missing circle is what holds the send back.
    const QString fileId = server.addFileWithVersions(_demoTop, key("未选圈子.txt"), {"x"});
    auto dialog = openDialog({fileId}, {key("\\未选圈子.txt")});
    auto *groups = gTestChild<QListView>(dialog.get(), "_userCircleListView");
    QTRY_COMPARE_WITH_TIMEOUT(groups->model()->rowCount(), kGroupCircles, 15000);
    QCOMPARE(gTestChild<QListView>(dialog.get(), "_systemCirlceListView")->model()->rowCount(), 0);

    // Nothing opens, and nothing is sent, until a circle is chosen.
    QVERIFY(!groups->currentIndex().isValid());
    QVERIFY(pathShown(dialog.get()).isEmpty());
    auto *sure = gTestChild<QPushButton>(dialog.get(), "_sureButton");
    sure->click();
    // A send that started would have disabled the button, as send() checks.
    QVERIFY(sure->isEnabled());

    // The listing was left as built: files are listed too.
    chooseGroupCircle(dialog.get(), kTargetCircle);
    const QAbstractItemModel *listing = gTestChild<QListView>(dialog.get(), "_resourceListView")->model();
    const QModelIndex file = rowNamed(listing, key("说明.txt"));
    QVERIFY(file.isValid());
    QVERIFY(!file.data(ItemDataRole::CloudIsFolder).toBool());
    // The single request comes from choosing the circle, so no folder was fetched before that.
    QCOMPARE(server.requestCount(kCircleFolderRoute), 1);
    QCOMPARE(server.requestCount(kSendRoute), 0);
}

void TestSendToCircleDisk::circleListFailure()
{
    // The circle list fails once with an error code and a text of its own, which must reach the
    // user unchanged.
    _fixture->server().admin(key("fault"), {{key("path"), key("/pda/101/circle")}, {key("result"), 5000},
                                            {key("message"), key("圈子列表出错")}, {key("times"), 1}});
    // Set up before the dialog opens, so the message is recorded even if it comes early.
    MessageRecorder messages;
    auto dialog = openDialog({key("1")}, {key("\\a.txt")});
    // Comparing the whole list also rules out a second message.
    QTRY_COMPARE_WITH_TIMEOUT(messages.texts, QStringList{key("圈子列表出错")}, 15000);
    QVERIFY(!dialog->isVisible());
    // Without circles the dialog is of no use: it closes by itself, and as rejected.
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
}

void TestSendToCircleDisk::navigation()
{
    auto dialog = openDialog({key("1")}, {key("\\a.txt")});
    chooseGroupCircle(dialog.get(), kTargetCircle);
    auto *back = gTestChild<QPushButton>(dialog.get(), "_backButton");

    // The listing is already complete here, because chooseGroupCircle waited for it.
    openFolder(dialog.get(), kSubfolder);
    waitForFolder(dialog.get(), {kTargetCircle, kSubfolder});
    QVERIFY(back->isEnabled());
    openFolder(dialog.get(), kThirdLevel);
    waitForFolder(dialog.get(), {kTargetCircle, kSubfolder, kThirdLevel});
    back->click();
    waitForFolder(dialog.get(), {kTargetCircle, kSubfolder});
    // Going back has to bring the rows of that level too, not just shorten the path.
    QVERIFY(rowNamed(gTestChild<QListView>(dialog.get(), "_resourceListView")->model(), kThirdLevel).isValid());

    // A crumb takes the path back to its level.
    openFolder(dialog.get(), kThirdLevel);
    waitForFolder(dialog.get(), {kTargetCircle, kSubfolder, kThirdLevel});
    // Crumb 0 is the circle itself, so this jumps up two levels at once. The signal stands in for
    // a click on the crumb.
    emit gTestChild<AddressBarWidget>(dialog.get(), "_addressBarWidget")->buttonRow()->itemBtnClicked(0);
    waitForFolder(dialog.get(), {kTargetCircle});
    QVERIFY(!back->isEnabled());
    QVERIFY(rowNamed(gTestChild<QListView>(dialog.get(), "_resourceListView")->model(), kSubfolder).isValid());
}

void TestSendToCircleDisk::send_data()
{
    // Items: "folder" and "file" exist on the server and in the sync folder; "gone" is on the
    // server only; "unsynced" has no server id; "outside" leaves the sync folder.
    QTest::addColumn<QStringList>("items");
    // False sends into the root of the circle, true into its subfolder.
    QTest::addColumn<bool>("intoSubfolder");
    QTest::addColumn<QVariantMap>("fault");
    QTest::addColumn<bool>("doublePress");
    QTest::addColumn<QString>("message");
    // How many send requests reach the server: 0 where the dialog refuses by itself, 1 where the
    // server answers, with success or not.
    QTest::addColumn<int>("sends");

    const QString done = key("发送成功！");
    const QVariantMap none;
    // One request carries both kinds of item.
    QTest::newRow("folder and file, at the root") << QStringList{key("folder"), key("file")} << false << none << false
                                                  << done << 1;
    // The local file is not needed for sending; the copy is made from the server's id.
    QTest::newRow("a file gone locally, into a folder") << QStringList{key("gone")} << true << none << false << done << 1;
    // One item that was never synced blocks the whole send, the good file included, and the
    // message lists just the blocked one.
    QTest::newRow("not synced") << QStringList{key("file"), key("unsynced")} << false << none << false
                                << key("以下项目尚未同步，不能发送：\n新建.txt") << 0;
    QTest::newRow("outside the sync folder") << QStringList{key("outside")} << false << none << false
                                             << key("以下项目不在同步盘中，不能发送：\n外面.txt") << 0;
    // The request does go out here, so it counts as one send although it fails.
    QTest::newRow("refused") << QStringList{key("file")} << false
                             << QVariantMap{{key("result"), 5000}, {key("message"), key("发送被拒绝")}} << false
                             << key("发送被拒绝") << 1;
    // A delay of 1.5 seconds keeps the first send running while the second press arrives.
    QTest::newRow("double press") << QStringList{key("file")} << false << QVariantMap{{key("delay_ms"), 1500}} << true
                                  << done << 1;
}

void TestSendToCircleDisk::send()
{
    QFETCH(QStringList, items);
    QFETCH(bool, intoSubfolder);
    QFETCH(QVariantMap, fault);
    QFETCH(bool, doublePress);
    QFETCH(QString, message);
    QFETCH(int, sends);

    DevServerProcess &server = _fixture->server();
    const QDir sync(_fixture->syncFolder());
    QStringList ids;
    QStringList paths;
    QStringList names; // as the circle folder lists the copies
    QStringList fileIds;
    QStringList folderIds;
    for (const QString &item : items) {
        // Gives names such as "发送1" for a folder and "发送2.txt" for a file.
        const QString name = key("发送%1%2").arg(++_serial).arg(item == key("folder") ? QString() : key(".txt"));
        if (item == key("folder")) {
            ids << addFolder(_demoTop, name);
            QVERIFY(sync.mkpath(name));
            folderIds << ids.last();
        } else if (item == key("unsynced")) {
            // An empty id is how an item without a server copy is handed to the dialog. It gets no
            // name to look for later, since nothing may be sent.
            ids << QString();
            paths << key("\\新建.txt");
            continue;
        } else {
            ids << server.addFileWithVersions(_demoTop, name, {name.toUtf8()});
            // "gone" and "outside" get a server file too, but no local one.
            if (item == key("file")) {
                QFile local(sync.filePath(name));
                // Opening for writing creates the file; it stays empty because its content is not
                // looked at.
                QVERIFY(local.open(QIODevice::WriteOnly));
            }
            fileIds << ids.last();
        }
        QVERIFY(!ids.last().isEmpty());
        // Paths start with a backslash and are relative to the sync folder. The one for "outside"
        // climbs out of it with "..".
        paths << (item == key("outside") ? key("\\..\\外面.txt") : key("\\") + name);
        names << name;
    }

    // Has to exist before the dialog, to catch what it reports.
    MessageRecorder messages;
    auto dialog = openDialog(ids, paths);
    chooseGroupCircle(dialog.get(), kTargetCircle);
    if (intoSubfolder) {
        openFolder(dialog.get(), kSubfolder);
        waitForFolder(dialog.get(), {kTargetCircle, kSubfolder});
    }
    const QString targetId = intoSubfolder ? _subfolderId : _targetRootId;
    // The state before sending, compared with the later one when nothing may have changed.
    const QStringList before = namesIn(_targetCircleId, targetId);
    // Set only now, after the dialog has loaded, and limited to the send route and to one request.
    if (!fault.isEmpty()) {
        fault.insert(key("path"), key("/pda/101/fcommon/send"));
        fault.insert(key("times"), 1);
        server.admin(key("fault"), fault);
    }

    auto *sure = gTestChild<QPushButton>(dialog.get(), "_sureButton");
    sure->click();
    if (sends > 0)
        QVERIFY(!sure->isEnabled()); // while the send runs
    // The button is disabled by now; a second press that reaches the slot sends nothing either.
    if (doublePress)
        QVERIFY(QMetaObject::invokeMethod(dialog.get(), "sureButtonClick"));
    // One message even after a double press; a second send would have added its own.
    QTRY_COMPARE_WITH_TIMEOUT(messages.texts, QStringList{message}, 15000);
    QCOMPARE(server.requestCount(kSendRoute), sends);

    if (message != key("发送成功！")) {
        // Nothing went, or it failed: the dialog stays for another try.
        QVERIFY(dialog->isVisible());
        // Enabled again, so the user can retry without opening a new dialog.
        QCOMPARE(sure->isEnabled(), true);
        QCOMPARE(namesIn(_targetCircleId, targetId), before);
        return;
    }
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    const QStringList after = namesIn(_targetCircleId, targetId);
    for (const QString &name : names)
        QVERIFY2(after.contains(name), qPrintable(name));
    // The circle's root goes out as an empty target; files and folders each in their list.
    const QMap<QString, QString> body = lastSendBody();
    // The default "(none)" is used only when the field is missing, so a missing field is told
    // apart from one that is present but empty.
    QCOMPARE(body.value(key("to_parent_folder_id"), key("(none)")), intoSubfolder ? _subfolderId : QString());
    QCOMPARE(body.value(key("circle_id")), _targetCircleId);
    // Ids in the order of the items, joined by commas. With no file among the items the field is
    // still sent, but empty.
    QCOMPARE(body.value(key("send_file_ids"), key("(none)")), fileIds.join(QLatin1Char(',')));
    QCOMPARE(body.value(key("send_folder_ids"), key("(none)")), folderIds.join(QLatin1Char(',')));
}

void TestSendToCircleDisk::registration()
{
    // Exactly what the file manager's "send" command hands to the registry.
    const QStringList rids{key("7"), QString()};
    // The second item has no id, like something not synced yet, and is passed on all the same.
    const QStringList paths{key("\\a\\b.txt"), key("\\新建")};
    QStringList seenIds;
    QStringList seenPaths;
    QSize seenSize;
    QString seenTitle;
    // Answers the modal dialog from the callback, which reads its values while it is open; without
    // it run() would wait for a user.
    DialogAutoAnswer::Scope answer([&](QDialog *dialog) {
        // Another kind of dialog would leave the recorded values empty, and the comparisons below
        // would fail.
        if (auto *send = qobject_cast<SendToCircleDiskDialog *>(dialog)) {
            seenIds = send->itemIds();
            seenPaths = send->itemPaths();
            seenSize = send->size();
            seenTitle = send->windowTitle();
        }
        return int(QDialog::Rejected);
    });
    // True means that the registry knew the window and ran it, even though the dialog was
    // rejected.
    QVERIFY(WindowRegistry::run(key("SendToCircleDiskDialog"), {{key("rids"), rids}, {key("paths"), paths}}));
    // The empty id has to survive in its place, because ids and paths are matched by position.
    QCOMPARE(seenIds, rids);
    QCOMPARE(seenPaths, paths);
    QCOMPARE(seenSize, QSize(626, 485));
    QCOMPARE(seenTitle, key("发送到"));
}

QTEST_MAIN(TestSendToCircleDisk)
#include "tst_sendtocircledisk.moc"
