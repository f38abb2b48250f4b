/*
 * Drives one running devserver over signed requests and checks what sync and upload calls change
 * on a user's disk and what they answer. The server is shared by the whole run, so tests stay
 * apart by making fresh accounts, each with its own sync disk and revision. A typical test
 * prepares the disk through ServerFolderModifier, notes the revision, sends a change set or an
 * upload as the client would, then compares the reply, the disk's state and the new revision.
 * Change sets in data rows are written with "@path" placeholders, because server ids exist only
 * once the row's disk has been filled. An upload is a question, a block and the question again;
 * syncUpload holds that order.
 */
#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "ServerFolderModifier.h"

#include "JsonAdapter.h"

#include <QCryptographicHash>
#include <QUrl>
#include <QtTest>

// The devserver's sync interface: what a sync request changes on the user's disk, what the
// reply tells each client, the refusals of sync uploads the client handles as conflicts, and
// who may change a file (the owner, circle members who may upload or edit; never a share).
class TestDevServerSync : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void changeKinds_data();
    void changeKinds();
    void refusedRequests_data();
    void refusedRequests();
    void twoClientsOnOneAccount();
    void changesThroughOtherPaths();
    void uploadConflicts_data();
    void uploadConflicts();
    void newFileNeverJoinsAnotherUploadsEntry_data();
    void newFileNeverJoinsAnotherUploadsEntry();
    void shareRecipientChangesNothing_data();
    void shareRecipientChangesNothing();
    void newVersionNamesTheFilesFolder();
    void circleMemberWrites_data();
    void circleMemberWrites();

private:
    // What a request needs to act as one user: the username signs it, the user id goes into the
    // path, and the disk id is the parent id that top-level items of his sync disk carry.
    struct Account
    {
        QString username;
        QString userId;
        QString diskId;
    };
    Account newAccount();
    // Hands back the raw reply, so tests that expect a refusal can read its result code; syncInfo
    // is the shortcut for requests expected to succeed.
    DevHttpReply sync(const Account &account, qint64 revision, const QVariantList &changeSet,
                      const QString &syncType = QStringLiteral("3"));
    QVariantMap syncInfo(const Account &account, qint64 revision, const QVariantList &changeSet = {});
    QVariantMap signedGet(const Account &account, const QString &pathAndQuery);
    // The question of an upload: a sync client's (upload type 0) or the user's own, a chat's (1).
    static QString uploadQuestion(const Account &account, const QString &rid, const QString &folderId,
                                  const QString &name, const QByteArray &content, int version, int uploadType);
    // A sync upload through the block endpoints (or the user's own, of uploadType 1); the reply
    // that completed it, or the refusal.
    QVariantMap syncUpload(const Account &account, const QString &rid, const QString &folderId, const QString &name,
                           const QByteArray &content, int version, int uploadType = 0);
    // "<result> <md5> <version>" of a circle's file as a member reading it sees it.
    QString circleFileState(const Account &reader, const QString &circleId, const QString &fileId);

    DevServerProcess _server;
    // Counts the accounts made in this run. The usernames are built from it, so it must keep
    // growing across test functions and data rows, which share one server.
    int _accounts = 0;
};

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// The item sits under a key that is the type's own text, so a deletion of folder 7 becomes
// sync_action "delete", sync_type "folder" and folder {remote_id "7"}. summaryOf reads replies by
// the same shape.
QVariantMap entry(const QString &action, const QString &type, const QVariantMap &item)
{
    return {{key("sync_action"), action}, {key("sync_type"), type}, {type, item}};
}

// The parent may be a server id, a placeholder for resolved(), or the local id of a folder added
// earlier in the same change set, which has no server id yet. The name is passed on as given, so
// callers percent-encode it themselves.
QVariantMap addFolder(const QString &localId, const QString &parent, const QString &encodedName)
{
    return entry(key("add"), key("folder"),
                 {{key("folder_local_id"), localId}, {key("parent_remote_id"), parent}, {key("name"), encodedName}});
}

// Serves renames and moves alike: the parent is sent with the name in both cases, so a rename in
// place must repeat the item's present parent. The local id is a filler, since these rows identify
// the item by its server id.
QVariantMap update(const QString &type, const QString &rid, const QString &parent, const QString &encodedName,
                   const QVariant &ext = QVariant())
{
    QVariantMap item{{key("remote_id"), rid}, {key("folder_local_id"), QStringLiteral("\\whatever")},
                     {key("parent_remote_id"), parent}, {key("name"), encodedName}};
    // An omitted argument is an invalid QVariant and leaves ext_type out of the entry altogether,
    // which is how a folder or a file without extension is sent. An empty string would be valid
    // and would be sent.
    if (ext.isValid())
        item.insert(key("ext_type"), ext);
    return entry(key("update"), type, item);
}

QVariantMap removal(const QString &type, const QString &rid)
{
    return entry(key("delete"), type, {{key("remote_id"), rid}});
}

// "@" is the disk's top folder, "@path" the server id of the item at path.
QVariant resolved(const QVariant &value, ServerFolderModifier &disk, const QString &diskId)
{
    // Maps and lists are walked recursively and rebuilt, because the ids lie two levels down, in
    // the item map inside an entry inside the change set. Keys are left as they are.
    if (value.type() == QVariant::Map) {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() = resolved(it.value(), disk, diskId);
        return map;
    }
    if (value.type() == QVariant::List) {
        QVariantList list = value.toList();
        for (QVariant &element : list)
            element = resolved(element, disk, diskId);
        return list;
    }
    // Text is replaced only if the value itself is a string that begins with "@". With
    // "@docs/a.txt" the part after the sign, "docs/a.txt", is looked up on the disk; "999999" and
    // "\A" pass through unchanged. The items must already exist when this runs.
    const QString text = value.toString();
    if (value.type() == QVariant::String && text.startsWith(QLatin1Char('@')))
        return text == QLatin1String("@") ? diskId : disk.remoteId(text.mid(1));
    return value;
}

// "d \a" and "f \a\x.txt": the disk's paths without sizes and checksums.
QStringList pathsOf(const QStringList &state)
{
    QStringList paths;
    // A file's line ends in its size and checksum, so the last two space-separated fields are cut,
    // counted from the end because names may hold spaces: "f \docs\报告 v2.txt 19 <md5>" keeps "f
    // \docs\报告 v2.txt". Folder lines have no such fields and stay whole.
    for (const QString &line : state)
        paths << (line.startsWith(QLatin1Char('f')) ? line.section(QLatin1Char(' '), 0, -3) : line);
    return paths;
}

// One line per reply entry: "add folder New 1 \New 1" (with the echoed local id),
// "update file a.txt", "delete folder <path the item had>".
QStringList summaryOf(const QVariantMap &syncInfo, const QHash<QString, QString> &pathOfRid)
{
    QStringList lines;
    for (const QVariant &value : syncInfo.value(key("change_set")).toList()) {
        const QVariantMap change = value.toMap();
        const QString type = change.value(key("sync_type")).toString();
        const QVariantMap item = change.value(type).toMap();
        QString line = change.value(key("sync_action")).toString() + QLatin1Char(' ') + type + QLatin1Char(' ');
        // A deletion is named through the caller's id-to-path map, which has to be filled before
        // the item goes. An id missing from the map shows as "?", so an unexpected deletion fails
        // the comparison instead of vanishing from it.
        if (change.value(key("sync_action")) == key("delete")) {
            line += pathOfRid.value(item.value(key("remote_id")).toString(), QStringLiteral("?"));
        } else {
            line += item.value(key("name")).toString();
            // The reply carries name and extension apart, and they are joined here for reading:
            // "n.b" and "txt" give "n.b.txt", and an empty name with "profile" gives ".profile".
            if (!item.value(key("ext_type")).toString().isEmpty())
                line += QLatin1Char('.') + item.value(key("ext_type")).toString();
            // Tested by presence of the key, so a local id echoed to the client that made the
            // folder is visible in the line, and so is its absence for another client.
            if (item.contains(key("folder_local_id")))
                line += QLatin1Char(' ') + item.value(key("folder_local_id")).toString();
        }
        lines << line;
    }
    return lines;
}

QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

} // namespace

// A failure here makes Qt Test skip the test functions, so none of them needs to check that the
// server is up.
void TestDevServerSync::initTestCase()
{
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
}

// Qt Test calls this after each test function and each data row, so the log tail belongs to the
// row that just failed.
void TestDevServerSync::cleanup()
{
    _server.printLogTailIfTestFailed();
}

TestDevServerSync::Account TestDevServerSync::newAccount()
{
    Account account;
    // Incremented before use, so the first account of a run is "sync1" and the next "sync2".
    account.username = QStringLiteral("sync%1").arg(++_accounts);
    account.userId = ServerFolderModifier::addAccount(_server, account.username);
    // The disk id is asked of the server as a client would ask it. This call needs just the
    // username, so it works on the half-filled account. Without a user in the answer the disk id
    // stays empty, and the comparisons of the calling test then fail.
    const QVariantList users = signedGet(account, QStringLiteral("/pda/userinfo")).value(key("users")).toList();
    account.diskId = users.isEmpty() ? QString() : users.first().toMap().value(key("sync_disk_id")).toString();
    return account;
}

QVariantMap TestDevServerSync::signedGet(const Account &account, const QString &pathAndQuery)
{
    return _server.signedJson("GET", pathAndQuery, {}, account.username, QString::fromLatin1(DemoAccounts::Password),
                              QString::fromLatin1(DemoAccounts::MainCompanyId));
}

DevHttpReply TestDevServerSync::sync(const Account &account, qint64 revision, const QVariantList &changeSet,
                                     const QString &syncType)
{
    // The revision tells the server what this client has already seen; the reply brings the
    // changes after it together with those of the request itself.
    const QVariantMap body{{key("revision"), revision}, {key("change_set"), changeSet}};
    const QNetworkRequest request =
        _server.signedRequest(QStringLiteral("/pda/%1/sync?get_sync_type=%2").arg(account.userId, syncType),
                              account.username, QString::fromLatin1(DemoAccounts::Password),
                              QString::fromLatin1(DemoAccounts::MainCompanyId));
    return _server.send(request, "PUT", gAppJsonSerialize(body));
}

QVariantMap TestDevServerSync::syncInfo(const Account &account, qint64 revision, const QVariantList &changeSet)
{
    const QVariantMap reply = sync(account, revision, changeSet).json();
    // A refusal is logged but does not stop the test here. The empty map returned then reads as
    // revision 0 and an empty change set, so callers that compare the revision can tell a refused
    // request from one whose entries were left out.
    if (reply.value(key("result")).toInt() != 200)
        qWarning() << "sync refused:" << reply;
    return reply.value(key("sync_info")).toMap();
}

QString TestDevServerSync::uploadQuestion(const Account &account, const QString &rid, const QString &folderId,
                                          const QString &name, const QByteArray &content, int version, int uploadType)
{
    // The arg calls fill the lowest numbered markers first, so they must follow the marker numbers
    // and not the parameter order: user, rid and name take 1 to 3, the size 4, the upload type 5,
    // folder and checksum 6 and 7, the version 8. Checksum and size come from the content, so the
    // question matches the bytes sent later.
    return QStringLiteral("/pda/%1/fcommon/%2/get_super_file_blocks?file_name=%3&file_size=%4"
                          "&upload_type=%5&type=1&folder_id=%6&file_md5=%7&file_version=%8")
        .arg(account.userId, rid, QString::fromLatin1(QUrl::toPercentEncoding(name)))
        .arg(content.size())
        .arg(uploadType)
        .arg(folderId, md5Of(content))
        .arg(version);
}

QVariantMap TestDevServerSync::syncUpload(const Account &account, const QString &rid, const QString &folderId,
                                          const QString &name, const QByteArray &content, int version, int uploadType)
{
    const QString question = uploadQuestion(account, rid, folderId, name, content, version, uploadType);
    QVariantMap reply = signedGet(account, question);
    // Two answers end the upload here: a refusal, which the caller examines, and a content the
    // server can complete at once without receiving any bytes.
    if (reply.value(key("result")).toInt() != 200 || reply.value(key("is_uploaded")).toBool())
        return reply;
    // The server answers with a full URL, while signedRequest is given a path everywhere in these
    // tests, so the base URL's length is cut from the front. This relies on post_url starting with
    // exactly that base.
    const QString postPath = reply.value(key("post_url")).toString().mid(_server.baseUrl().size());
    QNetworkRequest post = _server.signedRequest(postPath + QLatin1Char('0'), account.username,
                                                 QString::fromLatin1(DemoAccounts::Password),
                                                 QString::fromLatin1(DemoAccounts::MainCompanyId));
    // Both markers take the size, so "hello" is announced as "bytes 0-5/5": the whole content goes
    // in one block, and the end is the byte count rather than the index of the last byte.
    post.setRawHeader("Content-Ranges", QStringLiteral("bytes 0-%1/%1").arg(content.size()).toLatin1());
    // A refused block gives an empty map, whose result reads as 0, so it can be mistaken neither
    // for success nor for one of the refusal codes the tests expect.
    if (_server.send(post, "POST", content).result() != 200)
        return {};
    // Asking the same question again completes the upload. For a new file the "-1" in the path
    // must first become the id the first answer gave, so that the question concerns that entry.
    // For a new version the path holds the file's id already, the replacement finds nothing and
    // the question goes out unchanged.
    const QString newFileRid = reply.value(key("file_id")).toString();
    return signedGet(account, QString(question).replace(QStringLiteral("/fcommon/-1/"),
                                                        QStringLiteral("/fcommon/%1/").arg(newFileRid)));
}

QString TestDevServerSync::circleFileState(const Account &reader, const QString &circleId, const QString &fileId)
{
    const QVariantMap info = signedGet(reader, QStringLiteral("/pda/%1/fcommon/%2/get_download_info?type=2&is_finished=0"
                                                              "&file_version=0&circle_id=%3")
                                                   .arg(reader.userId, fileId, circleId));
    // Fields missing from a refusal read as zero and empty text, so a file that is gone gives "402
    // 0" with two spaces, the checksum between them being empty. Expected strings must be written
    // the same way.
    return QStringLiteral("%1 %2 %3")
        .arg(info.value(key("result")).toInt())
        .arg(info.value(key("file_md5")).toString())
        .arg(info.value(key("file_version")).toInt());
}

void TestDevServerSync::changeKinds_data()
{
    // In "before" a trailing slash marks a folder and other paths are files, whose parent folders
    // need no entry of their own. "after" is compared as an ordered list, so it must keep the
    // order the disk state comes in: folders before files, and "New 1" before "docs".
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QVariantList>("changeSet");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QStringList>("replied");

    const QString folder = key("folder");
    const QString file = key("file");
    QTest::newRow("new folder, name percent-encoded")
        << QStringList{"docs/"} << QVariantList{addFolder("\\New 1", "@", "New%201")}
        << QStringList{"d \\New 1", "d \\docs"} << QStringList{"add folder New 1 \\New 1"};
    // The second entry names its parent by the local id "\A", since that folder gets its server id
    // only while the request is handled. The parent's entry therefore stands first.
    QTest::newRow("new folder inside a new folder")
        << QStringList() << QVariantList{addFolder("\\A", "@", "A"), addFolder("\\A\\B", "\\A", "B")}
        << QStringList{"d \\A", "d \\A\\B"} << QStringList{"add folder A \\A", "add folder B \\A\\B"};
    // The reply still reports an addition, because the client needs a server id for its local
    // folder, yet the disk and its revision stay as they were.
    QTest::newRow("new folder whose name is there: the folder is reused")
        << QStringList{"A/x.txt"} << QVariantList{addFolder("\\A", "@", "A")}
        << QStringList{"d \\A", "f \\A\\x.txt"} << QStringList{"add folder A \\A"};
    QTest::newRow("file renamed, UTF-8 name")
        << QStringList{"docs/a.txt"}
        << QVariantList{update(file, "@docs/a.txt", "@docs", QString::fromLatin1(QUrl::toPercentEncoding("报告 v2")), "txt")}
        << QStringList{"d \\docs", "f \\docs\\报告 v2.txt"} << QStringList{"update file 报告 v2.txt"};
    // The item's own old name must not count as a taken one here, unlike in the row further down
    // where the name belongs to another file.
    QTest::newRow("case-only rename")
        << QStringList{"a.txt"} << QVariantList{update(file, "@a.txt", "@", "A", "txt")}
        << QStringList{"f \\A.txt"} << QStringList{"update file A.txt"};
    // The name part is empty and the extension holds "profile". For a file this is accepted, while
    // an empty folder name is among the refused requests.
    QTest::newRow("rename to a name that starts with a dot")
        << QStringList{"a.txt"} << QVariantList{update(file, "@a.txt", "@", "", "profile")}
        << QStringList{"f \\.profile"} << QStringList{"update file .profile"};
    QTest::newRow("file without extension renamed")
        << QStringList{"a.txt"} << QVariantList{update(file, "@a.txt", "@", "README")}
        << QStringList{"f \\README"} << QStringList{"update file README"};
    QTest::newRow("folder moved with its content")
        << QStringList{"a/x.txt", "b/"} << QVariantList{update(folder, "@a", "@b", "a")}
        << QStringList{"d \\b", "d \\b\\a", "f \\b\\a\\x.txt"} << QStringList{"update folder a"};
    // One deletion stands for the whole subtree: two files and a sub-folder go with the folder,
    // and the reply has a single entry.
    QTest::newRow("folder deleted with its content")
        << QStringList{"a/x.txt", "a/sub/y.txt", "b/"} << QVariantList{removal(folder, "@a")}
        << QStringList{"d \\b"} << QStringList{"delete folder a"};
    QTest::newRow("file deleted") << QStringList{"a.txt", "b.txt"} << QVariantList{removal(file, "@a.txt")}
                                  << QStringList{"f \\b.txt"} << QStringList{"delete file a.txt"};
    // The four entries point at ids the disk does not have, as an item, as a new parent or as the
    // parent of a new folder. They are skipped one by one and the request itself still succeeds,
    // which differs from a malformed entry.
    QTest::newRow("items that are gone are left out")
        << QStringList{"a.txt"}
        << QVariantList{removal(file, "999999"), update(file, "999998", "@", "x", "txt"),
                        update(file, "@a.txt", "999997", "a", "txt"), addFolder("\\N", "999996", "N")}
        << QStringList{"f \\a.txt"} << QStringList();
    QTest::newRow("rename onto a taken name is left out")
        << QStringList{"a.txt", "b.txt"} << QVariantList{update(file, "@a.txt", "@", "b", "txt")}
        << QStringList{"f \\a.txt", "f \\b.txt"} << QStringList();
    QTest::newRow("folder moved into itself is left out")
        << QStringList{"a/sub/"} << QVariantList{update(folder, "@a", "@a/sub", "a")}
        << QStringList{"d \\a", "d \\a\\sub"} << QStringList();
}

void TestDevServerSync::changeKinds()
{
    QFETCH(QStringList, before);
    QFETCH(QVariantList, changeSet);
    QFETCH(QStringList, after);
    QFETCH(QStringList, replied);

    const Account account = newAccount();
    ServerFolderModifier disk(_server, account.userId);
    // Each file's content is its own path, so files of one row differ in content and none is
    // empty.
    for (const QString &path : before)
        QVERIFY(path.endsWith(QLatin1Char('/')) ? disk.createFolder(path) : disk.create(path, path.toUtf8()));
    // Recorded before the request, since a deleted item can no longer be found among the disk's
    // items when the reply is summarised.
    QHash<QString, QString> pathOfRid;
    for (const QVariant &item : disk.items())
        pathOfRid.insert(item.toMap().value(key("remote_id")).toString(), item.toMap().value(key("path")).toString());
    // Taken after the disk is filled, so the reply holds the effects of the request and not the
    // additions made as preparation.
    const qint64 revision = disk.revision();
    const QStringList pathsBefore = pathsOf(disk.remoteState());

    const QVariantMap info = syncInfo(account, revision, resolved(changeSet, disk, account.diskId).toList());
    QCOMPARE(summaryOf(info, pathOfRid), replied);
    QCOMPARE(pathsOf(disk.remoteState()), after);
    // The reply's revision covers the request's own changes, and only a change bumps it.
    QCOMPARE(info.value(key("revision")).toLongLong(), disk.revision());
    // Compares the bump with the change in paths: the row that reuses folder A has equal paths
    // before and after, so its revision must stand still although its reply carries an entry.
    QCOMPARE(disk.revision() > revision, after != pathsBefore);
}

void TestDevServerSync::refusedRequests_data()
{
    QTest::addColumn<QVariantMap>("badEntry");
    QTest::addColumn<QString>("syncType");

    const QString three = key("3");
    // The separators are sent percent-encoded, so these two rows hold only if the name is checked
    // in its decoded form, "a/b" and "a\b".
    QTest::newRow("separator in a new folder's name") << addFolder("\\a", "@", "a%2Fb") << three;
    QTest::newRow("backslash in a new folder's name") << addFolder("\\a", "@", "a%5Cb") << three;
    QTest::newRow("empty folder name") << addFolder("\\a", "@", "") << three;
    QTest::newRow("dot-dot rename") << update(key("folder"), "@x", "@", "..") << three;
    QTest::newRow("separator in a file's extension") << update(key("file"), "@x/y.txt", "@", "y", "t/../../z") << three;
    QTest::newRow("new folder without local id") << addFolder("", "@", "a") << three;
    // Files reach the disk by upload, so a sync request may rename, move or delete a file but not
    // add one.
    QTest::newRow("file added by sync") << entry(key("add"), key("file"), {{key("name"), "f"}}) << three;
    QTest::newRow("unknown action") << entry(key("rename"), key("file"), {{key("remote_id"), "@x/y.txt"}}) << three;
    QTest::newRow("unknown type") << entry(key("delete"), key("link"), {{key("remote_id"), "@x"}}) << three;
    // The entry of this row is well formed; the sync type alone must cause the refusal.
    QTest::newRow("other sync type") << addFolder("\\b", "@", "b") << key("1");
}

void TestDevServerSync::refusedRequests()
{
    QFETCH(QVariantMap, badEntry);
    QFETCH(QString, syncType);

    const Account account = newAccount();
    ServerFolderModifier disk(_server, account.userId);
    // The rows refer to "@x" and "@x/y.txt", and the good deletion in the change set needs the
    // file too, so this one file serves them all.
    QVERIFY(disk.create(QStringLiteral("x/y.txt"), "y"));
    const QStringList state = disk.remoteState();
    const qint64 revision = disk.revision();
    // The good entry before the bad one is not applied either: a request is whole or nothing.
    const QVariantList changeSet{addFolder("\\ok", "@", "ok"), removal(key("file"), "@x/y.txt"), badEntry};
    const DevHttpReply reply = sync(account, revision, resolved(changeSet, disk, account.diskId).toList(), syncType);
    QCOMPARE(reply.result(), 4000);
    QVERIFY(!reply.json().contains(key("sync_info")));
    // The change set also held a valid deletion of x/y.txt, so an unchanged state shows that
    // entries are checked before the first one is carried out.
    QCOMPARE(disk.remoteState(), state);
    QCOMPARE(disk.revision(), revision);
}

// The two clients are one account seen from two revisions; nothing else in the requests tells them
// apart. Client A's position is kept in afterAdd while B goes on, which is why A's later run
// starts from that older value.
void TestDevServerSync::twoClientsOnOneAccount()
{
    const Account account = newAccount();
    ServerFolderModifier disk(_server, account.userId);
    QCOMPARE(disk.revision(), 0);

    // Client A creates a folder; the reply maps it to A's local id.
    const QVariantMap first = syncInfo(account, 0, {addFolder("\\Docs", account.diskId, "Docs")});
    QCOMPARE(summaryOf(first, {}), QStringList{"add folder Docs \\Docs"});
    const qint64 afterAdd = first.value(key("revision")).toLongLong();
    QVERIFY(afterAdd > 0);
    const QVariantMap docs = first.value(key("change_set")).toList().first().toMap().value(key("folder")).toMap();
    QCOMPARE(docs.value(key("parent_remote_id")).toString(), account.diskId);
    QVERIFY(QDateTime::fromString(docs.value(key("created_timestamp")).toString(), Qt::ISODate).isValid());

    // Client B, on the same account, learns of it without A's local id, then renames it.
    const QVariantMap seenByB = syncInfo(account, 0);
    QCOMPARE(summaryOf(seenByB, {}), QStringList{"add folder Docs"});
    QCOMPARE(seenByB.value(key("revision")).toLongLong(), afterAdd);
    const QString docsId = docs.value(key("remote_id")).toString();
    const QVariantMap renamed = syncInfo(account, afterAdd, {update(key("folder"), docsId, account.diskId, "Docs%202")});
    QCOMPARE(summaryOf(renamed, {}), QStringList{"update folder Docs 2"});

    // Another user's changes leave this user's revision alone; a change of the admin path counts.
    ServerFolderModifier(_server, newAccount().userId).create(QStringLiteral("other.txt"), "o");
    QCOMPARE(disk.revision(), renamed.value(key("revision")).toLongLong());
    QVERIFY(disk.create(QStringLiteral("Docs 2/a.txt"), "a"));

    // A's next run brings both changes, the folder before its content.
    const QVariantMap seenByA = syncInfo(account, afterAdd);
    // A asks from the revision of its own addition, so B's rename and the file added through the
    // admin path arrive together in one reply.
    QCOMPARE(summaryOf(seenByA, {}), (QStringList{"update folder Docs 2", "add file a.txt"}));
    const qint64 current = seenByA.value(key("revision")).toLongLong();
    QCOMPARE(current, disk.revision());
    // Nothing new: an empty change set, the same revision.
    const QVariantMap idle = syncInfo(account, current);
    QCOMPARE(summaryOf(idle, {}), QStringList());
    QCOMPARE(idle.value(key("revision")).toLongLong(), current);
    // A revision the server never gave (a client of a reset server) gets the whole disk; an
    // item changed after its creation comes as an update, which a client that does not know
    // it takes as a creation.
    QCOMPARE(summaryOf(syncInfo(account, current + 100), {}), (QStringList{"update folder Docs 2", "add file a.txt"}));
    // Both clients delete the folder; the second deletion finds nothing and is no error.
    const QVariantMap deleted = syncInfo(account, current, {removal(key("folder"), docsId)});
    QCOMPARE(summaryOf(deleted, {{docsId, "Docs 2"}}), QStringList{"delete folder Docs 2"});
    // The second client still stands at the revision before the deletion, so the reply tells it of
    // the first client's deletion, while its own entry changes nothing and the revision stays
    // equal.
    const QVariantMap again = syncInfo(account, current, {removal(key("folder"), docsId)});
    QCOMPARE(summaryOf(again, {{docsId, "Docs 2"}}), QStringList{"delete folder Docs 2"});
    QCOMPARE(again.value(key("revision")), deleted.value(key("revision")));
    QCOMPARE(disk.remoteState(), QStringList());
}

void TestDevServerSync::changesThroughOtherPaths()
{
    const Account account = newAccount();
    ServerFolderModifier disk(_server, account.userId);

    // The folder endpoint.
    const QVariantMap folders{{key("remote_parent_id"), account.diskId},
                              {key("folders"), QVariantList{QVariantMap{{key("folder_local_id"), "C:\\F"},
                                                                        {key("name"), "F"},
                                                                        {key("parent_id"), account.diskId}}}}};
    const QVariantMap made = _server.signedJson(
        "POST", QStringLiteral("/pda/%1/folders?save_type=0&disk_type=1&circle_id=&dirname=F").arg(account.userId),
        folders, account.username, QString::fromLatin1(DemoAccounts::Password),
        QString::fromLatin1(DemoAccounts::MainCompanyId));
    QCOMPARE(made.value(key("result")).toInt(), 200);
    QVariantMap info = syncInfo(account, 0);
    // The folder was posted with a local id, but that belongs to the folder endpoint's own
    // exchange; the sync reply brings the folder without one, as it would for another client.
    QCOMPARE(summaryOf(info, {}), QStringList{"add folder F"});
    const QString folderId = disk.remoteId(QStringLiteral("F"));

    // A sync upload: a new file, then its next version.
    qint64 revision = info.value(key("revision")).toLongLong();
    // A new file is asked for with id "-1" and version 1. Its name has two dots on purpose: the
    // split must fall at the last one, giving "n.b" and "txt".
    QCOMPARE(syncUpload(account, "-1", folderId, "n.b.txt", "hello", 1).value(key("is_uploaded")).toBool(), true);
    info = syncInfo(account, revision);
    QCOMPARE(summaryOf(info, {}), QStringList{"add file n.b.txt"});
    const QVariantMap change = info.value(key("change_set")).toList().first().toMap();
    QCOMPARE(change.value(key("sync_action_type")).toBool(), false);
    const QVariantMap file = change.value(key("file")).toMap();
    QCOMPARE(file.value(key("name")).toString(), key("n.b"));
    QCOMPARE(file.value(key("ext_type")).toString(), key("txt"));
    QCOMPARE(file.value(key("parent_remote_id")).toString(), folderId);
    QCOMPARE(file.value(key("file_version")).toInt(), 1);
    QCOMPARE(file.value(key("size")).toLongLong(), 5);
    QCOMPARE(file.value(key("upload_state")).toBool(), true);
    QVERIFY(file.contains(key("note")));
    QVERIFY(QDateTime::fromString(file.value(key("created_timestamp")).toString(), Qt::ISODate).isValid());
    QCOMPARE(info.value(key("used_size")).toLongLong(), 5);
    QVERIFY(info.value(key("total_size")).toLongLong() > 5);

    revision = info.value(key("revision")).toLongLong();
    const QString fileId = file.value(key("remote_id")).toString();
    // The version sent is the number the upload is to become, one above the current one, and not
    // the version it was based on.
    QCOMPARE(syncUpload(account, fileId, folderId, "n.b.txt", "hello again", 2).value(key("is_uploaded")).toBool(), true);
    info = syncInfo(account, revision);
    QCOMPARE(summaryOf(info, {}), QStringList{"modify file n.b.txt"});
    QCOMPARE(info.value(key("change_set")).toList().first().toMap().value(key("file")).toMap().value(key("file_version")).toInt(), 2);

    // The admin path: content, name, time.
    revision = info.value(key("revision")).toLongLong();
    QVERIFY(disk.append(QStringLiteral("F/n.b.txt"), "!"));
    QCOMPARE(summaryOf(syncInfo(account, revision), {}), QStringList{"modify file n.b.txt"});
    QVERIFY(disk.rename(QStringLiteral("F/n.b.txt"), QStringLiteral("m.txt")));
    QVERIFY(disk.setTime(QStringLiteral("F"), QDateTime(QDate(2025, 3, 1), QTime(8, 0))));
    // Asked from the same revision as the check after the append. The file's new content and its
    // rename now come as one entry with the latest action, and the folder stands before the file
    // although it was changed last.
    QCOMPARE(summaryOf(syncInfo(account, revision), {}), (QStringList{"update folder F", "update file m.txt"}));
    // The appended sign makes "hello again" 12 bytes long, and the checksum shows that rename and
    // time change left the content alone.
    QCOMPARE(disk.remoteState(),
             (QStringList{"d \\F", QStringLiteral("f \\F\\m.txt 12 %1").arg(md5Of("hello again!"))}));
}

void TestDevServerSync::uploadConflicts_data()
{
    QTest::addColumn<bool>("newFile");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("result");

    // "one" and "two" have the same length, so a size cannot tell them apart and the checksum
    // decides. The file on the server is at version 1: a new version must therefore say 2, and one
    // that says 1 is out of date.
    QTest::newRow("new file whose name holds other content: 508") << true << QByteArray("two") << 1 << 508;
    QTest::newRow("new file whose name holds the same content") << true << QByteArray("one") << 1 << 200;
    QTest::newRow("based on an old version: 501") << false << QByteArray("two") << 1 << 501;
    QTest::newRow("based on the current version") << false << QByteArray("two") << 2 << 200;
}

void TestDevServerSync::uploadConflicts()
{
    QFETCH(bool, newFile);
    QFETCH(QByteArray, content);
    QFETCH(int, version);
    QFETCH(int, result);

    const Account account = newAccount();
    ServerFolderModifier disk(_server, account.userId);
    QVERIFY(disk.create(QStringLiteral("a.txt"), "one"));
    const QString rid = disk.remoteId(QStringLiteral("a.txt"));
    const qint64 revision = disk.revision();
    const QVariantMap reply = syncUpload(account, newFile ? key("-1") : rid, account.diskId, "a.txt", content, version);
    QCOMPARE(reply.value(key("result")).toInt(), result);
    // Holds for refusals and successes alike: an upload as a new file under a taken name is
    // answered with the id of the file already there, so no second item of that name arises.
    QCOMPARE(reply.value(key("file_id")).toString(), rid);
    if (result != 200) {
        // The refusal names the server's file, which stays as it was.
        QCOMPARE(reply.value(key("version")).toInt(), 1);
        QCOMPARE(reply.value(key("size")).toLongLong(), 3);
        QCOMPARE(disk.revision(), revision);
        QCOMPARE(disk.remoteState(), QStringList{QStringLiteral("f \\a.txt 3 %1").arg(md5Of("one"))});
    } else {
        QCOMPARE(disk.remoteState(), QStringList{QStringLiteral("f \\a.txt 3 %1").arg(md5Of(content))});
    }
}

void TestDevServerSync::newFileNeverJoinsAnotherUploadsEntry_data()
{
    // The upload type of the question that made the entry and of the one asked after it: 0 a
    // sync client's, 1 the user's own (a file sent into a chat, at the top of the disk).
    QTest::addColumn<int>("firstType");
    QTest::addColumn<int>("secondType");
    QTest::addColumn<bool>("sameContent");
    QTest::addColumn<int>("result");

    QTest::newRow("a sync upload asks again for its entry") << 0 << 0 << true << 200;
    QTest::newRow("a sync upload asks again, its file changed meanwhile") << 0 << 0 << false << 200;
    QTest::newRow("a chat upload asks again for its entry") << 1 << 1 << true << 200;
    // With an upload still under way the kind of upload decides, not the content: the next row
    // sends the same bytes and is refused too, whereas a finished file of equal content accepts
    // the newcomer.
    QTest::newRow("a sync upload where a chat's is under way") << 1 << 0 << false << 508;
    QTest::newRow("a sync upload of the same content where a chat's is under way") << 1 << 0 << true << 508;
    QTest::newRow("a chat upload where a sync's is under way") << 0 << 1 << false << 508;
}

// A new file's entry without a version belongs to the upload under way that made it: a
// question of the other kind under that name is told the name is taken (the form of a sync
// upload's taken name: the entry's id, version and size) and sends nothing into it; the
// upload that made it asks again and goes on, and completes with its own content.
void TestDevServerSync::newFileNeverJoinsAnotherUploadsEntry()
{
    QFETCH(int, firstType);
    QFETCH(int, secondType);
    QFETCH(bool, sameContent);
    QFETCH(int, result);

    const Account account = newAccount();
    ServerFolderModifier disk(_server, account.userId);
    // Contents of their own: a content the server holds already would complete at once.
    const QByteArray first = "first of " + QByteArray(QTest::currentDataTag());
    const QByteArray second = sameContent ? first : "second of " + QByteArray(QTest::currentDataTag());
    // A sync client names the disk's top by its id, a chat by "-1".
    const auto top = [&](int type) { return type == 0 ? account.diskId : key("-1"); };
    // Only the question is sent, without a block, which leaves the entry on the server with no
    // version: the state of an upload that is under way.
    const QVariantMap made = signedGet(account, uploadQuestion(account, "-1", top(firstType), "a.txt", first, 1, firstType));
    QCOMPARE(made.value(key("result")).toInt(), 200);
    QCOMPARE(made.value(key("is_uploaded")).toBool(), false);
    // This local name hides the helper function entry() for the rest of the function.
    const QString entry = made.value(key("file_id")).toString();

    const QVariantMap asked =
        signedGet(account, uploadQuestion(account, "-1", top(secondType), "a.txt", second, 1, secondType));
    QCOMPARE(asked.value(key("result")).toInt(), result);
    QCOMPARE(asked.value(key("file_id")).toString(), entry);
    // The same kind of upload gets its own entry back and may go on, even with other content. The
    // full upload then asks once more, sends its bytes and ends in the same entry, holding the
    // second content.
    if (result == 200) {
        QCOMPARE(asked.value(key("version")).toInt(), 1);
        QCOMPARE(syncUpload(account, "-1", top(secondType), "a.txt", second, 1, secondType).value(key("file_id")).toString(),
                 entry);
        QCOMPARE(disk.remoteState(), QStringList{QStringLiteral("f \\a.txt %1 %2").arg(second.size()).arg(md5Of(second))});
        return;
    }
    QCOMPARE(asked.value(key("message")).toString(), QStringLiteral("服务器上已有同名文件"));
    // Version 0 and size 0 describe an entry that has received nothing yet; a finished file in the
    // way is reported with version 1 and its real size.
    QCOMPARE(asked.value(key("version")).toInt(), 0);
    QCOMPARE(asked.value(key("size")).toLongLong(), 0);
    // The first upload now runs to its end. Version 1 and the first content show that the refused
    // question neither used up a version nor left anything in the entry.
    const QVariantMap done = syncUpload(account, "-1", top(firstType), "a.txt", first, 1, firstType);
    QCOMPARE(done.value(key("is_uploaded")).toBool(), true);
    QCOMPARE(done.value(key("file_id")).toString(), entry);
    QCOMPARE(done.value(key("file_version")).toInt(), 1);
    QCOMPARE(disk.remoteState(), QStringList{QStringLiteral("f \\a.txt %1 %2").arg(first.size()).arg(md5Of(first))});
}

void TestDevServerSync::shareRecipientChangesNothing_data()
{
    QTest::addColumn<QString>("operation"); // delete, update (rename or move) or upload (a new version)
    QTest::addColumn<bool>("ownFolder");    // the folder an update or upload names: the recipient's disk, else the file's

    QTest::newRow("delete") << "delete" << false;
    QTest::newRow("rename in place") << "update" << false;
    QTest::newRow("move into the recipient's disk") << "update" << true;
    QTest::newRow("new version in the file's folder: 601") << "upload" << false;
    QTest::newRow("new version naming the recipient's disk: 601") << "upload" << true;
}

// A folder shared with a user is his to read, not to change: his delete, rename, move and new
// version leave the owner's file as it was (content, name, folder, version) and the owner's
// revision where it was. A refused sync entry is left out and the rest of the request goes on.
void TestDevServerSync::shareRecipientChangesNothing()
{
    QFETCH(QString, operation);
    QFETCH(bool, ownFolder);

    const Account owner = newAccount();
    const Account recipient = newAccount();
    ServerFolderModifier ownerDisk(_server, owner.userId);
    QVERIFY(ownerDisk.create(QStringLiteral("shared/x.txt"), "owner's"));
    const QString sharedId = ownerDisk.remoteId(QStringLiteral("shared"));
    const QString fileId = ownerDisk.remoteId(QStringLiteral("shared/x.txt"));
    // The share is made on the folder, so the recipient's right to the file comes from its parent
    // and not from a share of the file itself.
    QCOMPARE(_server.admin(QStringLiteral("share"), {{key("folder_id"), sharedId}, {key("user_id"), recipient.userId}})
                 .value(key("result")).toInt(), 200);
    // The item lists are compared whole, so a change in any field they report fails the test, not
    // just a changed path.
    const QVariantList items = ownerDisk.items();
    const qint64 revision = ownerDisk.revision();
    const QString folder = ownFolder ? recipient.diskId : sharedId;

    if (operation == QLatin1String("upload")) {
        // Version 2 is the correct next number, so a refusal cannot be the out-of-date answer 501;
        // 601 has to come from the missing right or the wrong folder.
        const QVariantMap reply = syncUpload(recipient, fileId, folder, "x.txt", "recipient's", 2);
        QCOMPARE(reply.value(key("result")).toInt(), 601);
    } else {
        const QVariantMap change = operation == QLatin1String("delete") ? removal(key("file"), fileId)
                                                                         : update(key("file"), fileId, folder, "y", "txt");
        // The recipient's own new folder goes first in the request, so its appearance in the reply
        // proves that the request was carried out and the other entry alone was dropped.
        const QVariantMap info = syncInfo(recipient, 0, {addFolder("\\ok", recipient.diskId, "ok"), change});
        QCOMPARE(summaryOf(info, {}), QStringList{"add folder ok \\ok"});
    }
    QCOMPARE(ownerDisk.items(), items);
    QCOMPARE(ownerDisk.revision(), revision);
    // What the recipient reads is still there for him.
    QCOMPARE(signedGet(recipient, QStringLiteral("/pda/%1/fcommon/%2/get_download_info?type=1&is_finished=0")
                                      .arg(recipient.userId, fileId)).value(key("file_md5")).toString(),
             md5Of("owner's"));
}

// A new version is the next version of the file in the folder it names: the owner naming
// another of his folders is refused, and neither folder changes.
void TestDevServerSync::newVersionNamesTheFilesFolder()
{
    const Account account = newAccount();
    ServerFolderModifier disk(_server, account.userId);
    QVERIFY(disk.create(QStringLiteral("a/x.txt"), "one"));
    QVERIFY(disk.createFolder(QStringLiteral("b")));
    const QString fileId = disk.remoteId(QStringLiteral("a/x.txt"));
    const QVariantList items = disk.items();
    const qint64 revision = disk.revision();

    const QVariantMap refused = syncUpload(account, fileId, disk.remoteId(QStringLiteral("b")), "x.txt", "two", 2);
    QCOMPARE(refused.value(key("result")).toInt(), 601);
    QCOMPARE(disk.items(), items);
    QCOMPARE(disk.revision(), revision);

    // The same upload with only the folder corrected goes through, which shows that the folder was
    // the reason for the refusal and that the refusal did not use up version 2.
    const QVariantMap stored = syncUpload(account, fileId, disk.remoteId(QStringLiteral("a")), "x.txt", "two", 2);
    QCOMPARE(stored.value(key("is_uploaded")).toBool(), true);
    QCOMPARE(disk.remoteState(), (QStringList{"d \\a", "d \\b", QStringLiteral("f \\a\\x.txt 3 %1").arg(md5Of("two"))}));
}

void TestDevServerSync::circleMemberWrites_data()
{
    QTest::addColumn<QString>("permission"); // as the admin call names the member; "" his id alone, "-" not a member
    QTest::addColumn<QString>("operation");  // delete or move (a sync entry), upload (a new version)
    QTest::addColumn<bool>("allowed");

    // Five kinds of member for two operations make ten rows, with the operation put in front of
    // the name to keep the names distinct; the move below is the eleventh.
    for (const char *operation : {"delete", "upload"}) {
        QTest::addRow("%s, named without a permission", operation) << "" << operation << false;
        QTest::addRow("%s, read", operation) << "read" << operation << false;
        QTest::addRow("%s, upload", operation) << "upload" << operation << true;
        QTest::addRow("%s, edit", operation) << "edit" << operation << true;
        QTest::addRow("%s, not a member", operation) << "-" << operation << false;
    }
    // A move takes nothing off the circle's disk, whoever sends it.
    QTest::newRow("move into the member's own disk, edit") << "edit" << "move" << false;
}

// Who changes a circle's files: members whose permission is upload or edit. Members named
// without a permission, or with read, and users outside the circle change nothing.
void TestDevServerSync::circleMemberWrites()
{
    QFETCH(QString, permission);
    QFETCH(QString, operation);
    QFETCH(bool, allowed);

    const Account writer = newAccount();
    const Account reader = newAccount();
    // The reader is a member in every row and is given by his bare id. He watches the file from
    // outside the operation, so the check works even if the writer has no access.
    QVariantList members{reader.userId};
    // The admin call takes a member in two forms: a bare id without a permission, or a map naming
    // one. For "-" neither branch runs and the writer stays outside the circle.
    if (permission.isEmpty())
        members << writer.userId;
    else if (permission != QLatin1String("-"))
        members << QVariantMap{{key("user_id"), writer.userId}, {key("permission"), permission}};
    const QVariantMap circle = _server.admin(QStringLiteral("circle"), {{key("name"), "圈"}, {key("members"), members}});
    QCOMPARE(circle.value(key("result")).toInt(), 200);
    const QString circleId = circle.value(key("circle_id")).toString();
    const QString folderId = _server.admin(QStringLiteral("folder"), {{key("parent_id"), circle.value(key("folder_id"))},
                                                                      {key("name"), "docs"}})
                                 .value(key("folder_id")).toString();
    const QString fileId = _server.admin(QStringLiteral("file"), {{key("folder_id"), folderId}, {key("name"), "c.txt"},
                                                                  {key("content"), "circle"}})
                               .value(key("file_id")).toString();
    const QString before = circleFileState(reader, circleId, fileId);
    QCOMPARE(before, QStringLiteral("200 %1 1").arg(md5Of("circle")));

    QString after;
    if (operation == QLatin1String("upload")) {
        const QVariantMap reply = syncUpload(writer, fileId, folderId, "c.txt", "changed", 2);
        QCOMPARE(reply.value(key("result")).toInt(), allowed ? 200 : 601);
        after = QStringLiteral("200 %1 2").arg(md5Of("changed"));
    } else {
        const QVariantMap change = operation == QLatin1String("move")
                                       ? update(key("file"), fileId, writer.diskId, "c", "txt")
                                       : removal(key("file"), fileId);
        // The request succeeds even when the entry is not allowed, because a refused entry is
        // merely left out. The code says nothing about the permission; the file's state below
        // does.
        QCOMPARE(sync(writer, 0, {change}).result(), 200);
        // Expected after an allowed deletion: the reader's question is answered with 402, no
        // checksum and version 0. The move row passes here as well but is not allowed, so it is
        // compared with the earlier state.
        after = QStringLiteral("402  0");
    }
    QCOMPARE(circleFileState(reader, circleId, fileId), allowed ? after : before);
}

QTEST_GUILESS_MAIN(TestDevServerSync)
#include "tst_devserversync.moc"
