/*
 * Drives GetFileThumb against two servers: _server, whose disks hold the pictures to fetch, and
 * _wire, which records requests and sends canned replies. Each test builds a fetcher from a
 * recordFor() record, attaches signal spies and then calls requestThumb(); the spies come first
 * because the start signal fires inside that call. The tests give the fetcher no parent and do not
 * delete it, so a QPointer turning null shows that it has destroyed itself. Where a test needs a
 * real entry, entryId() first turns its name into the server's id.
 */
#include "DemoAccounts.h"
#include "DiskTestKit.h"
#include "GetFileThumb.h"
#include "TestHttpServer.h"

#include <QPointer>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

// The thumbnail fetcher: the path it asks for each kind of disk, the picture handed back in
// the record it was given, and that no fetcher outlives its one download.
class TestGetFileThumb : public QObject, protected DiskTestKit
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void pathOnTheWire_data();
    void pathOnTheWire();
    void deliversPictureInTheGivenRecord_data();
    void deliversPictureInTheGivenRecord();
    void nonImageGivesNothingAndLeavesNothing();
    void cancelledFetchLeavesNothing();

private:
    // The id of the entry called name in the folder (own disk when circleId is empty).
    QString entryId(const QString &circleId, const QString &folderId, const QString &name);

    // Shared by all tests of this object, so its request count keeps growing and a changed default
    // reply stays in force until it is set back.
    TestHttpServer _wire;
};

namespace {

// Fills the record with recognisable values so that a field lost on the way back shows up in the
// comparison. The circleId "c5" differs from the "c7" passed to requestThumb(), so the path test
// also shows that the circle comes from the argument and not from the record. isDir and thumbnail
// keep their defaults.
tag_SELECTEDITEM recordFor(const QString &id)
{
    tag_SELECTEDITEM item;
    item.id = id;
    item.folderId = QStringLiteral("f4");
    item.circleId = QStringLiteral("c5");
    item.size = 4321;
    item.name = QStringLiteral("风景.png");
    item.checksum = QStringLiteral("abc123");
    item.version = 3;
    item.localDir = QStringLiteral("/tmp/x");
    item.row = 7;
    item.sharerId = QStringLiteral("s1");
    item.sharerName = QStringLiteral("李四");
    item.permissions = {QVariantMap{{QStringLiteral("code"), QStringLiteral("file_prev")}}};
    return item;
}

// A fetcher whose request the test can cancel the way the queue cancels it for its owner.
class CancellableThumb : public GetFileThumb
{
public:
    using GetFileThumb::GetFileThumb;
    // Cancelling works by delegate, so the test needs the very pointer under which the fetcher
    // queued its request.
    HTTPRequestDelegate *requestDelegate() const { return delegate(); }
};

} // namespace

void TestGetFileThumb::initTestCase()
{
    // QSignalSpy can record a custom argument type only when the meta-type system knows it;
    // downloadFinished carries this record.
    qRegisterMetaType<tag_SELECTEDITEM>();
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    QVERIFY(_wire.listen());
}

void TestGetFileThumb::init()
{
    beginTest();
}

void TestGetFileThumb::cleanup()
{
    endTest();
}

void TestGetFileThumb::cleanupTestCase()
{
    _server.stop();
}

QString TestGetFileThumb::entryId(const QString &circleId, const QString &folderId, const QString &name)
{
    QVariantMap listing;
    QString idKey = QStringLiteral("id");
    if (circleId.isEmpty()) {
        // The own disk's listing sits one level down, under "my_disk", and names its ids
        // "remote_id"; a circle's listing is at the top level and uses "id".
        listing = signedGet(QStringLiteral("/pda/%1/my_disk/%2?get_sync_type=2").arg(uid(), folderId))
                      .value(QStringLiteral("my_disk")).toMap();
        idKey = QStringLiteral("remote_id");
    } else {
        listing = signedGet(QStringLiteral("/pda/%1/circle/%2/folder/%3?get_type=1&order_id=-1&page_size=100")
                                .arg(uid(), circleId, folderId));
    }
    for (const QVariant &value : listing.value(QStringLiteral("folders")).toList()
             + listing.value(QStringLiteral("files")).toList()) {
        const QVariantMap entry = value.toMap();
        // Names arrive percent-encoded with the extension kept apart: "风景" with ext_type "png" is
        // compared as "风景.png", while an entry without ext_type, such as a folder, is compared by
        // its bare name.
        QString entryName = QUrl::fromPercentEncoding(entry.value(QStringLiteral("name")).toByteArray());
        if (!entry.value(QStringLiteral("ext_type")).toString().isEmpty())
            entryName += QLatin1Char('.') + entry.value(QStringLiteral("ext_type")).toString();
        if (entryName == name)
            return entry.value(idKey).toString();
    }
    // An empty id means that nothing matched; callers check for it before they use the result.
    return QString();
}

void TestGetFileThumb::pathOnTheWire_data()
{
    QTest::addColumn<QString>("circleId");
    QTest::addColumn<QString>("target");
    // "-1" and the empty string both mean the own disk: type=1 with an empty circle_id. A real id
    // such as "c7" gives type=2 and is repeated in circle_id.
    QTest::newRow("own disk") << "-1" << "/pda/{uid}/fcommon/i9/download?type=1&size=220x220&circle_id=";
    QTest::newRow("no circle id") << "" << "/pda/{uid}/fcommon/i9/download?type=1&size=220x220&circle_id=";
    QTest::newRow("a circle") << "c7" << "/pda/{uid}/fcommon/i9/download?type=2&size=220x220&circle_id=c7";
}

// The start is announced before requestThumb() returns: a listing model marks the file as
// loading inside the paint that asked for it, so a second view painting the same row at
// once finds it loading and starts no second request.
void TestGetFileThumb::pathOnTheWire()
{
    QFETCH(QString, circleId);
    QFETCH(QString, target);
    gAppSetServerHost(_wire.host());
    // Earlier rows have already raised the count, so the check below is relative to this value.
    const int before = _wire.requestCount();

    auto *fetcher = new GetFileThumb(recordFor(QStringLiteral("i9")));
    QPointer<GetFileThumb> alive(fetcher);
    QSignalSpy started(fetcher, &GetFileThumb::startDownloadThumb);
    QSignalSpy finished(fetcher, &GetFileThumb::downloadFinished);
    fetcher->requestThumb(circleId);
    // No event loop has run since requestThumb(), so a count of 1 proves that the signal was
    // emitted inside the call.
    QCOMPARE(started.size(), 1);
    QCOMPARE(started.first().first().toString(), QStringLiteral("i9"));

    QTRY_COMPARE_WITH_TIMEOUT(_wire.requestCount(), before + 1, 15000);
    const CapturedRequest request = _wire.requests().last();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(QString::fromUtf8(request.target), QString(target).replace(QStringLiteral("{uid}"), uid()));
    // The canned JSON reply is no picture: the fetch fails and the fetcher goes.
    QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 15000);
    QCOMPARE(finished.size(), 0);
}

void TestGetFileThumb::deliversPictureInTheGivenRecord_data()
{
    QTest::addColumn<QString>("circle"); // empty: own disk
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("circleIdGiven"); // "{cid}": the circle's id
    QTest::newRow("own disk, -1") << "" << "照片" << "风景.png" << "-1";
    QTest::newRow("own disk, empty") << "" << "照片" << "风景.png" << "";
    QTest::newRow("circle") << "产品部" << "设计稿" << "晚霞.png" << "{cid}";
}

void TestGetFileThumb::deliversPictureInTheGivenRecord()
{
    QFETCH(QString, circle);
    QFETCH(QString, folder);
    QFETCH(QString, file);
    QFETCH(QString, circleIdGiven);
    const QString cid = circle.isEmpty() ? QString() : circleIdNamed(circle);
    // An empty circle id would make entryId() list the own disk instead, so a circle that was not
    // found has to stop the test here.
    QVERIFY(circle.isEmpty() || !cid.isEmpty());
    // "-1" is the id of the top folder, in the own disk as in a circle.
    const QString folderId = entryId(cid, QStringLiteral("-1"), folder);
    QVERIFY(!folderId.isEmpty());
    const QString fileId = entryId(cid, folderId, file);
    QVERIFY(!fileId.isEmpty());
    // Drops the downloads of earlier rows, so the count of 1 checked below belongs to this fetch
    // alone.
    _server.resetRequestCounts();

    const tag_SELECTEDITEM given = recordFor(fileId);
    auto *fetcher = new GetFileThumb(given);
    QPointer<GetFileThumb> alive(fetcher);
    QSignalSpy started(fetcher, &GetFileThumb::startDownloadThumb);
    QSignalSpy finished(fetcher, &GetFileThumb::downloadFinished);
    // A circle's id is known only once the server has been asked, so the data row holds the
    // placeholder "{cid}" and it is resolved here.
    fetcher->requestThumb(circleIdGiven == QLatin1String("{cid}") ? cid : circleIdGiven);

    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
    QCOMPARE(started.size(), 1);
    const tag_SELECTEDITEM item = finished.first().first().value<tag_SELECTEDITEM>();
    // The picture has the size asked for in the query, 220x220; all other fields must equal those
    // of the given record.
    QCOMPARE(item.thumbnail.size(), QSize(220, 220));
    QCOMPARE(item.id, given.id);
    QCOMPARE(item.folderId, given.folderId);
    QCOMPARE(item.circleId, given.circleId);
    QCOMPARE(item.isDir, given.isDir);
    QCOMPARE(item.size, given.size);
    QCOMPARE(item.name, given.name);
    QCOMPARE(item.checksum, given.checksum);
    QCOMPARE(item.version, given.version);
    QCOMPARE(item.localDir, given.localDir);
    QCOMPARE(item.row, given.row);
    QCOMPARE(item.sharerId, given.sharerId);
    QCOMPARE(item.sharerName, given.sharerName);
    QCOMPARE(item.permissions, given.permissions);
    QCOMPARE(_server.requestCount(QStringLiteral("GET /pda/{uid}/fcommon/{rid}/download")), 1);
    // Delivered and gone: a receiver that vanished meanwhile leaves no fetcher behind.
    QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 15000);
}

void TestGetFileThumb::nonImageGivesNothingAndLeavesNothing()
{
    const QString fileId = entryId(QString(), QStringLiteral("-1"), QStringLiteral("欢迎使用书匣.txt"));
    QVERIFY(!fileId.isEmpty());

    auto *fetcher = new GetFileThumb(recordFor(fileId));
    QPointer<GetFileThumb> alive(fetcher);
    QSignalSpy started(fetcher, &GetFileThumb::startDownloadThumb);
    QSignalSpy finished(fetcher, &GetFileThumb::downloadFinished);
    fetcher->requestThumb(QStringLiteral("-1"));

    // Waiting for the fetcher to go makes the zero below final: no object is left that could still
    // emit downloadFinished. The start was announced all the same, since it precedes the answer.
    QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 15000);
    QCOMPARE(started.size(), 1);
    QCOMPARE(finished.size(), 0);
}

void TestGetFileThumb::cancelledFetchLeavesNothing()
{
    gAppSetServerHost(_wire.host());
    // A held reply keeps the request open at the server, so the cancel below meets a fetch that is
    // really under way and not one already finished.
    _wire.setDefaultResponse(CannedResponse::json("{\"result\":200}").held());
    auto *fetcher = new CancellableThumb(recordFor(QStringLiteral("i9")));
    QPointer<GetFileThumb> alive(fetcher);
    QSignalSpy finished(fetcher, &GetFileThumb::downloadFinished);
    fetcher->requestThumb(QStringLiteral("-1"));
    QTRY_COMPARE_WITH_TIMEOUT(_wire.heldCount(), 1, 15000);

    HTTPRequestQueue::sharedInstance()->cancelRequestsOfDelegate(fetcher->requestDelegate());
    QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 15000);
    QCOMPARE(finished.size(), 0);
    // Puts back an immediate reply for later users of _wire, then lets go of the reply still held.
    _wire.setDefaultResponse(CannedResponse::json("{\"result\":200}"));
    _wire.releaseAll();
}

QTEST_MAIN(TestGetFileThumb)
#include "tst_getfilethumb.moc"
