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
#include "ui_PreferenceDialog.h"

#include <QPushButton>
#include <QtTest>

class PreferenceRelocationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void movingTheSyncFolderThroughTheDialog();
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

QTEST_MAIN(PreferenceRelocationTest)
#include "tst_preferencerelocation.moc"
