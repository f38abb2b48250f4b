/*
 * Checks the bytes a test client builds for its requests, and how its read call tells an answer,
 * silence and a closed connection apart. The layout checks are table-driven: Qt Test runs the
 * matching _data function first and then the test once per row, so column names and types must
 * agree with the QFETCH lines. The last test talks to a small server on a second thread, which is
 * started and stopped through blocking queued calls.
 */
#include "ShellExtensionClient.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

// A service on a thread of its own, like the real ones: per received byte "b" it answers 2,
// "c" closes the connection, anything else gets no answer.
class ByteResponder : public QObject
{
    Q_OBJECT
public slots:
    bool listen(const QString &path)
    {
        // Created here and not in a constructor, so that the server belongs to the thread that
        // runs this slot and gets its events there.
        _server = std::make_unique<QLocalServer>();
        connect(_server.get(), &QLocalServer::newConnection, this, &ByteResponder::accept);
        return _server->listen(path);
    }
    // Has to run on the server's own thread. Accepted sockets are children of the server, so they
    // are destroyed with it.
    void stop() { _server.reset(); }

private:
    void accept()
    {
        // One signal may find several connections waiting, so the queue is emptied.
        while (QLocalSocket *socket = _server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                const QByteArray received = socket->readAll();
                // Bytes sent separately can arrive in one read, so each is handled by itself.
                for (const char byte : received) {
                    if (byte == 'b')
                        socket->write("\x02", 1);
                    else if (byte == 'c')
                        socket->disconnectFromServer();
                }
            });
        }
    }
    std::unique_ptr<QLocalServer> _server;
};

// The tests' file-manager extension must build its frames byte for byte, or every socket
// test built on it proves nothing.
class TestShellExtensionClient : public QObject
{
    Q_OBJECT

private slots:
    void statusFrameLayout_data();
    void statusFrameLayout();
    void commandMessageLayout_data();
    void commandMessageLayout();
    void readByteTellsAnswerSilenceAndClose();
};

void TestShellExtensionClient::statusFrameLayout_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<quint32>("header");
    QTest::addColumn<bool>("terminated");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("bytes"); // hex, found at offset
    QTest::newRow("header little-endian") << QStringLiteral("/a") << 0x01020304u << true << 0 << QByteArray("04030201");
    QTest::newRow("path as UTF-16LE, then a zero unit") << QStringLiteral("/a") << 0u << true << 4 << QByteArray("2f0061000000");
    QTest::newRow("CJK unit") << QStringLiteral("/文") << 0u << true << 4 << QByteArray("2f0087650000");
    // U+1F600 is the pair D83D DE00, stored low byte first as 3d d8 00 de.
    QTest::newRow("surrogate pair") << QStringLiteral("😀") << 0u << true << 4 << QByteArray("3dd800de0000");
    QTest::newRow("spare unit is zero") << QStringLiteral("/a") << 0xFFFFFFFFu << true << 526 << QByteArray("0000");
    // Offset 522 is unit 259, the last one kept; the zero in unit 260 ends the path.
    QTest::newRow("long path cut at 260 units and ended")
        << QString(300, QLatin1Char('a')) << 0u << true << 4 + 2 * 259 << QByteArray("61000000");
    QTest::newRow("unterminated path padded to 261 units")
        << QStringLiteral("/a") << 0u << false << 4 << QByteArray("2f0061007800");
    // Offset 524 is unit 260, the last of the field. The filler is "x" (0x78).
    QTest::newRow("unterminated path fills the last unit") << QStringLiteral("/a") << 0u << false << 524 << QByteArray("78000000");
}

void TestShellExtensionClient::statusFrameLayout()
{
    QFETCH(QString, path);
    QFETCH(quint32, header);
    QFETCH(bool, terminated);
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    const QByteArray frame = ShellExtensionClient::statusFrame(path, header, terminated);
    QCOMPARE(frame.size(), 528);
    // Two hex digits stand for one byte, hence half the size.
    QCOMPARE(frame.mid(offset, bytes.size() / 2).toHex(), bytes);
    // The path field (261 units from offset 4) holds a zero unit exactly when asked to.
    bool zeroUnit = false;
    // Both bytes of a unit must be zero: "a" is 61 00, so a single zero byte proves nothing.
    for (int unit = 0; unit < 261; ++unit)
        zeroUnit = zeroUnit || (frame.at(4 + 2 * unit) == 0 && frame.at(5 + 2 * unit) == 0);
    QCOMPARE(zeroUnit, terminated);
}

void TestShellExtensionClient::commandMessageLayout_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("hex");
    // The length leaves out its own four bytes: 2 for the command, 4 + 2 + 4 for the text and 2
    // for the final zero make 14, or 0e.
    QTest::newRow("two paths joined by a bar")
        << ShellExtensionClient::commandMessage(0, QStringList{QStringLiteral("\\a"), QStringLiteral("\\b")})
        << QByteArray("0e000000" "0000" "5c006100" "7c00" "5c006200" "0000");
    QTest::newRow("text as given, trailing bar kept")
        << ShellExtensionClient::commandMessage(2, QStringLiteral("\\文|"))
        << QByteArray("0a000000" "0200" "5c008765" "7c00" "0000");
    QTest::newRow("no paths") << ShellExtensionClient::commandMessage(7, QStringList{})
                              << QByteArray("04000000" "0700" "0000");
    // Sign extension of the byte would give ffff here.
    QTest::newRow("command byte is unsigned") << ShellExtensionClient::commandMessage(255, QString())
                                              << QByteArray("04000000" "ff00" "0000");
    QTest::newRow("end of connection") << ShellExtensionClient::endOfConnection() << QByteArray("00000000");
}

void TestShellExtensionClient::commandMessageLayout()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, hex);
    QCOMPARE(message.toHex(), hex);
}

// Socket tests rely on "closed without a byte" never being mistaken for a slow service.
void TestShellExtensionClient::readByteTellsAnswerSilenceAndClose()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s"));
    QThread thread;
    ByteResponder responder;
    responder.moveToThread(&thread);
    thread.start();
    // Ends the service's thread also when a check below fails.
    const auto stop = qScopeGuard([&] {
        // Must come before quit(): a blocking queued call waits for the other thread's event loop
        // to run it.
        QMetaObject::invokeMethod(&responder, "stop", Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    });
    bool listening = false;
    // The blocking call returns after the slot has run, so the result is set before it is checked.
    QVERIFY(QMetaObject::invokeMethod(&responder, "listen", Qt::BlockingQueuedConnection,
                                      Q_RETURN_ARG(bool, listening), Q_ARG(QString, path)));
    QVERIFY(listening);

    ShellExtensionClient client(path);
    QVERIFY(client.open());
    QVERIFY(client.send("b"));
    QCOMPARE(client.readByte(), 2);
    QVERIFY(client.send("n"));
    // "n" gets no answer, so this read has to run into its time limit while the connection stays
    // open.
    QCOMPARE(client.readByte(300), int(ShellExtensionClient::NoReply));
    QVERIFY(client.isOpen());
    QVERIFY(client.send("c"));
    QCOMPARE(client.readByte(), int(ShellExtensionClient::Closed));
    QVERIFY(client.waitForClosed());
    QVERIFY(!client.send("b"));
}

QTEST_GUILESS_MAIN(TestShellExtensionClient)
#include "tst_shellextensionclient.moc"
