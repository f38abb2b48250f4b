/*
 * Starts a devserver, builds folder trees for seven accounts through the admin path and reads them
 * back through the client's routes. initTestCase makes this fixture once and keeps each id under a
 * short name; the data tables use the names, and id() turns them into ids. Listings are compared
 * by shown names and locate keys, most refusals by their result code. The rows that only read can
 * run in any order, and namesAsStored adds a new folder for each row. demoChatFolders leaves the
 * fixture aside and reads the demo's own chats.
 */
#include "DemoAccounts.h"
#include "DevServerAccount.h"
#include "DevServerProcess.h"
#include "ListingNames.h"

#include <QBuffer>
#include <QImage>
#include <QtTest>

using namespace DemoAccounts;

namespace {

// Enough for plain ASCII keys and constants. Names with Chinese characters must go through
// fromUtf8 instead, since Latin-1 would turn each of their bytes into a character.
QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// Gives the same bytes each time it is called. conversationGrants needs that: it calls this again
// to know what the first ten bytes of a stored picture must be.
QByteArray png()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(qRgb(200, 120, 10));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// One page with room for all the entries of the fixture's circle, so circleListing can demand that
// no further page is announced.
const QString kCirclePage = QStringLiteral("?get_type=1&order_id=-1&page_size=100");

} // namespace

// The chat's cloud-file picker and received-folder browser on the devserver: the own disk's
// listing with files, the folders above and the locate keys; the search of the own disk and of
// a circle; the received listing's refusals; what a folder sent in a one-to-one chat or a
// discussion lets its readers fetch two levels below it; names as stored; the demo's chats.
class TestChatFileListings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void ownListing_data();
    void ownListing();
    void ownSearch_data();
    void ownSearch();
    void circleListing_data();
    void circleListing();
    void receivedRefusals_data();
    void receivedRefusals();
    void conversationGrants_data();
    void conversationGrants();
    void namesAsStored_data();
    void namesAsStored();
    void demoChatFolders();

private:
    using Account = DevServerAccount;
    // Takes the path from behind the user's part, such as "/my_disk/...", and returns the parsed
    // reply. Where bytes or the HTTP status matter, raw() is used.
    QVariantMap as(const Account &who, const QString &path) { return who.call(_server, "GET", path); }
    DevHttpReply raw(const Account &who, const QString &path);
    QString addFolder(const QString &parentId, const QString &name);
    QString addFile(const QString &folderId, const QString &name, const QByteArray &content = "x");
    QString send(const QVariantMap &body);
    // The fixture's ids by name; "-1" stays itself.
    QString id(const QString &name) const { return name == QLatin1String("-1") ? name : _ids.value(name); }

    DevServerProcess _server;
    // Numbers the accounts and later the folders of namesAsStored. After the seven accounts the
    // first such folder is called 名字 8.
    int _accounts = 0;
    // _owner's own disk: 说明.txt, 资料/2024/季度 (季度报告.DOCX, 封面.PNG), 资料/2024/计划.txt.
    // The circle of _owner: 设计说明.txt, 设计/终稿/终稿.png; _reader reads 终稿 through a chat.
    // _sender sent F (S/T below it) to _recipient and G (H/K below it) into a discussion of
    // _sender, _member and _recipient; _stranger got nothing.
    Account _owner, _other, _reader, _sender, _recipient, _member, _stranger;
    // Only _owner is named as a member when it is made, so what _reader may see of it comes from
    // the message sent to him.
    QString _circle;
    // Filled in initTestCase, before Qt Test calls any of the data functions. A name that is not
    // in it yields an empty id and no error, so a misspelt table entry shows only in the server's
    // answer.
    QMap<QString, QString> _ids;
};

// Builds each tree from the top down, because every call needs the id of the parent made before
// it. A failed check here keeps the test functions from running at all.
void TestChatFileListings::initTestCase()
{
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    // New accounts start with disks of their own, so the rows can compare whole listings and not
    // just look for single entries.
    for (Account *account : {&_owner, &_other, &_reader, &_sender, &_recipient, &_member, &_stranger})
        *account = Account::add(_server, QStringLiteral("chatfiles%1").arg(++_accounts));

    _ids[QString::fromUtf8("root")] = _owner.diskId;
    _ids[QString::fromUtf8("资料")] = addFolder(_owner.diskId, QStringLiteral("资料"));
    _ids[QString::fromUtf8("2024")] = addFolder(_ids[QString::fromUtf8("资料")], QStringLiteral("2024"));
    _ids[QString::fromUtf8("季度")] = addFolder(_ids[QString::fromUtf8("2024")], QStringLiteral("季度"));
    _ids[QString::fromUtf8("说明.txt")] = addFile(_owner.diskId, QStringLiteral("说明.txt"));
    _ids[QString::fromUtf8("计划.txt")] = addFile(_ids[QString::fromUtf8("2024")], QStringLiteral("计划.txt"));
    _ids[QString::fromUtf8("季度报告.DOCX")] = addFile(_ids[QString::fromUtf8("季度")], QStringLiteral("季度报告.DOCX"));
    _ids[QString::fromUtf8("封面.PNG")] = addFile(_ids[QString::fromUtf8("季度")], QStringLiteral("封面.PNG"), png());
    // Has the same name as a folder on _owner's disk. If a search of that disk strayed into this
    // one, it would bring one hit too many.
    _ids[QString::fromUtf8("other")] = addFolder(_other.diskId, QStringLiteral("季度"));

    // Account ids are kept as strings, while the member list is sent as numbers, hence the
    // conversion.
    const QVariantMap circle = _server.admin(key("circle"), {{key("name"), QStringLiteral("设计圈")},
                                                             {key("members"), QVariantList{_owner.id.toLongLong()}}});
    _circle = circle.value(key("circle_id")).toString();
    const QString circleTop = circle.value(key("folder_id")).toString();
    QVERIFY(!_circle.isEmpty());
    _ids[QString::fromUtf8("设计")] = addFolder(circleTop, QStringLiteral("设计"));
    _ids[QString::fromUtf8("终稿")] = addFolder(_ids[QString::fromUtf8("设计")], QStringLiteral("终稿"));
    // The id is dropped because the tables look for this file only by its name.
    addFile(circleTop, QStringLiteral("设计说明.txt"));
    addFile(_ids[QString::fromUtf8("终稿")], QStringLiteral("终稿.png"), png());
    // Sends the inner folder and not 设计 above it. circleListing checks that the reader's
    // breadcrumb ends at the folder he was sent.
    QVERIFY(!send({{key("from_user_id"), _owner.id}, {key("user_id"), _reader.id},
                   {key("group_folder_ids"), QVariantList{_ids[QString::fromUtf8("终稿")]}}})
                 .isEmpty());

    // Lies above the folder that is sent and is never sent itself; receivedRefusals checks that a
    // reader cannot climb up to it.
    _ids[QString::fromUtf8("P")] = addFolder(_sender.diskId, QStringLiteral("上层"));
    _ids[QString::fromUtf8("F")] = addFolder(_ids[QString::fromUtf8("P")], QStringLiteral("发给你的"));
    _ids[QString::fromUtf8("S")] = addFolder(_ids[QString::fromUtf8("F")], QStringLiteral("一层"));
    _ids[QString::fromUtf8("T")] = addFolder(_ids[QString::fromUtf8("S")], QStringLiteral("两层"));
    // Three folders deep, F/S/T, with F alone named in the message. The readers' access to this
    // picture therefore has to come down from F.
    _ids[QString::fromUtf8("F.png")] = addFile(_ids[QString::fromUtf8("T")], QStringLiteral("图.png"), png());
    // Lies on the same disk but goes into no message, to show that one folder sent does not open
    // the others.
    _ids[QString::fromUtf8("Z")] = addFolder(_sender.diskId, QStringLiteral("没有发"));
    // A second tree for the discussion, kept apart from F. A grant through the discussion can then
    // not stand in for one through the one-to-one chat, although _recipient is in both.
    _ids[QString::fromUtf8("G")] = addFolder(_sender.diskId, QStringLiteral("讨论里的"));
    _ids[QString::fromUtf8("H")] = addFolder(_ids[QString::fromUtf8("G")], QStringLiteral("一层"));
    _ids[QString::fromUtf8("K")] = addFolder(_ids[QString::fromUtf8("H")], QStringLiteral("两层"));
    _ids[QString::fromUtf8("G.png")] = addFile(_ids[QString::fromUtf8("K")], QStringLiteral("图.png"), png());
    QVERIFY(!send({{key("from_user_id"), _sender.id}, {key("user_id"), _recipient.id},
                   {key("folder_ids"), QVariantList{_ids[QString::fromUtf8("F")]}}})
                 .isEmpty());
    // The sender is named as the owner and not among the members.
    const QString discussion =
        _server
            .admin(key("discussion"), {{key("company_id"), MainCompanyId}, {key("name"), QStringLiteral("资料组")},
                                       {key("owner_id"), _sender.id},
                                       {key("members"), QVariantList{_member.id.toLongLong(), _recipient.id.toLongLong()}}})
            .value(key("id"))
            .toString();
    QVERIFY(!discussion.isEmpty());
    // "discussion_id" takes the place of "user_id" here: the message goes to the discussion and
    // not to one person.
    QVERIFY(!send({{key("from_user_id"), _sender.id}, {key("discussion_id"), discussion},
                   {key("folder_ids"), QVariantList{_ids[QString::fromUtf8("G")]}}})
                 .isEmpty());
}

void TestChatFileListings::cleanup()
{
    _server.printLogTailIfTestFailed();
}

// Keeps body and HTTP status, which a parsed map would lose for a thumbnail or a block. It adds
// the user's part of the path itself, so path and signature always name the same account.
DevHttpReply TestChatFileListings::raw(const Account &who, const QString &path)
{
    return _server.send(_server.signedRequest(QStringLiteral("/pda/%1").arg(who.id) + path, who.name, key(Password),
                                              key(MainCompanyId)));
}

// Returns the new folder's id, which the next call takes as its parent. An empty string means that
// the reply named no folder.
QString TestChatFileListings::addFolder(const QString &parentId, const QString &name)
{
    return _server.admin(key("folder"), {{key("parent_id"), parentId}, {key("name"), name}}).value(key("folder_id")).toString();
}

// The content defaults to a single byte, since most rows look only at a file's name and place. The
// rows about pictures pass real ones.
QString TestChatFileListings::addFile(const QString &folderId, const QString &name, const QByteArray &content)
{
    return _server
        .admin(key("file"), {{key("folder_id"), folderId},
                             {key("name"), name},
                             {key("content_base64"), QString::fromLatin1(content.toBase64())}})
        .value(key("file_id"))
        .toString();
}

// The caller names the receiver, with "user_id" for a one-to-one chat or "discussion_id" for a
// discussion. The text can be the same each time because the fixture's folders are looked up by id
// and not through their message.
QString TestChatFileListings::send(const QVariantMap &body)
{
    QVariantMap post = body;
    post.insert(key("content"), QStringLiteral("文件夹"));
    return _server.admin(key("chat_message"), post).value(key("id")).toString();
}

void TestChatFileListings::ownListing_data()
{
    QTest::addColumn<QString>("folder"); // a fixture name, "-1" or "other"
    QTest::addColumn<bool>("withParents");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("parents"); // names, nearest first

    QTest::newRow("the tops, no files") << "-1" << true << 200 << QStringList{"同步盘"} << QStringList{} << QStringList{};
    QTest::newRow("the sync disk's root") << "root" << true << 200 << QStringList{"资料"} << QStringList{"说明.txt"}
                                          << QStringList{"同步盘"};
    // The breadcrumb begins with the listed folder itself and ends with the disk: 季度, 2024, 资料,
    // 同步盘.
    QTest::newRow("three levels down") << "季度" << true << 200 << QStringList{}
                                       << QStringList{"季度报告.DOCX", "封面.PNG"}
                                       << QStringList{"季度", "2024", "资料", "同步盘"};
    QTest::newRow("files beside folders") << "2024" << true << 200 << QStringList{"季度"} << QStringList{"计划.txt"}
                                          << QStringList{"2024", "资料", "同步盘"};
    QTest::newRow("parents only when asked") << "2024" << false << 200 << QStringList{"季度"}
                                             << QStringList{"计划.txt"} << QStringList{};
    // The test returns after comparing the 601, so the lists of this row are not looked at.
    QTest::newRow("another user's folder") << "other" << true << 601 << QStringList{} << QStringList{} << QStringList{};
}

// The picker lists the own disk with files, the folders above for its breadcrumb, and where
// each entry lies.
void TestChatFileListings::ownListing()
{
    QFETCH(QString, folder);
    QFETCH(bool, withParents);
    QFETCH(int, result);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, files);
    QFETCH(QStringList, parents);

    // Without the wish for parents the key is left out, not sent as false.
    const QString query = withParents ? QStringLiteral("?get_sync_type=1&has_parent_folders=true")
                                      : QStringLiteral("?get_sync_type=1");
    // id() passes "-1" through unchanged; the other names become ids of the fixture.
    const QVariantMap reply = as(_owner, QStringLiteral("/my_disk/%1").arg(id(folder)) + query);
    QCOMPARE(reply.value(key("result")).toInt(), result);
    if (result != 200)
        return;
    const QVariantMap listing = reply.value(key("my_disk")).toMap();
    QCOMPARE(gTestShownNames(listing.value(key("folders")).toList()), folders);
    QCOMPARE(gTestShownNames(listing.value(key("files")).toList()), files);
    // An empty list and a missing key would both give no names, so presence is checked separately.
    // For "-1" the key must be there and empty; without the query it must be absent.
    QCOMPARE(listing.contains(key("parent_folders")), withParents);
    const QVariantList above = listing.value(key("parent_folders")).toList();
    QCOMPARE(gTestValuesOf(above, "name"), parents);
    // The first parent has to be the very folder asked for, by id and not only by name. first()
    // needs an element, hence the guard.
    if (!above.isEmpty())
        QCOMPARE(gTestValuesOf(above, "_id").first(), id(folder));
    // Items keyed "remote_id", each locating the folder listed.
    const QVariantList folderEntries = listing.value(key("folders")).toList();
    const QVariantList fileEntries = listing.value(key("files")).toList();
    // An empty string among the values would be an entry without an id, which the picker could not
    // open or pick.
    QVERIFY(!(gTestValuesOf(folderEntries, "remote_id") + gTestValuesOf(fileEntries, "remote_id")).contains(QString()));
    // Folders give the place they lie in as "parent_remote_id", files as "folder_remote_id". In a
    // plain listing each must be the folder asked for, so the expected list is its id repeated:
    // twice for 2024, which holds one folder and one file.
    QCOMPARE(gTestValuesOf(folderEntries, "parent_remote_id") + gTestValuesOf(fileEntries, "folder_remote_id"),
             QVector<QString>(folders.size() + files.size(), id(folder)).toList());
}

void TestChatFileListings::ownSearch_data()
{
    QTest::addColumn<QString>("folder"); // a fixture name, "" or "-1": the whole disk
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("hits");     // "name" or "name.ext"
    QTest::addColumn<QStringList>("lyingIn");  // the locate key of each hit, as fixture names

    // Hits and places run side by side, folders first: the folder 季度 lies in 2024, and the file
    // 季度报告.DOCX lies in 季度.
    QTest::newRow("whole disk, any depth") << "" << "季度" << 200 << QStringList{"季度", "季度报告.DOCX"}
                                           << QStringList{"2024", "季度"};
    QTest::newRow("\"-1\" is the whole disk") << "-1" << "季度" << 200 << QStringList{"季度", "季度报告.DOCX"}
                                              << QStringList{"2024", "季度"};
    // The key is in lower case and occurs only in the extension, while the stored name ends in
    // DOCX.
    QTest::newRow("letter case and extension") << "" << "docx" << 200 << QStringList{"季度报告.DOCX"}
                                               << QStringList{"季度"};
    QTest::newRow("below a folder") << "2024" << "季度" << 200 << QStringList{"季度", "季度报告.DOCX"}
                                    << QStringList{"2024", "季度"};
    // The folder's own name holds the key too, but the search covers only what lies below it, so
    // just the file is left.
    QTest::newRow("not the folder itself") << "季度" << "季度" << 200 << QStringList{"季度报告.DOCX"}
                                           << QStringList{"季度"};
    // The disk itself can be found by name. It lies in no folder, so its locate key is "-1", under
    // which ownListing finds it.
    QTest::newRow("a top is a hit") << "" << "同步" << 200 << QStringList{"同步盘"} << QStringList{"-1"};
    QTest::newRow("nothing") << "" << "没有这个" << 200 << QStringList{} << QStringList{};
    QTest::newRow("empty key") << "" << "" << 4000 << QStringList{} << QStringList{};
    QTest::newRow("another user's folder") << "other" << "季度" << 601 << QStringList{} << QStringList{};
    QTest::newRow("no such folder") << "none" << "季度" << 601 << QStringList{} << QStringList{};
}

// The own disk's search: names holding the key at any depth, each hit with the folder to list
// to show it; another user's disk is never searched.
void TestChatFileListings::ownSearch()
{
    QFETCH(QString, folder);
    QFETCH(QString, text);
    QFETCH(int, result);
    QFETCH(QStringList, hits);
    QFETCH(QStringList, lyingIn);

    QString folderId = folder.isEmpty() ? QString() : id(folder);
    // id() would turn an unknown name into an empty string, and that asks for the whole disk. A
    // number that no folder of the fixture is expected to have is written out instead.
    if (folder == QLatin1String("none"))
        folderId = QStringLiteral("987654321");
    // Both values go in with one arg() call, so sequences in the encoded key are not read as place
    // markers. 同步, for one, encodes to a text that contains %90.
    const QVariantMap reply = as(_owner, QStringLiteral("/my_disk/0/search?folder_id=%1&key=%2")
                                             .arg(folderId, QString::fromLatin1(QUrl::toPercentEncoding(text))));
    QCOMPARE(reply.value(key("result")).toInt(), result);
    const QVariantMap found = reply.value(key("my_disk")).toMap();
    const QVariantList folders = found.value(key("folders")).toList();
    const QVariantList files = found.value(key("files")).toList();
    // There is no early return for refusals in this test: a refused search has to come back
    // without hits as well.
    QCOMPARE(gTestShownNames(folders) + gTestShownNames(files), hits);
    QStringList expected;
    for (const QString &name : qAsConst(lyingIn))
        expected << id(name);
    // Unlike in a listing, each hit may lie somewhere else, so the expected ids are built one by
    // one from the names in the row.
    QCOMPARE(gTestValuesOf(folders, "parent_remote_id") + gTestValuesOf(files, "folder_remote_id"), expected);
    QCOMPARE(gTestValuesOf(folders, "remote_id").contains(QString()), false);
}

void TestChatFileListings::circleListing_data()
{
    QTest::addColumn<QString>("caller"); // "owner" (a member) or "reader" (终稿 came in a chat)
    QTest::addColumn<QString>("query");  // after the folder's path
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("entries"); // folders then files
    QTest::addColumn<QStringList>("lyingIn"); // locate keys, as fixture names; empty: not sent
    QTest::addColumn<QStringList>("parents"); // empty with no "parent_folders"

    const QString parents = kCirclePage + QStringLiteral("&has_parent_folders=true");
    // In a circle the breadcrumb ends with the topmost folder and has no entry for the circle
    // itself, while on the own disk the disk closes the list.
    QTest::newRow("parents up to the circle's top") << "owner" << parents << "终稿" << 200 << QStringList{"终稿.png"}
                                                    << QStringList{} << QStringList{"终稿", "设计"};
    // "-1" stands for the circle's top, whose entries are listed, but there is no folder above it
    // to name.
    QTest::newRow("the top has none") << "owner" << parents << "-1" << 200 << QStringList{"设计", "设计说明.txt"}
                                      << QStringList{} << QStringList{};
    // Same folder and query as in the first row, but one parent fewer: 设计 was not sent to him, so
    // even its name must stay out of the reply.
    QTest::newRow("a chat's reader sees nothing above his folder")
        << "reader" << parents << "终稿" << 200 << QStringList{"终稿.png"} << QStringList{} << QStringList{"终稿"};
    // Both hits lie at the circle's top, so their locate key is "-1" and not the id of the
    // circle's top folder.
    QTest::newRow("keyword from the top, any depth")
        << "owner" << kCirclePage + QStringLiteral("&keyword=设计") << "-1" << 200
        << QStringList{"设计", "设计说明.txt"} << QStringList{"-1", "-1"} << QStringList{};
    // Searching below 设计 finds the picture one folder further down, so the locate key names 终稿 and
    // not the folder the search began in.
    QTest::newRow("keyword: extension, letter case, below a folder")
        << "owner" << kCirclePage + QStringLiteral("&keyword=PNG") << "设计" << 200 << QStringList{"终稿.png"}
        << QStringList{"终稿"} << QStringList{};
    // A page size of 1 would cut the two hits apart. A search must ignore it and return both, with
    // no next page announced.
    QTest::newRow("keyword: one page whatever its size")
        << "owner" << QStringLiteral("?get_type=1&order_id=-1&page_size=1&keyword=设计") << "-1" << 200
        << QStringList{"设计", "设计说明.txt"} << QStringList{"-1", "-1"} << QStringList{};
    // The reader may list this folder, as a row above shows, yet not search it. The code is 4003
    // here and not the 601 that other tests expect for folders out of reach.
    QTest::newRow("keyword: members only") << "reader" << kCirclePage + QStringLiteral("&keyword=终") << "终稿" << 4003
                                           << QStringList{} << QStringList{} << QStringList{};
}

// A circle's listing for the picker: the folders above for the breadcrumb (never past what the
// caller may read) and a search by name below a folder, for the circle's members.
void TestChatFileListings::circleListing()
{
    QFETCH(QString, caller);
    QFETCH(QString, query);
    QFETCH(QString, folder);
    QFETCH(int, result);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, lyingIn);
    QFETCH(QStringList, parents);

    const QVariantMap reply = as(caller == QLatin1String("owner") ? _owner : _reader,
                                 QStringLiteral("/circle/%1/folder/%2").arg(_circle, id(folder)) + query);
    QCOMPARE(reply.value(key("result")).toInt(), result);
    if (result != 200)
        return;
    const QVariantList folders = reply.value(key("folders")).toList();
    const QVariantList files = reply.value(key("files")).toList();
    QCOMPARE(gTestShownNames(folders) + gTestShownNames(files), entries);
    // A reply without the key reads as false too, so the check fails only when a further page is
    // announced.
    QCOMPARE(reply.value(key("has_next_page")).toBool(), false);
    // Entries of a circle carry their own id as "id", where those of the own disk use "remote_id".
    QCOMPARE(gTestValuesOf(folders, "id").contains(QString()) || gTestValuesOf(files, "id").contains(QString()), false);
    // Rows without a keyword leave the list of places empty, and the locate keys are then not
    // compared.
    if (!lyingIn.isEmpty()) {
        QStringList expected;
        for (const QString &name : qAsConst(lyingIn))
            expected << id(name);
        QCOMPARE(gTestValuesOf(folders, "parent_remote_id") + gTestValuesOf(files, "folder_remote_id"), expected);
    }
    // The query already says whether parents were asked for, so the expectation is taken from it
    // and needs no column of its own.
    QCOMPARE(reply.contains(key("parent_folders")), query.contains(QLatin1String("has_parent_folders")));
    QCOMPARE(gTestValuesOf(reply.value(key("parent_folders")).toList(), "name"), parents);
}

void TestChatFileListings::receivedRefusals_data()
{
    QTest::addColumn<QString>("caller"); // recipient, member, stranger
    QTest::addColumn<QString>("sender"); // sender or other
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("result");

    QTest::newRow("the folder sent") << "recipient" << "sender" << "F" << 200;
    QTest::newRow("two levels below it") << "recipient" << "sender" << "T" << 200;
    QTest::newRow("sent in a discussion") << "member" << "sender" << "H" << 200;
    // This row and the next two go up to the parent, up to the disk and sideways to a folder
    // beside it: from the one folder sent, none of them may be reached.
    QTest::newRow("the folder above it") << "recipient" << "sender" << "P" << 601;
    QTest::newRow("the sender's disk") << "recipient" << "sender" << "root" << 601;
    QTest::newRow("a folder never sent") << "recipient" << "sender" << "Z" << 601;
    QTest::newRow("sent to someone else") << "stranger" << "sender" << "F" << 601;
    // The stranger's account exists and signs correctly, but it is neither in the discussion nor
    // the receiver of any message.
    QTest::newRow("a discussion he is not in") << "stranger" << "sender" << "G" << 601;
    // The recipient may read this folder, but the path names _other as its sender. The right
    // folder under the wrong sender has to be refused.
    QTest::newRow("named as another's") << "recipient" << "other" << "F" << 601;
}

// The received listing serves a folder that user {sid} sent the caller and what lies below
// it, nothing else.
void TestChatFileListings::receivedRefusals()
{
    QFETCH(QString, caller);
    QFETCH(QString, sender);
    QFETCH(QString, folder);
    QFETCH(int, result);

    // Holds pointers, so no account is copied. An unknown caller would give a null pointer that is
    // dereferenced below, so each name used in the table must be listed here.
    const QMap<QString, const Account *> accounts{{"recipient", &_recipient}, {"member", &_member}, {"stranger", &_stranger}};
    const QString sid = sender == QLatin1String("sender") ? _sender.id : _other.id;
    // "root" means the sender's disk in this table. In _ids the same name holds _owner's disk, so
    // it must not go through id().
    const QString folderId = folder == QLatin1String("root") ? _sender.diskId : id(folder);
    const QVariantMap reply = as(*accounts.value(caller),
                                 QStringLiteral("/received/%1/folder/%2?get_type=2&order_id=-1&page_size=100").arg(sid, folderId));
    QCOMPARE(reply.value(key("result")).toInt(), result);
}

void TestChatFileListings::conversationGrants_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("route"); // after "/pda/<uid>": {png}, {folder}, {sender}

    // For each chat the reader, a file and a folder, both two levels below or deeper than the
    // folder sent. The ids can be used here because initTestCase has already run. Two chats with
    // four routes each make eight rows.
    const QMap<QString, QStringList> chats{{"one-to-one", {"recipient", "F.png", "T"}},
                                           {"discussion", {"member", "G.png", "K"}}};
    for (auto chat = chats.cbegin(); chat != chats.cend(); ++chat) {
        const QString png = id(chat.value().at(1));
        const QString folder = id(chat.value().at(2));
        const QByteArray name = chat.key().toUtf8();
        // newRow copies the tag, so the temporary only has to last to the end of the statement.
        QTest::newRow(QByteArray(name + ": thumbnail").constData()) << chat.value().first()
                                            << QStringLiteral("/fcommon/%1/download?type=1&size=50x50&circle_id=").arg(png);
        QTest::newRow(QByteArray(name + ": version list").constData()) << chat.value().first() << QStringLiteral("/file/%1?file_version=").arg(png);
        // Not a route but a mark for the test, which recognises the first word and fetches the
        // file in two steps.
        QTest::newRow(QByteArray(name + ": block").constData()) << chat.value().first() << QStringLiteral("block %1").arg(png);
        QTest::newRow(QByteArray(name + ": folder download tree").constData())
            << chat.value().first() << QStringLiteral("/folder/%1?share_user_id=%2").arg(folder, _sender.id);
    }
}

// Everything two levels below a folder sent in a chat is the readers' to fetch (else a save-as
// from a received folder fails), and nobody else's.
void TestChatFileListings::conversationGrants()
{
    QFETCH(QString, reader);
    QFETCH(QString, route);

    // Fetches the route as the given account, so that reader and stranger go through exactly the
    // same steps. Plain routes are asked for directly; a block first needs the download question.
    const auto fetch = [&](const Account &who) {
        if (!route.startsWith(QLatin1String("block ")))
            return raw(who, route);
        // Cuts off "block " with its six characters: "block 57" leaves "57".
        const QString file = route.mid(6);
        const QVariantMap info =
            as(who, QStringLiteral("/fcommon/%1/get_download_info?type=1&is_finished=0&file_version=0").arg(file));
        // The stranger asks the reader's block address with his own signature.
        const QString url = info.value(key("download_url")).toString();
        // An address from the reply is cut down to path and query, which is what signedRequest
        // takes. Whoever is refused the question gets no address, so one is built with his own id;
        // the block route is then tried for him too, and not only the question.
        const QString path = url.isEmpty() ? QStringLiteral("/pda/%1/fcommon/%2/download?version=1").arg(who.id, file)
                                           : QUrl(url).path() + QLatin1Char('?') + QUrl(url).query();
        QNetworkRequest request = _server.signedRequest(path, who.name, key(Password), key(MainCompanyId));
        // Ten bytes, as both ends of the range count; the comparison below takes the same number
        // from the original picture.
        request.setRawHeader("Range", "bytes=0-9");
        return _server.send(request);
    };
    const auto served = [](const DevHttpReply &reply) {
        // A block or a picture has no result code, seen here as -1, and then counts as served if
        // the status is 200 and there is a body.
        return reply.result() == 200 || (reply.result() == -1 && reply.httpStatus == 200 && !reply.body.isEmpty());
    };
    const DevHttpReply granted = fetch(reader == QLatin1String("recipient") ? _recipient : _member);
    QVERIFY2(served(granted), granted.body.left(300).constData());
    // Only a block returns the stored bytes themselves. A thumbnail is a new picture, and the
    // other routes answer with JSON.
    if (route.startsWith(QLatin1String("block ")))
        QCOMPARE(granted.body, png().left(10));
    const DevHttpReply refused = fetch(_stranger);
    QVERIFY2(!served(refused), refused.body.left(300).constData());
}

void TestChatFileListings::namesAsStored_data()
{
    QTest::addColumn<bool>("isFolder");
    QTest::addColumn<QString>("stored");

    // ".." is in both lists, so the words "folder" and "file" in the tags keep the rows apart.
    for (const char *name : {"..", "a/b", "a\\b"})
        QTest::newRow(QByteArray(QByteArray("folder ") + name).constData()) << true << QString::fromUtf8(name);
    // "x.t/xt" has its slash behind the full stop, so it reaches the reader as part of the
    // extension and not of the name.
    for (const char *name : {"..", "x.t/xt", "a\\b.txt", "../up.txt"})
        QTest::newRow(QByteArray(QByteArray("file ") + name).constData()) << false << QString::fromUtf8(name);
}

// Names a client must refuse to write are set through the admin path and reach the browser
// of a received folder as stored: a folder's whole, a file's as name and "ext_type".
void TestChatFileListings::namesAsStored()
{
    QFETCH(bool, isFolder);
    QFETCH(QString, stored);

    // The odd name goes into a new folder with a plain name, so the listing compared at the end
    // has a single entry.
    const QString folder = addFolder(_sender.diskId, QStringLiteral("名字 %1").arg(++_accounts));
    QVERIFY(!(isFolder ? addFolder(folder, stored) : addFile(folder, stored)).isEmpty());
    QVERIFY(!send({{key("from_user_id"), _sender.id}, {key("user_id"), _recipient.id},
                   {key("folder_ids"), QVariantList{folder}}})
                 .isEmpty());
    const QVariantMap reply = as(_recipient, QStringLiteral("/received/%1/folder/%2?get_type=2&order_id=-1&page_size=100")
                                                 .arg(_sender.id, folder));
    QCOMPARE(reply.value(key("result")).toInt(), 200);
    // The entry has to be in the list of its own kind, whole for a folder and put together from
    // name and extension for a file.
    QCOMPARE(gTestShownNames(reply.value(key(isFolder ? "folders" : "files")).toList()), QStringList{stored});
}

// The demo's folders sent in chats: 张伟's to demo, lisi's own into 市场讨论组 and a circle's into
// 产品部's discussion, and demo's own to 张伟; each readable by its receivers, as the browser
// lists it, and by nobody outside the chat.
void TestChatFileListings::demoChatFolders()
{
    const QString zhang = key(ChatFilesPartnerId);
    // The demo's accounts are not among those the fixture made, so these requests are signed
    // directly with demo's login.
    const auto demoCall = [&](const QString &path) {
        return _server.signedJson("GET", QStringLiteral("/pda/101") + path, {}, key(DemoUser), key(Password),
                                  key(MainCompanyId));
    };
    // The folders attached to a chat as demo reads it, by name, with their senders.
    const auto attached = [&](const QString &chat) {
        // Keyed by name, since the ids of the demo's folders are not known beforehand. Of two with
        // the same name the later one read would stay.
        QMap<QString, QVariantMap> folders;
        const QVariantList messages =
            demoCall(chat + QStringLiteral("?order_id=-1&page_size=20&type=0&date=0")).value(key("messages")).toList();
        for (const QVariant &message : messages) {
            for (const QVariant &item : message.toMap().value(key("attachment")).toList()) {
                QVariantMap attachment = item.toMap();
                // The sender is read from the message and kept with the attachment, because
                // received() needs both him and the folder's id for its path.
                attachment.insert(key("from_user_id"), message.toMap().value(key("from_user_id")));
                folders.insert(attachment.value(key("name")).toString(), attachment);
            }
        }
        return folders;
    };
    const auto received = [&](const QVariantMap &folder) {
        return demoCall(QStringLiteral("/received/%1/folder/%2?get_type=2&order_id=-1&page_size=100")
                            .arg(folder.value(key("from_user_id")).toString(), folder.value(key("id")).toString()));
    };

    const QMap<QString, QVariantMap> oneToOne = attached(QStringLiteral("/message/user/%1").arg(zhang));
    const QVariantMap fromZhang = oneToOne.value(QString::fromUtf8(ChatFolderReceived));
    QCOMPARE(fromZhang.value(key("from_user_id")).toString(), zhang);
    // A missing key reads as false as well; the true case is checked with the circle's folder at
    // the end.
    QCOMPARE(fromZhang.value(key("is_from_group")).toBool(), false);
    const QVariantMap listing = received(fromZhang);
    QCOMPARE(gTestShownNames(listing.value(key("folders")).toList()), (QStringList{"图片", "空"}));
    QCOMPARE(gTestShownNames(listing.value(key("files")).toList()), (QStringList{"方案.DOCX", "归档.zip"}));
    // demo's own folder is listed from his own disk, and 张伟 reads it as received from demo.
    const QString sent = oneToOne.value(QStringLiteral("2026 项目")).value(key("id")).toString();
    QVERIFY(!sent.isEmpty());
    // A folder demo sent is opened as part of his own disk, not through the received listing,
    // which is for what others sent him.
    const QVariantMap own = demoCall(QStringLiteral("/my_disk/%1?get_sync_type=1").arg(sent));
    QCOMPARE(gTestShownNames(own.value(key("my_disk")).toMap().value(key("folders")).toList()), QStringList{"第三层 图片"});
    // The same folder from the other side: the partner signs with his own login, and the path
    // names 101, demo, as the sender.
    const QVariantMap asZhang = _server.signedJson(
        "GET", QStringLiteral("/pda/%1/received/101/folder/%2?get_type=2&order_id=-1&page_size=100").arg(zhang, sent), {},
        QStringLiteral("colleague14"), key(Password), key(MainCompanyId));
    QCOMPARE(gTestShownNames(asZhang.value(key("folders")).toList()), QStringList{"第三层 图片"});

    // The discussions' folders: lisi's own through the received listing (not for 赵六, who is in
    // neither discussion), the circle's 设计稿 marked as a circle's.
    QMap<QString, QString> discussions;
    // Discussions are known here by name only, so the list demo sees is turned into a map from
    // name to id for the two lookups below.
    for (const QVariant &entry :
         demoCall(QStringLiteral("/discussion?type=3&order_id=&page_size=100&ids=")).value(key("discussions")).toList())
        discussions.insert(entry.toMap().value(key("name")).toString(), entry.toMap().value(key("id")).toString());
    const QVariantMap inMarket = attached(QStringLiteral("/discussion/%1").arg(discussions.value(QString::fromUtf8(MarketDiscussionName))))
                                     .value(QString::fromUtf8(ChatFolderInDiscussion));
    QCOMPARE(inMarket.value(key("from_user_id")).toString(), key(ColleagueUserId));
    const QVariantMap discussed = received(inMarket);
    QCOMPARE(gTestShownNames(discussed.value(key("folders")).toList()), QStringList{"草图"});
    QCOMPARE(gTestShownNames(discussed.value(key("files")).toList()), QStringList{"会议纪要.docx"});
    // Written out because received() signs as demo. This is the folder demo has just listed with
    // success, now asked for by user 107, so the 601 comes from who is asking.
    const QString path = QStringLiteral("/received/102/folder/%1?get_type=2&order_id=-1&page_size=100")
                             .arg(inMarket.value(key("id")).toString());
    QCOMPARE(_server.signedJson("GET", QStringLiteral("/pda/107") + path, {}, key(FormerMemberUser), key(Password), key(MainCompanyId))
                 .value(key("result"))
                 .toInt(),
             601);
    const QVariantMap circleFolder =
        attached(QStringLiteral("/discussion/%1").arg(discussions.value(QString::fromUtf8(OrganisationDiscussionName))))
            .value(QStringLiteral("设计稿"));
    // The mark has to be true here, as a folder of a circle is opened through the circle's routes
    // and not as one from the sender's disk.
    QCOMPARE(circleFolder.value(key("is_from_group")).toBool(), true);
    QCOMPARE(circleFolder.value(key("from_user_id")).toString(), key(ColleagueUserId));
}

// A core application is enough: QImage encodes PNG without a window system, so the test also runs
// where there is no display.
QTEST_GUILESS_MAIN(TestChatFileListings)
#include "tst_chatfilelistings.moc"
