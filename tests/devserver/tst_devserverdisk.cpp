/*
 * Drives one running devserver over its HTTP interface as several users and checks what the
 * cloud-disk routes answer and what the disks hold afterwards. initTestCase() starts the server
 * and fills _circle with the ids of a shared circle; the data rows name those ids as
 * "{placeholders}", which filled() replaces just before a call. Signed user calls go through as(),
 * set-up mostly through the server's admin path, and a refusal is usually checked twice: by its
 * result code and by listing again what should be unchanged. The circle lives for the whole run,
 * so tests that page, delete or count in a disk mostly make a fresh account or a circle of their
 * own.
 */
#include "DemoAccounts.h"
#include "DevServerAccount.h"
#include "DevServerProcess.h"
#include "ServerFolderModifier.h"

#include "JsonAdapter.h"

#include <QCryptographicHash>
#include <QImage>
#include <QUrl>
#include <QtTest>

// The cloud-disk page's routes of the devserver: who may list and change what (one access
// rule, per circle member), circle folders paged, the one name rule, deletions kept in the
// recycle bin of their disk and restored from it, own-disk changes seen by the sync clients,
// and the demo that the windows are shown with.
class TestDevServerDisk : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs these slots in the order declared and calls a test once per row of its "_data"
    // slot. All of them talk to the same server, so what one test leaves in the shared circle is
    // there for the next.
    void initTestCase();
    void cleanup();

    void accessRule_data();
    void accessRule();
    void circleFolderPages();
    void circleFolderPagesAcrossDeletions_data();
    void circleFolderPagesAcrossDeletions();
    void downloadsAskTheDownloadRight_data();
    void downloadsAskTheDownloadRight();
    void circleUploads_data();
    void circleUploads();
    void lastEditorIsTheUploader();
    void nameRule_data();
    void nameRule();
    void ownDiskChangesReachSync_data();
    void ownDiskChangesReachSync();
    void binRoundTrip();
    void binnedFolderNamesItsMaker_data();
    void binnedFolderNamesItsMaker();
    void incompleteUploadIsDiscarded();
    void syncDeletionIsKept();
    void thumbnails_data();
    void thumbnails();
    void demoDisks();
    void demoOwnDisk();

private:
    using Account = DevServerAccount;
    // The prefix only makes a failure log readable; the running number appended to it makes the
    // name unique.
    Account newAccount(const QString &prefix);
    // A signed call of the account to "/pda/<his id>" + path.
    QVariantMap as(const Account &who, const QByteArray &verb, const QString &path, const QVariantMap &body = {});
    // The "result" code of the reply. A reply without one gives 0, which no test expects, so it
    // fails the comparison instead of passing for a success.
    int resultOf(const Account &who, const QByteArray &verb, const QString &path, const QVariantMap &body = {});
    // The disk id is the account's diskId for his own disk and the id of the top folder for a
    // circle. A reply without the list of entries gives an empty list.
    QVariantList binOf(const Account &who, const QString &diskId);
    // The entries of a listing (path after "/pda/<id>") as "name|ext_type" lines.
    QStringList listed(const Account &who, const QString &path);
    // A file made by the account, through the admin path.
    QString addFile(const Account &maker, const QString &folderId, const QString &name, const QByteArray &content = "x");
    // The reference is to one of the account fields below, so it stays valid as long as the test
    // object.
    const Account &accountNamed(const QString &who) const;
    // A new file put into a circle folder ("" or "-1" its top) as the client's upload queue
    // does: the question, the one block, the completing question; the last reply, or the refusal.
    QVariantMap circleUpload(const Account &who, const QString &circleId, const QString &folderId, const QString &name,
                             const QByteArray &content);

    // One server process serves the whole run. It is started in initTestCase(), and nothing resets
    // its data between tests or rows.
    DevServerProcess _server;
    // An editing member (who may also empty the circle's bin), a reading member and a
    // colleague outside the circle; members who may only preview, only download, only
    // upload folders.
    Account _member, _reader, _outsider, _viewer, _fetcher, _folderUploader;
    // {circle}, its {top} folder and a {sub} folder, a {file}, a {picture} and a {binned}
    // entry of its bin.
    QHash<QString, QString> _circle;
    // Counts up for every account made, across all tests: the first two are "member1" and
    // "reader2". Resetting it would ask the server for names it already has.
    int _accounts = 0;
    // Counts the rows of circleUploads(), so that each row has a name and a content not used by an
    // earlier one.
    int _uploads = 0;
};

namespace {

// Shortens the many map keys. It reads Latin-1, so it is for ASCII names; Chinese text is given as
// a plain literal or a QStringLiteral instead.
QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// Encodes the UTF-8 bytes of a name for use in a query or as a sent name. Letters, digits, "-",
// ".", "_" and "~" stay as they are, so "a/b" becomes "a%2Fb" but ".." comes out unchanged.
QString pct(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// "{name}" placeholders filled, in a text or in every value of a body.
QString filled(QString text, const QHash<QString, QString> &values)
{
    // A placeholder whose name is not in the values stays in the text as it is, so a misspelt one
    // reaches the server literally and shows up as a wrong result code.
    for (auto it = values.begin(); it != values.end(); ++it)
        text.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value());
    return text;
}

// Works on its own copy of the body, so a data row's map can be filled with different values each
// time.
QVariantMap filled(QVariantMap body, const QHash<QString, QString> &values)
{
    for (auto it = body.begin(); it != body.end(); ++it) {
        // Numbers such as {"type", 0} keep their type, and nested lists or maps are not looked
        // into: a placeholder works only in a value that is itself a string.
        if (it.value().type() == QVariant::String)
            it.value() = filled(it.value().toString(), values);
    }
    return body;
}

// Gives "name|ext_type" for each entry, folders before files: a folder docs is "docs|", a file
// a.txt is "a|txt". The bar keeps a folder "a.txt" ("a.txt|") apart from a file of that name.
QStringList namesOf(const QVariantMap &listing)
{
    // The own disk's listing wraps its two lists in a "my_disk" map, the circle's has them at the
    // outer level; both shapes are read here.
    const QVariantMap lists = listing.contains(key("my_disk")) ? listing.value(key("my_disk")).toMap() : listing;
    QStringList names;
    for (const QVariant &value : lists.value(key("folders")).toList() + lists.value(key("files")).toList()) {
        const QVariantMap entry = value.toMap();
        names << entry.value(key("name")).toString() + QLatin1Char('|') + entry.value(key("ext_type")).toString();
    }
    return names;
}

// The order_id that asks for the next page of a circle folder: the last file if the page has
// files, otherwise the last folder, as namesOf() orders them. An empty page gives an empty id. The
// "my_disk" wrapping is not looked into.
QString lastIdOf(const QVariantMap &listing)
{
    const QVariantList entries = listing.value(key("folders")).toList() + listing.value(key("files")).toList();
    return entries.isEmpty() ? QString() : entries.last().toMap().value(key("id")).toString();
}

// "d \docs" and "f \docs\a.txt": remoteState() without sizes and checksums.
QStringList pathsOf(const QStringList &state)
{
    QStringList paths;
    // A file line ends in a size and a checksum. Counting two fields from the end keeps blanks in
    // the path: "f \a b.txt 6 sum" becomes "f \a b.txt". Folder lines have nothing to cut off.
    for (const QString &line : state)
        paths << (line.startsWith(QLatin1Char('f')) ? line.section(QLatin1Char(' '), 0, -3) : line);
    return paths;
}

// A real encoded picture, since the thumbnail tests need content that the server can decode and
// the download test looks at the PNG signature.
QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    // The buffer writes straight into bytes, so the array can be returned without copying anything
    // out of the buffer first.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

void TestDevServerDisk::initTestCase()
{
    QString error;
    // A failure here makes Qt Test skip the tests, as none of them can do anything without the
    // server; the text that start() left in error is shown as the reason.
    QVERIFY2(_server.start(&error), qPrintable(error));
    _member = newAccount(QStringLiteral("member"));
    _reader = newAccount(QStringLiteral("reader"));
    _outsider = newAccount(QStringLiteral("outsider"));
    _viewer = newAccount(QStringLiteral("viewer"));
    _fetcher = newAccount(QStringLiteral("fetcher"));
    _folderUploader = newAccount(QStringLiteral("folderuploader"));
    // The tests depend on what is absent as much as on what is listed. Without a right to edit, a
    // second version of an existing file is refused (last row of circleUploads()), and without
    // "folder_del" the paging test with deletions needs an editor and a circle of its own.
    const QVariantList memberRights{"file_prev", "file_download", "file_upload", "file_rename", "file_del",
                                    "folder_create", "folder_upload", "clear_recycle"};
    // A member with rights of his own is a map of id and rights. The reader is passed as a bare id
    // below and gets what the server gives by default; the tests take that to cover listing,
    // preview and download but no change.
    auto withRights = [](const Account &account, const QVariantList &rights) {
        return QVariantMap{{key("user_id"), account.id}, {key("rights"), rights}};
    };
    const QVariantMap circle = _server.admin(
        QStringLiteral("circle"),
        {{key("name"), "研发圈"},
         {key("members"), QVariantList{withRights(_member, memberRights), _reader.id, withRights(_viewer, {"file_prev"}),
                                       withRights(_fetcher, {"file_download"}),
                                       withRights(_folderUploader, {"file_prev", "folder_upload"})}}});
    QCOMPARE(circle.value(key("result")).toInt(), 200);
    // The ids are collected step by step: the folder and the files below are made in "top", so it
    // has to be stored before them.
    _circle.insert(key("circle"), circle.value(key("circle_id")).toString());
    _circle.insert(key("top"), circle.value(key("folder_id")).toString());
    _circle.insert(key("sub"), _server.admin(QStringLiteral("folder"), {{key("parent_id"), _circle.value(key("top"))},
                                                                       {key("name"), "资料"}})
                                   .value(key("folder_id"))
                                   .toString());
    // lastEditorIsTheUploader() sends the content "circle text" again and relies on the server
    // holding it from here. Change the two together.
    _circle.insert(key("file"), addFile(_member, _circle.value(key("top")), QStringLiteral("说明.txt"), "circle text"));
    _circle.insert(key("picture"), addFile(_member, _circle.value(key("top")), QStringLiteral("图.png"), png(40, 30)));
    // Made and deleted once for the whole run, so that the rows about restoring and clearing the
    // bin have a real entry to name.
    const QString binned = addFile(_member, _circle.value(key("top")), QStringLiteral("旧.txt"));
    // The placeholder is filled before arg() puts the file id in; the member can do this because
    // his rights include "file_del".
    QCOMPARE(resultOf(_member, "DELETE", filled(QStringLiteral("/circle/{circle}/file/%1"), _circle).arg(binned)), 200);
    // The entry is addressed by the id it has in the bin, so that id is read from the bin's
    // listing instead of reusing the file's id. accessRule() checks after each row that this one
    // entry is still there, so no other test may delete into this circle's bin.
    const QVariantList bin = binOf(_member, _circle.value(key("top")));
    QCOMPARE(bin.size(), 1);
    _circle.insert(key("binned"), bin.first().toMap().value(key("id")).toString());
}

void TestDevServerDisk::cleanup()
{
    // Runs after every test function and every data row, so a failing row gets the server's log
    // next to its own message.
    _server.printLogTailIfTestFailed();
}

TestDevServerDisk::Account TestDevServerDisk::newAccount(const QString &prefix)
{
    return Account::add(_server, prefix + QString::number(++_accounts));
}

QVariantMap TestDevServerDisk::as(const Account &who, const QByteArray &verb, const QString &path, const QVariantMap &body)
{
    return who.call(_server, verb, path, body);
}

int TestDevServerDisk::resultOf(const Account &who, const QByteArray &verb, const QString &path, const QVariantMap &body)
{
    return as(who, verb, path, body).value(key("result")).toInt();
}

QVariantList TestDevServerDisk::binOf(const Account &who, const QString &diskId)
{
    return as(who, "GET", QStringLiteral("/recycle/%1?disk_type=0").arg(diskId)).value(key("recycle_bin_datas")).toList();
}

QStringList TestDevServerDisk::listed(const Account &who, const QString &path)
{
    return namesOf(as(who, "GET", path));
}

QString TestDevServerDisk::addFile(const Account &maker, const QString &folderId, const QString &name,
                                   const QByteArray &content)
{
    // The content travels as base64 because the request is JSON, which cannot carry the raw bytes
    // of a picture. If the server makes no file, the returned id is empty.
    return _server
        .admin(QStringLiteral("file"), {{key("folder_id"), folderId},
                                        {key("name"), name},
                                        {key("content_base64"), QString::fromLatin1(content.toBase64())},
                                        {key("creator_id"), maker.id}})
        .value(key("file_id"))
        .toString();
}

const TestDevServerDisk::Account &TestDevServerDisk::accountNamed(const QString &who) const
{
    const QHash<QString, const Account *> accounts{{key("member"), &_member},     {key("reader"), &_reader},
                                                   {key("outsider"), &_outsider}, {key("viewer"), &_viewer},
                                                   {key("fetcher"), &_fetcher},   {key("folderUploader"), &_folderUploader}};
    // A name that is not in the table means the outsider. A new role has to be entered here before
    // a data row names it, or the row runs with the outsider's rights.
    return *accounts.value(who, &_outsider);
}

QVariantMap TestDevServerDisk::circleUpload(const Account &who, const QString &circleId, const QString &folderId,
                                            const QString &name, const QByteArray &content)
{
    // The server is asked by size and checksum whether it already has this content, so the
    // checksum must belong to exactly the bytes sent below.
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
    // The filling is split over three arg() calls, and the encoded name is in the text after the
    // first. Escapes such as "%8A" or "%20" then look like place markers to the next calls. arg()
    // serves the lowest numbers first, and those of Chinese names and blanks are above the open %3
    // to %6, so the parameters still land in their places.
    const QString question = QStringLiteral("/fcommon/%1/get_super_file_blocks?file_name=%2&file_size=%3&upload_type=1"
                                            "&type=2&folder_id=%4&file_md5=%5&circle_id=%6&file_version=1")
                                 .arg(QStringLiteral("-1"), pct(name))
                                 .arg(content.size())
                                 .arg(folderId, md5, circleId);
    const QVariantMap asked = as(who, "GET", question);
    // Two answers end the exchange here: a refusal, which the caller checks, and "is_uploaded",
    // which says that the server has the content already and wants no block.
    if (asked.value(key("result")).toInt() != 200 || asked.value(key("is_uploaded")).toBool())
        return asked;
    // The answer holds a full URL, while signedRequest() takes a path, so the base URL is cut off
    // by its length.
    const QString postPath = asked.value(key("post_url")).toString().mid(_server.baseUrl().size());
    QNetworkRequest post = _server.signedRequest(postPath + QLatin1Char('0'), who.name,
                                                 QString::fromLatin1(DemoAccounts::Password),
                                                 QString::fromLatin1(DemoAccounts::MainCompanyId));
    // The end of the range is the size itself, not the last index as in HTTP's Content-Range: ten
    // bytes are announced as "bytes 0-10/10".
    post.setRawHeader("Content-Ranges", QStringLiteral("bytes 0-%1/%1").arg(content.size()).toLatin1());
    const DevHttpReply posted = _server.send(post, "POST", content);
    if (posted.result() != 200)
        return posted.json();
    // The completing question names the file the first answer made.
    const QString made = QStringLiteral("/fcommon/%1/").arg(asked.value(key("file_id")).toString());
    // The question is repeated with every parameter unchanged and only the "-1" of a new file
    // replaced by the id just given. Asking with "-1" again would not refer to the file whose
    // block was sent.
    return as(who, "GET", QString(question).replace(QStringLiteral("/fcommon/-1/"), made));
}

void TestDevServerDisk::accessRule_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("request"); // "VERB path", the path after "/pda/<id>"
    QTest::addColumn<QVariantMap>("body");
    QTest::addColumn<int>("result");

    // The requests below are written once and shared by several callers, so that rows differ in
    // the caller alone. They go through filled() in accessRule(), where the ids are known.
    const QString listing = QStringLiteral("GET /circle/{circle}/folder/-1?get_type=1&order_id=-1&page_size=100");
    const QString makeFolder = QStringLiteral("POST /circle/{circle}/folder");
    const QString circleFile = QStringLiteral(" /circle/{circle}/file/{file}");
    const QString bin = QStringLiteral(" /recycle/{top}");
    const QVariantMap none;
    const QVariantMap newFolder{{key("name"), "新建"}, {key("parent_folder_id"), "-1"}};
    const QVariantMap rename{{key("name"), "改名.txt"}, {key("parent_folder_id"), ""}};
    // Sends the circle's file back into the circle's own top folder. With circle_id "-1", as in
    // takeOut below, the target is the caller's own disk, so the right to read the file is asked
    // instead of the right to write to the circle.
    const QVariantMap send{{key("send_file_ids"), "{file}"}, {key("send_folder_ids"), ""},
                           {key("to_parent_folder_id"), "-1"}, {key("circle_id"), "{circle}"}, {key("content"), ""}};
    QVariantMap takeOut = send;
    takeOut.insert(key("circle_id"), "-1");
    QTest::newRow("member lists the circle") << "member" << listing << none << 200;
    // The code depends on the route as well as on the caller. The circle's routes and a send into
    // the circle answer 4003 to the reader and the outsider alike; for the bin, the thumbnail and
    // a copy out of the circle the outsider gets 4004, while a member lacking the right still gets
    // 4003 at the bin.
    QTest::newRow("outsider lists it") << "outsider" << listing << none << 4003;
    // The circle's top folder has an id like any folder. This row makes sure that naming it in the
    // route for the own disk does not open it to somebody outside.
    QTest::newRow("outsider lists it as his disk") << "outsider" << "GET /my_disk/{top}?get_sync_type=2" << none << 601;
    // The one row that changes the circle: the folder it makes stays there for the rest of the
    // run, which is why the check in accessRule() asks for a contained entry and not for an exact
    // listing.
    QTest::newRow("member makes a folder") << "member" << makeFolder << newFolder << 200;
    QTest::newRow("reader makes a folder") << "reader" << makeFolder << newFolder << 4003;
    QTest::newRow("outsider makes a folder") << "outsider" << makeFolder << newFolder << 4003;
    QTest::newRow("outsider renames a file") << "outsider" << "PUT" + circleFile << rename << 4003;
    QTest::newRow("reader renames a file") << "reader" << "PUT" + circleFile << rename << 4003;
    QTest::newRow("reader deletes a file") << "reader" << "DELETE" + circleFile << none << 4003;
    QTest::newRow("outsider deletes a file") << "outsider" << "DELETE" + circleFile << none << 4003;
    QTest::newRow("reader sends into the circle") << "reader" << "POST /fcommon/send" << send << 4003;
    QTest::newRow("outsider sends into the circle") << "outsider" << "POST /fcommon/send" << send << 4003;
    QTest::newRow("outsider copies a circle file to his disk") << "outsider" << "POST /fcommon/send" << takeOut << 4004;
    QTest::newRow("outsider asks for a thumbnail")
        << "outsider" << "GET /fcommon/{picture}/download?type=2&size=220x220&circle_id={circle}" << none << 4004;
    QTest::newRow("reader lists the bin") << "reader" << "GET" + bin + "?disk_type=1" << none << 200;
    QTest::newRow("outsider lists the bin") << "outsider" << "GET" + bin + "?disk_type=1" << none << 4004;
    QTest::newRow("reader restores") << "reader" << "PUT" + bin + "/{binned}" << none << 4003;
    QTest::newRow("outsider restores") << "outsider" << "PUT" + bin + "/{binned}" << none << 4004;
    QTest::newRow("reader empties the bin") << "reader" << "DELETE /recycle/delete/{top}" << none << 4003;
    QTest::newRow("reader deletes from the bin") << "reader" << "DELETE /recycle/delete/{top}/{binned}" << none << 4003;
    QTest::newRow("outsider empties the bin") << "outsider" << "DELETE /recycle/delete/{top}" << none << 4004;
    QTest::newRow("outsider deletes from the bin") << "outsider" << "DELETE /recycle/delete/{top}/{binned}" << none << 4004;
}

// Every route asks the one access rule: members by their rights, nobody outside the circle;
// what was refused is still there.
void TestDevServerDisk::accessRule()
{
    QFETCH(QString, who);
    QFETCH(QString, request);
    QFETCH(QVariantMap, body);
    QFETCH(int, result);

    // Three roles are enough for these rows; whatever is neither "member" nor "reader" is the
    // outsider.
    const Account &caller = who == QLatin1String("member") ? _member : who == QLatin1String("reader") ? _reader : _outsider;
    // The request is split at its first blank: "GET /circle/..." gives the verb "GET" and
    // everything behind it as the path.
    QCOMPARE(resultOf(caller, request.section(' ', 0, 0).toLatin1(), filled(request.section(' ', 1), _circle),
                      filled(body, _circle)),
             result);
    // Looked up as the member, since the caller may not be allowed to list. The entry disappears
    // from this listing if a refused rename or delete took effect all the same.
    QVERIFY(listed(_member, filled(QStringLiteral("/circle/{circle}/folder/-1?get_type=1"), _circle))
                .contains(QStringLiteral("说明|txt")));
    // Neither restored nor cleared: the entry put there by initTestCase() is still the only one.
    QCOMPARE(binOf(_member, _circle.value(key("top"))).size(), 1);
}

// A folder of 13 entries in pages of 5: each entry once, folders first, has_next_page until the last.
void TestDevServerDisk::circleFolderPages()
{
    const QString folder = _server.admin(QStringLiteral("folder"), {{key("parent_id"), _circle.value(key("top"))},
                                                                    {key("name"), "分页"}})
                               .value(key("folder_id"))
                               .toString();
    QStringList expected;
    for (int i = 0; i < 7; ++i) {
        // Names and creation run in the same order here, d0 to d6 and then f0.txt to f5.txt, so
        // the expected list is simply built alongside.
        _server.admin(QStringLiteral("folder"), {{key("parent_id"), folder}, {key("name"), QStringLiteral("d%1").arg(i)}});
        expected << QStringLiteral("d%1|").arg(i);
    }
    for (int i = 0; i < 6; ++i) {
        addFile(_member, folder, QStringLiteral("f%1.txt").arg(i));
        expected << QStringLiteral("f%1|txt").arg(i);
    }
    QStringList seen;
    QList<bool> more;
    QString orderId = QStringLiteral("-1");
    // Thirteen entries need three pages: d0-d4, then d5 d6 f0 f1 f2, then f3-f5. The limit of four
    // ends the loop even if has_next_page never turns false; the comparison of the flags then
    // fails instead of the test hanging.
    for (int page = 0; page < 4 && (more.isEmpty() || more.last()); ++page) {
        const QVariantMap reply = as(_reader, "GET", filled(QStringLiteral("/circle/{circle}/folder/%1?get_type=1&order_id=%2"
                                                                           "&page_size=5"), _circle).arg(folder, orderId));
        QCOMPARE(reply.value(key("result")).toInt(), 200);
        // The permissions come with each page, not just with the first, and also for the reading
        // member who asks here.
        QVERIFY(!reply.value(key("parent_permissions")).toList().isEmpty());
        seen << namesOf(reply);
        more << reply.value(key("has_next_page")).toBool();
        // A page is asked for by the last entry received and not by a page number; "-1" stands for
        // the start.
        orderId = lastIdOf(reply);
    }
    QCOMPARE(more, (QList<bool>{true, true, false}));
    QCOMPARE(seen, expected);
}

void TestDevServerDisk::circleFolderPagesAcrossDeletions_data()
{
    QTest::addColumn<int>("afterPage");    // the deletion comes between this page and the next
    QTest::addColumn<QString>("deleted");  // d0..d6 folders, f0..f5 files, in that order
    QTest::addColumn<bool>("forGood");     // the bin emptied too

    // afterPage is the page after which the entry goes. d4 is the fifth entry and ends page 1, f2
    // is the tenth and ends page 2, so in these rows the next order_id names an entry that has
    // just been deleted.
    QTest::newRow("the folder that ended the page") << 1 << "d4" << false;
    QTest::newRow("the folder that ended the page, for good") << 1 << "d4" << true;
    QTest::newRow("the file that ended the page") << 2 << "f2" << false;
    QTest::newRow("the file that ended the page, for good") << 2 << "f2" << true;
    // In these two rows the entry was still to come. Deleting d6 after page 1 makes the next page
    // d5 f0 f1 f2 f3, and the last one f4 f5.
    QTest::newRow("a folder not sent yet") << 1 << "d6" << false;
    QTest::newRow("a file not sent yet") << 1 << "f0" << false;
    QTest::newRow("a folder sent already") << 2 << "d0" << false;
}

// Pages of 5 (d0-d4 | d5 d6 f0 f1 f2 | f3-f5) go on after the entry sent last even when it
// was deleted in between: every remaining entry comes once, in order, none is skipped.
void TestDevServerDisk::circleFolderPagesAcrossDeletions()
{
    QFETCH(int, afterPage);
    QFETCH(QString, deleted);
    QFETCH(bool, forGood);

    // A circle of its own for each row: the row deletes entries and may empty the bin, which would
    // break the counts kept for the shared circle.
    const Account editor = newAccount(QStringLiteral("pager"));
    // "folder_del" and "file_del" cover the two kinds of deletion below, and "clear_recycle" the
    // emptying of the bin.
    const QVariantList rights{"file_prev", "file_download", "file_del", "folder_del", "clear_recycle"};
    const QVariantList members{QVariantMap{{key("user_id"), editor.id}, {key("rights"), rights}}};
    const QVariantMap circle = _server.admin(QStringLiteral("circle"), {{key("name"), "分页圈"}, {key("members"), members}});
    const QString circleId = circle.value(key("circle_id")).toString();
    const QString top = circle.value(key("folder_id")).toString();
    QHash<QString, QString> idOf;
    QStringList expected;
    for (int i = 0; i < 7; ++i) {
        const QString name = QStringLiteral("d%1").arg(i);
        idOf.insert(name, _server.admin(QStringLiteral("folder"), {{key("parent_id"), top}, {key("name"), name}})
                              .value(key("folder_id"))
                              .toString());
        expected << name + QLatin1Char('|');
    }
    for (int i = 0; i < 6; ++i) {
        const QString name = QStringLiteral("f%1").arg(i);
        idOf.insert(name, addFile(editor, top, name + QStringLiteral(".txt")));
        expected << name + QStringLiteral("|txt");
    }

    QStringList seen;
    QString orderId = QStringLiteral("-1");
    bool more = true;
    // Counted from 1 to match afterPage. As in circleFolderPages(), the limit of four pages ends a
    // listing that never says it is finished.
    for (int page = 1; more && page <= 4; ++page) {
        const QVariantMap reply = as(editor, "GET", QStringLiteral("/circle/%1/folder/-1?get_type=1&order_id=%2&page_size=5")
                                                        .arg(circleId, orderId));
        QCOMPARE(reply.value(key("result")).toInt(), 200);
        seen << namesOf(reply);
        more = reply.value(key("has_next_page")).toBool();
        // Remembered before the deletion below, so the next request may well name an entry that is
        // no longer in the folder.
        orderId = lastIdOf(reply);
        if (page != afterPage)
            continue;
        const bool isFolder = deleted.startsWith(QLatin1Char('d'));
        QCOMPARE(resultOf(editor, "DELETE", QStringLiteral("/circle/%1/%2/%3").arg(circleId, isFolder ? "folder" : "file",
                                                                                   idOf.value(deleted))),
                 200);
        // After this the entry that order_id names is in neither the folder nor the bin, so the
        // server cannot look up its place among them; the listing has to go on correctly all the
        // same.
        if (forGood)
            QCOMPARE(resultOf(editor, "DELETE", QStringLiteral("/recycle/delete/%1").arg(top)), 200);
    }
    // Ensures that the loop ended because the listing did, not because the page limit was reached.
    QVERIFY(!more);
    const QString deletedName = deleted + (deleted.startsWith(QLatin1Char('d')) ? QStringLiteral("|") : QStringLiteral("|txt"));
    // Sent before it went, or never.
    if (expected.indexOf(deletedName) >= afterPage * 5)
        expected.removeOne(deletedName);
    QCOMPARE(seen, expected);
}

void TestDevServerDisk::downloadsAskTheDownloadRight_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<bool>("downloads"); // the download question and the blocks
    QTest::addColumn<bool>("previews");  // the thumbnail

    // The two rights are independent of each other: the viewer gets the thumbnail but no bytes,
    // the fetcher the bytes but no thumbnail. Either row fails if one right is taken to include
    // the other.
    QTest::newRow("member with both rights") << "member" << true << true;
    QTest::newRow("reading member") << "reader" << true << true;
    QTest::newRow("member who may only preview") << "viewer" << false << true;
    QTest::newRow("member who may only download") << "fetcher" << true << false;
    QTest::newRow("outsider") << "outsider" << false << false;
}

// A circle file's bytes go to the members holding "file_download", its thumbnail to those
// holding "file_prev"; the one path serves both.
void TestDevServerDisk::downloadsAskTheDownloadRight()
{
    QFETCH(QString, who);
    QFETCH(bool, downloads);
    QFETCH(bool, previews);

    const Account &caller = accountNamed(who);
    const QString picture = _circle.value(key("picture"));
    const QString circleId = _circle.value(key("circle"));
    // The first step of a download. A refusal here has the code 402, unlike the 4003 and 4004 of
    // the other routes, and must not give away the download_url.
    const QVariantMap info = as(caller, "GET", QStringLiteral("/fcommon/%1/get_download_info?type=2&is_finished=0"
                                                              "&file_version=0&circle_id=%2").arg(picture, circleId));
    QCOMPARE(info.value(key("result")).toInt(), downloads ? 200 : 402);
    QCOMPARE(info.contains(key("download_url")), downloads);

    // Asks for the bytes directly, without using the answer above, because someone refused there
    // could still put this request together. It names no circle, so the file alone must lead the
    // server to the rights that apply.
    QNetworkRequest block = _server.signedRequest(QStringLiteral("/pda/%1/fcommon/%2/download?version=1&block_num=0")
                                                      .arg(caller.id, picture),
                                                  caller.name, QString::fromLatin1(DemoAccounts::Password),
                                                  QString::fromLatin1(DemoAccounts::MainCompanyId));
    // The first four bytes are enough, as every PNG file begins with 0x89 and the letters PNG.
    block.setRawHeader("Range", "bytes=0-3");
    const DevHttpReply bytes = _server.send(block);
    QCOMPARE(bytes.body.startsWith("\x89PNG"), downloads);
    if (!downloads)
        QCOMPARE(bytes.result(), 402);

    // The same "download" path as for the bytes; the type and size parameters make it a request
    // for the thumbnail.
    const QString thumbnailPath = QStringLiteral("/pda/%1/fcommon/%2/download?type=2&size=220x220&circle_id=%3");
    const QByteArray thumbnail = _server.signedGet(thumbnailPath.arg(caller.id, picture, circleId), caller.name,
                                                   QString::fromLatin1(DemoAccounts::Password),
                                                   QString::fromLatin1(DemoAccounts::MainCompanyId));
    // A refusal is not a PNG, so it decodes to a null image, and the one check covers both
    // outcomes.
    const QImage image = QImage::fromData(thumbnail, "PNG");
    QCOMPARE(image.isNull(), !previews);
    // The stored picture is 40 x 30, so this size proves that the server made a thumbnail and did
    // not pass the original through.
    if (previews)
        QCOMPARE(image.size(), QSize(220, 220));
}

void TestDevServerDisk::circleUploads_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("kind");   // a "file", or a "folder" tree (the folder upload's request)
    QTest::addColumn<QString>("folder"); // the receiving folder as sent: "" or "-1" the circle's top
    QTest::addColumn<QString>("name");   // "": a name new to the folder
    QTest::addColumn<int>("result");

    // Each case runs for a single file and for a folder tree, which go to different routes but
    // must follow the same rules.
    for (const char *kind : {"file", "folder"}) {
        QTest::addRow("%s, member, top as empty", kind) << "member" << kind << "" << "" << 200;
        QTest::addRow("%s, member, top as -1", kind) << "member" << kind << "-1" << "" << 200;
        QTest::addRow("%s, member, a folder", kind) << "member" << kind << "{sub}" << "" << 200;
        // This member holds "folder_upload" and not "file_upload", yet a single file is accepted
        // from him too.
        QTest::addRow("%s, member who may upload folders only", kind) << "folderUploader" << kind << "{sub}" << "" << 200;
        QTest::addRow("%s, reading member", kind) << "reader" << kind << "" << "" << 4003;
        QTest::addRow("%s, member who may only preview", kind) << "viewer" << kind << "{sub}" << "" << 4003;
        QTest::addRow("%s, outsider", kind) << "outsider" << kind << "" << "" << 601;
        // "{own}" becomes the caller's own disk while the request names the circle. Folder and
        // circle do not belong together, so the request is refused although he may write to both.
        QTest::addRow("%s, member, a folder of his own disk", kind) << "member" << kind << "{own}" << "" << 601;
    }
    // Another version of a file there is an edit, which this member may not make.
    QTest::newRow("file, member, a name taken") << "member" << "file" << "" << "说明.txt" << 4003;
}

// Uploads into a circle folder: its members holding an upload right put files and folder
// trees there (the folder the question names, the circle's top for "" and "-1"); everybody
// else is refused and nothing is stored.
void TestDevServerDisk::circleUploads()
{
    QFETCH(QString, who);
    QFETCH(QString, kind);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(int, result);

    const Account &caller = accountNamed(who);
    // A copy, because "own" differs from caller to caller and must not stay in the shared table.
    QHash<QString, QString> values = _circle;
    values.insert(key("own"), caller.diskId);
    const QString target = filled(folder, values);
    const QString circleId = _circle.value(key("circle"));
    const bool isFile = kind == QLatin1String("file");
    const QString fresh = QStringLiteral("上传%1").arg(++_uploads);
    if (name.isEmpty())
        name = isFile ? fresh + QStringLiteral(".txt") : fresh;
    // The running number makes the content new to the server. With a content it already holds, the
    // question would be answered with "is_uploaded" and no block would be sent, leaving part of
    // the upload untested.
    const QByteArray content = fresh.toUtf8() + " by " + caller.name.toUtf8();
    // "maker version" of the entries of that name where the upload goes (the top for a
    // folder of another disk, which must stay untouched as well).
    const bool top = target.isEmpty() || target == QLatin1String("-1") || target == caller.diskId;
    const QString listing =
        QStringLiteral("/circle/%1/folder/%2?get_type=1").arg(circleId, top ? QStringLiteral("-1") : target);
    // Asks the server anew on each call, so the same lambda serves before and after the upload. It
    // asks as the member, because some callers may not list the circle.
    auto entriesNamed = [&] {
        QStringList found;
        const QVariantMap reply = as(_member, "GET", listing);
        for (const QVariant &value : reply.value(isFile ? key("files") : key("folders")).toList()) {
            const QVariantMap entry = value.toMap();
            const QString extension = entry.value(key("ext_type")).toString();
            // A file is listed with its name and extension apart, so they are joined again: "说明"
            // and "txt" give "说明.txt". A folder is compared by its name as it is.
            if (entry.value(key("name")).toString() + (isFile ? QStringLiteral(".") + extension : QString()) == name)
                found << entry.value(key("owner_name")).toString() + QLatin1Char(' ') + entry.value(key("file_version")).toString();
        }
        return found;
    };
    const QStringList before = entriesNamed();

    QVariantMap reply;
    if (isFile) {
        reply = circleUpload(caller, circleId, target, name, content);
    } else {
        // The folders of the tree refer to each other by ids that the sender makes up. The outer
        // one names the existing target as its parent, the inner one the local id of the outer,
        // which has no server id yet.
        const QString local = QStringLiteral("/l/") + name;
        const QVariantList tree{QVariantMap{{key("folder_local_id"), local}, {key("name"), name}, {key("parent_id"), target}},
                                QVariantMap{{key("folder_local_id"), QString(local + QStringLiteral("/in"))},
                                            {key("name"), QStringLiteral("in")},
                                            {key("parent_id"), local}}};
        const QString path = QStringLiteral("/folders?save_type=0&disk_type=2&circle_id=%1&dirname=%2").arg(circleId, pct(name));
        reply = as(caller, "POST", path, {{key("remote_parent_id"), target}, {key("folders"), tree}});
    }
    // Written as a condition with a message, so that a failure prints the whole reply and not just
    // two numbers.
    QVERIFY2(reply.value(key("result")).toInt() == result, gAppJsonSerialize(reply).constData());

    // Stored in the folder named, made by the uploader; a refusal changes nothing there.
    if (result != 200) {
        // Compares with the earlier state instead of with nothing: for the name already taken, the
        // existing file must still be there with its maker and its version.
        QCOMPARE(entriesNamed(), before);
        return;
    }
    QVERIFY(before.isEmpty());
    // One entry and no more. A new file reads "member1 1", being version 1; a folder has no
    // file_version and leaves a trailing blank.
    QCOMPARE(entriesNamed(), QStringList{caller.name + (isFile ? QStringLiteral(" 1") : QStringLiteral(" "))});
    if (isFile) {
        QVERIFY(reply.value(key("is_uploaded")).toBool());
    } else {
        const QVariantList made = reply.value(key("add_folder_result")).toMap().value(key("success")).toList();
        // The first entry reported as made is the outer folder. Listing it by the id the server
        // gave it shows that the inner folder was put inside it, and not beside it.
        const QString inner = QStringLiteral("/circle/%1/folder/%2?get_type=1")
                                  .arg(circleId, made.value(0).toMap().value(key("remote_id")).toString());
        QCOMPARE(listed(_member, inner), QStringList{"in|"});
    }
}

// A new version of a circle's file names its sender as the last editor, also when the
// server holds the content already and no upload is made; the maker stays.
void TestDevServerDisk::lastEditorIsTheUploader()
{
    const Account maker = newAccount(QStringLiteral("maker"));
    const Account editor = newAccount(QStringLiteral("editor"));
    QVariantList members;
    // Here the rights are given by a "permission" word instead of a list; it has to let the editor
    // replace a file that the maker made.
    for (const Account *member : {&maker, &editor})
        members << QVariantMap{{key("user_id"), member->id}, {key("permission"), "upload"}};
    const QVariantMap circle = _server.admin(QStringLiteral("circle"), {{key("name"), "编辑圈"}, {key("members"), members}});
    const QString circleId = circle.value(key("circle_id")).toString();
    const QString top = circle.value(key("folder_id")).toString();
    const QString file = addFile(maker, top, QStringLiteral("计划.txt"), "first");
    // The content of the circle's other file: the server holds it.
    const QByteArray held("circle text");
    // The path names the existing file where a new upload has "-1", which makes this a new version
    // of it. No circle is named.
    const QVariantMap stored = as(editor, "GET",
                                  QStringLiteral("/fcommon/%1/get_super_file_blocks?file_name=%2&file_size=%3&upload_type=1"
                                                 "&type=1&folder_id=%4&file_md5=%5")
                                      .arg(file, pct(QStringLiteral("计划.txt")))
                                      .arg(held.size())
                                      .arg(top, QString::fromLatin1(QCryptographicHash::hash(held, QCryptographicHash::Md5).toHex())));
    // If the server asked for the content here, the case this test is about would not have been
    // reached.
    QVERIFY2(stored.value(key("is_uploaded")).toBool(), gAppJsonSerialize(stored).constData());

    const QVariantList files = as(editor, "GET", QStringLiteral("/circle/%1/folder/-1?get_type=1").arg(circleId))
                                   .value(key("files"))
                                   .toList();
    QCOMPARE(files.size(), 1);
    const QVariantMap entry = files.first().toMap();
    // The file made by addFile() was version 1. The new version raises the number but keeps one
    // entry, with the maker as owner and the sender as last editor.
    QCOMPARE(entry.value(key("file_version")).toInt(), 2);
    QCOMPARE(entry.value(key("owner_name")).toString(), maker.name);
    QCOMPARE(entry.value(key("last_editor")).toString(), editor.name);
}

void TestDevServerDisk::nameRule_data()
{
    QTest::addColumn<QString>("sentName"); // as the client sends it, percent-encoded
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("shown"); // name|ext_type in the own disk's listing

    QTest::newRow("UTF-8, encoded") << pct("报告 v2.txt") << 200 << "报告 v2|txt";
    QTest::newRow("two dots") << "a.b.txt" << 200 << "a.b|txt";
    // A dot at the start or at the end does not split the name. Splitting "a." would leave "a" and
    // an empty extension, from which the dot could not be put back.
    QTest::newRow("leading dot") << ".profile" << 200 << ".profile|";
    QTest::newRow("trailing dot") << "a." << 200 << "a.|";
    QTest::newRow("no extension") << "README" << 200 << "README|";
    QTest::newRow("empty") << "" << 4000 << "";
    QTest::newRow("dot") << "." << 4000 << "";
    // Encoded by hand, because pct() leaves dots alone. The row shows that the name is judged
    // after decoding: as sent, it does not look like "..".
    QTest::newRow("dot dot") << "%2E%2E" << 4000 << "";
    QTest::newRow("slash") << pct("a/b") << 4000 << "";
    QTest::newRow("backslash") << pct("a\\b") << 4000 << "";
}

// One rule for names: decoded as the sync interface decodes them, refused when unusable,
// split at the last dot so that name and ext_type give the stored name back.
void TestDevServerDisk::nameRule()
{
    QFETCH(QString, sentName);
    QFETCH(int, result);
    QFETCH(QString, shown);

    // An account per row keeps the disk down to one entry, so the exact comparison at the end also
    // shows that no folder was made.
    const Account user = newAccount(QStringLiteral("names"));
    // Without an extension: a renamed file keeps its extension, and this one has none.
    const QString file = addFile(user, user.diskId, QStringLiteral("old"));
    const QVariantMap named{{key("name"), sentName}, {key("parent_folder_id"), "-1"}};
    QVariantMap rename = named;
    rename.insert(key("type"), 0);
    QCOMPARE(resultOf(user, "PUT", QStringLiteral("/file/%1?revision=").arg(file), rename), result);
    // A folder of that name: the file holds it, or the name is refused again.
    QCOMPARE(resultOf(user, "POST", QStringLiteral("/folder?revision="), named), result == 200 ? 508 : result);
    // After a refusal the file must still be "old"; the third column of such a row is not used.
    QCOMPARE(listed(user, QStringLiteral("/my_disk/-1?get_sync_type=2")),
             QStringList{result == 200 ? shown : QStringLiteral("old|")});
}

void TestDevServerDisk::ownDiskChangesReachSync_data()
{
    QTest::addColumn<QString>("request"); // {docs} a folder holding {file} "a.txt", {other} a folder, {binned} a bin entry
    QTest::addColumn<QVariantMap>("body");
    QTest::addColumn<QString>("change"); // the first entry of the next sync reply: action, type, name

    QTest::newRow("create") << "POST /folder?revision=" << QVariantMap{{key("name"), "新"}, {key("parent_folder_id"), "{docs}"}}
                            << "add folder 新";
    // The new name is sent without an extension, and the sync reply too gives just "b" for the
    // file that was a.txt.
    QTest::newRow("rename") << "PUT /file/{file}?revision="
                            << QVariantMap{{key("type"), 0}, {key("name"), "b"}, {key("parent_folder_id"), "{docs}"}}
                            << "update file b";
    QTest::newRow("move") << "PUT /folder/{docs}?revision="
                          << QVariantMap{{key("type"), 0}, {key("name"), "docs"}, {key("parent_folder_id"), "{other}"}}
                          << "update folder docs";
    // The entry of a deletion is expected without a name, so the text ends after the type.
    QTest::newRow("delete") << "DELETE /folder/{docs}?revision=" << QVariantMap() << "delete folder";
    QTest::newRow("restore") << "PUT /recycle/{disk}/{binned}" << QVariantMap() << "add file a";
    // The file is copied into the folder it is already in. Its name is taken there, so the copy
    // gets "(1)" put before the extension.
    QTest::newRow("copy") << "POST /fcommon/send"
                          << QVariantMap{{key("send_file_ids"), "{file}"}, {key("send_folder_ids"), ""},
                                         {key("to_parent_folder_id"), "{docs}"}, {key("circle_id"), "-1"}}
                          << "add file a(1)";
}

// The own disk is the sync folder: each change made here raises the user's revision, and
// the next sync run hears of it.
void TestDevServerDisk::ownDiskChangesReachSync()
{
    QFETCH(QString, request);
    QFETCH(QVariantMap, body);
    QFETCH(QString, change);

    const Account user = newAccount(QStringLiteral("sync"));
    ServerFolderModifier disk(_server, user.id);
    // Creating docs/a.txt makes the folder docs as well.
    QVERIFY(disk.create(QStringLiteral("docs/a.txt"), "a") && disk.createFolder(QStringLiteral("other")));
    // A second a.txt, at the top of the disk, is made just to be deleted, so that the bin has an
    // entry for the "restore" row.
    const QString binned = addFile(user, user.diskId, QStringLiteral("a.txt"));
    QCOMPARE(resultOf(user, "DELETE", QStringLiteral("/file/%1?revision=").arg(binned)), 200);
    const QHash<QString, QString> items{{key("docs"), disk.remoteId(QStringLiteral("docs"))},
                                        {key("file"), disk.remoteId(QStringLiteral("docs/a.txt"))},
                                        {key("other"), disk.remoteId(QStringLiteral("other"))},
                                        {key("disk"), user.diskId},
                                        {key("binned"), binOf(user, user.diskId).value(0).toMap().value(key("id")).toString()}};
    // Read after all the preparations. An earlier value would bring their changes into the sync
    // reply too, and its first entry would no longer be the change under test.
    const qint64 before = disk.revision();

    QCOMPARE(resultOf(user, request.section(' ', 0, 0).toLatin1(), filled(request.section(' ', 1), items), filled(body, items)),
             200);
    QVERIFY(disk.revision() > before);
    // An empty change_set reports nothing from this side and only asks what happened since the
    // given revision, as a client does that has been idle.
    const QVariantMap info = as(user, "PUT", QStringLiteral("/sync?get_sync_type=3"),
                                {{key("revision"), before}, {key("change_set"), QVariantList()}})
                                 .value(key("sync_info"))
                                 .toMap();
    // The reply must bring the client to the current state, and asking must not raise the revision
    // itself.
    QCOMPARE(info.value(key("revision")).toLongLong(), disk.revision());
    const QVariantMap first = info.value(key("change_set")).toList().value(0).toMap();
    const QString type = first.value(key("sync_type")).toString();
    // The details of an entry are kept under a key that equals its type, "file" or "folder".
    // trimmed() removes the blank left behind when there is no name.
    QCOMPARE(QStringLiteral("%1 %2 %3")
                 .arg(first.value(key("sync_action")).toString(), type, first.value(type).toMap().value(key("name")).toString())
                 .trimmed(),
             change);
}

// Delete → listed in the bin with who made it → restored (also when its folder went) → listed
// again; deleted for good by "_"-joined ids, and the bin emptied.
void TestDevServerDisk::binRoundTrip()
{
    const Account user = newAccount(QStringLiteral("bin"));
    ServerFolderModifier disk(_server, user.id);
    const QString top = QStringLiteral("/my_disk/-1?get_sync_type=2");
    const QString docs = as(user, "POST", QStringLiteral("/folder?revision="), {{key("name"), "docs"}, {key("parent_folder_id"), "-1"}})
                             .value(key("id"))
                             .toString();
    // Both times are set to past dates that differ from each other, so the bin cannot pass the
    // check below by showing the time of the deletion or by mixing the two up.
    const QString file = _server
                             .admin(QStringLiteral("file"), {{key("folder_id"), docs},
                                                             {key("name"), "a.txt"},
                                                             {key("content"), "kept"},
                                                             {key("creator_id"), user.id},
                                                             {key("create_time"), "2015-03-04 05:06:07"},
                                                             {key("update_time"), "2016-01-02 03:04:05"}})
                             .value(key("file_id"))
                             .toString();

    // The file, then its folder: two entries.
    QCOMPARE(resultOf(user, "DELETE", QStringLiteral("/file/%1?revision=").arg(file)), 200);
    QCOMPARE(resultOf(user, "DELETE", QStringLiteral("/folder/%1?revision=").arg(docs)), 200);
    QCOMPARE(listed(user, top), QStringList());
    QVariantList bin = binOf(user, user.diskId);
    QCOMPARE(bin.size(), 2);
    const QVariantMap fileEntry = bin.at(0).toMap();
    QStringList shown;
    for (const char *name : {"name", "ext_type", "type", "size", "owner_name", "last_editor", "created_timestamp", "update_timestamp"})
        shown << fileEntry.value(key(name)).toString();
    // The size 4 is the length of "kept". The order of the values follows the list of names in the
    // loop above.
    QCOMPARE(shown, QStringList({"a", "txt", "file", "4", user.name, user.name, "2015-03-04 05:06:07", "2016-01-02 03:04:05"}));
    QCOMPARE(bin.at(1).toMap().value(key("type")).toString(), QStringLiteral("folder"));

    // The file's folder is gone: restoring the file makes it again; the file keeps its id.
    QCOMPARE(as(user, "PUT", QStringLiteral("/recycle/%1/%2").arg(user.diskId, fileEntry.value(key("id")).toString()))
                 .value(key("recover_path")).toString(),
             QStringLiteral("/docs/a.txt"));
    QCOMPARE(listed(user, top), QStringList{"docs|"});
    QCOMPARE(disk.remoteId(QStringLiteral("docs/a.txt")), file);

    // Restoring the folder now: its name is taken by the one made again.
    QCOMPARE(as(user, "PUT", QStringLiteral("/recycle/%1/%2").arg(user.diskId, bin.at(1).toMap().value(key("id")).toString()))
                 .value(key("recover_path")).toString(),
             QStringLiteral("/docs(1)"));
    QCOMPARE(listed(user, top), (QStringList{"docs(1)|", "docs|"})); // by id: the restored one is older
    QVERIFY(binOf(user, user.diskId).isEmpty());

    // For good: two entries by "_"-joined ids (an unknown id refuses the whole request), the
    // third by emptying the bin.
    QCOMPARE(resultOf(user, "DELETE", QStringLiteral("/file/%1?revision=").arg(file)), 200);
    // Each id is looked up by name just before its own deletion. With the file already gone, both
    // folders are empty, which makes three separate entries in the bin.
    for (const QString &name : {QStringLiteral("docs"), QStringLiteral("docs(1)")})
        QCOMPARE(resultOf(user, "DELETE", QStringLiteral("/folder/%1?revision=").arg(disk.remoteId(name))), 200);
    bin = binOf(user, user.diskId);
    QCOMPARE(bin.size(), 3);
    const QString first = bin.at(0).toMap().value(key("id")).toString();
    const QString second = bin.at(1).toMap().value(key("id")).toString();
    // The first id is valid and only the second is unknown. The count after it shows that the
    // valid one was not deleted on the way, so the ids are checked before anything is removed.
    QCOMPARE(resultOf(user, "DELETE", QStringLiteral("/recycle/delete/%1/%2_999999").arg(user.diskId, first)), 4004);
    QCOMPARE(binOf(user, user.diskId).size(), 3);
    QCOMPARE(resultOf(user, "DELETE", QStringLiteral("/recycle/delete/%1/%2_%3").arg(user.diskId, first, second)), 200);
    QCOMPARE(binOf(user, user.diskId).size(), 1);
    QCOMPARE(resultOf(user, "DELETE", QStringLiteral("/recycle/delete/%1").arg(user.diskId)), 200);
    QVERIFY(binOf(user, user.diskId).isEmpty());
    QCOMPARE(listed(user, top), QStringList());
}

void TestDevServerDisk::binnedFolderNamesItsMaker_data()
{
    // Each value picks one of the three branches in the test; "sync" is the last one, which also
    // takes any other text.
    QTest::addColumn<QString>("madeBy");
    QTest::newRow("新建文件夹") << QStringLiteral("new folder");
    QTest::newRow("uploaded folder") << QStringLiteral("upload");
    QTest::newRow("made by the sync") << QStringLiteral("sync");
}

// However a folder of the own disk was made, the listing and its entry in the bin name the
// user who made it, as they do for a file.
void TestDevServerDisk::binnedFolderNamesItsMaker()
{
    QFETCH(QString, madeBy);
    const Account user = newAccount(QStringLiteral("maker"));
    const QString name = QStringLiteral("资料");
    if (madeBy == QLatin1String("new folder")) {
        QCOMPARE(resultOf(user, "POST", QStringLiteral("/folder?revision="),
                          {{key("name"), name}, {key("parent_folder_id"), "-1"}}),
                 200);
    } else if (madeBy == QLatin1String("upload")) {
        // A folder upload with a tree of a single folder. Its parent is the disk's id, as nothing
        // in the tree lies above it.
        const QVariantMap folder{{key("folder_local_id"), "1"}, {key("name"), name}, {key("parent_id"), user.diskId}};
        QCOMPARE(resultOf(user, "POST", QStringLiteral("/folders?dirname=%1").arg(pct(name)),
                          {{key("folders"), QVariantList{folder}}, {key("remote_parent_id"), user.diskId}}),
                 200);
    } else {
        QVERIFY(ServerFolderModifier(_server, user.id).createFolder(name));
    }
    const QVariantList folders = as(user, "GET", QStringLiteral("/my_disk/-1?get_sync_type=2"))
                                     .value(key("my_disk")).toMap().value(key("folders")).toList();
    // The account is new, so the folder just made must be the only one; this holds for the bin
    // below as well.
    QCOMPARE(folders.size(), 1);
    QCOMPARE(folders.first().toMap().value(key("owner_name")).toString(), user.name);

    const QString id = folders.first().toMap().value(key("id")).toString();
    QCOMPARE(resultOf(user, "DELETE", QStringLiteral("/folder/%1?revision=").arg(id)), 200);
    const QVariantList bin = binOf(user, user.diskId);
    QCOMPARE(bin.size(), 1);
    QCOMPARE(bin.first().toMap().value(key("type")).toString(), QStringLiteral("folder"));
    QCOMPARE(bin.first().toMap().value(key("owner_name")).toString(), user.name);
}

// A file whose first upload never completed has nothing to keep: deleting it leaves no bin entry.
void TestDevServerDisk::incompleteUploadIsDiscarded()
{
    const Account user = newAccount(QStringLiteral("upload"));
    // A content the server does not hold yet, announced and never sent.
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(user.name.toUtf8(), QCryptographicHash::Md5).toHex());
    const QVariantMap question = as(user, "GET", QStringLiteral("/fcommon/-1/get_super_file_blocks?file_name=part.bin"
                                                                "&file_size=20&upload_type=1&type=1&folder_id=%1"
                                                                "&file_md5=%2&file_version=0")
                                                     .arg(user.diskId, md5));
    const QString file = question.value(key("file_id")).toString();
    // The question alone has already made an entry with an id, which is what can be deleted below
    // although no byte has arrived.
    QVERIFY2(!file.isEmpty() && !question.value(key("is_uploaded")).toBool(), gAppJsonSerialize(question).constData());

    QCOMPARE(resultOf(user, "DELETE", QStringLiteral("/file/%1?revision=").arg(file)), 200);
    QVERIFY(binOf(user, user.diskId).isEmpty());
    // Deleting it a second time finds nothing, so the entry is really gone and not merely hidden
    // from the bin.
    QCOMPARE(resultOf(user, "DELETE", QStringLiteral("/file/%1?revision=").arg(file)), 4004);
}

// What a sync client deletes lands in the bin too, and comes back with its content.
void TestDevServerDisk::syncDeletionIsKept()
{
    const Account user = newAccount(QStringLiteral("syncbin"));
    ServerFolderModifier disk(_server, user.id);
    QVERIFY(disk.create(QStringLiteral("docs/a.txt"), "synced"));
    // A change as a sync client reports it: the folder is named by its remote id, and its content
    // is not listed separately.
    const QVariantList removal{QVariantMap{{key("sync_action"), "delete"}, {key("sync_type"), "folder"},
                                           {key("folder"), QVariantMap{{key("remote_id"), disk.remoteId(QStringLiteral("docs"))}}}}};
    QCOMPARE(resultOf(user, "PUT", QStringLiteral("/sync?get_sync_type=3"), {{key("revision"), 0}, {key("change_set"), removal}}), 200);
    QCOMPARE(disk.remoteState(), QStringList());
    const QVariantList bin = binOf(user, user.diskId);
    // The whole folder is one entry, with the file inside it, so a single restore has to bring
    // both back.
    QCOMPARE(bin.size(), 1);
    QCOMPARE(resultOf(user, "PUT", QStringLiteral("/recycle/%1/%2").arg(user.diskId, bin.first().toMap().value(key("id")).toString())), 200);
    QCOMPARE(pathsOf(disk.remoteState()), (QStringList{"d \\docs", "f \\docs\\a.txt"}));
}

void TestDevServerDisk::thumbnails_data()
{
    // Both files are in the shared circle and are asked for by the reader, who may preview; what
    // differs is just whether the content is a picture.
    QTest::addColumn<bool>("picture");
    QTest::newRow("an image") << true;
    QTest::newRow("a text file") << false;
}

// A 220 x 220 PNG of a picture; a JSON error for any other file.
void TestDevServerDisk::thumbnails()
{
    QFETCH(bool, picture);
    QHash<QString, QString> values = _circle;
    values.insert(key("reader"), _reader.id);
    values.insert(key("item"), picture ? values.value(key("picture")) : values.value(key("file")));
    const QByteArray bytes =
        _server.signedGet(filled(QStringLiteral("/pda/{reader}/fcommon/{item}/download?type=2&size=220x220&circle_id={circle}"), values),
                          _reader.name, QString::fromLatin1(DemoAccounts::Password), QString::fromLatin1(DemoAccounts::MainCompanyId));
    const QImage image = QImage::fromData(bytes, "PNG");
    QCOMPARE(image.isNull(), !picture);
    // The stored picture is 40 x 30, so the size shows that a thumbnail was made. For the text
    // file the same bytes are read as JSON, where the error code 4000 is expected.
    if (picture)
        QCOMPARE(image.size(), QSize(220, 220));
    else
        QCOMPARE(gAppJsonParse(bytes).toMap().value(key("result")).toInt(), 4000);
}

// The demo that the windows show: circles of both kinds, a folder of 250 entries, pictures
// with thumbnails, and a bin demo may not empty.
void TestDevServerDisk::demoDisks()
{
    using namespace DemoAccounts;
    // The demo account exists on the server already, so it is put together from its constants:
    // name, id, and an empty disk id, since neither demo test uses that field.
    const Account demo{QString::fromLatin1(DemoUser), QString::fromLatin1(DemoUserId), QString()};
    QStringList circles;
    for (int type = 0; type < 2; ++type) {
        // The two kinds of circles are asked for one after the other, and the number in front of
        // each name records which request listed it.
        for (const QVariant &circle : as(demo, "GET", QStringLiteral("/circle?type=%1").arg(type)).value(key("circles")).toList())
            circles << QStringLiteral("%1 %2").arg(type).arg(circle.toMap().value(key("name")).toString());
    }
    QCOMPARE(circles, (QStringList{"0 产品部", "1 读书会", "1 项目组"}));
    const QString product =
        as(demo, "GET", QStringLiteral("/circle?type=0")).value(key("circles")).toList().value(0).toMap().value(key("id")).toString();
    const QString folderPath = QStringLiteral("/circle/%1/folder/%2?get_type=1&order_id=%3&page_size=100");

    QHash<QString, QString> idOf; // the product circle's top entries by name
    const QVariantMap top = as(demo, "GET", folderPath.arg(product, QStringLiteral("-1"), QStringLiteral("-1")));
    for (const QVariant &entry : top.value(key("folders")).toList() + top.value(key("files")).toList())
        idOf.insert(entry.toMap().value(key("name")).toString(), entry.toMap().value(key("id")).toString());
    int entries = 0;
    // Starts with a map that merely claims another page, so the first round finds no last id and
    // asks with "-1". At 100 a page, 250 entries come in three rounds: 100, 100 and 50.
    for (QVariantMap page{{key("has_next_page"), true}}; page.value(key("has_next_page")).toBool();) {
        page = as(demo, "GET", folderPath.arg(product, idOf.value(QStringLiteral("归档")), lastIdOf(page).isEmpty() ? "-1" : lastIdOf(page)));
        // Also keeps the loop finite: an empty page that promised another would send it back to
        // "-1" and start from the beginning again.
        QVERIFY(!lastIdOf(page).isEmpty());
        entries += namesOf(page).size();
    }
    QCOMPARE(entries, 250);
    const QVariantMap pictures = as(demo, "GET", folderPath.arg(product, idOf.value(QStringLiteral("设计稿")), QStringLiteral("-1")));
    for (const QVariant &picture : pictures.value(key("files")).toList()) {
        const QImage thumbnail = QImage::fromData(
            _server.signedGet(QStringLiteral("/pda/%1/fcommon/%2/download?type=2&size=220x220&circle_id=%3")
                                  .arg(demo.id, picture.toMap().value(key("id")).toString(), product),
                              demo.name, QString::fromLatin1(Password), QString::fromLatin1(MainCompanyId)));
        QCOMPARE(thumbnail.size(), QSize(220, 220));
    }

    QStringList disks;
    for (const QVariant &value : as(demo, "GET", QStringLiteral("/recycle/workspace")).value(key("disks")).toList()) {
        const QVariantMap disk = value.toMap();
        // The names are percent-encoded in this reply, unlike in the listings, so they are decoded
        // before the comparison. "clear" marks a disk with has_permission set; of the circles,
        // just the one of type 0 has it.
        disks << QStringLiteral("%1 %2 %3").arg(disk.value(key("type")).toString(),
                                                QUrl::fromPercentEncoding(disk.value(key("name")).toByteArray()),
                                                disk.value(key("has_permission")).toBool() ? "clear" : "-");
    }
    QCOMPARE(disks, (QStringList{"my_disk 我的云盘 clear", "dept_disk 产品部 clear", "lisan_disk 读书会 -",
                                 "lisan_disk 项目组 -"}));
}

// Demo's own disk as the main window shows it: pictures (with thumbnails) at the top, in 照片
// and three folders down; a document, a file without extension and a name with markup in
// 工作资料; names with blanks.
void TestDevServerDisk::demoOwnDisk()
{
    using namespace DemoAccounts;
    const Account demo{QString::fromLatin1(DemoUser), QString::fromLatin1(DemoUserId), QString()};
    QHash<QString, QString> idOf; // "name|ext" of the folder listed last -> id
    // Replaces idOf on each call, so an id needed later must be taken out before the next folder
    // is listed.
    auto list = [&](const QString &folderId) {
        const QVariantMap listing = as(demo, "GET", QStringLiteral("/my_disk/%1?get_sync_type=2").arg(folderId));
        const QVariantMap lists = listing.value(key("my_disk")).toMap();
        idOf.clear();
        for (const QVariant &value : lists.value(key("folders")).toList() + lists.value(key("files")).toList()) {
            const QVariantMap entry = value.toMap();
            idOf.insert(entry.value(key("name")).toString() + QLatin1Char('|') + entry.value(key("ext_type")).toString(),
                        entry.value(key("id")).toString());
        }
        // The keys of a hash come in no particular order. Sorting goes by character code, so the
        // expected lists below have to be written in that order: 工, 晚, 欢, 照, 风.
        QStringList names = idOf.keys();
        names.sort();
        return names;
    };
    // Something that is no picture gives an empty QSize, which differs from 220 x 220. The
    // circle_id stays empty, as the file is on the user's own disk.
    auto thumbnailSize = [&](const QString &fileId) {
        return QImage::fromData(_server.signedGet(
                                    QStringLiteral("/pda/%1/fcommon/%2/download?type=1&size=220x220&circle_id=").arg(demo.id, fileId),
                                    demo.name, QString::fromLatin1(Password), QString::fromLatin1(MainCompanyId)))
            .size();
    };

    QCOMPARE(list(QStringLiteral("-1")), (QStringList{"工作资料|", "晚霞|jpg", "欢迎使用书匣|txt", "照片|", "风景|png"}));
    // Both ids are read now, because listing the photos empties the map that holds them.
    const QString work = idOf.value(QStringLiteral("工作资料|"));
    const QString photos = idOf.value(QStringLiteral("照片|"));

    QCOMPARE(list(photos), (QStringList{"晚霞|jpg", "海边 日落|png", "风景|png"}));
    // idOf still holds the photo folder listed just above, so this goes through all three pictures
    // there.
    for (const QString &id : idOf)
        QCOMPARE(thumbnailSize(id), QSize(220, 220));

    const QStringList workEntries = list(work);
    // Checks that these four are present without fixing the whole folder, so further demo files
    // there do not break the test.
    for (const char *entry : {"2026 项目|", "<b>加粗|txt", "README|", "季度 报告|docx"})
        QVERIFY2(workEntries.contains(QString::fromUtf8(entry)), entry);
    // value() returns a copy of the id, so it survives the clearing of idOf inside the call it is
    // passed to.
    QCOMPARE(list(idOf.value(QStringLiteral("2026 项目|"))), QStringList{"第三层 图片|"});
    QCOMPARE(list(idOf.value(QStringLiteral("第三层 图片|"))), (QStringList{"晚霞 小图|jpg", "说明 文档|pdf", "风景 副本|png"}));
    QCOMPARE(thumbnailSize(idOf.value(QStringLiteral("晚霞 小图|jpg"))), QSize(220, 220));
    QCOMPARE(thumbnailSize(idOf.value(QStringLiteral("风景 副本|png"))), QSize(220, 220));
}

// Runs with a QCoreApplication, so no display is needed; QImage works without a GUI application,
// which QPixmap would not. The moc file is included below because the class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDevServerDisk)
#include "tst_devserverdisk.moc"
