/*
 * Tests the development server from the outside, as HTTP calls to a server process shared by most
 * tests, and in places from the inside, by handing requests straight to a DevServer object or a
 * DevRouter. A typical test prepares state through the server's admin path, makes a signed call as
 * one of the demo accounts, and checks the "result" number in the JSON reply, which is separate
 * from the HTTP status. The shared server keeps its data from one test to the next, so several
 * expected counts depend on what earlier calls did. Faults and the server's clock are put back
 * after each test row. Tests that need other start options, a restart or a broker run a server of
 * their own.
 */
#include "DemoAccounts.h"
#include "DevHttpServer.h"
#include "DevServer.h"
#include "DevServerConfig.h"
#include "DevServerProcess.h"
#include "DevServerStore.h"
#include "MosquittoProcess.h"
#include "TestPaths.h"

#include "DesCipher.h"
#include "JsonAdapter.h"

#include <QCryptographicHash>
#include <QImage>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QUrl>
#include <QtTest>

#include <MQTTClient.h>

namespace {

using namespace DemoAccounts;

// The sign-in path carries no user id, so one path serves every account, including the locked
// ones, and userIdInPath() returns an empty string for it.
const QString kUserInfo = QStringLiteral("/pda/userinfo");

// Encodes the text as UTF-8 first and then escapes it, so the result is plain ASCII and fromLatin1
// loses nothing. For example "b 100%" becomes "b%20100%25".
QString pct(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Reverses pct() on a value from a reply. A missing field arrives as an invalid QVariant and comes
// out as an empty string, so an isEmpty() check on the result covers both a missing and an empty
// text.
QString decoded(const QVariant &value)
{
    return QUrl::fromPercentEncoding(value.toString().toUtf8());
}

// An Auth value of any plain text under the key the server derives from path and date.
QByteArray encryptedAuth(const QString &path, const QString &date, const QByteArray &plain)
{
    // The key is the lower-case hex text of the SHA-1 digest, 40 characters, and not the 20 raw
    // bytes. Path and date are joined without a separator, so a value made for one path or one
    // date does not decrypt under the key of another.
    const QByteArray keyText = QCryptographicHash::hash(path.toUtf8() + date.toUtf8(), QCryptographicHash::Sha1).toHex();
    // Base64 can contain "+", "/" and "=", which the last step escapes, so the order is encrypt,
    // Base64, percent-encode. The receiving side has to undo the steps in reverse.
    return DesCipher::encrypt(plain, keyText).toBase64().toPercentEncoding();
}

// Builds the text that goes inside an Auth value. Name and password pass through the JSON quoting
// because they may hold any character; the signature is pasted between bare quotes, which works
// only because signatureOf() returns nothing but hex digits.
QByteArray plainText(const QString &username, const QString &password, const QByteArray &signature)
{
    return "{\"company_id\":1,\"username\":" + gAppJsonQuote(username) + ",\"password\":" + gAppJsonQuote(password) +
           ",\"signature\":\"" + signature + "\"}";
}

// The signature covers name, password and date in this order, with no separator. Passing one wrong
// part, as the refusal rows do, gives a well-formed signature that does not fit the fields sent
// with it.
QByteArray signatureOf(const QString &username, const QString &password, const QString &date)
{
    return QCryptographicHash::hash(username.toUtf8() + password.toUtf8() + date.toUtf8(), QCryptographicHash::Sha1)
        .toHex();
}

// Returns an empty list both when the file cannot be opened and when it holds no "auth" list, and
// reports neither. The caller has to treat an empty list as an error.
QVariantList authVectors()
{
    QFile file(gTestDataFile(QStringLiteral("auth-vectors.json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return gAppJsonParse(file.readAll()).toMap().value(QStringLiteral("auth")).toList();
}

// "/pda/1001/contact/1001" -> "1001"; empty for paths without a user id.
QString userIdInPath(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // More than two parts are needed because "/pda/userinfo" also has a second part, but there it
    // is a route name and not an id.
    return parts.size() > 2 ? parts.at(1) : QString();
}

// A devserver without listener over an empty data folder, for requests that a loopback
// test cannot make (callers from other addresses) and for the listener's own life cycle.
std::unique_ptr<DevServer> openInProcess(const QTemporaryDir &dataDir)
{
    // The folder belongs to the caller and must outlive the returned server, so callers declare
    // the QTemporaryDir first. With seeding off there are no demo accounts, and requests to this
    // server have to do without a sign-in.
    DevServerConfig config;
    config.dataDir = dataDir.path();
    config.seedDemo = false;
    auto server = std::make_unique<DevServer>(config);
    QString error;
    if (!server->open(&error)) {
        // The reason is logged here because the caller gets only a null pointer, which it must
        // check before use.
        qCritical() << error;
        return nullptr;
    }
    return server;
}
} // namespace

// Qt Test runs the private slots in the order they are declared, and calls a slot ending in
// "_data" to fill the rows for the slot of the same name. Since the tests share one server
// process, moving a test or adding calls that create messages, records or log entries can change
// the counts a later test expects.
class TestDevServer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // Runs after each data row and not just once per test function, so a row never starts with the
    // fault or clock of the row before it.
    void cleanup();

    void authKnownAnswers_data();
    void authKnownAnswers();
    void authRefusals_data();
    void authRefusals();
    void userScope_data();
    void userScope();
    void loginReply_data();
    void loginReply();
    void contactCards();
    void sessionRecords();
    void photos();
    void messageBoxes();
    void versionCheck_data();
    void versionCheck();
    void folderCreation();
    void folderCreationRefusals_data();
    void folderCreationRefusals();
    void folderListingTree();
    void folderListingAccess_data();
    void folderListingAccess();

    void injectedReplies_data();
    void injectedReplies();
    void delayHoldsOnlyItsPath();
    void takeDownAndComeBack();
    void adminCallsChecked_data();
    void adminCallsChecked();
    void adminRefusalOverTheWire_data();
    void adminRefusalOverTheWire();
    void requestCountsPerRoute();
    void takeDownDuringShutdown();
    void literalSegmentBeatsPlaceholder_data();
    void literalSegmentBeatsPlaceholder();
    void uploadSizeLimit_data();
    void uploadSizeLimit();
    void requestBodyLimit_data();
    void requestBodyLimit();

    void passwordChangeSurvivesRestart();
    void failedStartKeepsItsOutputInTheLog();
    void pushReachesSubscriber();

private:
    qint64 syncDiskId(const QString &user);
    DevHttpReply createFolders(const QString &userId, const QString &user, const QString &dirname,
                               const QVariantMap &body);
    DevHttpReply signedCall(const QByteArray &verb, const QString &path, const QString &user,
                            const QByteArray &body = QByteArray());
    // Seeds (once) the folders the listing cases read; false when the admin path refused.
    bool seedListingFolders();
    QString adminId(const QString &call, const QVariantMap &body, const char *idKey);

    // The server most tests talk to, started once with its default options and without a broker.
    // Tests that stop their server or start it with other options create a separate
    // DevServerProcess, so that this one stays usable for the rest.
    DevServerProcess _server;
    // Server ids of the seeded listing folders, by role.
    QMap<QString, QString> _listingIds;
};

void TestDevServer::initTestCase()
{
    QString error;
    // A failure here makes Qt Test skip all test functions, which spares the reader a long list of
    // connection errors with one and the same cause.
    QVERIFY2(_server.start(&error), qPrintable(error));
}

void TestDevServer::cleanup()
{
    _server.printLogTailIfTestFailed();
    // Faults without a "times" count stay in force until they are cleared. The accepted row of
    // adminRefusalOverTheWire, for instance, leaves sign-in answering 4005, and without this call
    // the tests that follow would be refused as well.
    _server.admin(QStringLiteral("fault/clear"));
    // Without "now" the call gives no fixed time. It undoes the one authKnownAnswers sets to a
    // vector's date; if that stayed, calls signed with the present date would be refused as 4002.
    _server.admin(QStringLiteral("clock"));
}

// Signs with the password the demo accounts share. It therefore fits the seeded accounts only; a
// test that changes a password or adds an account has to name the password itself, as
// passwordChangeSurvivesRestart does through signedJson().
DevHttpReply TestDevServer::signedCall(const QByteArray &verb, const QString &path, const QString &user,
                                       const QByteArray &body)
{
    return _server.send(_server.signedRequest(path, user, QString::fromLatin1(Password)), verb, body);
}

void TestDevServer::authKnownAnswers_data()
{
    QTest::addColumn<QVariantMap>("vector");
    const QVariantList vectors = authVectors();
    // authVectors() is silent about a file it cannot read, so this check is what turns a missing
    // or damaged file into a named failure.
    QVERIFY2(!vectors.isEmpty(), "auth-vectors.json is missing or empty");
    for (const QVariant &vector : vectors) {
        const QVariantMap map = vector.toMap();
        QTest::newRow(qPrintable(map.value(QStringLiteral("username")).toString())) << map;
    }
}

// Auth values made independently of this project decode on the server, and the test
// support's signer (which every integration test uses) produces them byte for byte.
void TestDevServer::authKnownAnswers()
{
    QFETCH(QVariantMap, vector);
    const QString path = vector.value(QStringLiteral("path")).toString();
    const QString date = vector.value(QStringLiteral("date")).toString();
    const QString username = vector.value(QStringLiteral("username")).toString();
    const QString password = vector.value(QStringLiteral("password")).toString();
    const QString companyId = vector.value(QStringLiteral("company_id")).toString();
    const QByteArray auth = vector.value(QStringLiteral("auth")).toString().toLatin1();

    // Checks the signer alone, before the server is involved. If this line passes and a later one
    // fails, the fault lies in how the server reads the value and not in how the test makes it.
    QCOMPARE(DevServerProcess::authValue(path, username, password, companyId, date), auth);

    // The account of the vector is created on the server first, since its name and password need
    // not belong to a demo account.
    QVariantMap account{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}};
    const QString userId = userIdInPath(path);
    // A path with a user id is answered only for a user of the calling account; others get 4003,
    // as userScope shows. So the account is given a user with exactly the id and company the
    // vector names. Paths without an id need no such entry.
    if (!userId.isEmpty()) {
        account.insert(QStringLiteral("users"),
                       QVariantList{QVariantMap{{QStringLiteral("id"), userId}, {QStringLiteral("company_id"), companyId}}});
    }
    QCOMPARE(_server.admin(QStringLiteral("account"), account).value(QStringLiteral("result")).toInt(), 200);
    // The vectors carry fixed dates, which would be refused as stale against the real time.
    // Setting the server's clock to the vector's own date makes the age zero; cleanup() ends this
    // after the row.
    QCOMPARE(_server.admin(QStringLiteral("clock"), {{QStringLiteral("now"), date}}).value(QStringLiteral("result")).toInt(),
             200);

    QNetworkRequest request = _server.request(path);
    // Sends the bytes from the vector file and not the signer's output, so the server is tested
    // against a value this project did not make.
    request.setRawHeader("Auth", auth);
    request.setRawHeader("Date", date.toUtf8());
    const DevHttpReply reply = _server.send(request);
    QCOMPARE(reply.result(), 200);
    if (!userId.isEmpty())
        QCOMPARE(reply.json().value(QStringLiteral("id")).toString(), userId);
}

void TestDevServer::authRefusals_data()
{
    QTest::addColumn<QByteArray>("auth");
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<int>("result");

    const QString user = QString::fromLatin1(DemoUser);
    const QString password = QString::fromLatin1(Password);
    const QString now = DevServerProcess::dateText();
    // 16 * 60 = 960 seconds, once in the past and once in the future. Both must give 4002, so the
    // server accepts less than 16 minutes of difference either way. All dates are taken when the
    // rows are built, so the rows that use the present time must run before that time itself grows
    // stale.
    const QString stale = DevServerProcess::dateText(QDateTime::currentDateTime().addSecs(-16 * 60));
    const QString ahead = DevServerProcess::dateText(QDateTime::currentDateTime().addSecs(16 * 60));
    auto auth = [&](const QString &name, const QString &secret, const QString &date) {
        return DevServerProcess::authValue(kUserInfo, name, secret, QStringLiteral("1"), date);
    };

    // The control row: the same helper and date as the refusals below, with nothing wrong. Should
    // it fail, the refusals prove nothing, because everything would be refused.
    QTest::newRow("good") << auth(user, password, now) << now.toUtf8() << 200;
    // The signature is computed from the wrong password too, so the value is consistent in itself
    // and passes the 4001 checks. Only the comparison with the stored account fails, which is
    // 4005. An unknown account gives the same number, so the result does not tell the two apart.
    QTest::newRow("wrong password") << auth(user, QStringLiteral("nope"), now) << now.toUtf8() << 4005;
    QTest::newRow("unknown account") << auth(QStringLiteral("nobody"), password, now) << now.toUtf8() << 4005;
    // Name and password are right here and only the signature was made with another password. The
    // result is 4001 although the account would match, so the signature is checked in its own
    // right.
    QTest::newRow("wrong signature")
        << encryptedAuth(kUserInfo, now, plainText(user, password, signatureOf(user, QStringLiteral("x"), now)))
        << now.toUtf8() << 4001;
    // The date is missing from the signature alone; key and header have it. This fails only if the
    // server includes the date when it computes the signature to compare with.
    QTest::newRow("signature without date")
        << encryptedAuth(kUserInfo, now, plainText(user, password, signatureOf(user, password, QString())))
        << now.toUtf8() << 4001;
    // An empty value in a row means that authRefusals() leaves the header out, not that it sends
    // an empty one.
    QTest::newRow("missing Auth") << QByteArray() << now.toUtf8() << 4001;
    QTest::newRow("missing Date") << auth(user, password, now) << QByteArray() << 4001;
    QTest::newRow("not Base64") << QByteArray("%%%not-base64***") << now.toUtf8() << 4001;
    // A complete and valid value, made for a different path. The server derives the key from the
    // path it was asked for, so decryption does not yield usable text.
    QTest::newRow("key of another path")
        << DevServerProcess::authValue(QStringLiteral("/pda/software"), user, password, QStringLiteral("1"), now)
        << now.toUtf8() << 4001;
    // encryptedAuth() encrypts under the right key, so this row and the next get past decryption
    // and test how the server handles the decrypted text: first not JSON at all, then JSON without
    // password and signature.
    QTest::newRow("plain text not JSON") << encryptedAuth(kUserInfo, now, "username=demo") << now.toUtf8() << 4001;
    QTest::newRow("fields missing") << encryptedAuth(kUserInfo, now, "{\"username\":\"demo\"}") << now.toUtf8() << 4001;
    // The date is the same in key, signature and header, so nothing contradicts anything else. It
    // is also old, yet the result is 4001 and not 4002: the form of the date is judged before its
    // age.
    QTest::newRow("Date in another form") << auth(user, password, QStringLiteral("2026/01/02 03:04:05"))
                                          << QByteArray("2026/01/02 03:04:05") << 4001;
    QTest::newRow("stale Date") << auth(user, password, stale) << stale.toUtf8() << 4002;
    QTest::newRow("Date ahead") << auth(user, password, ahead) << ahead.toUtf8() << 4002;
}

void TestDevServer::authRefusals()
{
    QFETCH(QByteArray, auth);
    QFETCH(QByteArray, date);
    QFETCH(int, result);
    QNetworkRequest request = _server.request(kUserInfo);
    if (!auth.isEmpty())
        request.setRawHeader("Auth", auth);
    if (!date.isEmpty())
        request.setRawHeader("Date", date);
    const DevHttpReply reply = _server.send(request);
    // A refused sign-in is still HTTP 200. The refusal stands only in the "result" field, so
    // checking the HTTP status alone would take it for a success.
    QCOMPARE(reply.httpStatus, 200);
    QCOMPARE(reply.result(), result);
    if (result != 200) {
        // Every refusal must explain itself and must not hand over the user list alongside the
        // error.
        QVERIFY(!reply.json().value(QStringLiteral("message")).toString().isEmpty());
        QVERIFY(!reply.json().contains(QStringLiteral("users")));
    }
}

void TestDevServer::userScope_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("result");

    QTest::newRow("own card") << QString::fromLatin1(DemoUser) << QStringLiteral("/pda/101/contact/101") << 200;
    QTest::newRow("colleague's card") << QString::fromLatin1(DemoUser) << QStringLiteral("/pda/101/contact/102") << 200;
    // The card asked for is one DemoUser may read, as the row above shows. What is refused is the
    // id straight after "/pda/", which must be a user of the signed-in account.
    QTest::newRow("another user's id in the path") << QString::fromLatin1(DemoUser) << QStringLiteral("/pda/102/contact/102") << 4003;
    QTest::newRow("another user's photo") << QString::fromLatin1(DemoUser) << QStringLiteral("/pda/102/photo/download?type=1&obj_id=102")
                                          << 4003;
    QTest::newRow("unknown user id") << QString::fromLatin1(DemoUser) << QStringLiteral("/pda/999/contact/999") << 4003;
    // The caller's own id is right this time, but 201 is a user in the other company, and cards
    // are readable only within one company.
    QTest::newRow("card of another company") << QString::fromLatin1(DemoUser) << QStringLiteral("/pda/101/contact/201") << 4003;
    // MultiUser has one user id per company, and each of them may stand in the path. The limit is
    // the account and not the first of its users.
    QTest::newRow("own user in the other company") << QString::fromLatin1(MultiUser) << QStringLiteral("/pda/201/contact/201") << 200;
    // The signature and the user id are good, so the only thing left to refuse is the missing
    // route, which has its own number, 4004.
    QTest::newRow("unknown path") << QString::fromLatin1(DemoUser) << QStringLiteral("/pda/101/nothing") << 4004;
    // Locked accounts, asking for their own card. Lock statuses 1 to 3 look the same to the
    // caller, 4005, while 4 has a number of its own, 4009. The same accounts can still ask for the
    // sign-in reply, see loginReply_data().
    QTest::newRow("lock 1") << QString::fromLatin1(DisabledUser) << QStringLiteral("/pda/104/contact/104") << 4005;
    QTest::newRow("lock 2") << QString::fromLatin1(FrozenUser) << QStringLiteral("/pda/105/contact/105") << 4005;
    QTest::newRow("lock 3") << QString::fromLatin1(InactiveUser) << QStringLiteral("/pda/106/contact/106") << 4005;
    QTest::newRow("lock 4") << QString::fromLatin1(ExpiredUser) << QStringLiteral("/pda/202/contact/202") << 4009;
}

void TestDevServer::userScope()
{
    QFETCH(QString, user);
    QFETCH(QString, path);
    QFETCH(int, result);
    const DevHttpReply reply = signedCall("GET", path, user);
    QCOMPARE(reply.result(), result);
    if (result != 200)
        QVERIFY(!reply.json().contains(QStringLiteral("name")));
}

void TestDevServer::loginReply_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QList<int>>("lockStatuses");

    // The ids are expected in this order, because loginReply() compares them by position. The rows
    // with a lock show that sign-in answers such accounts with 200 and reports the lock in
    // "lock_status"; the refusal comes only with calls under the user's own path.
    QTest::newRow("demo") << QString::fromLatin1(DemoUser) << QStringList{DemoUserId} << QList<int>{0};
    QTest::newRow("two companies") << QString::fromLatin1(MultiUser) << QStringList{MultiUserIdMain, MultiUserIdOther} << QList<int>{0, 0};
    QTest::newRow("lock 1") << QString::fromLatin1(DisabledUser) << QStringList{DisabledUserId} << QList<int>{1};
    QTest::newRow("lock 2") << QString::fromLatin1(FrozenUser) << QStringList{FrozenUserId} << QList<int>{2};
    QTest::newRow("lock 3") << QString::fromLatin1(InactiveUser) << QStringList{InactiveUserId} << QList<int>{3};
    QTest::newRow("lock 4") << QString::fromLatin1(ExpiredUser) << QStringList{ExpiredUserId} << QList<int>{4};
}

void TestDevServer::loginReply()
{
    QFETCH(QString, user);
    QFETCH(QStringList, ids);
    QFETCH(QList<int>, lockStatuses);
    const QVariantMap reply = signedCall("GET", kUserInfo, user).json();
    QCOMPARE(reply.value(QStringLiteral("result")).toInt(), 200);
    // The key must be there even though this server has no broker. pushReachesSubscriber checks
    // its value against a real one.
    QVERIFY(reply.contains(QStringLiteral("push_host")));
    const QVariantList users = reply.value(QStringLiteral("users")).toList();
    // Also guards the loop: with equal sizes, ids.at(i) and lockStatuses.at(i) stay in range for
    // each user in the reply.
    QCOMPARE(users.size(), ids.size());
    for (int i = 0; i < users.size(); ++i) {
        const QVariantMap entry = users.at(i).toMap();
        QCOMPARE(entry.value(QStringLiteral("id")).toString(), ids.at(i));
        QCOMPARE(entry.value(QStringLiteral("lock_status")).toInt(), lockStatuses.at(i));
        QVERIFY(entry.value(QStringLiteral("sync_disk_id")).toLongLong() > 0);
        QVERIFY(!decoded(entry.value(QStringLiteral("company_name"))).isEmpty());
        QVERIFY(!decoded(entry.value(QStringLiteral("service_phone"))).isEmpty());
        QVERIFY(entry.contains(QStringLiteral("service_qq")) && entry.contains(QStringLiteral("service_mail")));
        // Compares two truth values, so it checks both directions. For lock status 0 the text must
        // be empty (true == true); for 4 it must not be (false == false). An expiry text on any
        // other account fails too.
        QCOMPARE(decoded(entry.value(QStringLiteral("expire_info"))).isEmpty(), lockStatuses.at(i) != 4);
    }
    // The exact texts are known for the demo account only; the other rows have to make do with the
    // general checks above.
    if (user == QLatin1String(DemoUser)) {
        const QVariantMap entry = users.first().toMap();
        QCOMPARE(entry.value(QStringLiteral("company_id")).toString(), QString::fromLatin1(MainCompanyId));
        // Texts are percent-encoded UTF-8: the client decodes every string of the list.
        QCOMPARE(entry.value(QStringLiteral("company_name")).toString(), pct(QStringLiteral("书匣演示科技有限公司")));
    }
}

void TestDevServer::contactCards()
{
    const QVariantMap own = signedCall("GET", QStringLiteral("/pda/101/contact/101"), DemoUser).json();
    QCOMPARE(own.value(QStringLiteral("result")).toInt(), 200);
    // Compared in encoded form, which pins the encoding itself. The next two lines decode first
    // and check just the text.
    QCOMPARE(own.value(QStringLiteral("name")).toString(), pct(QStringLiteral("演示用户")));
    QCOMPARE(decoded(own.value(QStringLiteral("title"))), QStringLiteral("产品经理"));
    QCOMPARE(decoded(own.value(QStringLiteral("signature"))), QStringLiteral("书匣让协作更简单"));
    // Unlike name, title and signature, this field is compared without decoding: it is sent as
    // plain text.
    QCOMPARE(own.value(QStringLiteral("orgs")).toString(), QStringLiteral("产品部"));
    QCOMPARE(own.value(QStringLiteral("visible")).toBool(), true);
    QCOMPARE(own.value(QStringLiteral("mobile")).toString(), QStringLiteral("13800000101"));
    QVERIFY(!own.value(QStringLiteral("email")).toString().isEmpty());
    QVERIFY(!own.value(QStringLiteral("tel")).toString().isEmpty());
    QVERIFY(!own.value(QStringLiteral("photo")).toString().isEmpty());
    QCOMPARE(own.value(QStringLiteral("is_friend")).toBool(), false);

    // The colleague hides the phone numbers: the server does not send them at all.
    const QVariantMap colleague = signedCall("GET", QStringLiteral("/pda/101/contact/102"), DemoUser).json();
    QCOMPARE(colleague.value(QStringLiteral("result")).toInt(), 200);
    QCOMPARE(decoded(colleague.value(QStringLiteral("name"))), QStringLiteral("李四"));
    QCOMPARE(colleague.value(QStringLiteral("visible")).toBool(), false);
    QVERIFY(colleague.value(QStringLiteral("mobile")).toString().isEmpty());
    QVERIFY(colleague.value(QStringLiteral("email")).toString().isEmpty());
    QVERIFY(colleague.value(QStringLiteral("tel")).toString().isEmpty());
    // The relation is reported from the caller's side. On the caller's own card above it is false.
    QCOMPARE(colleague.value(QStringLiteral("is_friend")).toBool(), true);
    QVERIFY(colleague.value(QStringLiteral("photo")).toString().isEmpty());
}

void TestDevServer::sessionRecords()
{
    // Login log.
    const QByteArray logBody = gAppJsonSerialize(QVariantMap{{QStringLiteral("company_id"), QStringLiteral("1")}});
    // The body is valid, so 4005 comes from the account's lock. The next call has the reverse, a
    // good account with a body that is not JSON, and gets 4000.
    QCOMPARE(signedCall("PUT", QStringLiteral("/pda/106/userinfo"), InactiveUser, logBody).result(), 4005);
    QCOMPARE(signedCall("PUT", QStringLiteral("/pda/101/userinfo"), DemoUser, "not json").result(), 4000);
    QCOMPARE(signedCall("PUT", QStringLiteral("/pda/101/userinfo"), DemoUser, logBody).result(), 200);
    const QVariantList log = _server.admin(QStringLiteral("login_log"), {{QStringLiteral("user_id"), DemoUserId}})
                                 .value(QStringLiteral("entries"))
                                 .toList();
    // Must come before last(), which may not be called on an empty list. The newest entry is the
    // last one, so the check below reads the entry that the accepted PUT has just made.
    QVERIFY(!log.isEmpty());
    QCOMPARE(log.last().toMap().value(QStringLiteral("company_id")).toString(), QStringLiteral("1"));

    // Unread circle activity: the three company-wide items, the 24 of demo's circles and
    // shares and the four shares of the share pages' demo are newer than "-1", none is newer
    // than the last (the share pages' demo also records two shares of demo's for others).
    auto unread = [this](const QString &firstId) {
        const QByteArray body = gAppJsonSerialize(QVariantMap{{QStringLiteral("circle_id"), QStringLiteral("1")},
                                                              {QStringLiteral("first_dynamic_id"), firstId}});
        const QVariantMap reply = signedCall("POST", QStringLiteral("/pda/101/userinfo/unread_num"), DemoUser, body).json();
        // The default of -1 keeps a reply without the count from passing as "0 unread".
        return reply.value(QStringLiteral("count")).toMap().value(QStringLiteral("dynamic_num"), -1).toInt();
    };
    QCOMPARE(unread(QStringLiteral("-1")), 31);
    // Newer means above it in the feed's time order: record 2 was made among the newest.
    QCOMPARE(unread(QStringLiteral("2")), 2);
    QCOMPARE(unread(QStringLiteral("33")), 0);

    // Box messages of one sender are marked read once; "-1" means every sender and discussion
    // (the demo box also holds two messages of 王五 and 120 of a discussion).
    auto markRead = [this](const QString &sender) {
        return signedCall("GET", QStringLiteral("/pda/101/msgbox/user_msg?user_id=") + sender, DemoUser).json();
    };
    QCOMPARE(markRead(QStringLiteral("999")).value(QStringLiteral("marked")).toInt(), 0);
    // The order of these calls matters, because each one uses up what it marks. The single message
    // of 102 is taken here, which leaves 2 + 120 = 122 for the "-1" call; with the two swapped,
    // "-1" would give 123 and this call 0.
    QCOMPARE(markRead(QStringLiteral("102")).value(QStringLiteral("marked")).toInt(), 1);
    QCOMPARE(markRead(QStringLiteral("-1")).value(QStringLiteral("marked")).toInt(), 122);
    // Marking again finds nothing left: "marked" counts the messages changed by this call and not
    // all messages that are read.
    QCOMPARE(markRead(QStringLiteral("-1")).value(QStringLiteral("marked")).toInt(), 0);
    // An id that does not exist is accepted and marks nothing, as "999" above; text that is no
    // number is an error in the request.
    QCOMPARE(markRead(QStringLiteral("abc")).value(QStringLiteral("result")).toInt(), 4000);
}

// lisi's message box, filled through the admin path: one box per sender or discussion with
// the newest text, emptied box by box by reading each chat.
void TestDevServer::messageBoxes()
{
    auto add = [this](const QVariantMap &message) {
        return _server.admin(QStringLiteral("box_message"), message).value(QStringLiteral("result")).toInt();
    };
    // Type 4 lists one box per sender and type 5 one per discussion. Type 3 is refused further
    // down, so the type has to be one the server knows.
    auto boxes = [this](int type) {
        return signedCall("GET", QStringLiteral("/pda/102/msgbox/info_list?type=%1&tweet_id=").arg(type), ColleagueUser)
            .json()
            .value(QStringLiteral("info_list"))
            .toList();
    };
    // lisi reads the discussion of his company as its member.
    auto discussion = [this](int company) {
        return _server.admin(QStringLiteral("discussion"), {{QStringLiteral("company_id"), company},
                                                          {QStringLiteral("owner_id"), 101},
                                                          {QStringLiteral("members"), QVariantList{company == 1 ? 102 : 201}},
                                                          {QStringLiteral("name"), QStringLiteral("周会")}})
            .value(QStringLiteral("id"))
            .toString();
    };
    // 102 is a member of the first discussion only; the second has 201 as its member. The two ids
    // let the end of this test tell "may read" from "may not read".
    const QString meeting = discussion(1);
    const QString elsewhere = discussion(2);
    // The messages are added out of time order on purpose: 101 writes at 10:00 and 10:02, 103 in
    // between at 10:01. The boxes must be ordered by their newest message, so 103's comes first
    // and 101's last, with a count of 2.
    QCOMPARE(add({{"user_id", 102}, {"from_user_id", 101}, {"content", "a"}, {"create_time", "2024-01-01 10:00:00"}}), 200);
    QCOMPARE(add({{"user_id", 102}, {"from_user_id", 101}, {"content", "b 100%"}, {"create_time", "2024-01-01 10:02:00"}}), 200);
    QCOMPARE(add({{"user_id", 102}, {"from_user_id", 103}, {"content", "c"}, {"create_time", "2024-01-01 10:01:00"}}), 200);
    // Sent by 101 as well, but into the discussion. It must not raise the count of 101's own box,
    // which stays at 2, nor replace its newest text.
    QCOMPARE(add({{"user_id", 102}, {"from_user_id", 101}, {"content", "d"}, {"discussion_id", meeting}}), 200);
    // A sender that does not exist is refused, so this message adds no third box to the list read
    // next.
    QCOMPARE(add({{"user_id", 102}, {"from_user_id", 9999}, {"content", "x"}}), 4000);

    const QVariantList users = boxes(4);
    QCOMPARE(users.size(), 2);
    const QVariantMap newest = users.last().toMap(); // oldest first
    QCOMPARE(newest.value(QStringLiteral("title")).toString(), QStringLiteral("演示用户"));
    QCOMPARE(newest.value(QStringLiteral("new_count")).toInt(), 2);
    // The text "b 100%" in encoded form: the space becomes %20 and the percent sign %25.
    QCOMPARE(newest.value(QStringLiteral("content")).toString(), QStringLiteral("b%20100%25"));
    QCOMPARE(newest.value(QStringLiteral("create_time")).toString(), QStringLiteral("2024-01-01 10:02:00"));
    const QVariantMap sender = newest.value(QStringLiteral("message")).toMap();
    QCOMPARE(sender.value(QStringLiteral("from_user_id")).toString(), QStringLiteral("101"));
    QCOMPARE(sender.value(QStringLiteral("from_user_photo")).toString(), QStringLiteral("1"));
    const QVariantList groups = boxes(5);
    QCOMPARE(groups.size(), 1);
    QCOMPARE(groups.first().toMap().value(QStringLiteral("title")).toString(), QStringLiteral("周会"));
    QCOMPARE(groups.first().toMap().value(QStringLiteral("discussion")).toMap().value(QStringLiteral("id")).toString(), meeting);
    QCOMPARE(signedCall("GET", QStringLiteral("/pda/102/msgbox/info_list?type=3&tweet_id="), ColleagueUser).result(), 4000);

    // The newest page of a chat marks its box read; the sender's own mark leaves discussions.
    const QVariantList page = signedCall("GET", QStringLiteral("/pda/102/message/user/101?order_id=-1&page_size=1&type=0"),
                                         ColleagueUser)
                                  .json()
                                  .value(QStringLiteral("messages"))
                                  .toList();
    // A page of size 1 returns one of the two messages from 101. The next line then finds the
    // whole box gone and only 103's left, so reading the newest page marks all messages of the box
    // and not just those returned.
    QCOMPARE(page.size(), 1);
    QCOMPARE(boxes(4).size(), 1);
    QCOMPARE(signedCall("GET", QStringLiteral("/pda/102/msgbox/user_msg?user_id=103"), ColleagueUser)
                 .json()
                 .value(QStringLiteral("marked"))
                 .toInt(),
             1);
    QVERIFY(boxes(4).isEmpty());
    // The one discussion box is still there although its message came from 101, whose chat was
    // read above.
    QCOMPARE(boxes(5).size(), 1);
    // The refusal is 4003 because 102 is not a member. The same call with the other discussion
    // succeeds, so nothing but the membership differs.
    QCOMPARE(signedCall("GET", QStringLiteral("/pda/102/discussion/%1?order_id=-1&page_size=20&type=0&date=0").arg(elsewhere),
                        ColleagueUser)
                 .result(),
             4003);
    QCOMPARE(signedCall("GET", QStringLiteral("/pda/102/discussion/%1?order_id=-1&page_size=20&type=0&date=0").arg(meeting),
                        ColleagueUser)
                 .result(),
             200);
    QVERIFY(boxes(5).isEmpty());
}

void TestDevServer::photos()
{
    const DevHttpReply photo = signedCall("GET", QStringLiteral("/pda/101/photo/download?type=1&obj_id=102"), DemoUser);
    QCOMPARE(photo.httpStatus, 200);
    QCOMPARE(photo.contentType, QByteArray("image/png"));
    QImage image;
    QVERIFY(image.loadFromData(photo.body, "PNG"));
    // Without a "size" parameter the picture is 80 by 80. The call below asks for 20 by 20, with a
    // capital X between the numbers.
    QCOMPARE(image.size(), QSize(80, 80));

    const DevHttpReply sized =
        signedCall("GET", QStringLiteral("/pda/101/photo/download?type=1&obj_id=101&size=20X20&p=1"), DemoUser);
    QVERIFY(image.loadFromData(sized.body, "PNG"));
    QCOMPARE(image.size(), QSize(20, 20));

    // Errors come as JSON, which the client's image handler recognises by the content type.
    const DevHttpReply refused =
        signedCall("GET", QStringLiteral("/pda/101/photo/download?type=1&obj_id=201"), DemoUser);
    QVERIFY(refused.contentType.contains("application/json"));
    // User 201 is in the other company, so photos follow the same rule as cards. A successful
    // reply has no JSON at all, which is why the content type is checked before the result is
    // read.
    QCOMPARE(refused.result(), 4003);
}

void TestDevServer::versionCheck_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("forced");

    // Versions are taken relative to the number this test was built with, so the rows stay right
    // when that number is raised. "Nothing newer" reports the present version itself and not zero.
    QTest::newRow("nothing newer") << QStringLiteral("none") << VEK_VERSION_CODE << false;
    QTest::newRow("newer") << QStringLiteral("newer") << VEK_VERSION_CODE + 1 << false;
    QTest::newRow("forced") << QStringLiteral("forced") << VEK_VERSION_CODE + 1 << true;
}

void TestDevServer::versionCheck()
{
    QFETCH(QString, mode);
    QFETCH(int, version);
    QFETCH(bool, forced);
    QCOMPARE(_server.admin(QStringLiteral("software"), {{QStringLiteral("mode"), mode}})
                 .value(QStringLiteral("result"))
                 .toInt(),
             200);
    // The check runs before sign-in, with whatever credentials the client still holds.
    const QVariantMap reply = _server.send(_server.request(QStringLiteral("/pda/software"))).json();
    // Put back before the checks, because a failing QCOMPARE leaves the function at once and
    // cleanup() does not touch this mode.
    _server.admin(QStringLiteral("software"), {{QStringLiteral("mode"), QStringLiteral("none")}});
    QCOMPARE(reply.value(QStringLiteral("result")).toInt(), 200);
    QCOMPARE(reply.value(QStringLiteral("version")).toInt(), version);
    QCOMPARE(reply.value(QStringLiteral("compellent")).toBool(), forced);
    QVERIFY(!reply.value(QStringLiteral("dispaly_version")).toString().isEmpty());
    QVERIFY(!reply.value(QStringLiteral("description")).toString().isEmpty());

    // The installer is served by a plain download: bytes when offered, an HTTP error otherwise.
    const QString url = reply.value(QStringLiteral("url")).toString();
    QVERIFY(url.startsWith(_server.baseUrl() + QStringLiteral("/download/")));
    QVERIFY(url.endsWith(reply.value(QStringLiteral("file_name")).toString()));
    // The mode is set again because the download follows the check, and the mode was put back in
    // between.
    _server.admin(QStringLiteral("software"), {{QStringLiteral("mode"), mode}});
    const DevHttpReply installer = _server.send(QNetworkRequest(QUrl(url)));
    // Holds for the "none" row as well: the file named in the reply can be fetched in each of the
    // three modes. The 404 below is caused by a different file name.
    QCOMPARE(installer.httpStatus, 200);
    // 100 * 1024 = 102400 bytes, so a short error page or an empty body cannot pass for an
    // installer.
    QVERIFY(installer.body.size() > 100 * 1024);
    const DevHttpReply missing = _server.send(_server.request(QStringLiteral("/download/other.run")));
    QCOMPARE(missing.httpStatus, 404);
    _server.admin(QStringLiteral("software"), {{QStringLiteral("mode"), QStringLiteral("none")}});
}

// Asks the server for the id instead of assuming one. Only the first user of the account counts,
// so for an account in two companies this is the disk in the first. It returns 0 when the sign-in
// reply has no users, and 0 is not a valid id.
qint64 TestDevServer::syncDiskId(const QString &user)
{
    const QVariantList users = signedCall("GET", kUserInfo, user).json().value(QStringLiteral("users")).toList();
    return users.isEmpty() ? 0 : users.first().toMap().value(QStringLiteral("sync_disk_id")).toLongLong();
}

DevHttpReply TestDevServer::createFolders(const QString &userId, const QString &user, const QString &dirname,
                                          const QVariantMap &body)
{
    // Both texts go into one arg() call, which fills the places in a single pass. With two chained
    // calls, the "%20" or "%2B" that pct() produces could be taken for a place marker of the
    // second call and damage the name.
    const QString path = QStringLiteral("/pda/%1/folders?save_type=0&disk_type=1&circle_id=&dirname=%2")
                             .arg(userId, pct(dirname));
    return signedCall("POST", path, user, gAppJsonSerialize(body));
}

namespace {

// The parent is a QVariant because it can be two things: the number of an existing server folder
// for the topmost entry, or the local id of another entry in the same list. Both are sent as text.
QVariantMap folderEntry(const QString &localId, const QString &name, const QVariant &parentId)
{
    return {{QStringLiteral("folder_local_id"), localId}, {QStringLiteral("name"), name},
            {QStringLiteral("parent_id"), parentId.toString()}};
}

QVariantMap folderBody(qint64 receivingId, const QVariantList &folders)
{
    return {{QStringLiteral("remote_parent_id"), QString::number(receivingId)}, {QStringLiteral("folders"), folders}};
}

} // namespace

void TestDevServer::folderCreation()
{
    const qint64 root = syncDiskId(QString::fromLatin1(DemoUser));
    QVERIFY(root > 0);
    // A name that only survives the query when it is percent-encoded and decoded again.
    const QString top = QStringLiteral("A & B+#%=报告");
    // Local ids are full Windows paths. They link the entries of one request to each other, while
    // the folder's name is sent separately.
    const QString topLocal = QStringLiteral("C:\\work\\") + top;
    // Parents come before their children in this list. The first entry hangs under the server's
    // root by number, the others under an entry named by its local path. "sub" and "empty" share a
    // parent and "深" is one level deeper, so both breadth and depth are covered.
    const QVariantList folders{folderEntry(topLocal, top, root),
                               folderEntry(topLocal + QStringLiteral("\\sub"), QStringLiteral("sub"), topLocal),
                               folderEntry(topLocal + QStringLiteral("\\sub\\深"), QStringLiteral("深"),
                                           QString(topLocal + QStringLiteral("\\sub"))),
                               folderEntry(topLocal + QStringLiteral("\\empty"), QStringLiteral("empty"), topLocal)};
    const QVariantMap reply = createFolders(QString::fromLatin1(DemoUserId), QString::fromLatin1(DemoUser), top,
                                            folderBody(root, folders)).json();
    QCOMPARE(reply.value(QStringLiteral("result")).toInt(), 200);
    const QVariantList success =
        reply.value(QStringLiteral("add_folder_result")).toMap().value(QStringLiteral("success")).toList();
    // Besides the count, this makes folders.at(i) valid in the loop below, where the reply is
    // compared with the request entry by entry.
    QCOMPARE(success.size(), folders.size());
    // Maps the parent text of an entry to the server id expected for it. The root stands for
    // itself, so the first entry is checked by the same line as the others: its parent text is the
    // root's number, and that is also the expected server id.
    QHash<QString, QString> remoteIdOf{{QString::number(root), QString::number(root)}};
    for (int i = 0; i < success.size(); ++i) {
        const QVariantMap made = success.at(i).toMap();
        const QVariantMap sent = folders.at(i).toMap();
        QCOMPARE(made.value(QStringLiteral("folder_local_id")), sent.value(QStringLiteral("folder_local_id")));
        QVERIFY(made.value(QStringLiteral("remote_id")).toLongLong() > 0);
        // Each folder hangs under the server folder made for its parent entry.
        QCOMPARE(made.value(QStringLiteral("parent_remote_id")).toString(),
                 remoteIdOf.value(sent.value(QStringLiteral("parent_id")).toString()));
        // Added only after the entry was checked, so an entry can refer only to folders that came
        // earlier. A child listed before its parent would be compared with an empty string and
        // fail.
        remoteIdOf.insert(sent.value(QStringLiteral("folder_local_id")).toString(),
                          made.value(QStringLiteral("remote_id")).toString());
    }
    // Building the set from the map's values drops duplicates. Four new folders and the root must
    // leave 4 + 1 = 5 different ids; fewer would mean that two entries got the same folder.
    QCOMPARE(QSet<QString>(remoteIdOf.begin(), remoteIdOf.end()).size(), folders.size() + 1);

    // The same tree again reuses the folders that are there instead of doubling them.
    const QVariantList again = createFolders(QString::fromLatin1(DemoUserId), QString::fromLatin1(DemoUser), top,
                                             folderBody(root, folders))
                                   .json().value(QStringLiteral("add_folder_result")).toMap()
                                   .value(QStringLiteral("success")).toList();
    // Compares the complete lists, so the second call must return the same ids in the same order
    // and not only the same number of folders.
    QCOMPARE(again, success);
}

void TestDevServer::folderCreationRefusals_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("dirname");
    QTest::addColumn<QVariantList>("extra");
    QTest::addColumn<bool>("foreignReceiver");
    QTest::addColumn<int>("result");

    const QString demo = QString::fromLatin1(DemoUser);
    const QString demoId = QString::fromLatin1(DemoUserId);
    const QString top = QStringLiteral("top");
    // The only row with a valid list of folders. The receiver belongs to somebody else, which
    // gives 601, whereas the malformed requests below give 4000.
    QTest::newRow("another user's folder") << QString::fromLatin1(ColleagueUser)
                                           << QString::fromLatin1(ColleagueUserId) << top << QVariantList() << true << 601;
    // The query names "other" while the first folder in the body is called "top"; the two have to
    // agree.
    QTest::newRow("dirname differs") << demo << demoId << QStringLiteral("other") << QVariantList() << false << 4000;
    // The name ".." would lead out of the parent folder. The next row does the same with a
    // separator inside a name.
    QTest::newRow("dotdot") << demo << demoId << top
                            << QVariantList{folderEntry(QStringLiteral("C:\\x\\top\\.."), QStringLiteral(".."),
                                                        QStringLiteral("C:\\x\\top"))} << false << 4000;
    QTest::newRow("separator") << demo << demoId << top
                               << QVariantList{folderEntry(QStringLiteral("C:\\x\\top\\a"), QStringLiteral("a/b"),
                                                           QStringLiteral("C:\\x\\top"))} << false << 4000;
    // The parent is neither the receiving folder nor an entry of this request, so there is nothing
    // to attach the folder to.
    QTest::newRow("unknown parent") << demo << demoId << top
                                    << QVariantList{folderEntry(QStringLiteral("C:\\x\\top\\a"), QStringLiteral("a"),
                                                                QStringLiteral("C:\\elsewhere"))} << false << 4000;
}

void TestDevServer::folderCreationRefusals()
{
    QFETCH(QString, user);
    QFETCH(QString, userId);
    QFETCH(QString, dirname);
    QFETCH(QVariantList, extra);
    QFETCH(bool, foreignReceiver);
    QFETCH(int, result);

    const qint64 demoRoot = syncDiskId(QString::fromLatin1(DemoUser));
    // The colleague may not create folders in demo's disk, even under his own user path.
    const qint64 receiver = foreignReceiver ? demoRoot : syncDiskId(user);
    const QString topLocal = QStringLiteral("C:\\x\\top");
    // The first entry is valid in each row and the bad one is appended after it. This puts the
    // server in the position where it could already have accepted one folder when it meets the
    // error.
    QVariantList folders{folderEntry(topLocal, QStringLiteral("top"), receiver)};
    folders += extra;
    const QVariantMap reply = createFolders(userId, user, dirname, folderBody(receiver, folders)).json();
    QCOMPARE(reply.value(QStringLiteral("result")).toInt(), result);
    // A refusal covers the request as a whole: the reply has no partial result, not even for the
    // valid first entry.
    QVERIFY(!reply.contains(QStringLiteral("add_folder_result")));
}

// When the call was refused or has no such key, this returns an empty string and no error.
// Converted to a number that is 0, which seedListingFolders() looks for at its end.
QString TestDevServer::adminId(const QString &call, const QVariantMap &body, const char *idKey)
{
    return _server.admin(call, body).value(QString::fromLatin1(idKey)).toString();
}

bool TestDevServer::seedListingFolders()
{
    // A filled map is the sign that seeding was done. Several tests and every row of the access
    // test call this method, so without the check the folders and the circle would be created
    // again each time.
    if (!_listingIds.isEmpty())
        return true;
    const QString root = QString::number(syncDiskId(QString::fromLatin1(DemoUser)));
    auto folder = [this](const QString &parent, const QString &name) {
        return adminId(QStringLiteral("folder"), {{"parent_id", parent}, {"name", name}}, "folder_id");
    };
    auto file = [this](const QString &folderId, const QString &name, const QString &content) {
        return adminId(QStringLiteral("file"), {{"folder_id", folderId}, {"name", name}, {"content", content}}, "file_id");
    };
    QMap<QString, QString> ids;
    // Each id is used as the parent of a later call, so folders are created from the top down. A
    // failure on the way is not checked here; it leaves an empty id behind, which the loop at the
    // end finds.
    ids.insert(QStringLiteral("tree"), folder(root, QStringLiteral("列表")));
    ids.insert(QStringLiteral("sub"), folder(ids.value(QStringLiteral("tree")), QStringLiteral("sub")));
    ids.insert(QStringLiteral("deep"), folder(ids.value(QStringLiteral("sub")), QStringLiteral("deep")));
    ids.insert(QStringLiteral("empty"), folder(ids.value(QStringLiteral("tree")), QStringLiteral("empty")));
    // Names the client's own calls could never make are listed as stored.
    ids.insert(QStringLiteral("dotdot"), folder(ids.value(QStringLiteral("tree")), QStringLiteral("..")));
    // The content matters because the listing test checks sizes: "gz" is 2 bytes, "noext" is
    // empty, and the other two files of this tree hold 1 byte each.
    ids.insert(QStringLiteral("a.tar.gz"), file(ids.value(QStringLiteral("deep")), QStringLiteral("a.tar.gz"), QStringLiteral("gz")));
    ids.insert(QStringLiteral("noext"), file(ids.value(QStringLiteral("sub")), QStringLiteral("noext"), QString()));
    ids.insert(QStringLiteral(".hidden"), file(ids.value(QStringLiteral("tree")), QStringLiteral(".hidden"), QStringLiteral("h")));
    ids.insert(QStringLiteral("../evil.txt"), file(ids.value(QStringLiteral("tree")), QStringLiteral("../evil.txt"), QStringLiteral("e")));
    // A folder of demo's shared with multi (103), and a circle of demo and multi.
    ids.insert(QStringLiteral("shared"), folder(root, QStringLiteral("共享")));
    ids.insert(QStringLiteral("sharedSub"), folder(ids.value(QStringLiteral("shared")), QStringLiteral("in")));
    const QVariantMap share{{"folder_id", ids.value(QStringLiteral("shared"))}, {"user_id", QString::fromLatin1(MultiUserIdMain)}};
    // Sharing returns no id, so its failure would not show in the map and has to be checked on its
    // own.
    if (_server.admin(QStringLiteral("share"), share).value(QStringLiteral("result")).toInt() != 200)
        return false;
    // One call yields two ids: the circle itself and the root folder that came with it. The later
    // folder hangs under the second, not the first.
    const QVariantMap circle = _server.admin(
        QStringLiteral("circle"), {{"name", QStringLiteral("项目圈")},
                                   {"members", QVariantList{QString::fromLatin1(DemoUserId), QString::fromLatin1(MultiUserIdMain)}}});
    ids.insert(QStringLiteral("circle"), circle.value(QStringLiteral("circle_id")).toString());
    ids.insert(QStringLiteral("circleRoot"), circle.value(QStringLiteral("folder_id")).toString());
    ids.insert(QStringLiteral("circleFolder"), folder(ids.value(QStringLiteral("circleRoot")), QStringLiteral("圈子资料")));
    ids.insert(QStringLiteral("circleFile"), file(ids.value(QStringLiteral("circleFolder")), QStringLiteral("c.txt"), QStringLiteral("circle")));
    // Placed one level below the shared folder and not directly in it, so that downloading it
    // tests whether a share reaches down the tree.
    ids.insert(QStringLiteral("sharedFile"), file(ids.value(QStringLiteral("sharedSub")), QStringLiteral("s.txt"), QStringLiteral("shared")));
    for (auto id = ids.cbegin(); id != ids.cend(); ++id) {
        if (id.value().toLongLong() <= 0) {
            qWarning() << "not seeded:" << id.key();
            return false;
        }
    }
    // Stored only when every id is good. After a failure the map stays empty and the next caller
    // tries again instead of working with half of the folders.
    _listingIds = ids;
    return true;
}

// The whole tree of a folder: the folder first, each folder after its parent, every file
// below it with its extension apart, and names as stored (a client refuses the bad ones).
void TestDevServer::folderListingTree()
{
    QVERIFY(seedListingFolders());
    const QMap<QString, QString> &ids = _listingIds;
    const QString path = QStringLiteral("/pda/101/folder/%1?share_user_id=101").arg(ids.value(QStringLiteral("tree")));
    const QVariantMap info = signedCall("GET", path, DemoUser).json().value(QStringLiteral("folder_info")).toMap();
    const QVariantList folders = info.value(QStringLiteral("folder")).toList();
    QStringList seen;
    for (const QVariant &entry : folders) {
        const QVariantMap folder = entry.toMap();
        const QString parent = folder.value(QStringLiteral("parent_folder_id")).toString();
        // The first entry is exempt, since its parent lies outside the listing. For every other
        // one the parent must already have been seen, which lets a reader build the tree in a
        // single pass.
        QVERIFY(seen.isEmpty() || seen.contains(parent));
        QVERIFY(QDateTime::fromString(folder.value(QStringLiteral("created_timestamp")).toString(), Qt::ISODate).isValid());
        seen.append(folder.value(QStringLiteral("folder_id")).toString());
    }
    // value(0) returns an empty string for an empty list, so a refused listing fails here and does
    // not reach the call to first() below.
    QCOMPARE(seen.value(0), ids.value(QStringLiteral("tree")));
    QCOMPARE(folders.first().toMap().value(QStringLiteral("parent_folder_id")).toString(),
             QString::number(syncDiskId(QString::fromLatin1(DemoUser))));
    QCOMPARE(QSet<QString>(seen.begin(), seen.end()),
             (QSet<QString>{ids.value(QStringLiteral("tree")), ids.value(QStringLiteral("sub")),
                            ids.value(QStringLiteral("deep")), ids.value(QStringLiteral("empty")),
                            ids.value(QStringLiteral("dotdot"))}));

    // file id -> (parent, name, extension, size)
    QMap<QString, QStringList> files;
    for (const QVariant &entry : info.value(QStringLiteral("file")).toList()) {
        const QVariantMap file = entry.toMap();
        // The files were stored once and not changed, so each is still at version 1.
        QCOMPARE(file.value(QStringLiteral("file_version")).toInt(), 1);
        files.insert(file.value(QStringLiteral("file_id")).toString(),
                     {file.value(QStringLiteral("parent_folder_id")).toString(), file.value(QStringLiteral("name")).toString(),
                      file.value(QStringLiteral("ext_type")).toString(), file.value(QStringLiteral("size")).toString()});
    }
    // The extension is what follows the last dot: "a.tar.gz" gives "a.tar" and "gz". A dot at the
    // very start does not count, so ".hidden" keeps its name and has no extension. The last column
    // is the size in bytes, as text.
    const QMap<QString, QStringList> expected{
        {ids.value(QStringLiteral("a.tar.gz")), {ids.value(QStringLiteral("deep")), QStringLiteral("a.tar"), QStringLiteral("gz"), QStringLiteral("2")}},
        {ids.value(QStringLiteral("noext")), {ids.value(QStringLiteral("sub")), QStringLiteral("noext"), QString(), QStringLiteral("0")}},
        {ids.value(QStringLiteral(".hidden")), {ids.value(QStringLiteral("tree")), QStringLiteral(".hidden"), QString(), QStringLiteral("1")}},
        {ids.value(QStringLiteral("../evil.txt")), {ids.value(QStringLiteral("tree")), QStringLiteral("../evil"), QStringLiteral("txt"), QStringLiteral("1")}}};
    QCOMPARE(files, expected);
}

void TestDevServer::folderListingAccess_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("path"); // {role} is replaced by the seeded id
    QTest::addColumn<int>("result");

    const QString demo = QString::fromLatin1(DemoUser);
    const QString colleague = QString::fromLatin1(ColleagueUser);
    const QString multi = QString::fromLatin1(MultiUser);
    QTest::newRow("own, named") << demo << "/pda/101/folder/{tree}?share_user_id=101" << 200;
    // Leaving out the owner means the caller's own folder, so this is the same request as the row
    // above.
    QTest::newRow("own, unnamed") << demo << "/pda/101/folder/{tree}" << 200;
    QTest::newRow("another's, not shared") << colleague << "/pda/102/folder/{tree}?share_user_id=101" << 601;
    // The owner in the query is a claim, checked against the folder. Naming oneself as owner does
    // not open a folder that belongs to 101.
    QTest::newRow("another's, claimed as own") << colleague << "/pda/102/folder/{tree}?share_user_id=102" << 601;
    QTest::newRow("shared with the caller") << multi << "/pda/103/folder/{shared}?share_user_id=101" << 200;
    QTest::newRow("below a shared folder") << multi << "/pda/103/folder/{sharedSub}?share_user_id=101" << 200;
    // The share is real and the row above it is served. Only the owner is named wrongly, and that
    // alone leads to the refusal.
    QTest::newRow("shared, owner misnamed") << multi << "/pda/103/folder/{shared}?share_user_id=103" << 601;
    QTest::newRow("shared with another") << colleague << "/pda/102/folder/{shared}?share_user_id=101" << 601;
    QTest::newRow("circle, member") << multi << "/pda/103/circle/{circle}/folder/{circleFolder}/download" << 200;
    // A non-member of an existing circle gets 4003; a circle that does not exist gives 4004, three
    // rows below. Folders make no such difference: missing and forbidden are both 601.
    QTest::newRow("circle, non-member") << colleague << "/pda/102/circle/{circle}/folder/{circleFolder}/download" << 4003;
    // demo is a member of the circle and could read this folder by the circle path. Each path
    // serves its own kind of folder only, and the next row shows the same in the other direction.
    QTest::newRow("circle folder on the user path") << demo << "/pda/101/folder/{circleFolder}?share_user_id=101" << 601;
    QTest::newRow("own folder on the circle path") << demo << "/pda/101/circle/{circle}/folder/{tree}/download" << 601;
    QTest::newRow("no such circle") << demo << "/pda/101/circle/99999/folder/{circleFolder}/download" << 4004;
    QTest::newRow("no such folder") << demo << "/pda/101/folder/99999?share_user_id=101" << 601;
    // Downloading what a listing offers follows the same rule.
    const QString circleDownload = QStringLiteral("/get_download_info?type=2&is_finished=0&file_version=0&circle_id={circle}");
    QTest::newRow("circle file, member") << multi << "/pda/103/fcommon/{circleFile}" + circleDownload << 200;
    QTest::newRow("circle file, non-member") << colleague << "/pda/102/fcommon/{circleFile}" + circleDownload << 402;
    // multi may read the file through its own circle, but names another one here. Downloads are
    // refused with 402, where listings use 601 or 4003.
    QTest::newRow("circle file, other circle") << multi << "/pda/103/fcommon/{circleFile}/get_download_info?type=2&is_finished=0&circle_id=99999" << 402;
    QTest::newRow("shared file, recipient") << multi << "/pda/103/fcommon/{sharedFile}/get_download_info?type=1&is_finished=0" << 200;
    QTest::newRow("shared file, another") << colleague << "/pda/102/fcommon/{sharedFile}/get_download_info?type=1&is_finished=0" << 402;
}

// Who may list and download what: the owner, a user a folder (or one above it) is shared
// with, and the members of a circle; everybody else sees no folder and gets no file.
void TestDevServer::folderListingAccess()
{
    QFETCH(QString, user);
    QFETCH(QString, path);
    QFETCH(int, result);
    QVERIFY(seedListingFolders());
    // Replaces the role together with its braces. Without them, "shared" would also match inside
    // "sharedSub" and "sharedFile" and break those paths.
    for (auto id = _listingIds.cbegin(); id != _listingIds.cend(); ++id)
        path.replace(QLatin1Char('{') + id.key() + QLatin1Char('}'), id.value());
    const QVariantMap reply = signedCall("GET", path, user).json();
    QCOMPARE(reply.value(QStringLiteral("result")).toInt(), result);
    const QVariantList folders = reply.value(QStringLiteral("folder_info")).toMap().value(QStringLiteral("folder")).toList();
    // The rows mix listings and downloads, so either kind of content counts as served. The
    // comparison below works both ways: a success must deliver something, and a refusal must not
    // carry content beside its error number.
    const bool served = !folders.isEmpty() || reply.contains(QStringLiteral("download_url"));
    QCOMPARE(served, result == 200);
}

void TestDevServer::injectedReplies_data()
{
    QTest::addColumn<QVariantMap>("fault");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("result");           // -1: the body is not JSON
    QTest::addColumn<bool>("transportError");
    QTest::addColumn<bool>("onceOnly");

    const QString card = QStringLiteral("/pda/101/contact/101");
    // With "times" set to 1 the fault is used up by the first call. The rows without it answer the
    // same way until fault/clear.
    QTest::newRow("4005 once") << QVariantMap{{"path", card}, {"result", 4005}, {"times", 1}} << card << 4005 << false
                               << true;
    QTest::newRow("4009") << QVariantMap{{"path", card}, {"result", 4009}} << card << 4009 << false << false;
    // 777 stands for any number: the server passes on what the fault says and does not restrict it
    // to results of its own.
    QTest::newRow("any code") << QVariantMap{{"path", card}, {"result", 777}} << card << 777 << false << false;
    // A field given as null takes that field out of the reply. injectedReplies() adds a message to
    // each fault, and this row checks that the null wins over it.
    QTest::newRow("success without a message")
        << QVariantMap{{"path", card}, {"result", 200}, {"fields", QVariantMap{{"message", QVariant()}}}} << card << 200
        << false << false;
    // A star at the end matches by prefix, so the sign-in path is hit although the fault does not
    // name it.
    QTest::newRow("prefix") << QVariantMap{{"path", QStringLiteral("/pda/*")}, {"result", 4005}} << kUserInfo << 4005
                            << false << false;
    // The fault is limited to PUT while the test sends GET, so the normal answer of 200 is
    // expected with the fault in place.
    QTest::newRow("other method untouched") << QVariantMap{{"path", card}, {"method", "PUT"}, {"result", 4005}} << card
                                            << 200 << false << false;
    QTest::newRow("non-JSON body") << QVariantMap{{"path", card}, {"non_json", true}} << card << -1 << false << false;
    QTest::newRow("dropped mid-reply") << QVariantMap{{"path", card}, {"drop", true}} << card << -1 << true << false;
}

void TestDevServer::injectedReplies()
{
    QFETCH(QVariantMap, fault);
    QFETCH(QString, path);
    QFETCH(int, result);
    QFETCH(bool, transportError);
    QFETCH(bool, onceOnly);
    // A text the server would not produce on its own. Finding it in the reply shows that the
    // number came from the fault and not from a real refusal with the same result.
    fault.insert(QStringLiteral("message"), QStringLiteral("injected"));
    QCOMPARE(_server.admin(QStringLiteral("fault"), fault).value(QStringLiteral("result")).toInt(), 200);

    const DevHttpReply reply = signedCall("GET", path, DemoUser);
    if (transportError) {
        // Read on the wire: Qt takes a close that comes together with the last bytes for the
        // end of the body now and then, and reports no error.
        const QNetworkRequest request = _server.signedRequest(path, DemoUser, QString::fromLatin1(Password));
        QTcpSocket wire;
        // The request is repeated by hand on a plain socket, as the fault is still in force for a
        // second call.
        wire.connectToHost(request.url().host(), quint16(request.url().port()));
        QVERIFY(wire.waitForConnected(10000));
        // Removing scheme and authority leaves path and query, the form the request line needs.
        // The Host header takes the authority, port included. The signed headers follow in the
        // loop, and the additional empty line ends the head; without it the server would go on
        // waiting.
        QByteArray out = "GET " + request.url().toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority)
            + " HTTP/1.1\r\nHost: " + request.url().authority().toLatin1() + "\r\n";
        for (const QByteArray &name : request.rawHeaderList())
            out += name + ": " + request.rawHeader(name) + "\r\n";
        wire.write(out + "\r\n");
        QByteArray received;
        // Reads until the server closes, or until nothing has come for 15 seconds. The read after
        // the loop collects bytes that arrived together with the close, when the state had already
        // changed and the loop body no longer ran.
        while (wire.state() == QAbstractSocket::ConnectedState && wire.waitForReadyRead(15000))
            received += wire.readAll();
        received += wire.readAll();
        // Closed, with less of the body than its announced length.
        QCOMPARE(wire.state(), QAbstractSocket::UnconnectedState);
        const int headerEnd = received.indexOf("\r\n\r\n");
        QVERIFY(headerEnd > 0);
        const QRegularExpression lengthHeader(QStringLiteral("\\r\\ncontent-length:\\s*(\\d+)"),
                                              QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch length = lengthHeader.match(QString::fromLatin1(received.left(headerEnd)));
        QVERIFY(length.hasMatch());
        // headerEnd points at the blank line, whose four characters belong to the head, so the
        // body starts at headerEnd + 4. If the header announces 500 bytes and 200 came after that
        // point, 200 < 500 holds and the reply was cut short.
        QVERIFY(received.size() - (headerEnd + 4) < length.captured(1).toLongLong());
    } else {
        QCOMPARE(reply.error, QNetworkReply::NoError);
    }
    QCOMPARE(reply.result(), result);
    // Rows with 200 have no injected message to compare, and -1 means there is no JSON to read one
    // from.
    if (result >= 400)
        QCOMPARE(reply.json().value(QStringLiteral("message")).toString(), QStringLiteral("injected"));
    if (fault.value(QStringLiteral("fields")).toMap().contains(QStringLiteral("message")))
        QVERIFY(!reply.json().contains(QStringLiteral("message")));
    // Nothing is injected into the admin path itself.
    QCOMPARE(_server.admin(QStringLiteral("login_log"), {{"user_id", DemoUserId}}).value("result").toInt(), 200);

    // Asked before the faults are cleared, because only then does a 200 show that a one-time fault
    // ended by itself.
    const int next = signedCall("GET", path, DemoUser).result();
    if (onceOnly)
        QCOMPARE(next, 200);
    _server.admin(QStringLiteral("fault/clear"));
    const DevHttpReply healthy = signedCall("GET", path, DemoUser);
    QCOMPARE(healthy.result(), 200);
    // The healthy reply gives the full length, so this confirms that the client too received only
    // part of the body.
    if (transportError)
        QVERIFY(reply.body.size() < healthy.body.size());
}

void TestDevServer::delayHoldsOnlyItsPath()
{
    QCOMPARE(_server.admin(QStringLiteral("fault"), {{"path", QStringLiteral("/pda/software")}, {"delay_ms", 3000}})
                 .value(QStringLiteral("result"))
                 .toInt(),
             200);
    // Sent without waiting, unlike the calls through send(). The spy is attached before the event
    // loop runs again, so the end of the request cannot be missed.
    QNetworkReply *delayed = _server.networkAccessManager()->get(_server.request(QStringLiteral("/pda/software")));
    QSignalSpy finished(delayed, &QNetworkReply::finished);

    // Other paths answer while the delayed one is held.
    QCOMPARE(signedCall("GET", kUserInfo, DemoUser).result(), 200);
    // Checks that the delay was really in effect during the call above. It relies on that signed
    // call taking less than the 3000 ms of the delay.
    QVERIFY(!delayed->isFinished());

    QVERIFY(finished.wait(15000));
    QCOMPARE(delayed->error(), QNetworkReply::NoError);
    QCOMPARE(gAppJsonParse(delayed->readAll()).toMap().value(QStringLiteral("result")).toInt(), 200);
    delayed->deleteLater();
}

void TestDevServer::takeDownAndComeBack()
{
    QCOMPARE(_server.admin(QStringLiteral("down"), {{"seconds", 2}}).value(QStringLiteral("result")).toInt(), 200);
    const QNetworkRequest probe = _server.request(QStringLiteral("/"));
    // Polled, because the server still has to answer the "down" call and closes its listener only
    // around that time. The probe needs no signature. Its own limit of 1000 ms keeps a single
    // hanging attempt from using up the whole wait.
    QVERIFY(QTest::qWaitFor([&] { return _server.send(probe, "GET", {}, 1000).error == QNetworkReply::ConnectionRefusedError; },
                            5000));
    // The server is to be away for 2 seconds; the 15 allowed here leave room for a slow machine.
    // The signed call afterwards shows that accounts and sign-in work again and not just the plain
    // root path.
    QVERIFY(QTest::qWaitFor([&] { return _server.send(probe, "GET", {}, 1000).result() == 200; }, 15000));
    QCOMPARE(signedCall("GET", kUserInfo, DemoUser).result(), 200);
}

void TestDevServer::adminCallsChecked_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QByteArray>("contentType"); // empty: no such header
    QTest::addColumn<QByteArray>("origin");      // empty: no such header
    QTest::addColumn<int>("result");

    const QByteArray json = "application/json";
    const QString loopback = QStringLiteral("127.0.0.1");
    const QString outside = QStringLiteral("192.0.2.7");
    const QString loginLog = QStringLiteral("/admin/login_log");
    QTest::newRow("loopback") << loginLog << loopback << json << QByteArray() << 200;
    QTest::newRow("loopback, IPv6") << loginLog << QStringLiteral("::1") << json << QByteArray() << 200;
    QTest::newRow("json with charset, any case") << loginLog << loopback << QByteArray("Application/JSON; charset=utf-8")
                                                 << QByteArray() << 200;
    QTest::newRow("outside") << loginLog << outside << json << QByteArray() << 4003;
    // The path is normalised before it is judged. If the check compared the raw text with
    // "/admin", the second slash would get a caller past it.
    QTest::newRow("outside, doubled slash") << QStringLiteral("//admin/login_log") << outside << json << QByteArray()
                                            << 4003;
    QTest::newRow("outside, doubled slash, fault") << QStringLiteral("//admin/fault") << outside << json
                                                   << QByteArray() << 4003;
    // No such admin call exists, yet the answer is 4003 and not 4004: the caller is checked before
    // the route is looked up.
    QTest::newRow("outside, unknown admin path") << QStringLiteral("/admin/nothing") << outside << json
                                                 << QByteArray() << 4003;
    // What a web page in a local browser can make it send without a pre-flight.
    QTest::newRow("form") << loginLog << loopback << QByteArray("application/x-www-form-urlencoded") << QByteArray()
                          << 4003;
    QTest::newRow("multipart") << loginLog << loopback << QByteArray("multipart/form-data; boundary=x")
                               << QByteArray() << 4003;
    QTest::newRow("text/plain") << loginLog << loopback << QByteArray("text/plain") << QByteArray() << 4003;
    // The type is the part before the semicolon. Searching the whole header for "application/json"
    // would wrongly accept this one.
    QTest::newRow("text/plain naming json") << loginLog << loopback << QByteArray("text/plain; application/json")
                                            << QByteArray() << 4003;
    QTest::newRow("no content type") << loginLog << loopback << QByteArray() << QByteArray() << 4003;
    QTest::newRow("doubled slash, text/plain") << QStringLiteral("//admin/fault") << loopback
                                               << QByteArray("text/plain") << QByteArray() << 4003;
    // A page that got a browser to send JSON (after a pre-flight the server never allows).
    QTest::newRow("Origin") << loginLog << loopback << json << QByteArray("http://evil.example") << 4003;
    // Any Origin header leads to a refusal, the literal text "null" included, which browsers send
    // for pages without an origin of their own.
    QTest::newRow("Origin null") << QStringLiteral("/admin/fault") << loopback << json << QByteArray("null") << 4003;
}

// The admin path answers programs on loopback only: not other machines however the path is
// spelled, and not web pages open in a local browser (a form or text body, or an "Origin").
// A refusal is HTTP 403 with a JSON error, and the call does nothing.
void TestDevServer::adminCallsChecked()
{
    QFETCH(QString, path);
    QFETCH(QString, caller);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, origin);
    QFETCH(int, result);
    // Declared before the server so that it is destroyed after it; the folder must not vanish
    // while the server still has files open in it.
    QTemporaryDir dataDir;
    const std::unique_ptr<DevServer> server = openInProcess(dataDir);
    QVERIFY(server);

    DevRequest request;
    request.method = "POST";
    request.path = path;
    // One body for all rows: login_log reads the user id, and the fault call reads path and
    // result. If a refused fault call took effect after all, "/" would answer 4005, which the
    // probe at the end would catch.
    request.body = R"({"user_id": "101", "path": "/", "result": 4005})";
    // The reason this test calls handle() directly: the caller's address can be set to any value,
    // which a real connection from this machine does not allow.
    request.remoteAddress = caller;
    if (!contentType.isEmpty())
        request.headers.insert("content-type", contentType);
    if (!origin.isEmpty())
        request.headers.insert("origin", origin);
    const DevResponse response = server->handle(request);
    // Refusals on the admin path show in the HTTP status as well, unlike those of the client's
    // calls, which stay at 200.
    QCOMPARE(response.httpStatus(), result == 200 ? 200 : 403);
    const QVariantMap reply = gAppJsonParse(response.body()).toMap();
    QCOMPARE(reply.value(QStringLiteral("result")).toInt(), result);
    if (result != 200)
        QVERIFY(!reply.value(QStringLiteral("message")).toString().isEmpty());

    // A refused fault call put no fault on "/".
    DevRequest probe;
    probe.method = "GET";
    probe.path = QStringLiteral("/");
    probe.remoteAddress = QStringLiteral("127.0.0.1");
    QCOMPARE(gAppJsonParse(server->handle(probe).body()).toMap().value(QStringLiteral("result")).toInt(), 200);
}

void TestDevServer::adminRefusalOverTheWire_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("the test client's call") << QByteArray("application/json") << QByteArray() << true;
    QTest::newRow("form content type") << QByteArray("application/x-www-form-urlencoded") << QByteArray() << false;
    QTest::newRow("Origin header") << QByteArray("application/json") << QByteArray("http://localhost:8000") << false;
}

// The same check on the listener: the client sees HTTP 403 and the fault is not installed.
void TestDevServer::adminRefusalOverTheWire()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, origin);
    QFETCH(bool, accepted);
    QNetworkRequest request = _server.adminRequest(QStringLiteral("fault"));
    // Replaces the type that adminRequest() sets, so that the row decides what goes over the wire.
    // The row with the normal type shows that the request is otherwise acceptable.
    request.setRawHeader("Content-Type", contentType);
    if (!origin.isEmpty())
        request.setRawHeader("Origin", origin);
    const DevHttpReply reply = _server.send(request, "POST", R"({"path": "/pda/userinfo", "result": 4005})");
    QCOMPARE(reply.httpStatus, accepted ? 200 : 403);
    QCOMPARE(reply.result(), accepted ? 200 : 4003);
    // The effect is checked and not only the reply: after an accepted call the fault answers 4005
    // at sign-in, after a refused one sign-in works as usual.
    QCOMPARE(signedCall("GET", kUserInfo, DemoUser).result(), accepted ? 4005 : 200);
}

// Per verb and route, what the server answered since the reset: repeated calls, faulted
// calls and refused calls count; admin calls and paths without a route do not.
void TestDevServer::requestCountsPerRoute()
{
    // Earlier tests have called many routes, so the exact comparison below works only from a fresh
    // start.
    QVERIFY(_server.resetRequestCounts());
    QVERIFY(_server.requestCounts().isEmpty());
    QCOMPARE(signedCall("GET", kUserInfo, DemoUser).result(), 200);
    QCOMPARE(signedCall("GET", kUserInfo, DemoUser).result(), 200);
    QCOMPARE(signedCall("GET", QStringLiteral("/pda/101/contact/101"), DemoUser).result(), 200);
    QCOMPARE(signedCall("GET", QStringLiteral("/pda/101/contact/102"), DemoUser).result(), 200);
    QCOMPARE(_server.send(_server.request(QStringLiteral("/pda/101/contact/101"))).result(), 4001); // unsigned
    QCOMPARE(_server.admin(QStringLiteral("fault"), {{"path", "/pda/software"}, {"result", 5000}, {"times", 1}})
                 .value(QStringLiteral("result"))
                 .toInt(),
             200);
    QCOMPARE(_server.send(_server.request(QStringLiteral("/pda/software"))).result(), 5000);
    // Answered with 4004, but there is no route to count it under, so it does not appear in the
    // expected map.
    QCOMPARE(_server.send(_server.request(QStringLiteral("/no/such/route"))).result(), 4004);

    // Calls are grouped by route pattern and not by path. The cards of 101 and 102 and the
    // unsigned attempt make 2 + 1 = 3 for one entry. The faulted call still counts, while the
    // admin call that set the fault is absent.
    const QVariantMap expected{{QStringLiteral("GET /pda/userinfo"), 2},
                               {QStringLiteral("GET /pda/{uid}/contact/{id}"), 3},
                               {QStringLiteral("GET /pda/software"), 1}};
    QCOMPARE(_server.requestCounts(), expected);
    QCOMPARE(_server.requestCount(QStringLiteral("GET /pda/userinfo")), 2);
    QCOMPARE(_server.requestCount(QStringLiteral("PUT /pda/{uid}/userinfo")), 0);
    // What each asked for, in the order asked, parameters by name.
    QCOMPARE(signedCall("GET", QStringLiteral("/pda/101/photo/download?type=1&obj_id=102&p=a%20b&size=30X30"), DemoUser).httpStatus, 200);
    QCOMPARE(signedCall("GET", QStringLiteral("/pda/101/photo/download?obj_id=101&type=1"), DemoUser).httpStatus, 200);
    // Parameters are sorted by name and decoded, so "type=1&obj_id=102&p=a%20b&size=30X30" becomes
    // "obj_id=102&p=a b&size=30X30&type=1". The comparison then does not depend on the order a
    // client writes them in, but the calls themselves stay in the order they came.
    QCOMPARE(_server.requestQueries(QStringLiteral("GET /pda/{uid}/photo/download")),
             (QStringList{"obj_id=102&p=a b&size=30X30&type=1", "obj_id=101&type=1"}));
    // One entry per call, even without parameters: two sign-ins give two empty strings, which
    // keeps the list as long as the count.
    QCOMPARE(_server.requestQueries(QStringLiteral("GET /pda/userinfo")), (QStringList{"", ""}));

    QVERIFY(_server.resetRequestCounts());
    QVERIFY(_server.requestCounts().isEmpty());
    QVERIFY(_server.requestQueries(QStringLiteral("GET /pda/{uid}/photo/download")).isEmpty());
}

// An admin "down" call that is still being answered when the server shuts down must not
// leave a thread behind that ends the process when the listener is destroyed.
void TestDevServer::takeDownDuringShutdown()
{
    QTemporaryDir dataDir;
    const std::unique_ptr<DevServer> server = openInProcess(dataDir);
    QVERIFY(server);
    {
        // Port 0 lets the system pick a free one, so this does not collide with the shared server.
        // The inner block makes the listener's destructor run here, before the last check, and
        // while the server it refers to still exists.
        DevHttpServer listener(*server, QStringLiteral("127.0.0.1"), 0);
        // The order is the point of the test: the request to go down arrives when the shutdown has
        // already begun.
        listener.shutdown();
        listener.takeDown(1);
    }
    QVERIFY(true); // reached only when the destructor did not abort
}

void TestDevServer::literalSegmentBeatsPlaceholder_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected"); // the pattern that answers, empty for none
    QTest::addColumn<QString>("params");

    const QString card = QStringLiteral("/pda/{uid}/contact/{id}");
    const QString search = QStringLiteral("/pda/{uid}/contact/search");
    QTest::newRow("literal") << card << search << "/pda/101/contact/search" << search << "uid=101";
    QTest::newRow("placeholder for the rest") << card << search << "/pda/101/contact/102" << card << "id=102 uid=101";
    // Both patterns fit "/a/b/c". They first differ at the second segment, where one has the
    // literal "b" and the other a placeholder, so the literal wins there. The third segment, where
    // it is the other way round, is no longer looked at; the result is y=c.
    QTest::newRow("first differing segment decides")
        << "/a/{x}/c" << "/a/b/{y}" << "/a/b/c" << "/a/b/{y}" << "y=c";
    // The longer pattern has five segments and the path four, so it does not fit at all. Its
    // literal "search" must not keep the placeholder from taking that word as an id.
    QTest::newRow("other lengths do not compete")
        << card << "/pda/{uid}/contact/search/all" << "/pda/101/contact/search" << card << "id=search uid=101";
    QTest::newRow("no route") << card << search << "/pda/101/contact" << QString() << QString();
}

// Subsystems add their routes in any order; a later literal route is never caught by an
// earlier placeholder, nor the other way round.
void TestDevServer::literalSegmentBeatsPlaceholder()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QFETCH(QString, params);
    // Runs the same check with the patterns added in both orders. A router that simply took the
    // first match would pass one of them and fail the other. Each round uses a new router, so no
    // routes are left from the one before.
    for (const QStringList &order : {QStringList{first, second}, QStringList{second, first}}) {
        DevRouter router;
        for (const QString &pattern : order)
            router.add("GET", pattern, DevAccess::Public, [](DevCall &) {});
        QMap<QString, QString> found;
        const DevRouter::Route *route = router.match("GET", path, &found);
        // match() gives null when nothing fits, and that is compared as an empty pattern, the
        // value the "no route" row expects.
        QCOMPARE(route ? route->pattern : QString(), expected);
        // QMap iterates by key, so the pairs come out sorted whatever their order in the path:
        // "id=102 uid=101" although uid comes first there.
        QStringList pairs;
        for (auto it = found.cbegin(); it != found.cend(); ++it)
            pairs << it.key() + QLatin1Char('=') + it.value();
        QCOMPARE(pairs.join(QLatin1Char(' ')), params);
        // The verb is part of the match, so a route added for GET does not answer POST. The null
        // shows that a caller who needs no parameters may leave them out.
        QVERIFY(!router.match("POST", path, nullptr));
    }
}

void TestDevServer::uploadSizeLimit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("result");
    const qint64 limit = DevServerConfig::DefaultMaxFileSize;
    // 2^50 is far beyond the range of a 32-bit int, so the size has to be handled as a 64-bit
    // number throughout. The next two rows fix the exact edge: the limit itself is still allowed.
    QTest::newRow("2^50 bytes") << (qint64(1) << 50) << 4000;
    QTest::newRow("one byte over the limit") << limit + 1 << 4000;
    QTest::newRow("at the limit") << limit << 200;
}

// An upload announced above the limit is refused at once (it used to list every block of
// the size under the server's lock) and leaves neither a file nor an upload record behind.
void TestDevServer::uploadSizeLimit()
{
    QFETCH(qint64, size);
    QFETCH(int, result);
    // The size is part of the name, which gives each row its own file. The accepted row therefore
    // cannot leave behind a file that a refused row would then find.
    const QString name = QStringLiteral("huge-%1.bin").arg(size);
    // A hash of the name and not of any content, since no content is sent. It only has to be well
    // formed and the same here and in the lookup below.
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5).toHex());
    const DevHttpReply reply =
        signedCall("GET",
                   QStringLiteral("/pda/%1/fcommon/-1/get_super_file_blocks?file_name=%2&file_size=%3&upload_type=1"
                                  "&type=0&folder_id=&file_md5=%4&file_version=0")
                       .arg(QString::fromLatin1(DemoUserId), name)
                       .arg(size)
                       .arg(md5),
                   QString::fromLatin1(DemoUser));
    QCOMPARE(reply.result(), result);
    // The division rounds down, so it equals the number of blocks only as long as the limit is a
    // whole multiple of the block size. A limit that is not would need one more, shorter block.
    if (result == 200)
        QCOMPARE(reply.json().value(QStringLiteral("blocks")).toList().size(), int(size / DevServerConfig::BlockSize));

    // Opens the running server's database directly, because a refusal in the reply does not prove
    // that nothing was stored. File and upload record must both exist after a success and both be
    // absent after a refusal.
    DevServerStore store;
    QVERIFY(store.open(QDir(_server.dataDir()).filePath(QStringLiteral("devserver.db"))));
    const DevFile file = store.fileInFolder(syncDiskId(QString::fromLatin1(DemoUser)), name);
    QCOMPARE(file.isValid(), result == 200);
    QCOMPARE(store.findUpload(QByteArray(DemoUserId).toLongLong(), file.id, md5, size).isValid(), result == 200);
}

void TestDevServer::requestBodyLimit_data()
{
    QTest::addColumn<bool>("admin");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("result");
    const qint64 limit = DevServerConfig::DefaultMaxBody;
    QTest::newRow("at the limit") << false << limit << 200;
    QTest::newRow("one byte over") << false << limit + 1 << 4000;
    QTest::newRow("blocks over") << false << 4 * limit << 4000;
    // The admin path sets up tests with whole files, within a limit of its own.
    QTest::newRow("admin call above the client's limit") << true << 2 * limit << 200;
    QTest::newRow("admin call over its limit") << true << DevServerConfig::DefaultMaxAdminBody + 1 << 4000;
}

// A body above the limit is refused and never reaches its endpoint (bodies of any size used
// to be read whole and accepted).
void TestDevServer::requestBodyLimit()
{
    QFETCH(bool, admin);
    QFETCH(qint64, size);
    QFETCH(int, result);
    // Reads the log through the admin path. Its length serves as evidence of whether a login call
    // reached its endpoint, and reading it adds no entry.
    const auto loginLogSize = [this] {
        return _server.admin(QStringLiteral("login_log"), {{QStringLiteral("user_id"), DemoUserId}})
            .value(QStringLiteral("entries"))
            .toList()
            .size();
    };
    const int logged = loginLogSize();
    const QByteArray head = admin ? QByteArray(R"({"user_id":"101","pad":")") : QByteArray(R"({"company_id":"1","pad":")");
    const QByteArray tail = "\"}";
    // Fills the body to exactly the wanted size with valid JSON, so that size is the only possible
    // reason for a refusal. For a size of 100, the client's head takes 25 characters and the tail
    // 2, which leaves 73 for the padding.
    const QByteArray body = head + QByteArray(int(size) - head.size() - tail.size(), 'x') + tail;
    QCOMPARE(body.size(), int(size));
    const DevHttpReply reply = admin ? _server.send(_server.adminRequest(QStringLiteral("login_log")), "POST", body)
                                     : signedCall("PUT", QStringLiteral("/pda/101/userinfo"), DemoUser, body);
    QCOMPARE(reply.result(), result);
    // Only an accepted client call adds an entry. A refused one must leave the log as it was, and
    // the admin call never adds one, since it merely reads the list.
    QCOMPARE(loginLogSize(), logged + (!admin && result == 200 ? 1 : 0));
}

void TestDevServer::passwordChangeSurvivesRestart()
{
    const QString key = QStringLiteral("TestKey-0123456789ab");
    // A server of its own, because this test needs a fixed key, stops the server and changes a
    // demo account's password, which the tests on the shared server still rely on.
    DevServerProcess server;
    QString error;
    QVERIFY2(server.start(&error, {QStringLiteral("--password-key"), key}), qPrintable(error));
    const QString oldPassword = QString::fromLatin1(Password);
    const QString newPassword = QStringLiteral("新密码-2026");
    const QString path = QStringLiteral("/pda/102/userinfo/password");
    // The new password travels encrypted under the key given here, while the request itself is
    // signed with the old one. Both calls below can use this, as the first is refused and leaves
    // the old password valid.
    auto change = [&](const QString &keyText) {
        return server.signedJson("PUT", path, {{QStringLiteral("password"), gAppDesEncrypt(newPassword, keyText)}},
                                 ColleagueUser, oldPassword);
    };
    auto signInResult = [&](const QString &user, const QString &password) {
        return server.signedJson("GET", kUserInfo, {}, user, password).value(QStringLiteral("result")).toInt();
    };

    // Encrypted under another key: refused, the old password stays.
    QCOMPARE(change(QStringLiteral("AnotherKey-0123456789")).value(QStringLiteral("result")).toInt(), 4000);
    QCOMPARE(signInResult(ColleagueUser, oldPassword), 200);

    QCOMPARE(change(key).value(QStringLiteral("result")).toInt(), 200);
    // Signed with the old password right after the change, so the new one takes effect at once and
    // replaces the old one instead of being accepted beside it.
    QCOMPARE(signInResult(ColleagueUser, oldPassword), 4005);
    QCOMPARE(signInResult(ColleagueUser, newPassword), 200);
    // No user id is given here, only a company, in contrast to authKnownAnswers. This account is
    // not part of the demo data, so it can return after the restart only from what was stored.
    const QVariantMap added = server.admin(
        QStringLiteral("account"),
        {{"username", "carol"}, {"password", "carol-pw"}, {"users", QVariantList{QVariantMap{{"company_id", "2"}}}}});
    QCOMPARE(added.value(QStringLiteral("result")).toInt(), 200);

    const quint16 port = server.port();
    server.stop();
    // Asked between stop and the next start, so it speaks of the run that just ended. A server
    // that was killed could explain lost data, and then the checks below would point to the wrong
    // cause.
    QVERIFY(server.exitedCleanly());
    QVERIFY2(server.start(&error, {QStringLiteral("--password-key"), key}), qPrintable(error));
    // The same object comes back on the same port, so addresses taken from it before the restart
    // stay valid.
    QCOMPARE(server.port(), port);

    // The sign-in checks from before the restart, repeated against the stored data. If the demo
    // had been seeded afresh, the old password would work again.
    QCOMPARE(signInResult(ColleagueUser, oldPassword), 4005);
    QCOMPARE(signInResult(ColleagueUser, newPassword), 200);
    QCOMPARE(signInResult(QStringLiteral("carol"), QStringLiteral("carol-pw")), 200);
    // The demo is seeded once: a restart neither duplicates it nor resets it.
    const QVariantList users = server.signedJson("GET", kUserInfo, {}, MultiUser, oldPassword)
                                   .value(QStringLiteral("users"))
                                   .toList();
    QCOMPARE(users.size(), 2);
}

// The server's output goes to its log, not into the test's output (ctest would wait for a
// pipe held by a server left running); a start that fails names the log and prints its tail.
void TestDevServer::failedStartKeepsItsOutputInTheLog()
{
    DevServerProcess server;
    QString error;
    // Both messages have to be announced before the start that prints them. Qt Test also fails a
    // test when an announced message never comes, so these two lines are checks as well: the exit
    // code and the tail of the log must be printed.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("exited with code 2 .*the last lines of ")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Unknown option 'no-such-option'")));
    QVERIFY(!server.start(&error, {QStringLiteral("--no-such-option")}));
    // The caller learns from the error text where to look, and the file must still be there after
    // the failed start, as the lines below open it.
    QVERIFY2(error.contains(server.logPath()), qPrintable(error));
    QFile log(server.logPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("Unknown option 'no-such-option'"));
}

void TestDevServer::pushReachesSubscriber()
{
    // Without a broker a publish is refused, not pretended.
    QCOMPARE(_server.admin(QStringLiteral("push"), {{"user_id", DemoUserId}}).value(QStringLiteral("result")).toInt(),
             5003);

    // Started before the server, which needs the broker's address, and destroyed after it, since
    // local objects go in reverse order.
    MosquittoProcess broker;
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));
    DevServerProcess server;
    // Has to come before start(); the address is part of how the server is started.
    server.setMqttUrl(broker.url());
    QVERIFY2(server.start(&error), qPrintable(error));
    const QVariantMap login = server.signedJson("GET", kUserInfo, {}, DemoUser, Password);
    // The client is told host and port only, without the scheme that the broker's own address has.
    QCOMPARE(login.value(QStringLiteral("push_host")).toString(), QStringLiteral("127.0.0.1:%1").arg(broker.port()));

    MQTTClient subscriber = nullptr;
    QCOMPARE(MQTTClient_create(&subscriber, broker.url().toUtf8().constData(), "vek-test-subscriber",
                               MQTTCLIENT_PERSISTENCE_NONE, nullptr),
             MQTTCLIENT_SUCCESS);
    MQTTClient_connectOptions options = MQTTClient_connectOptions_initializer;
    options.cleansession = 1;
    QCOMPARE(MQTTClient_connect(subscriber, &options), MQTTCLIENT_SUCCESS);
    // The topic is the plain user id. Subscribing comes before the push, because a broker does not
    // keep an ordinary message for someone who subscribes later.
    QCOMPARE(MQTTClient_subscribe(subscriber, DemoUserId, 0), MQTTCLIENT_SUCCESS);

    QCOMPARE(server.admin(QStringLiteral("push"), {{"user_id", DemoUserId}, {"type", "5"}}).value("result").toInt(), 200);

    QByteArray topic;
    QByteArray payload;
    // Waits for at most 20 rounds of 500 ms, 10 seconds in all, and stops as soon as a message
    // with content has come.
    for (int i = 0; i < 20 && payload.isEmpty(); ++i) {
        char *topicName = nullptr;
        int topicLength = 0;
        MQTTClient_message *message = nullptr;
        // A round that merely times out also returns success, with a null message, so both
        // conditions are needed before the message is read.
        if (MQTTClient_receive(subscriber, &topicName, &topicLength, &message, 500) == MQTTCLIENT_SUCCESS && message) {
            // The library reports a length of 0 when the topic is an ordinary zero-terminated
            // string; another value means that it contains zero bytes and must be read by length.
            topic = QByteArray(topicName, topicLength > 0 ? topicLength : int(qstrlen(topicName)));
            payload = QByteArray(static_cast<const char *>(message->payload), message->payloadlen);
            // Message and topic are allocated by the library and must be released with its own
            // functions. The QByteArrays above hold copies, so they stay valid afterwards.
            MQTTClient_freeMessage(&message);
            MQTTClient_free(topicName);
        }
    }
    // Done before the checks below, because a failing check returns at once and would leave the
    // client connected and not released.
    MQTTClient_disconnect(subscriber, 1000);
    MQTTClient_destroy(&subscriber);

    QCOMPARE(topic, QByteArray(DemoUserId));
    // The client reads the kind as the fourth piece between double quotes.
    const QList<QByteArray> pieces = payload.split('"');
    // Guards at(3) and prints the whole payload when it has another form. In a text such as
    // {"type":"5"} the pieces are the brace, type, the colon and 5, so the piece with index 3
    // holds the kind.
    QVERIFY2(pieces.size() >= 4, payload.constData());
    QCOMPARE(pieces.at(3), QByteArray("5"));
}

// Runs with a QCoreApplication and no window system, so the test also works on machines without a
// display. Decoding pictures with QImage does not need one.
QTEST_GUILESS_MAIN(TestDevServer)
#include "tst_devserver.moc"
