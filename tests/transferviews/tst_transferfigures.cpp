#include "TransferFigures.h"

#include <QtTest>

// The progress, speed text and speed sample every transfer and sync list shows.
class TestTransferFigures : public QObject
{
    Q_OBJECT

private slots:
    void progress_data();
    void progress();
    void progressOfUploadRows_data();
    void progressOfUploadRows();
    void speedText_data();
    void speedText();
    void speedSample_data();
    void speedSample();
};

void TestTransferFigures::progress_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("transferred");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("empty file") << qint64(0) << qint64(0) << QVariant(0);
    QTest::newRow("empty file, bytes reported") << qint64(0) << qint64(5) << QVariant(0);
    // Up to 100 bytes the percent is a truncated integer.
    QTest::newRow("50 B, 25 done") << qint64(50) << qint64(25) << QVariant(qint64(50));
    QTest::newRow("3 B, 1 done") << qint64(3) << qint64(1) << QVariant(qint64(33));
    QTest::newRow("100 B, all done") << qint64(100) << qint64(100) << QVariant(qint64(100));
    // Above 100 bytes a real number: 999 of 1000 is not yet full.
    QTest::newRow("1000 B, 999 done") << qint64(1000) << qint64(999) << QVariant(99.9);
    QTest::newRow("1000 B, all done") << qint64(1000) << qint64(1000) << QVariant(100.0);
    QTest::newRow("above size, large") << qint64(1000) << qint64(1500) << QVariant(100);
    QTest::newRow("above size, small") << qint64(50) << qint64(80) << QVariant(100);
    QTest::newRow("above size by a hair") << qint64(100000) << qint64(100001) << QVariant(100);
}

void TestTransferFigures::progress()
{
    QFETCH(qint64, size);
    QFETCH(qint64, transferred);
    QFETCH(QVariant, expected);
    const QVariant value = gAppTransferProgress(size, transferred);
    // The kind matters: a bar shows an integer as it is and rounds a real.
    QCOMPARE(value.userType() == QMetaType::Double, expected.userType() == QMetaType::Double);
    if (expected.userType() == QMetaType::Double)
        QCOMPARE(value.toDouble(), expected.toDouble());
    else
        QCOMPARE(value.toLongLong(), expected.toLongLong());
}

// The chat's upload rows show an empty file as sent; the rest of the rule is the lists'.
void TestTransferFigures::progressOfUploadRows_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("transferred");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("empty file") << qint64(0) << qint64(0) << QVariant(100);
    QTest::newRow("100 B, 50 done") << qint64(100) << qint64(50) << QVariant(qint64(50));
}

void TestTransferFigures::progressOfUploadRows()
{
    QFETCH(qint64, size);
    QFETCH(qint64, transferred);
    QFETCH(QVariant, expected);
    QCOMPARE(gAppTransferProgress(size, transferred, EmptyTransferProgress::Full).toLongLong(),
             expected.toLongLong());
}

void TestTransferFigures::speedText_data()
{
    QTest::addColumn<quint32>("speed");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing yet") << 0u << "0B/s";
    QTest::newRow("below a kilobyte") << 1023u << "1023B/s";
    QTest::newRow("one kilobyte") << 1024u << "1KB/s";
    QTest::newRow("just above") << 1025u << "1KB/s";
    QTest::newRow("megabytes") << quint32(3 * 1048576 / 2) << "1.5MB/s";
    QTest::newRow("largest") << quint32(0xffffffff) << "4GB/s";
}

void TestTransferFigures::speedText()
{
    QFETCH(quint32, speed);
    QFETCH(QString, text);
    QCOMPARE(gAppTransferSpeedText(speed), text);
}

void TestTransferFigures::speedSample_data()
{
    QTest::addColumn<qint64>("oldTransferred");
    QTest::addColumn<quint32>("oldSpeed");
    QTest::addColumn<quint32>("oldTime");
    QTest::addColumn<qint64>("transferred");
    QTest::addColumn<quint32>("now");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<quint32>("speed");
    QTest::newRow("same second") << qint64(1000) << 0u << 500u << qint64(3000) << 500u << false << 0u;
    QTest::newRow("no new bytes") << qint64(1000) << 40u << 500u << qint64(1000) << 501u << false << 40u;
    QTest::newRow("fewer bytes") << qint64(1000) << 40u << 500u << qint64(900) << 501u << false << 40u;
    QTest::newRow("first sample") << qint64(1000) << 0u << 500u << qint64(3000) << 501u << true << 1000u;
    QTest::newRow("averages the last speed") << qint64(3000) << 1000u << 501u << qint64(6000) << 502u << true
                                             << 2000u;
    // Several seconds without a sample count as one: the figure is bytes per sample.
    QTest::newRow("late sample") << qint64(0) << 0u << 500u << qint64(4000) << 504u << true << 2000u;
    // Large files count on the low 32 bits; the sum wraps before it halves.
    QTest::newRow("above 4 GiB") << qint64(0x100000000LL) << 0u << 1u << qint64(0x100000000LL + 600) << 2u << true
                                 << 300u;
    QTest::newRow("sum wraps") << qint64(0) << 0xfffffffeu << 1u << qint64(4) << 2u << true << 1u;
}

void TestTransferFigures::speedSample()
{
    QFETCH(qint64, oldTransferred);
    QFETCH(quint32, oldSpeed);
    QFETCH(quint32, oldTime);
    QFETCH(qint64, transferred);
    QFETCH(quint32, now);
    QFETCH(bool, taken);
    QFETCH(quint32, speed);
    TransferSpeedSample sample{oldTransferred, oldSpeed, oldTime};
    QCOMPARE(gAppTakeSpeedSample(sample, transferred, now), taken);
    QCOMPARE(sample.speed, speed);
    // A sample moves the row on; a refused one leaves it exactly as it was.
    QCOMPARE(sample.transferred, taken ? transferred : oldTransferred);
    QCOMPARE(sample.time, taken ? now : oldTime);
}

QTEST_GUILESS_MAIN(TestTransferFigures)
#include "tst_transferfigures.moc"
