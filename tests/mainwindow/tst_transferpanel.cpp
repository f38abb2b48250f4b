// The transfer panel of the main window's cloud-disk page, with the demo account signed in
// against a devserver and its transfer queue running: the tabs' counts and their start, pause
// and cancel commands, the finished list, the ends of folder transfers, the panel's slides and
// the routes that open it, and the flights whose arrival starts transfers.
#include "AppSettings.h"
#include "CircleDiskDialog.h"
#include "CircleResourceListModel.h"
#include "CloudDiskView.h"
#include "DemoAccounts.h"
#include "DialogAutoAnswer.h"
#include "DirsAndFilesTransferDown.h"
#include "FileTransferTaskQueue.h"
#include "FileTransferTreeModelV3.h"
#include "FileTransferTreeViewV3.h"
#include "ItemDataRoles.h"
#include "MainWindowTestKit.h"
#include "MainWindowTestSteps.h"
#include "StandInOpener.h"
#include "TitleBar.h"
#include "TitleBarForm.h"
#include "TransferSessionObjects.h"
#include "TrayWindowRoutes.h"
#include "User.h"
#include "UserDatabase.h"
#include "UserManager.h"
#include "WindowRegistry.h"
#include "ui_CloudDiskWidget.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

namespace {

// Part of the /pda/ request paths, both in the listing asked for at the start and in the patterns
// that make the server delay or refuse a request.
const QString kUserId = QString::fromLatin1(DemoAccounts::DemoUserId);
// The key under which WindowRegistry opens the window in openedThroughRegistry.
const QString kMainWindow = QStringLiteral("CircleDiskDialog");
// A folder of my disk with more files than the file list shows at once.
const QString kFullFolder = QStringLiteral("满屏文件");
// Has to exceed what fits in sight in the detail list and in the icon grid: downloadFlightStart
// waits for a scroll range above 0 and would time out with too few files.
constexpr int kFullFolderFiles = 30;

// Asks for the queue at each call instead of keeping a pointer, since it belongs to the login. The
// result can be null, which cleanup() allows for.
FileTransferTaskQueue *queue()
{
    return UserManager::sharedInstance()->transferTaskQueue();
}

// Writes a task straight into the table, past the queue, so no loader works on it and no report
// goes out. A list shows it after its next loadData(). The returned record carries the new id, by
// which the tests find the row again.
FileTransferTask storedTask(int type, int state, const QString &path, const QString &pid = {})
{
    FileTransferTask task;
    task.id = FileTransferTask::newTaskId();
    task.type = type;
    task.state = state;
    task.path = path;
    // Empty for a file with a row of its own. A folder tag such as the one built in
    // openFileLocation puts the file under that folder's row.
    task.pid = pid;
    task.file_size = 10;
    task.created = task.modified = quint32(QDateTime::currentSecsSinceEpoch());
    UserDatabase().insertTransferTask(task);
    return task;
}

// Reads the table and not a list model, so a check through it tells what was saved, whatever the
// window shows.
FileTransferTask storedRow(const QString &id)
{
    return UserDatabase().getTaskById(id);
}

// Goes through the top-level rows and returns the match in column 1, or an invalid index when
// there is none. Files below a folder's row are not visited, but the folder's row can be found by
// its tag.
QModelIndex rowOfTask(const FileTransferTreeModelV3 *model, const QString &taskId)
{
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 1);
        if (index.data(ItemDataRole::TaskIdRole).toString() == taskId)
            return index;
    }
    return {};
}

// Hidden windows count too, as topLevelWidgets() lists them. A second window opened by mistake, or
// one not yet deleted, therefore shows up in the number.
int mainWindowCount()
{
    int count = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        count += qobject_cast<CircleDiskDialog *>(widget) != nullptr;
    return count;
}

// A file of the listing shown, as the download commands select it.
tag_SELECTEDITEM selectedFile(const CircleDiskDialog &window, int row, const QString &localDir)
{
    const QModelIndex index = window._resourceModel->index(row, 0);
    tag_SELECTEDITEM item;
    item.id = index.data(ItemDataRole::CloudItemId).toString();
    // Takes the folder currently shown, the last entry of the path, so the listing has to be
    // loaded and the path must not be empty.
    item.folderId = window._folderIdPath.last();
    item.circleId = QStringLiteral("-1");
    // Trimmed so that spaces around the model's text do not get into the file name.
    item.name = index.data().toString().trimmed();
    item.size = index.data(ItemDataRole::CloudSize).toLongLong();
    item.version = index.data(ItemDataRole::CloudVersion).toUInt();
    item.localDir = localDir;
    item.row = row;
    return item;
}

// The tallest the watched widget has been.
class TallestSeen : public QObject
{
public:
    int tallest = 0;

protected:
    // Keeps the peak and not the latest height, so a slide that overshoots for a moment is noticed
    // even if it ends at the right size. Returning false lets the watched widget handle its events
    // as usual.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            tallest = qMax(tallest, static_cast<QResizeEvent *>(event)->size().height());
        return false;
    }
};

// What the session's queue announced: the newest record of each task.
class QueueReports
{
public:
    // Reports are collected from this point on, so the object has to be made before the transfer
    // starts. It needs a live queue, which initTestCase has checked.
    QueueReports() : _spy(queue(), &FileTransferTaskQueue::stateChanged) {}

    // Reports are replayed in the order they came, and a later one overwrites the earlier one with
    // the same id. The hash gives the tasks back in no fixed order.
    QList<FileTransferTask> tasks()
    {
        QHash<QString, FileTransferTask> newest;
        for (const QList<QVariant> &report : qAsConst(_spy)) {
            const auto task = report.first().value<FileTransferTask>();
            newest.insert(task.id, task);
        }
        return newest.values();
    }
    // The task of that type whose file has that name or that server id, when one came.
    std::optional<FileTransferTask> find(int type, const QString &nameOrRid)
    {
        // The tests look for downloads by server id and for uploads by file name. If two tasks
        // matched, either could be returned, so the names searched for have to be unique within
        // the test.
        for (const FileTransferTask &task : tasks()) {
            if (task.type == type && (QFileInfo(task.path).fileName() == nameOrRid || task.rid == nameOrRid))
                return task;
        }
        return std::nullopt;
    }

private:
    QSignalSpy _spy;
};

} // namespace

// The tests share one server, one sign-in and one folder of local files, while each opens a window
// of its own. They work directly on the window's members and form widgets, so renaming those
// breaks the tests. cleanup() removes the tasks between tests; the folder made in initTestCase
// stays for the whole run.
class TestTransferPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void taskCounts_data();
    void taskCounts();
    void countsFollowReports_data();
    void countsFollowReports();
    void cancelAll_data();
    void cancelAll();
    void finishedRowActivated_data();
    void finishedRowActivated();
    void openFileLocation_data();
    void openFileLocation();
    void folderTransferEnds_data();
    void folderTransferEnds();
    void showAtOnce_data();
    void showAtOnce();
    void slideUpAndDown();
    void dragTipGoesOnPress();
    void openedThroughRegistry_data();
    void openedThroughRegistry();
    void downloadFlightStart_data();
    void downloadFlightStart();
    void downloadFlightKeepsItsItems_data();
    void downloadFlightKeepsItsItems();
    void dropFlightKeepsItsFolder();

private:
    // A window on my disk, its listing and its three transfer lists loaded.
    std::unique_ptr<CircleDiskDialog> openLoaded();
    QString file(const QString &name, const QByteArray &content = "vek");

    MainWindowTestKit _kit;
    // Holds the files the tests upload, open or download into. It is deleted with the test object
    // and not between tests, so a file name used twice means the same file.
    QTemporaryDir _local;
};

// Prepares the run once. The session objects are registered before the sign-in, because the queue
// is made per login; registered later, they would leave the check on queue() to fail.
void TestTransferPanel::initTestCase()
{
    // The kit registers only the window: the queue is a per-login object.
    gAppRegisterTransferSessionObjects();
    // QSignalSpy keeps arguments as QVariants, so the record type has to be known to the meta-type
    // system before a spy is made. QueueReports reads the records back from there.
    qRegisterMetaType<FileTransferTask>();
    QVERIFY(_kit.signIn());
    QVERIFY(queue());
    // The id of my disk's top folder is taken indirectly, from the parent_id of the first folder
    // in it. value(0) copes with an empty list and would then leave the id empty.
    const QVariantMap top = _kit.server().signedJson(
        "GET", QStringLiteral("/pda/%1/my_disk/-1?get_sync_type=2").arg(kUserId), {},
        QString::fromLatin1(DemoAccounts::DemoUser), QString::fromLatin1(DemoAccounts::Password));
    const QString myDiskTop = top.value(QStringLiteral("my_disk")).toMap().value(QStringLiteral("folders")).toList()
                                  .value(0).toMap().value(QStringLiteral("parent_id")).toString();
    const QString full = _kit.server().addFolder(myDiskTop, kFullFolder);
    QVERIFY(!full.isEmpty());
    for (int n = 1; n <= kFullFolderFiles; ++n) {
        // Pads the number to two digits, f01.txt to f30.txt, so sorting by name gives the numeric
        // order as well.
        const QString name = QStringLiteral("f%1.txt").arg(n, 2, 10, QLatin1Char('0'));
        QVERIFY(!_kit.server().addFileWithVersions(full, name, {"x"}).isEmpty());
    }
}

// Runs after each test function and each table row, whether it passed or failed. Server faults are
// cleared first, so that a delay or refusal set by one test does not reach the next.
void TestTransferPanel::cleanup()
{
    _kit.server().admin(QStringLiteral("fault/clear"));
    _kit.server().printLogTailIfTestFailed();
    // Every test starts with empty lists.
    if (FileTransferTaskQueue *running = queue())
        running->cancelTasks([](const FileTransferTask &) { return true; });
    // The rows are removed after the queue was told to cancel its tasks: the unfinished ones one
    // by one, the finished ones in a single call.
    UserDatabase database;
    for (const FileTransferTask &task : database.runningTransferTasks())
        database.removeTransferTask(task);
    database.clearFinishedTransferTasks();
}

// Returns null when the window does not open, its listing fails or one of the three lists has not
// reported within 10 seconds. Callers have to check the result before they use it.
std::unique_ptr<CircleDiskDialog> TestTransferPanel::openLoaded()
{
    auto window = _kit.open();
    if (!window)
        return nullptr;
    // The lists load a moment after the window is built.
    QSignalSpy uploads(window->_uploadListModel, &FileTransferTreeModelV3::taskFinished);
    QSignalSpy downloads(window->_downloadListModel, &FileTransferTreeModelV3::taskFinished);
    QSignalSpy finished(window->_finishedListModel, &FileTransferTreeModelV3::taskFinished);
    // The spies already collect while the listing is awaited, so a list that loads sooner is not
    // missed.
    const bool loaded = MainWindowTestKit::waitForListing(*window)
        && QTest::qWaitFor([&] { return !uploads.isEmpty() && !downloads.isEmpty() && !finished.isEmpty(); }, 10000);
    if (!loaded)
        window.reset();
    return window;
}

// Creates the folders in a name such as pics/a.png, replaces a file already there and returns the
// full path, or an empty string when opening or writing fails. The QFile closes as the function
// returns, so the content is written out before the caller uses the path.
QString TestTransferPanel::file(const QString &name, const QByteArray &content)
{
    const QString path = _local.filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size())
        return {};
    return path;
}

// ---- the tabs --------------------------------------------------------------------------

void TestTransferPanel::taskCounts_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<int>("reported");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("startText");

    const int paused = FileTransferTask::Paused;
    const int waiting = FileTransferTask::Waiting;
    const int up = FileTransferTask::Upload;
    const int down = FileTransferTask::Download;
    // A count below 0 is shown as 0, and with nothing to transfer both the start and the cancel
    // button are disabled.
    QTest::newRow("uploads: a count below 0") << up << QList<int>{} << -1 << 0 << "全部开始";
    QTest::newRow("uploads: three paused, none running") << up << QList<int>{paused, paused, paused} << 3 << 3 << "全部开始";
    // One waiting task among paused ones is enough for the button to offer pausing; with paused
    // tasks alone it offers to start them.
    QTest::newRow("uploads: one of three waiting") << up << QList<int>{paused, waiting, paused} << 3 << 3 << "全部暂停";
    QTest::newRow("downloads: one of two waiting") << down << QList<int>{waiting, paused} << 2 << 2 << "全部暂停";
}

// Calls the window's count update directly with a number of the table's choosing, then reads the
// result off the tab, the label, the start and cancel buttons and the transfer list button.
void TestTransferPanel::taskCounts()
{
    QFETCH(int, type);
    QFETCH(QList<int>, states);
    QFETCH(int, reported);
    QFETCH(int, shown);
    QFETCH(QString, startText);

    auto window = openLoaded();
    QVERIFY(window);
    Ui::CloudDiskWidget &ui = *window->_ui;
    // The tasks are stored before the list is loaded. The button's text depends on their states,
    // while the figures shown come from the reported number.
    for (int i = 0; i < states.size(); ++i)
        storedTask(type, states.at(i), _local.filePath(QStringLiteral("count-%1.txt").arg(i)));
    const bool upload = type == FileTransferTask::Upload;
    (upload ? window->_uploadListModel : window->_downloadListModel)->loadData();
    // The other direction's count is part of the transfer list button's.
    (upload ? window->_downloadTaskCount : window->_uploadTaskCount) = 2;
    upload ? window->updateUpTaskCount(reported) : window->updateDownTaskCount(reported);

    QPushButton *tab = upload ? ui._upload_btn : ui._download_btn;
    QLabel *label = upload ? ui._upload_record_label : ui._download_record_label;
    QPushButton *startAll = upload ? ui._start_upload : ui._start_download;
    QPushButton *cancelAll = upload ? ui._cancel_upload : ui._cancel_download;
    QCOMPARE(tab->text(), (upload ? QStringLiteral("正在上传(%1)") : QStringLiteral("正在下载(%1)")).arg(shown));
    QCOMPARE(label->text(), (upload ? QStringLiteral("共有%1个文件在上传") : QStringLiteral("共有%1个文件在下载")).arg(shown));
    QCOMPARE(startAll->text(), startText);
    QCOMPARE(startAll->isEnabled(), shown > 0);
    QCOMPARE(cancelAll->isEnabled(), shown > 0);
    // Adds up both directions. Three uploads reported and the two downloads set above give 5,
    // while a report of -1 counts as 0 and gives 2.
    QCOMPARE(ui._cloud_UpDownListBtn->text(), QStringLiteral("传输列表(%1)").arg(qMax(reported, 0) + 2));
    QVERIFY(ui._cloud_UpDownListBtn->isEnabled());
}

// The tabs count the rows of their lists as the queue's reports change them; a report reads
// no unfinished task from the table, so two stored behind the lists' back stay uncounted.
void TestTransferPanel::countsFollowReports_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("uploads") << int(FileTransferTask::Upload);
    QTest::newRow("downloads") << int(FileTransferTask::Download);
}

// Emits the queue's signal with made-up records, so the order of states is fixed and no transfer
// has to run. After each report the list and the widgets of the tab are checked.
void TestTransferPanel::countsFollowReports()
{
    QFETCH(int, type);
    auto window = openLoaded();
    QVERIFY(window);
    // Were a report to make the window count the table again, the numbers would be two too high
    // from the first step on.
    for (const QString &name : {QStringLiteral("unreported-1.txt"), QStringLiteral("unreported-2.txt")})
        storedTask(type, FileTransferTask::Paused, _local.filePath(name));

    const bool upload = type == FileTransferTask::Upload;
    Ui::CloudDiskWidget &ui = *window->_ui;
    const FileTransferTreeModelV3 *list = upload ? window->_uploadListModel : window->_downloadListModel;
    QHash<QString, FileTransferTask> tasks;
    for (const QString &name : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
        // The reference is used only until the next name is added, since an insertion into the
        // hash may move its entries.
        FileTransferTask &task = tasks[name];
        task.id = FileTransferTask::newTaskId();
        task.type = type;
        task.path = _local.filePath(name + QStringLiteral(".bin"));
        task.file_size = 10;
    }
    // c is a file of a folder transfer, under the folder's row.
    tasks[QStringLiteral("c")].pid = QStringLiteral("%1|r1|folder").arg(FileTransferTask::newTaskId());

    const int waiting = FileTransferTask::Waiting;
    const int running = FileTransferTask::Running;
    const int paused = FileTransferTask::Paused;
    const int failed = FileTransferTask::Failed;
    const int done = FileTransferTask::Done;
    const int cancelled = FileTransferTask::Cancelled;
    // shown is the number of files still listed after the report, and active tells whether some
    // task is waiting or running. A failed or paused task keeps its row, so a failing leaves 2,
    // while c done brings 3 down to 2 and a cancelled empties the list. The steps build on one
    // another and cannot be reordered.
    const struct
    {
        const char *task;
        int state;
        qint64 transferred;
        int shown;
        bool active;
    } steps[] = {{"a", waiting, 0, 1, true},   {"b", paused, 0, 2, true},   {"a", running, 5, 2, true},
                 {"a", failed, 5, 2, false},   {"c", waiting, 0, 3, true},  {"c", running, 3, 3, true},
                 {"c", done, 10, 2, false},    {"b", waiting, 0, 2, true},  {"b", done, 10, 1, false},
                 {"a", waiting, 5, 1, true},   {"a", paused, 5, 1, false},  {"a", cancelled, 5, 0, false}};
    for (const auto &step : steps) {
        // Changes the stored record itself, so a task keeps its id through the steps and the list
        // can tell that the reports concern one task.
        FileTransferTask &task = tasks[QLatin1String(step.task)];
        task.state = step.state;
        task.file_transferred = step.transferred;
        // The checks below do not wait, so the window has to have dealt with the report by the
        // time emit returns.
        emit queue()->stateChanged(task);

        // The steps run in one loop, so a failure message has to name the task and state it
        // belongs to.
        const QString what = QStringLiteral("%1 now %2").arg(QLatin1String(step.task)).arg(step.state);
        // c and the row of its folder together count as one: a, b and c give 3, not 4.
        QVERIFY2(list->fileRowCount() == step.shown, qPrintable(what));
        QVERIFY2((upload ? ui._upload_btn : ui._download_btn)->text()
                     == (upload ? QStringLiteral("正在上传(%1)") : QStringLiteral("正在下载(%1)")).arg(step.shown),
                 qPrintable(what));
        QVERIFY2((upload ? ui._upload_record_label : ui._download_record_label)->text()
                     == (upload ? QStringLiteral("共有%1个文件在上传") : QStringLiteral("共有%1个文件在下载")).arg(step.shown),
                 qPrintable(what));
        QPushButton *startAll = upload ? ui._start_upload : ui._start_download;
        QVERIFY2(startAll->text() == (step.active ? QStringLiteral("全部暂停") : QStringLiteral("全部开始")), qPrintable(what));
        QVERIFY2(startAll->isEnabled() == (step.shown > 0), qPrintable(what));
        QVERIFY2((upload ? ui._cancel_upload : ui._cancel_download)->isEnabled() == (step.shown > 0), qPrintable(what));
    }
}

void TestTransferPanel::cancelAll_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("withLoader");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("question");

    const QString uploads = QStringLiteral("是否确定取消全部正在上传文件？");
    const QString downloads = QStringLiteral("是否确定取消全部正在下载文件？");
    QTest::newRow("an upload without a loader") << int(FileTransferTask::Upload) << false << true << uploads;
    QTest::newRow("a download without a loader") << int(FileTransferTask::Download) << false << true << downloads;
    QTest::newRow("an upload the queue runs") << int(FileTransferTask::Upload) << true << true << uploads;
    QTest::newRow("declined") << int(FileTransferTask::Upload) << false << false << uploads;
}

// Covers a task a loader is working on and one that exists merely as a stored row. Once accepted,
// the cancel has to leave both with the state Cancelled, without a loader and without a row in the
// list; a declined question leaves task and row in place.
void TestTransferPanel::cancelAll()
{
    QFETCH(int, type);
    QFETCH(bool, withLoader);
    QFETCH(bool, accepted);
    QFETCH(QString, question);

    auto window = openLoaded();
    QVERIFY(window);
    const bool upload = type == FileTransferTask::Upload;
    FileTransferTreeModelV3 *list = upload ? window->_uploadListModel : window->_downloadListModel;
    FileTransferTask task;
    if (withLoader) {
        // The upload waits for the server's answer to its first question: its loader is there.
        _kit.server().admin(QStringLiteral("fault"), {{"path", QStringLiteral("/pda/%1/fcommon/*").arg(kUserId)},
                                                      {"method", "GET"}, {"delay_ms", 3000}});
        // The three-second delay keeps this tiny upload from finishing before the cancel button is
        // clicked.
        QVERIFY(queue()->uploadFileToCircle(QStringLiteral("-1"), QString(), file(QStringLiteral("held.txt")), true,
                                            true, QString(), QString(), QString(), QString(), false));
        // Waits until the table holds the task and the queue has a loader for it. The assignment
        // inside the call keeps the record found, whose id the checks below need; it is reached
        // only when the list is not empty.
        QVERIFY(QTest::qWaitFor([&] {
            const FileTransferTaskList running = UserDatabase().runningTransferTasks(type);
            return !running.isEmpty() && queue()->hasLoader(task = running.first());
        }, 10000));
    } else {
        // Stored directly and paused, so the queue has no loader for it and the cancel has to work
        // from the stored task.
        task = storedTask(type, FileTransferTask::Paused, _local.filePath(QStringLiteral("idle.bin")));
        list->loadData();
    }
    QTRY_VERIFY(rowOfTask(list, task.id).isValid());

    QStringList boxes;
    // Has to be in place before the click, as nobody else is there to answer the question: 1
    // accepts it, 0 declines. Collecting the texts lets one comparison check both the wording and
    // that a single box came up.
    DialogAutoAnswer::Scope answer([&](QDialog *box) {
        boxes << SessionFixture::messageText(box);
        return accepted ? 1 : 0;
    });
    QTest::mouseClick(upload ? window->_ui->_cancel_upload : window->_ui->_cancel_download, Qt::LeftButton);

    QCOMPARE(boxes, QStringList{question});
    if (!accepted) {
        QCOMPARE(storedRow(task.id).state, int(FileTransferTask::Paused));
        QVERIFY(rowOfTask(list, task.id).isValid());
        return;
    }
    // The state is polled, but the loader is then checked without waiting: once the table says
    // Cancelled, the queue must have let go of it.
    QTRY_COMPARE(storedRow(task.id).state, int(FileTransferTask::Cancelled));
    QVERIFY(!queue()->hasLoader(task));
    QTRY_VERIFY(!rowOfTask(list, task.id).isValid());
}

// ---- the finished list -----------------------------------------------------------------

void TestTransferPanel::finishedRowActivated_data()
{
    QTest::addColumn<bool>("present");
    QTest::newRow("its file is there: opened") << true;
    QTest::newRow("its file is gone: marked") << false;
}

// Activating a row opens the local file if it exists. If it does not, the window emits fileDeleted
// with the task's id and marks the row as missing, and nothing is opened.
void TestTransferPanel::finishedRowActivated()
{
    QFETCH(bool, present);
    // gone.txt is a path inside the temporary folder at which no test creates a file.
    const QString path = present ? file(QStringLiteral("arrived.txt")) : _local.filePath(QStringLiteral("gone.txt"));
    auto window = openLoaded();
    QVERIFY(window);
    const FileTransferTask task = storedTask(FileTransferTask::Download, FileTransferTask::Done, path);
    window->_finishedListModel->loadData();
    const QModelIndex row = rowOfTask(window->_finishedListModel, task.id);
    QVERIFY(row.isValid());

    // Records the calls that would open a file. The path is the last argument of a call.
    StandInOpener opener(0);
    QSignalSpy deleted(window.get(), &CircleDiskDialog::fileDeleted);
    emit window->_ui->_loaded_treeView->activated(row);

    if (present) {
        // The call to the opener may come a moment later, so it is polled. The signal and the mark
        // for a missing file are expected as soon as activated returns.
        QTRY_COMPARE(opener.calls().size(), 1);
        QCOMPARE(opener.calls().first().last(), path);
        QCOMPARE(deleted.count(), 0);
    } else {
        QCOMPARE(deleted.count(), 1);
        QCOMPARE(deleted.first().first().toString(), task.id);
        QVERIFY(row.data(ItemDataRole::MissingItemRole).toBool());
        QVERIFY(opener.calls().isEmpty());
    }
}

void TestTransferPanel::openFileLocation_data()
{
    QTest::addColumn<bool>("folderRow");
    QTest::newRow("a file row: the folder holding it") << false;
    QTest::newRow("a folder row: the folder itself") << true;
}

// Stores one finished download, with or without a folder tag, and picks the single command in its
// row's context menu. The folder that reaches the opener is compared.
void TestTransferPanel::openFileLocation()
{
    QFETCH(bool, folderRow);
    const QString fileInside = folderRow ? file(QStringLiteral("pics/a.png")) : file(QStringLiteral("docs/report.txt"));
    // One expression serves both cases: docs holds the file of the file row, and pics is itself
    // the folder that the folder row stands for.
    const QString folder = QFileInfo(fileInside).path();
    auto window = openLoaded();
    QVERIFY(window);
    // Three parts joined by bars: a number, the current time in seconds and the folder's name. The
    // folder's row reports the whole tag as its task id, which is why rowOfTask() is given the tag
    // below.
    const QString tag = QStringLiteral("101|%1|pics").arg(QDateTime::currentSecsSinceEpoch());
    const FileTransferTask task = storedTask(FileTransferTask::Download, FileTransferTask::Done, fileInside,
                                             folderRow ? tag : QString());
    window->_finishedListModel->loadData();
    const QModelIndex row = rowOfTask(window->_finishedListModel, folderRow ? tag : task.id);
    QVERIFY(row.isValid());
    QCOMPARE(row.data(ItemDataRole::FolderRowRole).toInt(), folderRow ? 1 : 0);

    StandInOpener opener(0);
    // The menu is asked for through the view's signal. The test goes on while it is open and finds
    // it in _transferMenu.
    emit window->_ui->_loaded_treeView->showContextMenu(row, QPoint(20, 20));
    QVERIFY(window->_transferMenu);
    const QList<QAction *> actions = window->_transferMenu->actions();
    QCOMPARE(actions.size(), 1);
    QCOMPARE(actions.first()->text(), QStringLiteral("打开文件位置"));
    actions.first()->trigger();
    // trigger() runs the action without closing the menu, so it is hidden by hand.
    window->_transferMenu->hide();

    QTRY_COMPARE(opener.calls().size(), 1);
    QCOMPARE(opener.calls().first().last(), folder);
}

// ---- ends of folder transfers ----------------------------------------------------------

void TestTransferPanel::folderTransferEnds_data()
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<QVariantMap>("fault");
    QTest::addColumn<QStringList>("boxes");

    // Sent by the server as its message. The box has to show exactly this text, which proves that
    // the server's reason reaches the user.
    const QString refused = QStringLiteral("服务器拒绝了这个文件夹");
    QTest::newRow("a folder download refused")
        << false
        << QVariantMap{{"path", QStringLiteral("/pda/%1/folder/*").arg(kUserId)}, {"result", 4004},
                       {"message", refused}}
        << QStringList{refused};
    QTest::newRow("a folder upload refused")
        << true
        << QVariantMap{{"path", QStringLiteral("/pda/%1/folders").arg(kUserId)}, {"result", 4003}, {"message", refused}}
        << QStringList{refused};
    // With no fault set the folder is queued, and the overlay has to go without a message.
    QTest::newRow("a folder download queued") << false << QVariantMap{} << QStringList{};
}

// Whichever way a folder transfer ends, the overlay has to vanish by itself and _loading has to be
// false again. A refusal must also show exactly one box.
void TestTransferPanel::folderTransferEnds()
{
    QFETCH(bool, upload);
    QFETCH(QVariantMap, fault);
    QFETCH(QStringList, boxes);

    auto window = openLoaded();
    QVERIFY(window);
    // The server's reply holds an id when the fault was accepted. Without this check a fault not
    // set would surface later as a puzzling lack of a message box.
    if (!fault.isEmpty())
        QVERIFY(_kit.server().admin(QStringLiteral("fault"), fault).contains(QStringLiteral("id")));
    QStringList shown;
    DialogAutoAnswer::Scope answer([&](QDialog *box) {
        shown << SessionFixture::messageText(box);
        return 1;
    });
    QWidget *overlay = MainWindowTestKit::loadingOverlay(*window);
    if (upload) {
        // Called for its side effect: writing one.txt also creates upload-folder, whose path is
        // passed on the next line.
        file(QStringLiteral("upload-folder/one.txt"));
        window->startFolderUpload(_local.filePath(QStringLiteral("upload-folder")), QString(), QStringLiteral("-1"), 0,
                                  true, QString(), QString());
    } else {
        QVERIFY(QDir().mkpath(_local.filePath(QStringLiteral("down"))));
        const QModelIndex folder = rowNamed(*window, QStringLiteral("工作资料"));
        QVERIFY(folder.isValid());
        // As the download command leaves it: the overlay over the page until the files are queued.
        window->showLoading(QPoint(100, 100));
        // The upload branch needs no such preparation, as startFolderUpload() brings up the
        // overlay itself.
        window->_loading = true;
        QVERIFY(window->_folderDownloader->downloadDirFromCloudDisk(folder.data(ItemDataRole::CloudItemId).toString(),
                                                                    kUserId, _local.filePath(QStringLiteral("down")),
                                                                    true, QString()));
        QVERIFY(window->_folderDownloader->startNext());
    }
    // Checked before the wait, since an overlay that was not shown at all would satisfy the next
    // line at once.
    QVERIFY(overlay->isVisible());
    QTRY_VERIFY(!overlay->isVisible());
    QVERIFY(!window->_loading);
    QCOMPARE(shown, boxes);
}

// ---- the panel -------------------------------------------------------------------------

void TestTransferPanel::showAtOnce_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("page");
    QTest::newRow("0: uploads") << 0 << 0;
    QTest::newRow("1: downloads") << 1 << 1;
    QTest::newRow("2: the tab shown stays") << 2 << 2;
}

// Opens the panel through setUpDownListCurrentIndex() and checks where it ends up: the page, the
// one checked tab, the title bar's roll widget and the heights of panel and file page.
void TestTransferPanel::showAtOnce()
{
    QFETCH(int, index);
    QFETCH(int, page);
    auto window = openLoaded();
    QVERIFY(window);
    Ui::CloudDiskWidget &ui = *window->_ui;
    // Puts the finished tab up first, so that indexes 0 and 1 have to change the page and index 2
    // can show that it stays.
    QTest::mouseClick(ui._loaded_btn, Qt::LeftButton);
    QCOMPARE(ui._transfer_stackedWidget->currentIndex(), 2);

    window->setUpDownListCurrentIndex(index);

    QCOMPARE(ui._transfer_stackedWidget->currentIndex(), page);
    const QList<QPushButton *> tabs{ui._upload_btn, ui._download_btn, ui._loaded_btn};
    for (int tab = 0; tab < tabs.size(); ++tab)
        QCOMPARE(tabs.at(tab)->isChecked(), tab == page);
    // isHidden() looks at the widget's own state, whereas isVisible() would also depend on its
    // parents being shown.
    QVERIFY(!MainWindowTestKit::titleBar(*window)->ui->_rollWidget->isHidden());
    // An open panel is as tall as the window less 80 pixels, and the file page behind it is left
    // with a height of 0.
    QTRY_COMPARE(ui._cloud_UpDownListWidget->height(), window->height() - 80);
    QCOMPARE(ui._clouddisk_widget->height(), 0);
}

// The title bar's roll widget marks the progress of a slide: hidden as soon as the panel is sent
// up, shown again once it is there, and hidden at once when it is sent down.
void TestTransferPanel::slideUpAndDown()
{
    auto window = openLoaded();
    QVERIFY(window);
    Ui::CloudDiskWidget &ui = *window->_ui;
    QWidget *panel = ui._cloud_UpDownListWidget;
    QWidget *rollWidget = MainWindowTestKit::titleBar(*window)->ui->_rollWidget;
    const QList<FileTransferTreeViewV3 *> lists{ui._upload_treeView, ui._download_treeView, ui._loaded_treeView};
    // Squeezes the first column to 10 pixels beforehand, so the 60 checked later must have been
    // set by the slide.
    for (FileTransferTreeViewV3 *list : lists)
        list->header()->resizeSection(0, 10);
    TallestSeen seen;
    panel->installEventFilter(&seen);

    QTest::mouseClick(ui._cloud_UpDownListBtn, Qt::LeftButton);
    // Checked without waiting, because the widget has to be gone right after the click; the line
    // after it then waits for its return.
    QVERIFY(rollWidget->isHidden());
    QTRY_VERIFY(!rollWidget->isHidden());
    QTRY_COMPARE(panel->y(), 0);
    QCOMPARE(panel->height(), window->height() - 80);
    // The end height alone would not show a panel that grew too tall on its way up.
    QVERIFY2(seen.tallest <= window->height() - 80, qPrintable(QString::number(seen.tallest)));
    for (FileTransferTreeViewV3 *list : lists)
        QCOMPARE(list->header()->sectionSize(0), 60);

    MainWindowTestKit::titleBar(*window)->ui->_titleRollBtn->click();
    QVERIFY(rollWidget->isHidden());
    QTRY_COMPARE(panel->height(), 0);
    // The file page gets back the full height of the widget that holds the pages, which makes the
    // slide down the exact reverse.
    QTRY_COMPARE(ui._clouddisk_widget->height(), ui._cloud_stackedWidget->height());
}

// The first-run tip covers the file list until the user clicks it.
void TestTransferPanel::dragTipGoesOnPress()
{
    // Switched on before the window is opened, as the tip has to be there when openLoaded()
    // returns.
    gAppSetShowDragUploadTip(true);
    auto window = openLoaded();
    QVERIFY(window);
    QLabel *tip = window->_dragTipLabel;
    QVERIFY(tip && tip->isVisible());
    QTest::mouseClick(tip, Qt::LeftButton, Qt::NoModifier, QPoint(400, 200));
    QVERIFY(!tip->isVisible());
}

void TestTransferPanel::openedThroughRegistry_data()
{
    QTest::addColumn<bool>("windowOpen");
    QTest::addColumn<bool>("trayList");
    QTest::addColumn<int>("tab");
    // The transfer queue entry has to land on tab 0 and the tray's list on tab 1, both with a new
    // window and with one already open.
    QTest::newRow("transfer queue, new window") << false << false << 0;
    QTest::newRow("transfer queue, open window") << true << false << 0;
    QTest::newRow("downloads list, new window") << false << true << 1;
    QTest::newRow("downloads list, open window") << true << true << 1;
}

// The window runs as a dialog that ends when the callback answers it, so it can be examined only
// from inside the callback. What is found there is kept in seen and compared after the window has
// closed.
void TestTransferPanel::openedThroughRegistry()
{
    QFETCH(bool, windowOpen);
    QFETCH(bool, trayList);
    QFETCH(int, tab);

    // Three ways in: the tray's route, the open window's own command and a registry call with
    // arguments. The tray's route is not told about an open window and has to find it; the window
    // count of 1 checks that it does.
    const auto ask = [&](CircleDiskDialog *open) {
        if (trayList)
            TrayWindowRoutes::openTransferList(tab);
        else if (open)
            open->showTransferQueueDialog();
        else // what the root window's transfer-queue entry sends
            WindowRegistry::run(kMainWindow,
                                {{"hideShadowTips", true}, {"page", "cloudDisk"}, {"showUpDownList", true}});
    };
    // The values are stored because QCOMPARE and QVERIFY leave their function with a plain return,
    // which a callback returning an int cannot use. The starting values of -1 match no page, so a
    // callback that did not run cannot pass.
    struct
    {
        int answered = 0;
        int windows = 0;
        int page = -1;
        int transferPage = -1;
        bool panelUp = false;
    } seen;
    DialogAutoAnswer::Scope answer([&](QDialog *dialog) {
        auto *window = qobject_cast<CircleDiskDialog *>(dialog);
        // Dialogs other than the main window are rejected and, thanks to the short-circuit, not
        // counted. A second main window is rejected as well but raises answered to 2, which fails
        // the test later.
        if (!window || ++seen.answered > 1)
            return int(QDialog::Rejected);
        if (windowOpen) {
            // Uses the chat button before asking, so the request has to lead to page 0 from
            // wherever that button goes.
            window->chatBtnClicked();
            ask(window);
        }
        Ui::CloudDiskWidget &ui = *window->_ui;
        // Keeps handling events while it waits, so the slide can run. Full height together with
        // the roll widget being shown marks its end; after 10 seconds panelUp stays false.
        seen.panelUp = QTest::qWaitFor([&] {
            return ui._cloud_UpDownListWidget->height() == window->height() - 80
                && !MainWindowTestKit::titleBar(*window)->ui->_rollWidget->isHidden();
        }, 10000);
        seen.windows = mainWindowCount();
        seen.page = ui._cloud_stackedWidget->currentIndex();
        seen.transferPage = ui._transfer_stackedWidget->currentIndex();
        return int(QDialog::Accepted);
    });
    // With a window wanted first, a plain one is opened and the callback makes the request from
    // inside it. Otherwise the request itself has to open the window.
    if (windowOpen)
        QVERIFY(WindowRegistry::run(kMainWindow, {}));
    else
        ask(nullptr);

    QCOMPARE(seen.answered, 1);
    QVERIFY(seen.panelUp);
    QCOMPARE(seen.windows, 1);
    QCOMPARE(seen.page, 0);
    QCOMPARE(seen.transferPage, tab);
    // Polled, since the window may be deleted a moment after its dialog has ended. One left over
    // would spoil the count of the next row.
    QTRY_COMPARE(mainWindowCount(), 0);
}

// ---- flights ---------------------------------------------------------------------------

void TestTransferPanel::downloadFlightStart_data()
{
    // 3 selects the detail list and 0 the icon grid, as the row names tell.
    QTest::addColumn<int>("viewMode");
    // The two flags place the item together: the last row with the list at its top is out of sight
    // below, the first row with the list at its end is out above, and the first row at the top is
    // in sight.
    QTest::addColumn<bool>("scrolledToEnd");
    QTest::addColumn<bool>("lastRow");
    // Where the flight starts: "mapped" the item's cell, "list top", "above the button" (15 px),
    // "top band" (60 px down).
    QTest::addColumn<QString>("start");
    QTest::newRow("detail row scrolled out below") << 3 << false << true << "above the button";
    QTest::newRow("detail row scrolled out above") << 3 << true << false << "list top";
    QTest::newRow("icon in sight") << 0 << false << false << "mapped";
    QTest::newRow("icon scrolled out below") << 0 << false << true << "above the button";
    QTest::newRow("icon scrolled out above") << 0 << true << false << "top band";
}

// Starts a flight, copies its end points and drops it before it arrives. The points are in the
// coordinates of _clouddisk_widget, so list and button positions are mapped there before they are
// compared.
void TestTransferPanel::downloadFlightStart()
{
    QFETCH(int, viewMode);
    QFETCH(bool, scrolledToEnd);
    QFETCH(bool, lastRow);
    QFETCH(QString, start);

    auto window = openLoaded();
    QVERIFY(window);
    QVERIFY(MainWindowTestKit::enterFolder(*window, kFullFolder));
    Ui::CloudDiskWidget &ui = *window->_ui;
    window->_viewMode = viewMode;
    window->fileListModelChanged(viewMode);
    CloudDiskView *list = ui._resourceListView;
    // Until the new view is laid out the scroll bar's maximum is 0, and setValue() would be
    // clamped to 0, leaving the item where it is.
    QTRY_VERIFY(list->verticalScrollBar()->maximum() > 0);
    list->verticalScrollBar()->setValue(scrolledToEnd ? list->verticalScrollBar()->maximum() : 0);
    const int row = lastRow ? window->_resourceModel->rowCount() - 1 : 0;
    window->_selectedItems = {selectedFile(*window, row, _local.filePath(QStringLiteral("flights")))};
    // Taken after the scrolling, so an item out of sight has a rectangle above or below the
    // visible part of the list.
    window->_lastSelectedRect = list->visualRect(window->_resourceModel->index(row, 0));

    window->startDownloadAnimation();
    QVERIFY(window->_downloadFlight);
    // Copied now, because reset() destroys the flight and its path with it.
    const QPoint from = window->_downloadFlight->path.position();
    const QPoint target = window->_downloadFlight->path.target();
    // Not flown: nothing is downloaded.
    window->_downloadFlight.reset();

    QPushButton *button = ui._cloud_UpDownListBtn;
    QCOMPARE(target, button->mapTo(ui._clouddisk_widget, button->rect().center()));
    const QPoint cell = list->mapTo(ui._clouddisk_widget, window->_lastSelectedRect.topLeft());
    if (start == QLatin1String("mapped")) {
        QCOMPARE(from, cell);
    } else if (start == QLatin1String("top band")) {
        // The icon's own x is kept, but y is held at 60 so that the flight does not begin above
        // the page.
        QCOMPARE(from, QPoint(cell.x(), 60));
    } else {
        // Two starts remain: the top edge of the list, or 15 pixels above the button's centre, so
        // a target at y = 500 gives 485. In the detail list x is fixed at 170, in the icon grid it
        // is that of the cell.
        const int y = start == QLatin1String("list top") ? ui._resourceView_stackedWidget->y() : target.y() - 15;
        QCOMPARE(from, QPoint(viewMode == 3 ? 170 : cell.x(), y));
    }
}

void TestTransferPanel::downloadFlightKeepsItsItems_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("secondDownloaded");
    // Two flights overlap in this row alone, and both items have to be downloaded.
    QTest::newRow("a listing clears the selection") << "listing" << false;
    QTest::newRow("another item selected") << "select" << false;
    QTest::newRow("a second download") << "download" << true;
}

// The items and their folders are those of the flight's start; an item without a folder goes
// to the local-edit folder.
void TestTransferPanel::downloadFlightKeepsItsItems()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, secondDownloaded);

    auto window = openLoaded();
    QVERIFY(window);
    QVERIFY(MainWindowTestKit::enterFolder(*window, kFullFolder));
    // Made before the first flight starts, so that no report of its download is missed.
    QueueReports reports;
    // Named after the table row, so a file downloaded by an earlier row does not lie in the way.
    const QString firstFolder = _local.filePath(QStringLiteral("first-%1").arg(meanwhile));
    QVERIFY(QDir().mkpath(firstFolder));
    const tag_SELECTEDITEM first = selectedFile(*window, 0, firstFolder);
    const tag_SELECTEDITEM second = selectedFile(*window, 1, QString());
    // As the "下载" command marks them: downloaded, not opened.
    window->_downloadRids = QStringList{first.id, second.id};
    window->_selectedItems = {first};
    window->_lastSelectedRect = window->_ui->_resourceListView->visualRect(window->_resourceModel->index(0, 0));
    window->startDownloadAnimation();
    QVERIFY(window->_downloadFlight);
    // A flight that ended at once would start its download before the test could change the
    // selection.
    QVERIFY(!window->_downloadFlight->path.endsAtOnce());

    if (meanwhile == QLatin1String("listing")) {
        // Reloading empties _selectedItems while the ghost is on its way, so the download can
        // succeed only if the flight holds its own copy of the items.
        window->updateCurrentFolder();
        QVERIFY(MainWindowTestKit::waitForListing(*window));
        QVERIFY(window->_selectedItems.isEmpty());
    } else {
        // Replaces the selection under the first flight. In the download row a second flight is
        // started while the first may still be in the air, and the first item must not be lost by
        // that.
        window->_selectedItems = {second};
        if (meanwhile == QLatin1String("download"))
            window->startDownloadAnimation();
    }
    // Arrival is seen by _downloadFlight becoming null; the download is reported afterwards and
    // gets its own, longer wait.
    QTRY_VERIFY_WITH_TIMEOUT(!window->_downloadFlight, 10000);

    std::optional<FileTransferTask> firstTask;
    // The assignment in the polled condition keeps the record found, whose path is checked next.
    QTRY_VERIFY_WITH_TIMEOUT((firstTask = reports.find(FileTransferTask::Download, first.id)), 20000);
    // absolutePath() on both sides evens out differences in how the folder is written, such as a
    // trailing slash.
    QCOMPARE(QFileInfo(firstTask->path).absolutePath(), QDir(firstFolder).absolutePath());
    if (!secondDownloaded) {
        // Looked for only after the first task was reported, so a second download started by
        // mistake at the same arrival has had time to show up.
        QVERIFY(!reports.find(FileTransferTask::Download, second.id));
        return;
    }
    std::optional<FileTransferTask> secondTask;
    QTRY_VERIFY_WITH_TIMEOUT((secondTask = reports.find(FileTransferTask::Download, second.id)), 20000);
    const QString editFolder = UserManager::sharedInstance()->user()->localEditDir();
    QCOMPARE(QFileInfo(secondTask->path).absolutePath(), QDir(editFolder).absolutePath());
}

// A drop goes into the folder shown when it was dropped, with the files then dropped, whatever
// the user does while its ghost flies; a new drag has a ghost of its own.
void TestTransferPanel::dropFlightKeepsItsFolder()
{
    auto window = openLoaded();
    QVERIFY(window);
    QVERIFY(MainWindowTestKit::enterFolder(*window, QStringLiteral("工作资料")));
    // Noted before the user goes one folder up, because the path's last entry changes then.
    const QString folderId = window->_folderIdPath.last();
    QueueReports reports;
    const QString dropped = file(QStringLiteral("dropped-first.txt"), "first drop");
    const QString draggedLater = file(QStringLiteral("dragged-later.txt"), "second drag");

    // The drag is played by hand: the files are set, trackDiskDrag() makes the ghost label and
    // startToUpload() acts as the drop. After the drop the label belongs to the flight, so
    // _dragAnimLabel is null while the label itself lives on.
    window->_droppedUrls = {QUrl::fromLocalFile(dropped)};
    window->trackDiskDrag(QPoint(120, 80));
    // A QPointer becomes null when its widget is deleted, so it can tell later whether the ghost
    // is really gone or has merely been let go by the window.
    const QPointer<QWidget> flying = window->_dragAnimLabel;
    QVERIFY(flying);
    window->startToUpload();
    QVERIFY(window->_dropFlight);
    QVERIFY(!window->_dragAnimLabel);

    // A second drag over the page, and the user goes one folder up.
    window->_droppedUrls = {QUrl::fromLocalFile(draggedLater)};
    window->trackDiskDrag(QPoint(300, 90));
    const QPointer<QWidget> dragged = window->_dragAnimLabel;
    QVERIFY(dragged && dragged != flying);
    window->backToParentFolder();

    QTRY_VERIFY_WITH_TIMEOUT(!window->_dropFlight, 10000);
    // The arriving flight deletes its own ghost and leaves that of the second drag alone.
    QVERIFY(!flying);
    QVERIFY(dragged);
    std::optional<FileTransferTask> upload;
    QTRY_VERIFY_WITH_TIMEOUT((upload = reports.find(FileTransferTask::Upload, QStringLiteral("dropped-first.txt"))),
                             20000);
    // prid names the server folder the file goes to: still the one shown at the drop, although the
    // window has moved on to its parent.
    QCOMPARE(upload->prid, folderId);
    QCOMPARE(upload->path, dropped);
    // This file was dragged over the page but not dropped, so it must not have been taken into the
    // first drop's upload.
    QVERIFY(!reports.find(FileTransferTask::Upload, QStringLiteral("dragged-later.txt")));
    // Lets the listing begun by going one folder up finish before the window is destroyed.
    QVERIFY(MainWindowTestKit::waitForListing(*window));
}

// Uses a full QApplication, since the tests open real windows and click in them.
QTEST_MAIN(TestTransferPanel)
#include "tst_transferpanel.moc"
