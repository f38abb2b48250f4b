#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "ServerFolderModifier.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QtTest>

// The routes of the disk dialogs: a file's versions listed, one deleted, an old one made
// current again; who may do which, on the own disk and a circle's.
class TestDevServerDialogs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void versionsListedOldestFirst();
    void deleteVersion_data();
    void deleteVersion();
    void recoverMakesNewVersion_data();
    void recoverMakesNewVersion();

private:
    struct Account
    {
        QString name;
        QString id;
        QString diskId; // the top of his own disk
    };
    Account newAccount(const QString &prefix);
    const Account &accountNamed(const QString &who) const;
    // A signed call of the account to "/pda/<his id>" + path.
    QVariantMap as(const Account &who, const QByteArray &verb, const QString &path, const QVariantMap &body = {});
    // A file with versions 1..3 of kContents in the folder, through the admin path; its id.
    QString fileWithThreeVersions(const QString &folderId, const QString &name);
    // The version numbers the owner (or a member) is shown, oldest first.
    QList<int> versionsOf(const Account &who, const QString &fileId);

    DevServerProcess _server;
    // The owner of a disk who is also an editing member of the circle, a reading member,
    // and a colleague outside the circle.
    Account _owner, _reader, _outsider;
    QString _circleId, _circleTop;
    int _accounts = 0;
};

namespace {

const QList<QByteArray> kContents{"first version\n", "second, longer version\n", "third\n"};

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

} // namespace

void TestDevServerDialogs::initTestCase()
{
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    _owner = newAccount(QStringLiteral("owner"));
    _reader = newAccount(QStringLiteral("reader"));
    _outsider = newAccount(QStringLiteral("outsider"));
    const QVariantMap circle = _server.admin(
        QStringLiteral("circle"),
        {{key("name"), "版本圈"},
         {key("members"), QVariantList{QVariantMap{{key("user_id"), _owner.id}, {key("permission"), "edit"}}, _reader.id}}});
    QCOMPARE(circle.value(key("result")).toInt(), 200);
    _circleId = circle.value(key("circle_id")).toString();
    _circleTop = circle.value(key("folder_id")).toString();
}

void TestDevServerDialogs::cleanup()
{
    _server.printLogTailIfTestFailed();
}

TestDevServerDialogs::Account TestDevServerDialogs::newAccount(const QString &prefix)
{
    Account account;
    account.name = prefix + QString::number(++_accounts);
    account.id = ServerFolderModifier::addAccount(_server, account.name);
    account.diskId = ServerFolderModifier(_server, account.id).syncDiskId();
    return account;
}

const TestDevServerDialogs::Account &TestDevServerDialogs::accountNamed(const QString &who) const
{
    return who == QLatin1String("owner") ? _owner : who == QLatin1String("reader") ? _reader : _outsider;
}

QVariantMap TestDevServerDialogs::as(const Account &who, const QByteArray &verb, const QString &path, const QVariantMap &body)
{
    return _server.signedJson(verb, QStringLiteral("/pda/%1").arg(who.id) + path, body, who.name,
                              QString::fromLatin1(DemoAccounts::Password), QString::fromLatin1(DemoAccounts::MainCompanyId));
}

QString TestDevServerDialogs::fileWithThreeVersions(const QString &folderId, const QString &name)
{
    const QString id = _server
                           .admin(QStringLiteral("file"), {{key("folder_id"), folderId},
                                                           {key("name"), name},
                                                           {key("content"), QString::fromUtf8(kContents.at(0))}})
                           .value(key("file_id"))
                           .toString();
    for (int i = 1; i < kContents.size(); ++i) {
        const QVariantMap added = _server.admin(QStringLiteral("file"), {{key("file_id"), id},
                                                                         {key("content"), QString::fromUtf8(kContents.at(i))}});
        if (added.value(key("file_version")).toInt() != i + 1)
            return QString();
    }
    return id;
}

QList<int> TestDevServerDialogs::versionsOf(const Account &who, const QString &fileId)
{
    QList<int> numbers;
    for (const QVariant &entry : as(who, "GET", QStringLiteral("/file/%1?file_version=").arg(fileId)).value(key("files")).toList())
        numbers << entry.toMap().value(key("file_version")).toInt();
    return numbers;
}

// Every kept version under the file's current name, oldest first, for whoever may read the
// file: also a member of the circle that holds it, whose path names no circle.
void TestDevServerDialogs::versionsListedOldestFirst()
{
    const QString own = fileWithThreeVersions(_owner.diskId, QStringLiteral("季度.报告.docx"));
    const QVariantList files = as(_owner, "GET", QStringLiteral("/file/%1?file_version=").arg(own)).value(key("files")).toList();
    QCOMPARE(files.size(), 3);
    for (int i = 0; i < files.size(); ++i) {
        const QVariantMap entry = files.at(i).toMap();
        QCOMPARE(entry.value(key("name")).toString(), QStringLiteral("季度.报告"));
        QCOMPARE(entry.value(key("ext_type")).toString(), QStringLiteral("docx"));
        QCOMPARE(entry.value(key("file_version")).toInt(), i + 1);
        QCOMPARE(entry.value(key("size")).toLongLong(), qint64(kContents.at(i).size()));
        QCOMPARE(entry.value(key("md5")).toString(), md5Of(kContents.at(i)));
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(entry.value(key("created_timestamp")).toString())
                    .hasMatch());
    }
    const QString readme = fileWithThreeVersions(_circleTop, QStringLiteral("README"));
    const QVariantMap shown = as(_reader, "GET", QStringLiteral("/file/%1?file_version=").arg(readme));
    QCOMPARE(shown.value(key("files")).toList().size(), 3);
    QCOMPARE(shown.value(key("files")).toList().first().toMap().value(key("name")).toString(), QStringLiteral("README"));
    QCOMPARE(shown.value(key("files")).toList().first().toMap().value(key("ext_type")).toString(), QString());

    QCOMPARE(as(_outsider, "GET", QStringLiteral("/file/%1?file_version=").arg(readme)).value(key("result")).toInt(), 4003);
    QCOMPARE(as(_outsider, "GET", QStringLiteral("/file/%1?file_version=").arg(own)).value(key("result")).toInt(), 4003);
    QCOMPARE(as(_owner, "GET", QStringLiteral("/file/%1").arg(own)).value(key("result")).toInt(), 4004);
    QCOMPARE(as(_owner, "GET", QStringLiteral("/file/987654?file_version=")).value(key("result")).toInt(), 4004);
}

void TestDevServerDialogs::deleteVersion_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<bool>("inCircle");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("result");
    QTest::addColumn<QList<int>>("left");

    const QList<int> all{1, 2, 3};
    QTest::newRow("empty version") << "owner" << false << "" << 4000 << all;
    QTest::newRow("the current version") << "owner" << false << "3" << 4010 << all;
    QTest::newRow("unknown version") << "owner" << false << "9" << 4004 << all;
    QTest::newRow("an earlier version") << "owner" << false << "2" << 200 << QList<int>{1, 3};
    QTest::newRow("circle, an editing member") << "owner" << true << "1" << 200 << QList<int>{2, 3};
    QTest::newRow("circle, a reading member") << "reader" << true << "1" << 4003 << all;
    QTest::newRow("circle, the current version") << "owner" << true << "3" << 4010 << all;
    QTest::newRow("another's disk") << "outsider" << false << "1" << 4004 << all;
}

// One earlier version goes; the file and its other versions stay. A change of the own disk
// raises the owner's sync revision, so his sync run sees it.
void TestDevServerDialogs::deleteVersion()
{
    QFETCH(QString, who);
    QFETCH(bool, inCircle);
    QFETCH(QString, version);
    QFETCH(int, result);
    QFETCH(QList<int>, left);

    const QString file = fileWithThreeVersions(inCircle ? _circleTop : _owner.diskId, QStringLiteral("删版本.txt"));
    QVERIFY(!file.isEmpty());
    ServerFolderModifier ownDisk(_server, _owner.id);
    const qint64 revision = ownDisk.revision();
    const QString path = inCircle ? QStringLiteral("/circle/%1/file/%2?file_version=%3").arg(_circleId, file, version)
                                  : QStringLiteral("/file/%1?revision=%2&file_version=%3").arg(file).arg(revision).arg(version);
    QCOMPARE(as(accountNamed(who), "DELETE", path).value(key("result")).toInt(), result);
    QCOMPARE(versionsOf(_owner, file), left);
    QCOMPARE(ownDisk.revision() > revision, !inCircle && result == 200);
    if (!inCircle)
        QVERIFY(!ownDisk.remoteId(QStringLiteral("删版本.txt")).isEmpty());
    // The file itself goes only when no version is named.
    QCOMPARE(as(_owner, "DELETE", inCircle ? QStringLiteral("/circle/%1/file/%2").arg(_circleId, file)
                                           : QStringLiteral("/file/%1?revision=").arg(file))
                 .value(key("result"))
                 .toInt(),
             200);
    QVERIFY(versionsOf(_owner, file).isEmpty());
}

void TestDevServerDialogs::recoverMakesNewVersion_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<bool>("inCircle");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("result");

    QTest::newRow("own disk") << "owner" << false << "recover" << "1" << 200;
    QTest::newRow("circle") << "owner" << true << "circle_file_recover" << "1" << 200;
    QTest::newRow("circle, a reading member") << "reader" << true << "circle_file_recover" << "1" << 4003;
    QTest::newRow("circle route, own file") << "owner" << false << "circle_file_recover" << "1" << 4004;
    QTest::newRow("own route, circle file") << "owner" << true << "recover" << "1" << 4004;
    QTest::newRow("another's disk") << "outsider" << false << "recover" << "1" << 4004;
    QTest::newRow("empty version") << "owner" << false << "recover" << "" << 4000;
    QTest::newRow("unknown version") << "owner" << false << "recover" << "7" << 4004;
}

// The old version's content becomes the next version; nothing before it is lost.
void TestDevServerDialogs::recoverMakesNewVersion()
{
    QFETCH(QString, who);
    QFETCH(bool, inCircle);
    QFETCH(QString, route);
    QFETCH(QString, version);
    QFETCH(int, result);

    const QString file = fileWithThreeVersions(inCircle ? _circleTop : _owner.diskId, QStringLiteral("恢复.txt"));
    QVERIFY(!file.isEmpty());
    ServerFolderModifier ownDisk(_server, _owner.id);
    const qint64 revision = ownDisk.revision();
    const QVariantMap reply = as(accountNamed(who), "PUT",
                                 QStringLiteral("/file/%1/%2?revision=0&file_version=%3").arg(file, route, version));
    QCOMPARE(reply.value(key("result")).toInt(), result);
    QCOMPARE(ownDisk.revision() > revision, !inCircle && result == 200);
    const QVariantList files = as(_owner, "GET", QStringLiteral("/file/%1?file_version=").arg(file)).value(key("files")).toList();
    QCOMPARE(files.size(), result == 200 ? 4 : 3);
    if (result != 200)
        return;
    QCOMPARE(reply.value(key("file_version")).toInt(), 4);
    QCOMPARE(files.last().toMap().value(key("md5")).toString(), md5Of(kContents.at(0)));
    QCOMPARE(files.first().toMap().value(key("md5")).toString(), md5Of(kContents.at(0)));
    if (!inCircle)
        QVERIFY(ownDisk.remoteState().contains(QStringLiteral("f \\恢复.txt %1 %2").arg(kContents.at(0).size()).arg(md5Of(kContents.at(0)))));
    QCOMPARE(as(_owner, "DELETE", inCircle ? QStringLiteral("/circle/%1/file/%2").arg(_circleId, file)
                                           : QStringLiteral("/file/%1?revision=").arg(file))
                 .value(key("result"))
                 .toInt(),
             200);
}

QTEST_GUILESS_MAIN(TestDevServerDialogs)
#include "tst_devserverdialogs.moc"
