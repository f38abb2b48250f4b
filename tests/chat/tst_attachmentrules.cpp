#include "AppPaths.h"
#include "ChatAttachmentInfo.h"
#include "DialogAutoAnswer.h"
#include "FakeSessionServices.h"
#include "FileTransferTask.h"
#include "IMDownLoadButton.h"
#include "IMOpenDirButton.h"
#include "IMPreviewButton.h"
#include "IMProgressBar.h"
#include "IMUpdateButton.h"
#include "ItemDataRoles.h"
#include "LogCapture.h"
#include "MetaTypes.h"
#include "NetTestEnvironment.h"
#include "StandInFileManager.h"
#include "StandInOpener.h"
#include "TestFiles.h"
#include "UserDatabase.h"
#include "WindowRegistry.h"

#include <QDialog>
#include <QLabel>
#include <QStandardItemModel>
#include <QtTest>

namespace {

// A file attachment "报告.zip" (id 7) of message m1 from user 101, in a chat without circle.
QStringList fileInfo(const QString &localPath = QString(), const QString &name = QStringLiteral("报告.zip"))
{
    // The fields stand in the order gAppBuildAttachmentInfo produces. Field 0 is "0" for a file
    // and "1" for a folder, field 3 is the name, field 4 the size, field 6 the local path and
    // field 8 the circle id. An empty local path means there is no local copy to open.
    return {QStringLiteral("0"), QStringLiteral("-1"), QStringLiteral("7"), name, QStringLiteral("12"),
            QStringLiteral("m1"), localPath, QStringLiteral("101"), QString()};
}

// Same attachment id 7 and message m1 as fileInfo, so tasks built for one also fit the other. The
// size is "0" because the builder writes that for folders whatever size the attachment map holds.
QStringList folderInfo()
{
    return {QStringLiteral("1"), QStringLiteral("-1"), QStringLiteral("7"), QStringLiteral("资料"), QStringLiteral("0"),
            QStringLiteral("m1"), QString(), QStringLiteral("101"), QString()};
}

// Each call takes a new task id, so a test can tell which task a widget kept by comparing ids. The
// path is a placeholder; a test that looks at the path sets its own.
FileTransferTask taskOf(const QString &rid, const QString &prid, const QString &pid, const QString &sessionId,
                        int type, int state)
{
    FileTransferTask task;
    task.id = FileTransferTask::newTaskId();
    task.rid = rid;
    task.prid = prid;
    task.pid = pid;
    task.sessionid = sessionId;
    task.type = type;
    task.state = state;
    task.path = QStringLiteral("/tmp/none/x.zip");
    return task;
}

// Calls the slot by name, so it need not be public. The direct connection runs it before this
// returns, and the caller can check the effects at once. The result is false when the widget has
// no slot of that name taking a FileTransferTask, so callers wrap it in QVERIFY to catch a renamed
// slot.
bool deliver(QObject *widget, const char *slot, const FileTransferTask &task)
{
    return QMetaObject::invokeMethod(widget, slot, Qt::DirectConnection, Q_ARG(FileTransferTask, task));
}

// A stand-in for the chat file browser: records what it was given, asks for one preview and closes.
class RecordingFolderBrowser : public QDialog
{
    Q_OBJECT
public:
    explicit RecordingFolderBrowser(const QVariantMap &arguments) : arguments(arguments) {}
    QVariantMap arguments;
    // Static, so the test can read the arguments after the click without holding a pointer to a
    // dialog that the button opened.
    static QVariantMap lastArguments;

signals:
    void previewFile(const QString &fileId, const QString &name, qint64 size, bool noCircle);
};

QVariantMap RecordingFolderBrowser::lastArguments;

} // namespace

// The attachment card widgets without a server: which transfer tasks each takes for its own,
// the nine-field description, the progress line, the folder the open-folder button shows, the
// folder browser hook, what a click does while signed out, and what opening a local copy asks.
class TestAttachmentRules : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void descriptor_data();
    void descriptor();
    void newestVersion_data();
    void newestVersion();
    void belonging_data();
    void belonging();
    void progressValue_data();
    void progressValue();
    void openFolderShows_data();
    void openFolderShows();
    void folderBrowserHook();
    void signedOutClickDoesNothing_data();
    void signedOutClickDoesNothing();
    void localCopyOpensSafely_data();
    void localCopyOpensSafely();

private:
    // Reaches DesktopOpener::reveal: started first, before anything uses the session bus.
    StandInFileManager _fileManager;
    NetTestEnvironment _environment;
    QTemporaryDir _sync;
    // Made in initTestCase, not with the object, so capturing starts there. Lines logged earlier
    // are not in it.
    std::unique_ptr<LogCapture> _log;
};

void TestAttachmentRules::initTestCase()
{
    QString error;
    QVERIFY2(_fileManager.start(&error), qPrintable(error));
    gAppRegisterMetaTypes();
    _log = std::make_unique<LogCapture>();
    _environment.user().setUid(QStringLiteral("102"));
    _environment.user().setSyncDirPath(_sync.path());
    // The chosen sync folder gets its hidden folder, as at sign-in: nothing later makes it.
    QVERIFY(!gAppEnsureUserHiddenDir().isNull());
    QVERIFY(!gAppEnsureUserCacheDir().isEmpty());
}

// QtTest runs this after each data row, not just after each test function. Without it, an item
// shown in one row of openFolderShows would break the count of 1 in the next, and a log line from
// one signed-out button would satisfy the check for another.
void TestAttachmentRules::cleanup()
{
    _fileManager.clear();
    _log->clear();
}

// The expected lists fix how name and size are derived. A name and extension are joined with a
// dot, so "报价单,最终版" and "xlsx" give "报价单,最终版.xlsx", while an empty extension adds no trailing dot.
// Commas survive because the descriptor is a list, not joined text. The folder's size of 99 is
// dropped in favour of "0".
void TestAttachmentRules::descriptor_data()
{
    QTest::addColumn<QVariantMap>("attachment");
    QTest::addColumn<QString>("circleId");
    QTest::addColumn<QStringList>("expected");
    const QVariantMap commas{{"id", "31"}, {"type", "file"}, {"name", "报价单,最终版"}, {"ext_type", "xlsx"}, {"size", 2048}};
    QTest::newRow("name with commas") << commas << "5"
                                      << QStringList{"0", "-1", "31", "报价单,最终版.xlsx", "2048", "m1", "/d/x", "101", "5"};
    const QVariantMap bare{{"id", "32"}, {"type", "file"}, {"name", "README"}, {"ext_type", ""}, {"size", 3}};
    QTest::newRow("file without extension") << bare << ""
                                            << QStringList{"0", "-1", "32", "README", "3", "m1", "/d/x", "101", ""};
    const QVariantMap folder{{"id", "33"}, {"type", "folder"}, {"name", "会议,资料"}, {"size", 99}};
    QTest::newRow("folder") << folder << "" << QStringList{"1", "-1", "33", "会议,资料", "0", "m1", "/d/x", "101", ""};
}

void TestAttachmentRules::descriptor()
{
    QFETCH(QVariantMap, attachment);
    QFETCH(QString, circleId);
    QFETCH(QStringList, expected);
    const QStringList info = gAppBuildAttachmentInfo(attachment, "m1", "/d/x", "101", circleId);
    QCOMPARE(info, expected);
    QObject carrier;
    // An object that was never given a descriptor still yields FieldCount entries, so code can
    // index the fields without checking the length first.
    QCOMPARE(gAppAttachmentInfo(&carrier).size(), int(FieldCount));
    gAppSetAttachmentInfo(&carrier, info);
    QCOMPARE(gAppAttachmentInfo(&carrier), expected);
    // Each widget carries its own copy the same way.
    IMProgressBar bar(info);
    QCOMPARE(gAppAttachmentInfo(&bar), expected);
}

// Versions are compared as numbers and the winner is returned as text together with the size of
// its own row. Version 0 does not count as a version: a list holding only 0 gives the same empty
// text and size 0 as an empty list.
void TestAttachmentRules::newestVersion_data()
{
    QTest::addColumn<QList<uint>>("versions");
    QTest::addColumn<QString>("version");
    QTest::addColumn<qint64>("size");
    QTest::newRow("largest wins, not the first row") << QList<uint>{1, 3, 2} << "3" << qint64(300);
    QTest::newRow("equal numbers keep the first") << QList<uint>{2, 2} << "2" << qint64(200);
    QTest::newRow("none above 0") << QList<uint>{0} << "" << qint64(0);
    QTest::newRow("empty list") << QList<uint>{} << "" << qint64(0);
}

void TestAttachmentRules::newestVersion()
{
    QFETCH(QList<uint>, versions);
    QFETCH(QString, version);
    QFETCH(qint64, size);
    QStandardItemModel model(0, 2);
    // Equal versions get different sizes here. For {2, 2}, row 0 gets 200 and row 1 gets 201, so
    // choosing the later duplicate fails on the size even though both report version "2".
    for (int row = 0; row < versions.size(); ++row) {
        auto *item = new QStandardItem;
        item->setData(versions.at(row), ItemDataRole::CloudVersion);
        // The row's own size, so the test sees which row was taken.
        item->setData(qint64(versions.at(row)) * 100 + (row > 0 && versions.at(row) == versions.at(0) ? 1 : 0),
                      ItemDataRole::CloudSize);
        // The model takes ownership of the item, so nothing here deletes it.
        model.appendRow(item);
    }
    const NewestVersion newest = gAppNewestVersion(model);
    QCOMPARE(newest.version, version);
    QCOMPARE(newest.size, size);
}

// Each row names the widgets that must take the task; the descriptor is always file 7 of message
// m1. A task can match by its own id (rid), by its parent's id (prid), or by the middle part of
// pid, where "x|7|资料" names folder 7. Each widget honours a different mix of these, so a change to
// one rule should move only the expected rows.
void TestAttachmentRules::belonging_data()
{
    QTest::addColumn<QString>("rid");
    QTest::addColumn<QString>("prid");
    QTest::addColumn<QString>("pid");
    QTest::addColumn<QString>("sessionId");
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("takenBy");
    const int down = FileTransferTask::Download;
    const int up = FileTransferTask::Upload;
    QTest::newRow("the file") << "7" << "" << "" << "m1" << down
                              << QStringList{"preview", "saveAs", "openDir", "progress"};
    // The id matches, but a parent of 9 means the file was fetched as part of another folder.
    // Preview and progress go by the id alone, while save-as and open-folder leave the task to
    // that folder's card.
    QTest::newRow("same id inside a folder") << "7" << "9" << "" << "m1" << down << QStringList{"preview", "progress"};
    QTest::newRow("file of the folder, top level") << "8" << "7" << "x|7|资料" << "m1" << down
                                                   << QStringList{"saveAs", "openDir", "progress"};
    // The parent is the subfolder 12, so progress, which looks at rid and prid, does not take the
    // task. Save-as and open-folder still find 7 in the middle of pid.
    QTest::newRow("file of the folder, deeper") << "8" << "12" << "x|7|资料" << "m1" << down
                                                << QStringList{"saveAs", "openDir"};
    // A bare "7" has no middle part, so it must not be read as the folder's id.
    QTest::newRow("pid without separator") << "8" << "" << "7" << "m1" << down << QStringList{};
    // Both rid and pid point at 7, yet nothing may take the task, because the session id has to
    // equal the descriptor's message id as well.
    QTest::newRow("other message") << "7" << "" << "x|7|资料" << "m2" << down << QStringList{};
    // Guards against prefix or substring matching of ids: "70" starts with "7" but is another
    // file.
    QTest::newRow("other file") << "70" << "" << "" << "m1" << down << QStringList{};
    QTest::newRow("upload of the file") << "7" << "" << "" << "m1" << up << QStringList{"progress", "update"};
}

// Gives the same task to five widgets and notes which react. The names are appended in the fixed
// order preview, saveAs, openDir, progress, update, and compared as joined text, so the lists in
// the data rows must keep that order.
void TestAttachmentRules::belonging()
{
    QFETCH(QString, rid);
    QFETCH(QString, prid);
    QFETCH(QString, pid);
    QFETCH(QString, sessionId);
    QFETCH(int, type);
    QFETCH(QStringList, takenBy);
    const QStringList info = fileInfo();
    // Failed is used because the preview and save-as buttons then emit fileDownloadFailed, which a
    // spy can count. The open-folder button reacts by appearing, so it gets a Done task instead.
    const FileTransferTask failed = taskOf(rid, prid, pid, sessionId, type, FileTransferTask::Failed);
    QStringList taken;

    IMPreviewButton preview(true, info, true, true);
    QSignalSpy previewFailed(&preview, &IMPreviewButton::fileDownloadFailed);
    QVERIFY(deliver(&preview, "fileDownloadFinished", failed));
    if (previewFailed.count() == 1)
        taken << "preview";

    IMDownLoadButton saveAs(info, nullptr, nullptr);
    QSignalSpy saveAsFailed(&saveAs, &IMDownLoadButton::fileDownloadFailed);
    QVERIFY(deliver(&saveAs, "fileDownloadFinished", failed));
    if (saveAsFailed.count() == 1)
        taken << "saveAs";

    // The card is never shown. isHidden() reports the button's own hidden flag rather than whether
    // it is on screen, so the check works without opening a window. The card also owns the button
    // and deletes it.
    QWidget card;
    auto *openDir = new IMOpenDirButton(info, QString(), &card);
    QVERIFY(openDir->isHidden());
    QVERIFY(deliver(openDir, "fileDownloadFinished", taskOf(rid, prid, pid, sessionId, type, FileTransferTask::Done)));
    if (!openDir->isHidden())
        taken << "openDir";

    IMProgressBar progress(info);
    // A copy keeps the task id, so comparing with failed.id below still tells whether the bar
    // adopted the task.
    FileTransferTask running = failed;
    running.state = FileTransferTask::Running;
    progress.fileTransferring(running);
    if (progress.task().id == failed.id)
        taken << "progress";

    IMUpdateButton update(info, nullptr, nullptr);
    QSignalSpy updated(&update, &IMUpdateButton::updateToCloudDiskReturnSignal);
    // The upload slot is called for download rows too, so the button has to check the task type
    // itself. The same holds for the download slots in the upload row.
    QVERIFY(deliver(&update, "fileUploadFinished", failed));
    if (updated.count() == 1)
        taken << "update";

    QCOMPARE(taken.join(" "), takenBy.join(" "));
}

// The value is transferred * 100 / size, so 50 of 200 gives 25. Where the total is 0 the bar shows
// 100 instead of dividing by zero. The 3 of 4 GiB row needs 64-bit arithmetic, since neither byte
// count fits a 32-bit int.
void TestAttachmentRules::progressValue_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<qint64>("transferred");
    QTest::addColumn<qint64>("size");
    // Other tasks of the same folder download (transferred, size) already in the user's database.
    QTest::addColumn<QList<qint64>>("folderTasks");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("chunk"); // the chunk picture of the style sheet, empty: unchanged
    const int running = FileTransferTask::Running;
    const QString ok = QStringLiteral("progress_chunk_secc.png");
    const QString fail = QStringLiteral("progress_chunk_fail.png");
    QTest::newRow("running file") << running << qint64(50) << qint64(200) << QList<qint64>{} << 25 << ok;
    QTest::newRow("running empty file") << running << qint64(0) << qint64(0) << QList<qint64>{} << 100 << ok;
    QTest::newRow("large file, no overflow") << running << qint64(3) * 1024 * 1024 * 1024 << qint64(4) * 1024 * 1024 * 1024
                                             << QList<qint64>{} << 75 << ok;
    // The pairs are (30, 100) and (20, 100): 50 of 200 bytes in all, hence 25. The task's own
    // figures are 0 of 0, which alone would give 100, so the value must come from the stored
    // tasks.
    QTest::newRow("running folder") << running << qint64(0) << qint64(0) << QList<qint64>{30, 100, 20, 100} << 25 << ok;
    QTest::newRow("folder of empty files") << running << qint64(0) << qint64(0) << QList<qint64>{0, 0, 0, 0} << 100
                                           << ok;
    // Done shows 100 whatever the byte counts say; here they are 0 of 10.
    QTest::newRow("finished") << int(FileTransferTask::Done) << qint64(0) << qint64(10) << QList<qint64>{} << 100 << ok;
    // A failure leaves the bar where it stood, at the 40 set beforehand, and changes only the
    // chunk picture. Computing 5 of 10 would give 50.
    QTest::newRow("failed") << int(FileTransferTask::Failed) << qint64(5) << qint64(10) << QList<qint64>{} << 40 << fail;
    // Cancelling sets the bar back to 0 and leaves the style sheet empty.
    QTest::newRow("cancelled") << int(FileTransferTask::Cancelled) << qint64(5) << qint64(10) << QList<qint64>{} << 0
                               << QString();
}

void TestAttachmentRules::progressValue()
{
    QFETCH(int, state);
    QFETCH(qint64, transferred);
    QFETCH(qint64, size);
    QFETCH(QList<qint64>, folderTasks);
    QFETCH(int, value);
    QFETCH(QString, chunk);
    IMProgressBar bar(folderInfo());
    bar.setValue(40);
    // The row's tag is the first part of pid. Stored tasks stay in the database from row to row,
    // so with one shared pid the second folder row would add up the first one's bytes as well.
    const QString pid = folderTasks.isEmpty() ? QString() : QStringLiteral("%1|7|资料").arg(QTest::currentDataTag());
    UserDatabase database;
    QVERIFY2(database.isOpen(), qPrintable(database.databasePath()));
    // The list is read in pairs of transferred and size, so i advances by 2 and the stored tasks
    // get the ids 20 and 22.
    for (int i = 0; i + 1 < folderTasks.size(); i += 2) {
        FileTransferTask stored = taskOf(QString::number(20 + i), "7", pid, "m1", FileTransferTask::Download, 1);
        stored.file_transferred = folderTasks.at(i);
        stored.file_size = folderTasks.at(i + 1);
        QVERIFY(database.insertTransferTask(stored));
        QVERIFY(database.updateTransferTask(stored)); // the progress
    }
    FileTransferTask task = taskOf("7", "", pid, "m1", FileTransferTask::Download, state);
    task.file_transferred = transferred;
    task.file_size = size;
    bar.fileTransferring(task);
    QCOMPARE(bar.value(), value);
    QCOMPARE(bar.task().id, task.id);
    if (chunk.isEmpty()) {
        QCOMPARE(bar.styleSheet(), QString());
    } else {
        // The text is compared character by character, including the run of tabs, so even a change
        // of spacing in the widget's style sheet has to be repeated here.
        QCOMPARE(bar.styleSheet(),
                 QStringLiteral("#IMProgressBar{background-color: rgb(185, 209, 195);border:0px;min-height: 1px; "
                                "max-height: 1px;} \t\t\t\t\t\t\t\t#IMProgressBar::chunk { border-image: "
                                "url(:/images/sync/%1);}")
                     .arg(chunk));
    }
    // The style sheet selects by #IMProgressBar, which matches the object name. Under another name
    // the chunk pictures would not apply.
    QCOMPARE(bar.objectName(), QStringLiteral("IMProgressBar"));
}

// For a single file the button shows the file itself; for a folder it shows the top folder, named
// by the last part of pid, right below the chosen one. The last two rows catch a plain text search
// for the name: "documents" begins with "doc", and "doc(1)/doc" repeats the chosen folder's own
// name further down.
void TestAttachmentRules::openFolderShows_data()
{
    QTest::addColumn<QString>("chosen");   // the folder chosen for the download, below a temporary one
    QTest::addColumn<QString>("pid");      // of the finished task
    QTest::addColumn<QString>("taskPath"); // below the chosen folder
    QTest::addColumn<QString>("shown");    // below the chosen folder
    QTest::newRow("a file") << "dl" << "" << "a b.zip" << "a b.zip";
    QTest::newRow("a folder's file") << "dl" << "x|7|doc" << "doc/sub/f.txt" << "doc";
    QTest::newRow("chosen folder holds the name") << "documents" << "x|7|doc" << "doc/f.txt" << "doc";
    QTest::newRow("renamed top folder") << "doc" << "x|7|doc(1)" << "doc(1)/doc/f.txt" << "doc(1)";
}

void TestAttachmentRules::openFolderShows()
{
    QFETCH(QString, chosen);
    QFETCH(QString, pid);
    QFETCH(QString, taskPath);
    QFETCH(QString, shown);
    QTemporaryDir dir;
    const QString chosenPath = dir.filePath(chosen);
    gTestWriteFile(chosenPath, taskPath, "x");
    QWidget card;
    auto *button = new IMOpenDirButton(folderInfo(), QString(), &card);
    // The chosen folder has to be known before the finished task arrives, since the shown path is
    // checked right after delivery.
    button->setDownloadDir(chosenPath);
    FileTransferTask task = taskOf("8", "7", pid, "m1", FileTransferTask::Download, FileTransferTask::Done);
    if (pid.isEmpty()) {
        // A single file's own task.
        task.rid = "7";
        task.prid.clear();
    }
    task.path = QDir(chosenPath).filePath(taskPath);
    QVERIFY(deliver(button, "fileDownloadFinished", task));
    QVERIFY(!button->isHidden());
    const QString expected = QDir(chosenPath).filePath(shown);
    QCOMPARE(button->path(), expected);
    button->click();
    QTRY_COMPARE(_fileManager.shownItems().size(), 1);
    const QStringList uris = _fileManager.shownItems().first();
    QCOMPARE(uris.size(), 1);
    // The file manager receives URIs, in which the space of "a b.zip" is percent-encoded. Going
    // through QUrl turns it back into the plain path.
    QCOMPARE(QUrl(uris.first()).toLocalFile(), expected);
}

void TestAttachmentRules::folderBrowserHook()
{
    QVariantMap attachment{{"id", "7"}, {"type", "folder"}, {"name", "资料"}};
    IMPreviewButton button(true, folderInfo(), false, true);
    button.setAttachmentMap(attachment);
    QSignalSpy previews(&button, &IMPreviewButton::previewFileFromBtn);
    int dialogs = 0;
    // Stands in for the user while the dialog is open. It keeps the arguments and emits
    // previewFile from within the open dialog, so the button must have connected to that signal
    // before running it.
    DialogAutoAnswer::Scope answer([&dialogs](QDialog *dialog) {
        ++dialogs;
        if (auto *browser = qobject_cast<RecordingFolderBrowser *>(dialog)) {
            RecordingFolderBrowser::lastArguments = browser->arguments;
            emit browser->previewFile("70", "x.txt", 5, true);
        }
        return int(QDialog::Accepted);
    });

    // No browser in this build: refused with a log line, no window at all.
    button.click();
    QCOMPARE(dialogs, 0);
    QVERIFY(_log->contains("no chat file browser in this build: folder 7 not shown"));
    QCOMPARE(previews.count(), 0);

    WindowRegistry::registerKind("ViewChatFileDialog",
                                 [](const QVariantMap &arguments) { return new RecordingFolderBrowser(arguments); });
    button.click();
    // Unregistered before the comparisons, because a failing QCOMPARE returns from the function at
    // once and would leave the kind registered for the tests that follow.
    WindowRegistry::unregisterKind("ViewChatFileDialog");
    QCOMPARE(dialogs, 1);
    QCOMPARE(RecordingFolderBrowser::lastArguments.value("info").toStringList(), folderInfo());
    QCOMPARE(RecordingFolderBrowser::lastArguments.value("attachment").toMap(), attachment);
    QCOMPARE(previews.count(), 1);
    QCOMPARE(previews.at(0), (QVariantList{"70", "x.txt", qint64(5), true}));
}

void TestAttachmentRules::signedOutClickDoesNothing_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("save-as") << "saveAs";
    QTest::newRow("update") << "update";
    QTest::newRow("preview without a local copy") << "preview";
}

void TestAttachmentRules::signedOutClickDoesNothing()
{
    QFETCH(QString, button);
    FakeSessionServices session; // no transfer queue: signed out
    int dialogs = 0;
    DialogAutoAnswer::Scope answer([&dialogs](QDialog *) {
        ++dialogs;
        return int(QDialog::Accepted);
    });
    std::unique_ptr<QPushButton> widget;
    if (button == "saveAs")
        widget = std::make_unique<IMDownLoadButton>(fileInfo(), nullptr, nullptr);
    else if (button == "update")
        widget = std::make_unique<IMUpdateButton>(fileInfo(), nullptr, nullptr);
    else
        widget = std::make_unique<IMPreviewButton>(true, fileInfo(), true, true);
    // A known label is set first, so a click that altered it would be noticed. The log line
    // checked at the end shows that the click did reach the queue check and was not simply
    // ignored.
    widget->setText(button == "update" ? "更新文件" : "另存为");
    const QString text = widget->text();
    widget->click();
    QCOMPARE(dialogs, 0);
    QCOMPARE(widget->text(), text);
    QVERIFY(_log->contains("no transfer queue (signed out)"));
}

// The execute flag tells only whether the test adds that bit. The copy of /bin/true brings the
// source file's permissions along, so the first row does not show that content alone is enough.
void TestAttachmentRules::localCopyOpensSafely_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // empty: a copy of /bin/true
    QTest::addColumn<bool>("executable");
    QTest::addColumn<bool>("asks");
    QTest::newRow("ELF program") << "tool" << QByteArray() << false << true;
    QTest::newRow("shell script") << "run.sh" << QByteArray("#!/bin/sh\ntouch /tmp/ran\n") << false << true;
    QTest::newRow("desktop entry") << "a.desktop" << QByteArray("[Desktop Entry]\nType=Application\nExec=true\n") << false
                                   << true;
    QTest::newRow("execute bit") << "notes.dat" << QByteArray("plain") << true << true;
    // Spaces, quotes, a semicolon and $(x) must reach the opener as one unchanged argument, with
    // no shell splitting or expanding them. The expected calls are therefore a single call holding
    // just the path.
    QTest::newRow("hostile name") << "a b'\"; $(x).zip" << QByteArray("PK") << false << false;
}

void TestAttachmentRules::localCopyOpensSafely()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, executable);
    QFETCH(bool, asks);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (content.isEmpty())
        QVERIFY(QFile::copy("/bin/true", path));
    else
        gTestWriteFile(dir.path(), name, content);
    if (executable)
        QVERIFY(QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeUser));
    StandInOpener opener(0);
    QStringList questions;
    // Collects the texts of all labels in the dialog and answers no, so a question leaves a trace
    // and the file must then stay unopened.
    DialogAutoAnswer::Scope answer([&questions](QDialog *dialog) {
        for (const QLabel *label : dialog->findChildren<QLabel *>())
            questions << label->text();
        return 0; // no
    });
    // A local copy of a type that has no preview opens with the desktop's program.
    IMPreviewButton button(true, fileInfo(path, name), true, true);
    button.click();
    if (asks) {
        QVERIFY(!questions.filter("是程序或脚本").isEmpty());
        // The opener could be started with a delay, so checking at once might pass before a late
        // call arrives. The wait gives such a call time to show up.
        QTest::qWait(300);
        QCOMPARE(opener.calls(), QList<QStringList>{});
    } else {
        QCOMPARE(questions, QStringList());
        QTRY_COMPARE(opener.calls(), QList<QStringList>{{path}});
    }
}

QTEST_MAIN(TestAttachmentRules)
#include "tst_attachmentrules.moc"
