/*
 * Checks the parts of a request that can be computed without sending it: its URL and hashes, its
 * body, the signed "Auth" value and the JSON encoding. Most tests are tables, where a _data
 * function supplies rows and the test compares one computed result with the expected column. The
 * URL tests share one piece of global state, the configured server host, which initTestCase() sets
 * to the value their rows are written for. The signing is checked from three sides: against known
 * answers from a file, against the application's own DES cipher, and through the cache that reuses
 * values.
 */
#include "AppSettings.h"
#include "AuthValue.h"
#include "AuthValueCache.h"
#include "BaseRestClient.h"
#include "CryptoInitializer.h"
#include "DesCipher.h"
#include "HTTPRequest.h"
#include "JsonAdapter.h"
#include "NetTestEnvironment.h"
#include "ServerUrl.h"
#include "TestPaths.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>
#include <QPoint>
#include <QtTest>

// Requests, the URL rule, the "Auth" value and JSON bodies: no network involved.
class TestNetRecords : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void urlRule_data();
    void urlRule();
    void serverUrl_data();
    void serverUrl();
    void changedServerHostReachesTheNextRequest_data();
    void changedServerHostReachesTheNextRequest();
    void blockKey_data();
    void blockKey();
    void setBodyTwiceKeepsOneBuffer();
    void authValueMatchesKnownAnswers_data();
    void authValueMatchesKnownAnswers();
    void authCipherIsDesCiphers_data();
    void authCipherIsDesCiphers();
    void cachedAuthValueFollowsEveryInput_data();
    void cachedAuthValueFollowsEveryInput();
    void jsonBody_data();
    void jsonBody();

private:
    NetTestEnvironment _environment;
    CryptoInitializer _crypto;
};

void TestNetRecords::initTestCase()
{
    // The expected URLs in urlRule_data() contain this host, so the two must be changed together.
    gAppSetServerHost(QStringLiteral("disk.example.com:8080"));
}

void TestNetRecords::urlRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("url");
    QTest::newRow("REST path") << "/pda/1001/files" << "http://disk.example.com:8080/pda/1001/files";
    QTest::newRow("full URL kept") << "http://other.example.org/a?b=1" << "http://other.example.org/a?b=1";
    QTest::newRow("https URL kept") << "https://other.example.org/a" << "https://other.example.org/a";
    // Only the beginning counts: a server's text that merely holds "http://" is no URL of its own.
    QTest::newRow("http:// inside a path is part of the path")
        << "/proxy?to=http://x/y" << "http://disk.example.com:8080/proxy?to=http://x/y";
    // Kept as it came, for the loader to refuse when it is sent (never a path on the server).
    QTest::newRow("another protocol is kept") << "gopher://x:70/_a?http://y" << "gopher://x:70/_a?http://y";
    // Not a URL, and as a path it does not begin with "/": no URL at all, so start() fails.
    QTest::newRow("scheme in capitals is a path") << "HTTP://x/y" << "";
    // The "?" must not be escaped as a path character, or the server would look for a path with
    // the query in its name.
    QTest::newRow("query stays a query") << "/pda/1/msgbox/user_msg?user_id=2"
                                         << "http://disk.example.com:8080/pda/1/msgbox/user_msg?user_id=2";
}

// Besides the URL, this fixes what a request has when nothing is set on it. The default cache age
// of 604800 seconds is 7 days.
void TestNetRecords::urlRule()
{
    QFETCH(QString, text);
    const HTTPRequest request(text, nullptr);
    QTEST(request.url(), "url");
    QCOMPARE(request.method(), QStringLiteral("GET"));
    QCOMPARE(request.cachePolicy(), 7);
    QCOMPARE(request.cacheMaxAge(), 604800);
}

void TestNetRecords::serverUrl_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("url");
    // An empty path adds nothing, not even a closing slash.
    QTest::newRow("base URL") << "disk.example.com:8080" << "" << "http://disk.example.com:8080";
    QTest::newRow("blanks around the host") << "  10.0.0.5  " << "/pda/userinfo" << "http://10.0.0.5/pda/userinfo";
    // The host setting may carry a path prefix, which goes before the REST path and is not
    // replaced by it.
    QTest::newRow("host with a path of its own") << "gw.example.com/vek" << "/pda/userinfo"
                                                 << "http://gw.example.com/vek/pda/userinfo";
}

void TestNetRecords::serverUrl()
{
    QFETCH(QString, host);
    QFETCH(QString, path);
    gAppSetServerHost(host);
    QTEST(gAppServerUrl(path), "url");
    gAppSetServerHost(QStringLiteral("disk.example.com:8080"));
}

// Each row changes the host in a different way, and only the last expects another result: with no
// file left, the built-in host applies.
void TestNetRecords::changedServerHostReachesTheNextRequest_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("url");
    QTest::newRow("set by the client") << "set" << "http://new.example.com:81/pda/x";
    QTest::newRow("written through the store") << "store" << "http://new.example.com:81/pda/x";
    QTest::newRow("file replaced by another program") << "replace" << "http://new.example.com:81/pda/x";
    QTest::newRow("file removed: the built-in host") << "remove" << "http://127.0.0.1:8780/pda/x";
}

// The host is kept between requests: a change by any way must reach the very next request.
void TestNetRecords::changedServerHostReachesTheNextRequest()
{
    QFETCH(QString, how);
    // Runs on every way out of the function, a failed check included, so the later rows and tests
    // find the usual host again.
    const auto restore = qScopeGuard([] { gAppSetServerHost(QStringLiteral("disk.example.com:8080")); });
    gAppSetServerHost(QStringLiteral("old.example.com"));
    // Building a request first makes sure the old host has been read and can be remembered.
    // Without this step a stale value could not show up below.
    QCOMPARE(HTTPRequest(QStringLiteral("/pda/x"), nullptr).url(), QStringLiteral("http://old.example.com/pda/x"));

    const QString host = QStringLiteral("new.example.com:81");
    const QString path = ConfigIniSettings::pathForReading();
    if (how == QLatin1String("set")) {
        gAppSetServerHost(host);
    } else if (how == QLatin1String("store")) {
        ConfigIniSettings(ConfigIniSettings::ForWriting).setValue(QStringLiteral("SERVER/HTTP_HOST"), host);
    } else if (how == QLatin1String("replace")) {
        // QSaveFile writes to a temporary file and renames it over the old one on commit(), so the
        // path ends up naming a different file and not the same one rewritten.
        QSaveFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The same key as "SERVER/HTTP_HOST" in the branch above, spelled as the INI file holds
        // it: a section and a name.
        file.write("[SERVER]\nHTTP_HOST=" + host.toUtf8() + '\n');
        QVERIFY(file.commit());
    } else {
        // QFile::remove() fails on a missing file, so the settings file has to exist by now.
        QVERIFY(QFile::remove(path));
    }
    // Both ways to a URL are checked, since a request and a direct gAppServerUrl() call must agree
    // on the new host.
    QTEST(HTTPRequest(QStringLiteral("/pda/x"), nullptr).url(), "url");
    QTEST(gAppServerUrl(QStringLiteral("/pda/x")), "url");
}

// Requests for blocks of one file must share a key, so only the block number may be left out of
// it. The file id still counts, as the second row shows.
void TestNetRecords::blockKey_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("sameKey");
    QTest::newRow("blocks of one file") << "http://h/f?file_id=9&block_num=0" << "http://h/f?file_id=9&block_num=17" << true;
    QTest::newRow("blocks of two files") << "http://h/f?file_id=9&block_num=0" << "http://h/f?file_id=8&block_num=0"
                                         << false;
    // Here block_num follows "?" and nothing comes before it to name a file, so the whole URL
    // counts and the keys differ.
    QTest::newRow("first parameter is not a block number") << "http://h/f?block_num=0" << "http://h/f?block_num=1"
                                                           << false;
    // Catches a lossy conversion of the URL before hashing: in Latin-1 each of these characters
    // would become "?", and both names would give the same key.
    QTest::newRow("names differing only in CJK characters") << "http://h/f?name=张三&block_num=0"
                                                            << "http://h/f?name=李四&block_num=0" << false;
}

void TestNetRecords::blockKey()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, sameKey);
    HTTPRequest a(first, nullptr);
    HTTPRequest b(second, nullptr);
    QCOMPARE(a.blockKey() == b.blockKey(), sameKey);
    // An MD5 digest is 16 bytes, which makes 32 hex digits.
    QCOMPARE(a.blockKey().size(), 32);

    HTTPRequest plain(QStringLiteral("http://h/f?file_id=9"), nullptr);
    // Without a block number there is nothing to leave out, so the key is simply the hash of the
    // full URL.
    QCOMPARE(plain.blockKey(), plain.urlHash());
    const QByteArray md5 = QCryptographicHash::hash("http://h/f?file_id=9", QCryptographicHash::Md5).toHex();
    QCOMPARE(plain.urlHash(), QString::fromLatin1(md5));
}

void TestNetRecords::setBodyTwiceKeepsOneBuffer()
{
    HTTPRequest request(QStringLiteral("/pda/x"), nullptr);
    QCOMPARE(request.body(), nullptr);
    request.setBody("first");
    QBuffer *buffer = request.body();
    request.setBody("second body");
    // The pointer must survive the second call, so whoever already holds the buffer reads the new
    // body and not a deleted object.
    QCOMPARE(request.body(), buffer);
    QCOMPARE(request.body()->data(), QByteArray("second body"));
    // The buffer is a child of the request and is freed with it. A second child would mean the
    // first one lingers until then.
    QCOMPARE(request.findChildren<QBuffer *>().size(), 1);
    QVERIFY(request.body()->isReadable());
}

void TestNetRecords::authValueMatchesKnownAnswers_data()
{
    QTest::addColumn<QVariantMap>("vector");
    QFile file(gTestDataFile(QStringLiteral("auth-vectors.json")));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QVariantList vectors = gAppJsonParse(file.readAll()).toMap().value(QStringLiteral("auth")).toList();
    // A file that does not parse would give an empty list and no rows at all, so the number of
    // vectors is checked before the rows are made.
    QVERIFY(vectors.size() >= 5);
    for (const QVariant &vector : vectors) {
        const QVariantMap map = vector.toMap();
        QTest::newRow(qPrintable(map.value(QStringLiteral("username")).toString())) << map;
    }
}

void TestNetRecords::authValueMatchesKnownAnswers()
{
    QFETCH(QVariantMap, vector);
    QVERIFY(DesCipher::isSupported());
    auto text = [&](const char *key) { return vector.value(QLatin1String(key)).toString(); };
    // The text to be encrypted is compared before the finished value. If this passes and the next
    // comparison fails, the difference lies in the signature, the encryption or the encoding and
    // not in how the fields are joined.
    QCOMPARE(gAppAuthPlainText(text("username"), text("password"), text("company_id"), text("signature")),
             text("plain").toUtf8());
    const QByteArray auth = generateAuthValue(text("path"), text("username"), text("password"), text("company_id"),
                                              text("date"));
    QCOMPARE(auth, text("auth").toUtf8());
}

// DES works on blocks of 8 bytes, so the lengths sit just below, on and just above the multiples 8
// and 16, with the empty text and a longer one of 31 blocks and 2 bytes added.
void TestNetRecords::authCipherIsDesCiphers_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("key");
    // A key of the shape signing uses, as far as length and characters go: 40 hex digits, of which
    // DES can take only 8 bytes.
    const QByteArray hexKey = QCryptographicHash::hash("/pda/1/files2026-12-14", QCryptographicHash::Sha1).toHex();
    for (const int length : {0, 1, 7, 8, 9, 15, 16, 17, 250})
        QTest::addRow("%d bytes", length) << length << hexKey;
    QTest::newRow("a key of exactly 8 bytes") << 20 << QByteArray("k3y-8byt");
    // Bytes above 0x7f are negative where char is signed, which breaks key handling that shifts or
    // indexes with them unconverted. The text after them makes the key longer than 8 bytes as
    // well.
    QTest::newRow("a key with high bytes") << 20 << QByteArray("\xff\x80\x01\xfe\x7f\x02\x10\xee-rest");
}

// The signing's own DES gives exactly what the application's DES cipher gives, at every
// padding length.
void TestNetRecords::authCipherIsDesCiphers()
{
    QFETCH(int, length);
    QFETCH(QByteArray, key);
    QByteArray plain(length, Qt::Uninitialized);
    // Gives 11, 48, 85 and so on, wrapping at 256: i = 7 gives 270, stored as 14. As 37 is odd, no
    // value repeats within 256 bytes, so swapped or repeated blocks would show.
    for (int i = 0; i < length; ++i)
        plain[i] = char(i * 37 + 11);
    bool ok = false;
    const QByteArray expected = DesCipher::encrypt(plain, key, &ok);
    QVERIFY(ok);
    // Compared as hex so that a failure prints readable text.
    QCOMPARE(gAppAuthEncrypt(plain, key).toHex(), expected.toHex());
}

void TestNetRecords::cachedAuthValueFollowsEveryInput_data()
{
    QTest::addColumn<QStringList>("second");
    const QStringList first{"/pda/1/files", "demo", "demo123", "1", "2026-12-14 10:00:00"};
    // Returns the first call's inputs with a single one replaced, so each row shows that this one
    // input alone is enough to require a new value. The index follows the argument order of
    // generateAuthValue().
    auto with = [&](int index, const char *value) {
        QStringList inputs = first;
        inputs[index] = QString::fromUtf8(value);
        return inputs;
    };
    QTest::newRow("the same call again") << first;
    QTest::newRow("another path") << with(0, "/pda/1/folders");
    QTest::newRow("another user") << with(1, "demo2");
    QTest::newRow("a changed password") << with(2, "newPassw0rd");
    QTest::newRow("another company") << with(3, "2");
    QTest::newRow("the next second") << with(4, "2026-12-14 10:00:01");
}

// Reused values must be exactly what signing the second call's inputs gives.
void TestNetRecords::cachedAuthValueFollowsEveryInput()
{
    QFETCH(QStringList, second);
    // Must stay equal to the list in the _data function, or the rows would differ in more than the
    // one input they name.
    const QStringList first{"/pda/1/files", "demo", "demo123", "1", "2026-12-14 10:00:00"};
    auto signedDirectly = [](const QStringList &in) { return generateAuthValue(in[0], in[1], in[2], in[3], in[4]); };
    AuthValueCache cache;
    QCOMPARE(cache.value(first[0], first[1], first[2], first[3], first[4]), signedDirectly(first));
    QCOMPARE(cache.value(second[0], second[1], second[2], second[3], second[4]), signedDirectly(second));
    // Asking for the first inputs again catches a cache that changed its remembered inputs but not
    // its value, or the other way round.
    QCOMPARE(cache.value(first[0], first[1], first[2], first[3], first[4]), signedDirectly(first));
}

void TestNetRecords::jsonBody_data()
{
    QTest::addColumn<QVariantMap>("map");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("fails");
    // The id is larger than 2^53, so passing it through a double would change its last digits.
    // QVariantMap sorts its keys, which makes the order in the expected text dependable.
    QTest::newRow("plain values") << QVariantMap{{QStringLiteral("id"), qlonglong(1234567890123456789)},
                                                 {QStringLiteral("name"), QStringLiteral("a\"b")}}
                                  << QByteArray("{\"id\":1234567890123456789,\"name\":\"a\\\"b\"}") << false;
    QTest::newRow("nested list") << QVariantMap{{QStringLiteral("ids"), QVariantList{1, 2}}}
                                 << QByteArray("{\"ids\":[1,2]}") << false;
    QTest::newRow("value JSON cannot express") << QVariantMap{{QStringLiteral("at"), QPoint(1, 2)}} << QByteArray()
                                               << true;
    // The check has to reach into nested values, not just the top level of the map.
    QTest::newRow("such a value inside a list") << QVariantMap{{QStringLiteral("ids"), QVariantList{1, QPoint(1, 2)}}}
                                                << QByteArray() << true;
}

void TestNetRecords::jsonBody()
{
    QFETCH(QVariantMap, map);
    QFETCH(QByteArray, json);
    QFETCH(bool, fails);
    // Stays null on success; on failure it is set and the body is empty, so a caller cannot send a
    // half-written one.
    HTTPErrorSP error;
    const QByteArray body = BaseRestClient::jsonBody(map, error);
    QCOMPARE(bool(error), fails);
    QCOMPARE(body, json);
    if (fails) {
        QCOMPARE(error->code(), -1);
        // The message names the type that could not be written, which points to the faulty value.
        QVERIFY(error->message().contains(QLatin1String("QPoint")));
    }
}

// A QCoreApplication is enough, as these tests draw nothing and use no pixmaps.
QTEST_GUILESS_MAIN(TestNetRecords)
#include "tst_netrecords.moc"
