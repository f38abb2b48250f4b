// The sync page (moving the sync folder, the parallel transfers) and the transfer page (the
// default download folder), signed in to the devserver's demo account.
#include "AppLogger.h"
#include "AppSettings.h"
#include "DemoAccounts.h"
#include "FileSystemInfo.h"
#include "GlobalDatabase.h"
#include "PreferenceDialog.h"
#include "PreferenceTestKit.h"
#include "SessionFixture.h"
#include "StandInOpener.h"
#include "User.h"
#include "UserLogConfiguration.h"
#include "UserManager.h"
#include "ui_PreferenceDialog.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

const QString kRefused = QStringLiteral("不支持该路径或路径已被使用！");
const QString kNoSpace = QStringLiteral("所选路径剩余磁盘空间不足！");
const QString kConfirm = QStringLiteral("是否确认更改同步目录？\n注意：在文件迁移完以前，请先不要使用其中的文件。");

void makeFile(const QString &path, int size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(size, 'x'));
}

// Every move of the sync folder on the same file system: the count of the old folder is not
// what these cases are about.
PreferenceDialog::DiskProbe sameDiskProbe()
{
    return {[](const QString &, float &) { return false; }, [](const QString &, const QString &) { return true; }};
}

} // namespace

class PreferenceSyncTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void sameFileSystem_data();
    void sameFileSystem();
    void pathCheck_data();
    void pathCheck();
    void freeSpace_data();
    void freeSpace();
    void refusedRelocationKeepsLog();
    void directReceiver();
    void transferMax_data();
    void transferMax();
    void downloadFolder_data();
    void downloadFolder();
    void openDownloadFolder();

private:
    User *user() { return _fixture->session()->user(); }
    // A log configuration from the shipped template for a sync folder, with Qt messages on.
    QString logText(const QString &syncFolder);

    std::unique_ptr<SessionFixture> _fixture;
    QString _syncDir;
};

void PreferenceSyncTest::initTestCase()
{
    _fixture = std::make_unique<SessionFixture>();
    QVERIFY(_fixture->startServer());
    QVERIFY(_fixture->signIn(QString::fromLatin1(DemoAccounts::DemoUser), QString::fromLatin1(DemoAccounts::Password)));
    _syncDir = user()->syncDirPath();
    QVERIFY(QFileInfo(_syncDir).isDir());
    // The log configuration is made from the template beside the program, as installed.
    QVERIFY(QFileInfo::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/log4j.properties")));
    AppLogger::sharedInstance()->install();
}

void PreferenceSyncTest::cleanupTestCase()
{
    AppLogger::sharedInstance()->setHandleQtMessages(false);
    _fixture.reset();
}

QString PreferenceSyncTest::logText(const QString &syncFolder)
{
    QFile log(syncFolder + QStringLiteral("/.vek/log.txt"));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

void PreferenceSyncTest::sameFileSystem_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    const QString tmp = QDir::tempPath();
    QTest::newRow("one folder") << tmp << tmp << true;
    QTest::newRow("a folder not made yet, by its parent") << tmp << tmp + QStringLiteral("/not/made/yet") << true;
    QTest::newRow("another file system") << tmp << QStringLiteral("/proc/self") << false;
    QTest::newRow("nothing to ask") << tmp << QString() << false;
}

void PreferenceSyncTest::sameFileSystem()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(FileSystemInfo::sameFileSystem(a, b), same);
    QCOMPARE(FileSystemInfo::sameFileSystem(b, a), same);
}

void PreferenceSyncTest::pathCheck_data()
{
    // "@root" is a temporary folder outside the sync folder, "@sync" the sync folder, "@above"
    // the folder that holds it.
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("new folder, made and accepted") << QStringLiteral("@root/new") << true;
    QTest::newRow("not empty") << QStringLiteral("@root/full") << false;
    QTest::newRow("the root") << QStringLiteral("/") << false;
    QTest::newRow("holding the hidden folder") << QStringLiteral("@root/synced") << false;
    QTest::newRow("the current sync folder") << QStringLiteral("@sync") << false;
    QTest::newRow("inside the sync folder, not made") << QStringLiteral("@sync/inner") << false;
    QTest::newRow("inside the sync folder through a link, not made") << QStringLiteral("@root/to-sync/inner") << false;
    QTest::newRow("holding the sync folder") << QStringLiteral("@above") << false;
    QTest::newRow("a symbolic link to an empty folder") << QStringLiteral("@root/link") << false;
    QTest::newRow("inside another account's sync folder, not made") << QStringLiteral("@root/other/sub") << false;
}

// A refused folder shows its message, emits nothing and is not made.
void PreferenceSyncTest::pathCheck()
{
    QFETCH(QString, chosen);
    QFETCH(bool, accepted);
    QTemporaryDir root;
    makeFile(root.filePath(QStringLiteral("full/file.txt")), 10);
    QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("synced/.vek"))));
    QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("empty"))));
    QVERIFY(QFile::link(root.filePath(QStringLiteral("empty")), root.filePath(QStringLiteral("link"))));
    QVERIFY(QFile::link(_syncDir, root.filePath(QStringLiteral("to-sync"))));
    QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("other"))));
    QVERIFY(_fixture->session()->globalDatabase()->updateSyncFolderPath(root.filePath(QStringLiteral("other")),
                                                                         QString(), user()->cid(),
                                                                         QStringLiteral("another-account")));
    chosen.replace(QStringLiteral("@root"), root.path())
        .replace(QStringLiteral("@sync"), _syncDir)
        .replace(QStringLiteral("@above"), QFileInfo(_syncDir).absolutePath());
    const bool existed = QFileInfo::exists(chosen);

    PreferenceDesk desk;
    desk.folder = chosen;
    PreferenceDialog dialog(nullptr);
    dialog.setDiskProbe(sameDiskProbe());
    QSignalSpy emitted(&dialog, &PreferenceDialog::startChangeSyncDir);
    dialog.form()->_changePathButton->click();

    QCOMPARE(desk.boxes, QStringList{accepted ? kConfirm : kRefused});
    QCOMPARE(emitted.size(), accepted ? 1 : 0);
    if (accepted)
        QCOMPARE(emitted.first().first().toString(), QDir::toNativeSeparators(chosen));
    QCOMPARE(QFileInfo::exists(chosen), existed || accepted);
    QCOMPARE(dialog.form()->_syncFolderPathEdit->text(), QDir::toNativeSeparators(_syncDir));
    _fixture->session()->globalDatabase()->removeSyncFolderPath(root.filePath(QStringLiteral("other")));
}

void PreferenceSyncTest::freeSpace_data()
{
    QTest::addColumn<QString>("chosen");     // below a fresh temporary folder "@root"
    QTest::addColumn<bool>("sameDisk");
    QTest::addColumn<int>("freeAnswer");     // 0: the probe fails, 1: 1e-6 GiB, 2: 1000 GiB
    QTest::addColumn<QString>("asked");      // where the free space was asked, "-" for nowhere
    QTest::addColumn<bool>("goesOn");
    QTest::newRow("larger tree, folder there") << QStringLiteral("@root/empty") << false << 1
                                               << QStringLiteral("@root/empty") << false;
    QTest::newRow("larger tree, folder not made yet") << QStringLiteral("@root/notyet") << false << 1
                                                      << QStringLiteral("@root") << false;
    QTest::newRow("enough space") << QStringLiteral("@root/notyet") << false << 2 << QStringLiteral("@root") << true;
    QTest::newRow("same file system") << QStringLiteral("@root/empty") << true << 1 << QStringLiteral("-") << true;
    QTest::newRow("free space unknown") << QStringLiteral("@root/empty") << false << 0
                                        << QStringLiteral("@root/empty") << true;
}

// The old folder is counted with everything below it, against the free space of the file
// system the new folder will be on.
void PreferenceSyncTest::freeSpace()
{
    QFETCH(QString, chosen);
    QFETCH(bool, sameDisk);
    QFETCH(int, freeAnswer);
    QFETCH(QString, asked);
    QFETCH(bool, goesOn);
    // 64 KiB two levels down (in the hidden folder: the engine leaves it alone) outweighs
    // the probe's 1e-6 GiB whatever the top level holds.
    makeFile(_syncDir + QStringLiteral("/.vek/deep/er/bulk.bin"), 64 * 1024);
    QTemporaryDir root;
    QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("empty"))));
    chosen.replace(QStringLiteral("@root"), root.path());
    asked.replace(QStringLiteral("@root"), root.path());
    const bool existed = QFileInfo::exists(chosen);

    PreferenceDesk desk;
    desk.folder = chosen;
    desk.confirm = false; // a move that goes on stops at the confirmation
    PreferenceDialog dialog(nullptr);
    QStringList askedPaths;
    dialog.setDiskProbe({[&](const QString &path, float &freeGB) {
                             askedPaths << path;
                             freeGB = freeAnswer == 2 ? 1000.f : 1e-6f;
                             return freeAnswer != 0;
                         },
                         [&](const QString &, const QString &) { return sameDisk; }});
    dialog.form()->_changePathButton->click();

    QTRY_VERIFY_WITH_TIMEOUT(!desk.boxes.isEmpty(), 20000);
    QCOMPARE(desk.boxes, QStringList{goesOn ? kConfirm : kNoSpace});
    QCOMPARE(askedPaths, asked == QLatin1String("-") ? QStringList() : QStringList{asked});
    QCOMPARE(QFileInfo::exists(chosen), existed || goesOn);
    QVERIFY(dialog.form()->_changePathButton->isEnabled());
    QFile::remove(_syncDir + QStringLiteral("/.vek/deep/er/bulk.bin"));
}

// A relocation the receiver refuses (the session keeps its folder) leaves the log where it is.
void PreferenceSyncTest::refusedRelocationKeepsLog()
{
    AppLogger *logger = AppLogger::sharedInstance();
    logger->configure(UserLogConfiguration::applyFor(_syncDir));
    logger->setHandleQtMessages(true);
    QTemporaryDir root;
    const QString target = root.filePath(QStringLiteral("moved"));
    PreferenceDesk desk;
    desk.folder = target;
    PreferenceDialog dialog(nullptr);
    dialog.setDiskProbe(sameDiskProbe());
    // A failed move may leave the new folder's hidden folder behind.
    connect(&dialog, &PreferenceDialog::startChangeSyncDir, &dialog,
            [target] { QDir().mkpath(target + QStringLiteral("/.vek")); }, Qt::DirectConnection);
    dialog.form()->_changePathButton->click();
    qInfo() << "after a refused move";
    logger->setHandleQtMessages(false);

    QCOMPARE(desk.boxes, QStringList{kConfirm});
    QVERIFY(!QFileInfo::exists(target + QStringLiteral("/.vek/log4j.properties")));
    QVERIFY(logText(_syncDir).contains(QStringLiteral("after a refused move")));
    QCOMPARE(dialog.form()->_syncFolderPathEdit->text(), QDir::toNativeSeparators(_syncDir));
}

// The receiver moves the folder inside the emit; the field and the log follow it.
void PreferenceSyncTest::directReceiver()
{
    QTemporaryDir root;
    const QString target = root.filePath(QStringLiteral("moved"));
    PreferenceDesk desk;
    desk.folder = target;
    PreferenceDialog dialog(nullptr);
    dialog.setDiskProbe(sameDiskProbe());
    QString seenInside;
    connect(&dialog, &PreferenceDialog::startChangeSyncDir, &dialog, [&](const QString &path) {
        seenInside = path;
        QDir().mkpath(path + QStringLiteral("/.vek"));
        _fixture->session()->setSyncDirPath(path, true);
    }, Qt::DirectConnection);
    dialog.form()->_changePathButton->click();
    AppLogger::sharedInstance()->setHandleQtMessages(true);
    qInfo() << "a line after the move";
    AppLogger::sharedInstance()->setHandleQtMessages(false);
    _fixture->session()->setSyncDirPath(_syncDir, true);
    AppLogger::sharedInstance()->configure(UserLogConfiguration::applyFor(_syncDir));

    QCOMPARE(seenInside, QDir::toNativeSeparators(target));
    QCOMPARE(dialog.form()->_syncFolderPathEdit->text(), QDir::toNativeSeparators(target));
    QVERIFY(logText(target).contains(QStringLiteral("a line after the move")));
}

void PreferenceSyncTest::transferMax_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("shownIndex");
    QTest::addColumn<int>("choose");      // -1: nothing chosen
    QTest::addColumn<int>("storedAfter");
    QTest::newRow("4 opens on 4") << 4 << 3 << -1 << 4;
    QTest::newRow("choosing 10 stores 10") << 4 << 3 << 9 << 10;
    QTest::newRow("0 shows nothing") << 0 << -1 << -1 << 0;
    QTest::newRow("11 shows nothing") << 11 << -1 << -1 << 11;
}

void PreferenceSyncTest::transferMax()
{
    QFETCH(int, stored);
    QFETCH(int, shownIndex);
    QFETCH(int, choose);
    QFETCH(int, storedAfter);
    gAppSetMaxTransferCount(stored);
    {
        PreferenceDialog dialog(nullptr);
        QComboBox *count = dialog.form()->_transferThreadCount;
        QCOMPARE(count->currentIndex(), shownIndex);
        if (shownIndex >= 0)
            QCOMPARE(count->currentText(), QString::number(stored));
        if (choose >= 0)
            count->setCurrentIndex(choose);
    }
    QCOMPARE(gAppMaxTransferCount(), storedAfter);
    gAppSetMaxTransferCount(3);
}

void PreferenceSyncTest::downloadFolder_data()
{
    QTest::addColumn<bool>("exists");
    QTest::newRow("an existing folder") << true;
    QTest::newRow("a folder not made yet") << false;
}

// The chosen folder is stored as returned, in the user and in the global database, and is
// not made.
void PreferenceSyncTest::downloadFolder()
{
    QFETCH(bool, exists);
    QTemporaryDir root;
    const QString chosen = root.filePath(QStringLiteral("下载"));
    if (exists)
        QVERIFY(QDir().mkpath(chosen));
    PreferenceDesk desk;
    desk.folder = chosen;
    PreferenceDialog dialog(nullptr);
    dialog.showTransferSettings();
    dialog.form()->_changeDir->click();

    QCOMPARE(dialog.form()->_default_download->text(), chosen);
    QCOMPARE(user()->defaultDownloadDir(), chosen);
    QCOMPARE(_fixture->session()->globalDatabase()->loadDefaultDownloadDir(user()->cid(), user()->uid()), chosen);
    QCOMPARE(QFileInfo::exists(chosen), exists);
    QVERIFY(desk.boxes.isEmpty());
}

// "打开文件夹" makes the stored folder and hands it to the desktop's opener; with none
// stored nothing is made or opened.
void PreferenceSyncTest::openDownloadFolder()
{
    QTemporaryDir root;
    const QString stored = root.filePath(QStringLiteral("later/下载"));
    StandInOpener opener(0);
    PreferenceDesk desk;
    {
        _fixture->session()->setDownloadDir(QString());
        PreferenceDialog dialog(nullptr);
        dialog.form()->_openDir->click();
        QTest::qWait(200); // an opener would have been started by now
        QVERIFY(opener.calls().isEmpty());
    }
    _fixture->session()->setDownloadDir(stored);
    PreferenceDialog dialog(nullptr);
    QCOMPARE(dialog.form()->_default_download->text(), stored);
    dialog.form()->_openDir->click();
    QVERIFY(QFileInfo(stored).isDir());
    QTRY_COMPARE_WITH_TIMEOUT(opener.calls().size(), 1, 20000);
    QVERIFY(opener.calls().first().contains(stored));
    QVERIFY(desk.boxes.isEmpty());
    QCOMPARE(QDir(root.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{QStringLiteral("later")});
}

QTEST_MAIN(PreferenceSyncTest)
#include "tst_preferencesync.moc"
