#include "AppPaths.h"
#include "ChatUpLoadDlg.h"
#include "ChatUploadModel.h"
#include "ChatUploadTableView.h"
#include "DemoAccounts.h"
#include "FakeSessionServices.h"
#include "FileTransferTask.h"
#include "FileTransferTaskQueue.h"
#include "FormatHelpers.h"
#include "IMPauseButton.h"
#include "IMUpLoadButton.h"
#include "IMUploadProgressBar.h"
#include "IMUploadSpeedLabel.h"
#include "MetaTypes.h"
#include "NetTestEnvironment.h"
#include "SessionFixture.h"
#include "SessionObjectFactories.h"
#include "UserDatabase.h"
#include "UserManager.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include <memory>

namespace {

// The folder upload the tests' members a1, a2 belong to: "<session>|<batch time>|<name>".
const QString kFolder = QStringLiteral("S|1700000000|资料");

// The main window's part around the popup: the upload button (connected to the queue before
// the popup, as the main window's form is built first) relays the open session's uploads to
// ChatUpLoadDlg::addTask. The relay can hold reports back, as a report the queue sends
// later than the ones after it.
struct ChatPage
{
    explicit ChatPage(FakeSessionServices &session)
    {
        session.setTransferTaskQueue(&queue);
        button = std::make_unique<IMUpLoadButton>();
        popup = std::make_unique<ChatUpLoadDlg>();
        QObject::connect(button.get(), &IMUpLoadButton::uploadFileFromChat, popup.get(),
                         [this](const FileTransferTask &task) {
                             if (holding && task.state == FileTransferTask::Cancelled) {
                                 held.append(task);
                                 return;
                             }
                             if (!popup->addTask(task))
                                 ++newRows;
                         });
        QObject::connect(popup.get(), &ChatUpLoadDlg::uploadFileFinishFromIM, popup.get(), [this] { ++finished; });
        // Told after the row went, so the count is already the new one.
        QObject::connect(popup.get(), &ChatUpLoadDlg::uploadEnded, popup.get(),
                         [this](const FileTransferTask &) { endedCounts.append(popup->taskCount()); });
        QObject::connect(popup.get(), &ChatUpLoadDlg::failuresChanged, popup.get(),
                         [this](int failedRows) { failuresTold = failedRows; });
        QObject::connect(&queue, &FileTransferTaskQueue::stateChanged, popup.get(), [this](const FileTransferTask &task) {
            if (task.state == FileTransferTask::Cancelled)
                ++cancels;
        });
    }

    ChatUploadTableView *view() const { return popup->findChild<ChatUploadTableView *>(); }
    QWidget *rowWidget(int row) const { return view()->indexWidget(popup->model()->index(row, 0)); }
    QStringList rowNames() const
    {
        QStringList names;
        for (int row = 0; row < popup->model()->rowCount(); ++row)
            names.append(rowWidget(row)->findChild<QLabel *>(QStringLiteral("nameLabel"))->text());
        return names;
    }
    template <typename Widget>
    Widget *rowPart(const QString &name = QString()) const
    {
        return rowWidget(0) ? rowWidget(0)->findChild<Widget *>(name) : nullptr;
    }
    // As the queue does: the row is written, then the change is announced.
    void report(const FileTransferTask &task, bool store = true)
    {
        if (store) {
            UserDatabase database;
            if (database.getTaskById(task.id).id == task.id)
                database.updateTransferTask(task);
            else
                database.insertTransferTask(task);
        }
        // Only the cancel reports the code under test makes are counted.
        if (task.state == FileTransferTask::Cancelled)
            --cancels;
        emit queue.stateChanged(task);
    }

    FileTransferTaskQueue queue{false};
    std::unique_ptr<IMUpLoadButton> button;
    std::unique_ptr<ChatUpLoadDlg> popup;
    bool holding = false;
    FileTransferTaskList held;
    int newRows = 0;
    int finished = 0;
    int cancels = 0;
    int failuresTold = 0;
    QList<int> endedCounts;
};

FileTransferTask upload(const QString &id, int state)
{
    FileTransferTask task;
    task.id = id;
    task.pid = id.startsWith(QLatin1Char('a')) ? kFolder : QString();
    task.sessionid = QStringLiteral("S|1700000000");
    task.path = QStringLiteral("/home/u/docs/%1.txt").arg(id);
    task.type = FileTransferTask::Upload;
    task.state = state;
    task.file_size = 1000;
    task.file_checksum = QStringLiteral("c-%1").arg(id);
    task.created = 1700000000;
    return task;
}

QString keyOf(const QString &name)
{
    return name == QLatin1String("P") ? kFolder : name;
}

} // namespace

// The chat upload popup, its model and its table over a transfer queue of a signed-in user's
// database (no server): the reports of the queue make, keep and drop rows; removing, pausing
// and resuming reach the queue; the popup shows, hides and follows a new login's queue.
class TestChatUploadList : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sequence_data();
    void sequence();
    void endKeepsEngineFigures_data();
    void endKeepsEngineFigures();
    void pauseOrResume_data();
    void pauseOrResume();
    void rowWidgets();
    void commaInFolderKey();
    void hidesWhenEmpty_data();
    void hidesWhenEmpty();
    void showForAWhile_data();
    void showForAWhile();
    void laterShowingKeepsItsTime();
    void followsNewQueue();
    // Last: its session manager replaces the test's stand-ins for good.
    void followsNextLogin();

private:
    NetTestEnvironment _environment;
    std::unique_ptr<QTemporaryDir> _sync;
    std::unique_ptr<FakeSessionServices> _session;
    std::unique_ptr<ChatPage> _page;
};

void TestChatUploadList::initTestCase()
{
    gAppRegisterMetaTypes();
    _environment.user().setUid(QStringLiteral("102"));
}

void TestChatUploadList::init()
{
    if (QTest::currentTestFunction() == QByteArray("followsNextLogin"))
        return;
    // A database of its own for every case.
    _sync = std::make_unique<QTemporaryDir>();
    _environment.user().setSyncDirPath(_sync->path());
    // The chosen sync folder gets its hidden folder, as at sign-in: nothing later makes it.
    QVERIFY(!gAppEnsureUserHiddenDir().isNull());
    QVERIFY(!gAppEnsureUserCacheDir().isEmpty());
    _session = std::make_unique<FakeSessionServices>();
    _page = std::make_unique<ChatPage>(*_session);
}

void TestChatUploadList::cleanup()
{
    _page.reset();
    _session.reset();
    _sync.reset();
}

// Steps, each one word and its arguments: "r <task> <state>" the queue reports a task (stored
// first); "fail <task> <reason>" it reports the task failed for that reason ("-": none); "late <task> <state>" a report the store is past already (not stored); "s <task>
// <state>" only the store changes; "reset <task>..." the session opens with these tasks;
// "rm <key>" the row's remove button is clicked; "hold" keeps the cancel reports from the relay,
// "release" delivers the oldest one; "? rows=<keys> count=<n> removed=<keys> cancels=<n>
// finished=<n> new=<n> failed=<n> ended=<counts> said=<key>:<text> state=<key>:<n>" checks (each part
// optional; failed: the failed rows, as the list counts and last told them; ended: the task
// count at each telling that rows went and others are left; said: the
// row's speed or failure text in full; state: the state its pause button acts on). Tasks f* are files, a* the members of
// the folder "资料", whose row key is written P.
void TestChatUploadList::sequence_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("finished and cancelled tasks never make a row")
        << QStringList{"r f1 3", "r f2 5", "? rows= count=0 new=0 finished=2"};
    QTest::newRow("the same running task twice: one row")
        << QStringList{"r f1 0", "r f1 1", "? rows=f1 count=1 new=1"};
    QTest::newRow("two tasks of one folder upload: one folder row")
        << QStringList{"r a1 1", "r a2 1", "? rows=P count=1 new=1 names=资料"};
    QTest::newRow("files are listed in key order")
        << QStringList{"r f2 1", "r a1 1", "r f1 1", "? rows=P,f1,f2 count=3 names=资料,f1.txt,f2.txt"};
    QTest::newRow("remove cancels; a late report does not bring the row back; the final 5 clears the key")
        << QStringList{"r f1 1", "hold", "rm f1", "? rows= removed=f1 cancels=1 count=0 finished=1",
                       "late f1 1", "late f1 1", "? rows= new=1 removed=f1", "release", "? removed= cancels=1"};
    QTest::newRow("cancelled from the transfer lists: the row goes without a second cancel")
        << QStringList{"r f1 1", "r f2 1", "r f1 5", "? rows=f2 cancels=0 removed= count=1"};
    QTest::newRow("stored as cancelled before the user removes it: no second cancel")
        << QStringList{"r f1 1", "s f1 5", "rm f1", "? rows= cancels=0 removed="};
    QTest::newRow("a removed folder row stays away until every member ended")
        << QStringList{"r a1 1", "r a2 1", "hold", "rm P", "? rows= removed=P,P cancels=2",
                       "late a1 1", "late a2 1", "? rows= new=1", "release", "? removed=P", "late a2 1",
                       "? rows=", "release", "? removed= rows= new=1"};
    QTest::newRow("a folder row leaves only when all its tasks ended")
        << QStringList{"r a1 1", "r a2 1", "r a1 3", "? rows=P count=1 finished=0", "r a2 3",
                       "? rows= count=0 finished=1 cancels=0"};
    QTest::newRow("a finished folder member of a removed row does not count as live")
        << QStringList{"r a1 1", "r a2 1", "s a1 3", "hold", "rm P", "? removed=P cancels=1", "release",
                       "? removed="};
    QTest::newRow("reset counts tasks; the count is 0 once the list is empty")
        << QStringList{"reset f1 a1 a2", "? rows=P,f1 count=3", "r f1 3", "? rows=P count=2", "r a1 3",
                       "? rows=P count=2", "r a2 3", "? rows= count=0 finished=1"};
    QTest::newRow("a failed file says so with the server's reason, also when the rows are built again")
        << QStringList{"r f1 1", "fail f1 请求内容过大", "? said=f1:失败：请求内容过大 state=f1:4", "r f2 1",
                       "? rows=f1,f2 said=f1:失败：请求内容过大 state=f1:4", "r f1 0", "? said=f1:0B/s state=f1:0"};
    QTest::newRow("a failure without a reason")
        << QStringList{"r f1 1", "fail f1 -", "? said=f1:失败 state=f1:4", "r f1 1", "? said=f1:0B/s"};
    QTest::newRow("a folder with a failed file says so while its other files run")
        << QStringList{"r a1 1", "r a2 1", "fail a1 拒收", "r a2 1", "? said=P:失败：拒收", "r a1 0", "? said=P:0B/s"};
    QTest::newRow("a failed file is told until it runs again")
        << QStringList{"r f1 1", "r f2 1", "? failed=0", "fail f1 拒收", "? failed=1", "r f2 1", "? failed=1",
                       "r f1 0", "? failed=0"};
    QTest::newRow("a folder is one failed row until none of its files is failed")
        << QStringList{"r a1 1", "r a2 1", "r f1 1", "fail a1 拒收", "fail a2 拒收", "fail f1 拒收", "? failed=2",
                       "r a1 0", "? failed=2", "r a2 1", "? failed=1"};
    QTest::newRow("a failed row removed is no longer told")
        << QStringList{"r f1 1", "r f2 1", "fail f1 拒收", "? failed=1", "rm f1", "? rows=f2 failed=0"};
    QTest::newRow("each end that leaves others is told after its row went")
        << QStringList{"r f1 1", "r f2 1", "r a1 1", "r f1 3", "? ended=2 finished=0", "rm f2", "? ended=2,1",
                       "r a1 3", "? ended=2,1 finished=1"};
    QTest::newRow("reset then a new row")
        << QStringList{"reset f1", "r f2 1", "? rows=f1,f2 count=2 new=1", "rm f2", "? rows=f1 count=1"};
}

void TestChatUploadList::sequence()
{
    QFETCH(QStringList, steps);
    ChatPage &page = *_page;
    for (const QString &step : qAsConst(steps)) {
        const QStringList words = step.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString verb = words.value(0);
        if (verb == QLatin1String("r") || verb == QLatin1String("late")) {
            page.report(upload(words.at(1), words.at(2).toInt()), verb == QLatin1String("r"));
        } else if (verb == QLatin1String("fail")) {
            FileTransferTask task = upload(words.at(1), FileTransferTask::Failed);
            task.error_desc = words.at(2) == QLatin1String("-") ? QString() : words.at(2);
            page.report(task);
        } else if (verb == QLatin1String("s")) {
            FileTransferTask task = upload(words.at(1), words.at(2).toInt());
            QVERIFY(UserDatabase().updateTransferTask(task));
        } else if (verb == QLatin1String("reset")) {
            FileTransferTaskList tasks;
            for (int i = 1; i < words.size(); ++i) {
                tasks.append(upload(words.at(i), FileTransferTask::Running));
                QVERIFY(UserDatabase().insertTransferTask(tasks.last()));
            }
            page.popup->resetTasks(tasks);
        } else if (verb == QLatin1String("rm")) {
            QPushButton *remove = nullptr;
            for (QPushButton *button : page.view()->findChildren<QPushButton *>(QStringLiteral("removeButton")))
                if (button->property("rowKey").toString() == keyOf(words.at(1)))
                    remove = button;
            QVERIFY2(remove, qPrintable(step));
            remove->click();
        } else if (verb == QLatin1String("hold")) {
            page.holding = true;
        } else if (verb == QLatin1String("release")) {
            QVERIFY(!page.held.isEmpty());
            const FileTransferTask task = page.held.takeFirst();
            if (!page.popup->addTask(task))
                ++page.newRows;
        } else if (verb == QLatin1String("?")) {
            for (int i = 1; i < words.size(); ++i) {
                const QString name = words.at(i).section(QLatin1Char('='), 0, 0);
                const QString value = words.at(i).section(QLatin1Char('='), 1);
                const QStringList items = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
                const QString where = step + QLatin1String(" / ") + name;
                if (name == QLatin1String("rows")) {
                    QStringList keys;
                    for (const QString &item : items)
                        keys.append(keyOf(item));
                    QStringList shown;
                    for (int row = 0; row < page.popup->model()->rowCount(); ++row)
                        shown.append(page.popup->model()->taskAt(page.popup->model()->index(row, 0)).id);
                    QVERIFY2(shown == keys, qPrintable(where + QLatin1String(": ") + shown.join(QLatin1Char(','))));
                    QCOMPARE(page.popup->model()->rowCount(), page.view()->findChildren<IMPauseButton *>().size());
                } else if (name == QLatin1String("said") || name == QLatin1String("state")) {
                    const QString key = keyOf(value.section(QLatin1Char(':'), 0, 0));
                    const QString expected = value.section(QLatin1Char(':'), 1);
                    QString actual;
                    if (name == QLatin1String("said")) {
                        // In full: a long reason is cut in the row and whole in its tool tip.
                        for (IMUploadSpeedLabel *label : page.view()->findChildren<IMUploadSpeedLabel *>()) {
                            if (label->rowKey() != key)
                                continue;
                            QTextDocument tip;
                            tip.setHtml(label->toolTip());
                            actual = label->toolTip().isEmpty() ? label->text() : tip.toPlainText();
                            if (!actual.startsWith(label->text().remove(QChar(0x2026))))
                                actual = QStringLiteral("cut wrongly: ") + label->text();
                        }
                    } else {
                        for (IMPauseButton *button : page.view()->findChildren<IMPauseButton *>())
                            if (button->rowKey() == key)
                                actual = QString::number(button->state());
                    }
                    QVERIFY2(actual == expected, qPrintable(where + QLatin1String(": ") + actual));
                } else if (name == QLatin1String("ended")) {
                    QStringList told;
                    for (int count : qAsConst(page.endedCounts))
                        told.append(QString::number(count));
                    QVERIFY2(told == items, qPrintable(where + QLatin1String(": ") + told.join(QLatin1Char(','))));
                } else if (name == QLatin1String("names")) {
                    QVERIFY2(page.rowNames() == items, qPrintable(where));
                } else if (name == QLatin1String("removed")) {
                    QStringList keys;
                    for (const QString &item : items)
                        keys.append(keyOf(item));
                    QVERIFY2(page.popup->model()->removedKeys() == keys,
                             qPrintable(where + QLatin1String(": ") + page.popup->model()->removedKeys().join(QLatin1Char(','))));
                } else {
                    const int expected = value.toInt();
                    const int actual = name == QLatin1String("count")      ? page.popup->taskCount()
                                       : name == QLatin1String("cancels")  ? page.cancels
                                       : name == QLatin1String("finished") ? page.finished
                                       : name == QLatin1String("new")      ? page.newRows
                                       : name == QLatin1String("failed")   ? page.failuresTold
                                                                           : -1;
                    QVERIFY2(actual == expected, qPrintable(where + QLatin1String(": ") + QString::number(actual)));
                    if (name == QLatin1String("failed"))
                        QCOMPARE(page.popup->model()->failedRowCount(), expected);
                }
            }
        } else {
            QFAIL(qPrintable("unknown step " + step));
        }
        // Row widgets that a rebuild dropped are gone before the next step.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The row keeps the record of its first report, while the engine stores newer figures: the
// end of the row records only its state.
void TestChatUploadList::endKeepsEngineFigures_data()
{
    QTest::addColumn<int>("state");
    QTest::newRow("removed by the user") << int(FileTransferTask::Cancelled);
    QTest::newRow("finished") << int(FileTransferTask::Done);
}

void TestChatUploadList::endKeepsEngineFigures()
{
    QFETCH(int, state);
    FileTransferTask task = upload(QStringLiteral("f1"), FileTransferTask::Running);
    task.file_transferred = 10;
    _page->report(task);
    task.file_transferred = 700;
    task.block_list = QStringLiteral("0,1,2");
    task.file_checksum = QStringLiteral("newer");
    QVERIFY(UserDatabase().updateTransferTask(task));
    _page->popup->model()->removeTask(task.id, state);
    const FileTransferTask stored = UserDatabase().getTaskById(task.id);
    QCOMPARE(stored.state, state);
    QCOMPARE(stored.file_transferred, qint64(700));
    QCOMPARE(stored.block_list, QStringLiteral("0,1,2"));
    QCOMPARE(stored.file_checksum, QStringLiteral("newer"));
    QCOMPARE(_page->popup->taskCount(), 0);
}

// The row's pause button resumes a paused (2) or failed (4) upload and pauses it otherwise,
// on the file or on every member of a folder, in member order. Tasks to pause are in the
// queue (waiting, nothing starts on its own); resumed tasks without a transfer are added
// again, as waiting.
void TestChatUploadList::pauseOrResume_data()
{
    QTest::addColumn<QStringList>("tasks");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("expected");
    const QStringList file{"f1"};
    const QStringList folder{"a1", "a2"};
    QTest::newRow("paused file resumes") << file << 2 << int(FileTransferTask::Waiting);
    QTest::newRow("failed folder resumes every member") << folder << 4 << int(FileTransferTask::Waiting);
    QTest::newRow("running folder pauses every member") << folder << 1 << int(FileTransferTask::Paused);
    QTest::newRow("waiting file pauses") << file << 0 << int(FileTransferTask::Paused);
}

void TestChatUploadList::pauseOrResume()
{
    QFETCH(QStringList, tasks);
    QFETCH(int, state);
    QFETCH(int, expected);
    FileTransferTaskList list;
    for (const QString &id : qAsConst(tasks)) {
        list.append(upload(id, state));
        QVERIFY(UserDatabase().insertTransferTask(list.last()));
        if (expected == FileTransferTask::Paused)
            QVERIFY(_page->queue.addTask(list.last()));
    }
    _page->popup->resetTasks(list);
    auto *pause = _page->rowPart<IMPauseButton>();
    QVERIFY(pause);
    QCOMPARE(pause->state(), state);
    // The engine stored newer blocks since the row was made: a resume goes on from them.
    for (FileTransferTask task : qAsConst(list)) {
        task.block_list = QStringLiteral("0,1");
        task.file_transferred = 600;
        QVERIFY(UserDatabase().updateTransferTask(task));
    }
    QSignalSpy reports(&_page->queue, &FileTransferTaskQueue::stateChanged);
    pause->click();
    QStringList seen;
    for (const QList<QVariant> &report : qAsConst(reports)) {
        const auto task = report.at(0).value<FileTransferTask>();
        seen.append(QStringLiteral("%1=%2").arg(task.id).arg(task.state));
        if (expected == FileTransferTask::Waiting)
            QCOMPARE(task.block_list, QStringLiteral("0,1"));
    }
    QStringList wanted;
    for (const QString &id : qAsConst(tasks))
        wanted.append(QStringLiteral("%1=%2").arg(id).arg(expected));
    QCOMPARE(seen, wanted);
}

void TestChatUploadList::rowWidgets()
{
    FileTransferTask task = upload(QStringLiteral("f1"), FileTransferTask::Running);
    task.path = QStringLiteral("/home/u/docs/一份名字非常非常长的季度报告<b>终稿&amp;第二版修订稿.docx");
    task.file_size = 1536;
    task.created = 0;
    const QString before = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    _page->report(task);
    const QString after = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    auto *name = _page->rowPart<QLabel>(QStringLiteral("nameLabel"));
    QVERIFY(name);
    const QString fullName = task.path.section(QLatin1Char('/'), -1);
    QVERIFY2(name->text().endsWith(QChar(0x2026)), qPrintable(name->text()));
    QVERIFY(fullName.startsWith(name->text().chopped(1)));
    QVERIFY(name->fontMetrics().horizontalAdvance(name->text()) <= 180);
    QCOMPARE(name->textFormat(), Qt::PlainText);
    // The tool tip shows the name as written, markup included.
    QTextDocument tip;
    tip.setHtml(name->toolTip());
    QCOMPARE(tip.toPlainText(), fullName);
    // Created 0: now.
    const QString created = _page->rowPart<QLabel>(QStringLiteral("createdLabel"))->text();
    QVERIFY2(created == before || created == after, qPrintable(created));
    QCOMPARE(_page->rowPart<QLabel>(QStringLiteral("sizeLabel"))->text(), gAppFormatFileSize(1536, false, 2));
    QCOMPARE(_page->rowPart<IMUploadSpeedLabel>()->text(), QStringLiteral("0B/s"));
    QVERIFY(!_page->rowPart<QLabel>(QStringLiteral("iconLabel"))->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(!_page->rowPart<QPushButton>(QStringLiteral("removeButton"))->icon().isNull());
    QCOMPARE(_page->popup->size(), QSize(320, 385));
    // Every picture the rows and the popup name is there.
    for (const char *path : {":/images/clouddisk/chat_upload_background.png", ":/images/clouddisk/remove_file_transfer.png",
                             ":/images/fileTransferManage/btn_pause.png", ":/images/fileTransferManage/btn_start.png",
                             ":/images/sync/progress_chunk_secc.png"})
        QVERIFY2(!QPixmap(QLatin1String(path)).isNull(), path);
}

// A folder's name may hold ","; the row's indicators still take its reports.
void TestChatUploadList::commaInFolderKey()
{
    FileTransferTask task = upload(QStringLiteral("m1"), FileTransferTask::Running);
    task.pid = QStringLiteral("S|1700000000|资料,二");
    task.file_size = 1000;
    _page->report(task);
    QCOMPARE(_page->rowNames(), QStringList{"资料,二"});
    auto *bar = _page->rowPart<IMUploadProgressBar>();
    auto *pause = _page->rowPart<IMPauseButton>();
    QVERIFY(bar && pause);
    for (int i = 1; i <= 10; ++i) {
        task.file_transferred = i * 50;
        _page->report(task);
    }
    QCOMPARE(bar->value(), 50);
    task.state = FileTransferTask::Paused;
    _page->report(task);
    QCOMPARE(pause->state(), int(FileTransferTask::Paused));
    // The remove button takes the whole key too.
    _page->rowPart<QPushButton>(QStringLiteral("removeButton"))->click();
    QCOMPARE(_page->popup->model()->rowCount(), 0);
    QCOMPARE(UserDatabase().getTaskById(task.id).state, int(FileTransferTask::Cancelled));
}

// When the last row goes the popup hides, also under the pointer: an empty popup would stay as
// a blank box.
void TestChatUploadList::hidesWhenEmpty_data()
{
    QTest::addColumn<bool>("underPointer");
    QTest::newRow("pointer elsewhere") << false;
    QTest::newRow("pointer over the popup") << true;
}

void TestChatUploadList::hidesWhenEmpty()
{
    QFETCH(bool, underPointer);
    _page->report(upload(QStringLiteral("f1"), FileTransferTask::Running));
    _page->popup->showEx();
    QVERIFY(_page->popup->isVisible());
    if (underPointer) {
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(_page->popup.get(), &enter);
    }
    _page->report(upload(QStringLiteral("f1"), FileTransferTask::Done));
    QCOMPARE(_page->finished, 1);
    QVERIFY(!_page->popup->isVisible());
    // With an empty list every further report says so again.
    FileTransferTask download = upload(QStringLiteral("f9"), FileTransferTask::Running);
    download.type = FileTransferTask::Download;
    _page->report(download);
    QCOMPARE(_page->finished, 2);
    if (underPointer) {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(_page->popup.get(), &leave);
        QVERIFY(!_page->popup->isVisible());
    }
}

// showEx(3000) hides the popup 3000 ms later unless the pointer is over it while it lists
// uploads; an empty one goes even under the pointer.
void TestChatUploadList::showForAWhile_data()
{
    QTest::addColumn<bool>("underPointer");
    QTest::addColumn<bool>("listing");
    QTest::addColumn<bool>("staysShown");
    QTest::newRow("pointer elsewhere") << false << true << false;
    QTest::newRow("pointer over the listed uploads") << true << true << true;
    QTest::newRow("pointer over an empty popup") << true << false << false;
}

void TestChatUploadList::showForAWhile()
{
    QFETCH(bool, underPointer);
    QFETCH(bool, listing);
    QFETCH(bool, staysShown);
    if (listing)
        _page->report(upload(QStringLiteral("f1"), FileTransferTask::Running));
    _page->popup->showEx(3000);
    // Started after the popup's own timer of the same length, so it fires after it.
    bool passed = false;
    QTimer::singleShot(3000, _page->popup.get(), [&passed] { passed = true; });
    if (underPointer) {
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(_page->popup.get(), &enter);
    }
    QVERIFY(_page->popup->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(passed, 20000);
    QCOMPARE(_page->popup->isVisible(), staysShown);
}

// A second showing restarts the time: the first showing's end no longer hides the popup.
void TestChatUploadList::laterShowingKeepsItsTime()
{
    _page->popup->showEx(600);
    QTest::qWait(400);
    _page->popup->showEx(600);
    bool firstEndPassed = false;
    QTimer::singleShot(300, _page->popup.get(), [&firstEndPassed] { firstEndPassed = true; });
    QTRY_VERIFY_WITH_TIMEOUT(firstEndPassed, 20000);
    QVERIFY(_page->popup->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!_page->popup->isVisible(), 20000);
}

// After a new login the upload button, the popup and the rebuilt rows' indicators follow the
// new queue, in this order, and the old queue reaches none of them.
void TestChatUploadList::followsNewQueue()
{
    ChatPage &page = *_page;
    page.report(upload(QStringLiteral("f1"), FileTransferTask::Running));
    FileTransferTaskQueue next(false);
    _session->setTransferTaskQueue(&next);
    page.button->followTaskQueue();
    page.popup->followTaskQueue();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto *pause = page.rowPart<IMPauseButton>();
    QVERIFY(pause);
    QCOMPARE(pause->state(), int(FileTransferTask::Running));

    // The old queue: nobody listens any more.
    FileTransferTask paused = upload(QStringLiteral("f1"), FileTransferTask::Paused);
    emit page.queue.stateChanged(paused);
    QCOMPARE(pause->state(), int(FileTransferTask::Running));

    // The new one: the button relays while the row and its indicator are unchanged, the popup
    // then drops the row while the indicator still shows the old state, the indicator last.
    QStringList order;
    QObject::connect(page.button.get(), &IMUpLoadButton::uploadFileFromChat, page.popup.get(),
                     [&](const FileTransferTask &) {
                         order << QStringLiteral("button rows=%1 pause=%2").arg(page.popup->model()->rowCount()).arg(pause->state());
                     });
    QObject::connect(page.popup.get(), &ChatUpLoadDlg::uploadFileFinishFromIM, page.popup.get(),
                     [&] { order << QStringLiteral("popup pause=%1").arg(pause->state()); });
    const FileTransferTask done = upload(QStringLiteral("f1"), FileTransferTask::Done);
    QVERIFY(UserDatabase().updateTransferTask(done));
    emit next.stateChanged(done);
    QCOMPARE(order, (QStringList{"button rows=1 pause=1", "popup pause=1"}));
    QCOMPARE(pause->state(), int(FileTransferTask::Done));
    _session->setTransferTaskQueue(&page.queue);
}

// A new login (a relocation signs in again too) brings a new queue: the upload button, the
// popup and the rows' indicators, made under the first login, follow the new one.
void TestChatUploadList::followsNextLogin()
{
    SessionFixture fixture;
    SessionObjectFactories::setTransferTaskQueueFactory(
        [](const QString &) { return std::make_shared<FileTransferTaskQueue>(false); });
    QVERIFY(fixture.startServer());
    QVERIFY(fixture.signInAs(DemoAccounts::DemoUser));
    QPointer<FileTransferTaskQueue> first = fixture.session()->transferTaskQueue();
    QVERIFY(first);
    IMUpLoadButton button;
    ChatUpLoadDlg popup;
    connect(&button, &IMUpLoadButton::uploadFileFromChat, &popup,
            [&popup](const FileTransferTask &task) { popup.addTask(task); });
    FileTransferTask kept = upload(QStringLiteral("f1"), FileTransferTask::Running);
    emit first->stateChanged(kept);
    QCOMPARE(popup.model()->rowCount(), 1);

    QVERIFY(fixture.signInAs(DemoAccounts::ColleagueUser));
    FileTransferTaskQueue *second = fixture.session()->transferTaskQueue();
    QVERIFY(second);
    QVERIFY(!first);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto *pause = popup.findChild<IMPauseButton *>();
    QVERIFY(pause);
    kept.state = FileTransferTask::Paused;
    emit second->stateChanged(kept);
    QCOMPARE(pause->state(), int(FileTransferTask::Paused));
    FileTransferTask added = upload(QStringLiteral("f2"), FileTransferTask::Running);
    emit second->stateChanged(added);
    QCOMPARE(popup.model()->rowCount(), 2);
    added.state = FileTransferTask::Done;
    emit second->stateChanged(added);
    QCOMPARE(popup.model()->rowCount(), 1);
    SessionObjectFactories::setTransferTaskQueueFactory(nullptr);
}

QTEST_MAIN(TestChatUploadList)
#include "tst_chatuploadlist.moc"
