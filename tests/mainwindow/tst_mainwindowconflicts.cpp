// The sync page's conflict list against a devserver: the menu of a conflict's row and the three
// resolutions (the local file renamed, the local file over the server's, the server's over
// the local one), on an account of its own whose sync folder and database are temporary and
// whose sync engine has no folder watcher: the runs are those the tests and the resolutions start,
// and the engine's own follow-ups.
#include "CircleDiskDialog.h"
#include "CreateFolderDialog.h"
#include "DemoAccounts.h"
#include "DialogAutoAnswer.h"
#include "ExplorerSessionObjects.h"
#include "FileSyncerQueue.h"
#include "LocalServicesHub.h"
#include "MainWindowTestKit.h"
#include "MetaTypes.h"
#include "RecordingIgnoreList.h"
#include "SessionObjectFactories.h"
#include "SyncDetailModel.h"
#include "SyncEngine.h"
#include "SyncRestClient.h"
#include "TransferSessionObjects.h"
#include "User.h"
#include "UserDatabase.h"
#include "UserManager.h"
#include "ui_CloudDiskWidget.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QtTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int kRunWaitMs = 60000;
const QString kRename = QStringLiteral("重命名本地文件");
const QString kLocalOverServer = QStringLiteral("本地文件覆盖服务器文件");
const QString kServerOverLocal = QStringLiteral("服务器文件覆盖本地文件");
const QString kContent = QStringLiteral("conflicting content\n");

// The login's local services for these tests: the real sync engine of the login's sync folder
// and an ignore list, but no folder watcher, so that no local change starts a run.
class EngineOnlyHub : public LocalServicesHub
{
public:
    explicit EngineOnlyHub(const QString &syncDir)
        : _engine(std::make_unique<SyncEngine>(syncDir))
    {
        _engine->setAlwaysWalkWholeFolder(true);
        UserDatabase().initializeTempUnyncedTable();
        // As the login's hub wires it: the sync page's relay follows the runs.
        if (FileSyncerQueue *relay = SessionServices::installed()->fileSyncerQueue()) {
            connect(_engine.get(), &SyncEngine::startSearch, relay, &FileSyncerQueue::startSearchSlot);
            connect(_engine.get(), &SyncEngine::syncFinished, relay, &FileSyncerQueue::syncFinshedSlot);
        }
    }
    bool isRunning() const override { return true; }
    SyncEngine *syncEngine() const override { return _engine.get(); }

private:
    RecordingIgnoreList _ignoreList;
    std::unique_ptr<SyncEngine> _engine;
};

QString md5Text(const QByteArray &content)
{
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
}

// Written with a time well in the past, so that the walk takes the file at once instead of
// waiting for it to settle.
bool writeSettled(const QString &path, const QByteArray &content)
{
    static qint64 next = QDateTime::currentSecsSinceEpoch() - 30 * 24 * 3600;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.flush()
        && file.setFileTime(QDateTime::fromSecsSinceEpoch(next++), QFileDevice::FileModificationTime);
}

// A folder in which nothing can be renamed: by its permissions, or for root by the immutable flag.
bool setFolderLocked(const QString &path, bool locked)
{
    if (::geteuid() != 0) {
        const QFile::Permissions readable = QFile::ReadOwner | QFile::ExeOwner;
        return QFile::setPermissions(path, locked ? readable : readable | QFile::WriteOwner);
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = locked ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// The names in a local folder, sorted.
QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// The snapshot row of an item as the resolutions change it: "d<downloaded> c<conflict>
// r+<revisions added> <id: file id kept, -: cleared> t<0: time cleared, k: kept>"; "none" for
// no row.
QString describeRow(const QString &itemPath, const FSNode &before)
{
    std::unique_ptr<FSNode> row;
    if (!UserDatabase().getMetadataByItemPath(itemPath, row) || !row)
        return QStringLiteral("none");
    return QStringLiteral("d%1 c%2 r+%3 %4 t%5")
        .arg(int(row->file_downloaded))
        .arg(row->file_conflict)
        .arg(row->file_revision - before.file_revision)
        .arg(row->fileid.isEmpty() ? QStringLiteral("-") : QStringLiteral("id"))
        .arg(row->last_modified == 0 ? QStringLiteral("0") : QStringLiteral("k"));
}

bool isConflictLogged(const QString &itemPath)
{
    for (const FileSyncLog &log : UserDatabase().findFileSyncLogList(SyncLogConflicts)) {
        if (log.item_path == itemPath)
            return true;
    }
    return false;
}

// What a resolution showed: each run of the name dialog (the name it offered and the tip it
// showed, "" for none) and each box's text. The dialog gets the typed names in turn, then
// Cancel; every box is accepted.
struct Shown
{
    QStringList offered;
    QStringList tips;
    QStringList placeholders;
    QStringList boxes;
    // What the watched folder held as each box came ("name md5" lines joined by ", ").
    QStringList folderAtBox;
};

} // namespace

class TestMainWindowConflicts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void menuOpensForItsOwnRow();
    void resolutions_data();
    void resolutions();
    void endToEnd_data();
    void endToEnd();
    void serverOverLocalWhileARunIsUnderWay();

private:
    // A file of the folder, synced, whose log holds a conflict of the given state; its item
    // path, or a null string when the run failed.
    QString syncedConflict(const QString &folder, const QString &name, int state);
    void logConflict(const QString &itemPath, int state);
    QModelIndex conflictIndex(const QString &itemPath, int column) const;
    // Opens the row's menu the way a click on its "处理" cell does and chooses the entry.
    bool resolve(const QString &itemPath, const QString &entry);
    // The answers stay until that many boxes came, so a box that waits for a run is seen too.
    Shown answering(QStringList typed, const std::function<void()> &step, int boxes = 0,
                    const QString &watchedFolder = QString());

    SyncEngine *engine() const { return UserManager::sharedInstance()->syncEngine(); }
    QString syncDir() const { return UserManager::sharedInstance()->user()->syncDirPath(); }
    QString localPath(const QString &relative) const { return syncDir() + QLatin1Char('/') + relative; }
    bool syncOnce();
    bool waitForRunEnd(int fromReport);
    bool idle();
    // Idle, and no run of the engine's own due soon (a walk again for files just written):
    // what a step checks then comes from the runs it starts.
    bool calm();
    // The server's files below a folder of the sync disk, as "name md5" lines.
    QStringList serverFiles(const QString &folder);
    QStringList localFiles(const QString &folder) const;
    // A file made ("create") or changed ("write") on the server as another client would.
    bool serverChange(const QString &op, const QString &path, const QByteArray &content);

    MainWindowTestKit _kit;
    QString _userId;
    std::unique_ptr<CircleDiskDialog> _window;
    QList<SyncEngine::State> _reports;
    int _serial = 0;
};

void TestMainWindowConflicts::initTestCase()
{
    gAppRegisterMetaTypes();
    gAppRegisterTransferSessionObjects();
    gAppRegisterExplorerSessionObjects();
    SessionObjectFactories::setCacheServiceFactory(
        [](const QString &syncDir) { return std::make_shared<EngineOnlyHub>(syncDir); });
    QVERIFY(_kit.fixture().startServer());
    // An account of its own: its sync disk starts empty, so each run is short.
    const QString username = QStringLiteral("conflicts%1").arg(QCoreApplication::applicationPid());
    const QVariantMap reply = _kit.server().admin(
        QStringLiteral("account"),
        {{"username", username},
         {"password", QString::fromLatin1(DemoAccounts::Password)},
         {"users", QVariantList{QVariantMap{{"company_id", QString::fromLatin1(DemoAccounts::MainCompanyId)},
                                            {"name", username}}}}});
    _userId = reply.value(QStringLiteral("users")).toStringList().value(0);
    QVERIFY(!_userId.isEmpty());
    QVERIFY(_kit.fixture().signIn(username, QString::fromLatin1(DemoAccounts::Password)));
    QVERIFY(engine());
    connect(engine(), &SyncEngine::syncProgressChanged, this,
            [this](SyncEngine::State state, const QString &) { _reports.append(state); });
    _window = _kit.open();
    QVERIFY(_window);
    QVERIFY(_window->_conflictModel);
    QCOMPARE(_window->_ui->_conflictView->model(), _window->_conflictModel);
    _window->syncDiskBtnClicked();
    QVERIFY(syncOnce());
}

void TestMainWindowConflicts::init()
{
    QVERIFY(calm());
    UserDatabase database;
    for (const FileSyncLog &log : database.findFileSyncLogList(SyncLogConflicts))
        database.removeFileSyncLogByItemPatnAndConflict(log);
    _window->_conflictModel->reloadWithFilter(SyncLogConflicts);
}

void TestMainWindowConflicts::cleanup()
{
    _kit.server().printLogTailIfTestFailed();
}

void TestMainWindowConflicts::cleanupTestCase()
{
    _window.reset();
}

bool TestMainWindowConflicts::waitForRunEnd(int fromReport)
{
    return QTest::qWaitFor(
        [this, fromReport] {
            for (int i = fromReport; i < _reports.size(); ++i) {
                const SyncEngine::State state = _reports.at(i);
                if (state == SyncEngine::Finished || state == SyncEngine::Paused || state == SyncEngine::Failed)
                    return true;
            }
            return false;
        },
        kRunWaitMs);
}

bool TestMainWindowConflicts::idle()
{
    const SyncEngine::State state = engine()->currentState();
    return (state != SyncEngine::Analysing && state != SyncEngine::Syncing) || waitForRunEnd(_reports.size());
}

bool TestMainWindowConflicts::calm()
{
    return QTest::qWaitFor(
        [this] {
            const SyncEngine::State state = engine()->currentState();
            const qint64 due = engine()->nextCycleDueMs();
            return state != SyncEngine::Analysing && state != SyncEngine::Syncing
                && (due == 0 || due - QDateTime::currentMSecsSinceEpoch() > 60000);
        },
        kRunWaitMs);
}

bool TestMainWindowConflicts::syncOnce()
{
    if (!idle())
        return false;
    const int from = _reports.size();
    engine()->triggerTimeout();
    return waitForRunEnd(from) && engine()->currentState() == SyncEngine::Finished;
}

bool TestMainWindowConflicts::serverChange(const QString &op, const QString &path, const QByteArray &content)
{
    const QVariantMap change{{"user_id", _userId},
                             {"op", op},
                             {"path", path},
                             {"content", QString::fromLatin1(content.toBase64())}};
    const QVariantMap reply = _kit.server().admin(QStringLiteral("disk"), change);
    return reply.value(QStringLiteral("result")).toInt() == 200;
}

QStringList TestMainWindowConflicts::serverFiles(const QString &folder)
{
    QStringList lines;
    const QVariantMap tree = _kit.server().admin(QStringLiteral("disk/tree"), {{"user_id", _userId}});
    for (const QVariant &value : tree.value(QStringLiteral("items")).toList()) {
        const QVariantMap item = value.toMap();
        const QString path = item.value(QStringLiteral("path")).toString();
        if (item.value(QStringLiteral("is_dir")).toBool() || QFileInfo(path).path() != folder)
            continue;
        lines << QFileInfo(path).fileName() + QLatin1Char(' ') + item.value(QStringLiteral("md5")).toString();
    }
    lines.sort();
    return lines;
}

QStringList TestMainWindowConflicts::localFiles(const QString &folder) const
{
    QStringList lines;
    for (const QString &name : namesIn(localPath(folder))) {
        QFile file(localPath(folder + QLatin1Char('/') + name));
        if (file.open(QIODevice::ReadOnly))
            lines << name + QLatin1Char(' ') + md5Text(file.readAll());
    }
    return lines;
}

void TestMainWindowConflicts::logConflict(const QString &itemPath, int state)
{
    FileSyncLog log;
    log.item_path = itemPath;
    log.state = state;
    log.error_desc = QStringLiteral("服务器上的文件已有更新的版本");
    log.sync_timestamp = quint32(QDateTime::currentSecsSinceEpoch());
    QVERIFY(UserDatabase().insertFileSyncLog(log));
    // What a run that reports a conflict makes the page do.
    _window->_conflictModel->reloadWithFilter(SyncLogConflicts);
}

QString TestMainWindowConflicts::syncedConflict(const QString &folder, const QString &name, int state)
{
    // A name without a suffix is never uploaded: such a file comes from the server.
    const QString path = folder + QLatin1Char('/') + name;
    const bool made = name.contains(QLatin1Char('.')) ? writeSettled(localPath(path), kContent.toUtf8())
                                                      : serverChange("create", path, kContent.toUtf8());
    if (!made || !syncOnce())
        return QString();
    const QString itemPath = QLatin1Char('\\') + QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (UserDatabase().getRidByItemPath(itemPath).isEmpty())
        return QString();
    logConflict(itemPath, state);
    return itemPath;
}

QModelIndex TestMainWindowConflicts::conflictIndex(const QString &itemPath, int column) const
{
    SyncDetailModel *model = _window->_conflictModel;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->logAtRow(row).item_path == itemPath)
            return model->index(row, column);
    }
    return QModelIndex();
}

bool TestMainWindowConflicts::resolve(const QString &itemPath, const QString &entry)
{
    const QModelIndex index = conflictIndex(itemPath, 4);
    if (!index.isValid())
        return false;
    _window->dealConflict(index);
    QMenu *menu = _window->_conflictMenu;
    if (!menu || !menu->isVisible())
        return false;
    for (QAction *action : menu->actions()) {
        if (action->text() == entry) {
            menu->hide();
            action->trigger();
            return true;
        }
    }
    return false;
}

Shown TestMainWindowConflicts::answering(QStringList typed, const std::function<void()> &step, int boxes,
                                        const QString &watchedFolder)
{
    Shown shown;
    DialogAutoAnswer::Scope answer([&](QDialog *dialog) {
        auto *rename = qobject_cast<CreateFolderDialog *>(dialog);
        if (!rename) {
            shown.boxes << SessionFixture::messageText(dialog);
            if (!watchedFolder.isEmpty())
                shown.folderAtBox << localFiles(watchedFolder).join(QStringLiteral(", "));
            return int(QDialog::Accepted);
        }
        auto *edit = rename->findChild<QLineEdit *>(QStringLiteral("_folderNamelineEdit"));
        auto *tip = rename->findChild<QLabel *>(QStringLiteral("_information"));
        shown.offered << edit->text();
        shown.tips << (tip->isVisibleTo(rename) ? tip->text() : QString());
        shown.placeholders << edit->placeholderText();
        if (typed.isEmpty())
            return int(QDialog::Rejected);
        edit->setText(typed.takeFirst());
        QTest::mouseClick(rename->findChild<QPushButton *>(QStringLiteral("_okButton")), Qt::LeftButton);
        return int(QDialog::Rejected); // a name the dialog itself refused: the user gives up
    });
    step();
    // The caller compares the boxes that came.
    (void)QTest::qWaitFor([&] { return shown.boxes.size() >= boxes; }, kRunWaitMs);
    return shown;
}

// ---- the menu ---------------------------------------------------------------------------

// Only the "处理" cell opens the menu; a second click replaces it; and the menu acts on the
// conflict it was opened for even when a report reloaded the list under it.
void TestMainWindowConflicts::menuOpensForItsOwnRow()
{
    const QString folder = QStringLiteral("menu");
    QVERIFY(writeSettled(localPath(folder + "/first.txt"), "first\n"));
    QVERIFY(writeSettled(localPath(folder + "/second.txt"), "second\n"));
    QVERIFY(syncOnce());
    const QString first = QStringLiteral("\\menu\\first.txt");
    const QString second = QStringLiteral("\\menu\\second.txt");
    logConflict(first, FileSyncLog::ConflictA);
    logConflict(second, FileSyncLog::ConflictA);
    std::unique_ptr<FSNode> firstBefore, secondBefore;
    QVERIFY(UserDatabase().getMetadataByItemPath(first, firstBefore) && firstBefore);
    QVERIFY(UserDatabase().getMetadataByItemPath(second, secondBefore) && secondBefore);

    for (int column = 0; column < 4; ++column) {
        _window->dealConflict(conflictIndex(first, column));
        QVERIFY2(!_window->_conflictMenu, qPrintable(QString::number(column)));
    }

    // A click on the "处理" cell of the conflict tab.
    _window->changeToConflictPage();
    QTableView *view = _window->_ui->_conflictView;
    QTRY_VERIFY(view->isVisible());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(conflictIndex(second, 4)).center());
    const QPointer<QMenu> replaced = _window->_conflictMenu;
    QVERIFY(replaced && replaced->isVisible());
    QCOMPARE(_window->_conflictLog->item_path, second);
    _window->dealConflict(conflictIndex(first, 4));
    const QPointer<QMenu> menu = _window->_conflictMenu;
    QVERIFY(menu && menu != replaced);
    QTRY_VERIFY(!replaced);
    QStringList entries;
    for (const QAction *action : menu->actions())
        entries << action->text();
    QCOMPARE(entries, (QStringList{kRename, kLocalOverServer, kServerOverLocal}));

    // A report of a new conflict reloads the list: the newest row comes first and the rows
    // below move down.
    const int openedRow = conflictIndex(first, 4).row();
    logConflict(QStringLiteral("\\menu\\third.txt"), FileSyncLog::ConflictA);
    QCOMPARE(_window->_conflictModel->logAtRow(openedRow).item_path, second);
    QVERIFY(calm());
    const int from = _reports.size();
    menu->hide();
    menu->actions().at(1)->trigger();

    QCOMPARE(describeRow(first, *firstBefore), QStringLiteral("d1 c0 r+0 id t0"));
    QCOMPARE(describeRow(second, *secondBefore), QStringLiteral("d1 c0 r+0 id tk"));
    QVERIFY(!isConflictLogged(first));
    QVERIFY(isConflictLogged(second));
    QCOMPARE(_window->_ui->_syncConflict_btn->text(), QStringLiteral("同步冲突(2)"));
    QVERIFY(waitForRunEnd(from));

    // The record is used once: the same menu's entries do nothing more.
    const QString secondState = describeRow(second, *secondBefore);
    menu->actions().at(2)->trigger();
    QCOMPARE(describeRow(second, *secondBefore), secondState);
    QCOMPARE(_window->_conflictModel->rowCount(), 2);
}

// ---- the resolutions ----------------------------------------------------------------------

void TestMainWindowConflicts::resolutions_data()
{
    // setup: "" a synced file; "gone" its local file deleted; "noRow" an item without a
    // snapshot row; "inUse" the file held open; "taken" a file "taken.txt" beside it; "locked"
    // its folder refusing renames; "long" a folder deep enough for the length limit.
    // typed: the names typed in the name dialog in turn ("<260>", "<261>": a name making the
    // target that long); offered and tips: what each run of the dialog showed.
    // row: the snapshot row afterwards (describeRow).
    // run: "none" or "walk" (a run that walks the folder).
    // kept: after one more run, the server still holds the file, and the local folder has it back.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QStringList>("tips");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("row");
    QTest::addColumn<bool>("logged");
    QTest::addColumn<QString>("run");
    QTest::addColumn<bool>("kept");

    const QString unchanged = QStringLiteral("d1 c0 r+0 id tk");
    const QString renamed = QStringLiteral("d0 c0 r+0 - tk");
    const QString toDownload = QStringLiteral("d0 c1 r+0 id t0");
    const QString exists = QStringLiteral("提示：\"taken.txt\"已存在，请重新输入");
    const QString tooLong = QStringLiteral("提示：文件名对目标文件夹可能过长。您可以\n缩短文件名并重试");
    const QStringList noBox;
    const int a = FileSyncLog::ConflictA;
    const int b = FileSyncLog::ConflictB;
    const int c = FileSyncLog::ConflictC;

    QTest::newRow("rename: a name without a dot gets none")
        << kRename << a << "plain" << QStringList{"mine"} << QStringList{"plain"} << QStringList{""} << noBox
        << QStringList{"mine"} << renamed << false << "none" << false;
    QTest::newRow("rename: the extension is kept")
        << kRename << a << "" << QStringList{"mine"} << QStringList{"doc"} << QStringList{""} << noBox
        << QStringList{"mine.txt"} << renamed << false << "none" << false;
    QTest::newRow("rename onto an existing name, then cancel")
        << kRename << b << "taken" << QStringList{"taken"} << QStringList{"doc", "taken"} << QStringList{"", exists}
        << noBox << QStringList{"doc.txt", "taken.txt"} << unchanged << true << "none" << false;
    QTest::newRow("rename: 261 characters refused, then cancel")
        << kRename << a << "long" << QStringList{"<261>"} << QStringList{"doc", "<261>"} << QStringList{"", tooLong}
        << noBox << QStringList{"doc.txt"} << unchanged << true << "none" << false;
    QTest::newRow("rename: 260 characters accepted")
        << kRename << a << "long" << QStringList{"<260>"} << QStringList{"doc"} << QStringList{""} << noBox
        << QStringList{"<260>.txt"} << renamed << false << "none" << false;
    QTest::newRow("rename: the file in use")
        << kRename << a << "inUse" << QStringList{"mine"} << QStringList{"doc"} << QStringList{""}
        << QStringList{"程序占用中,操作失败"} << QStringList{"doc.txt"} << unchanged << true << "none" << false;
    QTest::newRow("rename: the rename fails")
        << kRename << a << "locked" << QStringList{"mine"} << QStringList{"doc"} << QStringList{""}
        << QStringList{"重命名失败"} << QStringList{"doc.txt"} << unchanged << true << "none" << false;
    QTest::newRow("rename: the local file gone")
        << kRename << a << "gone" << QStringList{} << QStringList{} << QStringList{}
        << QStringList{"本地文件已不存在"} << QStringList{} << unchanged << false << "none" << false;
    QTest::newRow("rename: no snapshot row")
        << kRename << a << "noRow" << QStringList{} << QStringList{} << QStringList{}
        << QStringList{"服务器文件已不存在"} << QStringList{} << "none" << false << "none" << false;

    QTest::newRow("local over server, state 4: the next revision")
        << kLocalOverServer << b << "" << QStringList{} << QStringList{} << QStringList{} << noBox
        << QStringList{"doc.txt"} << "d1 c0 r+1 id t0" << false << "walk" << false;
    QTest::newRow("local over server, state 2: the revision kept")
        << kLocalOverServer << a << "" << QStringList{} << QStringList{} << QStringList{} << noBox
        << QStringList{"doc.txt"} << "d1 c0 r+0 id t0" << false << "walk" << false;
    QTest::newRow("local over server, state 8: the revision kept")
        << kLocalOverServer << c << "" << QStringList{} << QStringList{} << QStringList{} << noBox
        << QStringList{"doc.txt"} << "d1 c0 r+0 id t0" << false << "walk" << false;
    QTest::newRow("local over server, the local file gone: the server's file stays")
        << kLocalOverServer << b << "gone" << QStringList{} << QStringList{} << QStringList{}
        << QStringList{"本地文件已不存在"} << QStringList{} << toDownload << false << "none" << true;
    QTest::newRow("local over server: no snapshot row")
        << kLocalOverServer << a << "noRow" << QStringList{} << QStringList{} << QStringList{}
        << QStringList{"服务器文件已不存在"} << QStringList{} << "none" << false << "none" << false;

    QTest::newRow("server over local: the file in use")
        << kServerOverLocal << a << "inUse" << QStringList{} << QStringList{} << QStringList{}
        << QStringList{"程序占用中,操作失败"} << QStringList{"doc.txt"} << unchanged << true << "none" << false;
    QTest::newRow("server over local: the engine's own cycle")
        << kServerOverLocal << a << "" << QStringList{} << QStringList{} << QStringList{}
        << QStringList{"操作成功"} << QStringList{"doc.txt"} << unchanged << false << "walk" << false;
    QTest::newRow("server over local, the local file gone: marked for download")
        << kServerOverLocal << c << "gone" << QStringList{} << QStringList{} << QStringList{}
        << QStringList{"本地文件已不存在"} << QStringList{} << toDownload << false << "none" << true;
    QTest::newRow("server over local: no snapshot row")
        << kServerOverLocal << b << "noRow" << QStringList{} << QStringList{} << QStringList{}
        << QStringList{"服务器文件已不存在"} << QStringList{} << "none" << false << "none" << false;
}

void TestMainWindowConflicts::resolutions()
{
    QFETCH(QString, entry);
    QFETCH(int, state);
    QFETCH(QString, setup);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, offered);
    QFETCH(QStringList, tips);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, files);
    QFETCH(QString, row);
    QFETCH(bool, logged);
    QFETCH(QString, run);
    QFETCH(bool, kept);

    // A folder of its own; for the length limit one deep enough that a name of 150 characters
    // makes the target 260 long.
    QString folder = QStringLiteral("r%1").arg(++_serial);
    const QString fileName = setup == "plain" ? QStringLiteral("plain") : QStringLiteral("doc.txt");
    if (setup == "long")
        folder += QLatin1Char('/') + QString(qMax(1, 260 - 150 - 4 - 2 - syncDir().size() - folder.size()), 'p');
    const auto nameOfLength = [&](int length) {
        const int prefix = localPath(folder).size() + 1 + 4; // "/" before the name, ".txt" after it
        return QString(length - prefix, QLatin1Char('n'));
    };
    const auto expand = [&](QStringList texts) {
        for (QString &text : texts)
            text.replace("<260>", nameOfLength(260)).replace("<261>", nameOfLength(261));
        return texts;
    };
    QString itemPath;
    if (setup == "noRow") {
        itemPath = QStringLiteral("\\%1\\%2").arg(folder, fileName);
        logConflict(itemPath, state);
    } else {
        if (setup == "taken")
            QVERIFY(writeSettled(localPath(folder + "/taken.txt"), "taken\n"));
        itemPath = syncedConflict(folder, fileName, state);
        QVERIFY(!itemPath.isEmpty());
    }
    const QString local = localPath(folder + QLatin1Char('/') + fileName);
    std::unique_ptr<FSNode> before;
    UserDatabase().getMetadataByItemPath(itemPath, before);
    if (!before)
        before = std::make_unique<FSNode>();
    const QStringList serverBefore = serverFiles(folder);

    QFile holder(local);
    if (setup == "gone")
        QVERIFY(QFile::remove(local));
    if (setup == "inUse")
        QVERIFY(holder.open(QIODevice::ReadOnly));
    const auto unlock = qScopeGuard([&] {
        if (setup == "locked")
            setFolderLocked(localPath(folder), false);
    });
    if (setup == "locked" && !setFolderLocked(localPath(folder), true))
        QSKIP("no folder here can be made to refuse renames");

    // What the run the resolution starts (if any) finds when it starts. The listeners end
    // with the row, whichever way it ends.
    int walks = 0;
    QStringList runStarts;
    QObject listening;
    connect(engine(), &SyncEngine::startSearch, &listening, [&] { ++walks; });
    connect(engine(), &SyncEngine::dirAnalyzed, &listening, [&](const WalkResult &result) {
        const bool empty = result.added.isEmpty() && result.modified.isEmpty() && result.removed.isEmpty()
            && result.renamed.isEmpty() && result.moved.isEmpty();
        runStarts << QStringLiteral("%1 %2 %3")
                         .arg(empty ? "empty" : "walked", describeRow(itemPath, *before),
                              isConflictLogged(itemPath) ? "logged" : "unlogged");
    });
    const QString tabBefore = _window->_ui->_syncConflict_btn->text();
    QVERIFY(calm());
    const int from = _reports.size();
    const Shown shown = answering(expand(typed), [&] { QVERIFY(resolve(itemPath, entry)); }, boxes.size());
    holder.close();
    const int walksByResolution = walks;
    const QString rowNow = describeRow(itemPath, *before);

    QCOMPARE(shown.offered, expand(offered));
    QCOMPARE(shown.tips, tips);
    for (const QString &placeholder : shown.placeholders)
        QCOMPARE(placeholder, QStringLiteral("请输入名称"));
    QCOMPARE(shown.boxes, boxes);
    QCOMPARE(namesIn(QFileInfo(local).path()), expand(files));
    QCOMPARE(isConflictLogged(itemPath), logged);
    QCOMPARE(conflictIndex(itemPath, 4).isValid(), logged);
    // A conflict left listed leaves the tab as it was.
    QCOMPARE(_window->_ui->_syncConflict_btn->text(), logged ? tabBefore : QStringLiteral("同步冲突"));
    QCOMPARE(rowNow, row);
    QCOMPARE(walksByResolution, run == "walk" ? 1 : 0);
    if (run == "none")
        QCOMPARE(runStarts, QStringList());
    if (run != "none")
        QVERIFY(waitForRunEnd(from));
    // The renamed file has no suffix either and would fail every later upload.
    if (setup == "plain")
        QVERIFY(QFile::remove(localPath(folder + "/mine")));

    if (kept) {
        QVERIFY(syncOnce());
        QCOMPARE(serverFiles(folder), serverBefore);
        QCOMPARE(localFiles(folder), QStringList{"doc.txt " + md5Text(kContent.toUtf8())});
    }
}

// ---- end to end -------------------------------------------------------------------------

void TestMainWindowConflicts::endToEnd_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("typed");
    // The conflict's state: 2 for a local edit the server refused, 8 for one still being
    // written when the server's change came down.
    QTest::addColumn<int>("state");
    // "name content" lines, content being "local" or "server": both sides end so.
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("box");

    const int a = FileSyncLog::ConflictA;
    const int c = FileSyncLog::ConflictC;
    QTest::newRow("local renamed: both kept") << kRename << QStringList{"doc-mine"} << a
                                              << QStringList{"doc-mine.txt local", "doc.txt server"} << "";
    QTest::newRow("local over server") << kLocalOverServer << QStringList{} << a << QStringList{"doc.txt local"} << "";
    QTest::newRow("server over local") << kServerOverLocal << QStringList{} << a << QStringList{"doc.txt server"}
                                       << "操作成功";
    QTest::newRow("server over local, state 8") << kServerOverLocal << QStringList{} << c
                                                << QStringList{"doc.txt server"} << "操作成功";
}

// A file changed on both sides ends on the conflict tab; the resolution chosen there leaves
// both sides as it says, by MD5, and a box says so only once the files are so.
void TestMainWindowConflicts::endToEnd()
{
    QFETCH(QString, entry);
    QFETCH(QStringList, typed);
    QFETCH(int, state);
    QFETCH(QStringList, expected);
    QFETCH(QString, box);

    const QString folder = QStringLiteral("e%1").arg(++_serial);
    const QString itemPath = QStringLiteral("\\%1\\doc.txt").arg(folder);
    const QByteArray localContent = "edited here\n";
    const QByteArray serverContent = "edited on the server\n";
    QVERIFY(writeSettled(localPath(folder + "/doc.txt"), "first\n"));
    QVERIFY(syncOnce());
    QVERIFY(serverChange("write", folder + "/doc.txt", serverContent));
    if (state == FileSyncLog::ConflictC) {
        // Written just now: the walk leaves it to settle, and the server's change comes down.
        QFile file(localPath(folder + "/doc.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(localContent), qint64(localContent.size()));
    } else {
        QVERIFY(writeSettled(localPath(folder + "/doc.txt"), localContent));
    }
    QVERIFY(syncOnce());

    // The page reloads its conflict list on the run's report.
    QTRY_VERIFY(conflictIndex(itemPath, 4).isValid());
    QTRY_COMPARE(_window->_ui->_syncConflict_btn->text(), QStringLiteral("同步冲突(1)"));
    QCOMPARE(_window->_conflictModel->logAtRow(conflictIndex(itemPath, 4).row()).state, state);

    QVERIFY(calm());
    const int from = _reports.size();
    const Shown shown = answering(
        typed, [&] { QVERIFY(resolve(itemPath, entry)); }, box.isEmpty() ? 0 : 1, folder);
    QCOMPARE(shown.boxes, box.isEmpty() ? QStringList() : QStringList{box});
    if (entry == kServerOverLocal)
        QCOMPARE(shown.folderAtBox, QStringList{"doc.txt " + md5Text(serverContent)});
    QCOMPARE(_window->_ui->_syncConflict_btn->text(), QStringLiteral("同步冲突"));
    if (entry != kRename)
        QVERIFY(waitForRunEnd(from));
    QVERIFY(syncOnce());

    QStringList lines;
    for (const QString &line : expected) {
        const QString name = line.section(QLatin1Char(' '), 0, 0);
        const bool local = line.section(QLatin1Char(' '), 1) == QLatin1String("local");
        lines << name + QLatin1Char(' ') + md5Text(local ? localContent : serverContent);
    }
    QCOMPARE(localFiles(folder), lines);
    QCOMPARE(serverFiles(folder), lines);
    QVERIFY(!isConflictLogged(itemPath));
}

// The server's file chosen while a run is under way (its sync request still out, a new file
// in its walk): that run is not replaced and ends as itself, with its upload; the server's file
// comes with the engine's next cycle, and the box says so only then.
void TestMainWindowConflicts::serverOverLocalWhileARunIsUnderWay()
{
    const QString folder = QStringLiteral("w%1").arg(++_serial);
    const QString itemPath = QStringLiteral("\\%1\\doc.txt").arg(folder);
    const QByteArray serverContent = "edited on the server\n";
    QVERIFY(writeSettled(localPath(folder + "/doc.txt"), "first\n"));
    QVERIFY(syncOnce());
    QVERIFY(serverChange("write", folder + "/doc.txt", serverContent));
    QVERIFY(writeSettled(localPath(folder + "/doc.txt"), "edited here\n"));
    QVERIFY(syncOnce());
    QTRY_VERIFY(conflictIndex(itemPath, 4).isValid());

    QVERIFY(calm());
    QVERIFY(writeSettled(localPath(folder + "/new.txt"), "new here\n"));
    const QVariantMap slowSync{{"path", QStringLiteral("/pda/%1/sync").arg(_userId)}, {"delay_ms", 2000}, {"times", 1}};
    QCOMPARE(_kit.server().admin(QStringLiteral("fault"), slowSync).value("result").toInt(), 200);
    const int from = _reports.size();
    engine()->triggerTimeout();
    QTRY_VERIFY_WITH_TIMEOUT(_reports.mid(from).contains(SyncEngine::Syncing), kRunWaitMs);
    const QPointer<SyncRestClient> underWay(engine()->currentRun());
    QVERIFY(underWay);
    bool underWayFinished = false;
    connect(underWay.data(), &SyncRestClient::restSyncFinished, this, [&] { underWayFinished = true; });

    const Shown shown = answering({}, [&] { QVERIFY(resolve(itemPath, kServerOverLocal)); }, 1, folder);
    QCOMPARE(shown.boxes, QStringList{"操作成功"});
    QVERIFY(underWayFinished);
    QCOMPARE(shown.folderAtBox, QStringList{"doc.txt " + md5Text(serverContent) + ", new.txt " + md5Text("new here\n")});
    QCOMPARE(serverFiles(folder), (QStringList{"doc.txt " + md5Text(serverContent), "new.txt " + md5Text("new here\n")}));
    QVERIFY(!isConflictLogged(itemPath));
}

QTEST_MAIN(TestMainWindowConflicts)
#include "tst_mainwindowconflicts.moc"
