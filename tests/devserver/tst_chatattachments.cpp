// Attachments of chat messages on the devserver: the permission codes each reader's pages
// list (defaults and those set through the admin path), what a reader who does not own an
// attachment may read through the preview, save-as and folder routes, the new version a
// granted "file_edit" allows, what narrowed codes refuse, a withdrawn share that was
// forwarded, names no client could make, and the seeded chat.
#include "DemoAccounts.h"
#include "DevServerProcess.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QtTest>

using namespace DemoAccounts;

namespace {

// The page size stays open: newestAttachment asks for 1 message, seededChat for 20, more than the
// 7 it expects, so a surplus message would show in the count.
const QString kPage = QStringLiteral("?order_id=-1&page_size=%1&type=0&date=0");

// Lower-case hex, as toHex() writes it. editGrant sends it as file_md5 and later searches the
// finished address for the same text to swap the digest.
QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Encodes a one-colour picture in memory, so the test needs no image file beside it. memberReads
// stores it as the source of the thumbnails and then looks for the PNG signature in the answers.
QByteArray png()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(qRgb(10, 120, 200));
    QByteArray bytes;
    // The buffer writes into the array behind the pointer, so the array has to be declared first
    // and outlive it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Keeps the order in which the server lists the codes, so comparisons with the lists below depend
// on position. A missing "permission_arr" gives an empty list just as an empty one does; codes()
// compares the attachment's id first, so there an empty list does belong to the item expected.
QStringList codesOf(const QVariantMap &attachment)
{
    QStringList codes;
    for (const QVariant &item : attachment.value(QStringLiteral("permission_arr")).toList())
        codes.append(item.toMap().value(QStringLiteral("code")).toString());
    return codes;
}

// Defaults of a reader who does not own the file, whether he received it or passed it on.
const QStringList kMemberFile{QStringLiteral("file_download"), QStringLiteral("file_dump")};
// A folder has the same defaults on both sides of the chat, so codes() expects this list for the
// sender and for the receiver.
const QStringList kFolder{QStringLiteral("folder_download"), QStringLiteral("folder_dump")};
// Goes with owning the file, not with sending it: in forwardedShareWithdrawn lisi sends a file of
// demo's and is expected to see kMemberFile.
const QStringList kOwnFile{QStringLiteral("file_download"), QStringLiteral("file_dump"), QStringLiteral("file_edit"),
                           QStringLiteral("file_remark"),   QStringLiteral("file_rename"), QStringLiteral("file_del"),
                           QStringLiteral("file_move")};

} // namespace

// One server serves the whole run, and items and messages pile up in it from row to row. Rows keep
// apart by making items of their own, mostly under numbered names, and by reading the newest
// message of a chat. In the paths demo is user 101, lisi 102 and 王五 103; the number in a path has
// to fit the user who signs.
class TestChatAttachments : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void codes_data();
    void codes();
    void memberReads_data();
    void memberReads();
    void editGrant_data();
    void editGrant();
    void narrowedCodes_data();
    void narrowedCodes();
    void forwardedShareWithdrawn_data();
    void forwardedShareWithdrawn();
    void namesAsStored_data();
    void namesAsStored();
    void seededChat();

private:
    DevHttpReply call(const QString &path, const char *user, const QByteArray &verb = "GET");
    QVariantMap callJson(const QByteArray &verb, const QString &path, const char *user, const QVariantMap &body);
    // Whether the user may fetch the file: its download question, and its first bytes.
    bool downloads(const char *user, const QString &userId, const QString &fileId, const QByteArray &content);
    QString diskTop(const char *user);
    QString addFile(const QString &folderId, const QString &name, const QByteArray &content);
    QString addFolder(const QString &parentId, const QString &name);
    // lisi's message to demo carrying the items (keys as the send takes them); lisi's row id.
    QString sendToDemo(const QVariantMap &items);
    // The first attachment of the reader's newest message with the partner.
    QVariantMap newestAttachment(const char *reader, const QString &readerId, const QString &partnerId);
    QList<int> versions(const char *user, const QString &userId, const QString &fileId);
    // Sets the reader's codes for the item (a list, or "null" for the defaults); how many changed.
    int setCodes(const QString &readerId, const QString &itemId, bool isFolder, const QVariant &codes);

    // Started once in initTestCase. What one row stores is still there for the rows after it,
    // which memberReads makes use of.
    DevServerProcess _server;
    // Set in initTestCase before any row runs; the parent folder of most items the rows make.
    QString _lisiTop;
    // Shared by item names and message texts, so either series has gaps. The first row of codes()
    // makes 件1.txt and sends it with the text 附件 2. Only the difference between numbers matters.
    int _names = 0;
};

// A check that fails here keeps Qt Test from running the test functions, so a server that did not
// start is reported once and not again in every row.
void TestChatAttachments::initTestCase()
{
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    // Needs the running server, since the folder's id comes from a signed request of lisi's.
    _lisiTop = diskTop(ColleagueUser);
    QVERIFY(!_lisiTop.isEmpty());
}

// Qt Test calls this after each data row, so the log lines stand beside the failure they belong
// to.
void TestChatAttachments::cleanup()
{
    _server.printLogTailIfTestFailed();
}

// Returns the whole reply, so a test can look at the HTTP status and the raw body as well as at
// the result code. Nothing here ties the user in the path to the one who signs; the caller has to
// pass a matching pair.
DevHttpReply TestChatAttachments::call(const QString &path, const char *user, const QByteArray &verb)
{
    return _server.send(_server.signedRequest(path, QString::fromLatin1(user), QString::fromLatin1(Password),
                                              QString::fromLatin1(MainCompanyId)),
                        verb);
}

// For requests with a body. Only the parsed map comes back, and a reply without "result" reads as
// 0 through toInt(), which fails a comparison with 200.
QVariantMap TestChatAttachments::callJson(const QByteArray &verb, const QString &path, const char *user,
                                          const QVariantMap &body)
{
    return _server.signedJson(verb, path, body, QString::fromLatin1(user), QString::fromLatin1(Password),
                              QString::fromLatin1(MainCompanyId));
}

// Asks for the block even when the question was refused, so both steps are tried for every caller.
// The content must not be empty: a refusal with an empty body would then equal its first bytes and
// count as served.
bool TestChatAttachments::downloads(const char *user, const QString &userId, const QString &fileId,
                                    const QByteArray &content)
{
    const int question =
        call(QStringLiteral("/pda/%1/fcommon/%2/get_download_info?type=1&is_finished=0&file_version=0").arg(userId, fileId), user)
            .result();
    QNetworkRequest block = _server.signedRequest(QStringLiteral("/pda/%1/fcommon/%2/download?version=1").arg(userId, fileId),
                                                  QString::fromLatin1(user), QString::fromLatin1(Password),
                                                  QString::fromLatin1(MainCompanyId));
    // Both ends of a byte range count, so 0-3 is four bytes, as many as content.left(4) takes. For
    // "narrowed 7" the block has to be "narr".
    block.setRawHeader("Range", "bytes=0-3");
    const bool blockServed = _server.send(block).body == content.left(4);
    // The result is false when only one of the steps is allowed, the same as for a full refusal.
    // The warning is what tells the two apart in the output.
    if ((question == 200) != blockServed)
        qWarning() << "the download question and the block disagree for" << user << fileId;
    return question == 200 && blockServed;
}

// Takes the id from the first user listed for this login. With no user in the reply, value(0) and
// toMap() yield empty values and the result is an empty string, which initTestCase checks for.
QString TestChatAttachments::diskTop(const char *user)
{
    const QVariantList users = call(QStringLiteral("/pda/userinfo"), user).json().value(QStringLiteral("users")).toList();
    return users.value(0).toMap().value(QStringLiteral("sync_disk_id")).toString();
}

// The admin path stores a file in one call, without the question and blocks of an upload. The
// content goes as base64 because JSON cannot hold raw bytes. An empty return value means that the
// reply named no file.
QString TestChatAttachments::addFile(const QString &folderId, const QString &name, const QByteArray &content)
{
    return _server.admin(QStringLiteral("file"), {{"folder_id", folderId}, {"name", name},
                                                  {"content_base64", QString::fromLatin1(content.toBase64())}})
        .value(QStringLiteral("file_id"))
        .toString();
}

// The id returned can serve as a parent at once, which memberReads uses to nest a folder in a
// folder.
QString TestChatAttachments::addFolder(const QString &parentId, const QString &name)
{
    return _server.admin(QStringLiteral("folder"), {{"parent_id", parentId}, {"name", name}})
        .value(QStringLiteral("folder_id"))
        .toString();
}

// The keys set here replace equal ones in the caller's map, so sender, receiver and text cannot be
// changed through it. The message becomes the newest between lisi and demo; a test has to read it
// before it sends the next one.
QString TestChatAttachments::sendToDemo(const QVariantMap &items)
{
    QVariantMap body = items;
    body.insert(QStringLiteral("from_user_id"), QString::fromLatin1(ColleagueUserId));
    body.insert(QStringLiteral("user_id"), QString::fromLatin1(DemoUserId));
    body.insert(QStringLiteral("content"), QStringLiteral("附件 %1").arg(++_names));
    return _server.admin(QStringLiteral("chat_message"), body).value(QStringLiteral("id")).toString();
}

// Relies on order_id=-1 with a page of one to bring the latest message. If there is no message or
// no attachment, the map is empty, and so are the id and the codes read from it.
QVariantMap TestChatAttachments::newestAttachment(const char *reader, const QString &readerId, const QString &partnerId)
{
    const QVariantList messages = call(QStringLiteral("/pda/%1/message/user/%2").arg(readerId, partnerId) + kPage.arg(1), reader)
                                      .json()
                                      .value(QStringLiteral("messages"))
                                      .toList();
    return messages.value(0).toMap().value(QStringLiteral("attachment")).toList().value(0).toMap();
}

// Numbers in the order the server lists them: 1 alone for a new file, 1 and 2 once a new version
// was accepted. A reply without "files" gives an empty list.
QList<int> TestChatAttachments::versions(const char *user, const QString &userId, const QString &fileId)
{
    QList<int> numbers;
    const QVariantMap reply = call(QStringLiteral("/pda/%1/file/%2?file_version=").arg(userId, fileId), user).json();
    for (const QVariant &entry : reply.value(QStringLiteral("files")).toList())
        numbers << entry.toMap().value(QStringLiteral("file_version")).toInt();
    return numbers;
}

// The data tables write "null" for a JSON null, which brings the defaults back, while an empty
// list takes all codes away. The two must reach the server as different JSON values, so the body
// is put together as a QJsonObject here.
int TestChatAttachments::setCodes(const QString &readerId, const QString &itemId, bool isFolder, const QVariant &codes)
{
    QVariantMap body{{"user_id", readerId}, {"item_id", itemId}, {"is_folder", isFolder}};
    QJsonObject json = QJsonObject::fromVariantMap(body);
    json.insert(QStringLiteral("permission_arr"),
                codes == QStringLiteral("null") ? QJsonValue(QJsonValue::Null) : QJsonValue::fromVariant(codes));
    // Callers expect 1, for one reader and one item. A reply without "updated" reads as 0, so a
    // setting the server refused fails the caller's comparison.
    return _server.send(_server.adminRequest(QStringLiteral("chat_permission")), "POST", QJsonDocument(json).toJson())
        .json()
        .value(QStringLiteral("updated"))
        .toInt();
}

void TestChatAttachments::codes_data()
{
    QTest::addColumn<bool>("isFolder");
    QTest::addColumn<bool>("sender");       // read as lisi, who sent it; else as demo
    QTest::addColumn<QVariantList>("sets"); // admin settings in turn for the reader (list, or "null")
    QTest::addColumn<QStringList>("codes");

    // No settings at all: the loop in codes() does not run and the reader keeps his defaults.
    const QVariantList none;
    const QVariant null = QStringLiteral("null");
    QTest::newRow("member, file") << false << false << none << kMemberFile;
    QTest::newRow("sender, file") << false << true << none << kOwnFile;
    QTest::newRow("member, folder") << true << false << none << kFolder;
    QTest::newRow("sender, folder") << true << true << none << kFolder;
    // A setting replaces the defaults and does not add to them: "file_dump" is not in the list
    // set, so it must be gone from the codes read.
    QTest::newRow("member given edit") << false << false
                                       << QVariantList{QStringList{QStringLiteral("file_download"), QStringLiteral("file_edit")}}
                                       << QStringList{QStringLiteral("file_download"), QStringLiteral("file_edit")};
    // One setting that is itself an empty list, unlike none above. The loop runs once and the
    // reader is left without codes.
    QTest::newRow("member given nothing") << false << false << QVariantList{QStringList()} << QStringList();
    // The owner can be narrowed as well: his seven defaults shrink to the one code set.
    QTest::newRow("sender narrowed") << false << true << QVariantList{QStringList{QStringLiteral("file_download")}}
                                     << QStringList{QStringLiteral("file_download")};
    // The first setting is needed to give the null something to undo; without it the row would
    // also pass on a server that ignores null.
    QTest::newRow("null restores the defaults") << false << false
                                                << QVariantList{QStringList{QStringLiteral("file_edit")}, null}
                                                << kMemberFile;
}

// Sends one new item, applies the row's settings to the reader in turn, then reads the same
// message from both sides. Checking the partner too shows that a setting belongs to one reader and
// not to the message.
void TestChatAttachments::codes()
{
    QFETCH(bool, isFolder);
    QFETCH(bool, sender);
    QFETCH(QVariantList, sets);
    QFETCH(QStringList, codes);

    const QString item = isFolder ? addFolder(_lisiTop, QStringLiteral("夹%1").arg(++_names))
                                  : addFile(_lisiTop, QStringLiteral("件%1.txt").arg(++_names), "x");
    // The admin send takes files and folders under separate keys, so the key has to follow the
    // kind of item.
    QVERIFY(!sendToDemo({{isFolder ? "folder_ids" : "file_ids", QVariantList{item}}}).isEmpty());
    const char *reader = sender ? ColleagueUser : DemoUser;
    const QString readerId = QString::fromLatin1(sender ? ColleagueUserId : DemoUserId);
    const QString partnerId = QString::fromLatin1(sender ? DemoUserId : ColleagueUserId);
    // The settings come after the send, and each must report exactly one changed entry for this
    // reader and item.
    for (const QVariant &set : qAsConst(sets))
        QCOMPARE(setCodes(readerId, item, isFolder, set), 1);
    const QVariantMap attachment = newestAttachment(reader, readerId, partnerId);
    // Makes sure the message read is this row's, since an older item could have the same codes.
    QCOMPARE(attachment.value(QStringLiteral("id")).toString(), item);
    QCOMPARE(codesOf(attachment), codes);
    // The other side keeps its defaults.
    const QVariantMap other = sender ? newestAttachment(DemoUser, QString::fromLatin1(DemoUserId), QString::fromLatin1(ColleagueUserId))
                                     : newestAttachment(ColleagueUser, QString::fromLatin1(ColleagueUserId),
                                                        QString::fromLatin1(DemoUserId));
    // When the row reads as lisi, the other side is demo, a member; when it reads as demo, the
    // other side is lisi, who owns the file. For folders both expect the same list.
    QCOMPARE(codesOf(other), isFolder ? kFolder : (sender ? kMemberFile : kOwnFile));
}

// Templates and not finished addresses, because Qt Test builds the table before memberReads has
// made the items. With id 12 for "file", "/file/{file}?file_version=" becomes
// "/file/12?file_version=".
void TestChatAttachments::memberReads_data()
{
    QTest::addColumn<QString>("route"); // after "/pda/<uid>"; {file} {png} {folder} {inner} {circle} {cfile} {cfolder} {cpng}
    QTest::newRow("version list") << "/file/{file}?file_version=";
    QTest::newRow("thumbnail") << "/fcommon/{png}/download?type=1&size=220x220&circle_id=";
    QTest::newRow("thumbnail of a circle's picture, chat without circle")
        << "/fcommon/{cpng}/download?type=2&size=220x220&circle_id=";
    QTest::newRow("download question") << "/fcommon/{file}/get_download_info?type=1&is_finished=0&file_version=0";
    QTest::newRow("file below a sent folder") << "/fcommon/{inner}/get_download_info?type=1&is_finished=0&file_version=0";
    // Names lisi, who owns and sent the folder, as the sharing user. The circle's folder in the
    // next row is asked for with that field empty.
    QTest::newRow("own-disk folder") << "/folder/{folder}?share_user_id=102";
    QTest::newRow("circle folder, chat without circle") << "/folder/{cfolder}?share_user_id=";
    QTest::newRow("circle folder through its circle") << "/circle/{circle}/folder/{cfolder}/download";
}

// Each route is asked for twice, by demo, who received the items, and by 王五, who did not. The
// refusal of the second shows that the first was served because of the message and not because the
// route is open to everybody.
void TestChatAttachments::memberReads()
{
    QFETCH(QString, route);
    // lisi's own items and those of a circle only lisi belongs to, sent to demo; 王五 got nothing.
    static QMap<QString, QString> ids;
    // Made on the first row and kept in the static map for the rest, which is enough because the
    // rows only read.
    if (ids.isEmpty()) {
        const QVariantMap circle = _server.admin(QStringLiteral("circle"), {{"name", "李四的圈"}, {"members", QVariantList{102}}});
        ids["circle"] = circle.value(QStringLiteral("circle_id")).toString();
        const QString circleTop = circle.value(QStringLiteral("folder_id")).toString();
        ids["file"] = addFile(_lisiTop, QStringLiteral("读.txt"), "read me");
        ids["png"] = addFile(_lisiTop, QStringLiteral("图.png"), png());
        ids["folder"] = addFolder(_lisiTop, QStringLiteral("资料"));
        // Lies one folder deeper than the folder sent, in 资料/内, so its row checks that a sent
        // folder opens more than its direct entries.
        ids["inner"] = addFile(addFolder(ids["folder"], QStringLiteral("内")), QStringLiteral("深.txt"), "deep");
        ids["cfolder"] = addFolder(circleTop, QStringLiteral("圈资料"));
        ids["cfile"] = addFile(ids["cfolder"], QStringLiteral("圈.txt"), "circle");
        // Stored beside the circle's folder and not in it, so the folder sent does not cover the
        // picture; it needs its own entry in the message.
        ids["cpng"] = addFile(circleTop, QStringLiteral("圈图.png"), png());
        // One message carries all four kinds. Items of a circle go under the "group_" keys, those
        // of lisi's disk under the plain ones.
        QVERIFY(!sendToDemo({{"file_ids", QVariantList{ids["file"], ids["png"]}},
                             {"folder_ids", QVariantList{ids["folder"]}},
                             {"group_file_ids", QVariantList{ids["cpng"]}},
                             {"group_folder_ids", QVariantList{ids["cfolder"]}}})
                     .isEmpty());
    }
    // The braces belong to the text searched for, so "{file}" does not match inside "{cfile}".
    // Keys the route does not use change nothing.
    for (auto it = ids.constBegin(); it != ids.constEnd(); ++it)
        route.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value());

    const DevHttpReply member = call(QStringLiteral("/pda/101") + route, DemoUser);
    // A thumbnail answers with the picture itself.
    const auto served = [](const DevHttpReply &reply) {
        // A picture carries no result code, which shows here as -1; the HTTP status and the PNG
        // signature then decide. The hex escape in the literal ends at 89 because P is not a hex
        // digit.
        return reply.result() == 200 || (reply.result() == -1 && reply.httpStatus == 200 && reply.body.startsWith("\x89PNG"));
    };
    QVERIFY2(served(member), member.body.left(300).constData());
    const DevHttpReply stranger = call(QStringLiteral("/pda/103") + route, MultiUser);
    // Any kind of refusal will do here, as the routes do not share one form of reply.
    QVERIFY2(!served(stranger), stranger.body.left(300).constData());
}

void TestChatAttachments::editGrant_data()
{
    QTest::addColumn<int>("type"); // 1: a new version of an own-disk file, 7: the other kind of new version
    QTest::newRow("type 1") << 1;
    QTest::newRow("type 7") << 7;
}

// A member uploads a new version only once "file_edit" is given to him, and loses it again.
void TestChatAttachments::editGrant()
{
    QFETCH(int, type);
    const QString name = QStringLiteral("共编%1.txt").arg(type);
    const QString file = addFile(_lisiTop, name, "first");
    QVERIFY(!sendToDemo({{"file_ids", QVariantList{file}}}).isEmpty());
    // The new content is on the server already, so the question alone completes the version.
    const QByteArray content = "second version " + QByteArray::number(type);
    QVERIFY(!addFile(_lisiTop, QStringLiteral("已有%1.txt").arg(type), content).isEmpty());
    // The encoded name brings sequences such as %85 and %96 into the text, which arg() could take
    // for place markers. It fills the lowest numbers first, so size, type, folder and digest still
    // land in %3 to %6. Passing more arguments than there are markers would spoil the name.
    const QString question = QStringLiteral("/pda/101/fcommon/%1/get_super_file_blocks?file_name=%2&file_size=%3&upload_type=1"
                                            "&type=%4&folder_id=%5&file_md5=%6&file_version=")
                                 .arg(file, QString::fromLatin1(QUrl::toPercentEncoding(name)))
                                 .arg(content.size())
                                 .arg(type)
                                 .arg(_lisiTop, md5Of(content));
    const auto grant = [&](const QVariant &codes) { return setCodes(QStringLiteral("101"), file, false, codes); };
    const QString lisi = QString::fromLatin1(ColleagueUserId);

    // A refusal code alone would not show that nothing was stored, so the version list is read
    // from lisi's side as well.
    QVERIFY(call(question, DemoUser).result() != 200);
    QCOMPARE(versions(ColleagueUser, lisi, file), QList<int>{1});

    // Setting codes replaces the whole list, so "file_download" is named again beside the new
    // code.
    QCOMPARE(grant(QStringList{QStringLiteral("file_download"), QStringLiteral("file_edit")}), 1);
    const QVariantMap stored = call(question, DemoUser).json();
    QCOMPARE(stored.value(QStringLiteral("result")).toInt(), 200);
    QVERIFY(stored.value(QStringLiteral("is_uploaded")).toBool());
    QCOMPARE(versions(ColleagueUser, lisi, file), (QList<int>{1, 2}));

    QCOMPARE(grant(QStringLiteral("null")), 1);
    // Content the file does not have yet: the earlier one is version 2 by now, and asking for it
    // again would not be a request for a new version.
    const QByteArray third = "third " + QByteArray::number(type);
    QVERIFY(!addFile(_lisiTop, QStringLiteral("又一%1.txt").arg(type), third).isEmpty());
    // Only digest and size change. The size is replaced together with its key, because a bare
    // number such as 16, the length of "second version 1", might also occur in an id or in the
    // digest.
    QString again = question;
    again.replace(md5Of(content), md5Of(third)).replace(QStringLiteral("file_size=%1").arg(content.size()),
                                                        QStringLiteral("file_size=%1").arg(third.size()));
    QVERIFY(call(again, DemoUser).result() != 200);
    QCOMPARE(versions(ColleagueUser, lisi, file), (QList<int>{1, 2}));
}

void TestChatAttachments::narrowedCodes_data()
{
    QTest::addColumn<bool>("isFolder");     // the file is sent, or a folder holding it
    QTest::addColumn<QVariant>("codes");    // set for demo, or "null" for the defaults
    QTest::addColumn<bool>("downloads");
    QTest::addColumn<bool>("copies");
    const QVariant null = QStringLiteral("null");
    // The null is sent although no codes were set before, and the server must still count it as
    // one change.
    QTest::newRow("file, defaults") << false << null << true << true;
    // The column holds QVariant, and Qt Test wants the streamed type to match the column's
    // exactly, so the lists are wrapped by hand.
    QTest::newRow("file, nothing") << false << QVariant(QStringList()) << false << false;
    QTest::newRow("file, download only") << false << QVariant(QStringList{QStringLiteral("file_download")}) << true << false;
    QTest::newRow("file, copy only") << false << QVariant(QStringList{QStringLiteral("file_dump")}) << false << true;
    QTest::newRow("folder, defaults") << true << null << true << true;
    QTest::newRow("folder, nothing") << true << QVariant(QStringList()) << false << false;
    QTest::newRow("folder, download only") << true << QVariant(QStringList{QStringLiteral("folder_download")}) << true
                                           << false;
}

// Where codes were set for a reader, the file's bytes need the download code and a copy into
// his disk the copy code.
void TestChatAttachments::narrowedCodes()
{
    QFETCH(bool, isFolder);
    QFETCH(QVariant, codes);
    QFETCH(bool, downloads);
    QFETCH(bool, copies);
    const QByteArray content = "narrowed " + QByteArray::number(++_names);
    const QString folder = addFolder(_lisiTop, QStringLiteral("收窄%1").arg(_names));
    // In the folder rows the file lies inside and only the folder is sent, so the codes set on the
    // folder have to decide about the file's bytes.
    const QString file = addFile(isFolder ? folder : _lisiTop, QStringLiteral("收窄%1.txt").arg(_names), content);
    const QString item = isFolder ? folder : file;
    QVERIFY(!sendToDemo({{isFolder ? "folder_ids" : "file_ids", QVariantList{item}}}).isEmpty());
    QCOMPARE(setCodes(QString::fromLatin1(DemoUserId), item, isFolder, codes), 1);

    // The bool fetched for the row hides the member function of the same name, hence the "this->".
    QCOMPARE(this->downloads(DemoUser, QString::fromLatin1(DemoUserId), file, content), downloads);
    // Copies the item that was sent: the folder itself in the folder rows, while the download
    // above asked for the file in it.
    const QVariantMap copy = callJson("POST", QStringLiteral("/pda/101/fcommon/%1/copy?revision=").arg(item), DemoUser,
                                      {{"type", isFolder ? "share_folder" : "share_file"}, {"to_parent_folder_id", "-1"}});
    // The refusal is compared with its exact code, so a copy that fails for another reason does
    // not pass as a refused one.
    QCOMPARE(copy.value(QStringLiteral("result")).toInt(), copies ? 200 : 4003);
}

void TestChatAttachments::forwardedShareWithdrawn_data()
{
    QTest::addColumn<bool>("isFolder"); // demo shares the file, or a folder holding it
    QTest::newRow("file") << false;
    QTest::newRow("folder") << true;
}

// lisi forwards what demo shared with him to 王五; once demo withdraws the share lisi reads it
// no more (his sent message grants him nothing) and is offered nothing on it, while 王五,
// who received it, keeps it. What lisi is offered never goes past his own reading rights.
void TestChatAttachments::forwardedShareWithdrawn()
{
    QFETCH(bool, isFolder);
    const QString demoTop = diskTop(DemoUser);
    const QByteArray content = "forwarded " + QByteArray::number(++_names);
    const QString folder = addFolder(demoTop, QStringLiteral("转发%1").arg(_names));
    const QString file = addFile(isFolder ? folder : demoTop, QStringLiteral("转发%1.txt").arg(_names), content);
    const QString item = isFolder ? folder : file;
    // Shared through the admin path, not in a chat, so lisi's right to read comes from the share
    // alone.
    QVERIFY(!_server.admin(QStringLiteral("share"), {{isFolder ? "folder_id" : "file_id", item}, {"user_id", 102}})
                 .isEmpty());
    const QString forwarded = _server.admin(QStringLiteral("chat_message"),
                                            {{"from_user_id", 102}, {"user_id", 103}, {"content", QStringLiteral("转给你")},
                                             {isFolder ? "folder_ids" : "file_ids", QVariantList{item}}})
                                  .value(QStringLiteral("id"))
                                  .toString();
    QVERIFY(!forwarded.isEmpty());
    const QString lisi = QString::fromLatin1(ColleagueUserId);
    const QString wangwu = QString::fromLatin1(MultiUserIdMain);
    // lisi is the sender but not the owner, so for a file he is offered two codes and not the
    // owner's seven.
    QCOMPARE(codesOf(newestAttachment(ColleagueUser, lisi, wangwu)), isFolder ? kFolder : kMemberFile);
    // Read once before the withdrawal; otherwise the refusal further down could also mean that the
    // share never worked.
    QVERIFY(downloads(ColleagueUser, lisi, file, content));

    // Withdrawn by demo through the client's route. The object type has to fit the item: 1 for a
    // folder, 0 for a file.
    const QVariantMap withdrawn = callJson("DELETE", QStringLiteral("/pda/101/fcommon/%1/share?obj_type=%2").arg(item).arg(isFolder ? 1 : 0),
                                           DemoUser, {{"users_id", lisi}});
    QCOMPARE(withdrawn.value(QStringLiteral("result")).toInt(), 200);
    QVERIFY(!downloads(ColleagueUser, lisi, file, content));
    // The version list is a route of its own, so it is asked for separately from the download.
    QVERIFY(call(QStringLiteral("/pda/102/file/%1?file_version=").arg(file), ColleagueUser).result() != 200);
    // The codes follow what he may read now, not what he could read when he sent the message, so
    // the list he had before is empty.
    QCOMPARE(codesOf(newestAttachment(ColleagueUser, lisi, wangwu)), QStringList());
    QVERIFY(downloads(MultiUser, wangwu, file, content));
}

void TestChatAttachments::namesAsStored_data()
{
    QTest::addColumn<QString>("stored");
    // The names cover path parts, a leading full stop, a backslash, a comma, no extension and a
    // full stop at the end. fromUtf8 is needed for the Chinese one.
    for (const char *name : {"../x", "a/b", "..", ".hidden", "a\\b.txt", "报价单,最终版.xlsx", "README", "a."})
        QTest::newRow(name) << QString::fromUtf8(name);
}

// Names past the rule for names a client sends reach the reader as stored: name and
// "ext_type" joined by a full stop give the stored name back.
void TestChatAttachments::namesAsStored()
{
    QFETCH(QString, stored);
    const QString file = addFile(_lisiTop, stored, "n");
    QVERIFY(!file.isEmpty());
    QVERIFY(!sendToDemo({{"file_ids", QVariantList{file}}}).isEmpty());
    const QVariantMap attachment = newestAttachment(DemoUser, QString::fromLatin1(DemoUserId), QString::fromLatin1(ColleagueUserId));
    const QString ext = attachment.value(QStringLiteral("ext_type")).toString();
    const QString name = attachment.value(QStringLiteral("name")).toString();
    // An empty "ext_type" means that no full stop was split off. README must come back as it is,
    // since joining would make it "README."; "a." has to arrive whole in the name.
    QCOMPARE(ext.isEmpty() ? name : name + QLatin1Char('.') + ext, stored);
}

// The demo's chat of 赵六 and demo shows every kind of attachment; demo may edit 需求.txt.
void TestChatAttachments::seededChat()
{
    // The exact count below holds only while no test of this run sends into the chat of 101 and
    // 107.
    const QVariantList messages = call(QStringLiteral("/pda/101/message/user/107") + kPage.arg(20), DemoUser)
                                      .json()
                                      .value(QStringLiteral("messages"))
                                      .toList();
    QCOMPARE(messages.size(), 7);
    // Keyed by the name without its extension, so 需求.txt is found as 需求. Two attachments of the
    // same name would leave one entry.
    QMap<QString, QVariantMap> byName;
    for (const QVariant &message : messages) {
        for (const QVariant &item : message.toMap().value(QStringLiteral("attachment")).toList()) {
            const QVariantMap map = item.toMap();
            byName.insert(map.value(QStringLiteral("name")).toString(), map);
        }
    }
    QStringList names{QStringLiteral("README"), QStringLiteral("会议资料"), QStringLiteral("季度 报告"),
                      QStringLiteral("白板"),   QStringLiteral("报价单,最终版"), QStringLiteral("需求")};
    // QMap hands out its keys in ascending order, so the expected names are sorted by the same
    // QString comparison.
    std::sort(names.begin(), names.end());
    QCOMPARE(byName.keys(), names);
    QCOMPARE(codesOf(byName.value(QStringLiteral("需求"))),
             (QStringList{QStringLiteral("file_download"), QStringLiteral("file_dump"), QStringLiteral("file_edit")}));
    // The full list of codes marks this one as demo's own file, in the same chat in which he is a
    // plain member for 白板.
    QCOMPARE(codesOf(byName.value(QStringLiteral("季度 报告"))), kOwnFile);
    QCOMPARE(codesOf(byName.value(QStringLiteral("白板"))), kMemberFile);
    QCOMPARE(byName.value(QStringLiteral("README")).value(QStringLiteral("ext_type")).toString(), QString());
    QCOMPARE(messages.last().toMap().value(QStringLiteral("content")).toString(), QStringLiteral("看看这个 /微笑"));
    // The tags have to arrive as typed, neither escaped nor removed by the server.
    QCOMPARE(messages.value(5).toMap().value(QStringLiteral("content")).toString(), QStringLiteral("<b>这不是粗体</b>"));
}

// Creates main() and runs the private slots. They are found through the meta-object, whose
// generated code the include below brings in; it has to follow the class.
QTEST_MAIN(TestChatAttachments)
#include "tst_chatattachments.moc"
