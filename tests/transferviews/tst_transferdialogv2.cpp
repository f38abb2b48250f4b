/*
 * Runs the same short scripts against the dialog's V2 list models and the main window's V3 ones,
 * compares what each shows or announces, and then checks the dialog itself. A row of the
 * comparison table names a difference and a list type. For it, observe() stores tasks, loads one
 * model, feeds it reports through the queue's stateChanged signal and returns a single QVariant.
 * The other tests look at the dialog's buttons, column widths and window registration, and the
 * last one pauses an upload against a server process.
 */
#include "CryptoInitializer.h"
#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "DialogAutoAnswer.h"
#include "FileTransferDialogV2.h"
#include "FileTransferTableActionGroupDelegateV2.h"
#include "FileTransferTableActionGroupDelegateV3.h"
#include "FileTransferTaskQueue.h"
#include "FileTransferTreeModelV2.h"
#include "FileTransferTreeModelV3.h"
#include "FileTransferTreeViewV2.h"
#include "HTTPRequestQueue.h"
#include "ItemDataRoles.h"
#include "MetaTypes.h"
#include "SyncFolderFixture.h"
#include "TransferTestKit.h"
#include "TransferListsFixture.h"
#include "TransferViewRecords.h"
#include "TransferViewWindows.h"
#include "UserDatabase.h"
#include "WindowRegistry.h"

#include <QDialog>
#include <QHeaderView>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The differences between the dialog's lists and the main window's, each read the same way
// from a list of either generation.
enum Difference {
    FolderProgress,       // the folder row's "done/total" under its bar
    FolderProgressFewer,  // ... when the table holds fewer files of the folder than the row shows
    HeaderText,           // the progress column's header
    FailedAtFull,         // a failed task at 100 %
    StartAllRunning,      // start-all over a task reported running: does it get a transfer?
    RunningAfterLeave,    // the running reports after a file leaves the list
    RunningAfterNewLoader,// ... after a report while the queue gained a transfer
    RunningAfterNewFolder,// ... after the first report of a new folder transfer
    FolderRowDelete,      // a release over a folder row's delete button: is the row still there?
};

// Dialog picks the V2 model and delegate, any other value the V3 pair. Both enums are passed on as
// plain int, the type of the test table's columns.
enum Generation { MainWindow, Dialog };

// The caller owns the model. Both generations come back through their shared base, so observe()
// needs a cast only for the signal that V2 alone has.
std::unique_ptr<FileTransferTreeModelCore> newModel(int generation, int listType)
{
    if (generation == Dialog)
        return std::make_unique<FileTransferTreeModelV2>(listType);
    return std::make_unique<FileTransferTreeModelV3>(listType);
}

// Releases the mouse over the delete button of the first row's action cell, as the view would.
void releaseOverDelete(int generation, int listType, FileTransferTreeModelCore *model)
{
    // Frees whichever delegate is built below, once both events are delivered; neither delegate is
    // given a parent that would do it.
    std::unique_ptr<QAbstractItemDelegate> delegate;
    QRect button;
    // The action cells differ in width between the generations; 136 is also what v2HeaderLayout
    // expects of column 4. The button's rectangle is computed from this same cell, so the click
    // position follows the layout.
    const QRect cell(0, 0, generation == Dialog ? 136 : 95, 40);
    if (generation == Dialog) {
        auto *actions = new FileTransferTableActionGroupDelegateV2(listType != HistoryList);
        // The click goes straight to the model's slot, with no view in between. Whether the row
        // then disappears is read by the caller from the row count.
        QObject::connect(actions, &FileTransferTableActionGroupDelegateV2::secondClicked, model,
                         &FileTransferTreeModelCore::secondClicked);
        button = actions->buttons().secondButtonRect(cell);
        delegate.reset(actions);
    } else {
        auto *actions = new FileTransferTableActionGroupDelegateV3(listType != HistoryList);
        QObject::connect(actions, &FileTransferTableActionGroupDelegateV3::secondClicked, model,
                         &FileTransferTreeModelCore::secondClicked);
        button = actions->buttons().secondButtonRect(cell);
        delegate.reset(actions);
    }
    QStyleOptionViewItem option;
    option.rect = cell;
    // The press comes first, then the release, as in a real click. The held buttons differ: the
    // press reports the left button as down, the release reports none, since by then it is up.
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, button.center(), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        // Row 0 has to be the folder row under test, which is why observe() takes the plain task
        // out of the table beforehand.
        delegate->editorEvent(&event, model, option, model->index(0, 4));
    }
}

// Sets the list up for the difference, then reads what it shows or announces.
QVariant observe(int generation, int difference, int listType)
{
    // Declared first so that it outlives the model and the spy: locals are destroyed in reverse
    // order, and the model reacts to this queue's reports.
    Lists lists;
    // The folder of 10 files: 3 done, 7 still to upload.
    if (difference == FolderProgress || difference == FolderRowDelete) {
        // On an upload list files 0 to 2 are stored as Done and 3 to 9 as Waiting; on the history
        // list all ten are Done.
        for (int file = 0; file < 10; ++file) {
            const bool done = file < 3 || listType == HistoryList;
            lists.stored(lists.task(QStringLiteral("photos/%1.jpg").arg(file), kPhotos,
                                    done ? FileTransferTask::Done : FileTransferTask::Waiting));
        }
    }
    // Stands in row 0 unless the case is about a stored folder. FailedAtFull reads it there, and
    // FolderProgressFewer finds its new folder below it, in row 1.
    FileTransferTask plain = lists.task(QStringLiteral("plain.bin"));
    if (difference == FailedAtFull) {
        // All bytes sent and still failed: by the bytes alone that is 100 %, which the dialog is
        // expected to show, while the main window's list stops at 99.
        plain.state = FileTransferTask::Failed;
        plain.file_transferred = plain.file_size;
    }
    lists.stored(plain);
    // Stored with its figures (a new row holds none).
    UserDatabase().updateTransferTask(plain);
    // The plain task is stored in each case and removed again for these two, which leaves the
    // folder as the only row, at index 0.
    if (difference == FolderProgress || difference == FolderRowDelete)
        UserDatabase().removeTransferTask(plain);
    // The tables are filled before this load; what happens afterwards reaches the model as reports
    // on the queue.
    const std::unique_ptr<FileTransferTreeModelCore> model = newModel(generation, listType);
    model->loadTasks(true);
    // The main window's lists have no such signal.
    std::unique_ptr<QSignalSpy> running;
    // Created after loadTasks(), so only later announcements are recorded. The cast relies on
    // newModel() returning a V2 model whenever the generation is Dialog.
    if (generation == Dialog)
        running = std::make_unique<QSignalSpy>(static_cast<FileTransferTreeModelV2 *>(model.get()),
                                               &FileTransferTreeModelV2::updateAllTakesState);
    // Keeps three outcomes apart: an invalid QVariant for a model without the signal, an empty
    // string when nothing was announced, otherwise the values joined by commas. Two announcements
    // of 0 would read "0,0", so a lone "0" also proves that there was just one.
    const auto announced = [&running]() -> QVariant {
        if (!running)
            return QVariant();
        QStringList values;
        for (const QList<QVariant> &report : *running)
            values << report.at(0).toString();
        return values.join(QLatin1Char(','));
    };

    // Each case returns, so the line after the switch is reached only with a value outside the
    // enum, and its text then fails the comparison.
    switch (difference) {
    case FolderProgress:
        return model->data(model->index(0, 2), ItemDataRole::FolderProgressRole);
    case FolderProgressFewer: {
        // Two files of a folder the table does not hold (yet).
        for (const char *name : {"a.jpg", "b.jpg"})
            emit lists.queue.stateChanged(lists.task(QStringLiteral("new/") + QLatin1String(name), QStringLiteral("T2|f8|new")));
        // The table holds neither of the two files, so the expected total of 2 has to come from
        // the files the row itself has gathered.
        return model->data(model->index(1, 2), ItemDataRole::FolderProgressRole);
    }
    case HeaderText:
        return model->headerData(2, Qt::Horizontal);
    case FailedAtFull:
        return model->data(model->index(0, 2), ItemDataRole::ProgressRole);
    case StartAllRunning: {
        // The report says Running although the queue has no loader for the task. Start-all is
        // expected to give it one in the dialog and to leave it alone in the main window.
        plain.state = FileTransferTask::Running;
        // Creates an empty file, closed again as the temporary goes at the end of the statement,
        // so that the path exists when a transfer is started on it.
        QFile(plain.path).open(QIODevice::WriteOnly);
        emit lists.queue.stateChanged(plain);
        model->allTasksPausedOrExecuteHandle(false);
        return lists.queue.hasLoader(plain);
    }
    case RunningAfterLeave:
        // Done is what makes the file leave the upload list; the dialog's model then announces 0,
        // as nothing is running.
        plain.state = FileTransferTask::Done;
        emit lists.queue.stateChanged(plain);
        return announced();
    case RunningAfterNewLoader: {
        plain.file_transferred = 10;
        emit lists.queue.stateChanged(plain); // the queue holds no transfer yet: nothing new
        QFile(plain.path).open(QIODevice::WriteOnly);
        // Without the loader the rest of the case would prove nothing, so a refusal gets a text
        // that no expected value matches.
        if (!lists.queue.addTask(plain))
            return QStringLiteral("not added");
        // The queue has gone from no loader to one since the last report, and this report is where
        // the model notices. The next one finds the count unchanged, so the result is "0" and not
        // "0,0".
        plain.file_transferred = 20;
        emit lists.queue.stateChanged(plain);
        emit lists.queue.stateChanged(plain); // the same count again
        return announced();
    }
    case RunningAfterNewFolder:
        // The first file of an unknown folder adds a folder row, which by itself must not trigger
        // an announcement.
        emit lists.queue.stateChanged(lists.task(QStringLiteral("new/a.jpg"), QStringLiteral("T2|f8|new")));
        return announced();
    case FolderRowDelete: {
        // Has to be alive during the click, because a confirmation opened by the delete would
        // otherwise wait for a person.
        DialogAutoAnswer::Scope accepted([](QDialog *) { return int(QDialog::Accepted); });
        releaseOverDelete(generation, listType, model.get());
        // 1 means that the folder row ignored the click, 0 that it was removed.
        return model->rowCount();
    }
    }
    return QStringLiteral("unknown difference");
}

} // namespace

// The transfer manager dialog: how its lists differ from the main window's, its buttons per
// tab, the start/pause-all button against running transfers, and its registry kind.
class TestTransferDialogV2 : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void v2AgainstV3_data();
    void v2AgainstV3();
    void dialogButtonsPerTab_data();
    void dialogButtonsPerTab();
    void v2HeaderLayout();
    void registryOpensOnTab();
    void startPauseAllReenablesAfter100ms();
};

void TestTransferDialogV2::initTestCase()
{
    gAppRegisterMetaTypes();
}

void TestTransferDialogV2::v2AgainstV3_data()
{
    // The expected values are QVariants because the cases yield texts, numbers, flags or nothing
    // at all.
    QTest::addColumn<int>("difference");
    QTest::addColumn<int>("listType");
    QTest::addColumn<QVariant>("dialog");
    QTest::addColumn<QVariant>("mainWindow");

    // Invalid on purpose: it is the expected result where the main window's model has no value or
    // no signal to offer.
    const QVariant none;
    // The list holds the 7 waiting files only, so counting those would give neither the 3 nor the
    // 10.
    QTest::newRow("folder progress: 10 files, 7 listed") << int(FolderProgress) << int(UploadList)
                                                        << QVariant(QStringLiteral("已完成：3/10")) << none;
    QTest::newRow("folder progress: table holds fewer") << int(FolderProgressFewer) << int(UploadList)
                                                       << QVariant(QStringLiteral("已完成：0/2")) << none;
    // The 3 equals Qt's default header, which is section + 1, here for section 2. The dialog's
    // model names the column after the list type instead.
    QTest::newRow("header: uploads") << int(HeaderText) << int(UploadList) << QVariant(QStringLiteral("上传进度"))
                                     << QVariant(3);
    QTest::newRow("header: downloads") << int(HeaderText) << int(DownloadList) << QVariant(QStringLiteral("下载进度"))
                                       << QVariant(3);
    // The leading space is part of the expected text.
    QTest::newRow("header: history") << int(HeaderText) << int(HistoryList) << QVariant(QStringLiteral(" 历史状态"))
                                     << QVariant(3);
    QTest::newRow("failed at 100: no 99 rule") << int(FailedAtFull) << int(UploadList) << QVariant(100) << QVariant(99);
    QTest::newRow("start-all resumes a running task") << int(StartAllRunning) << int(UploadList) << QVariant(true)
                                                     << QVariant(false);
    QTest::newRow("running announced after a file leaves") << int(RunningAfterLeave) << int(UploadList)
                                                          << QVariant(QStringLiteral("0")) << none;
    QTest::newRow("running announced once the loader count changes") << int(RunningAfterNewLoader) << int(UploadList)
                                                                    << QVariant(QStringLiteral("0")) << none;
    QTest::newRow("nothing announced for a new folder row") << int(RunningAfterNewFolder) << int(UploadList)
                                                           << QVariant(QString()) << none;
    QTest::newRow("upload folder row ignores its delete button") << int(FolderRowDelete) << int(UploadList)
                                                                << QVariant(1) << QVariant(0);
    QTest::newRow("history folder row deletes") << int(FolderRowDelete) << int(HistoryList) << QVariant(0)
                                               << QVariant(0);
}

void TestTransferDialogV2::v2AgainstV3()
{
    QFETCH(int, difference);
    QFETCH(int, listType);
    QFETCH(QVariant, dialog);
    QFETCH(QVariant, mainWindow);
    // Each call builds its own lists and model, so the two generations never share one. A mismatch
    // here ends the row before the main window is looked at.
    QCOMPARE(observe(Dialog, difference, listType), dialog);
    QCOMPARE(observe(MainWindow, difference, listType), mainWindow);
}

void TestTransferDialogV2::dialogButtonsPerTab_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("upload"); // 0 none, 1 stored before, 2 reported while the dialog is open
    QTest::addColumn<bool>("withHistory");
    QTest::addColumn<bool>("clearShown");
    QTest::addColumn<bool>("clearEnabled");
    QTest::addColumn<bool>("allShown");
    QTest::addColumn<bool>("allEnabled");

    // With nothing to start, the start-all button on the uploads tab is disabled but stays
    // visible.
    QTest::newRow("uploads, empty lists") << 0 << 0 << false << false << false << true << false;
    // The button covers both transfer lists: an upload that waits enables it on the downloads tab
    // too.
    QTest::newRow("downloads, an upload waits") << 1 << 1 << false << false << false << true << true;
    QTest::newRow("uploads, an upload arrives") << 0 << 2 << false << false << false << true << true;
    // History swaps the two buttons: clear is shown even when there is nothing to clear, and
    // start-all is hidden.
    QTest::newRow("history, empty") << 2 << 0 << false << true << false << false << false;
    QTest::newRow("history, one record") << 2 << 0 << true << true << true << false << false;
}

void TestTransferDialogV2::dialogButtonsPerTab()
{
    QFETCH(int, tab);
    QFETCH(int, upload);
    QFETCH(bool, withHistory);
    QFETCH(bool, clearShown);
    QFETCH(bool, clearEnabled);
    QFETCH(bool, allShown);
    QFETCH(bool, allEnabled);
    Lists lists;
    // Stored before the dialog exists, so the dialog has to find it by loading. With 2 the open
    // dialog must learn of it from the queue's report.
    if (upload == 1)
        lists.stored(lists.task(QStringLiteral("waiting.bin")));
    FileTransferDialogV2 dialog;
    dialog.setCurrentTab(tab);
    if (upload == 2)
        emit lists.queue.stateChanged(lists.stored(lists.task(QStringLiteral("waiting.bin"))));
    if (withHistory) {
        // A record arriving while the history tab shows.
        FileTransferTask done = lists.stored(lists.task(QStringLiteral("done.bin"), QString(), FileTransferTask::Done));
        emit lists.queue.stateChanged(done);
    }
    QCOMPARE(dialog.currentTab(), tab);
    // isHidden() reads the button's own flag. The dialog itself is not shown in this test, so
    // isVisible() would be false for either button.
    QCOMPARE(!dialog.clearButton()->isHidden(), clearShown);
    if (clearShown)
        QCOMPARE(dialog.clearButton()->isEnabled(), clearEnabled);
    QCOMPARE(!dialog.allTasksButton()->isHidden(), allShown);
    QCOMPARE(dialog.allTasksButton()->isEnabled(), allEnabled);
    // No row of the table has a running transfer, so the button offers to start, whichever tab is
    // open.
    QCOMPARE(dialog.allTasksButton()->text(), QStringLiteral("全部启动"));
    QCOMPARE(dialog.clearButton()->text(), QStringLiteral("清空记录"));
}

void TestTransferDialogV2::v2HeaderLayout()
{
    // The dialog's lists are drawn without a frame: the view is as wide as its rows.
    FileTransferTreeViewV2 view;
    view.setFrameShape(QFrame::NoFrame);
    // A plain model with five columns is enough, since the widths belong to the view and not to a
    // transfer model.
    QStandardItemModel model(1, 5);
    view.setModel(&model);
    view.resize(626, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The widths fill the view exactly: 60 + 177 + 186 + 67 + 136 = 626. Widening one column means
    // narrowing another by as much.
    QCOMPARE(view.header()->sectionSize(0), 60);
    QCOMPARE(view.header()->sectionSize(1), 177);
    QCOMPARE(view.header()->sectionSize(2), 186);
    QCOMPARE(view.header()->sectionSize(3), 67);
    QCOMPARE(view.header()->sectionSize(4), 136);
    QVERIFY(!view.header()->sectionsClickable());
}

void TestTransferDialogV2::registryOpensOnTab()
{
    Lists lists;
    // Checked beforehand too, so that the registration is known to come from the call below.
    QVERIFY(!WindowRegistry::isRegistered(QStringLiteral("FileTransferDialogV2")));
    gAppRegisterTransferViewWindows();
    QVERIFY(WindowRegistry::isRegistered(QStringLiteral("FileTransferDialogV2")));
    // The result is owned here, and the cast below only looks at it. Tab 2 is the history tab,
    // which is why the clear button must show.
    const std::unique_ptr<QWidget> window =
        WindowRegistry::create(QStringLiteral("FileTransferDialogV2"), {{QStringLiteral("tab"), 2}});
    auto *dialog = qobject_cast<FileTransferDialogV2 *>(window.get());
    QVERIFY(dialog);
    QCOMPARE(dialog->currentTab(), 2);
    QVERIFY(!dialog->clearButton()->isHidden());
    // The width is the 626 that the columns in v2HeaderLayout add up to.
    QCOMPARE(dialog->size(), QSize(626, 450));
    // The registry is shared by the whole process, so the kind is taken out again.
    WindowRegistry::unregisterKind(QStringLiteral("FileTransferDialogV2"));
}

// Against the devserver, its block uploads held back: the button pauses the running uploads,
// stays disabled until the queue has settled, then offers to start them again.
void TestTransferDialogV2::startPauseAllReenablesAfter100ms()
{
    CryptoInitializer crypto;
    DevServerProcess server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    SyncFolderFixture sync;
    QVERIFY(sync.signInAsDemoAccount(server.host()));
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
    FileTransferTaskQueue queue(true);
    sync.session().setTransferTaskQueue(&queue);
    // Runs on each way out, including a failed check, which returns early. Declared after the
    // queue and before the dialog, it runs when the dialog is already gone and the queue still
    // exists, so the session lets go of a live object.
    const auto restore = qScopeGuard([&] {
        sync.session().setTransferTaskQueue(nullptr);
        HTTPRequestQueue::setSharedInstance(nullptr);
        server.printLogTailIfTestFailed();
    });
    // Without the delay of 3 seconds per request the upload could be over before the button is
    // seen offering to pause.
    server.admin(QStringLiteral("fault"), {{"path", QStringLiteral("/pda/%1/fcommon/upload/*").arg(QLatin1String(DemoAccounts::DemoUserId))},
                                           {"method", "POST"},
                                           {"delay_ms", 3000}});
    QTemporaryDir work;
    const QString file = work.filePath(QStringLiteral("slow.bin"));
    // 3 * 2097152 + 5 is 6291461 bytes, so there are several delayed requests to catch the upload
    // in.
    TransferFiles::write(file, 3 * 2097152 + 5, 41);

    FileTransferDialogV2 dialog;
    QPushButton *button = dialog.allTasksButton();
    QVERIFY(!button->isEnabled());
    QVERIFY(queue.uploadFileToCircle("-1", QString(), file, false, true, QString(), QString(), QString(),
                                     QStringLiteral("0"), false));
    // The changed text shows that the dialog has noticed the running upload; a click before that
    // would not test pausing.
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("全部暂停"), 30000);
    QVERIFY(button->isEnabled());

    button->click();
    // No event loop runs between the click and this check, so the button has to be disabled within
    // the click itself.
    QVERIFY(!button->isEnabled());
    // What the lists announce meanwhile (a file leaving, a transfer more) does not enable it early.
    emit dialog.uploadModel()->updateAllTakesState(1);
    QVERIFY(!button->isEnabled());
    // The 10 seconds are only an upper limit for settling; the length of the delay is not
    // measured.
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 10000);
    QCOMPARE(button->text(), QStringLiteral("全部启动"));
    // The text alone does not prove a pause, so the queue is asked whether its transfers have
    // really stopped.
    QVERIFY(!queue.hasRunningLoaders());
}

QTEST_MAIN(TestTransferDialogV2)
#include "tst_transferdialogv2.moc"
