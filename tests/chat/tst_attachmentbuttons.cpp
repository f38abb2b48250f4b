/*
 * Drives the buttons of a chat attachment card from click to result: a file on disk, a new version
 * on the server, a signal, or nothing at all. A test creates its items through the development
 * server, sends them in a message, builds a single card or a whole message view, and clicks while
 * an Answers object is alive to deal with the dialogs that open inside the click. Transfers finish
 * later through the event loop, so results are polled, and a test that expects nothing waits a
 * while before it checks. The server and the temporary folders last for the whole run, while init
 * gives each data row a new transfer queue.
 */
#include "AppPaths.h"
#include "AppSettings.h"
#include "ChatAttachmentInfo.h"
#include "ChatWindows.h"
#include "CryptoInitializer.h"
#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "DialogAutoAnswer.h"
#include "FakeSessionServices.h"
#include "FileDialogChoice.h"
#include "FileSystemHelpers.h"
#include "FileTransferTaskQueue.h"
#include "FormatHelpers.h"
#include "GetFileThumb.h"
#include "HTTPRequestQueue.h"
#include "HistoryModel.h"
#include "HistoryTableView.h"
#include "IMDownLoadButton.h"
#include "IMOpenDirButton.h"
#include "IMPreviewButton.h"
#include "IMProgressBar.h"
#include "IMUpdateButton.h"
#include "ItemDataRoles.h"
#include "JsonAdapter.h"
#include "LogCapture.h"
#include "MetaTypes.h"
#include "NetTestEnvironment.h"
#include "RichTextHelpers.h"
#include "SessionModel.h"
#include "SessionTableView.h"
#include "StandInFileManager.h"
#include "TestFiles.h"
#include "UserDatabase.h"
#include "ViewChatFileDialog.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QToolTip>
#include <QtTest>

#include <functional>

namespace {

using namespace DemoAccounts;

// Lower-case hex, the form in which the checksum of a downloaded file is compared with it. A
// mismatch then prints two short digests instead of tens of thousands of bytes.
QString md5Of(const QByteArray &content)
{
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
}

// Polled while a download is still on its way, so a path that is missing or half written has to
// give something other than the expected digest for the polling to go on.
QString md5OfFile(const QString &path)
{
    return QString::fromLatin1(gAppFileChecksum(path));
}

// Answers the choosers with a path (a folder or a file) and every box with its first button
// (or none); keeps the texts of the boxes.
class Answers
{
public:
    // The callback keeps the address of this object, so an Answers has to stay where it was built
    // for as long as dialogs may open.
    Answers()
        : _scope([this](QDialog *dialog) { return answer(dialog); })
    {
    }

    QString path;      // empty: the user cancels the chooser
    int boxAnswer = 0; // 1: the first button
    QStringList boxes; // their texts
    // Counts cancelled choosers too, so 0 proves that none was opened at all.
    int choosers = 0;
    // What happens while the user reads a dialog, before it is answered.
    std::function<void(QDialog *)> meanwhile;

private:
    // Runs for each dialog the scope passes on. Whatever is not a QFileDialog is treated as a box,
    // so the folder browser also adds an entry to boxes and gets boxAnswer.
    int answer(QDialog *dialog)
    {
        // Runs before path and boxAnswer are read, so the callback may still change them. It sees
        // every dialog, also one that opens later in the same click, and has to pick the one it
        // means by type.
        if (meanwhile)
            meanwhile(dialog);
        if (auto *chooser = qobject_cast<QFileDialog *>(dialog)) {
            ++choosers;
            if (path.isEmpty())
                return QDialog::Rejected;
            // The helper makes the choice in the chooser. The value returned afterwards is
            // Rejected with or without a path, so it is this call that tells a choice from a
            // cancel.
            gTestChooseInFileDialog(chooser, path);
            return QDialog::Rejected;
        }
        // A box's own text is the label the user may select.
        QString text;
        // With several selectable labels the last one wins. A dialog without one adds an empty
        // string, so boxes still has one entry per dialog.
        for (const QLabel *label : dialog->findChildren<QLabel *>()) {
            if (label->textInteractionFlags() & Qt::TextSelectableByMouse)
                text = label->text();
        }
        boxes << text;
        return boxAnswer;
    }

    // Declared last, so it is built after the fields the callback uses and destroyed before them:
    // no dialog can be answered with members that are already gone.
    DialogAutoAnswer::Scope _scope;
};

// One attachment card's widgets, as the message view builds them.
struct Card
{
    // Members are initialised in the order of their declaration, not of this list. The save-as
    // button takes the other two pointers, so progress and openDir have to stay declared before
    // it. All three are children of widget, which deletes them; the raw pointers own nothing.
    explicit Card(const QStringList &info)
        : progress(new IMProgressBar(info, &widget))
        , openDir(new IMOpenDirButton(info, QString(), &widget))
        , saveAs(new IMDownLoadButton(info, progress, openDir, &widget))
    {
        // The idle text. The tests read the button's state from it: it changes to 取消 while a
        // folder is being fetched and comes back afterwards.
        saveAs->setText(QStringLiteral("另存为"));
    }
    QWidget widget;
    IMProgressBar *progress;
    IMOpenDirButton *openDir;
    IMDownLoadButton *saveAs;
};

// Lisi's chat with demo as the chat page or the history shows it: rows built as widgets over a
// model of the devserver's pages, built anew by every page that resets the model.
class ChatRows
{
public:
    // Only one model and view pair is created. The other stays null, and the methods below tell
    // the two cases apart by whether _history is set.
    explicit ChatRows(bool history)
    {
        if (history) {
            _history = std::make_unique<HistoryModel>();
            _historyView = std::make_unique<HistoryTableView>();
            _historyView->setModel(_history.get());
        } else {
            _session = std::make_unique<SessionModel>();
            _sessionView = std::make_unique<SessionTableView>();
            _session->setSessionMap({{QStringLiteral("circle_id"), QString()}});
            _sessionView->setModel(_session.get());
            _sessionView->resetSession();
        }
        view()->resize(800, 600);
        view()->show();
    }

    QAbstractItemView *view() const
    {
        return _history ? static_cast<QAbstractItemView *>(_historyView.get()) : _sessionView.get();
    }

    // The newest page; false when no rows came.
    bool open()
    {
        // wait counts only signals that arrive after it has started, so this relies on the rows
        // being inserted from the event loop and not inside nextPage.
        QSignalSpy inserted(model(), &QAbstractItemModel::rowsInserted);
        nextPage(QStringLiteral("newest page"));
        return inserted.wait(30000);
    }

    // A page that resets the model: "older page" or "newest page".
    void nextPage(const QString &which)
    {
        // Only starts the load; the caller waits for the effect. Any text other than "older page"
        // means the newest one. For the chat page the choice also depends on the rows present:
        // open() finds an empty model and takes loadMessages, while a later "newest page" finds
        // rows and takes reloadLatestMessages.
        const QString demo = QString::fromLatin1(DemoUserId);
        if (_history && which == QLatin1String("older page"))
            _history->loadPage(demo, false, false);
        else if (_history)
            _history->loadHistory(demo, QString(), 0, false, false, true);
        else if (which == QLatin1String("older page"))
            _session->loadMessages(demo, 0, true, false, 0);
        else if (_session->rowCount() == 0)
            _session->loadMessages(demo, 0, false, false, 0);
        else
            _session->reloadLatestMessages(demo, 0, false, 0, true);
    }

    // The widget of the row whose message carries the item, or null; messageId is the message's.
    QWidget *rowOf(const QString &itemId, QString *messageId = nullptr) const
    {
        // The two views keep the message widget in different columns, and the message map comes
        // from the index in the history but from the model's rowAt in the chat.
        const int column = _history ? 0 : 1;
        for (int row = 0; row < model()->rowCount(); ++row) {
            const QModelIndex index = model()->index(row, column);
            const QVariantMap map = _history ? index.data(ItemDataRole::RowMap).toMap() : _session->rowAt(row).toMap();
            for (const QVariant &attachment : map.value(QStringLiteral("attachment")).toList()) {
                if (attachment.toMap().value(QStringLiteral("id")).toString() != itemId)
                    continue;
                if (messageId)
                    *messageId = map.value(QStringLiteral("id")).toString();
                // The first matching row wins, which is enough because a test sends its new item
                // only once. The result can be null even for a match, when the view has no widget
                // at that index; messageId is filled in all the same.
                return view()->indexWidget(index);
            }
        }
        return nullptr;
    }

private:
    QAbstractItemModel *model() const
    {
        return _history ? static_cast<QAbstractItemModel *>(_history.get()) : _session.get();
    }

    // Each model is declared before its view, so the view is destroyed first and never outlives
    // the model it shows.
    std::unique_ptr<SessionModel> _session;
    std::unique_ptr<SessionTableView> _sessionView;
    std::unique_ptr<HistoryModel> _history;
    std::unique_ptr<HistoryTableView> _historyView;
};

} // namespace

// The attachment card's buttons against the devserver, signed in as lisi, who reads what demo
// sent him but owns none of it: save-as of files and folders, cancelling a folder, preview,
// update, names that would leave the chosen folder, the pictures' thumbnail fetchers, and the
// cards of the chat and history views deleted by a page while one of their dialogs is open.
class TestAttachmentButtons : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void saveAs_data();
    void saveAs();
    void cancelFolder_data();
    void cancelFolder();
    void finishedOnce();
    void preview_data();
    void preview();
    void update_data();
    void update();
    void unsafeNames_data();
    void unsafeNames();
    void thumbsGone();
    void rowGoneDuringItsDialog_data();
    void rowGoneDuringItsDialog();

private:
    QString serverFolder(const QString &parentId, const QString &name);
    // Gives the item one version. A test that needs more versions calls addFileWithVersions
    // itself. An empty id means the file was not created.
    QString serverFile(const QString &folderId, const QString &name, const QByteArray &content);
    // demo sends lisi a message with the attachment; its id.
    QString sendToLisi(const QString &id, bool isFolder);
    QStringList infoOf(bool isFolder, const QString &id, const QString &name, qint64 size, const QString &messageId);
    // The newest version of a file and its size, as its owner lists them.
    int serverVersion(const QString &fileId, qint64 *size = nullptr);
    QString newFolder(const QString &name);

    // Reaches DesktopOpener::reveal: started first, before anything uses the session bus.
    StandInFileManager _fileManager;
    NetTestEnvironment _environment;
    CryptoInitializer _crypto;
    std::unique_ptr<LogCapture> _log;
    DevServerProcess _server;
    FakeSessionServices _session;
    // The signed-in user's sync folder, kept apart from _work, which holds the chosen download
    // folders and the local files to upload.
    QTemporaryDir _sync;
    QTemporaryDir _work;
    std::unique_ptr<FileTransferTaskQueue> _queue;
    QString _demoRoot;
    // Never reset, because the items of earlier tests stay on the server: a name built with the
    // next number cannot meet one from an earlier row.
    int _names = 0;
};

void TestAttachmentButtons::initTestCase()
{
    // The order matters. The host is known only once the server has started, and the user's ids
    // and sync path have to be set before the hidden and cache folders are made from them. Both
    // the User and the session services get the same sync path.
    QString error;
    QVERIFY2(_fileManager.start(&error), qPrintable(error));
    gAppRegisterMetaTypes();
    _log = std::make_unique<LogCapture>();
    QVERIFY2(_server.start(&error), qPrintable(error));
    gAppSetServerHost(_server.host());
    User &user = _environment.user();
    user.setUserName(QString::fromLatin1(ColleagueUser));
    user.setPassword(QString::fromLatin1(Password));
    user.setUid(QString::fromLatin1(ColleagueUserId));
    user.setCid(QString::fromLatin1(MainCompanyId));
    user.setSyncDirPath(_sync.path());
    _session.setSyncDirPath(_sync.path());
    // The chosen sync folder gets its hidden folder, as at sign-in: nothing later makes it.
    QVERIFY(!gAppEnsureUserHiddenDir().isNull());
    QVERIFY(!gAppEnsureUserCacheDir().isEmpty());
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
    // Asked with demo's credentials although lisi is the signed-in user: the tests create their
    // items below demo's root folder, whose id is the sync_disk_id of the first entry in the
    // reply.
    const QByteArray reply = _server.signedGet(QStringLiteral("/pda/userinfo"), QString::fromLatin1(DemoUser),
                                               QString::fromLatin1(Password));
    const QVariantList users = gAppJsonParse(reply).toMap().value(QStringLiteral("users")).toList();
    QVERIFY(!users.isEmpty());
    _demoRoot = users.first().toMap().value(QStringLiteral("sync_disk_id")).toString();
    QVERIFY(!_demoRoot.isEmpty());
    gAppRegisterChatWindows(); // the browser of a folder attachment
}

void TestAttachmentButtons::init()
{
    // Leftovers would falsify the next row. unsafeNames waits for a log line that its previous row
    // has also written, and saveAs expects exactly one item shown by the file manager.
    _log->clear();
    _fileManager.clear();
    _queue = std::make_unique<FileTransferTaskQueue>(true);
    _session.setTransferTaskQueue(_queue.get());
}

void TestAttachmentButtons::cleanup()
{
    // Runs after failed tests too. Faults live on the server and would slow down or break the next
    // row if they stayed. The session services let go of the queue before it is destroyed, so they
    // never hold a dangling pointer.
    _server.printLogTailIfTestFailed();
    _server.admin(QStringLiteral("fault/clear"));
    _session.setTransferTaskQueue(nullptr);
    _queue.reset();
}

void TestAttachmentButtons::cleanupTestCase()
{
    // Takes things down from the user of the server to the server itself; the log goes last, so it
    // still captures what is written while the server stops.
    HTTPRequestQueue::setSharedInstance(nullptr);
    _server.stop();
    _log.reset();
}

QString TestAttachmentButtons::serverFolder(const QString &parentId, const QString &name)
{
    return _server.addFolder(parentId, name);
}

QString TestAttachmentButtons::serverFile(const QString &folderId, const QString &name, const QByteArray &content)
{
    return _server.addFileWithVersions(folderId, name, {content});
}

QString TestAttachmentButtons::sendToLisi(const QString &id, bool isFolder)
{
    // The item goes out as a list of one, under folder_ids or file_ids depending on its kind. A
    // reply without an id gives an empty string, which callers can check for.
    return _server
        .admin(QStringLiteral("chat_message"),
               {{"from_user_id", DemoUserId},
                {"user_id", ColleagueUserId},
                {"content", QStringLiteral("看看")},
                {isFolder ? "folder_ids" : "file_ids", QVariantList{id}}})
        .value(QStringLiteral("id"))
        .toString();
}

QStringList TestAttachmentButtons::infoOf(bool isFolder, const QString &id, const QString &name, qint64 size,
                                          const QString &messageId)
{
    // The fields are positional, so their order must match what the buttons read through constants
    // such as FieldName. For example, infoOf(false, "12", "a.zip", 6, "90") gives "0", "-1", "12",
    // "a.zip", "6", "90", an empty string, demo's id and another empty string. A folder always
    // gets size 0, whatever the caller passes.
    return {isFolder ? "1" : "0", "-1", id, name, QString::number(isFolder ? 0 : size), messageId, QString(),
            QString::fromLatin1(DemoUserId), QString()};
}

int TestAttachmentButtons::serverVersion(const QString &fileId, qint64 *size)
{
    const QByteArray reply = _server.signedGet(QStringLiteral("/pda/%1/file/%2?file_version=").arg(DemoUserId, fileId),
                                               QString::fromLatin1(DemoUser), QString::fromLatin1(Password));
    // Takes the highest number, so the order of the list does not matter: with versions 1, 3, 2 it
    // takes 1, then 3, skips 2, and size ends as that of version 3. Without any entry the result
    // is 0 and size is left untouched.
    int newest = 0;
    for (const QVariant &entry : gAppJsonParse(reply).toMap().value(QStringLiteral("files")).toList()) {
        const QVariantMap version = entry.toMap();
        if (version.value(QStringLiteral("file_version")).toInt() > newest) {
            newest = version.value(QStringLiteral("file_version")).toInt();
            if (size)
                *size = version.value(QStringLiteral("size")).toLongLong();
        }
    }
    return newest;
}

QString TestAttachmentButtons::newFolder(const QString &name)
{
    // The counter makes each folder new and therefore empty: "dl" becomes "dl-7" when _names was
    // 6. On failure the result is empty, which Answers would take as the user cancelling the
    // chooser.
    const QString path = _work.filePath(QStringLiteral("%1-%2").arg(name).arg(++_names));
    return QDir().mkpath(path) ? path : QString();
}

void TestAttachmentButtons::saveAs_data()
{
    QTest::addColumn<bool>("isFolder");
    // The name of the folder chosen for the download; %1 the attachment's name.
    QTest::addColumn<QString>("chosen");
    QTest::newRow("file") << false << "dl";
    QTest::newRow("folder of two files") << true << "dl";
    // The chosen folder's name starts with the attachment's name. With tag 3 the attachment is
    // doc3 and the folder doc3uments-4, so the file must arrive as doc3uments-4/doc3/a.txt; code
    // that searched the path for the bare name would stop at the wrong place.
    QTest::newRow("folder into a folder holding its name") << true << "%1uments";
}

void TestAttachmentButtons::saveAs()
{
    QFETCH(bool, isFolder);
    QFETCH(QString, chosen);
    const QString tag = QString::number(++_names);
    // What the save-as must bring down, by path below the chosen folder.
    QMap<QString, QByteArray> expected;
    QString id;
    QString name;
    QString shown; // what the open-folder button shows, below the chosen folder
    if (isFolder) {
        name = QStringLiteral("doc") + tag;
        id = serverFolder(_demoRoot, name);
        const QString sub = serverFolder(id, QStringLiteral("子目录"));
        // QMap sorts by key, and a.txt sorts before 子目录, so first() is the file directly in the
        // folder and last() the one in the subfolder. The uploads below depend on that, and so
        // would any entry added here.
        expected.insert(name + "/a.txt", QByteArray(3000, 'a'));
        expected.insert(name + "/子目录/b b.txt", QByteArray(5000, 'b'));
        QVERIFY(!serverFile(id, "a.txt", expected.first()).isEmpty());
        QVERIFY(!serverFile(sub, "b b.txt", expected.last()).isEmpty());
        shown = name;
    } else {
        // The comma here, like the space in "b b.txt" above, has to come through unchanged: the
        // download is looked up on disk by its exact name, and the name is read back from the
        // button's descriptor at the end.
        name = QStringLiteral("报价单,最终版%1.xlsx").arg(tag);
        expected.insert(name, QByteArray(40000, 'x') + tag.toLatin1());
        id = serverFile(_demoRoot, name, expected.first());
        shown = name;
    }
    QVERIFY(!id.isEmpty());
    const QString messageId = sendToLisi(id, isFolder);
    QVERIFY(!messageId.isEmpty());
    const QString target = newFolder(chosen.contains("%1") ? chosen.arg(name) : chosen);
    Answers answers;
    answers.path = target;
    Card card(infoOf(isFolder, id, name, expected.first().size(), messageId));
    card.saveAs->click();
    // Can be compared without waiting, because the chooser opens and is answered inside click().
    QCOMPARE(answers.choosers, 1);
    // Polls each file until its content is complete, so existence alone or a partial file is not
    // enough.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QTRY_COMPARE_WITH_TIMEOUT(md5OfFile(QDir(target).filePath(it.key())), md5Of(it.value()), 60000);
    QTRY_COMPARE(card.saveAs->text(), QStringLiteral("另存为"));
    // The card itself is never shown, which would make isVisible() false in any case; isHidden()
    // tells whether the button was explicitly hidden.
    QVERIFY(!card.openDir->isHidden());
    if (!isFolder)
        QTRY_COMPARE(QToolTip::text(), gAppToolTipFromPlainText(QStringLiteral("\"%1\"下载成功").arg(name)));
    QCOMPARE(gAppAttachmentInfo(card.saveAs).value(FieldName), name);
    // Nothing downloaded may be run: no execute bit anywhere.
    QDirIterator files(target, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QVERIFY2(!(QFile::permissions(path) & (QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther)), qPrintable(path));
    }
    // The file manager hears of the request over the session bus, hence the polling. For a folder
    // the item shown must be the downloaded folder itself, not a file inside it.
    card.openDir->click();
    QTRY_COMPARE(_fileManager.shownItems().size(), 1);
    QCOMPARE(QUrl(_fileManager.shownItems().first().value(0)).toLocalFile(), QDir(target).filePath(shown));
}

void TestAttachmentButtons::cancelFolder_data()
{
    QTest::addColumn<bool>("afterFirstFile");
    QTest::newRow("at once") << false;
    QTest::newRow("after the first file") << true;
}

void TestAttachmentButtons::cancelFolder()
{
    QFETCH(bool, afterFirstFile);
    const QString name = QStringLiteral("大目录%1").arg(++_names);
    const QString id = serverFolder(_demoRoot, name);
    // Three more than the queue's maxCount(). If that is 5, there are 8 files, f0.txt to f7.txt,
    // each filled with its own letter from a to h.
    const int files = _queue->maxCount() + 3;
    QStringList fileIds;
    for (int i = 0; i < files; ++i) {
        fileIds << serverFile(id, QStringLiteral("f%1.txt").arg(i), QByteArray(20000, char('a' + i)));
        QVERIFY(!fileIds.last().isEmpty());
    }
    const QString messageId = sendToLisi(id, true);
    // Every file comes slowly, so most are still waiting or running when cancelled.
    _server.admin(QStringLiteral("fault"),
                  {{"path", QStringLiteral("/pda/%1/fcommon/*").arg(ColleagueUserId)}, {"method", "GET"}, {"delay_ms", 1500}});
    if (afterFirstFile) {
        // Only the first file's bytes come before the cancel: a file whose bytes were all in
        // would be past cancelling, which a loaded machine made happen now and then.
        for (const QString &held : fileIds.mid(1))
            _server.admin(QStringLiteral("fault"), {{"path", QStringLiteral("/pda/%1/fcommon/%2/download").arg(ColleagueUserId, held)},
                                                    {"method", "GET"},
                                                    {"delay_ms", 60000}});
    }
    // Every task of the folder the queue reported, by id.
    QMap<QString, FileTransferTask> tasks;
    int done = 0;
    // Gone before the counts the reports write to, also when a check ends the test early.
    QObject listening;
    // The folder's id is the second of the fields that | separates in pid: "x|45|y" gives "45". A
    // pid without the separator gives an empty string and matches no folder.
    const auto ofFolder = [id](const FileTransferTask &task) { return task.pid.split(QLatin1Char('|')).value(1) == id; };
    connect(_queue.get(), &FileTransferTaskQueue::stateChanged, &listening, [&](const FileTransferTask &task) {
        // A later report replaces the earlier one with the same id, so the map holds one entry per
        // task and its size is the number of tasks ever reported.
        if (ofFolder(task))
            tasks.insert(task.id, task);
    });
    connect(_queue.get(), &FileTransferTaskQueue::downloadFinish, &listening, [&](const FileTransferTask &task) {
        // Only tasks that ended as Done count, so an end reported for a cancelled or failed task
        // does not disturb the comparison after the cancel.
        if (ofFolder(task) && task.state == FileTransferTask::Done)
            ++done;
    });
    const QString target = newFolder(QStringLiteral("cancel"));
    Answers answers;
    answers.path = target;
    Card card(infoOf(true, id, name, 0, messageId));
    card.saveAs->click();
    // Checked with no event loop in between: the button must offer the cancel as soon as the click
    // returns, before any file has been reported.
    QCOMPARE(card.saveAs->text(), QStringLiteral("取消"));
    if (afterFirstFile) {
        QTRY_VERIFY_WITH_TIMEOUT(done > 0, 60000);
        // The first finished file restores the text; a second click would start again: the
        // cancel is offered while the folder runs.
        card.saveAs->setText(QStringLiteral("取消"));
    }
    card.saveAs->click();
    QCOMPARE(card.saveAs->text(), QStringLiteral("另存为"));
    QVERIFY(card.saveAs->isEnabled());
    // Taken right after the cancelling click. The count must still be the same after the wait,
    // which shows that no running download finished behind the user's back.
    const int doneAtCancel = done;
    for (const FileTransferTask &task : qAsConst(tasks))
        QVERIFY2(!_queue->hasLoader(task), qPrintable(task.path));
    // Nothing of the folder starts or ends later.
    QTest::qWait(3000);
    QCOMPARE(done, doneAtCancel);
    for (const FileTransferTask &task : qAsConst(tasks))
        QVERIFY2(!_queue->hasLoader(task), qPrintable(task.path));
    // The two clicks follow each other without a return to the event loop, so in this case the
    // folder must be given up before a single one of its files reaches the queue.
    if (!afterFirstFile)
        QCOMPARE(tasks.size(), 0);
    QCOMPARE(card.saveAs->text(), QStringLiteral("另存为"));
}

void TestAttachmentButtons::finishedOnce()
{
    const QString name = QStringLiteral("once%1.zip").arg(++_names);
    const QString id = serverFile(_demoRoot, name, "once");
    const QString messageId = sendToLisi(id, false);
    // Every download of it fails, so each handling shows as one failure report.
    _server.admin(QStringLiteral("fault"), {{"path", QStringLiteral("/pda/%1/fcommon/%2/*").arg(ColleagueUserId, id)},
                                            {"method", "GET"},
                                            {"result", 4004},
                                            {"message", "no such file"}});
    Answers answers;
    Card card(infoOf(false, id, name, 4, messageId));
    QSignalSpy failures(card.saveAs, &IMDownLoadButton::fileDownloadFailed);
    answers.path = newFolder(QStringLiteral("once"));
    card.saveAs->click();
    QTRY_COMPARE_WITH_TIMEOUT(failures.count(), 1, 60000);
    QTRY_COMPARE(QToolTip::text(), gAppToolTipFromPlainText(QStringLiteral("\"%1\"下载失败").arg(name)));
    // The second download goes through the same button. If each click added another handler and
    // the old one stayed, this failure would be reported twice and the count would reach 3 instead
    // of 2.
    answers.path = newFolder(QStringLiteral("again"));
    card.saveAs->click();
    QTRY_COMPARE_WITH_TIMEOUT(failures.count(), 2, 60000);
    // Gives a surplus report time to arrive; the polling above stops as soon as the count is 2.
    QTest::qWait(500);
    QCOMPARE(failures.count(), 2);
}

void TestAttachmentButtons::preview_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("boxAnswer"); // for the download question
    QTest::addColumn<bool>("previews");
    QTest::addColumn<bool>("downloads");
    QTest::newRow("document") << "a.docx" << 0 << true << false;
    // The upper-case extension still counts as a previewable picture here, unlike for the
    // thumbnails in thumbsGone.
    QTest::newRow("picture") << "b.PNG" << 0 << true << false;
    QTest::newRow("archive, download accepted") << "c.zip" << 1 << false << true;
    QTest::newRow("archive, download declined") << "d.zip" << 0 << false << false;
}

void TestAttachmentButtons::preview()
{
    QFETCH(QString, name);
    QFETCH(int, boxAnswer);
    QFETCH(bool, previews);
    QFETCH(bool, downloads);
    const QString folder = serverFolder(_demoRoot, QStringLiteral("preview%1").arg(++_names));
    // The card is built with size 100, that of the old version, while the newest has 777 bytes.
    // The preview signal must carry 777 and the download must match this content, so what the card
    // says about the size may not be relied on.
    const QByteArray newest(777, 'n');
    const QString id = _server.addFileWithVersions(folder, name, {QByteArray(100, 'o'), newest});
    QVERIFY(!id.isEmpty());
    const QString messageId = sendToLisi(id, false);
    Answers answers;
    answers.boxAnswer = boxAnswer;
    answers.path = newFolder(QStringLiteral("preview"));
    IMPreviewButton button(true, infoOf(false, id, name, 100, messageId), true, true);
    QSignalSpy asked(&button, &IMPreviewButton::previewFileFromBtn);
    QSignalSpy failed(&button, &IMPreviewButton::fileDownloadFailed);
    button.click();
    if (previews) {
        QTRY_COMPARE(asked.count(), 1);
        QCOMPARE(asked.first(), (QVariantList{id, name, qint64(newest.size()), true}));
        QCOMPARE(answers.boxes, QStringList());
        return;
    }
    // Both archive rows get the question; only the answer differs. It has been asked and answered
    // by the time click() returns.
    QCOMPARE(answers.boxes, QStringList{QStringLiteral("该文件类型不支持预览，是否下载？")});
    const QString path = QDir(answers.path).filePath(name);
    if (downloads) {
        QTRY_COMPARE_WITH_TIMEOUT(md5OfFile(path), md5Of(newest), 60000);
        // The button's own descriptor must learn where the copy lies; this may happen shortly
        // after the file is complete, so it is polled.
        QTRY_COMPARE(gAppAttachmentInfo(&button).value(FieldLocalPath), path);
    } else {
        // Declining must end the matter: no chooser is opened, and after a pause there is still no
        // file.
        QTest::qWait(500);
        QVERIFY(!QFile::exists(path));
        QCOMPARE(answers.choosers, 0);
    }
    QCOMPARE(asked.count(), 0);
    QCOMPARE(failed.count(), 0);
}

void TestAttachmentButtons::update_data()
{
    QTest::addColumn<QString>("chosenName"); // the local file's name, %1 the attachment's
    QTest::addColumn<bool>("mayEdit");
    QTest::addColumn<bool>("versionsFail");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("result"); // of updateToCloudDiskReturnSignal; "*" any failure, "-" none
    // An empty result is the success report: the signal is expected once, with an empty text. "-"
    // instead means that the signal must not come at all.
    QTest::newRow("same name") << "%1" << true << false << "" << "";
    QTest::newRow("other name") << "other.txt" << true << false << "选择的文件名错误，请选择同名文件" << "-";
    QTest::newRow("version list fails") << "%1" << true << true << "" << "获取文件版本失败";
    QTest::newRow("no right to edit") << "%1" << false << false << "" << "*";
}

void TestAttachmentButtons::update()
{
    QFETCH(QString, chosenName);
    QFETCH(bool, mayEdit);
    QFETCH(bool, versionsFail);
    QFETCH(QString, box);
    QFETCH(QString, result);
    const QString folder = serverFolder(_demoRoot, QStringLiteral("update%1").arg(++_names));
    // Uses the number the folder has just taken, without advancing the counter.
    const QString name = QStringLiteral("需求%1.txt").arg(_names);
    const QString id = serverFile(folder, name, "first version");
    const QString messageId = sendToLisi(id, false);
    if (mayEdit) {
        const QVariantMap granted = _server.admin(QStringLiteral("chat_permission"),
                                                  {{"user_id", ColleagueUserId},
                                                   {"item_id", id},
                                                   {"is_folder", false},
                                                   {"message_id", 0},
                                                   {"permission_arr", QStringList{"file_download", "file_edit"}}});
        // A grant that changed no record would leave lisi without the right to edit, and the test
        // would then fail later for a reason that is hard to see.
        QVERIFY(granted.value(QStringLiteral("updated")).toInt() > 0);
    }
    // Matches only lisi's path. serverVersion asks under demo's id, so it can still read the
    // version numbers while the button's own request fails.
    if (versionsFail)
        _server.admin(QStringLiteral("fault"), {{"path", QStringLiteral("/pda/%1/file/%2").arg(ColleagueUserId, id)},
                                                {"method", "GET"},
                                                {"result", 4005},
                                                {"message", "busy"}});
    const int versionBefore = serverVersion(id);
    // 5006 bytes in all, the size that the new version and the label must show in the end.
    const QByteArray content = QByteArray(5000, 'e') + "edited";
    const QString local = gTestWriteFile(newFolder(QStringLiteral("local")),
                                        chosenName.contains("%1") ? chosenName.arg(name) : chosenName, content);
    Answers answers;
    answers.path = local;
    QWidget card;
    // The card starts with the size of "first version", which is 13 bytes, so a label that was not
    // refreshed after the upload is noticed.
    auto *sizeLabel = new QLabel(QStringLiteral("13 B"), &card);
    auto *progress = new IMProgressBar(infoOf(false, id, name, 13, messageId), &card);
    auto *button = new IMUpdateButton(infoOf(false, id, name, 13, messageId), sizeLabel, progress, &card);
    button->setText(QStringLiteral("更新文件"));
    // Three strings in fixed order: the owner's id, the version the card knows, and the id of the
    // folder that holds the file. It has to be set before the click.
    button->setProperty("updateInfo", QStringList{DemoUserId, QString::number(versionBefore), folder});
    QSignalSpy results(button, &IMUpdateButton::updateToCloudDiskReturnSignal);
    button->click();
    QCOMPARE(answers.choosers, 1);
    QCOMPARE(answers.boxes, box.isEmpty() ? QStringList() : QStringList{box});
    // The wrong name is refused with a box. The pause lets a late signal or upload show itself
    // before the version is compared.
    if (result == "-") {
        QTest::qWait(1000);
        QCOMPARE(results.count(), 0);
        QCOMPARE(serverVersion(id), versionBefore);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, 60000);
    const QString reported = results.first().value(0).toString();
    QCOMPARE(button->text(), QStringLiteral("更新文件"));
    if (result == "*") {
        // The wording of this refusal is left open; it only has to be non-empty, as an empty text
        // would mean success.
        QVERIFY(!reported.isEmpty());
        QCOMPARE(serverVersion(id), versionBefore);
        return;
    }
    QCOMPARE(reported, result);
    if (!result.isEmpty()) {
        QCOMPARE(serverVersion(id), versionBefore);
        return;
    }
    qint64 size = 0;
    // Exactly one version more: an upload that ran twice would give versionBefore + 2. The same
    // call fills size with that of the new version.
    QCOMPARE(serverVersion(id, &size), versionBefore + 1);
    QCOMPARE(size, qint64(content.size()));
    QCOMPARE(sizeLabel->text(), gAppFormatFileSize(content.size(), true, 2));
}

void TestAttachmentButtons::unsafeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("parent") << "../x";
    QTest::newRow("subfolder") << "a/b";
    QTest::newRow("dot dot") << "..";
}

void TestAttachmentButtons::unsafeNames()
{
    QFETCH(QString, name);
    // The file has an ordinary name on the server; the name under test is only in the card's
    // descriptor.
    const QString id = serverFile(_demoRoot, QStringLiteral("unsafe%1.zip").arg(++_names), "unsafe");
    const QString messageId = sendToLisi(id, false);
    // The chosen folder lies one level down so that an escape stays within reach of the search:
    // "../x" would land in outer as x, and "a/b" would leave a folder a inside chosen.
    const QString outer = newFolder(QStringLiteral("outer"));
    const QString target = QDir(outer).filePath(QStringLiteral("chosen"));
    QVERIFY(QDir().mkpath(target));
    Answers answers;
    answers.path = target;
    // A name the message carries is the download's name.
    Card card(infoOf(false, id, name, 6, messageId));
    card.saveAs->click();
    QTRY_VERIFY_WITH_TIMEOUT(_log->contains(QStringLiteral("file name is invalid...")), 30000);
    QTest::qWait(500);
    // Lists hidden entries and folders as well, so a stray temporary file or an empty folder also
    // fails the test. The only entry allowed is the chosen folder itself.
    QDirIterator all(outer, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QStringList found;
    while (all.hasNext())
        found << QDir(outer).relativeFilePath(all.next());
    QCOMPARE(found, QStringList{QStringLiteral("chosen")});
}

void TestAttachmentButtons::thumbsGone()
{
    // A QPointer turns null when its object is destroyed, which is how the test sees a fetcher or
    // a button go without owning it.
    QList<QPointer<GetFileThumb>> fetchers;
    QList<QPointer<IMPreviewButton>> buttons;
    QStringList ids;
    QImage picture(32, 24, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QByteArray png;
    QBuffer buffer(&png);
    QVERIFY(picture.save(&buffer, "PNG"));
    for (int i = 0; i < 3; ++i)
        ids << serverFile(_demoRoot, QStringLiteral("图%1-%2.png").arg(++_names).arg(i), png);
    // The last picture's thumbnail comes only after the card is gone.
    _server.admin(QStringLiteral("fault"), {{"path", QStringLiteral("/pda/%1/fcommon/%2/download").arg(ColleagueUserId, ids.last())},
                                            {"method", "GET"},
                                            {"delay_ms", 2000}});
    auto card = std::make_unique<QWidget>();
    for (int i = 0; i < 3; ++i) {
        const QString messageId = sendToLisi(ids.at(i), false);
        // The button belongs to the card widget and is deleted with it. Its fetcher must already
        // exist when the constructor returns.
        auto *button = new IMPreviewButton(true, infoOf(false, ids.at(i), QStringLiteral("p%1.png").arg(i), png.size(), messageId),
                                           true, false, card.get());
        buttons << button;
        fetchers << button->thumbFetcher();
        QVERIFY(fetchers.last());
    }
    // Only an exact lower-case picture extension asks for a thumbnail, and only on the icon.
    QVERIFY(!IMPreviewButton(true, infoOf(false, ids.at(0), "P.PNG", png.size(), "m"), true, false).thumbFetcher());
    QVERIFY(!IMPreviewButton(true, infoOf(false, ids.at(0), "p.png", png.size(), "m"), true, true).thumbFetcher());
    // A fetcher must delete itself once its picture has been delivered; the icons of the first two
    // buttons must be set by then. The third is still waiting for its delayed reply, so it must
    // still be alive.
    QTRY_VERIFY_WITH_TIMEOUT(!fetchers.at(0) && !fetchers.at(1), 30000);
    QVERIFY(!buttons.at(0)->icon().isNull());
    QVERIFY(!buttons.at(1)->icon().isNull());
    QVERIFY(fetchers.at(2));
    // Deletes the third button while its thumbnail is still outstanding. The fetcher must then
    // disappear as well, without using the button that no longer exists.
    card.reset(); // the rows are rebuilt
    QTRY_VERIFY_WITH_TIMEOUT(!fetchers.at(2), 30000);
}

void TestAttachmentButtons::rowGoneDuringItsDialog_data()
{
    QTest::addColumn<bool>("history");    // the history view, else the chat page's message view
    QTest::addColumn<QString>("page");    // the page that arrives: "older page" or "newest page"
    QTest::addColumn<QString>("action");  // "save-as", "preview", "update" or "browse"
    QTest::addColumn<bool>("isFolder");
    QTest::addColumn<QString>("during");  // the dialog it arrives during: "chooser", "box" or "browser"
    QTest::addColumn<bool>("completes"); // else dropped with a log line
    QTest::newRow("chat, save-as of a file") << false << "older page" << "save-as" << false << "chooser" << true;
    QTest::newRow("chat, save-as of a folder") << false << "newest page" << "save-as" << true << "chooser" << true;
    QTest::newRow("chat, preview's download, question") << false << "newest page" << "preview" << false << "box" << true;
    QTest::newRow("chat, preview's download, chooser") << false << "older page" << "preview" << false << "chooser" << true;
    QTest::newRow("chat, update") << false << "newest page" << "update" << false << "chooser" << false;
    // The browser opens from the preview button of a folder card. What gets dropped here is a
    // preview requested inside that browser, not a download.
    QTest::newRow("chat, folder browser") << false << "older page" << "browse" << true << "browser" << false;
    QTest::newRow("history, save-as of a file") << true << "newest page" << "save-as" << false << "chooser" << true;
    QTest::newRow("history, preview's download, chooser") << true << "older page" << "preview" << false << "chooser" << true;
    QTest::newRow("history, update") << true << "newest page" << "update" << false << "chooser" << false;
}

// A page that resets the view's model while a card's dialog is open deletes the card: nothing
// runs on it afterwards. A chosen download folder still gets the attachment (from the
// descriptor copied before the dialog); an update or a preview asked from the folder browser is
// dropped with a log line.
void TestAttachmentButtons::rowGoneDuringItsDialog()
{
    QFETCH(bool, history);
    QFETCH(QString, page);
    QFETCH(QString, action);
    QFETCH(bool, isFolder);
    QFETCH(QString, during);
    QFETCH(bool, completes);
    const QString tag = QString::number(++_names);
    const QString name = isFolder ? QStringLiteral("行%1").arg(tag) : QStringLiteral("行%1.zip").arg(tag);
    const QByteArray content = QByteArray(30000, 'r') + tag.toLatin1();
    QString id;
    QString downloaded = name; // below the chosen folder
    if (isFolder) {
        id = serverFolder(_demoRoot, name);
        QVERIFY(!serverFile(id, QStringLiteral("a.txt"), content).isEmpty());
        downloaded += QStringLiteral("/a.txt");
    } else {
        id = serverFile(_demoRoot, name, content);
    }
    QVERIFY(!id.isEmpty());
    QVERIFY(!sendToLisi(id, isFolder).isEmpty());
    // Without the right to edit, the update could fail for that reason and would prove nothing
    // about the deleted card.
    if (action == QLatin1String("update"))
        QVERIFY(_server
                    .admin(QStringLiteral("chat_permission"), {{"user_id", ColleagueUserId},
                                                               {"item_id", id},
                                                               {"is_folder", false},
                                                               {"message_id", 0},
                                                               {"permission_arr", QStringList{"file_download", "file_edit"}}})
                    .value(QStringLiteral("updated"))
                    .toInt()
                > 0);
    const int versionBefore = isFolder ? 0 : serverVersion(id);

    // Built only after the message was sent, so that the newest page contains it.
    ChatRows rows(history);
    QVERIFY(rows.open());
    QString messageId;
    // Valid only until the model is reset. The message's id is copied out now because the check of
    // the recorded download needs it after the row is gone.
    QWidget *row = rows.rowOf(id, &messageId);
    QVERIFY(row);
    // Doubles as the detector for the rebuild: it turns null when the page deletes the row.
    QPointer<QPushButton> button;
    if (action == QLatin1String("save-as"))
        button = row->findChild<IMDownLoadButton *>();
    else if (action == QLatin1String("update"))
        button = row->findChild<IMUpdateButton *>();
    else
        button = row->findChild<IMPreviewButton *>();
    QVERIFY(button);

    const QString target = newFolder(QStringLiteral("gone"));
    Answers answers;
    answers.boxAnswer = 1;
    // The local file carries the attachment's name, since an update with any other name is refused
    // before the point this test is about.
    answers.path = action == QLatin1String("update") ? gTestWriteFile(newFolder(QStringLiteral("local")), name, "edited")
                                                     : target;
    bool rebuilt = false;
    // Called for each dialog of the click but acts only on the kind under test, and only while the
    // button exists, so a further dialog after the rebuild does not load another page.
    answers.meanwhile = [&](QDialog *dialog) {
        const QString kind = qobject_cast<QFileDialog *>(dialog)          ? QStringLiteral("chooser")
                             : qobject_cast<ViewChatFileDialog *>(dialog) ? QStringLiteral("browser")
                                                                          : QStringLiteral("box");
        if (kind != during || !button)
            return;
        rows.nextPage(page);
        // Keeps the event loop running inside the open dialog until the row is deleted. Only then
        // is the dialog answered, so the code waiting behind it continues without its card.
        rebuilt = QTest::qWaitFor([&] { return !button; }, 30000);
        if (auto *browser = qobject_cast<ViewChatFileDialog *>(dialog))
            emit browser->previewFile(QStringLiteral("77"), QStringLiteral("a.txt"), 5, true);
    };
    // The old string form is needed because view() returns a QAbstractItemView, which does not
    // declare this signal; it is looked up by name in the concrete view.
    QSignalSpy previews(rows.view(), SIGNAL(previewFileFromIM(QString, QString, qint64, bool)));
    button->click();
    // Checked first: if the row was never deleted, the checks below would pass or fail for the
    // wrong reason.
    QVERIFY(rebuilt);

    if (completes) {
        QTRY_COMPARE_WITH_TIMEOUT(md5OfFile(QDir(target).filePath(downloaded)), md5Of(content), 60000);
        if (!isFolder) {
            // Recorded as the card records it: the rows built next find the copy.
            QString topPath;
            // Needs the message's id saved earlier, since the card that knew it is gone. The
            // record may follow the finished file a little later, hence the polling.
            QTRY_COMPARE(UserDatabase().getFileDownloadedPath(topPath, id, QString::fromLatin1(DemoUserId), messageId, 1),
                         QDir(target).filePath(name));
        }
        return;
    }
    // Holds for both dropped actions: no preview request may reach the view.
    QCOMPARE(previews.count(), 0);
    if (action == QLatin1String("update")) {
        QVERIFY(_log->contains(QStringLiteral("its update is not started")));
        // The user is told by exactly one box that the file was not updated, and the server must
        // still have the old version.
        QCOMPARE(answers.boxes, QStringList{QStringLiteral("消息列表已刷新，文件未更新，请重新点击“更新文件”")});
        QCOMPARE(serverVersion(id), versionBefore);
    } else {
        QVERIFY(_log->contains(QStringLiteral("preview of 77 dropped")));
    }
}

// Supplies a main with the application object that the widgets need. The .moc file has to be
// included below because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestAttachmentButtons)
#include "tst_attachmentbuttons.moc"
