/*
 * Checks when the HTTP cache gives an answer and when it stays silent, for files on disk and for
 * pixmaps in memory. The file tests bypass the cache's own storing: writeEntry() puts a file
 * straight into the cache directory and sets its modification time, so that an entry can have an
 * exact age. The pixmap tests go through storePixmap() and then ask whether the picture was kept.
 */
#include "AppPaths.h"
#include "HTTPCache.h"
#include "NetTestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QtTest>

// Every test but the last works on the shared cache, so cleanup() has to reset its clock and
// pixmap bound after each row.
class TestHttpCache : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void ageBoundary_data();
    void ageBoundary();
    void emptyFileGivesNoAnswer();
    void pixmapRule_data();
    void pixmapRule();
    void pixmapsLeastRecentlyUsedOut();

private:
    void writeEntry(const QString &key, const QByteArray &bytes, qint64 ageSeconds,
                    const QDateTime &now = QDateTime::currentDateTime());

    NetTestEnvironment _environment;
};

void TestHttpCache::initTestCase()
{
    const QString expected = gAppCachesDir() + QDir::separator() + QStringLiteral("vek");
    QCOMPARE(HTTPCache::sharedInstance()->cacheDir(), expected);
    QVERIFY(QFileInfo(expected + QStringLiteral("/etag")).isDir());
}

void TestHttpCache::cleanup()
{
    HTTPCache::sharedInstance()->setClock(HTTPCache::Clock());
    HTTPCache::sharedInstance()->setPixmapCachePixels(HTTPCache::PixmapCachePixels);
}

// A failed QVERIFY here leaves only this helper, not the calling test, which goes on to its own
// checks.
void TestHttpCache::writeEntry(const QString &key, const QByteArray &bytes, qint64 ageSeconds, const QDateTime &now)
{
    QFile file(HTTPCache::sharedInstance()->cacheDir() + QLatin1Char('/') + key);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    QVERIFY(file.flush()); // a later flush would stamp the time again
    QVERIFY(file.setFileTime(now.addSecs(-ageSeconds), QFileDevice::FileModificationTime));
}

// The limit is 7 * 24 * 3600 = 604800 seconds and is inclusive: an entry of exactly that age still
// answers, one second more does not.
void TestHttpCache::ageBoundary_data()
{
    QTest::addColumn<qint64>("age");
    QTest::addColumn<bool>("answered");
    QTest::newRow("fresh") << qint64(0) << true;
    QTest::newRow("exactly 7 days") << qint64(604800) << true;
    QTest::newRow("7 days and a second") << qint64(604801) << false;
}

void TestHttpCache::ageBoundary()
{
    QFETCH(qint64, age);
    QFETCH(bool, answered);
    const QString key = HTTPCache::keyForUrl(QStringLiteral("http://h/age/%1").arg(age));
    // The cache measures against the same whole second the entry was aged from, so a second
    // ticking over during the test cannot move a row across the boundary.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
    const QSharedPointer<HTTPCache> cache = HTTPCache::sharedInstance();
    cache->setClock([now] { return now; });
    writeEntry(key, "cached", age, now);

    // Must stay invalid when the entry is too old, so the caller gets no date without data.
    QDateTime modified;
    const QByteArray bytes = cache->data(key, 604800, &modified);
    QCOMPARE(cache->isValid(key, 604800), answered);
    QCOMPARE(bytes, answered ? QByteArray("cached") : QByteArray());
    QCOMPARE(modified.isValid(), answered);
}

void TestHttpCache::emptyFileGivesNoAnswer()
{
    const QString key = HTTPCache::keyForUrl(QStringLiteral("http://h/empty"));
    // Age 0 rules out expiry as the cause of the empty result.
    writeEntry(key, QByteArray(), 0);
    QVERIFY(HTTPCache::sharedInstance()->data(key, 604800, nullptr).isEmpty());
}

// 1024 x 800 = 819200 pixels is the first size here to be refused, while 1024 x 799 = 818176 is
// kept. Forcing lifts that limit but does not make a null pixmap storable.
void TestHttpCache::pixmapRule_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("force");
    QTest::addColumn<bool>("kept");
    QTest::newRow("1024 x 799") << QSize(1024, 799) << false << true;
    QTest::newRow("1024 x 800") << QSize(1024, 800) << false << false;
    QTest::newRow("1024 x 800 forced") << QSize(1024, 800) << true << true;
    QTest::newRow("null pixmap") << QSize() << true << false;
}

void TestHttpCache::pixmapRule()
{
    QFETCH(QSize, size);
    QFETCH(bool, force);
    // The row name is part of the URL, so the forced and the unforced 1024 x 800 rows do not see
    // each other's picture.
    const QString url = QStringLiteral("http://h/%1/%2x%3").arg(QTest::currentDataTag()).arg(size.width()).arg(size.height());
    QPixmap pixmap = size.isValid() ? QPixmap(size) : QPixmap();
    HTTPCache::sharedInstance()->storePixmap(pixmap, url, force);
    QTEST(HTTPCache::sharedInstance()->hasPixmap(url), "kept");
}

void TestHttpCache::pixmapsLeastRecentlyUsedOut()
{
    HTTPCache cache;
    // Room for exactly three pictures of 100 x 100, so the fourth must push one out.
    cache.setPixmapCachePixels(3 * 100 * 100);
    const auto url = [](char name) { return QStringLiteral("http://h/lru/%1").arg(QLatin1Char(name)); };
    for (char name : {'a', 'b', 'c'})
        cache.storePixmap(QPixmap(100, 100), url(name), false);
    QVERIFY(!cache.pixmap(url('a')).isNull()); // a is used again; b is now the oldest
    cache.storePixmap(QPixmap(100, 100), url('d'), false);
    QVERIFY(!cache.hasPixmap(url('b')));
    for (char name : {'a', 'c', 'd'})
        QVERIFY2(cache.hasPixmap(url(name)), qPrintable(url(name)));

    // One larger than the whole bound is not kept, and takes nothing out.
    cache.storePixmap(QPixmap(200, 200), url('e'), true);
    QVERIFY(!cache.hasPixmap(url('e')));
    QVERIFY(cache.hasPixmap(url('a')));
}

// QPixmap needs a GUI application object, which this main provides.
QTEST_MAIN(TestHttpCache)
#include "tst_httpcache.moc"
