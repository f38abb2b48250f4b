/*
 * Checks the User object on its own: the values of a fresh one, the preview and local edit folders
 * derived from its sync folder, and a copy that shares neither parent nor later changes with its
 * source.
 */
#include "User.h"

#include <QtTest>

class TestUser : public QObject
{
    Q_OBJECT
private slots:
    void defaults();
    void derivedFolders_data();
    void derivedFolders();
    void copyIsIndependent();
};

void TestUser::defaults()
{
    const User user;
    // An unset id is the text "0" and not an empty string.
    QCOMPARE(user.uid(), QStringLiteral("0"));
    QCOMPARE(user.cid(), QStringLiteral("0"));
    QVERIFY(!user.autoLogin());
    QVERIFY(!user.autoSavePassword());
    QVERIFY(!user.multiCompany());
    QVERIFY(user.lastLoginTime().isNull());
}

void TestUser::derivedFolders_data()
{
    QTest::addColumn<QString>("syncDir");
    QTest::addColumn<QString>("preview");
    QTest::addColumn<QString>("localEdit");
    QTest::newRow("plain") << "/home/a/sync" << "/home/a/sync/.vek/preview" << "/home/a/sync/.vek/localedit";
    // An empty sync folder must give a null string, not "/.vek/preview", which would lie at the
    // root of the file system.
    QTest::newRow("no sync folder gives no folder") << "" << QString() << QString();
    QTest::newRow("trailing separator is kept") << "/s/" << "/s//.vek/preview" << "/s//.vek/localedit";
}

void TestUser::derivedFolders()
{
    QFETCH(QString, syncDir);
    User user;
    user.setSyncDirPath(syncDir);
    QFETCH(QString, preview);
    QFETCH(QString, localEdit);
    QCOMPARE(user.previewDir(), preview);
    QCOMPARE(user.localEditDir(), localEdit);
    // QString treats null and empty as equal in a comparison, so nullness needs its own check.
    QCOMPARE(user.previewDir().isNull(), preview.isNull());
    QCOMPARE(user.localEditDir().isNull(), localEdit.isNull());
}

void TestUser::copyIsIndependent()
{
    // Declared before original so that it is destroyed after it: a parent deletes its children,
    // and original lives on the stack.
    QObject parent;
    User original;
    original.setParent(&parent);
    original.setUserName(QStringLiteral("zhang"));
    original.setCompanyInfo({{QStringLiteral("company_id"), 7}});
    original.setAutoLogin(true);

    // QObject cannot be copied, so User has its own copy constructor, and the copy starts without
    // a parent.
    User copy(original);
    QCOMPARE(copy.parent(), nullptr);
    QCOMPARE(copy.userName(), QStringLiteral("zhang"));
    QCOMPARE(copy.companyInfo().value(QStringLiteral("company_id")).toInt(), 7);
    QVERIFY(copy.autoLogin());

    copy.setUserName(QStringLiteral("li"));
    QCOMPARE(original.userName(), QStringLiteral("zhang"));
    original.setParent(nullptr);
}

// No widgets are used, so a QCoreApplication is enough and the test needs no display.
QTEST_GUILESS_MAIN(TestUser)
#include "tst_user.moc"
