#include "DemoAccounts.h"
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
    void initTestCase();
    void cleanup();

    void accessRule_data();
    void accessRule();
    void circleFolderPages();
    void nameRule_data();
    void nameRule();
    void ownDiskChangesReachSync_data();
    void ownDiskChangesReachSync();
    void binRoundTrip();
    void incompleteUploadIsDiscarded();
    void versionDeleteRefused_data();
    void versionDeleteRefused();
    void thumbnails_data();
    void thumbnails();
    void demoDisks();

private:
    QVariantMap call(const QString &username, const QByteArray &verb, const QString &path, const QVariantMap &body = {});
    // The entries of a listing reply ("folders" then "files", or those of "my_disk"), as
    // "name|ext_type" lines.
    static QStringList namesOf(const QVariantMap &listing);
    QString ownFolder(const QString &username, const QString &userId, const QString &parent, const QString &name);
    // A file made by userId through the admin path.
    QString ownFile(const QString &userId, const QString &folderId, const QString &name, const QByteArray &content = "x");

    DevServerProcess _server;
    // owner: an ordinary user; member, reader, outsider: an editing member (who may empty the
    // circle's bin), a reading member and a colleague outside the circle.
    QString _owner, _member, _reader, _outsider;
    QString _circle, _circleTop, _circleFile, _circleImage, _circleBinEntry;
    int _accounts = 0;
};

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

QString pct(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

void TestDevServerDisk::initTestCase()
{
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    _owner = ServerFolderModifier::addAccount(_server, QStringLiteral("owner"));
    _member = ServerFolderModifier::addAccount(_server, QStringLiteral("member"));
    _reader = ServerFolderModifier::addAccount(_server, QStringLiteral("reader"));
    _outsider = ServerFolderModifier::addAccount(_server, QStringLiteral("outsider"));
    const QVariantList memberRights{"file_prev", "file_download", "file_upload", "file_rename", "file_del",
                                    "folder_create", "folder_upload", "clear_recycle"};
    const QVariantMap circle = _server.admin(
        QStringLiteral("circle"),
        {{key("name"), "研发圈"},
         {key("members"), QVariantList{QVariantMap{{key("user_id"), _member}, {key("rights"), memberRights}}, _reader}}});
    QCOMPARE(circle.value(key("result")).toInt(), 200);
    _circle = circle.value(key("circle_id")).toString();
    _circleTop = circle.value(key("folder_id")).toString();
    _circleFile = ownFile(_member, _circleTop, QStringLiteral("说明.txt"), "circle text");
    _circleImage = ownFile(_member, _circleTop, QStringLiteral("图.png"), png(40, 30));
    const QString binned = ownFile(_member, _circleTop, QStringLiteral("旧.txt"));
    QCOMPARE(call("member", "DELETE", QStringLiteral("/pda/%1/circle/%2/file/%3").arg(_member, _circle, binned))
                 .value(key("result")).toInt(), 200);
    const QVariantList bin = call("member", "GET", QStringLiteral("/pda/%1/recycle/%2?disk_type=1").arg(_member, _circleTop))
                                 .value(key("recycle_bin_datas")).toList();
    QCOMPARE(bin.size(), 1);
    _circleBinEntry = bin.first().toMap().value(key("id")).toString();
}

void TestDevServerDisk::cleanup()
{
    _server.printLogTailIfTestFailed();
}

QVariantMap TestDevServerDisk::call(const QString &username, const QByteArray &verb, const QString &path,
                                    const QVariantMap &body)
{
    return _server.signedJson(verb, path, body, username, QString::fromLatin1(DemoAccounts::Password),
                              QString::fromLatin1(DemoAccounts::MainCompanyId));
}

QStringList TestDevServerDisk::namesOf(const QVariantMap &listing)
{
    const QVariantMap lists = listing.contains(key("my_disk")) ? listing.value(key("my_disk")).toMap() : listing;
    QStringList names;
    for (const QVariant &entry : lists.value(key("folders")).toList() + lists.value(key("files")).toList())
        names << entry.toMap().value(key("name")).toString() + QLatin1Char('|') + entry.toMap().value(key("ext_type")).toString();
    return names;
}

QString TestDevServerDisk::ownFolder(const QString &username, const QString &userId, const QString &parent,
                                     const QString &name)
{
    return call(username, "POST", QStringLiteral("/pda/%1/folder?revision=").arg(userId),
                {{key("name"), pct(name)}, {key("parent_folder_id"), parent}})
        .value(key("id"))
        .toString();
}

QString TestDevServerDisk::ownFile(const QString &userId, const QString &folderId, const QString &name,
                                   const QByteArray &content)
{
    return _server.admin(QStringLiteral("file"), {{key("folder_id"), folderId}, {key("name"), name},
                                                  {key("content_base64"), QString::fromLatin1(content.toBase64())},
                                                  {key("creator_id"), userId}})
        .value(key("file_id"))
        .toString();
}

void TestDevServerDisk::accessRule_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QString>("path"); // %1 the caller, %2 the circle, %3 its top, %4 its text file, %5 its picture, %6 a bin entry
    QTest::addColumn<QVariantMap>("body");
    QTest::addColumn<int>("result");

    const QVariantMap newFolder{{key("name"), "新建"}, {key("parent_folder_id"), "-1"}};
    const QVariantMap rename{{key("name"), "改名.txt"}, {key("parent_folder_id"), ""}};
    QTest::newRow("member lists the circle") << "member" << QByteArray("GET") << "/pda/%1/circle/%2/folder/-1?get_type=1&order_id=-1&page_size=100" << QVariantMap() << 200;
    QTest::newRow("outsider lists it") << "outsider" << QByteArray("GET") << "/pda/%1/circle/%2/folder/-1?get_type=1&order_id=-1&page_size=100" << QVariantMap() << 4003;
    QTest::newRow("outsider lists it as his own disk") << "outsider" << QByteArray("GET") << "/pda/%1/my_disk/%3?get_sync_type=2" << QVariantMap() << 601;
    QTest::newRow("member makes a folder") << "member" << QByteArray("POST") << "/pda/%1/circle/%2/folder" << newFolder << 200;
    QTest::newRow("reader makes a folder") << "reader" << QByteArray("POST") << "/pda/%1/circle/%2/folder" << newFolder << 4003;
    QTest::newRow("reader renames a file") << "reader" << QByteArray("PUT") << "/pda/%1/circle/%2/file/%4" << rename << 4003;
    QTest::newRow("reader deletes a file") << "reader" << QByteArray("DELETE") << "/pda/%1/circle/%2/file/%4" << QVariantMap() << 4003;
    QTest::newRow("outsider deletes a file") << "outsider" << QByteArray("DELETE") << "/pda/%1/circle/%2/file/%4" << QVariantMap() << 4003;
    QTest::newRow("reader sends into the circle") << "reader" << QByteArray("POST") << "/pda/%1/fcommon/send"
        << QVariantMap{{key("send_file_ids"), "%4"}, {key("send_folder_ids"), ""}, {key("to_parent_folder_id"), "-1"},
                       {key("circle_id"), "%2"}, {key("content"), ""}} << 4003;
    QTest::newRow("outsider asks for a thumbnail") << "outsider" << QByteArray("GET") << "/pda/%1/fcommon/%5/download?type=2&size=220x220&circle_id=%2" << QVariantMap() << 4004;
    QTest::newRow("reader lists the bin") << "reader" << QByteArray("GET") << "/pda/%1/recycle/%3?disk_type=1" << QVariantMap() << 200;
    QTest::newRow("outsider lists the bin") << "outsider" << QByteArray("GET") << "/pda/%1/recycle/%3?disk_type=1" << QVariantMap() << 4004;
    QTest::newRow("reader restores") << "reader" << QByteArray("PUT") << "/pda/%1/recycle/%3/%6" << QVariantMap() << 4003;
    QTest::newRow("reader empties the bin") << "reader" << QByteArray("DELETE") << "/pda/%1/recycle/delete/%3" << QVariantMap() << 4003;
    QTest::newRow("reader deletes from the bin") << "reader" << QByteArray("DELETE") << "/pda/%1/recycle/delete/%3/%6" << QVariantMap() << 4003;
    QTest::newRow("outsider restores") << "outsider" << QByteArray("PUT") << "/pda/%1/recycle/%3/%6" << QVariantMap() << 4004;
}

// Every route asks the one access rule: members by their rights, nobody outside the circle.
void TestDevServerDisk::accessRule()
{
    QFETCH(QString, who);
    QFETCH(QByteArray, verb);
    QFETCH(QString, path);
    QFETCH(QVariantMap, body);
    QFETCH(int, result);

    const QString userId = who == QLatin1String("member") ? _member : who == QLatin1String("reader") ? _reader : _outsider;
    auto fill = [&](QString text) {
        return text.replace(QLatin1String("%1"), userId).replace(QLatin1String("%2"), _circle)
            .replace(QLatin1String("%3"), _circleTop).replace(QLatin1String("%4"), _circleFile)
            .replace(QLatin1String("%5"), _circleImage).replace(QLatin1String("%6"), _circleBinEntry);
    };
    for (auto it = body.begin(); it != body.end(); ++it)
        it.value() = fill(it.value().toString());
    const QVariantMap reply = call(who, verb, fill(path), body);
    QCOMPARE(reply.value(key("result")).toInt(), result);
    // What was refused is still there.
    const QStringList listed = namesOf(call("member", "GET",
                                            QStringLiteral("/pda/%1/circle/%2/folder/-1?get_type=1").arg(_member, _circle)));
    QVERIFY2(listed.contains(QStringLiteral("说明|txt")), qPrintable(listed.join(',')));
    QCOMPARE(call("member", "GET", QStringLiteral("/pda/%1/recycle/%2?disk_type=1").arg(_member, _circleTop))
                 .value(key("recycle_bin_datas")).toList().size(), 1);
}

// A folder of 13 entries in pages of 5: each entry once, folders first, has_next_page until the last.
void TestDevServerDisk::circleFolderPages()
{
    const QString folder = _server.admin(QStringLiteral("folder"), {{key("parent_id"), _circleTop}, {key("name"), "分页"}})
                               .value(key("folder_id")).toString();
    QStringList expected;
    for (int i = 0; i < 7; ++i) {
        _server.admin(QStringLiteral("folder"), {{key("parent_id"), folder}, {key("name"), QStringLiteral("d%1").arg(i)}});
        expected << QStringLiteral("d%1|").arg(i);
    }
    for (int i = 0; i < 6; ++i) {
        ownFile(_member, folder, QStringLiteral("f%1.txt").arg(i));
        expected << QStringLiteral("f%1|txt").arg(i);
    }
    QStringList seen;
    QList<bool> more;
    QString orderId = QStringLiteral("-1");
    for (int page = 0; page < 4 && (more.isEmpty() || more.last()); ++page) {
        const QVariantMap reply = call("reader", "GET", QStringLiteral("/pda/%1/circle/%2/folder/%3?get_type=1&order_id=%4&page_size=5")
                                                                     .arg(_reader, _circle, folder, orderId));
        QCOMPARE(reply.value(key("result")).toInt(), 200);
        QVERIFY(!reply.value(key("parent_permissions")).toList().isEmpty());
        seen << namesOf(reply);
        more << reply.value(key("has_next_page")).toBool();
        const QVariantList entries = reply.value(key("folders")).toList() + reply.value(key("files")).toList();
        orderId = entries.last().toMap().value(key("id")).toString();
    }
    QCOMPARE(more, (QList<bool>{true, true, false}));
    QCOMPARE(seen, expected);
}

void TestDevServerDisk::nameRule_data()
{
    QTest::addColumn<QString>("sentName"); // as the client sends it, percent-encoded
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("listed"); // name|ext_type in the own disk's listing

    QTest::newRow("UTF-8, encoded") << pct("报告 v2.txt") << 200 << "报告 v2|txt";
    QTest::newRow("two dots") << "a.b.txt" << 200 << "a.b|txt";
    QTest::newRow("leading dot") << ".profile" << 200 << ".profile|";
    QTest::newRow("trailing dot") << "a." << 200 << "a.|";
    QTest::newRow("no extension") << "README" << 200 << "README|";
    QTest::newRow("empty") << "" << 4000 << "";
    QTest::newRow("dot") << "." << 4000 << "";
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
    QFETCH(QString, listed);

    const QString account = QStringLiteral("names%1").arg(++_accounts);
    const QString userId = ServerFolderModifier::addAccount(_server, account);
    const QString diskId = ServerFolderModifier(_server, userId).syncDiskId();
    const QString file = ownFile(userId, diskId, QStringLiteral("old.txt"));
    const QVariantMap reply = call(account, "PUT", QStringLiteral("/pda/%1/file/%2?revision=").arg(userId, file),
                                   {{key("type"), 0}, {key("name"), sentName}, {key("parent_folder_id"), "-1"}});
    QCOMPARE(reply.value(key("result")).toInt(), result);
    const QVariantMap folderReply = call(account, "POST", QStringLiteral("/pda/%1/folder?revision=").arg(userId),
                                         {{key("name"), sentName}, {key("parent_folder_id"), "-1"}});
    QCOMPARE(folderReply.value(key("result")).toInt(), result == 200 ? 508 : result); // the file holds the name
    const QStringList names = namesOf(call(account, "GET", QStringLiteral("/pda/%1/my_disk/-1?get_sync_type=2").arg(userId)));
    QCOMPARE(names, QStringList{result == 200 ? listed : QStringLiteral("old|txt")});
}

void TestDevServerDisk::ownDiskChangesReachSync_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QString>("path"); // %1 user, %2 folder "docs", %3 file "docs/a.txt", %4 folder "other"
    QTest::addColumn<QVariantMap>("body");
    QTest::addColumn<QString>("change"); // the first entry of the next sync_info: action type name

    QTest::newRow("create") << QByteArray("POST") << "/pda/%1/folder?revision="
                            << QVariantMap{{key("name"), "新"}, {key("parent_folder_id"), "%2"}} << "add folder 新";
    QTest::newRow("rename") << QByteArray("PUT") << "/pda/%1/file/%3?revision="
                            << QVariantMap{{key("type"), 0}, {key("name"), "b.txt"}, {key("parent_folder_id"), "%2"}} << "update file b";
    QTest::newRow("move") << QByteArray("PUT") << "/pda/%1/folder/%2?revision="
                          << QVariantMap{{key("type"), 0}, {key("name"), "docs"}, {key("parent_folder_id"), "%4"}} << "update folder docs";
    QTest::newRow("delete") << QByteArray("DELETE") << "/pda/%1/folder/%2?revision=" << QVariantMap() << "delete folder";
    QTest::newRow("restore") << QByteArray("PUT") << "/pda/%1/recycle/%5/%6" << QVariantMap() << "add file a";
}

// The own disk is the sync folder: each change made here raises the user's revision, and
// the next sync run hears of it.
void TestDevServerDisk::ownDiskChangesReachSync()
{
    QFETCH(QByteArray, verb);
    QFETCH(QString, path);
    QFETCH(QVariantMap, body);
    QFETCH(QString, change);

    const QString account = QStringLiteral("sync%1").arg(++_accounts);
    const QString userId = ServerFolderModifier::addAccount(_server, account);
    ServerFolderModifier disk(_server, userId);
    QVERIFY(disk.create(QStringLiteral("docs/a.txt"), "a") && disk.createFolder(QStringLiteral("other")));
    const QString binned = ownFile(userId, disk.syncDiskId(), QStringLiteral("a.txt"));
    QCOMPARE(call(account, "DELETE", QStringLiteral("/pda/%1/file/%2?revision=").arg(userId, binned)).value(key("result")).toInt(), 200);
    const QString entry = call(account, "GET", QStringLiteral("/pda/%1/recycle/%2?disk_type=0").arg(userId, disk.syncDiskId()))
                              .value(key("recycle_bin_datas")).toList().value(0).toMap().value(key("id")).toString();
    auto fill = [&](QString text) {
        return text.replace(QLatin1String("%1"), userId).replace(QLatin1String("%2"), disk.remoteId(QStringLiteral("docs")))
            .replace(QLatin1String("%3"), disk.remoteId(QStringLiteral("docs/a.txt"))).replace(QLatin1String("%4"), disk.remoteId(QStringLiteral("other")))
            .replace(QLatin1String("%5"), disk.syncDiskId()).replace(QLatin1String("%6"), entry);
    };
    for (auto it = body.begin(); it != body.end(); ++it)
        it.value() = fill(it.value().toString());
    const qint64 before = disk.revision();

    QCOMPARE(call(account, verb, fill(path), body).value(key("result")).toInt(), 200);
    QVERIFY(disk.revision() > before);
    const QNetworkRequest request = _server.signedRequest(QStringLiteral("/pda/%1/sync?get_sync_type=3").arg(userId), account,
                                                          QString::fromLatin1(DemoAccounts::Password),
                                                          QString::fromLatin1(DemoAccounts::MainCompanyId));
    const QVariantMap info = _server.send(request, "PUT", gAppJsonSerialize(QVariantMap{{key("revision"), before}, {key("change_set"), QVariantList()}}))
                                 .json().value(key("sync_info")).toMap();
    QCOMPARE(info.value(key("revision")).toLongLong(), disk.revision());
    const QVariantMap first = info.value(key("change_set")).toList().value(0).toMap();
    const QString type = first.value(key("sync_type")).toString();
    QCOMPARE(QStringLiteral("%1 %2 %3").arg(first.value(key("sync_action")).toString(), type,
                                          first.value(type).toMap().value(key("name")).toString()).trimmed(), change);
}

// Delete → listed in the bin with who made it → restored (also when its folder went) → listed
// again; deleted for good by "_"-joined ids, and the bin emptied.
void TestDevServerDisk::binRoundTrip()
{
    const QString account = QStringLiteral("bin%1").arg(++_accounts);
    const QString userId = ServerFolderModifier::addAccount(_server, account);
    ServerFolderModifier disk(_server, userId);
    const QString diskId = disk.syncDiskId();
    const QString docs = ownFolder(account, userId, QStringLiteral("-1"), QStringLiteral("docs"));
    const QString file = ownFile(userId, docs, QStringLiteral("a.txt"), "kept");
    auto binList = [&] {
        return call(account, "GET", QStringLiteral("/pda/%1/recycle/%2?disk_type=0").arg(userId, diskId))
            .value(key("recycle_bin_datas")).toList();
    };
    auto listing = [&](const QString &folder) {
        return namesOf(call(account, "GET", QStringLiteral("/pda/%1/my_disk/%2?get_sync_type=2").arg(userId, folder)));
    };

    // The file, then its folder: two entries.
    QCOMPARE(call(account, "DELETE", QStringLiteral("/pda/%1/file/%2?revision=").arg(userId, file)).value(key("result")).toInt(), 200);
    QCOMPARE(call(account, "DELETE", QStringLiteral("/pda/%1/folder/%2?revision=").arg(userId, docs)).value(key("result")).toInt(), 200);
    QCOMPARE(listing(QStringLiteral("-1")), QStringList());
    QVariantList bin = binList();
    QCOMPARE(bin.size(), 2);
    const QVariantMap fileEntry = bin.at(0).toMap();
    QCOMPARE(fileEntry.value(key("name")).toString(), QStringLiteral("a"));
    QCOMPARE(fileEntry.value(key("ext_type")).toString(), QStringLiteral("txt"));
    QCOMPARE(fileEntry.value(key("type")).toString(), QStringLiteral("file"));
    QCOMPARE(fileEntry.value(key("size")).toLongLong(), 4);
    QCOMPARE(fileEntry.value(key("owner_name")).toString(), account);
    QCOMPARE(fileEntry.value(key("last_editor")).toString(), account);
    QVERIFY(!fileEntry.value(key("created_timestamp")).toString().isEmpty());
    QVERIFY(!fileEntry.value(key("update_timestamp")).toString().isEmpty());
    QCOMPARE(bin.at(1).toMap().value(key("type")).toString(), QStringLiteral("folder"));

    // The file's folder is gone: restoring the file makes it again.
    const QVariantMap restored = call(account, "PUT", QStringLiteral("/pda/%1/recycle/%2/%3").arg(userId, diskId, fileEntry.value(key("id")).toString()));
    QCOMPARE(restored.value(key("result")).toInt(), 200);
    QCOMPARE(restored.value(key("recover_path")).toString(), QStringLiteral("/docs/a.txt"));
    QCOMPARE(listing(QStringLiteral("-1")), QStringList{"docs|"});
    QCOMPARE(disk.remoteId(QStringLiteral("docs/a.txt")), file); // the same id as before

    // Restoring the folder now: its name is taken by the one made again.
    const QVariantMap folderBack = call(account, "PUT", QStringLiteral("/pda/%1/recycle/%2/%3").arg(userId, diskId, bin.at(1).toMap().value(key("id")).toString()));
    QCOMPARE(folderBack.value(key("recover_path")).toString(), QStringLiteral("/docs(1)"));
    QCOMPARE(listing(QStringLiteral("-1")), (QStringList{"docs(1)|", "docs|"})); // by id: the restored one is older
    QVERIFY(binList().isEmpty());

    // For good: two entries by "_"-joined ids; a third by emptying the bin.
    for (const QString &name : {QStringLiteral("docs/a.txt"), QStringLiteral("docs"), QStringLiteral("docs(1)")})
        call(account, "DELETE", QStringLiteral("/pda/%1/%2/%3?revision=").arg(userId, name.contains('.') ? "file" : "folder", disk.remoteId(name)));
    bin = binList();
    QCOMPARE(bin.size(), 3);
    QCOMPARE(call(account, "DELETE", QStringLiteral("/pda/%1/recycle/delete/%2/%3_999999").arg(userId, diskId, bin.at(0).toMap().value(key("id")).toString()))
                 .value(key("result")).toInt(), 4004); // an unknown id refuses the whole request
    QCOMPARE(binList().size(), 3);
    QCOMPARE(call(account, "DELETE", QStringLiteral("/pda/%1/recycle/delete/%2/%3_%4").arg(userId, diskId, bin.at(0).toMap().value(key("id")).toString(), bin.at(1).toMap().value(key("id")).toString()))
                 .value(key("result")).toInt(), 200);
    QCOMPARE(binList().size(), 1);
    QCOMPARE(call(account, "DELETE", QStringLiteral("/pda/%1/recycle/delete/%2").arg(userId, diskId)).value(key("result")).toInt(), 200);
    QVERIFY(binList().isEmpty());
    QCOMPARE(listing(QStringLiteral("-1")), QStringList());
}

// A file whose first upload never completed has nothing to keep: deleting it leaves no bin entry.
void TestDevServerDisk::incompleteUploadIsDiscarded()
{
    const QString account = QStringLiteral("upload%1").arg(++_accounts);
    const QString userId = ServerFolderModifier::addAccount(_server, account);
    const QString diskId = ServerFolderModifier(_server, userId).syncDiskId();
    // A content the server does not hold yet, announced and never sent.
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(account.toUtf8(), QCryptographicHash::Md5).toHex());
    const QVariantMap question = call(account, "GET", QStringLiteral("/pda/%1/fcommon/-1/get_super_file_blocks?file_name=part.bin"
                                                                     "&file_size=20&upload_type=1&type=1&folder_id=%2&file_md5=%3&file_version=0")
                                                          .arg(userId, diskId, md5));
    const QString file = question.value(key("file_id")).toString();
    QVERIFY2(!file.isEmpty() && !question.value(key("is_uploaded")).toBool(), qPrintable(gAppJsonSerialize(question)));

    QCOMPARE(call(account, "DELETE", QStringLiteral("/pda/%1/file/%2?revision=").arg(userId, file)).value(key("result")).toInt(), 200);
    QVERIFY(call(account, "GET", QStringLiteral("/pda/%1/recycle/%2?disk_type=0").arg(userId, diskId))
                .value(key("recycle_bin_datas")).toList().isEmpty());
    QCOMPARE(call(account, "DELETE", QStringLiteral("/pda/%1/file/%2?revision=").arg(userId, file)).value(key("result")).toInt(), 4004);
}

void TestDevServerDisk::versionDeleteRefused_data()
{
    QTest::addColumn<QString>("path"); // %1 user, %2 file, %3 circle

    QTest::newRow("own disk, a version") << "/pda/%1/file/%2?revision=&file_version=1";
    QTest::newRow("own disk, an empty version") << "/pda/%1/file/%2?revision=&file_version=";
    QTest::newRow("circle, a version") << "/pda/%1/circle/%3/file/%2?file_version=1";
}

// A DELETE that names a file version never deletes the file.
void TestDevServerDisk::versionDeleteRefused()
{
    QFETCH(QString, path);
    const bool circle = path.contains(QLatin1String("/circle/"));
    const QString file = circle ? _circleFile : ownFile(_member, ServerFolderModifier(_server, _member).syncDiskId(), QStringLiteral("v%1.txt").arg(++_accounts));
    const QVariantMap reply = call("member", "DELETE", QString(path).replace("%1", _member).replace("%2", file).replace("%3", _circle));
    QCOMPARE(reply.value(key("result")).toInt(), 4000);
    const QString listed = circle ? QStringLiteral("/pda/%1/circle/%2/folder/-1?get_type=1").arg(_member, _circle)
                                  : QStringLiteral("/pda/%1/my_disk/-1?get_sync_type=2").arg(_member);
    QVERIFY(namesOf(call("member", "GET", listed)).contains(circle ? QStringLiteral("说明|txt") : QStringLiteral("v%1|txt").arg(_accounts)));
}

void TestDevServerDisk::thumbnails_data()
{
    QTest::addColumn<bool>("picture");
    QTest::newRow("an image") << true;
    QTest::newRow("a text file") << false;
}

// A 220 x 220 PNG of a picture; a JSON error for any other file.
void TestDevServerDisk::thumbnails()
{
    QFETCH(bool, picture);
    const QString path = QStringLiteral("/pda/%1/fcommon/%2/download?type=2&size=220x220&circle_id=%3")
                             .arg(_reader, picture ? _circleImage : _circleFile, _circle);
    const QByteArray bytes = _server.signedGet(path, QStringLiteral("reader"), QString::fromLatin1(DemoAccounts::Password),
                                               QString::fromLatin1(DemoAccounts::MainCompanyId));
    const QImage image = QImage::fromData(bytes, "PNG");
    QCOMPARE(image.isNull(), !picture);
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
    const QString demo = QString::fromLatin1(DemoUserId);
    // path without its leading "/pda/<demo>".
    auto get = [&](const QString &path) { return call(QString::fromLatin1(DemoUser), "GET", QStringLiteral("/pda/%1").arg(demo) + path); };
    QStringList circles;
    for (int type = 0; type < 2; ++type) {
        for (const QVariant &circle : get(QStringLiteral("/circle?type=%1").arg(type)).value(key("circles")).toList())
            circles << QStringLiteral("%1 %2").arg(type).arg(circle.toMap().value(key("name")).toString());
    }
    QCOMPARE(circles, (QStringList{"0 产品部", "1 读书会"}));
    const QString product = get(QStringLiteral("/circle?type=0")).value(key("circles")).toList().first().toMap().value(key("id")).toString();

    QString archive;
    QString picture;
    const QVariantMap top = get(QStringLiteral("/circle/%1/folder/-1?get_type=1").arg(product));
    for (const QVariant &entry : top.value(key("folders")).toList() + top.value(key("files")).toList()) {
        if (entry.toMap().value(key("name")) == QStringLiteral("归档"))
            archive = entry.toMap().value(key("id")).toString();
    }
    const QVariantMap pictures = get(QStringLiteral("/circle/%1/folder/%2?get_type=1").arg(product, top.value(key("folders")).toList().first().toMap().value(key("id")).toString()));
    picture = pictures.value(key("files")).toList().value(0).toMap().value(key("id")).toString();
    int entries = 0;
    QString orderId = QStringLiteral("-1");
    for (bool more = true; more;) {
        const QVariantMap page = get(QStringLiteral("/circle/%1/folder/%2?get_type=1&order_id=%3&page_size=100").arg(product, archive, orderId));
        const QVariantList list = page.value(key("folders")).toList() + page.value(key("files")).toList();
        QVERIFY(!list.isEmpty());
        entries += list.size();
        orderId = list.last().toMap().value(key("id")).toString();
        more = page.value(key("has_next_page")).toBool();
    }
    QCOMPARE(entries, 250);
    const QImage thumbnail = QImage::fromData(_server.signedGet(QStringLiteral("/pda/%1/fcommon/%2/download?type=2&size=220x220&circle_id=%3").arg(demo, picture, product),
                                                                QString::fromLatin1(DemoUser), QString::fromLatin1(Password), QString::fromLatin1(MainCompanyId)));
    QCOMPARE(thumbnail.size(), QSize(220, 220));

    QStringList disks;
    for (const QVariant &value : get(QStringLiteral("/recycle/workspace")).value(key("disks")).toList()) {
        const QVariantMap disk = value.toMap();
        disks << QStringLiteral("%1 %2 %3").arg(disk.value(key("type")).toString(), QUrl::fromPercentEncoding(disk.value(key("name")).toByteArray()),
                                                disk.value(key("has_permission")).toBool() ? "clear" : "-");
    }
    QCOMPARE(disks, (QStringList{"my_disk 我的云盘 clear", "dept_disk 产品部 clear", "lisan_disk 读书会 -"}));
}

QTEST_GUILESS_MAIN(TestDevServerDisk)
#include "tst_devserverdisk.moc"
