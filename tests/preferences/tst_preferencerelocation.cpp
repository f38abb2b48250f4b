// Moving the sync folder through the settings dialog the tray opens, signed in to the
// devserver's demo account with the real relocation and sync engine: syncing goes on in the
// new folder and the client's log follows it.
#include "AppLogger.h"
#include "CopyFileForChangeSyncDir.h"
#include "DemoAccounts.h"
#include "ExplorerSessionObjects.h"
#include "MetaTypes.h"
#include "PreferenceDialog.h"
#include "PreferenceTestKit.h"
#include "PreferenceWindows.h"
#include "RootHiddenWindow.h"
#include "ServerFolderModifier.h"
#include "SessionFixture.h"
#include "SyncEngine.h"
#include "User.h"
#include "UserManager.h"
#include "WindowRegistry.h"
#include "SyncFolderMoveDialog.h"
#include "SyncFolderRelocation.h"
#include "ui_PreferenceDialog.h"

#include <QMenu>
#include <QPushButton>
#include <QSemaphore>
#include <QtTest>

class PreferenceRelocationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void movingTheSyncFolderThroughTheDialog();
    void moveShowsProgressAndKeepsTheWindowsAlive();
};

void PreferenceRelocationTest::initTestCase()
{
    gAppRegisterMetaTypes();
    gAppRegisterSyncFolderRelocation();
    gAppRegisterExplorerSessionObjects();
    gAppRegisterPreferenceWindows();
    // The log configuration is made from the template beside the program, as installed.
    QVERIFY(QFileInfo::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/log4j.properties")));
    AppLogger::sharedInstance()->install();
}

void PreferenceRelocationTest::cleanupTestCase()
{
    AppLogger::sharedInstance()->setHandleQtMessages(false);
    WindowRegistry::unregisterKind(QStringLiteral("PreferenceDialog"));
}

void PreferenceRelocationTest::movingTheSyncFolderThroughTheDialog()
{
    SessionFixture fixture;
    QVERIFY(fixture.startServer());
    QVERIFY(fixture.signIn(QString::fromLatin1(DemoAccounts::DemoUser), QString::fromLatin1(DemoAccounts::Password)));
    UserManager *session = fixture.session();
    const QString oldDir = session->user()->syncDirPath();
    RootHiddenWindow root(nullptr);
    QSignalSpy signedIn(session, &UserManager::userDidFinishLogin);

    const QString moved = fixture.syncFolder(QStringLiteral("新同步盘"));
    PreferenceDesk desk;
    desk.folder = moved;
    QString shownAfterMove;
    desk.whileOpen[QStringLiteral("PreferenceDialog")] = [&](QDialog *window) {
        auto *dialog = qobject_cast<PreferenceDialog *>(window);
        QVERIFY(dialog);
        dialog->showSyncSettings();
        dialog->form()->_changePathButton->click();
        shownAfterMove = dialog->form()->_syncFolderPathEdit->text();
    };
    root.showOptionsDialog();
    QCOMPARE(desk.ran.count(QStringLiteral("PreferenceDialog")), 1);
    QCOMPARE(desk.boxes.size(), 1); // the confirmation, and no complaint
    QCOMPARE(shownAfterMove, moved);
    QCOMPARE(session->user()->syncDirPath(), moved);
    QTRY_COMPARE_WITH_TIMEOUT(signedIn.count(), 1, 30000);

    // The log now goes below the new folder.
    AppLogger::sharedInstance()->setHandleQtMessages(true);
    qInfo() << "logged after moving the sync folder";
    AppLogger::sharedInstance()->setHandleQtMessages(false);
    QFile log(moved + QStringLiteral("/.vek/log.txt"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("logged after moving the sync folder"));

    // Syncing goes on in the new folder.
    ServerFolderModifier remote(fixture.server(), QString::fromLatin1(DemoAccounts::DemoUserId));
    QVERIFY(remote.create(QStringLiteral("搬家后.txt"), "arrives in the new folder"));
    QTRY_VERIFY_WITH_TIMEOUT(session->syncEngine(), 30000);
    // A run is asked for now and again (a request while one runs is ignored).
    QTimer nudge;
    connect(&nudge, &QTimer::timeout, session, [session] {
        if (SyncEngine *engine = session->syncEngine())
            engine->triggerTimeout();
    });
    nudge.start(2000);
    session->syncEngine()->triggerTimeout();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(moved + QStringLiteral("/搬家后.txt")), 60000);
    // The old folder keeps nothing of the account.
    QVERIFY(QDir(oldDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty());
}

// The move runs on a worker: each step of it waits until the window thread has shown that
// step in the move's dialog, which it could not while the move held it. Meanwhile the tray
// offers nothing and the session does not sign in.
void PreferenceRelocationTest::moveShowsProgressAndKeepsTheWindowsAlive()
{
    SessionFixture fixture;
    QVERIFY(fixture.startServer());
    QVERIFY(fixture.signIn(QString::fromLatin1(DemoAccounts::DemoUser), QString::fromLatin1(DemoAccounts::Password)));
    UserManager *session = fixture.session();
    RootHiddenWindow root(nullptr);
    QSignalSpy signedIn(session, &UserManager::userDidFinishLogin);
    const QString moved = fixture.syncFolder(QStringLiteral("慢慢搬"));

    constexpr int kSteps = 4;
    QSemaphore shown;
    gAppSetSyncFolderRelocator([&](const QString &from, const QString &to, QString *error,
                                   const SyncFolderMoveObserver &observer) {
        for (int step = 1; step <= kSteps; ++step) {
            observer({step, kSteps, step * 1024 * 1024, kSteps * 1024 * 1024});
            if (!shown.tryAcquire(1, 20000)) {
                *error = QStringLiteral("the window thread did not show step %1").arg(step);
                return false;
            }
        }
        CopyFileForChangeSyncDir relocation;
        relocation.setNewSyncDir(to);
        const bool done = relocation.start(from);
        *error = relocation.errorText();
        return done;
    });
    const auto registerTheRealOne = qScopeGuard([] { gAppRegisterSyncFolderRelocation(); });

    QStringList seen;
    QStringList trayOffers;
    int stateDuringMove = -1;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<SyncFolderMoveDialog *>(BaseDialog::findDialog(QStringLiteral("SyncFolderMoveDialog")));
        const QString expected = QStringLiteral("已移动 %1 / %2 个文件").arg(seen.size() + 1).arg(kSteps);
        if (!dialog || !dialog->isVisible() || !dialog->progressText().startsWith(expected))
            return;
        seen << dialog->progressText();
        if (seen.size() == 1) {
            auto *tray = root.findChild<QMenu *>(QStringLiteral("_trayMenu"));
            emit tray->aboutToShow();
            for (QAction *action : tray->actions())
                trayOffers << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)"));
            session->loadUserDetails(true);
            stateDuringMove = session->state();
            // The user cannot close it while the files move.
            dialog->reject();
            dialog->close();
        }
        shown.release();
    });
    watch.start(20);

    root.startChangeSyncDir(moved);
    watch.stop();

    QCOMPARE(seen.size(), kSteps);
    QCOMPARE(seen.last(), QStringLiteral("已移动 4 / 4 个文件（4M / 4M）"));
    QCOMPARE(trayOffers, QStringList{QStringLiteral("正在移动同步盘… (off)")});
    QCOMPARE(stateDuringMove, int(UserManager::LoggedOut));
    QCOMPARE(session->user()->syncDirPath(), moved);
    QVERIFY(!BaseDialog::findDialog(QStringLiteral("SyncFolderMoveDialog")));
    QTRY_COMPARE_WITH_TIMEOUT(signedIn.count(), 1, 30000);
}

QTEST_MAIN(PreferenceRelocationTest)
#include "tst_preferencerelocation.moc"
