/*
 * Checks the helpers that format sizes, decode percent-encoded values, order records by name or
 * creation time, build photo addresses and supply default pictures. The tests call the helpers
 * directly; fileSize() and sortByName() run once for each row of their _data methods. The only
 * shared state is the session user, whose id is set before the first test and shows up in the
 * photo addresses.
 */
#include "AppPaths.h"
#include "FormatHelpers.h"
#include "TestCurrentUser.h"

#include <QtTest>
#include <algorithm>

class TestFormatHelpers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void fileSize_data();
    void fileSize();
    void percentDecodeNested();
    void sortByName_data();
    void sortByName();
    void sortByNameIgnoresCase();
    void sortByCreateTime();
    void photoUrl();
    void defaultPixmapsAreBuiltIn();

private:
    TestCurrentUser _session;
};

void TestFormatHelpers::initTestCase()
{
    // Becomes the path segment in "/pda/1001/photo/download", which photoUrl() expects.
    _session.user().setUid(QStringLiteral("1001"));
}

void TestFormatHelpers::fileSize_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<QString>("text");
    // 1024 * 1024 * 1024, held in 64 bits because G * 10 below is 10737418240, too large for a
    // 32-bit int.
    const qint64 G = 1073741824;
    QTest::newRow("negative") << qint64(-1) << false << "0B";
    QTest::newRow("zero") << qint64(0) << false << "0B";
    QTest::newRow("1023") << qint64(1023) << false << "1023B";
    QTest::newRow("1K") << qint64(1024) << false << "1K";
    // 2047 / 1024 is almost 2, yet the text is "1K": kilobytes lose their fraction, while
    // megabytes keep it, as 1572864 / 1048576 = 1.5 gives "1.5M".
    QTest::newRow("2047 drops the remainder") << qint64(2047) << false << "1K";
    QTest::newRow("1M") << qint64(1048576) << false << "1M";
    QTest::newRow("1.5M") << qint64(1572864) << false << "1.5M";
    QTest::newRow("1.25M keeps two decimals") << qint64(1310720) << false << "1.25M";
    QTest::newRow("1G") << G << false << "1G";
    QTest::newRow("1G whole") << G << true << "1G";
    QTest::newRow("1.5G") << G * 3 / 2 << false << "1.5G";
    // With whole set the fraction is cut, not rounded: 1.5 becomes "1G", not "2G".
    QTest::newRow("1.5G whole") << G * 3 / 2 << true << "1G";
    QTest::newRow("10G") << G * 10 << false << "10G";
}

void TestFormatHelpers::fileSize()
{
    QFETCH(qint64, bytes);
    QFETCH(bool, whole);
    QTEST(gAppFormatFileSize(bytes, whole, 2), "text");
}

void TestFormatHelpers::percentDecodeNested()
{
    const QString company = QString::fromUtf8("书匣科技");
    // Percent-encoding works on the UTF-8 bytes and leaves pure ASCII, so fromLatin1() loses
    // nothing; the first character becomes "%E4%B9%A6".
    const QString encoded = QString::fromLatin1(company.toUtf8().toPercentEncoding());
    // Strings sit at two depths, in the map and in a list inside it, so the decoder must descend
    // through both kinds of container. The number and the flag must come through unchanged.
    const QVariantMap entry{{QStringLiteral("name"), encoded},
                            {QStringLiteral("id"), qlonglong(42)},
                            {QStringLiteral("locked"), true},
                            {QStringLiteral("tags"), QVariantList{encoded, QStringLiteral("a%20b")}}};
    const QVariant decoded = gAppPercentDecodeVariant(QVariantList{entry});

    const QVariantMap first = decoded.toList().value(0).toMap();
    QCOMPARE(first.value(QStringLiteral("name")).toString(), company);
    QCOMPARE(first.value(QStringLiteral("id")), QVariant(qlonglong(42)));
    QCOMPARE(first.value(QStringLiteral("locked")), QVariant(true));
    QCOMPARE(first.value(QStringLiteral("tags")).toList(), (QVariantList{company, QStringLiteral("a b")}));
}

// Wraps a name in the record shape that gAppLessByName() compares.
static QVariant named(const QString &name)
{
    return QVariantMap{{QStringLiteral("name"), name}};
}

void TestFormatHelpers::sortByName_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("sorted");
    QTest::newRow("empty first") << QStringList{"b", "", "a"} << QStringList{"", "a", "b"};
    // GBK orders these by pinyin: an (安), bei (北), zhong (中).
    QTest::newRow("GBK order") << QStringList{QString::fromUtf8("中"), QString::fromUtf8("安"), QString::fromUtf8("北")}
                               << QStringList{QString::fromUtf8("安"), QString::fromUtf8("北"), QString::fromUtf8("中")};
    // In GBK an ASCII letter is one byte below 0x80 and a Chinese character starts with a byte
    // above it, so "zeta" comes first.
    QTest::newRow("latin before chinese") << QStringList{QString::fromUtf8("安"), "zeta"}
                                          << QStringList{"zeta", QString::fromUtf8("安")};
}

void TestFormatHelpers::sortByName()
{
    QFETCH(QStringList, names);
    QVariantList records;
    for (const QString &name : names)
        records << named(name);
    // The comparison must be a strict ordering for this to be valid; names that compare equal keep
    // their input order.
    std::stable_sort(records.begin(), records.end(), gAppLessByName);
    QStringList result;
    for (const QVariant &record : records)
        result << record.toMap().value(QStringLiteral("name")).toString();
    QTEST(result, "sorted");
}

void TestFormatHelpers::sortByNameIgnoresCase()
{
    // Names count as equal when neither is less than the other, so both directions are checked.
    QVERIFY(!gAppLessByName(named(QStringLiteral("Report")), named(QStringLiteral("report"))));
    QVERIFY(!gAppLessByName(named(QStringLiteral("report")), named(QStringLiteral("Report"))));
    // By character code "B" (66) comes before "a" (97); this holds only if case is ignored.
    QVERIFY(gAppLessByName(named(QStringLiteral("alpha")), named(QStringLiteral("Beta"))));
}

void TestFormatHelpers::sortByCreateTime()
{
    const QVariant older = QVariantMap{{QStringLiteral("create_time"), QStringLiteral("2026-01-02 10:00:00")}};
    const QVariant newer = QVariantMap{{QStringLiteral("create_time"), QStringLiteral("2026-11-02 10:00:00")}};
    QVERIFY(gAppLessByCreateTime(older, newer));
    QVERIFY(!gAppLessByCreateTime(newer, older));
    // A record without a create_time sorts before one that has it.
    QVERIFY(gAppLessByCreateTime(QVariantMap(), older));
}

void TestFormatHelpers::photoUrl()
{
    // With the last argument true, an empty fourth argument gives a null string instead of an
    // address; with false the address is built without "p". The 30 appears in none of the expected
    // addresses.
    QVERIFY(gAppPhotoUrl(1, QStringLiteral("42"), 30, QString(), true).isNull());
    QCOMPARE(gAppPhotoUrl(1, QStringLiteral("42"), 30, QString(), false),
             QStringLiteral("/pda/1001/photo/download?type=1&obj_id=42"));
    QCOMPARE(gAppPhotoUrl(2, QStringLiteral("7"), 30, QStringLiteral("1700000000"), true),
             QStringLiteral("/pda/1001/photo/download?type=2&obj_id=7&p=1700000000"));
    // An id from a reply cannot add parameters of its own.
    QCOMPARE(gAppPhotoUrl(1, QStringLiteral("1&type=9"), 30, QString(), false),
             QStringLiteral("/pda/1001/photo/download?type=1&obj_id=1%26type%3D9"));
}

// A QPixmap is null when its image could not be loaded, so this fails if a built-in picture cannot
// be found.
void TestFormatHelpers::defaultPixmapsAreBuiltIn()
{
    QVERIFY(!gAppDefaultUserPixmap().isNull());
    QVERIFY(!gAppDefaultCompanyPixmap().isNull());
    QVERIFY(!gAppDefaultGroupPixmap().isNull());
}

// QPixmap needs a GUI application object, which this macro creates before the tests run.
QTEST_MAIN(TestFormatHelpers)
#include "tst_formathelpers.moc"
