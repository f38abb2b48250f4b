// The session's local pieces, no server: the per-sync-folder options, the per-user log
// configuration, the sync folder preparation and chooser, the company list, the proxy
// type table and the per-login object factories.
#include "AppLogger.h"
#include "AppPaths.h"
#include "AppSettings.h"
#include "CRegistry.h"
#include "ChangeSyncFolderDialog.h"
#include "CompanyListViewModel.h"
#include "CompanyPickerDelegate.h"
#include "DialogAutoAnswer.h"
#include "ExecutableFolderConfig.h"
#include "GlobalDatabase.h"
#include "ItemDataRoles.h"
#include "ProxyTypeIndex.h"
#include "RichTextHelpers.h"
#include "SessionFixture.h"
#include "SessionObjectFactories.h"
#include "SessionTimers.h"
#include "SyncFolderCandidates.h"
#include "TestPaths.h"
#include "User.h"
#include "UserLogConfiguration.h"
#include "UserManager.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QNetworkProxy>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Signs the session "in" to a sync folder without a server: only what the options need.
void useSyncFolder(UserManager *session, const QString &folder)
{
    // Creating the hidden folder also creates the sync folder as its missing parent, so a path
    // that does not exist yet can be passed.
    QDir().mkpath(folder + QStringLiteral("/.vek"));
    session->user()->setSyncDirPath(folder);
}

} // namespace

// Qt Test runs these slots in the order declared. A slot ending in _data fills the table for the
// slot of the same name, which then runs once per row. The session, the factories, the timers and
// the logger are reached through static calls, so a test that changes one of them can affect those
// after it.
class TestSessionSettings : public QObject
{
    Q_OBJECT
private slots:
    void optionsOfTheSyncFolder();
    void keySettingsOutliveANewBuild();
    void diskSpaceRewritesTheOptionsOnlyOnChange_data();
    void diskSpaceRewritesTheOptionsOnlyOnChange();
    void userLogConfigurationWritesTheLog_data();
    void userLogConfigurationWritesTheLog();
    void syncFolderPreparationWritesTheNamespaceEntry();
    void chooserProposalAndChecks();
    void chooserTipsAndKeys();
    void chooserRefusesTheClientsAndOtherAccountsFolders_data();
    void chooserRefusesTheClientsAndOtherAccountsFolders();
    void companyListRolesAndElision();
    void proxyTypeTable_data();
    void proxyTypeTable();
    void perLoginFactories();
};

void TestSessionSettings::optionsOfTheSyncFolder()
{
    SessionFixture fixture;
    UserManager *session = fixture.session();
    useSyncFolder(session, fixture.syncFolder());
    // Starting at -1 shows that the failed read below still writes zeros, which a variable left
    // untouched would not hold.
    qint64 total = -1;
    qint64 used = -1;
    // Both outputs are optional: with null pointers the call must still answer, here with false
    // because no sizes have been stored yet.
    QVERIFY(!session->cachedDiskSpace(nullptr, nullptr));
    QVERIFY(!session->cachedDiskSpace(&total, &used));
    QCOMPARE(total, qint64(0));
    QCOMPARE(used, qint64(0));
    QCOMPARE(session->circleFlowOrderId(), QStringLiteral("-1"));

    QSignalSpy space(session, &UserManager::userSyncDiskUsedSpaceChanged);
    // 5 << 32 is 21474836480, whose low 32 bits are all zero, so a size squeezed through a 32-bit
    // integer anywhere on the way would come back as 0.
    const QVariantMap reply{{QStringLiteral("total_size"), qint64(5) << 32},
                            {QStringLiteral("used_size"), qint64(1234)},
                            {QStringLiteral("revision"), 77}};
    // With false the sizes are cached and announced, but the 77 in the reply is left out and
    // revision() stays at 0.
    session->updateSyncDiskSpace(reply, false);
    QCOMPARE(space.size(), 1);
    QCOMPARE(session->revision(), 0); // not asked to store it
    QVERIFY(session->cachedDiskSpace(&total, &used));
    QCOMPARE(total, qint64(5) << 32);
    // The same reply with true: the sizes are equal, so no second signal is sent, yet the revision
    // is stored. The two decisions are independent of each other.
    session->updateSyncDiskSpace(reply, true);
    QCOMPARE(space.size(), 1); // nothing changed
    QCOMPARE(session->revision(), 77);

    QSignalSpy flow(session, &UserManager::cdFlowActionCountChanged);
    // The signal follows the count, not the order id. Two calls with count 3 give one signal in
    // total while the id moves from 900 to 901; the drop to 0 gives the second signal.
    session->setCircleFlowState(QStringLiteral("900"), 3);
    session->setCircleFlowState(QStringLiteral("901"), 3);
    QCOMPARE(flow.size(), 1);
    QCOMPARE(session->circleFlowOrderId(), QStringLiteral("901"));
    session->setCircleFlowState(QStringLiteral("901"), 0);
    QCOMPARE(flow.size(), 2);
    QCOMPARE(session->option(QStringLiteral("app/missing"), 5).toInt(), 5);

    // The key settings go to config.ini.
    session->setCaptureScreenHotkey(0x20041u);
    // Read back through a separate settings object, so a value that the session kept only in
    // memory would fail here.
    QCOMPARE(ConfigIniSettings().value(QStringLiteral("App/capturescreenhotkey")).toUInt(), 0x20041u);
}

// The hot keys and the send key as the preferences store them, then a new build replaces the
// file next to the executable and the client starts again.
void TestSessionSettings::keySettingsOutliveANewBuild()
{
    SessionFixture fixture;
    ExecutableFolderConfig executable;
    // Holds only the server section. Comparing the bytes after the three setters shows that none
    // of them wrote into the file next to the executable.
    const QByteArray build = "[SERVER]\nHTTP_HOST=127.0.0.1:8780\n";
    QVERIFY(executable.write(build));
    UserManager *session = fixture.session();
    session->setCaptureScreenHotkey(0x20041u);
    session->setCaptureMsgHotkey(0x20042u);
    session->setSendMsgShortcut(1);
    QCOMPARE(executable.bytes(), build);

    // Different content from the first build, standing for the replaced file. The key settings
    // must not depend on anything it holds.
    QVERIFY(executable.write("[SERVER]\nHTTP_HOST=localhost:8790\n"));
    // Dropping the shared instance drops the values it holds in memory, so the getters below can
    // only succeed from stored settings. The old pointer is no longer usable and is replaced
    // straight away.
    UserManager::destroySharedInstance();
    session = fixture.session();
    QCOMPARE(session->captureScreenHotkey(), 0x20041u);
    QCOMPARE(session->captureMsgHotkey(), 0x20042u);
    QCOMPARE(session->sendMsgShortcut(), 1u);
}

void TestSessionSettings::diskSpaceRewritesTheOptionsOnlyOnChange_data()
{
    QTest::addColumn<QVariantMap>("next");
    QTest::addColumn<bool>("writeRevision");
    QTest::addColumn<bool>("rewritten");
    // This must stay equal to the reply that the test stores first: the other maps are copies with
    // a single key changed, and the rewritten column is worked out against these values.
    const QVariantMap stored{{QStringLiteral("total_size"), qint64(5) << 32},
                             {QStringLiteral("used_size"), qint64(1234)},
                             {QStringLiteral("revision"), 77}};
    QVariantMap newRevision = stored;
    newRevision.insert(QStringLiteral("revision"), 78);
    QVariantMap newUsed = stored;
    newUsed.insert(QStringLiteral("used_size"), qint64(4321));
    QVariantMap newTotal = stored;
    newTotal.insert(QStringLiteral("total_size"), qint64(6) << 32);
    QTest::newRow("same sizes") << stored << false << false;
    QTest::newRow("same sizes and revision") << stored << true << false;
    // Revision 78 differs from the stored 77, but with writeRevision false it is not a value to be
    // saved, so the file stays as it is. The next row differs only in that flag and expects a
    // rewrite.
    QTest::newRow("new revision, not to be stored") << newRevision << false << false;
    QTest::newRow("new revision") << newRevision << true << true;
    QTest::newRow("new used size") << newUsed << false << true;
    QTest::newRow("new total size with the revision") << newTotal << true << true;
}

// Each remote change set reports the disk's sizes twice on the GUI thread: the options file
// is written only when a value it holds changes, and what is written is there at once.
void TestSessionSettings::diskSpaceRewritesTheOptionsOnlyOnChange()
{
    QFETCH(QVariantMap, next);
    QFETCH(bool, writeRevision);
    QFETCH(bool, rewritten);
    SessionFixture fixture;
    UserManager *session = fixture.session();
    useSyncFolder(session, fixture.syncFolder());
    // The starting state for each row, the same values as the stored map in the data function. It
    // is saved with its revision, so the options hold 77 before the row's own reply arrives.
    session->updateSyncDiskSpace({{QStringLiteral("total_size"), qint64(5) << 32},
                                  {QStringLiteral("used_size"), qint64(1234)},
                                  {QStringLiteral("revision"), 77}},
                                 true);
    // A comment line: the settings drop it whenever they write the file.
    QFile options(gAppUserOptionsPath());
    QVERIFY(options.open(QIODevice::Append));
    options.write("; untouched\n");
    // Closing flushes the added line to disk before the session is called again, and lets the same
    // QFile be reopened for reading below.
    options.close();

    session->updateSyncDiskSpace(next, writeRevision);
    QVERIFY(options.open(QIODevice::ReadOnly));
    // A missing marker means that the file was written again, a surviving one that it was left
    // alone. This detects a rewrite even if the values come out identical.
    QCOMPARE(!options.readAll().contains("; untouched"), rewritten);
    qint64 total = 0;
    qint64 used = 0;
    // The row's sizes are expected whether or not the file was rewritten, since the rows without a
    // rewrite carry the sizes already stored.
    QVERIFY(session->cachedDiskSpace(&total, &used));
    QCOMPARE(total, next.value(QStringLiteral("total_size")).toLongLong());
    QCOMPARE(used, next.value(QStringLiteral("used_size")).toLongLong());
    // Without writeRevision the starting value must survive: the row that offers 78 without
    // storing it still reads 77.
    QCOMPARE(gAppCurrentRevision(), writeRevision ? next.value(QStringLiteral("revision")).toInt() : 77);
}

namespace {
// The shipped configuration under a comment in Chinese.
QByteArray shippedLogTemplate()
{
    QFile shipped(gTestSourceDir() + QStringLiteral("/resources/log4j.properties"));
    // The added first line puts non-ASCII text into the template itself, apart from the folder
    // name. If the shipped file cannot be opened the result is a null array, which the test stops
    // at with its check for the appender line.
    return shipped.open(QIODevice::ReadOnly) ? "# 日志\n" + shipped.readAll() : QByteArray();
}
} // namespace

void TestSessionSettings::userLogConfigurationWritesTheLog_data()
{
    // "@LOG@" stands for the absolute path of "log.txt" in the hidden folder; a null template
    // is no template file at all.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("escapedFolder");
    QTest::addColumn<QByteArray>("templateText");
    QTest::addColumn<bool>("hiddenFolder");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray shipped = shippedLogTemplate();
    // The expected text is the template with just two changes, the escaped comment and the path of
    // the log file. A line lost, added or reordered by the copy therefore shows up as a
    // difference.
    QByteArray shippedCopy = shipped;
    shippedCopy.replace("# 日志", "# \\u65e5\\u5fd7");
    shippedCopy.replace("log4j.appender.R.File=log.txt", "log4j.appender.R.File=@LOG@");
    QTest::newRow("ASCII") << QStringLiteral("sync") << QStringLiteral("sync") << shipped << true << shippedCopy;
    QTest::newRow("Latin-1") << QStringLiteral("josé") << QStringLiteral("jos\\u00e9") << shipped << true << shippedCopy;
    QTest::newRow("CJK") << QStringLiteral("书匣同步盘") << QStringLiteral("\\u4e66\\u5323\\u540c\\u6b65\\u76d8")
                         << shipped << true << shippedCopy;
    // With no line to replace, the file key is added as the last line, and the expected text has
    // no newline after it.
    QTest::newRow("template without the file key")
        << QStringLiteral("sync") << QStringLiteral("sync") << QByteArray("log4j.rootLogger=INFO, R\n") << true
        << QByteArray("log4j.rootLogger=INFO, R\nlog4j.appender.R.File=@LOG@");
    // The array is null, not merely empty: the test checks isNull() and then leaves the template
    // path without a file. The file key alone is expected in the copy.
    QTest::newRow("no template file") << QStringLiteral("sync") << QStringLiteral("sync") << QByteArray() << true
                                      << QByteArray("log4j.appender.R.File=@LOG@");
    // A sync folder that has gone is not made anew for its log: the hidden folder marks the
    // folder that was synced.
    QTest::newRow("no hidden folder") << QStringLiteral("gone") << QStringLiteral("gone") << shipped << false
                                      << QByteArray();
}

// The per-user copy of the configuration keeps every line of the template and points the file
// appender at the sync folder's hidden folder; with logging switched on the lines of the
// shipped configuration arrive there, whatever characters the folder's name has.
void TestSessionSettings::userLogConfigurationWritesTheLog()
{
    QFETCH(QString, folder);
    QFETCH(QString, escapedFolder);
    QFETCH(QByteArray, templateText);
    QFETCH(bool, hiddenFolder);
    QFETCH(QByteArray, expected);
    const QByteArray shipped = shippedLogTemplate();
    // The expected text is built by replacing exactly this line. If the shipped file spelled it
    // differently, the replacement would silently do nothing, so the test stops here first.
    QVERIFY(shipped.contains("\nlog4j.appender.R.File=log.txt\n"));
    QTemporaryDir dir;
    const QString hidden = dir.filePath(folder + QStringLiteral("/.vek"));
    if (hiddenFolder)
        QVERIFY(QDir().mkpath(hidden));
    const QString templatePath = dir.filePath(QStringLiteral("log4j.properties"));
    if (!templateText.isNull()) {
        // Local to this block, so its destructor closes and flushes the template before
        // UserLogConfiguration::write() reads it.
        QFile templateFile(templatePath);
        QVERIFY(templateFile.open(QIODevice::WriteOnly));
        templateFile.write(templateText);
    }

    const QString properties = UserLogConfiguration::write(templatePath, hidden);
    // The path is returned even when nothing could be written, so this comparison also holds for
    // the row without a hidden folder.
    QCOMPARE(properties, QDir(hidden).absolutePath() + QStringLiteral("/log4j.properties"));
    if (!hiddenFolder) {
        // Looks at the sync folder rather than the hidden one inside it, so creating either of
        // them would fail the test.
        QVERIFY(!QFileInfo::exists(dir.filePath(folder)));
        return;
    }
    QFile file(properties);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Only the folder name is given in escaped form. The temporary folder's own path goes in as it
    // is, so the comparison relies on that path needing no escapes. The escaped name is pure
    // ASCII, which makes toLatin1() lossless.
    expected.replace("@LOG@", QDir(dir.path()).absolutePath().toUtf8() + '/' + escapedFolder.toLatin1()
                                  + "/.vek/log.txt");
    QCOMPARE(file.readAll(), expected);
    if (templateText != shipped)
        return; // no appender to write through

    AppLogger *logger = AppLogger::sharedInstance();
    logger->install();
    // The logger reads the written copy, so the escaped path has to be decoded back to the real
    // folder name before the appender can open its file there.
    QVERIFY(logger->configure(properties));
    logger->setHandleQtMessages(true);
    qInfo() << "first line in the per-user log";
    // The logger is shared by the whole process, so it stops taking Qt messages as soon as the one
    // line is logged; otherwise the output of later rows and tests would go through it too.
    logger->setHandleQtMessages(false);
    // Opened under the plain, unescaped folder name, which closes the circle: escaped when
    // written, decoded when configured, found under the original name.
    QFile log(hidden + QStringLiteral("/log.txt"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("first line in the per-user log"));
    // Nothing went to a folder of a mangled name beside the sync folder.
    QStringList beside = QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    // The template was put here by the test itself. Once it is taken out, the sync folder must be
    // the only entry left.
    beside.removeOne(QStringLiteral("log4j.properties"));
    QCOMPARE(beside, QStringList{folder});
}

void TestSessionSettings::syncFolderPreparationWritesTheNamespaceEntry()
{
    SessionFixture fixture;
    UserManager *session = fixture.session();
    // Nested names outside ASCII: the deepest level must end up as a directory, and the same text
    // must come back unchanged from the registry.
    const QString folder = fixture.syncFolder(QStringLiteral("深/层/同步盘"));
    QVERIFY(UserManager::ensureSyncDirValid(folder));
    QVERIFY(QFileInfo(folder).isDir());
    QString target;
    // The entry is read through the merged classes view first and then directly under the current
    // user, which shows that it is a per-user registration. A result of 0 means that the read
    // succeeded.
    QCOMPARE(readClassesRootRegValue(L"CLSID\\{2D744CA6-144C-4E07-B42E-85BBAC321C44}\\Instance\\InitPropertyBag",
                                     L"Target", target),
             0L);
    QCOMPARE(target, folder);
    QCOMPARE(readCurrentUserRegValue(
                 L"Software\\Classes\\CLSID\\{2D744CA6-144C-4E07-B42E-85BBAC321C44}\\Instance\\InitPropertyBag",
                 L"Target", target),
             0L);

    // A folder that cannot be made: the box, a logout that forgets the password.
    QStringList boxes;
    // While this scope lives, message boxes are answered by the callback instead of waiting for a
    // user. It keeps the text for the comparison below and answers 1, the value of
    // QDialog::Accepted.
    DialogAutoAnswer::Scope answer([&boxes](QDialog *box) {
        boxes << SessionFixture::messageText(box);
        return 1;
    });
    // A plain file where a parent folder would be needed makes "file/sub" impossible to create,
    // whatever rights the test runs with.
    QFile blocker(fixture.syncFolder(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Set beforehand so that the empty password at the end is the work of the logout and not just
    // the initial state.
    session->user()->setPassword(QStringLiteral("kept?"));
    QSignalSpy loggedOut(session, &UserManager::userDidLogout);
    const QString impossible = fixture.syncFolder(QStringLiteral("file/sub"));
    QVERIFY(!UserManager::ensureSyncDirValid(impossible));
    QCOMPARE(boxes, QStringList{QStringLiteral("\"%1\"同步盘地址创建失败！").arg(impossible)});
    QCOMPARE(loggedOut.size(), 1);
    QVERIFY(session->user()->password().isEmpty());
}

void TestSessionSettings::chooserProposalAndChecks()
{
    SessionFixture fixture;
    UserManager *session = fixture.session();
    const QString root = fixture.syncRoot();
    // The plain name is proposed while it is free. After that a number is appended, counting from
    // 1: here the folder takes the plain name and the file takes 1, so 2 is proposed.
    QCOMPARE(ChangeSyncFolderDialog::proposedPath(root), root + QStringLiteral("/书匣同步盘"));
    QDir(root).mkdir(QStringLiteral("书匣同步盘"));
    QFile file(root + QStringLiteral("/书匣同步盘1"));
    QVERIFY(file.open(QIODevice::WriteOnly)); // a file of the name counts too
    file.close();
    QCOMPARE(ChangeSyncFolderDialog::proposedPath(root), root + QStringLiteral("/书匣同步盘2"));

    QStringList boxes;
    DialogAutoAnswer::Scope answer([&boxes](QDialog *box) {
        boxes << SessionFixture::messageText(box);
        return 1;
    });
    ChangeSyncFolderDialog chooser(nullptr);
    QCOMPARE(chooser.size(), QSize(337, 224));
    // Child widgets are looked up by object name, so renaming one in the dialog makes this pointer
    // null and breaks the tests that use it.
    auto *edit = chooser.findChild<QLineEdit *>(QStringLiteral("_pathEdit"));
    const QString fresh = root + QStringLiteral("/new/folder");
    edit->setText(fresh);
    // Called by name through the meta-object system, which works whatever the access level of
    // accept() is. The dialog need not be shown for it.
    QMetaObject::invokeMethod(&chooser, "accept"); // a folder that does not exist: refused by default
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first(), QStringLiteral("不支持该路径或路径已被使用！"));
    QVERIFY(chooser.selectedPath().isEmpty());

    // Another account's sync folder, and anything inside it, is refused.
    session->globalDatabase()->updateSyncFolderPath(root + QStringLiteral("/other"), QString(), QStringLiteral("9"),
                                                    QStringLiteral("99"));
    // New folders are allowed from here on, so the refusal of "other/inside" can only come from
    // the folder recorded above and not from the path being absent.
    chooser.setAllowNewFolder(true);
    edit->setText(root + QStringLiteral("/other/inside"));
    QMetaObject::invokeMethod(&chooser, "accept");
    QCOMPARE(boxes.size(), 2);

    // The same path that was refused at first. Only the setting has changed, which also shows that
    // a refusal leaves the dialog usable for another try.
    edit->setText(fresh);
    QMetaObject::invokeMethod(&chooser, "accept");
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(chooser.result(), int(QDialog::Accepted));
    QCOMPARE(chooser.selectedPath(), fresh);
}

void TestSessionSettings::chooserTipsAndKeys()
{
    SessionFixture fixture;
    fixture.session();
    // Shortened to 50 ms so that the wait for the tip to clear stays brief. It is set before the
    // tip is shown, since that is when the clearing has to be timed.
    SessionTimers::setInterval(SessionTimers::SyncFolderTipClear, 50);
    ChangeSyncFolderDialog chooser(nullptr);
    chooser.setAllowNewFolder(true);
    auto *tip = chooser.findChild<QLabel *>(QStringLiteral("_tip_label"));
    chooser.showActionTip(QStringLiteral("不支持的磁盘格式：FAT32"));
    QCOMPARE(tip->text(), QStringLiteral("不支持的磁盘格式：FAT32"));
    // Keeps the event loop running while it checks, which the timer needs to fire. A plain
    // comparison here would still see the tip.
    QTRY_VERIFY(tip->text().isEmpty());

    chooser.show();
    QTest::keyClick(&chooser, Qt::Key_Escape);
    QCOMPARE(chooser.result(), int(QDialog::Rejected));
    auto *edit = chooser.findChild<QLineEdit *>(QStringLiteral("_pathEdit"));
    edit->setText(fixture.syncFolder(QStringLiteral("typed")));
    // Rejecting the dialog has hidden it, so it is shown again before the next key.
    chooser.show();
    // Sent to the path field and not to the dialog, as when a user types a path and presses Return
    // without leaving the field.
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(chooser.result(), int(QDialog::Accepted));
    QCOMPARE(chooser.selectedPath(), fixture.syncFolder(QStringLiteral("typed")));
}

void TestSessionSettings::chooserRefusesTheClientsAndOtherAccountsFolders_data()
{
    // The rows carry a candidate's name instead of a path, because the real folders exist only
    // once the test has built its own SyncFolderCandidates. The columns must match the candidate,
    // allowNew and valid fetched there.
    SyncFolderCandidates::addRows();
}

// The sign-in's folder step (also after a logout, signing in as another account): the folder
// typed is checked against the client's own folders and the sync folders recorded for others.
void TestSessionSettings::chooserRefusesTheClientsAndOtherAccountsFolders()
{
    QFETCH(QString, candidate);
    QFETCH(bool, allowNew);
    QFETCH(bool, valid);
    SessionFixture fixture;
    SyncFolderCandidates candidates;
    QVERIFY(candidates.isValid());
    // Only a row whose candidate needs a mount that could not be made is skipped; the other rows
    // still run on such a machine.
    if (candidates.lacksMountFor(candidate))
        QSKIP("a bind mount cannot be made here (needs root)");
    UserManager *session = fixture.session();
    // Recorded before the dialog checks anything, and under ids given here, so that the chooser
    // has to treat these folders as belonging to someone else.
    for (const QString &other : candidates.otherSyncFolders())
        QVERIFY(session->globalDatabase()->updateSyncFolderPath(other, QString(), QStringLiteral("9"),
                                                                QStringLiteral("99")));
    QStringList boxes;
    DialogAutoAnswer::Scope answer([&boxes](QDialog *box) {
        boxes << SessionFixture::messageText(box);
        return 1;
    });
    ChangeSyncFolderDialog chooser(nullptr);
    chooser.setAllowNewFolder(allowNew);
    const QString path = candidates.path(candidate);
    chooser.findChild<QLineEdit *>(QStringLiteral("_pathEdit"))->setText(path);
    // Goes through the button, so its connection to the check is covered as well, unlike a direct
    // call of accept().
    chooser.findChild<QPushButton *>(QStringLiteral("_okButton"))->click();
    // Each row is checked three ways: the box, the dialog's result and the selected path must
    // agree. A refused path may not remain readable through selectedPath().
    QCOMPARE(boxes, valid ? QStringList() : QStringList{QStringLiteral("不支持该路径或路径已被使用！")});
    QCOMPARE(chooser.result() == QDialog::Accepted, valid);
    QCOMPARE(chooser.selectedPath(), valid ? path : QString());
}

void TestSessionSettings::companyListRolesAndElision()
{
    const QVariantList companies{
        QVariantMap{{QStringLiteral("company_id"), QStringLiteral("1")},
                    {QStringLiteral("company_name"), QStringLiteral("书匣演示科技有限公司")}},
        QVariantMap{{QStringLiteral("company_id"), QStringLiteral("2")},
                    {QStringLiteral("company_name"), QStringLiteral("一个名字非常非常非常非常非常非常长的公司有限责任公司")}}};
    CompanyListViewModel model(companies);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.data(model.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("书匣演示科技有限公司"));
    // The name is plain text: the tool tip shows it as it is, never as markup.
    QCOMPARE(model.data(model.index(1, 0), Qt::ToolTipRole).toString(),
             gAppToolTipFromPlainText(model.data(model.index(1, 0), Qt::DisplayRole).toString()));
    QCOMPARE(model.data(model.index(1, 0), ItemDataRole::CompanyId).toString(), QStringLiteral("2"));
    // The entries hold just an id and a name, so there is no picture, and the model must answer
    // with an invalid value rather than an empty icon. The same goes for an invalid index.
    QVERIFY(!model.data(model.index(1, 0), Qt::DecorationRole).isValid());
    QVERIFY(!model.data(QModelIndex(), Qt::DisplayRole).isValid());

    QListView view;
    view.resize(300, 200);
    view.setModel(&model);
    CompanyPickerDelegate delegate;
    QStyleOptionViewItem option;
    // Takes the font and its metrics from the view, which the width check below relies on. It also
    // sets the rectangle, so the row's own rectangle has to be assigned afterwards.
    option.initFrom(&view);
    option.rect = QRect(0, 0, 300, 40);
    const QString shortName = delegate.elidedText(option, model.index(0, 0));
    QCOMPARE(shortName, QStringLiteral("书匣演示科技有限公司"));
    const QString longName = delegate.elidedText(option, model.index(1, 0));
    // U+2026 is the ellipsis. Together with the checks on the start and the end of the name, it
    // shows that the cut is made in the middle, so the ending of a long company name stays
    // readable.
    QVERIFY(longName.contains(QChar(0x2026)));
    // In a row 300 pixels wide the name may take at most 235, which leaves 65 free.
    QVERIFY(option.fontMetrics.horizontalAdvance(longName) <= 300 - 65);
    QVERIFY(longName.startsWith(QStringLiteral("一个")));
    QVERIFY(longName.endsWith(QStringLiteral("公司")));
}

void TestSessionSettings::proxyTypeTable_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("index");
    // 2 is the value of QNetworkProxy::NoProxy. The 100 in the next row lies outside that
    // enumeration, so a stored number cannot simply be cast to a Qt proxy type.
    QTest::newRow("none") << 2 << 0;
    QTest::newRow("system") << 100 << 1;
    QTest::newRow("http") << int(QNetworkProxy::HttpProxy) << 2;
    QTest::newRow("socks5") << int(QNetworkProxy::Socks5Proxy) << 3;
    QTest::newRow("unknown") << 42 << 0;
    QTest::newRow("default proxy") << int(QNetworkProxy::DefaultProxy) << 0;
}

void TestSessionSettings::proxyTypeTable()
{
    QFETCH(int, stored);
    QFETCH(int, index);
    QCOMPARE(gAppProxyIndexForType(stored), index);
    // Index 0 is shared by 2, by the unknown 42 and by the default proxy, so it can only lead back
    // to 2. The other indexes must return exactly the stored value: HttpProxy gives 2, and 2 gives
    // HttpProxy.
    if (index != 0 || stored == 2)
        QCOMPARE(gAppProxyTypeForIndex(index), stored);
    // Only the HTTP and SOCKS5 entries, indexes 2 and 3, have a server to fill in.
    QCOMPARE(gAppProxyIndexHasServer(index), index >= 2);
}

void TestSessionSettings::perLoginFactories()
{
    // Without a factory the result is a null pointer, so callers have to expect one. This also
    // relies on no earlier test having left a factory installed.
    QVERIFY(!SessionObjectFactories::createFileSyncerQueue(QStringLiteral("/x")));
    QString seen;
    // The lambda refers to a local variable, so the factory must be removed before this function
    // returns.
    SessionObjectFactories::setFileSyncerQueueFactory([&seen](const QString &folder) {
        seen = folder;
        static int token = 0;
        // The address of a static integer serves as a non-null pointer that is only tested and
        // never dereferenced. The empty deleter is needed because there is no real object to
        // destroy.
        return std::shared_ptr<FileSyncerQueue>(reinterpret_cast<FileSyncerQueue *>(&token), [](FileSyncerQueue *) {});
    });
    QVERIFY(SessionObjectFactories::createFileSyncerQueue(QStringLiteral("/sync")));
    QCOMPARE(seen, QStringLiteral("/sync"));
    // A null factory brings back the initial state, checked by the null result below, and leaves
    // nothing behind that refers to the local string.
    SessionObjectFactories::setFileSyncerQueueFactory(nullptr);
    QVERIFY(!SessionObjectFactories::createFileSyncerQueue(QStringLiteral("/x")));
}

// Provides main() with the application object that the widget tests need. The moc output is
// included after it because the class with Q_OBJECT is defined in a source file, not in a header.
QTEST_MAIN(TestSessionSettings)
#include "tst_sessionsettings.moc"
