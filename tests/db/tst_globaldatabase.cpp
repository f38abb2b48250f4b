// The global database: accounts, companies and folders of every account on this machine,
// with the saved password kept protected.

#include "AppPaths.h"
#include "CryptoInitializer.h"
#include "GlobalDatabase.h"
#include "RawDatabase.h"
#include "SecretStore.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Every GlobalDatabase here opens under this one connection name, so each test keeps at most one
// alive at a time and uses a scope where it needs to close and reopen.
const QString kConnection = QStringLiteral("GlobalDBConnection");

// Auto login and password saving are both on, so a test that needs them off changes the returned
// user. Leaving out the password passes a null QString, which ends up in the table as an empty
// string.
User makeUser(const QString &uid, const QString &cid, const QDateTime &lastLogin, const QString &password = QString())
{
    User user;
    user.setUid(uid);
    user.setCid(cid);
    user.setUserName(QStringLiteral("user-") + uid);
    user.setPassword(password);
    user.setAutoLogin(true);
    user.setAutoSavePassword(true);
    user.setLastLoginTime(lastLogin);
    return user;
}

// The explicit QString around each concatenation gives QVariant a real string even where Qt is
// built to make operator+ return a string builder expression.
QVariantMap company(const QString &cid, const QString &name)
{
    return {{QStringLiteral("company_id"), cid},
            {QStringLiteral("company_banner_id"), QString(QStringLiteral("banner-") + cid)},
            {QStringLiteral("company_name"), name},
            {QStringLiteral("company_space_name"), QString(name + QStringLiteral(" space"))}};
}

} // namespace

// Each test runs against a database of its own: init() points the settings paths at a fresh
// temporary folder and loads a key, and cleanup() deletes the folder. The tests write through
// GlobalDatabase and read back through its load methods, and go to the same file with RawDatabase
// where the stored form matters or where rows from an older layout have to be planted.
class TestGlobalDatabase : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void emptyDatabaseGivesEmptyUserWithCompanyZero();
    void lastSignedInUserWithCompanyAndFolders();
    void lastLoginOrderFollowsTimeNotLocalClock();
    void passwordIsStoredProtected();
    void passwordThatCannotBeProtectedKeepsTheRow();
    void clearTextPasswordOfOlderVersionIsRewritten();
    void selectedCompany();
    void syncFolderRows();
    void olderSchemaGainsDownloadFolder();

private:
    QString dbPath() const { return GlobalDatabase::databasePath(); }
    // Constructed with the test object, so it exists before initTestCase() and outlives every
    // test.
    CryptoInitializer _crypto;
    std::unique_ptr<QTemporaryDir> _dir;
};

// QtTest runs this once, ahead of the first init(), so the variable is set before init() loads a
// key.
void TestGlobalDatabase::initTestCase()
{
    qputenv("VEK_SECRET_FILE_ONLY", "1");
}

void TestGlobalDatabase::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    // The paths must be redirected before gAppDataDir() is first asked for in this test, since the
    // database and the key are to live under the temporary folder.
    qputenv("XDG_CONFIG_HOME", _dir->filePath(QStringLiteral("xdg")).toUtf8());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, _dir->filePath(QStringLiteral("settings")));
    // Stops the test if the redirection did not take effect. QtTest skips a test function whose
    // init() fails, so the database of the person running the tests is not written to.
    QVERIFY(gAppDataDir().startsWith(QDir::toNativeSeparators(_dir->path())));
    // Each test has its own settings folder, so its own secret key.
    SecretStore::forgetKey();
    QVERIFY(SecretStore::loadKey());
}

void TestGlobalDatabase::cleanup()
{
    _dir.reset();
}

void TestGlobalDatabase::emptyDatabaseGivesEmptyUserWithCompanyZero()
{
    GlobalDatabase db(kConnection);
    QVERIFY(db.isOpen());
    QVERIFY(QFileInfo::exists(dbPath()));
    const User user = db.loadLastLoginUser();
    // With no rows, uid and cid are the text "0" and not empty strings, so a caller cannot detect
    // the missing user with isEmpty() on them.
    QCOMPARE(user.uid(), QStringLiteral("0"));
    QCOMPARE(user.cid(), QStringLiteral("0"));
    QVERIFY(user.userName().isEmpty());
    QVERIFY(user.companyInfo().isEmpty());
}

void TestGlobalDatabase::lastSignedInUserWithCompanyAndFolders()
{
    GlobalDatabase db(kConnection);
    const QDateTime earlier(QDate(2024, 5, 1), QTime(9, 0));
    QVERIFY(db.updateCompany(company(QStringLiteral("c1"), QStringLiteral("Alpha"))));
    QVERIFY(db.updateCompany(company(QStringLiteral("c2"), QStringLiteral("Beta"))));
    // The logins are 10:00 on 1 May for u1, 09:00 on 3 May for u2 and 09:00 on 1 May for u3. The
    // latest is written second, so picking the first or the last row written would fail.
    QVERIFY(db.updateUser(makeUser(QStringLiteral("u1"), QStringLiteral("c1"), earlier.addSecs(3600))));
    QVERIFY(db.updateUser(makeUser(QStringLiteral("u2"), QStringLiteral("c2"), earlier.addDays(2))));
    QVERIFY(db.updateUser(makeUser(QStringLiteral("u3"), QStringLiteral("c1"), earlier)));
    QVERIFY(db.updateSyncFolderPath(QStringLiteral("/s/u2"), QStringLiteral("/d/u2"), QStringLiteral("c2"),
                                    QStringLiteral("u2")));
    // A second folder for u2 under another company. The lookup has to match both company and user,
    // or it could return this row instead of /s/u2.
    QVERIFY(db.updateSyncFolderPath(QStringLiteral("/s/u2-c1"), QStringLiteral("/d/x"), QStringLiteral("c1"),
                                    QStringLiteral("u2")));

    User user = db.loadLastLoginUser();
    QCOMPARE(user.uid(), QStringLiteral("u2"));
    // The loaded user reports company "0" although its row holds c2. The stored company still
    // decides which company info and folders are filled in, and selectedCompany() is the way to
    // read it.
    QCOMPARE(user.cid(), QStringLiteral("0"));
    QCOMPARE(user.userName(), QStringLiteral("user-u2"));
    QVERIFY(user.autoLogin() && user.autoSavePassword());
    QCOMPARE(user.lastLoginTime(), earlier.addDays(2));
    QCOMPARE(user.companyInfo().value(QStringLiteral("company_name")).toString(), QStringLiteral("Beta"));
    QCOMPARE(user.syncDirPath(), QStringLiteral("/s/u2"));
    QCOMPARE(user.defaultDownloadDir(), QStringLiteral("/d/u2"));

    // A later login of another account, in another company, replaces the whole row.
    QVERIFY(db.updateUser(makeUser(QStringLiteral("u1"), QStringLiteral("c2"), earlier.addDays(3))));
    user = db.loadLastLoginUser();
    QCOMPARE(user.uid(), QStringLiteral("u1"));
    bool autoLogin = false;
    QCOMPARE(db.selectedCompany(QStringLiteral("u1"), &autoLogin), QStringLiteral("c2"));
}

void TestGlobalDatabase::lastLoginOrderFollowsTimeNotLocalClock()
{
    // When the clocks go back, 02:10 of the second pass comes after 02:30 of the first.
    const QByteArray previousZone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    // The two instants are 00:30 and 01:10 UTC on 27 October 2024, 40 minutes apart, with the
    // change at 01:00 UTC between them. Ordering by local clock text would put 02:10 before 02:30
    // and return u1.
    const QDateTime firstPass = QDateTime::fromSecsSinceEpoch(1729989000).toLocalTime();  // 02:30 CEST
    const QDateTime secondPass = QDateTime::fromSecsSinceEpoch(1729991400).toLocalTime(); // 02:10 CET
    QVERIFY(firstPass < secondPass);
    User user;
    {
        GlobalDatabase db(kConnection);
        QVERIFY(db.updateUser(makeUser(QStringLiteral("u1"), QStringLiteral("c1"), firstPass)));
        QVERIFY(db.updateUser(makeUser(QStringLiteral("u2"), QStringLiteral("c1"), secondPass)));
        user = db.loadLastLoginUser();
    }
    // qgetenv() gives a null array for an unset variable, so TZ is removed again in that case and
    // not left behind as an empty value. The C library caches the zone, hence the tzset() after
    // each change.
    if (previousZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", previousZone);
    tzset();
    QCOMPARE(user.uid(), QStringLiteral("u2"));
    QCOMPARE(user.lastLoginTime(), secondPass);
    // Comparing QDateTime values compares instants, so a UTC value would also pass the check
    // above; this one requires local time.
    QCOMPARE(user.lastLoginTime().timeSpec(), Qt::LocalTime);
}

void TestGlobalDatabase::passwordIsStoredProtected()
{
    const QDateTime now = QDateTime::currentDateTime();
    {
        GlobalDatabase db(kConnection);
        QVERIFY(db.updateUser(makeUser(QStringLiteral("u1"), QStringLiteral("c1"), now, QStringLiteral("p@ss 密码"))));
    }
    {
        RawDatabase raw(dbPath());
        const QString stored = raw.scalar(QStringLiteral("SELECT password FROM global_user")).toString();
        QVERIFY(SecretStore::isProtected(stored));
        // Looks for the ASCII part only; the full password, with its non-Latin characters, is
        // checked by the round trip below.
        QVERIFY(!stored.contains(QStringLiteral("p@ss")));
    }
    GlobalDatabase db(kConnection);
    QCOMPARE(db.loadLastLoginUser().password(), QStringLiteral("p@ss 密码"));

    // Saving the same user without a password must clear the stored one.
    QVERIFY(db.updateUser(makeUser(QStringLiteral("u1"), QStringLiteral("c1"), now)));
    QCOMPARE(db.loadLastLoginUser().password(), QString());
    RawDatabase raw(dbPath());
    // quote() tells the two cases apart: it gives '' for an empty string and NULL for a null,
    // which toString() alone would both turn into empty text.
    QCOMPARE(raw.scalar(QStringLiteral("SELECT quote(password) FROM global_user")).toString(), QStringLiteral("''"));
}

void TestGlobalDatabase::passwordThatCannotBeProtectedKeepsTheRow()
{
    const QDateTime firstLogin = QDateTime::currentDateTime();
    GlobalDatabase db(kConnection);
    QVERIFY(db.updateUser(makeUser(QStringLiteral("u1"), QStringLiteral("c1"), firstLogin, QStringLiteral("first"))));
    // Password and company are joined into one value, so a change to either column shows up in a
    // single comparison.
    const QString readStored = QStringLiteral("SELECT password || '|' || cid FROM global_user WHERE uid='u1'");
    const QString storedBefore = RawDatabase(dbPath()).scalar(readStored).toString();

    SecretStore::forgetKey();
    // The test also fails if this warning is not logged.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no secret key is loaded")));
    // Company, time and password all differ from the stored row, so a partial write would be
    // noticed.
    const bool updated = db.updateUser(makeUser(QStringLiteral("u1"), QStringLiteral("c2"), firstLogin.addSecs(60),
                                                QStringLiteral("second")));
    // The key is loaded again before the checks, because reading the first password back needs it.
    QVERIFY(SecretStore::loadKey());
    QVERIFY(!updated);
    QCOMPARE(RawDatabase(dbPath()).scalar(readStored).toString(), storedBefore);
    QCOMPARE(db.loadLastLoginUser().password(), QStringLiteral("first"));
}

void TestGlobalDatabase::clearTextPasswordOfOlderVersionIsRewritten()
{
    { GlobalDatabase create(kConnection); }
    {
        RawDatabase raw(dbPath());
        QVERIFY(raw.exec(QStringLiteral("INSERT INTO global_user (uid, cid, username, password, auto_login, "
                                        "auto_save_password, last_login_time) VALUES ('u1', 'c1', 'li', 'secret', 1, 1, "
                                        "'2023-01-01T10:00:00.000')")));
    }
    {
        // After this open and load, the clear text must be returned to the caller and also be
        // replaced in the table, which the raw read below confirms.
        GlobalDatabase db(kConnection);
        QCOMPARE(db.loadLastLoginUser().password(), QStringLiteral("secret"));
    }
    RawDatabase raw(dbPath());
    const QString stored = raw.scalar(QStringLiteral("SELECT password FROM global_user")).toString();
    QVERIFY(SecretStore::isProtected(stored));
    GlobalDatabase db(kConnection);
    const User user = db.loadLastLoginUser();
    QCOMPARE(user.password(), QStringLiteral("secret"));
    // The stored time carries no zone and is read as local time.
    QCOMPARE(user.lastLoginTime(), QDateTime(QDate(2023, 1, 1), QTime(10, 0)));
}

void TestGlobalDatabase::selectedCompany()
{
    GlobalDatabase db(kConnection);
    bool autoLogin = true;
    QCOMPARE(db.selectedCompany(QStringLiteral("nobody"), &autoLogin), QStringLiteral("0"));
    // For an unknown user the flag comes back true, as it went in.
    QVERIFY(autoLogin);
    User user = makeUser(QStringLiteral("u1"), QStringLiteral("c7"), QDateTime::currentDateTime());
    user.setAutoLogin(false);
    QVERIFY(db.updateUser(user));
    QCOMPARE(db.selectedCompany(QStringLiteral("u1"), &autoLogin), QStringLiteral("c7"));
    QVERIFY(!autoLogin);
    QCOMPARE(db.selectedCompany(QStringLiteral("u1"), nullptr), QStringLiteral("c7"));

    // The id is a number here and the other keys are missing. It must still be found by the text
    // "42", with an empty name.
    QVariantMap partial = {{QStringLiteral("company_id"), 42LL}};
    QVERIFY(db.updateCompany(partial));
    const QVariantMap read = db.loadCompany(QStringLiteral("42"));
    QCOMPARE(read.value(QStringLiteral("company_id")).toString(), QStringLiteral("42"));
    QVERIFY(read.value(QStringLiteral("company_name")).toString().isEmpty());
    QVERIFY(db.loadCompany(QStringLiteral("none")).isEmpty());
}

void TestGlobalDatabase::syncFolderRows()
{
    GlobalDatabase db(kConnection);
    // Four writes leave three rows. The row for company 0 and user 0 is the one that is gone once
    // c1 is stored for user 0, as the later checks find the other three.
    QVERIFY(db.updateSyncFolderPath(QStringLiteral("/s/a"), QStringLiteral("/d"), QStringLiteral("0"), QStringLiteral("0")));
    // The literal text "null" as download folder reads back as no folder.
    QVERIFY(db.updateSyncFolderPath(QStringLiteral("/s/shared"), QStringLiteral("null"), QStringLiteral("c1"),
                                    QStringLiteral("0")));
    QVERIFY(db.updateSyncFolderPath(QStringLiteral("/s/shared"), QStringLiteral("/d/x"), QStringLiteral("c2"),
                                    QStringLiteral("u2")));
    QVERIFY(db.updateSyncFolderPath(QStringLiteral("/s/other"), QString(), QStringLiteral("c3"), QStringLiteral("u3")));

    RawDatabase raw(dbPath());
    QCOMPARE(raw.scalar(QStringLiteral("SELECT COUNT(*) FROM global_user_sync_dir")).toInt(), 3);
    QCOMPARE(db.loadUserSyncDirPath(QStringLiteral("c1"), QStringLiteral("0")), QStringLiteral("/s/shared"));
    QCOMPARE(db.loadDefaultDownloadDir(QStringLiteral("c1"), QStringLiteral("0")), QString());
    QCOMPARE(db.loadDefaultDownloadDir(QStringLiteral("c3"), QStringLiteral("u3")), QString());
    QCOMPARE(db.loadDefaultDownloadDir(QStringLiteral("c9"), QStringLiteral("u9")), QString());
    QCOMPARE(db.loadDefaultDownloadDir(QStringLiteral("c2"), QStringLiteral("u2")), QStringLiteral("/d/x"));

    // Removal goes by path alone, so it takes both rows that share /s/shared, those of c1 and c2,
    // and leaves only u3.
    QVERIFY(db.removeSyncFolderPath(QStringLiteral("/s/shared")));
    QCOMPARE(raw.rows(QStringLiteral("SELECT uid FROM global_user_sync_dir")), QStringList{QStringLiteral("u3")});
}

void TestGlobalDatabase::olderSchemaGainsDownloadFolder()
{
    // RawDatabase opens the file here before any GlobalDatabase has, so the folder has to be made
    // first.
    QVERIFY(QDir().mkpath(gAppDataDir()));
    {
        RawDatabase raw(dbPath());
        // The table lacks default_download_dir. Opening GlobalDatabase must add the column and
        // keep the existing row, whose download folder then reads as empty.
        QVERIFY(raw.exec(QStringLiteral("CREATE TABLE global_user_sync_dir (cid TEXT NOT NULL, uid TEXT NOT NULL, "
                                        "sync_dir_path TEXT, PRIMARY KEY(cid, uid))")));
        QVERIFY(raw.exec(QStringLiteral("INSERT INTO global_user_sync_dir VALUES ('c1', 'u1', '/s/old')")));
    }
    GlobalDatabase db(kConnection);
    QVERIFY(db.columnExists(QStringLiteral("global_user_sync_dir"), QStringLiteral("default_download_dir")));
    QCOMPARE(db.loadUserSyncDirPath(QStringLiteral("c1"), QStringLiteral("u1")), QStringLiteral("/s/old"));
    QCOMPARE(db.loadDefaultDownloadDir(QStringLiteral("c1"), QStringLiteral("u1")), QString());
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestGlobalDatabase)
#include "tst_globaldatabase.moc"
