/*
 * Checks on a running dev server how a share changes what its owner, the person it reaches and a
 * stranger can list, open or copy. Fixture items are made through the server's admin calls, while
 * the behaviour under test is reached by signed requests sent as a chosen account. initTestCase()
 * builds two fixtures on fresh accounts for the table-driven tests to read; tests that withdraw
 * shares or delete items make accounts of their own. The server and its data last for the whole
 * run, so account and file names are numbered, and the order of the test functions can matter.
 */
#include "DemoAccounts.h"
#include "DevServerAccount.h"
#include "DevServerProcess.h"
#include "ListingNames.h"
#include "ServerFolderModifier.h"

#include <QDate>
#include <QtTest>

using namespace DemoAccounts;

namespace {

// Shortens the JSON keys and demo constants. It decodes Latin-1, so Chinese text has to go through
// QStringLiteral or fromUtf8 instead.
QString key(const char *name)
{
    return QString::fromLatin1(name);
}

} // namespace

// The share pages' routes on the devserver: who an item is shared with, who shared with a
// user, what a user shared, what one colleague shared with another (and folders he sent in a
// chat), the shares-only feed, the user's own folders for choosing a target, the chat copy
// into them, the request log's view of what a body sent, and the demo the pages are shown with.
class TestDevServerSharePages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void sharees_data();
    void sharees();
    void sharersLatestFirst();
    void sharedObjectsFollowWithdrawals();
    void received_data();
    void received();
    void shareFeed();
    void ownFolders_data();
    // Keep this ahead of copyTargets(): Qt Test runs the slots in the order they are declared, and
    // this one expects no files on demo's personal top, where copyTargets() later puts one.
    void ownFolders();
    void copyTargets_data();
    void copyTargets();
    void requestBodies_data();
    void requestBodies();
    void demoSharePages();

private:
    using Account = DevServerAccount;
    Account newAccount();
    QVariantMap as(const Account &who, const QByteArray &verb, const QString &path, const QVariantMap &body = {});
    // The verb comes last here, unlike in as(), so that a plain GET needs only the path.
    QVariantMap asDemo(const QString &path, const QVariantMap &body = {}, const QByteArray &verb = "GET");
    QString addFolder(const QString &parentId, const QString &name);
    QString addFile(const QString &folderId, const QString &name);
    // Shares through the admin path (from the item's owner); shareTime empty: now.
    void share(const QString &itemId, bool isFolder, const Account &with, const QString &shareTime = QString());
    // Returns the server's result code instead of checking it, so callers must compare it
    // themselves.
    int withdraw(const Account &owner, const QString &itemId, bool isFolder, const Account &from);
    // The folder ids of demo's own disk: its sync disk's root and the top beside it.
    QString demoFolderId(const QString &name);

    DevServerProcess _server;
    // Number of accounts made so far; it keeps their login names apart on the shared server.
    int _accounts = 0;
    // Number of files made by copyTargets(), one for each row, used in their names.
    int _copies = 0;
    // The sharees fixture: owner's folder shared with three, file with one, folder with none.
    Account _owner, _first, _second, _third;
    QString _sharedFolder, _sharedFile, _unsharedFolder;
    // The received fixture: what _sharer shared with (or sent in a chat to) _recipient.
    Account _sharer, _recipient, _otherSharer, _stranger;
    // Folder and file ids under short labels; received_data() names its folders by these labels.
    QMap<QString, QString> _ids;
};

void TestDevServerSharePages::initTestCase()
{
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));

    // Created in this order because sharees() expects the list by id to read first, second, third.
    _owner = newAccount();
    _first = newAccount();
    _second = newAccount();
    _third = newAccount();
    _sharedFolder = addFolder(_owner.diskId, QStringLiteral("共享的文件夹"));
    _sharedFile = addFile(_owner.diskId, QStringLiteral("共享的文件.txt"));
    _unsharedFolder = addFolder(_owner.diskId, QStringLiteral("没有共享"));
    // Shared in the order third, first, second. A list sorted by time of sharing, in either
    // direction, would therefore differ from the list by id that sharees() expects.
    for (const Account *with : {&_third, &_first, &_second})
        share(_sharedFolder, true, *with);
    // The first account thus has access to both shared items, which matters when sharees() uses it
    // as the caller who is not the owner.
    share(_sharedFile, false, _first);

    _sharer = newAccount();
    _recipient = newAccount();
    _otherSharer = newAccount();
    _stranger = newAccount();
    // F holds the folder S1 and a document, and S1 holds a picture. Only F is shared below, so S1
    // can be opened just by lying inside it.
    _ids[key("F")] = addFolder(_sharer.diskId, QStringLiteral("方案"));
    _ids[key("S1")] = addFolder(_ids[key("F")], QStringLiteral("草图"));
    addFile(_ids[key("F")], QStringLiteral("总览.docx"));
    addFile(_ids[key("S1")], QStringLiteral("草图一.png"));
    _ids[key("g")] = addFile(_sharer.diskId, QStringLiteral("清单.xlsx"));
    // C is not passed to share(); the recipient gets at it through the chat message sent further
    // down.
    _ids[key("C")] = addFolder(_sharer.diskId, QStringLiteral("聊天里发的"));
    addFile(_ids[key("C")], QStringLiteral("附件.txt"));
    // Z reaches nobody, while F2 reaches the same recipient from another colleague. Together they
    // show that a request is held both to what was shared and to the sharer named in its path.
    _ids[key("Z")] = addFolder(_sharer.diskId, QStringLiteral("没有给他"));
    _ids[key("F2")] = addFolder(_otherSharer.diskId, QStringLiteral("别人的"));
    share(_ids[key("F")], true, _recipient);
    share(_ids[key("g")], false, _recipient);
    share(_ids[key("F2")], true, _recipient);
    const QVariantMap sent = _server.admin(key("chat_message"), {{key("from_user_id"), _sharer.id},
                                                                 {key("user_id"), _recipient.id},
                                                                 {key("content"), QStringLiteral("文件夹给你")},
                                                                 {key("folder_ids"), _ids[key("C")]}});
    // The reply carries an id for a stored message; without this check a failed send would show up
    // only later, as a refused folder.
    QVERIFY(!sent.value(key("id")).toString().isEmpty());
}

// Qt Test calls this after each test function and each data row, so the log is printed next to the
// row that failed.
void TestDevServerSharePages::cleanup()
{
    _server.printLogTailIfTestFailed();
}

// Counts up before use, so the first login is sharepages1.
TestDevServerSharePages::Account TestDevServerSharePages::newAccount()
{
    return Account::add(_server, QStringLiteral("sharepages%1").arg(++_accounts));
}

QVariantMap TestDevServerSharePages::as(const Account &who, const QByteArray &verb, const QString &path,
                                        const QVariantMap &body)
{
    return who.call(_server, verb, path, body);
}

// The 101 in the path is demo's user id and has to stay in step with the login that signs the
// request, here for the main company.
QVariantMap TestDevServerSharePages::asDemo(const QString &path, const QVariantMap &body, const QByteArray &verb)
{
    return _server.signedJson(verb, QStringLiteral("/pda/101") + path, body, key(DemoUser), key(Password),
                              key(MainCompanyId));
}

// Returns an empty string if the reply has no folder_id; nothing is checked here, so the failure
// surfaces where the id is used.
QString TestDevServerSharePages::addFolder(const QString &parentId, const QString &name)
{
    return _server.admin(key("folder"), {{key("parent_id"), parentId}, {key("name"), name}}).value(key("folder_id")).toString();
}

// Makes a file with a single version whose content is its own name, so files with different names
// also differ in content.
QString TestDevServerSharePages::addFile(const QString &folderId, const QString &name)
{
    return _server.addFileWithVersions(folderId, name, {name.toUtf8()});
}

// A failed QCOMPARE returns from this helper only: the test is marked as failed, but its caller
// runs on.
void TestDevServerSharePages::share(const QString &itemId, bool isFolder, const Account &with, const QString &shareTime)
{
    // The key tells the server what kind of item the id belongs to, so isFolder must match the
    // item.
    QVariantMap body{{key(isFolder ? "folder_id" : "file_id"), itemId}, {key("user_id"), with.id}};
    if (!shareTime.isEmpty())
        body.insert(key("share_time"), shareTime);
    QCOMPARE(_server.admin(key("share"), body).value(key("result")).toInt(), 200);
}

// obj_type is 1 for a folder and 0 for a file. The user who loses the share is named in the body,
// which this DELETE request carries.
int TestDevServerSharePages::withdraw(const Account &owner, const QString &itemId, bool isFolder, const Account &from)
{
    return as(owner, "DELETE", QStringLiteral("/fcommon/%1/share?obj_type=%2").arg(itemId, isFolder ? "1" : "0"),
              {{key("users_id"), from.id}})
        .value(key("result"))
        .toInt();
}

// Looks among the tops that get_sync_type=1 lists and returns an empty string for an unknown name.
// An empty id would change the path built from it, so check the final id before sending a request.
QString TestDevServerSharePages::demoFolderId(const QString &name)
{
    const QVariantList tops =
        asDemo(QStringLiteral("/my_disk/-1?get_sync_type=1")).value(key("my_disk")).toMap().value(key("folders")).toList();
    for (const QVariant &top : tops) {
        if (top.toMap().value(key("name")).toString() == name)
            return top.toMap().value(key("remote_id")).toString();
    }
    return QString();
}

void TestDevServerSharePages::sharees_data()
{
    // The item and user columns hold labels, which sharees() turns into the fixture's ids and
    // names.
    QTest::addColumn<bool>("byOwner");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("users"); // by the fixture's accounts: first, second, third

    QTest::newRow("a folder's sharees, by id") << true << "folder" << "folder" << 200
                                               << QStringList{"first", "second", "third"};
    QTest::newRow("a file's") << true << "file" << "file" << 200 << QStringList{"first"};
    QTest::newRow("nobody") << true << "unshared" << "folder" << 200 << QStringList{};
    // The owner asks about an item that exists, so the 4004 comes from the type not fitting it.
    QTest::newRow("a folder asked for as a file") << true << "folder" << "file" << 4004 << QStringList{};
    // A caller without the right gets 4003, as against 4004 for a wrong kind of item and 4000 for
    // a type the route does not know.
    QTest::newRow("not the owner") << false << "folder" << "folder" << 4003 << QStringList{};
    QTest::newRow("neither folder nor file") << true << "folder" << "dir" << 4000 << QStringList{};
}

// Only the owner learns who his item is shared with; a folder's list is not a file's.
void TestDevServerSharePages::sharees()
{
    QFETCH(bool, byOwner);
    QFETCH(QString, item);
    QFETCH(QString, type);
    QFETCH(int, result);
    QFETCH(QStringList, users);
    const QMap<QString, QString> items{{"folder", _sharedFolder}, {"file", _sharedFile}, {"unshared", _unsharedFolder}};
    const QMap<QString, const Account *> accounts{{"first", &_first}, {"second", &_second}, {"third", &_third}};

    // The other caller is the first account, with whom the folder is shared: being able to read an
    // item does not let him see who else can.
    const QVariantMap reply = as(byOwner ? _owner : _first, "GET",
                                 QStringLiteral("/fcommon/%1/get_shared_user?type=%2").arg(items.value(item), type));
    QCOMPARE(reply.value(key("result")).toInt(), result);
    // For a refused request the list must come out empty too, since those rows expect no users.
    const QVariantList listed = reply.value(key("users")).toList();
    QStringList ids, names;
    for (const QString &user : users) {
        ids << accounts.value(user)->id;
        names << accounts.value(user)->name;
    }
    // Compared as ordered lists, so a wrong order fails as well as a missing or extra user.
    QCOMPARE(gTestValuesOf(listed, "id"), ids);
    QCOMPARE(gTestValuesOf(listed, "name"), names);
    // Both keys must be present, but their values are free: new accounts need not have a photo or
    // a signature.
    for (const QVariant &user : listed)
        QVERIFY(user.toMap().contains(key("photo")) && user.toMap().contains(key("signature")));
}

// The colleagues who shared with the user, the latest share first; not the user himself, and
// not one whose only shared item is gone.
void TestDevServerSharePages::sharersLatestFirst()
{
    const Account user = newAccount();
    const Account early = newAccount();
    const Account late = newAccount();
    const Account gone = newAccount();
    // The first colleague shares on 1 and 3 March, the other on 2 March. Going by each one's
    // latest share, early leads with 3 March; going by the first share, late would.
    share(addFile(early.diskId, QStringLiteral("一.txt")), false, user, QStringLiteral("2026-03-01 10:00:00"));
    share(addFolder(late.diskId, QStringLiteral("二")), true, user, QStringLiteral("2026-03-02 10:00:00"));
    share(addFolder(early.diskId, QStringLiteral("三")), true, user, QStringLiteral("2026-03-03 10:00:00"));
    // The user's own file, shared with himself on 4 March, would put him ahead of both if he
    // counted as a sharer.
    share(addFile(user.diskId, QStringLiteral("自己的.txt")), false, user, QStringLiteral("2026-03-04 10:00:00"));
    // This is the latest share of all, so its sharer would head the list if the deletion below did
    // not take him off it.
    const QString removed = addFile(gone.diskId, QStringLiteral("删掉的.txt"));
    share(removed, false, user, QStringLiteral("2026-03-05 10:00:00"));
    QCOMPARE(as(gone, "DELETE", QStringLiteral("/file/%1?revision=").arg(removed)).value(key("result")).toInt(), 200);

    const QVariantList users = as(user, "GET", QStringLiteral("/pc_received/show_time")).value(key("users")).toList();
    QCOMPARE(gTestValuesOf(users, "id"), (QStringList{early.id, late.id}));
    QCOMPARE(gTestValuesOf(users, "name"), (QStringList{early.name, late.name}));
    QCOMPARE(gTestValuesOf(users, "time"), (QStringList{"2026-03-03 10:00:00", "2026-03-02 10:00:00"}));
}

// "My shares" lists each item once however many users it reaches, until the last of them
// loses it; a withdrawal takes the reading back from that user only.
void TestDevServerSharePages::sharedObjectsFollowWithdrawals()
{
    const Account sharer = newAccount();
    const Account reader = newAccount();
    const Account other = newAccount();
    const QString folder = addFolder(sharer.diskId, QStringLiteral("合作"));
    const QString file = addFile(sharer.diskId, QStringLiteral("说明.txt"));
    share(folder, true, reader);
    share(folder, true, other);
    share(file, false, reader);
    // Asks the server again at each call, so every comparison sees the state after the latest
    // withdrawal.
    const auto listed = [&](const char *kind) {
        const QVariantMap reply = as(sharer, "GET", QStringLiteral("/fcommon/share/get_shared_obj?type=0&key="));
        return reply.value(key("share_info")).toMap().value(key(kind)).toList();
    };
    QCOMPARE(gTestValuesOf(listed("folder"), "remote_id"), QStringList{folder});
    // For a folder, id and remote_id carry the same value, and two sharees still make one entry.
    QCOMPARE(gTestValuesOf(listed("folder"), "id"), QStringList{folder});
    QCOMPARE(gTestShownNames(listed("folder")), QStringList{"合作"});
    QCOMPARE(gTestShownNames(listed("file")), QStringList{"说明.txt"});

    // The file had one reader and leaves the list with him; the folder stays because the other
    // user still has it.
    QCOMPARE(withdraw(sharer, file, false, reader), 200);
    QCOMPARE(withdraw(sharer, folder, true, reader), 200);
    QCOMPARE(listed("file"), QVariantList());
    QCOMPARE(gTestValuesOf(listed("folder"), "remote_id"), QStringList{folder});
    // Both users ask for the same path, so the different results below come from the withdrawal
    // alone.
    const QString below = QStringLiteral("/received/%1/folder/%2?get_type=2&order_id=-1&page_size=100").arg(sharer.id, folder);
    QCOMPARE(as(reader, "GET", below).value(key("result")).toInt(), 601);
    QCOMPARE(as(other, "GET", below).value(key("result")).toInt(), 200);

    QCOMPARE(withdraw(sharer, folder, true, other), 200);
    QCOMPARE(listed("folder"), QVariantList());
    // Asked by the sharer himself, so the refusal is about the type: 0 is answered and 1 is not.
    QCOMPARE(as(sharer, "GET", QStringLiteral("/fcommon/share/get_shared_obj?type=1&key=")).value(key("result")).toInt(),
             4000);
}

void TestDevServerSharePages::received_data()
{
    QTest::addColumn<QString>("caller"); // "recipient" or "stranger"
    QTest::addColumn<QString>("sharer"); // "sharer" or "other"
    QTest::addColumn<QString>("folder"); // "-1" or a fixture folder
    QTest::addColumn<QString>("getType");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("files");

    QTest::newRow("the top: what he shared") << "recipient" << "sharer" << "-1" << "2" << 200 << QStringList{"方案"}
                                              << QStringList{"清单.xlsx"};
    QTest::newRow("a shared folder") << "recipient" << "sharer" << "F" << "2" << 200 << QStringList{"草图"}
                                     << QStringList{"总览.docx"};
    // S1 has no share of its own; the recipient may open it because its parent F is shared with
    // him.
    QTest::newRow("below it") << "recipient" << "sharer" << "S1" << "2" << 200 << QStringList{} << QStringList{"草图一.png"};
    QTest::newRow("a folder sent in a chat") << "recipient" << "sharer" << "C" << "2" << 200 << QStringList{}
                                             << QStringList{"附件.txt"};
    QTest::newRow("a folder of his not shared") << "recipient" << "sharer" << "Z" << "2" << 601 << QStringList{}
                                                << QStringList{};
    // The recipient may read F2, but not under this sharer's id, so the path must name the
    // colleague who shared it.
    QTest::newRow("shared by another colleague") << "recipient" << "sharer" << "F2" << "2" << 601 << QStringList{}
                                                 << QStringList{};
    QTest::newRow("the other colleague's top") << "recipient" << "other" << "-1" << "2" << 200 << QStringList{"别人的"}
                                               << QStringList{};
    QTest::newRow("a user it was not shared with") << "stranger" << "sharer" << "F" << "2" << 601 << QStringList{}
                                                   << QStringList{};
    // The top of a colleague who shared nothing is an empty list with 200, whereas a folder out of
    // reach gives 601.
    QTest::newRow("nothing shared with him") << "stranger" << "sharer" << "-1" << "2" << 200 << QStringList{}
                                             << QStringList{};
    // F can be opened in the row above that uses get_type 2, so the 4000 here is due to the type
    // alone.
    QTest::newRow("another get_type") << "recipient" << "sharer" << "F" << "1" << 4000 << QStringList{} << QStringList{};
}

// One colleague's shared items and what lies below them, as disk entries of a shared disk;
// nothing else of his, nothing another colleague shared.
void TestDevServerSharePages::received()
{
    QFETCH(QString, caller);
    QFETCH(QString, sharer);
    QFETCH(QString, folder);
    QFETCH(QString, getType);
    QFETCH(int, result);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, files);

    // -1 stands for the top and is sent as it is; a label is replaced by the id stored in
    // initTestCase(). A label missing there would give an empty id.
    const QString folderId = folder == QLatin1String("-1") ? folder : _ids.value(folder);
    const QVariantMap reply =
        as(caller == QLatin1String("recipient") ? _recipient : _stranger, "GET",
           QStringLiteral("/received/%1/folder/%2?get_type=%3&order_id=-1&page_size=100")
               .arg(sharer == QLatin1String("sharer") ? _sharer.id : _otherSharer.id, folderId, getType));
    QCOMPARE(reply.value(key("result")).toInt(), result);
    // A refused reply has no entries to show, so the same comparison against empty lists covers
    // the failing rows.
    QCOMPARE(gTestShownNames(reply.value(key("folders")).toList()), folders);
    QCOMPARE(gTestShownNames(reply.value(key("files")).toList()), files);
    // The same rules hold for folders and files; the loop has nothing to check in rows with no
    // entries.
    for (const QVariant &entry : reply.value(key("folders")).toList() + reply.value(key("files")).toList()) {
        QCOMPARE(entry.toMap().value(key("disk_type")).toInt(), 1);
        QVERIFY(!entry.toMap().value(key("id")).toString().isEmpty());
        const QVariantList permissions = entry.toMap().value(key("permission_arr")).toList();
        QVERIFY(gTestValuesOf(permissions, "code").contains(key("file_download")));
    }
    // The fixture is far smaller than the page of 100. The QVariant itself is compared, since
    // toBool() would also read a missing key as false.
    if (result == 200)
        QCOMPARE(reply.value(key("has_next_page")), QVariant(false));
}

// The shares-only feed: what others shared with the user and still share, the latest share
// first, dated by the share; a folder keyed by its own id, "obj_type" a truth value. The
// circle feed keeps its own types.
void TestDevServerSharePages::shareFeed()
{
    const Account user = newAccount();
    const Account first = newAccount();
    const Account second = newAccount();
    const QString file = addFile(first.diskId, QStringLiteral("a.txt"));
    const QString folder = addFolder(second.diskId, QStringLiteral("文件夹"));
    const QString withdrawn = addFile(first.diskId, QStringLiteral("b.png"));
    share(file, false, user, QStringLiteral("2026-03-01 10:00:00"));
    // At 08:00 on 2 March this share lies between the other two, so it would appear in the middle
    // of the feed if its withdrawal were ignored.
    share(withdrawn, false, user, QStringLiteral("2026-03-02 08:00:00"));
    share(folder, true, user, QStringLiteral("2026-03-02 09:00:00"));
    // This one goes the other way, from the user to a colleague. As the newest share it would come
    // first if the feed listed the user's own items.
    share(addFile(user.diskId, QStringLiteral("他自己的.txt")), false, first, QStringLiteral("2026-03-03 09:00:00"));
    QCOMPARE(withdraw(first, withdrawn, false, user), 200);

    // An orderId of -1 starts at the top; otherwise it is the remote_id of the entry after which
    // the page begins.
    const auto page = [&](const QString &orderId, int size) {
        return as(user, "GET", QStringLiteral("/dynamic?find_type=1&circle_id=1&order_id=%1&page_size=%2").arg(orderId).arg(size));
    };
    const QVariantMap whole = page(QStringLiteral("-1"), 10);
    const QVariantList entries = whole.value(key("dynamic_info")).toList();
    QCOMPARE(gTestValuesOf(entries, "obj_name"), (QStringList{"文件夹", "a.txt"}));
    // In this feed a folder is 1 and a file 0, unlike the circle feed checked further down.
    QCOMPARE(gTestValuesOf(entries, "obj_type"), (QStringList{"1", "0"}));
    QCOMPARE(gTestValuesOf(entries, "user_id"), (QStringList{second.id, first.id}));
    // Entry 0 is the folder and entry 1 the file, and each is identified by a different key.
    QCOMPARE(gTestValuesOf(entries, "parent_folder_id").value(0), folder);
    QCOMPARE(gTestValuesOf(entries, "file_id").value(1), file);
    // These are the times given to share(), not the moment the items were created during this run.
    QCOMPARE(gTestValuesOf(entries, "create_timestamp"), (QStringList{"2026-03-02 09:00:00", "2026-03-01 10:00:00"}));
    QCOMPARE(whole.value(key("has_next_page")), QVariant(false));

    // Pages go on after the entry sent last, in the feed's order.
    const QVariantMap firstPage = page(QStringLiteral("-1"), 1);
    QCOMPARE(gTestValuesOf(firstPage.value(key("dynamic_info")).toList(), "obj_name"), QStringList{"文件夹"});
    QCOMPARE(firstPage.value(key("has_next_page")), QVariant(true));
    // Goes on from the folder, entry 0 of the whole feed. One entry is left, so this page holds
    // a.txt and has no next page.
    const QVariantMap secondPage = page(gTestValuesOf(entries, "remote_id").value(0), 1);
    QCOMPARE(gTestValuesOf(secondPage.value(key("dynamic_info")).toList(), "obj_name"), QStringList{"a.txt"});
    QCOMPARE(secondPage.value(key("has_next_page")), QVariant(false));

    const QVariantList circleFeed =
        as(user, "GET", QStringLiteral("/dynamic?circle_id=1&order_id=-1&page_size=50")).value(key("dynamic_info")).toList();
    // Found by name because this feed may hold other entries; a missing name gives -1, which must
    // be caught before at() is called.
    const int fileEntry = gTestValuesOf(circleFeed, "obj_name").indexOf(key("a.txt"));
    QVERIFY(fileEntry >= 0);
    // The same shared file is 2 here, while the shares-only feed gives it 0.
    QCOMPARE(circleFeed.at(fileEntry).toMap().value(key("obj_type")).toInt(), 2);
    QCOMPARE(as(user, "GET", QStringLiteral("/dynamic?find_type=2&order_id=-1")).value(key("result")).toInt(), 4000);
}

void TestDevServerSharePages::ownFolders_data()
{
    QTest::addColumn<QString>("folder"); // "-1", "sync disk", a top's name, or "lisi"
    QTest::addColumn<QString>("syncType");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<bool>("withFiles");

    QTest::newRow("type 1: the tops") << "-1" << "1" << 200 << QStringList{"同步盘", PersonalTopFolderName} << false;
    QTest::newRow("type 1: a top beside the sync disk") << PersonalTopFolderName << "1" << 200 << QStringList{"合同"}
                                                        << false;
    QTest::newRow("type 1: the sync disk, with its files") << "sync disk" << "1" << 200
                                                           << QStringList{"工作资料", "照片"} << true;
    QTest::newRow("type 1: another user's folder") << "lisi" << "1" << 601 << QStringList{} << false;
    QTest::newRow("type 2: the sync disk's top") << "-1" << "2" << 200 << QStringList{"工作资料", "照片"} << true;
    // Type 1 opens this same folder in a row above; type 2 is confined to the sync disk and
    // refuses it.
    QTest::newRow("type 2: not beside the sync disk") << PersonalTopFolderName << "2" << 601 << QStringList{} << false;
    QTest::newRow("another type") << "-1" << "3" << 4000 << QStringList{} << false;
}

// Choosing a target folder on the user's own disk: its tops (the sync disk named), then the
// folders of a folder on any of them (its files come too, for the chat's file picker); the
// sync disk's own listing stays as it was.
void TestDevServerSharePages::ownFolders()
{
    QFETCH(QString, folder);
    QFETCH(QString, syncType);
    QFETCH(int, result);
    QFETCH(QStringList, folders);
    QFETCH(bool, withFiles);

    // Asked from the server instead of being written into the table, so the rows do not depend on
    // the seeded ids.
    const QString syncDisk = ServerFolderModifier(_server, key(DemoUserId)).syncDiskId();
    QString folderId = folder;
    // The two labels become sync disk ids, -1 stays as it is, and any other text is looked up as
    // the name of one of demo's tops.
    if (folder == QLatin1String("sync disk"))
        folderId = syncDisk;
    else if (folder == QLatin1String("lisi"))
        folderId = ServerFolderModifier(_server, key(ColleagueUserId)).syncDiskId();
    else if (folder != QLatin1String("-1"))
        folderId = demoFolderId(folder);
    // Stops the row if a name was not found, since an empty id would send the request to a
    // different path.
    QVERIFY(!folderId.isEmpty());

    const QVariantMap reply = asDemo(QStringLiteral("/my_disk/%1?get_sync_type=%2").arg(folderId, syncType));
    QCOMPARE(reply.value(key("result")).toInt(), result);
    const QVariantMap listing = reply.value(key("my_disk")).toMap();
    QCOMPARE(gTestShownNames(listing.value(key("folders")).toList()), folders);
    // Tells only whether there are files, so seeded files may change without touching the table.
    QCOMPARE(!listing.value(key("files")).toList().isEmpty(), withFiles);
    // An accepted request carries the files key even when the list is empty; a refused one leaves
    // it out.
    QCOMPARE(listing.contains(key("files")), result == 200);
    // The first top must be the sync disk itself, under its real id and not just its shown name.
    if (folder == QLatin1String("-1") && syncType == QLatin1String("1"))
        QCOMPARE(gTestValuesOf(listing.value(key("folders")).toList(), "remote_id").value(0), syncDisk);
}

void TestDevServerSharePages::copyTargets_data()
{
    QTest::addColumn<QString>("target"); // a folder of demo's personal top, "-1", or "lisi"
    QTest::addColumn<int>("result");

    QTest::newRow("a folder on the top beside the sync disk") << "合同" << 200;
    QTest::newRow("the top beside the sync disk") << PersonalTopFolderName << 200;
    QTest::newRow("the sync disk's top") << "-1" << 200;
    QTest::newRow("another user's folder") << "lisi" << 601;
}

// A chat's item copied into the user's own disk may land on any of his tops, nowhere else.
void TestDevServerSharePages::copyTargets()
{
    QFETCH(QString, target);
    QFETCH(int, result);

    const QString personal = demoFolderId(QString::fromUtf8(PersonalTopFolderName));
    QString targetId = target;
    if (target == QString::fromUtf8(PersonalTopFolderName)) {
        targetId = personal;
    } else if (target == QLatin1String("lisi")) {
        targetId = ServerFolderModifier(_server, key(ColleagueUserId)).syncDiskId();
    } else if (target != QLatin1String("-1")) {
        // Names and ids come from the same list and so share their positions. An unknown name has
        // index -1, for which value() gives an empty string, and the check below then stops the
        // row.
        const QVariantList below = asDemo(QStringLiteral("/my_disk/%1?get_sync_type=1").arg(personal))
                                       .value(key("my_disk")).toMap().value(key("folders")).toList();
        targetId = gTestValuesOf(below, "remote_id").value(gTestShownNames(below).indexOf(target));
    }
    QVERIFY(!targetId.isEmpty());
    // The rows copy into one lasting server, so a fresh name such as 转存 1.txt makes sure that the
    // file found at the end is this row's copy.
    const QString name = QStringLiteral("转存 %1.txt").arg(++_copies);
    // The source lies on the colleague's own disk; the chat message below is what brings it to
    // demo.
    const QString sent = _server.addFileWithVersions(ServerFolderModifier(_server, key(ColleagueUserId)).syncDiskId(), name,
                                                     {"copied"});
    QVERIFY(!_server.admin(key("chat_message"), {{key("from_user_id"), key(ColleagueUserId)},
                                                 {key("user_id"), key(DemoUserId)},
                                                 {key("content"), name},
                                                 {key("file_ids"), sent}})
                 .value(key("id"))
                 .toString()
                 .isEmpty());

    // The path names the file to copy and the body the folder that receives it.
    const QVariantMap reply = asDemo(QStringLiteral("/fcommon/%1/copy?revision=").arg(sent),
                                     {{key("type"), key("share_file")}, {key("to_parent_folder_id"), targetId}}, "POST");
    QCOMPARE(reply.value(key("result")).toInt(), result);
    // After a refusal there is no copy to look for, and -1 is not the id of a folder that could be
    // listed, so that row rests on the result code.
    if (result != 200 || target == QLatin1String("-1"))
        return;
    // Reads the target folder back, because a result of 200 alone does not show where the file
    // ended up.
    const QVariantList files = asDemo(QStringLiteral("/folder/%1").arg(targetId))
                                   .value(key("folder_info")).toMap().value(key("file")).toList();
    QVERIFY(gTestShownNames(files).contains(name));
}

void TestDevServerSharePages::requestBodies_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("recorded");

    const QString send = QStringLiteral("POST /pda/{uid}/fcommon/send");
    // An empty text is recorded as the name with nothing after the equals sign, which keeps it
    // apart from a key that was not sent.
    QTest::newRow("an empty text") << QByteArray("POST") << "/fcommon/send" << QByteArray(R"({"to_parent_folder_id": ""})")
                                   << send << "body.to_parent_folder_id=";
    QTest::newRow("-1") << QByteArray("POST") << "/fcommon/send" << QByteArray(R"({"to_parent_folder_id": "-1"})") << send
                        << "body.to_parent_folder_id=-1";
    // The record is sorted by name, so all comes before circle_id although the body has them the
    // other way round. The list is written as compact JSON, in which 1 stays a number and "2"
    // keeps its quotes.
    QTest::newRow("a number, a truth value and a list")
        << QByteArray("POST") << "/fcommon/send" << QByteArray(R"({"circle_id": 7, "all": true, "ids": [1, "2"]})") << send
        << R"(body.all=true&body.circle_id=7&body.ids=[1,"2"])";
    // The route has placeholders for the user and the item id and drops the query. The record
    // joins both sources, and the body. prefix tells users_id in the body from obj_type in the
    // query.
    QTest::newRow("beside the query") << QByteArray("DELETE") << "/fcommon/5/share?obj_type=1"
                                      << QByteArray(R"({"users_id": "102,103"})")
                                      << "DELETE /pda/{uid}/fcommon/{id}/share" << "body.users_id=102,103&obj_type=1";
    // A JSON list has no names to record, so the entry is empty.
    QTest::newRow("not an object") << QByteArray("POST") << "/fcommon/send" << QByteArray("[1, 2]") << send << "";
}

// The request log shows what a body sent, so a test tells "" from "-1" and sees which users a
// withdrawal named.
void TestDevServerSharePages::requestBodies()
{
    QFETCH(QByteArray, verb);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(QString, route);
    QFETCH(QString, recorded);

    QNetworkRequest request = _server.signedRequest(QStringLiteral("/pda/101") + path, key(DemoUser), key(Password),
                                                    key(MainCompanyId));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    // The reply is ignored because only the log matters here; the item id 5 in the table need not
    // belong to anything.
    _server.send(request, verb, body);
    // Takes the last record of the route, since earlier rows and the withdrawals of other tests
    // are logged under the same routes.
    QCOMPARE(_server.requestQueries(route).value(_server.requestQueries(route).size() - 1), recorded);
}

// The demo the share pages are shown with: demo's feed over three dates, his sharers, lisi's
// folder tree with pictures, and who demo's 工作资料 is shared with.
void TestDevServerSharePages::demoSharePages()
{
    const QVariantList feed =
        asDemo(QStringLiteral("/dynamic?find_type=1&circle_id=1&order_id=-1&page_size=30")).value(key("dynamic_info")).toList();
    QStringList dates;
    // The first ten characters are the date: 2026-03-02 09:00:00 becomes 2026-03-02. In this form
    // text order is also date order, so sorting the strings is enough.
    for (const QString &time : gTestValuesOf(feed, "create_timestamp"))
        dates << time.left(10);
    QStringList descending = dates;
    std::sort(descending.begin(), descending.end(), std::greater<QString>());
    // The feed must run from the newest day to the oldest; the order within one day is not
    // checked.
    QCOMPARE(dates, descending);
    const QDate today = QDate::currentDate();
    // The seeded shares are dated relative to the current day, so the expected days are worked out
    // here and not fixed.
    for (const QDate &day : {today, today.addDays(-1), today.addDays(-6)})
        QVERIFY2(dates.contains(day.toString(QStringLiteral("yyyy-MM-dd"))), qPrintable(day.toString()));
    // Each name must occur somewhere in the feed, which leaves room for further seeded shares. The
    // literals are UTF-8, hence fromUtf8 and not key().
    for (const char *name : {"设计稿", "接口说明.docx", "报价单.xlsx", "展会照片.jpg"})
        QVERIFY2(gTestValuesOf(feed, "obj_name").contains(QString::fromUtf8(name)), name);

    const QVariantList sharers = asDemo(QStringLiteral("/pc_received/show_time")).value(key("users")).toList();
    QVERIFY(gTestValuesOf(sharers, "id").contains(key(ColleagueUserId)));
    QVERIFY(gTestValuesOf(sharers, "id").contains(key(MultiUserIdMain)));

    // Reads what the colleague shared with demo, either the top for -1 or a folder below it.
    const auto received = [this](const QString &folder) {
        return asDemo(QStringLiteral("/received/%1/folder/%2?get_type=2&order_id=-1&page_size=100").arg(key(ColleagueUserId), folder));
    };
    const QVariantMap top = received(QStringLiteral("-1"));
    QVERIFY(gTestShownNames(top.value(key("folders")).toList()).contains(QStringLiteral("设计稿")));
    QVERIFY(gTestShownNames(top.value(key("files")).toList()).contains(QStringLiteral("接口说明.docx")));
    const QVariantList topFolders = top.value(key("folders")).toList();
    // Looks up the position by name and takes the id at that position, as both lists come from the
    // same entries.
    const QString designs =
        gTestValuesOf(topFolders, "id").value(gTestShownNames(topFolders).indexOf(QStringLiteral("设计稿")));
    const int designsEntry = gTestValuesOf(feed, "obj_name").indexOf(QStringLiteral("设计稿"));
    // The feed and the received listing must name the same folder id, so that an entry of the feed
    // can be opened through the other route.
    QCOMPARE(feed.at(designsEntry).toMap().value(key("parent_folder_id")).toString(), designs);
    QCOMPARE(feed.at(designsEntry).toMap().value(key("obj_type")).toInt(), 1);
    // Walks down the tree one level at a time: 设计稿 holds just 第一版, and that folder holds the two
    // pictures in this order.
    const QVariantList drafts = received(designs).value(key("folders")).toList();
    QCOMPARE(gTestShownNames(drafts), QStringList{"第一版"});
    QCOMPARE(gTestShownNames(received(gTestValuesOf(drafts, "id").value(0)).value(key("files")).toList()),
             (QStringList{"风景.png", "晚霞.jpg"}));

    // With type 2, -1 is the top of the sync disk, which is where 工作资料 lies.
    const QVariantList folders =
        asDemo(QStringLiteral("/my_disk/-1?get_sync_type=2")).value(key("my_disk")).toMap().value(key("folders")).toList();
    const QString work = gTestValuesOf(folders, "id").value(gTestShownNames(folders).indexOf(QStringLiteral("工作资料")));
    const QVariantList sharees =
        asDemo(QStringLiteral("/fcommon/%1/get_shared_user?type=folder").arg(work)).value(key("users")).toList();
    // The second name contains markup characters, which must come back unchanged and not escaped
    // or stripped.
    QCOMPARE(gTestValuesOf(sharees, "name"), (QStringList{"李四", "<b>粗体</b>"}));
}

// No GUI is needed here, since the checks work on JSON replies and the request log.
QTEST_GUILESS_MAIN(TestDevServerSharePages)
#include "tst_devserversharepages.moc"
