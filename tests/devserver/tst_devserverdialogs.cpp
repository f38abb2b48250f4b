/*
 * Starts one devserver process and checks its disk dialog routes by calling them as four accounts
 * with different rights. The server, the accounts and one circle are made once and shared, so
 * files and feed records left by one test are there for the next. The table-driven tests place a
 * file or make a change, act as the account the row names, and then read the state back through
 * another route, mostly as the owner or the reader. Small helpers wrap the signed call, the
 * version list and the paged feed; a refused call shows up in them as an empty list or map.
 */
#include "DemoAccounts.h"
#include "DevServerAccount.h"
#include "DevServerProcess.h"
#include "ServerFolderModifier.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUrl>
#include <QtTest>

// The routes of the disk dialogs: a file's versions listed, one deleted, an old one made
// current again, who may do which on the own disk and a circle's; a preview address that the
// web view fetches once without Auth, its page escaped; the activity feed paged,
// seen by the circles' members and share recipients only, in step with the unread count,
// and fed by the changes made in circles and by shares.
class TestDevServerDialogs : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs the private slots as tests in the order they stand here, except for
    // initTestCase, cleanup and the slots ending in _data. A _data slot fills the table for the
    // test of the same name, which then runs once per row.
    void initTestCase();
    void cleanup();

    void versionsListedOldestFirst();
    void deleteVersion_data();
    void deleteVersion();
    void recoverMakesNewVersion_data();
    void recoverMakesNewVersion();
    void previewUrl_data();
    void previewUrl();
    void previewPageOnce();
    void dynamicPaging();
    void dynamicCountAgrees_data();
    void dynamicCountAgrees();
    void changesAreRecorded_data();
    void changesAreRecorded();

private:
    using Account = DevServerAccount;
    Account newAccount(const QString &prefix);
    // Gives a reference to one of the members below, so it stays good for as long as the test
    // object lives.
    const Account &accountNamed(const QString &who) const;
    // A signed call of the account to "/pda/<his id>" + path.
    QVariantMap as(const Account &who, const QByteArray &verb, const QString &path, const QVariantMap &body = {});
    // The version numbers the owner (or a member) is shown, oldest first.
    QList<int> versionsOf(const Account &who, const QString &fileId);
    // The whole feed of the account, newest first, read page by page.
    QVariantList feedOf(const Account &who);
    // An empty map when the account's feed is empty.
    QVariantMap newestRecordOf(const Account &who);

    DevServerProcess _server;
    // The owner of a disk who is also an editing member of the circle, a reading member,
    // a member who may download but not preview, and a colleague outside the circle.
    Account _owner, _reader, _fetcher, _outsider;
    // Ids the server gave out for the circle and its top folder. The top folder stands where a
    // disk id would stand when a test places a file in the circle.
    QString _circleId, _circleTop;
    // Grows by one with each account, so names never collide even when a prefix is used twice: the
    // first four are owner1, reader2, fetcher3 and outsider4.
    int _accounts = 0;
};

namespace {

// Index i holds the content of version i + 1. The lengths differ (14, 23 and 6 bytes) and so do
// the hashes, so a list in the wrong order or with a swapped version cannot pass.
const QList<QByteArray> kContents{"first version\n", "second, longer version\n", "third\n"};

// Reads the bytes as Latin-1, so it suits the plain ASCII keys only. Chinese text has to go in as
// a QStringLiteral or a direct literal, or it would arrive garbled.
QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// Encodes the UTF-8 bytes of the text, 名 becoming %E5%90%8D. The result is pure ASCII, so reading
// it back as Latin-1 loses nothing.
QString pct(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Lower-case hex, as toHex() writes it. The comparisons with the server's md5 are case-sensitive.
QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

} // namespace

// The order matters: accounts need a running server, and the circle needs the ids of its members.
// If a check fails here, Qt Test runs none of the tests, so they need not ask again whether the
// setup worked.
void TestDevServerDialogs::initTestCase()
{
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    _owner = newAccount(QStringLiteral("owner"));
    _reader = newAccount(QStringLiteral("reader"));
    _fetcher = newAccount(QStringLiteral("fetcher"));
    _outsider = newAccount(QStringLiteral("outsider"));
    // Members are given in three forms: a map with a permission, a bare id, and a map with a list
    // of rights. The bare id makes the reader, who the tests expect to be refused changes. The
    // fetcher holds file_download alone, which the preview rows rely on. The outsider is left out
    // on purpose of the later 4003 checks.
    const QVariantMap circle = _server.admin(
        QStringLiteral("circle"),
        {{key("name"), "版本圈"},
         {key("members"), QVariantList{QVariantMap{{key("user_id"), _owner.id}, {key("permission"), "edit"}}, _reader.id,
                                       QVariantMap{{key("user_id"), _fetcher.id}, {key("rights"), QVariantList{"file_download"}}}}}});
    QCOMPARE(circle.value(key("result")).toInt(), 200);
    _circleId = circle.value(key("circle_id")).toString();
    _circleTop = circle.value(key("folder_id")).toString();
}

// Runs after each test and each table row, so the server's log stands next to the failure it
// belongs to.
void TestDevServerDialogs::cleanup()
{
    _server.printLogTailIfTestFailed();
}

TestDevServerDialogs::Account TestDevServerDialogs::newAccount(const QString &prefix)
{
    return Account::add(_server, prefix + QString::number(++_accounts));
}

const TestDevServerDialogs::Account &TestDevServerDialogs::accountNamed(const QString &who) const
{
    // Table rows name an account by text and the test looks it up here. Whatever is not one of
    // these three names gives the outsider, so a misspelt name in a row would act as him without
    // any error.
    const QHash<QString, const Account *> accounts{
        {key("owner"), &_owner}, {key("reader"), &_reader}, {key("fetcher"), &_fetcher}};
    return *accounts.value(who, &_outsider);
}

QVariantMap TestDevServerDialogs::as(const Account &who, const QByteArray &verb, const QString &path, const QVariantMap &body)
{
    return who.call(_server, verb, path, body);
}

// A refused call, or one for a file that is gone, has no "files" in its reply and gives an empty
// list. Tests use that to see that a file was deleted, so an empty list does not tell a refusal
// from a missing file.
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
    // The name holds two dots, and the split has to come at the last one: "季度.报告" is the name and
    // "docx" the type. A split at the first dot would give "季度".
    const QString own = _server.addFileWithVersions(_owner.diskId, QStringLiteral("季度.报告.docx"), kContents);
    const QVariantList files = as(_owner, "GET", QStringLiteral("/file/%1?file_version=").arg(own)).value(key("files")).toList();
    QCOMPARE(files.size(), 3);
    for (int i = 0; i < files.size(); ++i) {
        const QVariantMap entry = files.at(i).toMap();
        QCOMPARE(entry.value(key("name")).toString(), QStringLiteral("季度.报告"));
        QCOMPARE(entry.value(key("ext_type")).toString(), QStringLiteral("docx"));
        // Versions count from 1 and the list starts with the oldest, so entry 0 is version 1 with
        // 14 bytes and entry 2 is version 3 with 6.
        QCOMPARE(entry.value(key("file_version")).toInt(), i + 1);
        QCOMPARE(entry.value(key("size")).toLongLong(), qint64(kContents.at(i).size()));
        QCOMPARE(entry.value(key("md5")).toString(), md5Of(kContents.at(i)));
        // Checks the shape alone, date and time down to the second, since the value itself depends
        // on when the test runs.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(entry.value(key("created_timestamp")).toString())
                    .hasMatch());
    }
    // A name without a dot is all name: the type must come back empty, not as "README". The reader
    // asks for it, though his permission is reading only.
    const QString readme = _server.addFileWithVersions(_circleTop, QStringLiteral("README"), kContents);
    const QVariantMap shown = as(_reader, "GET", QStringLiteral("/file/%1?file_version=").arg(readme));
    QCOMPARE(shown.value(key("files")).toList().size(), 3);
    QCOMPARE(shown.value(key("files")).toList().first().toMap().value(key("name")).toString(), QStringLiteral("README"));
    QCOMPARE(shown.value(key("files")).toList().first().toMap().value(key("ext_type")).toString(), QString());

    // A file that exists but is closed to the caller answers 4003, an id that is not there 4004.
    // The same route without the file_version key is no version list, and answers 4004 even to the
    // owner.
    QCOMPARE(as(_outsider, "GET", QStringLiteral("/file/%1?file_version=").arg(readme)).value(key("result")).toInt(), 4003);
    QCOMPARE(as(_outsider, "GET", QStringLiteral("/file/%1?file_version=").arg(own)).value(key("result")).toInt(), 4003);
    QCOMPARE(as(_owner, "GET", QStringLiteral("/file/%1").arg(own)).value(key("result")).toInt(), 4004);
    QCOMPARE(as(_owner, "GET", QStringLiteral("/file/987654?file_version=")).value(key("result")).toInt(), 4004);
}

// Each row acts on a file with versions 1 to 3. "left" is what the owner must see afterwards, so a
// refused row expects all three.
void TestDevServerDialogs::deleteVersion_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<bool>("inCircle");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("result");
    QTest::addColumn<QList<int>>("left");

    const QList<int> all{1, 2, 3};
    // The path still carries the file_version key, with nothing after it. This must be refused: if
    // it were taken for a call that names no version, the whole file would be deleted.
    QTest::newRow("empty version") << "owner" << false << "" << 4000 << all;
    // Version 3 is the newest of three and so the current one. It can't be taken away on its own,
    // and the answer is 4010, unlike the 4004 for a version that does not exist.
    QTest::newRow("the current version") << "owner" << false << "3" << 4010 << all;
    QTest::newRow("unknown version") << "owner" << false << "9" << 4004 << all;
    // Taking out the middle version leaves a gap: the others keep their numbers 1 and 3 and are
    // not counted anew.
    QTest::newRow("an earlier version") << "owner" << false << "2" << 200 << QList<int>{1, 3};
    QTest::newRow("circle, an editing member") << "owner" << true << "1" << 200 << QList<int>{2, 3};
    QTest::newRow("circle, a reading member") << "reader" << true << "1" << 4003 << all;
    QTest::newRow("circle, the current version") << "owner" << true << "3" << 4010 << all;
    // Deleting from a stranger's disk answers 4004, while listing the versions of such a file
    // answers 4003 in the test above.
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

    // All rows use the same file name. Each row deletes its file at the end, so the next one does
    // not build on what this one left.
    const QString file =
        _server.addFileWithVersions(inCircle ? _circleTop : _owner.diskId, QStringLiteral("删版本.txt"), kContents);
    QVERIFY(!file.isEmpty());
    // Used here to look at the owner's disk, not to change it. The revision is read after the file
    // was placed, so placing it cannot be mistaken for the change under test.
    ServerFolderModifier ownDisk(_server, _owner.id);
    const qint64 revision = ownDisk.revision();
    // The own disk's path also carries the revision just read, while the circle's path has no such
    // key.
    const QString path = inCircle ? QStringLiteral("/circle/%1/file/%2?file_version=%3").arg(_circleId, file, version)
                                  : QStringLiteral("/file/%1?revision=%2&file_version=%3").arg(file).arg(revision).arg(version);
    QCOMPARE(as(accountNamed(who), "DELETE", path).value(key("result")).toInt(), result);
    // Read as the owner whoever made the call, since he can see both places. For the outsider the
    // list would be empty even when nothing was deleted.
    QCOMPARE(versionsOf(_owner, file), left);
    // Comparing two truth values checks both directions: the revision must rise after a successful
    // delete on the own disk, and must stay the same after a refusal or a change in the circle.
    QCOMPARE(ownDisk.revision() > revision, !inCircle && result == 200);
    if (!inCircle)
        QVERIFY(!ownDisk.remoteId(QStringLiteral("删版本.txt")).isEmpty());
    // The file itself goes only when no version is named.
    QCOMPARE(as(_owner, "DELETE", inCircle ? QStringLiteral("/circle/%1/file/%2").arg(_circleId, file)
                                           : QStringLiteral("/file/%1?revision=").arg(file))
                 .value(key("result"))
                 .toInt(),
             200);
    // The deleted file has no version list any more, so the helper returns an empty one.
    QVERIFY(versionsOf(_owner, file).isEmpty());
}

// "route" is the last part of the path. There is one route for the own disk and one for circles,
// and the rows try each of them with a file of the other kind too.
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
    // The route has to fit the place of the file. The owner may change both files, and still gets
    // 4004 when he asks for either one through the wrong route.
    QTest::newRow("circle route, own file") << "owner" << false << "circle_file_recover" << "1" << 4004;
    QTest::newRow("own route, circle file") << "owner" << true << "recover" << "1" << 4004;
    QTest::newRow("another's disk") << "outsider" << false << "recover" << "1" << 4004;
    // An empty version is a malformed question (4000), while version 7 is well formed but not
    // there (4004).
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

    const QString file =
        _server.addFileWithVersions(inCircle ? _circleTop : _owner.diskId, QStringLiteral("恢复.txt"), kContents);
    QVERIFY(!file.isEmpty());
    ServerFolderModifier ownDisk(_server, _owner.id);
    const qint64 revision = ownDisk.revision();
    // The revision in the path is a constant 0; the revision read above serves only the comparison
    // further down.
    const QVariantMap reply = as(accountNamed(who), "PUT",
                                 QStringLiteral("/file/%1/%2?revision=0&file_version=%3").arg(file, route, version));
    QCOMPARE(reply.value(key("result")).toInt(), result);
    // As with deleting, only a success on the own disk may raise the owner's revision. A file
    // recovered in the circle must leave it alone.
    QCOMPARE(ownDisk.revision() > revision, !inCircle && result == 200);
    const QVariantList files = as(_owner, "GET", QStringLiteral("/file/%1?file_version=").arg(file)).value(key("files")).toList();
    // A recover adds to the list and replaces nothing: 3 versions become 4. After a refusal there
    // must still be exactly 3.
    QCOMPARE(files.size(), result == 200 ? 4 : 3);
    if (result != 200)
        return;
    // Version 1 is brought back under the number 4, so numbers go on rising and none is used
    // twice.
    QCOMPARE(reply.value(key("file_version")).toInt(), 4);
    // The last entry and the first have the same hash, because version 4 is a copy of version 1
    // and version 1 is still there.
    QCOMPARE(files.last().toMap().value(key("md5")).toString(), md5Of(kContents.at(0)));
    QCOMPARE(files.first().toMap().value(key("md5")).toString(), md5Of(kContents.at(0)));
    // The disk's current state must show the old content as well: 14 bytes with the hash of "first
    // version". Had the recover only added a list entry, the state would still name the 6 bytes of
    // version 3.
    if (!inCircle)
        QVERIFY(ownDisk.remoteState().contains(QStringLiteral("f \\恢复.txt %1 %2").arg(kContents.at(0).size()).arg(md5Of(kContents.at(0)))));
    QCOMPARE(as(_owner, "DELETE", inCircle ? QStringLiteral("/circle/%1/file/%2").arg(_circleId, file)
                                           : QStringLiteral("/file/%1?revision=").arg(file))
                 .value(key("result"))
                 .toInt(),
             200);
}

// A row with result 200 and no address is a success with an empty preview_url. The caller has to
// look at both, since 200 alone does not mean there is something to show.
void TestDevServerDialogs::previewUrl_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<bool>("inCircle");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("address"); // a one-time address, else ""

    // The type is in capitals, so the server has to compare it without regard to case.
    QTest::newRow("a text file") << "owner" << false << "笔记.TXT" << 0 << 200 << true;
    QTest::newRow("an office document") << "owner" << false << "报告.docx" << 0 << 200 << true;
    QTest::newRow("a type without a preview") << "owner" << false << "归档.zip" << 0 << 200 << false;
    QTest::newRow("a name without a type") << "owner" << false << "README" << 0 << 200 << false;
    // A minute is far longer than the row takes, so the delay can't run out by itself between the
    // two calls.
    QTest::newRow("while the server converts") << "owner" << false << "笔记.txt" << 60000 << 200 << false;
    QTest::newRow("circle, a reading member") << "reader" << true << "圈子.md" << 0 << 200 << true;
    // The fetcher is a member of the circle but has no right to preview, so he gets 4003. The
    // outsider below asks for a file on the owner's disk and gets 4004.
    QTest::newRow("circle, no file_prev") << "fetcher" << true << "圈子.md" << 0 << 4003 << false;
    QTest::newRow("another's file") << "outsider" << false << "笔记.txt" << 0 << 4004 << false;
}

// A previewable file gets an address on the host the caller reached; an empty one while the
// server cannot preview it yet or never will; nobody without the preview right gets one.
void TestDevServerDialogs::previewUrl()
{
    QFETCH(QString, who);
    QFETCH(bool, inCircle);
    QFETCH(QString, name);
    QFETCH(int, delayMs);
    QFETCH(int, result);
    QFETCH(bool, address);

    const QString file = _server.addFileWithVersions(inCircle ? _circleTop : _owner.diskId, name, {"preview me"});
    // Set in every row, 0 included, because the setting belongs to the shared server and would
    // otherwise carry over from the row before.
    QCOMPARE(_server.admin(QStringLiteral("preview"), {{key("empty_for_ms"), delayMs}}).value(key("result")).toInt(), 200);
    // Version 0 asks for the current version, as the page test below shows with its three
    // contents.
    const QString path = QStringLiteral("/preview/%1/url?type=1&version=0").arg(file);
    const QVariantMap reply = as(accountNamed(who), "GET", path);
    QCOMPARE(reply.value(key("result")).toInt(), result);
    const QString url = reply.value(key("preview_url")).toString();
    // The base address is escaped because its dots would match any character in a pattern. The
    // anchors at both ends make sure that nothing follows the 32 hex digits.
    if (address)
        QVERIFY2(QRegularExpression(QStringLiteral("^%1/preview/page/[0-9a-f]{32}$").arg(QRegularExpression::escape(_server.baseUrl())))
                     .match(url)
                     .hasMatch(),
                 qPrintable(url));
    else
        QCOMPARE(url, QString());
    if (delayMs > 0) { // once the delay ends, the same question gets its address
        // Setting the delay to 0 ends it at once, so the test does not have to wait out the
        // minute.
        QCOMPARE(_server.admin(QStringLiteral("preview"), {{key("empty_for_ms"), 0}}).value(key("result")).toInt(), 200);
        QVERIFY(!as(accountNamed(who), "GET", path).value(key("preview_url")).toString().isEmpty());
    }
}

// The address serves its page once, to a caller without Auth; names and texts are shown as
// text, never as markup; a document shows what it is; an old version can be asked for.
void TestDevServerDialogs::previewPageOnce()
{
    // Cuts the base address off, since request() is given a path here, and sends the request
    // without signing it. That is how a web view asks, which has no Auth to give.
    auto fetch = [this](const QString &url) {
        return _server.send(_server.request(url.mid(_server.baseUrl().size())));
    };
    // Asks for a new address on each call. A test that wants to see a second page must call this
    // again, as an address serves only once.
    auto urlOf = [this](const QString &file, int version) {
        return as(_owner, "GET", QStringLiteral("/preview/%1/url?type=1&version=%2").arg(file).arg(version))
            .value(key("preview_url"))
            .toString();
    };
    // Both the file name and its text hold markup, because the page shows them in different places
    // and each has to be escaped there.
    const QString marked = _server.addFileWithVersions(_owner.diskId, QStringLiteral("<b>加粗</b> & 说明.txt"),
                                                       {QStringLiteral("<script>alert(1)</script> 正文").toUtf8()});
    const QString url = urlOf(marked, 0);
    const DevHttpReply page = fetch(url);
    QCOMPARE(page.httpStatus, 200);
    QCOMPARE(page.contentType, QByteArray("text/html; charset=utf-8"));
    const QString html = QString::fromUtf8(page.body);
    // The ampersand of the name has to be escaped too, so " & " becomes " &amp; " in the title.
    QVERIFY(html.contains(QStringLiteral("<title>&lt;b&gt;加粗&lt;/b&gt; &amp; 说明.txt</title>")));
    QVERIFY(html.contains(QStringLiteral("<pre id=\"text\">&lt;script&gt;alert(1)&lt;/script&gt; 正文</pre>")));
    QVERIFY(!html.contains(QStringLiteral("<b>")));
    // The page has a script of its own, so the test can't simply ask for a page without any script
    // tag. That the file's script became text is shown by the check of the pre element above.
    QVERIFY(html.contains(QStringLiteral("<script>document.getElementById('script')")));

    // The second fetch of the same address gets a page that says the preview has expired, and
    // nothing of the file's text.
    const QString used = QString::fromUtf8(fetch(url).body);
    QVERIFY(used.contains(QStringLiteral("预览已失效")));
    QVERIFY(!used.contains(QStringLiteral("正文")));
    // A code that was never given out gets the same notice as a used one.
    QVERIFY(QString::fromUtf8(fetch(_server.baseUrl() + QStringLiteral("/preview/page/0123")).body).contains(QStringLiteral("预览已失效")));

    const QString versions = _server.addFileWithVersions(_owner.diskId, QStringLiteral("三版.txt"), kContents);
    // Each content ends in a line break. It is trimmed off so that the check does not depend on
    // how the page treats the end of the text.
    QVERIFY(QString::fromUtf8(fetch(urlOf(versions, 1)).body).contains(QString::fromUtf8(kContents.at(0)).trimmed()));
    // Version 0 must show the third content, the newest, and not the first.
    QVERIFY(QString::fromUtf8(fetch(urlOf(versions, 0)).body).contains(QString::fromUtf8(kContents.at(2)).trimmed()));
    // A missing version is refused when the address is asked for, so no address is handed out for
    // it.
    QCOMPARE(as(_owner, "GET", QStringLiteral("/preview/%1/url?type=1&version=9").arg(versions)).value(key("result")).toInt(), 4004);

    // The content is 15 bytes long: 8 for "%PDF-1.4", one blank and 6 for "binary". The page must
    // give the name and this size and leave the raw bytes out.
    const QString document = _server.addFileWithVersions(_owner.diskId, QStringLiteral("方案.pdf"), {"%PDF-1.4 binary"});
    const QString shown = QString::fromUtf8(fetch(urlOf(document, 0)).body);
    QVERIFY(shown.contains(QStringLiteral("方案.pdf")) && shown.contains(QStringLiteral("15 字节")));
    QVERIFY(!shown.contains(QStringLiteral("%PDF")));
}

// Starts at the top with order_id -1 and then asks below the last record it got. A feed of 31
// records takes four calls: 10, 10, 10 and 1.
QVariantList TestDevServerDialogs::feedOf(const Account &who)
{
    QVariantList records;
    QString orderId = QStringLiteral("-1");
    for (bool more = true; more;) {
        // Pages of ten, as the client asks for them.
        const QVariantMap page = as(who, "GET", QStringLiteral("/dynamic?circle_id=1&order_id=%1&page_size=10").arg(orderId));
        const QVariantList rows = page.value(key("dynamic_info")).toList();
        records += rows;
        // The loop also ends on an empty page. Without a last row the order_id would stay the
        // same, and a server that kept announcing more would be asked the same question for ever.
        more = page.value(key("has_next_page")).toBool() && !rows.isEmpty();
        orderId = rows.isEmpty() ? orderId : rows.last().toMap().value(key("remote_id")).toString();
    }
    return records;
}

// value(0) gives an empty value instead of failing on an empty list, so an empty feed ends as an
// empty map.
QVariantMap TestDevServerDialogs::newestRecordOf(const Account &who)
{
    return as(who, "GET", QStringLiteral("/dynamic?circle_id=1&order_id=-1&page_size=1"))
        .value(key("dynamic_info"))
        .toList()
        .value(0)
        .toMap();
}

// Pages of ten, newest first, each going on below the last record it got; records of another
// circle and shares for someone else never show.
void TestDevServerDialogs::dynamicPaging()
{
    // Two new accounts, so nothing from the other tests' circles and shares can get into the feed
    // under test.
    const Account maker = newAccount(QStringLiteral("maker"));
    const Account member = newAccount(QStringLiteral("member"));
    auto circleOf = [this](const QVariantList &members) {
        return _server.admin(QStringLiteral("circle"), {{key("name"), "动态圈"}, {key("members"), members}})
            .value(key("circle_id"))
            .toString();
    };
    // The maker is in both circles and the member only in the first, so the records made in the
    // second must stay hidden from the member.
    const QString circle = circleOf({maker.id, member.id});
    const QString elsewhere = circleOf({maker.id});
    // An empty target makes a circle record (disk_type 2), a named one a share for that user
    // (disk_type 1). If the server makes no record, the reply has no id and the result is 0, which
    // the checks on "> 0" below catch.
    auto record = [this, &maker](const QString &circleId, const QString &name, const QString &target) {
        return _server
            .admin(QStringLiteral("dynamic"), QVariantMap{{key("user_id"), maker.id},
                                                          {key("circle_id"), circleId},
                                                          {key("content"), QString(QStringLiteral("上传了文件 ") + name)},
                                                          {key("obj_type"), 2},
                                                          {key("obj_id"), 4242},
                                                          {key("obj_name"), name},
                                                          {key("file_size"), 12},
                                                          {key("disk_type"), target.isEmpty() ? 2 : 1},
                                                          {key("target_user_id"), target}})
            .value(key("id"))
            .toLongLong();
    };
    // Filled from the front, so it ends up newest first, from f13.txt down to f1.txt, like the
    // feed.
    QStringList expected;
    // Makes 39 records in turn, of which the member may see 13. The hidden ones lie between the
    // visible ones, so a server that cut the page first and filtered afterwards would return fewer
    // than ten.
    for (int i = 1; i <= 13; ++i) {
        QVERIFY(record(circle, QStringLiteral("f%1.txt").arg(i), QString()) > 0);
        expected.prepend(QStringLiteral("f%1.txt").arg(i));
        QVERIFY(record(elsewhere, QStringLiteral("另一个圈子.txt"), QString()) > 0);
        QVERIFY(record(QStringLiteral("0"), QStringLiteral("给别人的.txt"), _reader.id) > 0);
    }

    // "size" is a whole piece of the query. An empty one leaves page_size out, which tests that
    // the server takes ten by itself.
    auto page = [&](const QString &orderId, const QString &size, bool *hasNext) {
        const QVariantMap reply = as(member, "GET", QStringLiteral("/dynamic?circle_id=1&order_id=%1%2").arg(orderId, size));
        *hasNext = reply.value(key("has_next_page")).toBool();
        return reply.value(key("dynamic_info")).toList();
    };
    bool hasNext = false;
    const QVariantList first = page(QStringLiteral("-1"), QString(), &hasNext);
    QVERIFY(hasNext);
    QCOMPARE(first.size(), 10);
    const QVariantMap newest = first.first().toMap();
    QCOMPARE(newest.value(key("user_id")).toString(), maker.id);
    QCOMPARE(newest.value(key("user_name")).toString(), maker.name);
    QCOMPARE(newest.value(key("user_photo")).toString(), QString());
    QCOMPARE(newest.value(key("content")).toString(), QStringLiteral("上传了文件 f13.txt"));
    QCOMPARE(newest.value(key("obj_type")).toInt(), 2);
    QCOMPARE(newest.value(key("disk_type")).toInt(), 2);
    QCOMPARE(newest.value(key("circle_id")).toString(), circle);
    // The object's id was sent as obj_id and comes back as file_id, because the object is a file.
    QCOMPARE(newest.value(key("file_id")).toString(), QStringLiteral("4242"));
    QCOMPARE(newest.value(key("file_size")).toLongLong(), 12);
    // Goes on below the last record of the first page. The remaining f3 to f1 and the few
    // company-wide items fit on this page, so no further one may be announced.
    const QVariantList rest = page(first.last().toMap().value(key("remote_id")).toString(), QString(), &hasNext);
    QVERIFY(!hasNext);
    // Below the circle's records come the company-wide ones (no object) of older days.
    QStringList names;
    // Joins both pages and leaves out the company-wide items. A record repeated or lost where the
    // pages meet would make the names differ from the expected list.
    for (const QVariant &row : first + rest) {
        if (row.toMap().value(key("obj_type")).toInt() != 0)
            names << row.toMap().value(key("obj_name")).toString();
    }
    QCOMPARE(names, expected);
    QCOMPARE(page(QStringLiteral("-1"), QStringLiteral("&page_size=3"), &hasNext).size(), 3);
    QVERIFY(hasNext);
    // An order_id that is not a number is refused and not taken for the start of the feed.
    QCOMPARE(as(member, "GET", QStringLiteral("/dynamic?circle_id=1&order_id=x")).value(key("result")).toInt(), 4000);
}

void TestDevServerDialogs::dynamicCountAgrees_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<int>("records"); // -1: not counted here

    // The number comes from the server's seeded data, so a test in this class must not create
    // records that demo can see.
    QTest::newRow("demo: company items, his circles and shares") << "demo" << 31;
    QTest::newRow("a colleague outside every circle: the company items") << "colleague" << 3;
    // What the reader sees depends on which tests ran before, so his row checks the agreement of
    // feed and count but no fixed number.
    QTest::newRow("a circle member and share recipient") << "reader" << -1;
}

// The unread count after any record is the number of records above it in the feed: the
// client's counter and the feed it opens never disagree.
void TestDevServerDialogs::dynamicCountAgrees()
{
    QFETCH(QString, who);
    QFETCH(int, records);

    // The colleague is made on the spot and so belongs to no circle yet; demo is one of the seeded
    // accounts.
    const Account account = who == QLatin1String("demo")
        ? Account{QString::fromLatin1(DemoAccounts::DemoUser), QString::fromLatin1(DemoAccounts::DemoUserId), QString()}
        : who == QLatin1String("colleague") ? newAccount(QStringLiteral("colleague")) : _reader;
    const QVariantList feed = feedOf(account);
    if (records >= 0)
        QCOMPARE(feed.size(), records);
    QVERIFY(!feed.isEmpty());
    // Sends the id of the newest record the client knows. A reply without a number gives -1, so it
    // can't be mistaken for a count of zero.
    auto unread = [&](const QString &firstId) {
        return as(account, "POST", QStringLiteral("/userinfo/unread_num"),
                  {{key("circle_id"), "1"}, {key("first_dynamic_id"), firstId}})
            .value(key("count"))
            .toMap()
            .value(key("dynamic_num"), -1)
            .toInt();
    };
    // With -1 no record is known yet, so the whole feed counts as unread.
    QCOMPARE(unread(QStringLiteral("-1")), feed.size());
    // The index of a record equals the number of records above it. For demo's 31 records this asks
    // for rows 0, 15 and 30 and expects those same numbers as counts.
    for (int row : {0, int(feed.size()) / 2, int(feed.size()) - 1})
        QCOMPARE(unread(feed.at(row).toMap().value(key("remote_id")).toString()), row);

    // Every record that names an object ends with its name, markup and all. Newest first
    // throughout, across pages too; the row shows the actor's name above the content, which
    // does not say it again.
    QStringList names;
    // Sorts after the timestamps, which are compared as text, so the first record passes. Equal
    // times are allowed, because several records can be made at the same moment.
    QString previousTime = QStringLiteral("9999");
    for (const QVariant &value : feed) {
        const QVariantMap record = value.toMap();
        const QString time = record.value(key("create_timestamp")).toString();
        QVERIFY2(time <= previousTime, qPrintable(time + QLatin1String(" after ") + previousTime));
        previousTime = time;
        const QString actor = record.value(key("user_name")).toString();
        // The empty actor has to be tested first: every text starts with an empty one, so a record
        // without an actor would otherwise fail.
        QVERIFY(actor.isEmpty() || !record.value(key("content")).toString().startsWith(actor));
        names << record.value(key("obj_name")).toString();
        if (record.value(key("obj_type")).toInt() != 0)
            QVERIFY(record.value(key("content")).toString().endsWith(record.value(key("obj_name")).toString()));
    }
    if (who == QLatin1String("demo"))
        QVERIFY(names.contains(QStringLiteral("<b>季度总结</b>.docx")) && names.contains(QStringLiteral("a&b <i>草稿</i>.txt")));
}

void TestDevServerDialogs::changesAreRecorded_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("content"); // empty: no record
    // In the rows a folder is object type 1 and a file 2; disk type 1 stands for a share and 2 for
    // the circle's disk.
    QTest::addColumn<int>("objType");
    QTest::addColumn<int>("diskType");

    QTest::newRow("upload into the circle") << "upload" << "上传了文件 上传.txt" << 2 << 2;
    QTest::newRow("rename in the circle") << "rename" << "重命名了 新名字.txt" << 2 << 2;
    QTest::newRow("delete in the circle") << "delete" << "删除了 要删的.txt" << 2 << 2;
    QTest::newRow("send into the circle") << "send" << "发送了 发送.txt" << 2 << 2;
    QTest::newRow("share a folder") << "share" << "共享了文件夹 共享夹" << 1 << 1;
    // The two zeros are never compared, because the test returns early when no record is expected.
    QTest::newRow("rename on the own disk") << "own rename" << "" << 0 << 0;
}

// A member's change of the circle's disk, and a share, reach the feed of the circle's other
// members (the recipient's) with the object; changes of the own disk are nobody's news.
void TestDevServerDialogs::changesAreRecorded()
{
    QFETCH(QString, change);
    QFETCH(QString, content);
    QFETCH(int, objType);
    QFETCH(int, diskType);

    // Read before the change and as the reader, who is both a member of the circle and the
    // recipient of the share. The newest record afterwards is judged against this id.
    const QString before = newestRecordOf(_reader).value(key("remote_id")).toString();
    auto addFile = [this](const QString &folderId, const QString &name, const QByteArray &bytes) {
        return _server.addFileWithVersions(folderId, name, {bytes});
    };
    QString objectId;
    QVariantMap reply;
    if (change == QLatin1String("upload")) {
        // A content the server holds already: the upload completes with its question.
        const QByteArray bytes("uploaded into the circle\n");
        addFile(_owner.diskId, QStringLiteral("已有.txt"), bytes);
        // The encoded name contains %8A, which arg() could read as place marker 8. It stays whole
        // because the later calls fill the lowest markers first, here 2 and then 3 and 4. A comma
        // in the name, encoded as %2C, would be taken for marker 2.
        reply = as(_owner, "GET",
                   QStringLiteral("/fcommon/-1/get_super_file_blocks?file_name=%1&file_size=%2&upload_type=1&type=2"
                                  "&folder_id=-1&file_md5=%3&circle_id=%4&file_version=1")
                       .arg(pct(QStringLiteral("上传.txt")))
                       .arg(bytes.size())
                       .arg(md5Of(bytes), _circleId));
        // The server knows the hash and size from the file placed just before, so it reports the
        // upload as done and names the new file without any block being sent.
        QVERIFY(reply.value(key("is_uploaded")).toBool());
        objectId = reply.value(key("file_id")).toString();
    } else if (change == QLatin1String("rename")) {
        // The new name is sent without its type and the record must show "新名字.txt", so the type is
        // kept. The empty parent_folder_id goes with a rename that moves nothing.
        objectId = addFile(_circleTop, QStringLiteral("旧名字.txt"), "r");
        reply = as(_owner, "PUT", QStringLiteral("/circle/%1/file/%2").arg(_circleId, objectId),
                   {{key("name"), pct(QStringLiteral("新名字"))}, {key("parent_folder_id"), ""}});
    } else if (change == QLatin1String("delete")) {
        objectId = addFile(_circleTop, QStringLiteral("要删的.txt"), "d");
        reply = as(_owner, "DELETE", QStringLiteral("/circle/%1/file/%2").arg(_circleId, objectId));
    } else if (change == QLatin1String("send")) {
        reply = as(_owner, "POST", QStringLiteral("/fcommon/send"),
                   {{key("send_file_ids"), addFile(_owner.diskId, QStringLiteral("发送.txt"), "s")},
                    {key("send_folder_ids"), ""},
                    {key("to_parent_folder_id"), "-1"},
                    {key("circle_id"), _circleId},
                    {key("content"), ""}});
        // The record has to name the file the reply lists for the circle, so the id is taken from
        // there and not from the file on the owner's disk.
        objectId = reply.value(key("file_ids")).toList().value(0).toString();
    } else if (change == QLatin1String("share")) {
        // Folder and share are both made through the admin side; the feed must record the share
        // all the same.
        objectId = _server.admin(QStringLiteral("folder"), {{key("parent_id"), _owner.diskId}, {key("name"), "共享夹"}})
                       .value(key("folder_id"))
                       .toString();
        reply = _server.admin(QStringLiteral("share"), {{key("folder_id"), objectId}, {key("user_id"), _reader.id}});
    } else {
        objectId = addFile(_owner.diskId, QStringLiteral("自己的.txt"), "o");
        reply = as(_owner, "PUT", QStringLiteral("/file/%1?revision=").arg(objectId),
                   {{key("type"), 0}, {key("name"), pct(QStringLiteral("还是自己的"))}, {key("parent_folder_id"), ""}});
    }
    // Checked before the feed, so that a missing record can't come from a change that was refused.
    // It matters most for the row that expects no record.
    QCOMPARE(reply.value(key("result")).toInt(), 200);

    const QVariantMap newest = newestRecordOf(_reader);
    // No news means that the newest record is still the same one as before.
    if (content.isEmpty()) {
        QCOMPARE(newest.value(key("remote_id")).toString(), before);
        return;
    }
    // Compared as numbers, since as text "10" would sort before "9". An empty feed beforehand
    // counts as 0.
    QVERIFY(newest.value(key("remote_id")).toLongLong() > before.toLongLong());
    QCOMPARE(newest.value(key("content")).toString(), content);
    QVERIFY(content.endsWith(newest.value(key("obj_name")).toString()));
    QCOMPARE(newest.value(key("user_id")).toString(), _owner.id);
    QCOMPARE(newest.value(key("obj_type")).toInt(), objType);
    QCOMPARE(newest.value(key("disk_type")).toInt(), diskType);
    // A folder's id comes back as parent_folder_id and a file's as file_id, so the key depends on
    // the object type.
    QCOMPARE(newest.value(objType == 1 ? key("parent_folder_id") : key("file_id")).toString(), objectId);
    // Nobody outside the circle or the share hears of it.
    QVERIFY(newestRecordOf(_outsider).value(key("remote_id")).toLongLong() < newest.value(key("remote_id")).toLongLong());
}

QTEST_GUILESS_MAIN(TestDevServerDialogs)
#include "tst_devserverdialogs.moc"
