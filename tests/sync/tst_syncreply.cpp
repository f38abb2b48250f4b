// The sync request's reply as the run reads it: the change set read an entry at a time, as
// the body arrives in parts of any size, must give what reading the whole reply gives (the
// same changes, the same "sync_info", the same error for a body that is not valid JSON or an
// error reply), whatever the names hold.

#include "JSONResponseHandler.h"
#include "JsonAdapter.h"
#include "RemoteChangeSet.h"
#include "SyncReplyHandler.h"

#include <QtTest>

namespace {

// Compares two ways of reading a sync reply. wholeReply() parses the body at once and is the
// reference, while syncReply() feeds the same bytes to a SyncReplyHandler, whole or cut into
// parts. Both reduce the outcome to a Reading, whose changes are flattened into text lines so that
// two readings compare with ==. The table gives bodies, and the test runs each against several
// part sizes. A separate test appends generated changes to a RemoteChangeSet and reads them back,
// with no JSON involved.
QString described(const QVariant &value)
{
    // The type name goes first so that equal texts of different types stay apart: a number 3 and a
    // text "3" would otherwise both give "3". The two-argument arg() fills both places in one
    // pass, so a "%1" inside the value is left as it is.
    return QStringLiteral("%1:%2").arg(QString::fromLatin1(value.typeName()), value.toString());
}

// Every field of a change, so that two readings compare as text lists.
QStringList described(const RemoteChangeSet &set)
{
    QStringList lines;
    for (int i = 0; i < set.size(); ++i) {
        const RemoteChange c = set.at(i);
        // Flags and numbers go through QString::number() to fit in one list of texts. A new field
        // of RemoteChange must be added here too, or a difference in it goes unnoticed by the
        // table's rows.
        lines << QStringList{c.rid, c.prid, QString::number(c.isFolder), c.syncAction, QString::number(c.syncActionType),
                             QString::number(c.hasRid), QString::number(c.hasPrid), QString::number(c.hasName), c.name,
                             c.extType, c.note, c.folderLocalId, c.createdTimestamp, described(c.fileVersion),
                             described(c.size), described(c.uploadState)}
                     .join(QLatin1Char('|'));
    }
    return lines;
}

struct Reading
{
    // An error text holds at least the space between code and message, so empty can stand for
    // success.
    QString error; // "code message", empty on success
    // Holds "sync_info" without its "change_set", which is compared through the changes instead.
    QVariantMap syncInfo;
    QStringList changes;
    // Set by syncReply() after a reading without error. An error returns earlier and leaves false,
    // so the rows that end in an error expect false.
    bool inParts = false;
};

QString describedError(const HTTPErrorSP &error)
{
    return error ? QStringLiteral("%1 %2").arg(error->code()).arg(error->message()) : QString();
}

// What the run read before: the whole reply as QVariant maps.
Reading wholeReply(const QByteArray &body)
{
    JSONResponseHandler handler;
    Reading reading;
    // There is no request or network reply behind the body, hence the null arguments.
    reading.error = describedError(handler.processResponse(HTTPRequestSP(), nullptr, body));
    if (!reading.error.isEmpty())
        return reading;
    reading.syncInfo = handler.json().toMap().value(QStringLiteral("sync_info")).toMap();
    // take() removes the change set from syncInfo while reading it, so what remains can be
    // compared with the handler's syncInfo(). A missing key gives an empty list, and so no
    // changes.
    reading.changes = described(RemoteChangeSet::fromVariant(reading.syncInfo.take(QStringLiteral("change_set")).toList()));
    return reading;
}

// partSize 0: the body handed over whole; otherwise as the loader hands it over while it
// arrives, in parts of that size.
Reading syncReply(const QByteArray &body, int partSize)
{
    SyncReplyHandler handler;
    Reading reading;
    QVariant data = body;
    if (partSize > 0) {
        // The body is announced before its first part, and the parts then follow in the order of
        // their bytes.
        handler.bodyBegins();
        // The last part may be shorter: a body of 10 bytes in parts of 7 arrives as 7 and 3.
        for (int at = 0; at < body.size(); at += partSize)
            handler.bodyPartArrived(body.constData() + at, qMin(partSize, body.size() - at));
        // The bytes have already gone to the handler, so the closing call gets an empty body.
        data = QByteArray();
    }
    reading.error = describedError(handler.processResponse(HTTPRequestSP(), nullptr, data));
    if (!reading.error.isEmpty())
        return reading;
    reading.syncInfo = handler.syncInfo();
    // takeChanges() hands the set over, so it is called once here for the result; the second call
    // below checks that nothing stayed behind.
    reading.changes = described(handler.takeChanges());
    reading.inParts = handler.readInParts();
    // A successful reading must leave neither changes nor a parsed document in the handler. The
    // failure is reported as an error text, which cannot equal the reference's empty one and so
    // fails the test.
    if (!handler.takeChanges().isEmpty() || handler.json().isValid())
        reading.error = QStringLiteral("the handler kept the reply");
    return reading;
}

} // namespace

// QtTest calls the slot ending in _data first to fill the table, then runs the slot of the same
// name once for each row.
class TestSyncReply : public QObject
{
    Q_OBJECT
private slots:
    void readsLikeTheWholeReply_data();
    void readsLikeTheWholeReply();
    void changeSetKeepsEveryValue();
};

void TestSyncReply::readsLikeTheWholeReply_data()
{
    // The body is the input. A count of -1 in "changes" means the row checks no number of its own
    // and relies on the comparison with the whole reading.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("changes");
    // Read an entry at a time; otherwise the body is read whole.
    QTest::addColumn<bool>("inParts");

    // The raw string holds two line breaks, so each copy adds to the line count of a body it is
    // placed in. It counts as one change wherever a row expects a number.
    const QByteArray ownUpload = R"({"sync_action":"add","sync_type":"file","sync_action_type":false,
        "file":{"remote_id":"7","parent_remote_id":"1","name":"report","ext_type":"txt","file_version":1,
                "size":5,"upload_state":true,"note":""}})";
    QTest::newRow("own uploads, a deletion, a folder")
        << QByteArray(R"({"result":0,"sync_info":{"revision":12,"total_size":1000,"used_size":10,"change_set":[
            )" + ownUpload + R"(,
            {"sync_action":"delete","sync_type":"folder","folder":{"remote_id":"3"}},
            {"sync_action":"add","sync_type":"folder","sync_action_type":true,
             "folder":{"remote_id":"4","parent_remote_id":"1","name":"new","folder_local_id":"\\new",
                       "created_timestamp":"2024-05-01T10:00:00"}}
            ]}})")
        << 3 << true;
    QTest::newRow("names holding brackets, quotes, commas and escapes")
        << QByteArray(R"({"sync_info":{"change_set":[{"sync_type":"file","sync_action":"add","file":{"remote_id":"8",
            "parent_remote_id":"1","name":"a,b]}{\"x\\","ext_type":"\u005d,[","size":1}},
            {"sync_type":"file","sync_action":"modify","file":{"remote_id":"9","name":"\\\"","note":"\"]},"}}],
            "revision":"13"}})")
        << 2 << true;
    // The first id is above 2^53, where a double no longer holds each whole number exactly, so a
    // different route through number types would show. 1.5e3 is 1500 written as a double.
    QTest::newRow("numbers as ids, doubles and texts")
        << QByteArray(R"({"sync_info":{"revision":14,"change_set":[{"sync_type":"file","sync_action":"update",
            "file":{"remote_id":1234567890123456789,"parent_remote_id":12,"name":"n","file_version":"3",
            "size":1.5e3,"upload_state":"0"}},{"sync_type":"file","sync_action":"add","file":{"remote_id":"10",
            "name":"m","file_version":2.5,"size":-1,"upload_state":1}}]}})")
        << 2 << true;
    // One parent id is escaped while other texts are raw UTF-8, and the note ends in a surrogate
    // without its pair. Small parts also cut through the bytes of a single character.
    QTest::newRow("texts beyond Latin-1, nulls, flags and nested values")
        << QByteArray(R"({"sync_info":{"change_set":[{"sync_type":"file","sync_action":"add","file":{"remote_id":"11",
            "parent_remote_id":"\u62a5","name":"报告é","ext_type":"文档","note":"\ud83d\ude00 \ud800","size":null,
            "file_version":true,"upload_state":{"a":[1]}}},{"sync_type":"folder","sync_action":"add","folder":{
            "remote_id":"12","name":"","note":"","file_version":false,"upload_state":[null]}}]}})")
        << 2 << true;
    // Eight entries give two changes, as many as have "file" or "folder" as their "sync_type".
    QTest::newRow("other types, incomplete and odd entries")
        << QByteArray(R"({"sync_info":{"change_set":[{"sync_type":"link","sync_action":"add","link":{"remote_id":"1"}},
            7,"text",[1,2],{"sync_type":"file","file":"not an object"},{"sync_type":"folder","sync_action":"add",
            "folder":{"name":"no id"}},null,{}]}})")
        << 2 << true;
    // The space inside the brackets must not be taken for an entry, and a set without entries
    // still counts as read in parts.
    QTest::newRow("empty change set") << QByteArray(R"({"sync_info":{"revision":3,"change_set":[ ]},"result":0})") << 0 << true;
    QTest::newRow("no change set") << QByteArray(R"({"sync_info":{"revision":3}})") << 0 << false;
    // Neither the set at the top level nor the one nested under "x" may be taken; the empty one
    // directly inside "sync_info" is the one that counts.
    QTest::newRow("a change set outside sync_info is not read")
        << QByteArray(R"({"change_set":[)" + ownUpload + R"(],"sync_info":{"x":{"change_set":[1]},"change_set":[]}})")
        << 0 << true;
    QTest::newRow("escaped key names")
        << QByteArray(R"({"sync\u005finfo":{"change_set":[)" + ownUpload + R"(]}})") << 1 << true;
    QTest::newRow("two change sets")
        << QByteArray(R"({"sync_info":{"change_set":[)" + ownUpload + R"(],"change_set":[]}})") << -1 << false;
    QTest::newRow("error reply with a change set")
        << QByteArray(R"({"result":507,"message":"full","sync_info":{"change_set":[)" + ownUpload + R"(]}})") << -1 << false;
    // The line breaks put the second entry on later lines, so an error text that depends on the
    // position would differ if the lines were counted from the entry.
    QTest::newRow("missing comma between entries")
        << QByteArray("{\"sync_info\":{\"change_set\":[\n" + ownUpload + "\n" + ownUpload + "]}}") << -1 << false;
    QTest::newRow("trailing comma") << QByteArray("{\"sync_info\":{\"change_set\":[\n" + ownUpload + ",\n]}}") << -1 << false;
    QTest::newRow("invalid after the change set")
        << QByteArray("{\"sync_info\":{\"change_set\":[" + ownUpload + "]},\n\n\"x\":}") << -1 << false;
    QTest::newRow("unterminated text") << QByteArray(R"({"sync_info":{"change_set":[{"name":"abc]}})") << -1 << false;
    // Bodies that are not what they seem: each is read exactly as the whole body is.
    QTest::newRow("change set closed by a brace")
        << QByteArray("{\"sync_info\":{\"change_set\":[" + ownUpload + "}}}") << -1 << false;
    QTest::newRow("two sync_info, the last without a change set")
        << QByteArray(R"({"sync_info":{"change_set":[)" + ownUpload + R"(]},"sync_info":{"revision":2}})") << -1 << false;
    QTest::newRow("an escaped second sync_info")
        << QByteArray(R"({"sync_info":{"change_set":[)" + ownUpload + R"(]},"sync\u005finfo":{"revision":2}})") << -1
        << false;
    QTest::newRow("an escaped second change set")
        << QByteArray(R"({"sync_info":{"change_set":[)" + ownUpload + R"(],"change\u005fset":[]}})") << -1 << false;
    QTest::newRow("a change set, then one that is no array")
        << QByteArray(R"({"sync_info":{"change_set":[)" + ownUpload + R"(],"change_set":{}}})") << -1 << false;
    // Entries read before what is wrong: the error is still on its line of the whole body.
    QTest::newRow("an invalid entry after valid ones")
        << QByteArray("{\"sync_info\":{\"change_set\":[\n" + ownUpload + ",\n" + ownUpload + ",\n{\"a\":\n}]}}") << -1 << false;
    // The whole body opens three levels, then the entry's own object and 1021 arrays: 1025 levels
    // in all, against 1022 for the entry alone.
    QTest::newRow("a valid entry, then one nested too deep")
        << QByteArray("{\"sync_info\":{\"change_set\":[" + ownUpload + ",\n{\"a\":" + QByteArray(1021, '[')
                      + QByteArray(1021, ']') + "}]}}")
        << -1 << false;
    // The first "sync_info" is an array and holds no set, so the later one supplies both changes.
    QTest::newRow("the change set of the last of two sync_info")
        << QByteArray(R"({"sync_info":[1],"sync_info":{"change_set":[)" + ownUpload + "," + ownUpload + R"(]}})") << 2
        << true;
    // An entry deep enough that the whole body is too deep for the parser, though the entry
    // alone is not; and a body of nothing but open brackets.
    QTest::newRow("an entry nested near the parser's limit")
        << QByteArray("{\"sync_info\":{\"change_set\":[{\"a\":" + QByteArray(1021, '[') + QByteArray(1021, ']') + "}]}}")
        << -1 << false;
    // 1 << 20 is 1048576 brackets, none of them closed. A reader that recursed for each without a
    // limit would run out of stack.
    QTest::newRow("open brackets only")
        << QByteArray("{\"sync_info\":{\"change_set\":[" + QByteArray(1 << 20, '[')) << -1 << false;
}

void TestSyncReply::readsLikeTheWholeReply()
{
    QFETCH(QByteArray, body);
    QFETCH(int, changes);
    QFETCH(bool, inParts);
    const Reading expected = wholeReply(body);
    // 0 hands the body over whole. Size 1 cuts at every byte, and so inside escapes, keys and
    // UTF-8 sequences; 4096 takes a short body in a single part.
    for (const int partSize : {0, 1, 2, 7, 64, 4096}) {
        const Reading read = syncReply(body, partSize);
        const QByteArray parts = "in parts of " + QByteArray::number(partSize);
        QVERIFY2(read.error == expected.error, QByteArray(parts + ": " + read.error.toUtf8()).constData());
        QVERIFY2(read.syncInfo == expected.syncInfo, parts.constData());
        QVERIFY2(read.changes == expected.changes, parts.constData());
        // The table's own check: the rows read what they are meant to.
        if (changes >= 0)
            QVERIFY2(read.changes.size() == changes, parts.constData());
        // The same answer is expected for every part size, 0 included: it depends on what the body
        // holds, not on how it arrived.
        QVERIFY2(read.inParts == inParts, parts.constData());
    }
}

// The change set keeps its entries encoded: each reads back as it was appended, over many
// blocks of entries, whatever its texts and values hold.
void TestSyncReply::changeSetKeepsEveryValue()
{
    // Holds both qint64 and int numbers, an invalid value beside a null pointer, and a nested map,
    // so that a lost type shows as well as a lost value.
    const QList<QVariant> values{QVariant(),
                                 QVariant(true),
                                 QVariant(qint64(-1)),
                                 QVariant(qint64(1234567890123456789)),
                                 QVariant(2.5),
                                 QVariant(QStringLiteral("3")),
                                 QVariant(7),
                                 QVariant::fromValue(nullptr),
                                 QVariant(QVariantMap{{QStringLiteral("a"), QVariantList{1, QStringLiteral("b")}}})};
    // The fourth text ends in a lone surrogate, which a round trip through UTF-8 would replace,
    // and the 300 characters exceed what a length of one byte can hold.
    const QStringList texts{QString(), QStringLiteral("report"), QStringLiteral("报告é"),
                            QString(QChar(0xd83d)) + QChar(0xde00) + QChar(0xd800), QString(300, QLatin1Char('x')),
                            QStringLiteral("\\new\\a,b]}{")};
    const int count = 5000;
    // Depends on i alone, so the expected change can be built again when reading instead of being
    // kept. The five flags have the periods 2, 3, 5, 7 and 11, which repeat together after 2310
    // entries, so 5000 entries cover every combination.
    const auto changeOf = [&](int i) {
        RemoteChange c;
        c.isFolder = i % 2;
        c.syncActionType = i % 3 == 0;
        c.hasRid = i % 5 != 0;
        c.hasPrid = i % 7 != 0;
        c.hasName = i % 11 != 0;
        c.rid = QString::number(i);
        // The offsets 0 to 5 over six texts give each of these six fields a different text within
        // an entry, so swapped fields show. For i = 7, prid takes text 1 and syncAction text 2.
        c.prid = texts.at(i % texts.size());
        c.syncAction = texts.at((i + 1) % texts.size());
        c.name = texts.at((i + 2) % texts.size()) + QString::number(i);
        c.extType = texts.at((i + 3) % texts.size());
        c.note = texts.at((i + 4) % texts.size());
        c.folderLocalId = texts.at((i + 5) % texts.size());
        c.createdTimestamp = texts.at(i % 4);
        // Neighbouring values go to the three fields: for i = 8 they are the map, the invalid
        // value and true.
        c.fileVersion = values.at(i % values.size());
        c.size = values.at((i + 1) % values.size());
        c.uploadState = values.at((i + 2) % values.size());
        return c;
    };
    RemoteChangeSet set;
    for (int i = 0; i < count; ++i)
        set.append(changeOf(i));
    // Called after the last append and before any reading, so the entries are checked as they
    // stand once squeezed.
    set.squeeze();
    QCOMPARE(set.size(), count);
    for (int i = 0; i < count; ++i) {
        const RemoteChange expected = changeOf(i);
        const RemoteChange read = set.at(i);
        const QByteArray at = "entry " + QByteArray::number(i);
        QVERIFY2(read.isFolder == expected.isFolder && read.syncActionType == expected.syncActionType
                     && read.hasRid == expected.hasRid && read.hasPrid == expected.hasPrid
                     && read.hasName == expected.hasName,
                 at.constData());
        QVERIFY2(read.rid == expected.rid && read.prid == expected.prid && read.syncAction == expected.syncAction
                     && read.name == expected.name && read.extType == expected.extType && read.note == expected.note
                     && read.folderLocalId == expected.folderLocalId
                     && read.createdTimestamp == expected.createdTimestamp,
                 at.constData());
        for (const auto &pair : {qMakePair(read.fileVersion, expected.fileVersion), qMakePair(read.size, expected.size),
                                 qMakePair(read.uploadState, expected.uploadState)}) {
            // Types are compared first because QVariant's == also holds between some types, such
            // as an int 7 and a qint64 7.
            QVERIFY2(pair.first.userType() == pair.second.userType(), at.constData());
            QVERIFY2(pair.first == pair.second, at.constData());
        }
    }
}

// Runs without a GUI application. The moc file is included below because the Q_OBJECT class is
// declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSyncReply)
#include "tst_syncreply.moc"
