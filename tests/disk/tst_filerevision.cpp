/*
 * Exercises the version-history dialog and its model against two servers: one stores real files
 * with their versions, the other gives canned replies and records what reaches it. Tests of stored
 * content add a file with several versions to the first; tests of button states and exact requests
 * point the app at the second. A dialog test opens the dialog, plays table steps, lets scripted
 * answers meet the boxes, then checks what was shown and sent. Spies are set up before the step
 * whose signal they await. Queues and engines live on a test's stack, so the session must let go
 * of them before the test returns.
 */
#include "AppPaths.h"
#include "DialogAutoAnswer.h"
#include "DiskTestKit.h"
#include "DiskWindows.h"
#include "FileDialogChoice.h"
#include "FileRevisionDialog.h"
#include "FileRevisionModel.h"
#include "FileTransferTask.h"
#include "FileTransferTaskQueue.h"
#include "FormatHelpers.h"
#include "FrameLook.h"
#include "ItemDataRoles.h"
#include "MetaTypes.h"
#include "ServerFolderModifier.h"
#include "SyncEngine.h"
#include "SyncFolderFixture.h"
#include "TestHttpServer.h"
#include "WindowRegistry.h"

#include <QCryptographicHash>
#include <QFileDialog>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Reads the literal as UTF-8, because the expected texts and file names below are partly Chinese.
QString key(const char *name)
{
    return QString::fromUtf8(name);
}

// Plays the user of the dialog: answers each message box in turn (1 yes or OK, 0 no; 1 once
// the list is used up) and the folder chooser with a folder (an empty one cancels it), and
// notes what it was shown, in order: "box <text>" or "chooser".
class UserAnswers
{
public:
    // The scope's callback holds this pointer, so the object must stay in place while a dialog may
    // open. With the default arguments each box is answered 1 and each folder chooser is
    // cancelled.
    explicit UserAnswers(const QList<int> &answers = {}, const QString &folder = QString())
        : _answers(answers)
        , _folder(folder)
        , _scope([this](QDialog *dialog) { return answer(dialog); })
    {
    }

    QStringList seen;

private:
    // Runs once for each dialog that opens while the scope lives. The value returned is the
    // dialog's result: 1 and 0 equal QDialog::Accepted and QDialog::Rejected.
    int answer(QDialog *dialog)
    {
        // Checked first because a file chooser is a QDialog too. It takes nothing from the answer
        // list, so the list counts message boxes only.
        if (auto *chooser = qobject_cast<QFileDialog *>(dialog)) {
            seen << key("chooser");
            if (_folder.isEmpty())
                return QDialog::Rejected;
            // Rejected is returned after a choice as well as on a cancel, so what tells the two
            // apart is what this helper does to the chooser, not the result code.
            gTestChooseInFileDialog(chooser, _folder);
            return QDialog::Rejected;
        }
        QString text;
        // The message is recognised by being selectable with the mouse. If several labels are, the
        // last one found wins; if none is, the entry is just "box " with no text.
        for (QLabel *label : dialog->findChildren<QLabel *>()) {
            if (label->textInteractionFlags() & Qt::TextSelectableByMouse)
                text = label->text();
        }
        seen << key("box ") + text;
        // Each box uses up one answer, so with the list {0} the first box gets 0 and a second box
        // would get 1.
        return _answers.isEmpty() ? 1 : _answers.takeFirst();
    }

    QList<int> _answers; // the answerer is copied for each box: its state lives here
    QString _folder;
    // Declared last so that it is built after the answers, the folder and the notes its callback
    // uses, and is destroyed before them.
    DialogAutoAnswer::Scope _scope;
};

QTableView *viewOf(FileRevisionDialog *dialog)
{
    // Widgets are found by object name, here and in the two helpers below, so a widget renamed in
    // the dialog has to be renamed here as well.
    return dialog->findChild<QTableView *>(key("_historyDetailView"));
}

QPushButton *buttonOf(FileRevisionDialog *dialog, const char *name)
{
    return dialog->findChild<QPushButton *>(key(name));
}

QString labelOf(FileRevisionDialog *dialog)
{
    return dialog->findChild<QLabel *>(key("_label"))->text();
}

// The enabled buttons, e.g. "restore download delete"; "" when none.
QString enabledButtons(FileRevisionDialog *dialog)
{
    QStringList enabled;
    if (buttonOf(dialog, "_restoreButton")->isEnabled())
        enabled << key("restore");
    if (buttonOf(dialog, "_downloadButton")->isEnabled())
        enabled << key("download");
    if (buttonOf(dialog, "_deleteButton")->isEnabled())
        enabled << key("delete");
    return enabled.join(QLatin1Char(' '));
}

// What a user does to the table: "click N" on row N, "key down", "key up", "focus" (tabs
// into the table).
void act(FileRevisionDialog *dialog, const QStringList &steps)
{
    QTableView *view = viewOf(dialog);
    for (const QString &step : steps) {
        if (step == key("focus")) {
            // A widget has the keyboard focus only while its window is the active one, so the
            // dialog is activated before the table is asked to take focus.
            QApplication::setActiveWindow(dialog);
            view->clearFocus(); // it may have taken the focus before its rows came
            view->setFocus(Qt::TabFocusReason);
            // The focus can arrive later, hence the polling. On a timeout this macro returns from
            // act only; the calling test goes on to its own checks.
            QTRY_VERIFY(view->hasFocus());
        } else if (step.startsWith(key("click "))) {
            // Six characters are skipped to reach the number: "click 2" gives row 2. Column 1
            // holds the file name.
            const QModelIndex index = view->model()->index(step.mid(6).toInt(), 1);
            // An item view takes mouse events on its viewport, and visualRect is in viewport
            // coordinates, so the click goes there and not to the view itself.
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        } else {
            // Any step that is not "focus", "click N" or "key up" is played as the Down key.
            QTest::keyClick(view, step == key("key up") ? Qt::Key_Up : Qt::Key_Down);
        }
    }
}

QString md5Of(const QByteArray &content)
{
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
}

// One entry of a canned list reply. Only the version and the size vary; name, type and time are
// fixed, so tests that use it tell rows apart by version. The version is a string, which lets a
// test serve an entry with an empty one.
QVariantMap version(const QString &fileVersion, qint64 size)
{
    return {{key("name"), key("plan")},     {key("ext_type"), key("txt")},
            {key("size"), size},            {key("created_timestamp"), key("2024-05-06 07:08:09")},
            {key("file_version"), fileVersion}};
}

} // namespace

// The version history of a cloud file against the stand-in server: what the list shows, which
// buttons each current row offers, what each action sends and what it leaves on the server,
// and how failures end. Boxes and the folder chooser are answered through the dialog seam.
class TestFileRevision : public QObject, protected DiskTestKit
{
    Q_OBJECT
private slots:
    // QtTest calls initTestCase and cleanupTestCase once, but init and cleanup around each data
    // row, so each row starts with a new fixture. A slot with the suffix _data supplies the rows
    // of the test it is named after.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void modelShowsVersions_data();
    void modelShowsVersions();
    void buttonsFollowCurrentRow_data();
    void buttonsFollowCurrentRow();
    void requestPaths_data();
    void requestPaths();
    void nothingSentWithoutAConfirmedOlderVersion_data();
    void nothingSentWithoutAConfirmedOlderVersion();
    void downloadWithoutChoice_data();
    void downloadWithoutChoice();
    void downloadQueuesTheChosenVersion_data();
    void downloadQueuesTheChosenVersion();
    void restoreStartsSyncOrUpdatesThumb_data();
    void restoreStartsSyncOrUpdatesThumb();
    void deleteLeavesFileAndOtherVersions_data();
    void deleteLeavesFileAndOtherVersions();
    void failedListClosesAfterBox();
    void failedActionKeepsOpen();
    void registryOpensVersionDialog();

private:
    QString ownDiskId();
    // The circle the demo user edits in, made for the test: its id and its top folder's id.
    QPair<QString, QString> editableCircle();
    // Whether the folder (of the own disk for circle id "-1") still lists the file.
    bool folderHolds(const QString &circleId, const QString &folderId, const QString &fileId);
    // The version numbers the server keeps for the file, oldest first.
    QList<int> serverVersions(const QString &fileId);
    // A dialog on the file, shown, with its first list loaded.
    std::unique_ptr<FileRevisionDialog> openDialog(const QString &fileId, int kind = 0,
                                                   const QString &circleId = key("-1"));
    // The stand-in wire server answers the list of file 77 with these versions, oldest first.
    void serveListOnTheWire(const QVariantList &versions);
    // What reached the wire server, as "VERB target", {uid} for the user's id.
    QStringList wireRequests() const;

    // Replaced in init and freed in cleanup. Tests reach the session through it to install a
    // transfer queue or a sync engine.
    std::unique_ptr<SyncFolderFixture> _sync;
    // Lives as long as the test object and is not cleared between tests, so its list of requests
    // grows. Tests that compare requests note the count first and look only at what came after.
    TestHttpServer _wire;
};

void TestFileRevision::initTestCase()
{
    gAppInstallFonts();
    gAppRegisterMetaTypes();
    // QSignalSpy and queued connections can carry only argument types that the meta-type system
    // knows.
    qRegisterMetaType<FileRevisionClient::Action>();
    QString error;
    // A failure in this function makes QtTest skip all the tests, which is right because none can
    // run without the servers.
    QVERIFY2(_server.start(&error), qPrintable(error));
    QVERIFY(_wire.listen());
}

void TestFileRevision::init()
{
    beginTest();
    _sync = std::make_unique<SyncFolderFixture>();
    QVERIFY(_sync->isValid());
    QVERIFY(_sync->signInAsDemoAccount(_server.host()));
    // Done last, so that requests made while signing in are not counted. failedActionKeepsOpen
    // relies on this when it expects exactly one list request.
    QVERIFY(_server.resetRequestCounts());
}

void TestFileRevision::cleanup()
{
    // Taken down in the reverse order of init: the fixture goes before endTest closes what
    // beginTest opened.
    _sync.reset();
    endTest();
}

void TestFileRevision::cleanupTestCase()
{
    _server.stop();
}

QString TestFileRevision::ownDiskId()
{
    return ServerFolderModifier(_server, uid()).syncDiskId();
}

QPair<QString, QString> TestFileRevision::editableCircle()
{
    const QVariantList members{QVariantMap{{key("user_id"), uid()}, {key("permission"), key("edit")}}};
    const QVariantMap circle = _server.admin(key("circle"), {{key("name"), key("版本圈")}, {key("members"), members}});
    // Same shape as the pair the tests build for the own disk, {"-1", ownDiskId()}, so one code
    // path serves both cases. A reply without these keys gives two empty strings.
    return {circle.value(key("circle_id")).toString(), circle.value(key("folder_id")).toString()};
}

bool TestFileRevision::folderHolds(const QString &circleId, const QString &folderId, const QString &fileId)
{
    // The two replies differ in shape: the own disk nests its listing under "my_disk", while a
    // circle's listing is the reply itself. After this step both have "files" at the top. The
    // circle request asks for a page of 100, so the search covers no more than that page.
    const QVariantMap listing =
        circleId == key("-1")
            ? signedGet(QStringLiteral("/pda/%1/my_disk/%2?get_sync_type=2").arg(uid(), folderId))
                  .value(key("my_disk"))
                  .toMap()
            : signedGet(QStringLiteral("/pda/%1/circle/%2/folder/%3?get_type=1&order_id=-1&page_size=100")
                            .arg(uid(), circleId, folderId));
    for (const QVariant &file : listing.value(key("files")).toList()) {
        if (file.toMap().value(key("id")).toString() == fileId)
            return true;
    }
    return false;
}

QList<int> TestFileRevision::serverVersions(const QString &fileId)
{
    QList<int> versions;
    // The empty file_version asks for the list of versions, the same request the dialog's model
    // sends. Asking directly checks the server's state without trusting what the dialog shows. The
    // order of the reply is kept.
    const QVariantList files =
        signedGet(QStringLiteral("/pda/%1/file/%2?file_version=").arg(uid(), fileId)).value(key("files")).toList();
    for (const QVariant &file : files)
        versions << file.toMap().value(key("file_version")).toInt();
    return versions;
}

// Returns null if the list does not load in time, so callers must verify the pointer before using
// it. The dialog is destroyed with the returned pointer.
std::unique_ptr<FileRevisionDialog> TestFileRevision::openDialog(const QString &fileId, int kind,
                                                                 const QString &circleId)
{
    auto dialog = std::make_unique<FileRevisionDialog>(fileId, kind);
    dialog->setCircleId(circleId);
    // Connected before show, so that a load which ends while the dialog is being shown is still
    // recorded.
    QSignalSpy loaded(dialog->model(), &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    dialog->show();
    // wait reports only signals that come after it starts. The second test accepts a load that was
    // already recorded, so null means that none was seen at all.
    if (!loaded.wait(20000) && loaded.isEmpty())
        return nullptr;
    return dialog;
}

// Has to run before the dialog is opened, since it also switches the app to the wire server; a
// dialog opened earlier would have asked the other one.
void TestFileRevision::serveListOnTheWire(const QVariantList &versions)
{
    const QVariantMap reply{{key("result"), 200}, {key("files"), versions}};
    _wire.setResponse(QStringLiteral("/pda/%1/file/77").arg(uid()).toUtf8(),
                      CannedResponse::json(QJsonDocument::fromVariant(reply).toJson(QJsonDocument::Compact)));
    // Requests that have no reply of their own get a bare success, which is what lets a restore go
    // through without a real file behind it.
    _wire.setDefaultResponse(CannedResponse::json("{\"result\":200}"));
    gAppSetServerHost(_wire.host());
}

QStringList TestFileRevision::wireRequests() const
{
    QStringList requests;
    // The target includes the query string, so versions and revisions can be compared too.
    // Replacing the user's id lets the expected requests be fixed strings in the data rows.
    for (const CapturedRequest &request : _wire.requests())
        requests << QString::fromUtf8(request.method + ' ' + request.target).replace(uid(), key("{uid}"));
    return requests;
}

void TestFileRevision::modelShowsVersions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<QByteArray>>("contents");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("shownName");
    QTest::addColumn<QString>("shownVersion");
    QTest::addColumn<int>("version");

    // Contents are listed oldest first, while the table shows the newest first: with three
    // versions, row 1 is version 2. The three sizes differ, so the size column shows whether a row
    // holds the right version. Row 0 shows a label for the current version instead of its number,
    // though the version role still gives 3.
    const QList<QByteArray> three{QByteArray(5, 'a'), QByteArray(1500, 'b'), QByteArray(3000, 'c')};
    QTest::newRow("current version first") << "周报.txt" << three << 0 << "周报.txt" << "当前版本" << 3;
    QTest::newRow("older version") << "周报.txt" << three << 1 << "周报.txt" << "2" << 2;
    QTest::newRow("oldest version last") << "周报.txt" << three << 2 << "周报.txt" << "1" << 1;
    QTest::newRow("name without extension, one version")
        << "README" << QList<QByteArray>{"readme\n"} << 0 << "README" << "当前版本" << 1;
}

void TestFileRevision::modelShowsVersions()
{
    QFETCH(QString, name);
    QFETCH(QList<QByteArray>, contents);
    QFETCH(int, row);
    QFETCH(QString, shownName);
    QFETCH(QString, shownVersion);
    QFETCH(int, version);

    const QString fileId = _server.addFileWithVersions(ownDiskId(), name, contents);
    QVERIFY(!fileId.isEmpty());
    FileRevisionModel model(fileId);
    QVERIFY(loadAndWait(model));
    QCOMPARE(model.rowCount(), contents.size());
    QCOMPARE(model.columnCount(), 5);

    // Versions count from 1 and the list from 0, so version 2 is contents.at(1), the one of 1500
    // bytes. The server's list is also oldest first, so the same index finds its record.
    const QByteArray content = contents.at(version - 1);
    const QVariantMap record = signedGet(QStringLiteral("/pda/%1/file/%2?file_version=").arg(uid(), fileId))
                                   .value(key("files"))
                                   .toList()
                                   .at(version - 1)
                                   .toMap();
    auto cell = [&](int column, int role = Qt::DisplayRole) { return model.index(row, column).data(role); };
    // The decoration is the file's extension as text, not an icon, and is empty for a name without
    // a dot. Column 0 carries nothing else, hence the empty text in the next check.
    QCOMPARE(cell(0, Qt::DecorationRole).toString(), name.contains(QLatin1Char('.')) ? key("txt") : QString());
    QCOMPARE(cell(0).toString(), QString());
    QCOMPARE(cell(1).toString(), shownName);
    QCOMPARE(cell(1, Qt::ToolTipRole).toString(), shownName);
    QCOMPARE(cell(2).toString(), gAppFormatFileSize(content.size(), true, 2));
    // The time is set by the server when the version is added, so it is compared with the server's
    // own record.
    QCOMPARE(cell(3).toString(), record.value(key("created_timestamp")).toString());
    QCOMPARE(cell(4).toString(), shownVersion);
    for (int column = 0; column < 5; ++column) {
        // In Qt's flags 129 is AlignLeft (1) plus AlignVCenter (128), used for the name; 132 is
        // AlignHCenter (4) plus AlignVCenter, used for the other columns.
        QCOMPARE(cell(column, Qt::TextAlignmentRole).toInt(), column == 1 ? 129 : 132);
        // The size and version roles answer in each of the five columns, so code holding any index
        // of a row can read them without moving to a certain column.
        QCOMPARE(cell(column, ItemDataRole::CloudSize).toLongLong(), qint64(content.size()));
        QCOMPARE(cell(column, ItemDataRole::CloudVersion).toInt(), version);
        QVERIFY(!cell(column, Qt::UserRole).isValid());
    }
    // One row past the end, such as row 3 of three versions, must yield no data.
    QVERIFY(!model.index(contents.size(), 1).data().isValid());

    QStringList headers;
    for (int section = 0; section < 5; ++section) {
        headers << model.headerData(section, Qt::Horizontal).toString();
        QCOMPARE(model.headerData(section, Qt::Vertical, Qt::TextAlignmentRole).toInt(), section == 1 ? 129 : 132);
    }
    QCOMPARE(headers, (QStringList{QString(), key("文件名"), key("大小"), key("更新时间"), key("版本")}));
}

void TestFileRevision::buttonsFollowCurrentRow_data()
{
    QTest::addColumn<int>("versions");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("enabled");

    // An older version offers all three actions. The current one, in row 0, can only be
    // downloaded, even when it is the sole version.
    const QString all = key("restore download delete");
    const QString download = key("download");
    QTest::newRow("nothing chosen") << 3 << QStringList() << QString();
    QTest::newRow("click: current version") << 3 << QStringList{"click 0"} << download;
    QTest::newRow("click: older version") << 3 << QStringList{"click 1"} << all;
    QTest::newRow("click: older, then current") << 3 << QStringList{"click 2", "click 0"} << download;
    // With no current row yet, the first Down key lands on row 0 and not on row 1.
    QTest::newRow("keyboard: first row") << 3 << QStringList{"key down"} << download;
    QTest::newRow("keyboard: down to an older version") << 3 << QStringList{"click 0", "key down"} << all;
    QTest::newRow("keyboard: up to the current version") << 3 << QStringList{"click 1", "key up"} << download;
    // The table makes its first row current as it takes the focus: it is shown selected.
    QTest::newRow("focus: first row") << 3 << QStringList{"focus"} << download;
    QTest::newRow("one version: click") << 1 << QStringList{"click 0"} << download;
    // The second key press has nowhere to go, so row 0 stays current and the buttons stay as they
    // were.
    QTest::newRow("one version: keyboard") << 1 << QStringList{"key down", "key down"} << download;
}

void TestFileRevision::buttonsFollowCurrentRow()
{
    QFETCH(int, versions);
    QFETCH(QStringList, steps);
    QFETCH(QString, enabled);

    // Built oldest first, as the server sends it: three versions give "1", "2", "3" with sizes
    // 100, 200, 300, and the table then shows "3" in row 0.
    QVariantList list;
    for (int i = 1; i <= versions; ++i)
        list << version(QString::number(i), i * 100);
    serveListOnTheWire(list);
    const auto dialog = openDialog(key("77"));
    QVERIFY(dialog);
    // Loading the list must not choose a row by itself; the buttons come on only with the user's
    // steps.
    QCOMPARE(enabledButtons(dialog.get()), QString());
    act(dialog.get(), steps);
    QCOMPARE(enabledButtons(dialog.get()), enabled);
    // The buttons act on the row shown selected, and on no other.
    QTableView *view = viewOf(dialog.get());
    QList<int> selected;
    for (const QModelIndex &row : view->selectionModel()->selectedRows())
        selected << row.row();
    QCOMPARE(selected, view->currentIndex().isValid() ? QList<int>{view->currentIndex().row()} : QList<int>());
}

void TestFileRevision::requestPaths_data()
{
    QTest::addColumn<bool>("restore");
    QTest::addColumn<QString>("circleId");
    QTest::addColumn<int>("storedRevision"); // -1: none stored
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("success");

    // Three versions are served and row 1 is clicked, so each request names file_version=2. The
    // revision is the stored number, 17 here, or 0 when none is stored. A circle's id appears in
    // the path of a delete but not in that of a restore.
    QTest::newRow("restore, own disk") << true << "-1" << 17 << "PUT /pda/{uid}/file/77/recover?revision=17&file_version=2"
                                       << "box 恢复版本成功";
    QTest::newRow("restore, circle: no circle in the path")
        << true << "c5" << -1 << "PUT /pda/{uid}/file/77/circle_file_recover?revision=0&file_version=2"
        << "box 恢复版本成功";
    QTest::newRow("delete, own disk") << false << "-1" << -1 << "DELETE /pda/{uid}/file/77?revision=0&file_version=2"
                                      << "box 删除版本成功";
    QTest::newRow("delete, circle") << false << "c5" << 17
                                    << "DELETE /pda/{uid}/circle/c5/file/77?revision=17&file_version=2"
                                    << "box 删除版本成功";
}

void TestFileRevision::requestPaths()
{
    QFETCH(bool, restore);
    QFETCH(QString, circleId);
    QFETCH(int, storedRevision);
    QFETCH(QString, request);
    QFETCH(QString, success);

    // Written before the dialog exists, so the value is in place when the request is built. A
    // negative number stores nothing.
    if (storedRevision >= 0)
        QSettings(gAppUserOptionsPath(), QSettings::IniFormat).setValue(key("app/revision"), storedRevision);
    serveListOnTheWire({version(key("1"), 10), version(key("2"), 20), version(key("3"), 30)});
    const int before = _wire.requestCount();
    const auto dialog = openDialog(key("77"), 0, circleId);
    QVERIFY(dialog);
    // Created after the first load has ended, so the wait below can be satisfied only by the
    // reload that follows the action.
    QSignalSpy reloaded(dialog->model(), &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    UserAnswers user;
    act(dialog.get(), {key("click 1")});
    QTest::mouseClick(buttonOf(dialog.get(), restore ? "_restoreButton" : "_deleteButton"), Qt::LeftButton);
    QVERIFY(reloaded.wait(20000));

    const QString list = key("GET /pda/{uid}/file/77?file_version=");
    // The whole exchange, in order: the first list, the action once, and the list again.
    QCOMPARE(wireRequests().mid(before), (QStringList{list, request, list}));
    QCOMPARE(user.seen,
             (QStringList{restore ? key("box 是否恢复此版本") : key("box 是否删除此版本"), success}));
}

void TestFileRevision::nothingSentWithoutAConfirmedOlderVersion_data()
{
    QTest::addColumn<bool>("restore");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QStringList>("seen");

    const QString askRestore = key("box 是否恢复此版本");
    const QString askDelete = key("box 是否删除此版本");
    const QString choose = key("box 请选择文件版本。");
    const QList<int> yes{1};
    QTest::newRow("restore declined") << true << QStringList{"click 1"} << QList<int>{0} << QStringList{askRestore};
    QTest::newRow("delete declined") << false << QStringList{"click 1"} << QList<int>{0} << QStringList{askDelete};
    // No current row: the question comes first, then the request to choose.
    QTest::newRow("restore, no row") << true << QStringList() << yes << QStringList{askRestore, choose};
    QTest::newRow("delete, no row") << false << QStringList() << yes << QStringList{askDelete, choose};
    // The test serves the entry with the empty version first, that is as the oldest, so it ends up
    // in the last row, row 2. A row without a version is treated like no row: the question, then
    // the request to choose.
    QTest::newRow("restore, row without a version") << true << QStringList{"click 2"} << yes
                                                    << QStringList{askRestore, choose};
    QTest::newRow("delete, row without a version") << false << QStringList{"click 2"} << yes
                                                   << QStringList{askDelete, choose};
    // The delete button is off for the current version; its slot refuses it all the same.
    QTest::newRow("delete, current version") << false << QStringList{"click 0"} << yes << QStringList{askDelete};
}

void TestFileRevision::nothingSentWithoutAConfirmedOlderVersion()
{
    QFETCH(bool, restore);
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, seen);

    serveListOnTheWire({version(QString(), 10), version(key("2"), 20), version(key("3"), 30)});
    const int before = _wire.requestCount();
    const auto dialog = openDialog(key("77"));
    QVERIFY(dialog);
    act(dialog.get(), steps);
    // Set up after the steps, so the notes hold only boxes raised by the action itself.
    UserAnswers user(answers);
    // The slots are called directly because a button that is disabled ignores clicks, and several
    // of these rows leave it disabled.
    if (restore)
        dialog->restoreRevision();
    else
        dialog->deleteRevision();
    QCOMPARE(user.seen, seen);

    // A list asked for afterwards comes back behind anything the action might have sent.
    QSignalSpy reloaded(dialog->model(), &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    dialog->model()->load(4, false);
    QVERIFY(reloaded.wait(20000));
    const QString list = key("GET /pda/{uid}/file/77?file_version=");
    // Two list requests and nothing between them: one from opening the dialog, one from the load
    // above. A restore or delete would show up as a third entry.
    QCOMPARE(wireRequests().mid(before), (QStringList{list, list}));
    QVERIFY(dialog->isVisible());
}

void TestFileRevision::downloadWithoutChoice_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("seen");

    // A download asks no question first: without a row the request to choose comes at once and the
    // chooser never opens.
    QTest::newRow("no row") << QStringList() << QStringList{"box 请选择文件版本。"};
    QTest::newRow("folder choice declined") << QStringList{"click 1"} << QStringList{"chooser"};
}

void TestFileRevision::downloadWithoutChoice()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, seen);

    FileTransferTaskQueue queue(false);
    // The session is given the address of a local queue, so it is set back to null at the end,
    // before the queue is destroyed.
    _sync->session().setTransferTaskQueue(&queue);
    serveListOnTheWire({version(key("1"), 10), version(key("2"), 20)});
    const auto dialog = openDialog(key("77"));
    QVERIFY(dialog);
    act(dialog.get(), steps);
    UserAnswers user; // the chooser is cancelled
    dialog->downloadRevision();
    // After a cancelled chooser the list ends there: the box saying that the file was added to the
    // queue must not appear.
    QCOMPARE(user.seen, seen);
    _sync->session().setTransferTaskQueue(nullptr);
}

void TestFileRevision::downloadQueuesTheChosenVersion_data()
{
    QTest::addColumn<bool>("inCircle");
    QTest::newRow("own disk") << false;
    QTest::newRow("circle") << true;
}

void TestFileRevision::downloadQueuesTheChosenVersion()
{
    QFETCH(bool, inCircle);

    // The texts differ, so the hash of the downloaded file tells which version arrived. Row 1 of
    // three is version 2, which is contents.at(1).
    const QList<QByteArray> contents{"first version\n", "second version, longer\n", "third\n"};
    const QPair<QString, QString> circle = inCircle ? editableCircle() : qMakePair(key("-1"), ownDiskId());
    const QString fileId = _server.addFileWithVersions(circle.second, key("计划.txt"), contents);
    QVERIFY(!fileId.isEmpty());
    FileTransferTaskQueue queue(true);
    _sync->session().setTransferTaskQueue(&queue);
    // Listening before the click, so that a quick transfer cannot finish unseen.
    QSignalSpy finished(&queue, &FileTransferTaskQueue::downloadFinish);
    QTemporaryDir downloads;
    const QString folder = downloads.filePath(key("下载"));
    QVERIFY(QDir().mkpath(folder));

    const auto dialog = openDialog(fileId, 0, circle.first);
    QVERIFY(dialog);
    act(dialog.get(), {key("click 1")});
    // An empty answer list accepts the box that follows; the folder is the chooser's choice.
    UserAnswers user({}, folder);
    QTest::mouseClick(buttonOf(dialog.get(), "_downloadButton"), Qt::LeftButton);
    // Both entries are there as soon as the click returns, before the transfer is waited for.
    QCOMPARE(user.seen, (QStringList{"chooser", "box 文件已添加到上传/下载队列。"}));

    QVERIFY(finished.wait(30000));
    // The signal's first argument is the task itself, and its state separates a completed transfer
    // from one that merely ended.
    const FileTransferTask task = finished.first().first().value<FileTransferTask>();
    QCOMPARE(task.state, int(FileTransferTask::Done));
    // The file arrives under its plain name, with no version in it.
    QFile arrived(folder + key("/计划.txt"));
    QVERIFY(arrived.open(QIODevice::ReadOnly));
    QCOMPARE(md5Of(arrived.readAll()), md5Of(contents.at(1)));
    _sync->session().setTransferTaskQueue(nullptr);
}

void TestFileRevision::restoreStartsSyncOrUpdatesThumb_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("inCircle");
    // The kind decides what follows a successful restore: 0 starts a sync run, 1 emits
    // updateImageFileThumb with the file's id and leaves the engine idle.
    QTest::newRow("side panel or root window: a sync run") << 0 << false;
    QTest::newRow("cloud-disk page: the thumbnail, no run") << 1 << true;
}

void TestFileRevision::restoreStartsSyncOrUpdatesThumb()
{
    QFETCH(int, kind);
    QFETCH(bool, inCircle);

    const QPair<QString, QString> circle = inCircle ? editableCircle() : qMakePair(key("-1"), ownDiskId());
    const QString fileId = _server.addFileWithVersions(circle.second, key("照片.png"), {"old picture", "new picture"});
    QVERIFY(!fileId.isEmpty());
    SyncEngine engine(_sync->syncDir());
    _sync->session().setSyncEngine(&engine);
    // Counts the sync runs the restore sets off. It has to exist before the button is clicked, as
    // do the two spies below.
    QSignalSpy runs(&engine, &SyncEngine::startSearch);

    const auto dialog = openDialog(fileId, kind, circle.first);
    QVERIFY(dialog);
    QSignalSpy thumbs(dialog.get(), &FileRevisionDialog::updateImageFileThumb);
    QSignalSpy reloaded(dialog->model(), &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    UserAnswers user;
    // With two versions, row 1 is version 1, the old picture. Restoring it adds version 3 and
    // leaves 1 and 2 in place.
    act(dialog.get(), {key("click 1")});
    QTest::mouseClick(buttonOf(dialog.get(), "_restoreButton"), Qt::LeftButton);
    QVERIFY(reloaded.wait(20000));
    QCOMPARE(user.seen, (QStringList{"box 是否恢复此版本", "box 恢复版本成功"}));
    // The old content is the newest version now, and the list shows it.
    QCOMPARE(serverVersions(fileId), (QList<int>{1, 2, 3}));
    QCOMPARE(labelOf(dialog.get()), key("共有 3 条记录"));
    // The reload drops the current row, so the buttons are off again until the user chooses one.
    QCOMPARE(enabledButtons(dialog.get()), QString());

    if (kind == 0) {
        // The run may start after the list has come back, so it is polled for. At least one is
        // asked for, as more may follow.
        QTRY_VERIFY_WITH_TIMEOUT(runs.count() >= 1, 20000);
        QCOMPARE(thumbs.count(), 0);
    } else {
        QCOMPARE(thumbs.count(), 1);
        QCOMPARE(thumbs.first().first().toString(), fileId);
        QCOMPARE(engine.state(), SyncEngine::Idle);
        QCOMPARE(runs.count(), 0);
    }
    // Stopped and taken out of the session before the engine, a local object, is destroyed.
    engine.stopSyncing(false);
    _sync->session().setSyncEngine(nullptr);
}

void TestFileRevision::deleteLeavesFileAndOtherVersions_data()
{
    QTest::addColumn<bool>("inCircle");
    QTest::newRow("own disk") << false;
    QTest::newRow("circle") << true;
}

void TestFileRevision::deleteLeavesFileAndOtherVersions()
{
    QFETCH(bool, inCircle);

    const QPair<QString, QString> circle = inCircle ? editableCircle() : qMakePair(key("-1"), ownDiskId());
    const QString fileId = _server.addFileWithVersions(circle.second, key("合同.docx"), {"v1", "v2", "v3"});
    QVERIFY(!fileId.isEmpty());
    // Checked before the delete as well, so the same check at the end shows that the file stayed
    // and not just that the lookup works.
    QVERIFY(folderHolds(circle.first, circle.second, fileId));
    const auto dialog = openDialog(fileId, 0, circle.first);
    QVERIFY(dialog);
    QCOMPARE(labelOf(dialog.get()), key("共有 3 条记录"));
    QSignalSpy reloaded(dialog->model(), &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    UserAnswers user;
    act(dialog.get(), {key("click 1")});
    QTest::mouseClick(buttonOf(dialog.get(), "_deleteButton"), Qt::LeftButton);
    QVERIFY(reloaded.wait(20000));
    QCOMPARE(user.seen, (QStringList{"box 是否删除此版本", "box 删除版本成功"}));
    QCOMPARE(labelOf(dialog.get()), key("共有 2 条记录"));
    // The remaining versions keep their numbers: deleting row 1 of 3, 2, 1 removes version 2 and
    // leaves 1 and 3.
    QCOMPARE(serverVersions(fileId), (QList<int>{1, 3}));
    // The table closes the gap, so row 1 now shows version 1 in the version column.
    QCOMPARE(dialog->model()->index(1, 4).data().toString(), key("1"));
    QVERIFY(folderHolds(circle.first, circle.second, fileId));
}

void TestFileRevision::failedListClosesAfterBox()
{
    const QString fileId = _server.addFileWithVersions(ownDiskId(), key("清单.txt"), {"a", "b"});
    QVERIFY(!fileId.isEmpty());
    // Set before the dialog opens, since the first list request is the one meant to fail. The
    // reply's own result tells whether the server accepted the fault.
    QVERIFY(_server.admin(key("fault"), {{key("path"), QStringLiteral("/pda/%1/file/%2").arg(uid(), fileId)},
                                         {key("method"), key("GET")},
                                         {key("result"), 500},
                                         {key("message"), key("列表暂时不可用")}})
                .value(key("result"))
                .toInt()
            == 200);
    UserAnswers user;
    // openDialog is not used here: it waits for a finished load, and this load fails.
    FileRevisionDialog dialog(fileId, 0);
    dialog.show();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 20000);
    // The user is shown the message the server sent, and only one box.
    QCOMPARE(user.seen, QStringList{"box 列表暂时不可用"});
}

void TestFileRevision::failedActionKeepsOpen()
{
    const QString fileId = _server.addFileWithVersions(ownDiskId(), key("清单.txt"), {"a", "b"});
    QVERIFY(!fileId.isEmpty());
    const auto dialog = openDialog(fileId);
    QVERIFY(dialog);
    // Set after the list has loaded and only on the recover path, so the list requests still
    // succeed.
    QVERIFY(_server.admin(key("fault"), {{key("path"), QStringLiteral("/pda/%1/file/%2/recover").arg(uid(), fileId)},
                                         {key("result"), 500},
                                         {key("message"), key("恢复暂时不可用")}})
                .value(key("result"))
                .toInt()
            == 200);
    QSignalSpy failed(dialog->findChild<FileRevisionClient *>(), &FileRevisionClient::didFailed);
    UserAnswers user;
    act(dialog.get(), {key("click 1")});
    QTest::mouseClick(buttonOf(dialog.get(), "_restoreButton"), Qt::LeftButton);
    QVERIFY(failed.wait(20000));
    QCOMPARE(user.seen, (QStringList{"box 是否恢复此版本", "box 恢复暂时不可用"}));
    QVERIFY(dialog->isVisible());
    // One request means that a failed restore does not reload the list. This must come before
    // serverVersions, which sends the same request and would raise the count.
    QCOMPARE(_server.requestCount(key("GET /pda/{uid}/file/{id}")), 1);
    // Without a reload the older version stays current, so the user can try again at once.
    QCOMPARE(enabledButtons(dialog.get()), key("restore download delete"));
    QCOMPARE(serverVersions(fileId), (QList<int>{1, 2}));
}

void TestFileRevision::registryOpensVersionDialog()
{
    const QPair<QString, QString> circle = editableCircle();
    const QString fileId = _server.addFileWithVersions(circle.second, key("图纸.dwg"), {"a", "b"});
    QVERIFY(!fileId.isEmpty());
    gAppRegisterDiskWindows();
    QStringList shown;
    // WindowRegistry::run shows the dialog itself, so the test can look at it only from inside
    // this callback, while it is open.
    DialogAutoAnswer::Scope user([&shown](QDialog *window) {
        auto *dialog = qobject_cast<FileRevisionDialog *>(window);
        if (!dialog)
            return 0;
        // What the dialog shows is compared below, listed or not.
        (void)QTest::qWaitFor([dialog] { return dialog->model()->rowCount() == 2; }, 20000);
        // The ids show that the parameters reached the dialog; the name in row 0 shows that it
        // loaded that very file.
        shown << dialog->fileId() << dialog->circleId() << dialog->model()->index(0, 1).data().toString();
        return 0;
    });
    // Succeeds although the callback rejects the dialog: the result says that the window was run,
    // not that it was accepted.
    QVERIFY(WindowRegistry::run(key("FileRevisionDialog"),
                                {{key("rid"), fileId}, {key("kind"), 0}, {key("circleId"), circle.first}}));
    QCOMPARE(shown, (QStringList{fileId, circle.first, key("图纸.dwg")}));
    // Takes the kind out again so that this test's registration does not outlast it.
    WindowRegistry::unregisterKind(key("FileRevisionDialog"));
}

// The class with Q_OBJECT is defined in a .cpp and not in a header, so the file moc makes from it
// has to be included below the class.
QTEST_MAIN(TestFileRevision)
#include "tst_filerevision.moc"
