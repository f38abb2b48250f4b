/*
 * Starts a devserver process and drives it from two sides: signed JSON calls made as a demo user
 * who manages external links, and unsigned requests to the public page at the address a link's
 * detail gives. Admin calls prepare what the signed ones cannot, such as folders, links in bulk,
 * expiry and a shifted clock. The tests share one server, and links made for user 101 pile up from
 * test to test, so checks compare counts before and after, look a link up by id, or read the tail
 * of the list. The top folder ids found at the start are needed by the tests that add files.
 */
#include "DemoAccounts.h"
#include "DevServerProcess.h"

#include <QTcpSocket>
#include <QtTest>

using namespace DemoAccounts;

namespace {

// Converts as Latin-1, so this suits ASCII names and values; the Chinese texts go through
// QStringLiteral instead.
QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// Undoes the percent-encoding that titles, notes and statuses carry in replies. The encoded form
// is plain ASCII, so toLatin1 loses nothing, and the UTF-8 step comes after the decoding because
// one Chinese character spans several %XX groups. A plus sign stays a plus sign.
QString decoded(const QVariant &percentEncoded)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(percentEncoded.toString().toLatin1()));
}

// A hex digest lets file contents be compared whole, zero bytes included, while a mismatch still
// prints as short readable text.
QByteArray md5(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

} // namespace

// External links on the devserver: what creating one refuses, the paged list and its statuses,
// new codes, extensions and deletions, and the public page that serves a link's items to
// whoever gives its code, and nothing else; wrong codes pause the link.
class TestDevServerOutChain : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void create_data();
    void create();
    void createdLinkDetail();
    void listPaging();
    void changeAndDelete();
    void publicPage_data();
    void publicPage();
    void publicPageRefusesExpiredAndDeleted();
    void wrongCodesPauseTheLink();
    void wrongCodesPauseOnlyTheGuessingAddress();
    void demoLinks();

private:
    QVariantMap call(const QByteArray &verb, const QString &path, const QVariantMap &body = {},
                     const QString &user = QStringLiteral("demo"));
    QString topFolder(const QString &user, const QString &userId);
    int linkCount(const QString &userId);
    // demo's link over those items; its id.
    QString createLink(const QString &fileIds, const QString &folderIds, int expireType = 1,
                       const QString &title = QStringLiteral("资料"));
    QVariantMap detail(const QString &id, const QString &user = QStringLiteral("demo"));
    // The status of the link as the first list page shows it.
    QString listedStatus(const QString &id, const QString &user = QStringLiteral("demo"));
    // An unsigned request to a path of the public page. Paths holding dot segments are sent as
    // written (a client library would resolve them first).
    DevHttpReply visit(const QString &path, const QByteArray &verb = "GET", const QByteArray &form = {});
    // A GET of the path written as it is, sent from that loopback address (Linux routes all of
    // 127/8 to the loopback device, so a second client address needs no setup).
    DevHttpReply rawGet(const QString &path, const QHostAddress &from = QHostAddress(QHostAddress::LocalHost));

    // One process serves the whole run, so links, files and wrong-code counts outlive the test
    // that caused them.
    DevServerProcess _server;
    // Ids of the top folders of demo (101) and lisi (102), filled by initTestCase and used
    // afterwards as parents for new files and as folders to link.
    QString _demoTop;
    QString _lisiTop;
};

// Must succeed before anything else runs: QtTest skips the test functions when initTestCase fails.
// The server has to be up before the folder ids can be asked for, and an empty id would otherwise
// surface later as puzzling refusals.
void TestDevServerOutChain::initTestCase()
{
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    _demoTop = topFolder(key("demo"), key("101"));
    _lisiTop = topFolder(key("lisi"), key("102"));
    QVERIFY(!_demoTop.isEmpty());
    QVERIFY(!_lisiTop.isEmpty());
}

// QtTest calls this before each data row too, after the _data function has run. It names user 102
// alone, so links that a _data function made for demo are still there when the rows use them.
void TestDevServerOutChain::init()
{
    // The seeded demo links stay; each test works on links of its own, listed first.
    _server.admin(key("out_chain/clear"), {{key("user_id"), 102}});
}

// Runs after a failed test as well, so a test that stopped halfway through its clock changes does
// not hand a shifted time to the next one.
void TestDevServerOutChain::cleanup()
{
    _server.admin(key("clock"), {}); // back to the system clock
    _server.printLogTailIfTestFailed();
}

// Both accounts sign with the same demo password, so the user name alone decides who is calling.
// The user id inside the path is not derived from it; callers must keep the two in step.
QVariantMap TestDevServerOutChain::call(const QByteArray &verb, const QString &path, const QVariantMap &body,
                                        const QString &user)
{
    return _server.signedJson(verb, path, body, user, QString::fromLatin1(Password));
}

// Finds the id of the top folder indirectly, as the parent_id of the first entry in the disk
// listing. Folders are tried first, then files; value(0) on an empty list gives an invalid
// variant, so a disk with neither ends in an empty string instead of an out-of-range access.
QString TestDevServerOutChain::topFolder(const QString &user, const QString &userId)
{
    const QVariantMap disk = call("GET", QStringLiteral("/pda/%1/my_disk/-1?get_sync_type=2").arg(userId), {}, user)
                                 .value(key("my_disk"))
                                 .toMap();
    for (const char *kind : {"folders", "files"}) {
        const QString top = disk.value(key(kind)).toList().value(0).toMap().value(key("parent_id")).toString();
        if (!top.isEmpty())
            return top;
    }
    return QString();
}

int TestDevServerOutChain::linkCount(const QString &userId)
{
    return _server.admin(key("out_chain/count"), {{key("user_id"), userId}}).value(key("count")).toInt();
}

// The code is fixed to abcd, which the public-page tests rely on when they build paths such as
// link + "/abcd". A refused creation shows as an empty id if the reply has no remote_id. The note
// holds Chinese text, spaces and an ampersand so that createdLinkDetail can check that they
// survive the trip.
QString TestDevServerOutChain::createLink(const QString &fileIds, const QString &folderIds, int expireType,
                                          const QString &title)
{
    const QVariantMap reply = call("POST", key("/pda/101/out_chain"),
                                   {{key("chain_title"), title},
                                    {key("file_ids"), fileIds},
                                    {key("folder_ids"), folderIds},
                                    {key("chain_code"), key("abcd")},
                                    {key("expire_type"), expireType},
                                    {key("note"), QStringLiteral("请查收 & 谢谢")}});
    return reply.value(key("remote_id")).toString();
}

// Any user other than demo is mapped to 102, so demo and lisi are the two names that work here and
// in listedStatus.
QVariantMap TestDevServerOutChain::detail(const QString &id, const QString &user)
{
    const QString uid = user == QLatin1String("demo") ? key("101") : key("102");
    return call("GET", QStringLiteral("/pda/%1/out_chain/%2/detail").arg(uid, id), {}, user);
}

// Reads one page of up to 100 links, newest first, so a freshly made link is found on it. An empty
// string means the id was not on that page, which makes a comparison with an expected status fail.
QString TestDevServerOutChain::listedStatus(const QString &id, const QString &user)
{
    const QString uid = user == QLatin1String("demo") ? key("101") : key("102");
    const QString path = QStringLiteral("/pda/%1/out_chain/list?order_id=-1&page_size=100").arg(uid);
    const QVariantList links = call("GET", path, {}, user).value(key("chain_list")).toList();
    for (const QVariant &link : links) {
        if (link.toMap().value(key("remote_id")).toString() == id)
            return decoded(link.toMap().value(key("status")));
    }
    return QString();
}

// Paths with dot segments go out through rawGet as a plain GET; verb and form are dropped on that
// branch, so such paths cannot be posted. The encoded form is recognised in lower case, "%2e".
DevHttpReply TestDevServerOutChain::visit(const QString &path, const QByteArray &verb, const QByteArray &form)
{
    if (path.contains(QLatin1String("..")) || path.contains(QLatin1String("%2e")))
        return rawGet(path);
    QNetworkRequest request(QUrl(_server.baseUrl() + path));
    // The form type is set just for requests that carry a body; "code=abcd" is sent this way.
    if (!form.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    return _server.send(request, verb, form);
}

// Speaks HTTP by hand over a blocking socket. The result holds the status and the body, but
// contentType is left unset, so callers cannot tell a file from a page by it.
DevHttpReply TestDevServerOutChain::rawGet(const QString &path, const QHostAddress &from)
{
    QTcpSocket socket;
    // Binding before connecting fixes the source address the server sees, which is what the
    // wrong-code counts go by.
    if (!socket.bind(from)) {
        qWarning() << "cannot bind to" << from << socket.errorString();
        return {};
    }
    socket.connectToHost(QHostAddress::LocalHost, _server.port());
    // QTcpSocket buffers this until the connection stands, so no separate wait is needed.
    // "Connection: close" makes the server end the stream, and that end is what tells the read
    // loop the reply is complete.
    socket.write("GET " + path.toUtf8() + " HTTP/1.1\r\nHost: " + _server.host().toUtf8()
                 + "\r\nConnection: close\r\n\r\n");
    QByteArray raw;
    // Stops when the server closes or when ten seconds pass without new data. The readAll after
    // the loop picks up bytes that arrived together with the close.
    while (socket.state() != QAbstractSocket::UnconnectedState && socket.waitForReadyRead(10000))
        raw += socket.readAll();
    raw += socket.readAll();
    DevHttpReply reply;
    // In "HTTP/1.1 200 OK" the version and the space take positions 0 to 8, so the three digits
    // start at 9. With no reply at all the text is empty and the status becomes 0, which matches
    // no expected value.
    reply.httpStatus = raw.mid(9, 3).toInt();
    reply.body = raw.mid(raw.indexOf("\r\n\r\n") + 4);
    return reply;
}

// Builds the files once, before the rows run: one of demo's, one of lisi's, and one in a circle
// that has demo as a member. The last shows that being a member is not enough to link a circle's
// file.
void TestDevServerOutChain::create_data()
{
    const QString demoFile = _server.addFileWithVersions(_demoTop, QStringLiteral("链接用.txt"), {"x"});
    const QString lisiFile = _server.addFileWithVersions(_lisiTop, QStringLiteral("lisi 的.txt"), {"y"});
    const QVariantMap circle = _server.admin(key("circle"), {{key("name"), QStringLiteral("外链圈子")},
                                                             {key("members"), QVariantList{101}}});
    const QString circleFile = _server.addFileWithVersions(circle.value(key("folder_id")).toString(),
                                                           QStringLiteral("圈子.txt"), {"z"});
    // An empty id must not reach the table: it would turn a row into the "no items" case, which
    // expects 4000 for another reason.
    QVERIFY(!demoFile.isEmpty() && !lisiFile.isEmpty() && !circleFile.isEmpty());

    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("fileIds");
    QTest::addColumn<QString>("folderIds");
    // A QVariant column, so that one row can send the type as the text "1" while the others send a
    // number.
    QTest::addColumn<QVariant>("expireType");
    QTest::addColumn<int>("result");
    // In these rows 4000 answers a malformed request (code not four lower-case letters, no items,
    // unknown expire type) and 4003 answers items the user may not link, including ids that do not
    // exist or are not numbers.
    QTest::newRow("a file of one's own") << "abcd" << demoFile << "" << QVariant(2) << 200;
    QTest::newRow("one's own folder, type as text") << "wxyz" << "" << _demoTop << QVariant("1") << 200;
    QTest::newRow("upper-case code") << "ABCD" << demoFile << "" << QVariant(1) << 4000;
    QTest::newRow("three letters") << "abc" << demoFile << "" << QVariant(1) << 4000;
    QTest::newRow("a digit") << "ab1d" << demoFile << "" << QVariant(1) << 4000;
    QTest::newRow("another user's file") << "abcd" << lisiFile << "" << QVariant(1) << 4003;
    // One foreign id among good ones refuses the whole request; the count check in create shows
    // that no link over the remaining file is made.
    QTest::newRow("another user's file among one's own")
        << "abcd" << demoFile + "," + lisiFile << "" << QVariant(1) << 4003;
    QTest::newRow("a circle's file") << "abcd" << circleFile << "" << QVariant(1) << 4003;
    QTest::newRow("another user's folder") << "abcd" << "" << _lisiTop << QVariant(1) << 4003;
    QTest::newRow("an unknown file") << "abcd" << "987654321" << "" << QVariant(1) << 4003;
    QTest::newRow("not a number") << "abcd" << "x1" << "" << QVariant(1) << 4003;
    QTest::newRow("no items") << "abcd" << "" << "" << QVariant(1) << 4000;
    QTest::newRow("expire type 3") << "abcd" << demoFile << "" << QVariant(3) << 4000;
}

// Compares the number of demo's links before and after instead of a fixed total, since seeded
// links and those of earlier rows remain. A refusal must leave the count as it was, for example 5
// stays 5, while a 200 makes it 6.
void TestDevServerOutChain::create()
{
    QFETCH(QString, code);
    QFETCH(QString, fileIds);
    QFETCH(QString, folderIds);
    QFETCH(QVariant, expireType);
    QFETCH(int, result);
    const int before = linkCount(key("101"));
    const QVariantMap reply = call("POST", key("/pda/101/out_chain"),
                                   {{key("chain_title"), QStringLiteral("标题")},
                                    {key("file_ids"), fileIds},
                                    {key("folder_ids"), folderIds},
                                    {key("chain_code"), code},
                                    {key("expire_type"), expireType},
                                    {key("note"), QString()}});
    QCOMPARE(reply.value(key("result")).toInt(), result);
    QCOMPARE(linkCount(key("101")), before + (result == 200 ? 1 : 0));
    if (result == 200)
        QVERIFY(reply.value(key("remote_id")).toLongLong() > 0);
}

// Follows one link from creation to its detail and list entry, then checks that lisi can neither
// read nor extend it. Type 2 is the thirty-day kind, hence the expected status text.
void TestDevServerOutChain::createdLinkDetail()
{
    const QString file = _server.addFileWithVersions(_demoTop, QStringLiteral("明细.txt"), {"detail"});
    const QString id = createLink(file, QString(), 2, QStringLiteral("报告 & 100%"));
    QVERIFY(!id.isEmpty());
    const QVariantMap info = detail(id).value(key("chain_info")).toMap();
    QCOMPARE(info.value(key("remote_id")).toString(), id);
    // The address must lie on this very server, port included, and end in a 16-character token.
    // Other tests take the path of this address and append the code to it.
    const QUrl url(info.value(key("chain_url")).toString());
    QCOMPARE(url.scheme() + "://" + url.authority(), _server.baseUrl());
    const QRegularExpression token(QStringLiteral("^/s/[a-z0-9]{16}$"));
    QVERIFY2(token.match(url.path()).hasMatch(), qPrintable(url.path()));
    QCOMPARE(info.value(key("chain_code")).toString(), key("abcd"));
    QCOMPARE(decoded(info.value(key("note"))), QStringLiteral("请查收 & 谢谢"));
    QCOMPARE(decoded(info.value(key("status"))), QStringLiteral("30天后过期"));
    QCOMPARE(listedStatus(id), QStringLiteral("30天后过期"));

    // The admin path may hand out any address, for the clients' tests of odd ones.
    const QString odd = _server.admin(key("out_chain"),
                                      {{key("user_id"), 102}, {key("chain_url"), key("javascript:alert(1)")}})
                            .value(key("ids"))
                            .toList()
                            .value(0)
                            .toString();
    QCOMPARE(detail(odd, key("lisi")).value(key("chain_info")).toMap().value(key("chain_url")).toString(),
             key("javascript:alert(1)"));

    // Another user's link is no link to him.
    QCOMPARE(detail(id, key("lisi")).value(key("result")).toInt(), 4004);
    // The path carries lisi's own id 102, so the signature and the path agree and the refusal
    // concerns the link itself: the answer is 4004, as for a link that does not exist.
    QCOMPARE(call("PUT", QStringLiteral("/pda/102/out_chain/%1").arg(id), {{key("type"), 1}}, key("lisi"))
                 .value(key("result"))
                 .toInt(),
             4004);
}

// Walks lisi's list page by page. init has cleared her links, so the totals are exact: 25 made in
// bulk plus one titled link made last, 26 in all, giving pages of 10, 10 and 6.
void TestDevServerOutChain::listPaging()
{
    // Holds characters with a meaning in URLs and forms, so a title encoded badly or twice would
    // not decode back to the same text.
    const QString title = QStringLiteral("季度 报告&a=b%/#");
    const QVariantList ids = _server.admin(key("out_chain"), {{key("user_id"), 102}, {key("count"), 25}})
                                 .value(key("ids"))
                                 .toList();
    QCOMPARE(ids.size(), 25);
    _server.admin(key("out_chain"), {{key("user_id"), 102}, {key("title"), title}, {key("expire_type"), 2}});

    QStringList seen;
    QString orderId = key("-1");
    QList<int> pageSizes;
    QList<bool> nextPages;
    // Three pages are expected; the bound of four keeps a server that reports a next page forever
    // from hanging the test, and a surplus page would show up in pageSizes.
    for (int page = 0; page < 4; ++page) {
        const QVariantMap reply =
            call("GET", QStringLiteral("/pda/102/out_chain/list?order_id=%1&page_size=10").arg(orderId), {},
                 key("lisi"));
        const QVariantList links = reply.value(key("chain_list")).toList();
        pageSizes.append(links.size());
        nextPages.append(reply.value(key("has_next_page")).toBool());
        for (const QVariant &link : links)
            seen.append(link.toMap().value(key("remote_id")).toString());
        // Page one must start with the titled link, the newest, followed by one of the bulk links,
        // which have no expiry and no visits.
        if (page == 0) {
            QCOMPARE(decoded(links.first().toMap().value(key("title"))), title);
            QCOMPARE(decoded(links.first().toMap().value(key("status"))), QStringLiteral("30天后过期"));
            QCOMPARE(decoded(links.at(1).toMap().value(key("status"))), QStringLiteral("永久有效"));
            QCOMPARE(links.at(1).toMap().value(key("visit_num")).toInt(), 0);
        }
        // Leaving on an empty page also protects links.last() below, which needs at least one
        // entry.
        if (links.isEmpty() || !reply.value(key("has_next_page")).toBool())
            break;
        // The order_id of the last entry seen is the cursor for the next request; -1 asks for the
        // start of the list.
        orderId = links.last().toMap().value(key("order_id")).toString();
    }
    QCOMPARE(pageSizes, (QList<int>{10, 10, 6}));
    QCOMPARE(nextPages, (QList<bool>{true, true, false}));
    QCOMPARE(seen.size(), 26);
    QCOMPARE(seen.mid(1).last(), ids.first().toString()); // newest first, each once
    QCOMPARE(QSet<QString>(seen.begin(), seen.end()).size(), 26);

    const QString expiring = ids.at(3).toString();
    _server.admin(key("out_chain/expire"), {{key("id"), expiring}});
    QCOMPARE(listedStatus(expiring, key("lisi")), QStringLiteral("已过期"));
    const QVariantMap badOrder = call("GET", key("/pda/102/out_chain/list?order_id=x&page_size=10"), {}, key("lisi"));
    QCOMPARE(badOrder.value(key("result")).toInt(), 4000);
}

// Covers the three type values of a PUT: 0 replaces the code, 1 extends the link, and 2 is refused
// with 4000. The steps build on each other, since each status depends on the changes before it.
void TestDevServerOutChain::changeAndDelete()
{
    const QString file = _server.addFileWithVersions(_demoTop, QStringLiteral("改动.txt"), {"change"});
    const QString thirtyDays = createLink(file, QString(), 2);
    const QString permanent = createLink(file, QString(), 1);
    const QString path = QStringLiteral("/pda/101/out_chain/%1");

    QVariantMap reply = call("PUT", path.arg(thirtyDays), {{key("type"), 0}, {key("chain_code"), key("mnop")}});
    QCOMPARE(reply.value(key("result")).toInt(), 200);
    QVERIFY(reply.contains(key("has_next_page")));
    QCOMPARE(detail(thirtyDays).value(key("chain_info")).toMap().value(key("chain_code")).toString(), key("mnop"));
    // A refused code must leave the old one in force, so the detail is read again and still has to
    // say mnop.
    reply = call("PUT", path.arg(thirtyDays), {{key("type"), 0}, {key("chain_code"), key("MNOP")}});
    QCOMPARE(reply.value(key("result")).toInt(), 4000);
    QCOMPARE(detail(thirtyDays).value(key("chain_info")).toMap().value(key("chain_code")).toString(), key("mnop"));

    // Extending adds to the time left: 30 days plus 30 gives 60. A permanent link accepts the same
    // request and stays permanent.
    QCOMPARE(call("PUT", path.arg(thirtyDays), {{key("type"), 1}}).value(key("result")).toInt(), 200);
    QCOMPARE(listedStatus(thirtyDays), QStringLiteral("60天后过期"));
    QCOMPARE(call("PUT", path.arg(permanent), {{key("type"), 1}}).value(key("result")).toInt(), 200);
    QCOMPARE(listedStatus(permanent), QStringLiteral("永久有效"));
    // An expired link gets thirty days from now.
    _server.admin(key("out_chain/expire"), {{key("id"), permanent}});
    // Once expired, a link that used to be permanent does not become permanent again; it ends up
    // with thirty days like any other.
    QCOMPARE(call("PUT", path.arg(permanent), {{key("type"), 1}}).value(key("result")).toInt(), 200);
    QCOMPARE(listedStatus(permanent), QStringLiteral("30天后过期"));
    QCOMPARE(call("PUT", path.arg(permanent), {{key("type"), 2}}).value(key("result")).toInt(), 4000);

    // The second DELETE answers 4004, so a deleted link behaves like one that never existed
    // instead of being deleted twice with success.
    reply = call("DELETE", path.arg(thirtyDays));
    QCOMPARE(reply.value(key("result")).toInt(), 200);
    QVERIFY(reply.contains(key("has_next_page")));
    QCOMPARE(detail(thirtyDays).value(key("result")).toInt(), 4004);
    QCOMPARE(call("DELETE", path.arg(thirtyDays)).value(key("result")).toInt(), 4004);
}

// The link and its folders are made once and shared by the rows. File name and title contain
// markup so that the page's escaping can be checked, and the file outside the link provides a name
// and contents that must not show up.
void TestDevServerOutChain::publicPage_data()
{
    // A linked folder holding a file and a sub-folder with a file; a file beside it, outside the link.
    const QString folder = _server.admin(key("folder"),
                                         {{key("parent_id"), _demoTop}, {key("name"), QStringLiteral("外链夹")}})
                               .value(key("folder_id"))
                               .toString();
    const QString sub = _server.admin(key("folder"), {{key("parent_id"), folder}, {key("name"), QStringLiteral("下层")}})
                            .value(key("folder_id"))
                            .toString();
    const QString marked = _server.addFileWithVersions(folder, QStringLiteral("<img src=x>.txt"), {"marked"});
    // The length is given because the bytes contain a zero: 4 + 1 + 5 = 10. Without it the array
    // would end after "deep".
    const QString deep = _server.addFileWithVersions(sub, QStringLiteral("深处.bin"), {QByteArray("deep\0bytes", 10)});
    const QString outside = _server.addFileWithVersions(_demoTop, QStringLiteral("外面.txt"), {"outside"});
    QVERIFY(!folder.isEmpty() && !sub.isEmpty() && !marked.isEmpty() && !deep.isEmpty() && !outside.isEmpty());
    const QString id = createLink(QString(), folder, 1, QStringLiteral("<b>标题</b>"));
    const QString link = QUrl(detail(id).value(key("chain_info")).toMap().value(key("chain_url")).toString()).path();
    QVERIFY(link.startsWith("/s/"));

    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("form");
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<QByteArray>("body"); // the bytes of a file, or text the page holds
    QTest::addColumn<QByteArray>("never"); // text the page must not hold
    const QByteArray escapedTitle = QStringLiteral("&lt;b&gt;标题&lt;/b&gt;").toUtf8();
    QTest::newRow("code in the path") << link + "/abcd" << QByteArray() << 200 << escapedTitle << QByteArray("<b>");
    QTest::newRow("code posted") << link << QByteArray("code=abcd") << 200 << escapedTitle << QByteArray("<b>");
    // With neither a code in the path nor a form, the request is a GET that answers 200 with the
    // code form and must not reveal the linked folder's name.
    QTest::newRow("the form") << link << QByteArray() << 200 << QByteArray("name='code'") << QByteArray("外链夹");
    QTest::newRow("linked folder") << link + "/abcd/folder/" + folder << QByteArray() << 200
                                   << QByteArray("&lt;img src=x&gt;.txt") << QByteArray("<img");
    QTest::newRow("folder below") << link + "/abcd/folder/" + sub << QByteArray() << 200
                                  << QStringLiteral("深处.bin").toUtf8() << QByteArray();
    QTest::newRow("file below") << link + "/abcd/file/" + deep << QByteArray() << 200 << QByteArray("deep\0bytes", 10)
                                << QByteArray();
    // Three rows use the wrong code abce. That stays below the ten in a row that pause a link, so
    // the rows after them, which use the right code, still get past the code check.
    QTest::newRow("wrong code") << link + "/abce" << QByteArray() << 403 << QStringLiteral("提取码错误").toUtf8()
                                << QByteArray("外链夹");
    QTest::newRow("wrong code posted") << link << QByteArray("code=abce") << 403 << QByteArray() << QByteArray("外链夹");
    QTest::newRow("wrong code for a file") << link + "/abce/file/" + deep << QByteArray() << 403 << QByteArray()
                                           << QByteArray("deep");
    QTest::newRow("file outside") << link + "/abcd/file/" + outside << QByteArray() << 404
                                  << QStringLiteral("链接不存在或已失效").toUtf8() << QByteArray("outside");
    // _demoTop is the parent of the linked folder. If climbing upwards worked, the listing would
    // show the outside file, whose name begins with the text in the last column; the dot-dot rows
    // look for the same text.
    QTest::newRow("folder outside") << link + "/abcd/folder/" + _demoTop << QByteArray() << 404 << QByteArray()
                                    << QByteArray("外面");
    QTest::newRow("a file as a folder") << link + "/abcd/folder/" + deep << QByteArray() << 404 << QByteArray()
                                        << QByteArray("deep");
    QTest::newRow("dot-dot after a folder")
        << link + "/abcd/folder/" + sub + "/.." << QByteArray() << 404 << QByteArray() << QByteArray("外面");
    QTest::newRow("encoded dot-dot") << link + "/abcd/folder/%2e%2e" << QByteArray() << 404 << QByteArray()
                                     << QByteArray("外面");
    QTest::newRow("encoded dot-dot after a folder")
        << link + "/abcd/folder/" + folder + "/%2e%2e" << QByteArray() << 404 << QByteArray() << QByteArray("外面");
    QTest::newRow("unknown token") << "/s/aaaaaaaaaaaaaaaa/abcd" << QByteArray() << 404 << QByteArray()
                                   << QByteArray("外链夹");
}

// A non-empty form makes the request a POST, anything else a GET.
void TestDevServerOutChain::publicPage()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, form);
    QFETCH(int, httpStatus);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, never);
    const DevHttpReply reply = visit(path, form.isEmpty() ? "GET" : "POST", form);
    QCOMPARE(reply.httpStatus, httpStatus);
    // A file must match byte for byte, whereas a page needs to contain the expected text. An empty
    // expected text is contained in any reply, so rows without one check the status and the
    // forbidden text. Replies from rawGet have no content type and take the text branch.
    if (reply.contentType.startsWith("application/octet-stream"))
        QCOMPARE(md5(reply.body), md5(body));
    else
        QVERIFY2(reply.body.contains(body), reply.body.constData());
    // The guard is needed because each byte array contains the empty one, so an empty entry would
    // fail the row.
    if (!never.isEmpty())
        QVERIFY2(!reply.body.contains(never), reply.body.constData());
}

// Takes one link through use, expiry, extension and deletion, always by the same address.
// Extending revives that address with its old code; after expiry and after deletion the bare link,
// the listing and the file each answer 404, even with the right code.
void TestDevServerOutChain::publicPageRefusesExpiredAndDeleted()
{
    const QByteArray content("the bytes of the linked file\n");
    const QString file = _server.addFileWithVersions(_demoTop, QStringLiteral("限时.txt"), {content});
    const QString id = createLink(file, QString(), 2);
    const QString link = QUrl(detail(id).value(key("chain_info")).toMap().value(key("chain_url")).toString()).path();
    const QString listing = link + "/abcd";
    // Reads the visit count from the owner's signed list, which is not itself a visit to the
    // public page. -1 marks a link missing from the list and so cannot pass for a count of 0.
    const auto visits = [&] {
        for (const QVariant &entry :
             call("GET", key("/pda/101/out_chain/list?order_id=-1&page_size=100")).value(key("chain_list")).toList()) {
            if (entry.toMap().value(key("remote_id")).toString() == id)
                return entry.toMap().value(key("visit_num")).toInt();
        }
        return -1;
    };

    // Each listing is a visit; the file itself and a refused code are none.
    QCOMPARE(visit(listing).httpStatus, 200);
    QCOMPARE(visit(link, "POST", "code=abcd").httpStatus, 200);
    const DevHttpReply bytes = visit(listing + "/file/" + file);
    QCOMPARE(md5(bytes.body), md5(content));
    QVERIFY(bytes.contentType.startsWith("application/octet-stream"));
    QCOMPARE(visit(link + "/abce").httpStatus, 403);
    // Two visits come from the GET with the code in its path and the POST of the code; the
    // download and the 403 between them and this check add nothing.
    QCOMPARE(visits(), 2);

    _server.admin(key("out_chain/expire"), {{key("id"), id}});
    for (const QString &path : QStringList{link, listing, listing + "/file/" + file})
        QCOMPARE(visit(path).httpStatus, 404);
    const QVariantMap extended = call("PUT", QStringLiteral("/pda/101/out_chain/%1").arg(id), {{key("type"), 1}});
    QCOMPARE(extended.value(key("result")).toInt(), 200);
    QCOMPARE(visit(listing).httpStatus, 200);

    QCOMPARE(call("DELETE", QStringLiteral("/pda/101/out_chain/%1").arg(id)).value(key("result")).toInt(), 200);
    for (const QString &path : QStringList{link, listing, listing + "/file/" + file})
        QCOMPARE(visit(path).httpStatus, 404);
}

// Ten wrong codes in a row from one address pause the link for every code from there, the right
// one too: a minute, then twice as long each time, at most an hour. The right code starts the
// count and the pauses over. (All of these requests come from 127.0.0.1.)
void TestDevServerOutChain::wrongCodesPauseTheLink()
{
    const QString file = _server.addFileWithVersions(_demoTop, QStringLiteral("猜码.txt"), {"guessed"});
    const QString id = createLink(file, QString());
    const QString link = QUrl(detail(id).value(key("chain_info")).toMap().value(key("chain_url")).toString()).path();
    QVERIFY(link.startsWith("/s/"));
    const QDateTime start = QDateTime::currentDateTime();
    qint64 elapsed = 0;
    // Sets the server's clock to start plus the seconds summed so far, so hours of pauses pass
    // without waiting. A failing QCOMPARE in this lambda or in guessWrong is recorded but leaves
    // just the lambda, not the test.
    const auto advance = [&](qint64 seconds) {
        elapsed += seconds;
        const QString now = start.addSecs(elapsed).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        QCOMPARE(_server.admin(key("clock"), {{key("now"), now}}).value(key("result")).toInt(), 200);
    };
    // Expects 403, which a wrong code gets both before and during a pause; the status alone does
    // not tell the two apart, so the pause is proved by the right code being refused.
    const auto guessWrong = [&](int times) {
        for (int i = 0; i < times; ++i)
            QCOMPARE(visit(link + "/abce").httpStatus, 403);
    };
    // Tries the right code in the three ways it can be given: in a listing path, in a posted form
    // and in a file's path. When accepted, it also resets the count, so where this is called
    // matters.
    const auto rightCodeStatuses = [&] {
        return QList<int>{visit(link + "/abcd").httpStatus, visit(link, "POST", "code=abcd").httpStatus,
                          visit(link + "/abcd/file/" + file).httpStatus};
    };
    const QList<int> accepted{200, 200, 200};
    const QList<int> refused{403, 403, 403};
    advance(0);

    // Nine wrong codes, the right one, then nine more: 18 in total, but never ten in a row, so no
    // pause starts.
    guessWrong(9);
    QCOMPARE(rightCodeStatuses(), accepted);
    guessWrong(9);
    QCOMPARE(rightCodeStatuses(), accepted);

    // Doubling gives 1, 2, 4, 8, 16, 32 and then 64, which is cut to 60; the second 60 shows that
    // the limit holds. The right code is tried only while the pause lasts, because an accepted one
    // between rounds would send the next pause back to one minute.
    for (int minutes : {1, 2, 4, 8, 16, 32, 60, 60}) {
        guessWrong(10);
        QCOMPARE(rightCodeStatuses(), refused);
        const DevHttpReply paused = visit(link + "/abcd");
        QVERIFY2(paused.body.contains(QStringLiteral("%1分钟后再试").arg(minutes).toUtf8()), paused.body.constData());
        // Checks the edge of the pause: one second before its end the code is still refused. The
        // seven requests with the right code made during a pause do not lengthen it, or the check
        // after the loop would fail.
        advance(minutes * 60 - 1);
        QCOMPARE(rightCodeStatuses(), refused);
        advance(1);
    }
    QCOMPARE(rightCodeStatuses(), accepted);
    // The accepted code above started the pauses over, so the next ten wrong ones cost a minute
    // again, not an hour, and 60 seconds are enough.
    guessWrong(10);
    advance(60);
    QCOMPARE(rightCodeStatuses(), accepted);
}

// Guesses from one address neither pause the link for another nor add to its count; the right
// code from another address leaves the guesser's pause in place.
void TestDevServerOutChain::wrongCodesPauseOnlyTheGuessingAddress()
{
    const QString file = _server.addFileWithVersions(_demoTop, QStringLiteral("两处.txt"), {"two"});
    const QString link = QUrl(detail(createLink(file, QString())).value(key("chain_info")).toMap().value(key("chain_url")).toString())
                             .path();
    QVERIFY(link.startsWith("/s/"));
    const QHostAddress owner(QStringLiteral("127.0.0.1"));
    const QHostAddress guesser(QStringLiteral("127.0.0.2"));
    const auto guessWrong = [&](const QHostAddress &from, int times) {
        for (int i = 0; i < times; ++i)
            QCOMPARE(rawGet(link + "/abce", from).httpStatus, 403);
    };
    const auto rightCode = [&](const QHostAddress &from) { return rawGet(link + "/abcd", from).httpStatus; };

    // Together these are 14 wrong codes, which would pause the link if the addresses shared a
    // count. Apart they are 5 and 9, so both addresses are let in, and the right code sets both
    // counts back to zero.
    guessWrong(owner, 5);
    guessWrong(guesser, 9);
    QCOMPARE(rightCode(owner), 200);
    QCOMPARE(rightCode(guesser), 200);

    guessWrong(guesser, 10);
    const DevHttpReply paused = rawGet(link + "/abcd", guesser);
    QCOMPARE(paused.httpStatus, 403);
    QVERIFY2(paused.body.contains(QStringLiteral("1分钟后再试").toUtf8()), paused.body.constData());
    QCOMPARE(rightCode(owner), 200);
    QCOMPARE(visit(link, "POST", "code=abcd").httpStatus, 200);
    QCOMPARE(visit(link + "/abcd/file/" + file).httpStatus, 200);
    // Nine more from the owner stay under his own limit although the guesser has just made ten.
    // The last check shows that the owner's right codes did not lift the guesser's pause.
    guessWrong(owner, 9);
    QCOMPARE(rightCode(owner), 200);
    QCOMPARE(rightCode(guesser), 403);
}

// Joins title, status and visit count into one text per link, so that a mismatch prints the whole
// entry. Links made for demo by earlier tests come first in the list, which is why just its last
// three entries are compared.
void TestDevServerOutChain::demoLinks()
{
    QStringList seen;
    const QVariantMap reply = call("GET", key("/pda/101/out_chain/list?order_id=-1&page_size=100"));
    for (const QVariant &entry : reply.value(key("chain_list")).toList()) {
        const QVariantMap link = entry.toMap();
        seen.append(decoded(link.value(key("title"))) + " " + decoded(link.value(key("status"))) + " "
                    + link.value(key("visit_num")).toString());
    }
    // The seeded ones are the oldest, last in the list.
    const QStringList seeded{QStringLiteral("预算.csv 已过期 0"), QStringLiteral("欢迎使用书匣.txt 30天后过期 0"),
                             QStringLiteral("工作资料 永久有效 3")};
    QCOMPARE(seen.mid(seen.size() - 3), seeded);
}

// Runs the tests on a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDevServerOutChain)
#include "tst_devserveroutchain.moc"
