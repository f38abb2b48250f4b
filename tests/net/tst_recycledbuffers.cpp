// Block bodies taken again: never while anyone still holds them.

#include "RecycledBuffers.h"

#include <QtTest>

class TestRecycledBuffers : public QObject
{
    Q_OBJECT
private slots:
    void heldBufferIsNeverTakenAgain();
    void letGoBufferIsTakenAgainEmpty();
    void tooSmallBufferMakesRoomForANewOne();
    void keepsAtMostItsNumber();
};

namespace {

constexpr int kBlock = 2 * 1024 * 1024;

// QByteArray shares its data implicitly: where the pool has kept the buffer, the returned array
// and the pool's copy point at one block, so the data pointer of the result tells the tests which
// block a later take() gives out.
QByteArray filled(RecycledBuffers &buffers, char byte, int bytes = kBlock)
{
    QByteArray buffer = buffers.take(bytes);
    buffer.append(QByteArray(bytes, byte));
    buffers.keep(buffer);
    return buffer;
}

} // namespace

void TestRecycledBuffers::heldBufferIsNeverTakenAgain()
{
    RecycledBuffers buffers(4);
    const QByteArray handedOut = filled(buffers, 'a');
    const char *const bytes = handedOut.constData();

    QByteArray next = buffers.take(kBlock);
    next.append(QByteArray(kBlock, 'b'));
    QVERIFY(next.constData() != bytes);
    // What the holder reads is still its own block.
    QCOMPARE(handedOut, QByteArray(kBlock, 'a'));
}

void TestRecycledBuffers::letGoBufferIsTakenAgainEmpty()
{
    RecycledBuffers buffers(4);
    // Only the address outlives the inner scope, which ends the last holder outside the pool; it
    // is compared below and not read through.
    const char *bytes = nullptr;
    {
        const QByteArray handedOut = filled(buffers, 'a');
        bytes = handedOut.constData();
    }
    const QByteArray again = buffers.take(kBlock);
    QCOMPARE(again.constData(), bytes);
    QVERIFY(again.isEmpty());
    QVERIFY(again.capacity() >= kBlock);
}

void TestRecycledBuffers::tooSmallBufferMakesRoomForANewOne()
{
    RecycledBuffers buffers(4);
    // The result is dropped at once, so the pool is left with an unheld 1024-byte buffer when 2
    // MiB are asked for.
    filled(buffers, 'a', 1024);
    const QByteArray larger = buffers.take(kBlock);
    QVERIFY(larger.capacity() >= kBlock);
    QVERIFY(larger.isEmpty());
}

void TestRecycledBuffers::keepsAtMostItsNumber()
{
    // With room for one, keep() has to turn 'b' away; taking again once both holders are gone must
    // therefore give the address of 'a'.
    RecycledBuffers buffers(1);
    const char *first = nullptr;
    {
        const QByteArray one = filled(buffers, 'a');
        const QByteArray two = filled(buffers, 'b');
        first = one.constData();
    }
    // Only the first was kept; the second went back to the system with its last holder.
    const QByteArray again = buffers.take(kBlock);
    QCOMPARE(again.constData(), first);
}

QTEST_MAIN(TestRecycledBuffers)
#include "tst_recycledbuffers.moc"
