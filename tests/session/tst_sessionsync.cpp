// The sync folder of a real login: the session makes the login's sync engine, which starts
// on its own after the login and brings local and server changes across both ways.

#include "DemoAccounts.h"
#include "MetaTypes.h"
#include "ServerFolderModifier.h"
#include "SessionFixture.h"
#include "SyncEngine.h"
#include "SyncFolderFixture.h"
#include "SyncSessionObjects.h"
#include "TransferSessionObjects.h"
#include "UserManager.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

namespace {

// A file the test wrote, dated well in the past so that the engine does not wait for it to
// settle.
bool writeSettled(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Flushed first: bytes written on close would date the file now.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.flush())
        return false;
    return file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
}

} // namespace

class TestSessionSync : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void loginsEngineSyncsBothWays();

private:
    // One whole cycle of the engine, started now; true when it finished.
    bool syncNow(SyncEngine *engine);

    SessionFixture _fixture;
};

void TestSessionSync::initTestCase()
{
    gAppRegisterMetaTypes();
    gAppRegisterTransferSessionObjects();
    gAppRegisterSyncSessionObjects();
    QVERIFY(_fixture.startServer());
}

bool TestSessionSync::syncNow(SyncEngine *engine)
{
    QSignalSpy reports(engine, &SyncEngine::syncProgressChanged);
    engine->triggerTimeout();
    return QTest::qWaitFor(
        [&] {
            for (const QList<QVariant> &report : reports) {
                const auto state = report.at(0).value<SyncEngine::State>();
                if (state == SyncEngine::Finished || state == SyncEngine::Paused)
                    return true;
            }
            return false;
        },
        60000)
        && engine->state() == SyncEngine::Finished;
}

void TestSessionSync::loginsEngineSyncsBothWays()
{
    const QString userId = ServerFolderModifier::addAccount(_fixture.server(), QStringLiteral("sessionsync"));
    QVERIFY(!userId.isEmpty());
    ServerFolderModifier remote(_fixture.server(), userId);
    QVERIFY(remote.create(QStringLiteral("from server/old.txt"), "on the server before the login"));

    QVERIFY(_fixture.signIn(QStringLiteral("sessionsync"), QString::fromLatin1(DemoAccounts::Password)));
    UserManager *session = _fixture.session();
    SyncEngine *engine = session->syncEngine();
    QVERIFY(engine);
    // The first cycle starts by itself once the login is complete.
    QTRY_COMPARE_WITH_TIMEOUT(engine->state(), SyncEngine::Finished, 60000);
    const QString folder = session->syncDirPath();
    QCOMPARE(gTestLocalTreeState(folder), remote.remoteState());

    QVERIFY(writeSettled(folder + QStringLiteral("/notes/today.txt"), "written on this computer"));
    QVERIFY(syncNow(engine));
    QCOMPARE(remote.remoteState(), gTestLocalTreeState(folder));

    QVERIFY(remote.rename(QStringLiteral("notes/today.txt"), QStringLiteral("yesterday.txt")));
    QVERIFY(remote.remove(QStringLiteral("from server/old.txt")));
    QVERIFY(syncNow(engine));
    QVERIFY(QFile::exists(folder + QStringLiteral("/notes/yesterday.txt")));
    QVERIFY(!QFile::exists(folder + QStringLiteral("/from server/old.txt")));
    QCOMPARE(gTestLocalTreeState(folder), remote.remoteState());
}

QTEST_MAIN(TestSessionSync)
#include "tst_sessionsync.moc"
