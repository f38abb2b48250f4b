/*
 * Checks CircleResourceRest from two sides. The table-driven test points the client at _wire, a
 * local server that records the raw request, and compares verb, path and body with the expected
 * row. The other tests run against _server, set up by DiskTestKit, and judge an action by its
 * reported answer and by listing the own disk afterwards. There answersOf turns the client's two
 * signals into short texts, and ownDiskFolder turns a folder listing into a map from name to id.
 * Both servers start once in initTestCase, before any test needs them.
 */
#include "CircleResourceRest.h"
#include "DemoAccounts.h"
#include "DiskTestKit.h"
#include "TestHttpServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

// The folder and file actions: what each puts on the wire (verb, path, body keys and JSON
// types), their effect on the stand-in server, and answers matched to their own action.
class TestCircleResourceRest : public QObject, protected DiskTestKit
{
    Q_OBJECT
private slots:
    // Qt Test calls these four by their names: the TestCase pair once around the whole run, init
    // and cleanup around each test function and each data row.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    // Qt Test runs the function with the _data suffix first and then calls requestOnTheWire once
    // for each row it has added.
    void requestOnTheWire_data();
    void requestOnTheWire();
    void createRenameDeleteOnTheServer();
    void answersOutOfOrderKeepTheirAction();
    void serverErrorReachesDidFailed();

private:
    // The entries of an own-disk folder by their decoded name (folders and files), each with its id.
    QMap<QString, QString> ownDiskFolder(const QString &folderId = QStringLiteral("-1"));
    // Waits for count answers of the client and returns each as "finish N" or "fail N message", in order of arrival.
    static QStringList answersOf(CircleResourceRest &rest, int count);

    // Keeps listening for the whole run, so its request count grows from row to row. A test has to
    // compare with a count it took itself, not with a fixed number.
    TestHttpServer _wire;
};

namespace {

// The percent-encoded UTF-8 form of "新 a", with %20 for the space. The request bodies must carry
// it exactly like this, without decoding or encoding it a second time, while ownDiskFolder gives
// the decoded form.
const QString EncodedName = QStringLiteral("%E6%96%B0%20a");

} // namespace

void TestCircleResourceRest::initTestCase()
{
    QString error;
    // A failed QVERIFY2 leaves the function at once, so _wire is not opened when the first server
    // did not start, and the server's own error text goes into the test log.
    QVERIFY2(_server.start(&error), qPrintable(error));
    QVERIFY(_wire.listen());
}

void TestCircleResourceRest::init()
{
    beginTest();
}

void TestCircleResourceRest::cleanup()
{
    endTest();
}

void TestCircleResourceRest::cleanupTestCase()
{
    _server.stop();
}

// Expects that the caller has already sent its requests. Connecting afterwards is in time because
// answers are delivered by the event loop, which runs here only inside qWaitFor. After 20 seconds
// it returns whatever has arrived, possibly an empty list, and the caller's comparison then fails
// with that list in the message.
QStringList TestCircleResourceRest::answersOf(CircleResourceRest &rest, int count)
{
    QStringList answers;
    // Ties the two connections to this call. Both lambdas write to the local list by reference, so
    // they must be disconnected when the function ends; the client lives on and may be handed to
    // answersOf again.
    QObject context;
    connect(&rest, &CircleResourceRest::didFinished, &context,
            [&answers](CircleResourceRest::Action action) { answers << QStringLiteral("finish %1").arg(action); });
    connect(&rest, &CircleResourceRest::didFailed, &context,
            [&answers](CircleResourceRest::Action action, const HTTPErrorSP &error) {
                // The action prints as its enum number, so a refused DeleteFile begins with "fail
                // 4". The message is filled in last, so a percent sign inside it cannot be
                // mistaken for a placeholder.
                answers << QStringLiteral("fail %1 %2").arg(action).arg(error->message());
            });
    // The caller compares what arrived, also when too little did.
    (void)QTest::qWaitFor([&answers, count] { return answers.size() >= count; }, 20000);
    return answers;
}

// A reply without the expected keys gives an empty map, and looking up a name in it gives an empty
// id. That is why callers test the id for emptiness before they use it.
QMap<QString, QString> TestCircleResourceRest::ownDiskFolder(const QString &folderId)
{
    const QVariantMap reply = signedGet(QStringLiteral("/pda/%1/my_disk/%2?get_sync_type=2").arg(uid(), folderId));
    const QVariantMap disk = reply.value(QStringLiteral("my_disk")).toMap();
    QMap<QString, QString> entries;
    // Files are appended after folders and the map keeps one entry per name, so a file would
    // replace a folder that has the same full name.
    for (const QVariant &value : disk.value(QStringLiteral("folders")).toList() + disk.value(QStringLiteral("files")).toList()) {
        const QVariantMap entry = value.toMap();
        // The server stores names percent-encoded, so they are decoded before the tests compare
        // them with readable text.
        QString name = QUrl::fromPercentEncoding(entry.value(QStringLiteral("name")).toByteArray());
        // The extension is a field of its own: name "风景" with ext_type "png" becomes "风景.png".
        // Folders and files without an extension keep the bare name.
        if (!entry.value(QStringLiteral("ext_type")).toString().isEmpty())
            name += QLatin1Char('.') + entry.value(QStringLiteral("ext_type")).toString();
        entries.insert(name, entry.value(QStringLiteral("remote_id")).toString());
    }
    return entries;
}

void TestCircleResourceRest::requestOnTheWire_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("myDisk");
    QTest::addColumn<QStringList>("folderIds");
    QTest::addColumn<QByteArray>("verb");
    // Holds "{uid}" where the account id belongs; the test fills it in when the row runs.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("body"); // expected JSON; empty: no body at all

    const QByteArray nameBody = "{\"name\":\"%E6%96%B0%20a\",\"parent_folder_id\":\"p3\"}";
    // An own-disk rename differs from a circle rename by the additional "type" key, which must be
    // the number 0 and not a string.
    const QByteArray ownRenameBody = "{\"type\":0,\"name\":\"%E6%96%B0%20a\",\"parent_folder_id\":\"p3\"}";
    const QString send = QStringLiteral("/pda/{uid}/fcommon/send");
    // A typed empty list, since the streamed values must match the column types exactly. Only the
    // rows that send both kinds read this column.
    const QStringList none;

    // The test passes circle id c7 for own-disk rows too. Their expected path and body do not
    // contain it, so these rows also prove that the own-disk form leaves the circle out. Own-disk
    // paths end in "?revision=" with no value, circle paths have no query.
    QTest::newRow("create folder, own disk") << int(CircleResourceRest::CreateFolder) << true << none << QByteArray("POST")
                                             << "/pda/{uid}/folder?revision=" << nameBody;
    QTest::newRow("create folder, circle") << int(CircleResourceRest::CreateFolder) << false << none << QByteArray("POST")
                                           << "/pda/{uid}/circle/c7/folder" << nameBody;
    QTest::newRow("rename folder, own disk") << int(CircleResourceRest::UpdateFolder) << true << none << QByteArray("PUT")
                                             << "/pda/{uid}/folder/i9?revision=" << ownRenameBody;
    QTest::newRow("rename folder, circle") << int(CircleResourceRest::UpdateFolder) << false << none << QByteArray("PUT")
                                           << "/pda/{uid}/circle/c7/folder/i9" << nameBody;
    QTest::newRow("delete folder, own disk") << int(CircleResourceRest::DeleteFolder) << true << none
                                             << QByteArray("DELETE") << "/pda/{uid}/folder/i9?revision=" << QByteArray();
    QTest::newRow("delete folder, circle") << int(CircleResourceRest::DeleteFolder) << false << none << QByteArray("DELETE")
                                           << "/pda/{uid}/circle/c7/folder/i9" << QByteArray();
    QTest::newRow("rename file, own disk") << int(CircleResourceRest::UpdateFile) << true << none << QByteArray("PUT")
                                           << "/pda/{uid}/file/i9?revision=" << ownRenameBody;
    QTest::newRow("rename file, circle") << int(CircleResourceRest::UpdateFile) << false << none << QByteArray("PUT")
                                         << "/pda/{uid}/circle/c7/file/i9" << nameBody;
    QTest::newRow("delete file, own disk") << int(CircleResourceRest::DeleteFile) << true << none << QByteArray("DELETE")
                                           << "/pda/{uid}/file/i9?revision=" << QByteArray();
    QTest::newRow("delete file, circle") << int(CircleResourceRest::DeleteFile) << false << none << QByteArray("DELETE")
                                         << "/pda/{uid}/circle/c7/file/i9" << QByteArray();
    // Sends have one form; the caller's id text goes out unchanged.
    QTest::newRow("send folders") << int(CircleResourceRest::SendFolders) << false << none << QByteArray("POST") << send
                                  << QByteArray("{\"send_folder_ids\":\"f1, f2\",\"to_parent_folder_id\":\"p3\","
                                                "\"circle_id\":\"c7\",\"content\":\"hi\"}");
    QTest::newRow("send files") << int(CircleResourceRest::SendFiles) << false << none << QByteArray("POST") << send
                                << QByteArray("{\"send_file_ids\":\"f1, f2\",\"to_parent_folder_id\":\"p3\","
                                              "\"circle_id\":\"c7\",\"content\":\"hi\"}");
    // Here the ids are passed as lists and joined with a bare comma: d1, d2 and d3 become
    // "d1,d2,d3", with no space, unlike the ready-made text of the two rows above.
    QTest::newRow("send both, several ids")
        << int(CircleResourceRest::SendFilesAndFolders) << false << QStringList{"d1", "d2", "d3"} << QByteArray("POST")
        << send
        << QByteArray("{\"send_file_ids\":\"f1,f2\",\"send_folder_ids\":\"d1,d2,d3\",\"to_parent_folder_id\":\"p3\","
                      "\"circle_id\":\"c7\",\"content\":\"hi\"}");
    // With no folders chosen the key is still sent, holding an empty string.
    QTest::newRow("send both, no folder") << int(CircleResourceRest::SendFilesAndFolders) << false << none
                                          << QByteArray("POST") << send
                                          << QByteArray("{\"send_file_ids\":\"f1,f2\",\"send_folder_ids\":\"\","
                                                        "\"to_parent_folder_id\":\"p3\",\"circle_id\":\"c7\","
                                                        "\"content\":\"hi\"}");
}

void TestCircleResourceRest::requestOnTheWire()
{
    QFETCH(int, action);
    QFETCH(bool, myDisk);
    QFETCH(QStringList, folderIds);
    QFETCH(QByteArray, verb);
    QFETCH(QString, target);
    QFETCH(QByteArray, body);

    // Points the client at the recording server before any request is made.
    gAppSetServerHost(_wire.host());
    const int before = _wire.requestCount();
    CircleResourceRest rest;
    QSignalSpy finished(&rest, &CircleResourceRest::didFinished);
    // The sample values are the same throughout: i9 for the item, c7 for the circle, p3 for the
    // parent folder. A value put into the wrong place therefore shows up in the path or body.
    switch (action) {
    case CircleResourceRest::CreateFolder:
        rest.createFolder(EncodedName, QStringLiteral("c7"), QStringLiteral("p3"), myDisk);
        break;
    case CircleResourceRest::UpdateFolder:
        rest.updateFolder(QStringLiteral("i9"), EncodedName, QStringLiteral("c7"), QStringLiteral("p3"), myDisk);
        break;
    case CircleResourceRest::DeleteFolder:
        rest.deleteFolder(QStringLiteral("i9"), QStringLiteral("c7"), myDisk);
        break;
    case CircleResourceRest::UpdateFile:
        rest.updateFile(QStringLiteral("i9"), EncodedName, QStringLiteral("c7"), QStringLiteral("p3"), myDisk);
        break;
    case CircleResourceRest::DeleteFile:
        rest.deleteFile(QStringLiteral("i9"), QStringLiteral("c7"), myDisk);
        break;
    case CircleResourceRest::SendFolders:
        rest.sendFolders(QStringLiteral("f1, f2"), QStringLiteral("c7"), QStringLiteral("p3"), QStringLiteral("hi"));
        break;
    case CircleResourceRest::SendFiles:
        rest.sendFiles(QStringLiteral("f1, f2"), QStringLiteral("c7"), QStringLiteral("p3"), QStringLiteral("hi"));
        break;
    case CircleResourceRest::SendFilesAndFolders:
        rest.sendFilesAndFolders({QStringLiteral("f1"), QStringLiteral("f2")}, folderIds, QStringLiteral("c7"),
                                 QStringLiteral("p3"), QStringLiteral("hi"));
        break;
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
    QCOMPARE(finished.first().first().value<CircleResourceRest::Action>(), CircleResourceRest::Action(action));
    // A rename's or delete's answer names its item, so answers arriving in any order settle theirs.
    const bool namesItem = action == CircleResourceRest::UpdateFolder || action == CircleResourceRest::DeleteFolder
        || action == CircleResourceRest::UpdateFile || action == CircleResourceRest::DeleteFile;
    // For creating and sending, the second argument of the signal must be empty.
    QCOMPARE(finished.first().at(1).toString(), namesItem ? QStringLiteral("i9") : QString());

    // Exactly one more request than before, so a repeated or additional call fails the row.
    QCOMPARE(_wire.requestCount(), before + 1);
    const CapturedRequest request = _wire.requests().last();
    QCOMPARE(request.method, verb);
    QCOMPARE(QString::fromUtf8(request.target), QString(target).replace(QStringLiteral("{uid}"), uid()));
    if (body.isEmpty()) {
        QVERIFY2(request.body.isEmpty(), request.body.constData());
    } else {
        // Compared as JSON objects: key sets and value types ("type" a number, ids strings).
        QCOMPARE(QJsonDocument::fromJson(request.body).object(), QJsonDocument::fromJson(body).object());
        // Text that does not parse gives an empty object. Without this check a typing error in a
        // row would compare equal to an unreadable request body.
        QVERIFY(!QJsonDocument::fromJson(body).object().isEmpty());
    }
}

void TestCircleResourceRest::createRenameDeleteOnTheServer()
{
    CircleResourceRest rest;
    // The own disk needs no circle id, and "-1" stands for its root folder, the same value
    // ownDiskFolder takes by default.
    rest.createFolder(EncodedName, QString(), QStringLiteral("-1"), true);
    QCOMPARE(answersOf(rest, 1), QStringList{"finish 0"});
    const QString folderId = ownDiskFolder().value(QStringLiteral("新 a"));
    QVERIFY2(!folderId.isEmpty(), "the created folder is not in the own disk's root");

    rest.updateFolder(folderId, QStringLiteral("%E6%94%B9"), QString(), QStringLiteral("-1"), true);
    QCOMPARE(answersOf(rest, 1), QStringList{"finish 1"});
    // The new name must lead to the same id, and the old name must be gone: a rename in place, not
    // a second folder.
    QCOMPARE(ownDiskFolder().value(QStringLiteral("改")), folderId);
    QVERIFY(!ownDiskFolder().contains(QStringLiteral("新 a")));

    rest.deleteFolder(folderId, QString(), true);
    QCOMPARE(answersOf(rest, 1), QStringList{"finish 2"});
    QVERIFY(!ownDiskFolder().contains(QStringLiteral("改")));
}

void TestCircleResourceRest::answersOutOfOrderKeepTheirAction()
{
    const QString photos = ownDiskFolder().value(QStringLiteral("照片"));
    QVERIFY(!photos.isEmpty());
    // Delays only the creation by 1500 ms. The rename is a PUT to a path that continues with the
    // folder's id, so this rule does not match it and its answer can overtake.
    QCOMPARE(_server.admin(QStringLiteral("fault"), {{"path", QStringLiteral("/pda/%1/folder").arg(uid())},
                                                     {"method", "POST"},
                                                     {"delay_ms", 1500}})
                 .value(QStringLiteral("result"))
                 .toInt(),
             200);

    CircleResourceRest rest;
    rest.createFolder(QStringLiteral("%E6%85%A2"), QString(), QStringLiteral("-1"), true);
    // The encoded text is "照片" again, so the folder is renamed to the name it already has.
    rest.updateFolder(photos, QStringLiteral("%E7%85%A7%E7%89%87"), QString(), QStringLiteral("-1"), true);
    // The creation was sent first but is answered last. Each answer must still carry the action of
    // its own request: 1 for the rename, then 0 for the creation.
    QCOMPARE(answersOf(rest, 2), (QStringList{"finish 1", "finish 0"}));
    QVERIFY(ownDiskFolder().contains(QStringLiteral("慢")));
}

void TestCircleResourceRest::serverErrorReachesDidFailed()
{
    // The path ends in a wildcard because the id of the file is looked up only afterwards. The
    // method limits the rule to deletions.
    QCOMPARE(_server.admin(QStringLiteral("fault"), {{"path", QStringLiteral("/pda/%1/file/*").arg(uid())},
                                                     {"method", "DELETE"},
                                                     {"result", 4003},
                                                     {"message", QStringLiteral("没有删除权限")}})
                 .value(QStringLiteral("result"))
                 .toInt(),
             200);
    const QString photos = ownDiskFolder().value(QStringLiteral("照片"));
    const QString picture = ownDiskFolder(photos).value(QStringLiteral("风景.png"));
    QVERIFY(!picture.isEmpty());
    CircleResourceRest rest;
    rest.deleteFile(picture, QString(), true);
    // 4 is the number of DeleteFile, and the text is the message given to the server above, passed
    // on unchanged.
    QCOMPARE(answersOf(rest, 1), QStringList{QStringLiteral("fail 4 没有删除权限")});
    QVERIFY(ownDiskFolder(photos).contains(QStringLiteral("风景.png")));
}

// The class with Q_OBJECT is defined in this source file, so the output of moc has to be included
// after it.
QTEST_MAIN(TestCircleResourceRest)
#include "tst_circleresourcerest.moc"
