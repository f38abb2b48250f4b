/*
 * Builds the raw messages of the status and command protocols and exchanges them over one local
 * socket with blocking calls. The static builders only make bytes, so a test can alter or cut them
 * before send(); askStatus() joins statusFrame(), send() and readByte() into one exchange. open()
 * must have succeeded before anything is sent.
 */
#include "ShellExtensionClient.h"

#include <QDeadlineTimer>
#include <QtEndian>

namespace {

QByteArray littleEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// Writes each unit low byte first whatever the host's byte order; "a" becomes 61 00.
QByteArray utf16le(const QString &text)
{
    QByteArray bytes(text.size() * 2, '\0');
    for (int i = 0; i < text.size(); ++i)
        qToLittleEndian(text.at(i).unicode(), bytes.data() + 2 * i);
    return bytes;
}

} // namespace

ShellExtensionClient::ShellExtensionClient(const QString &socketPath)
    : _socketPath(socketPath)
{
}

bool ShellExtensionClient::open(int timeoutMs)
{
    _socket.connectToServer(_socketPath);
    return _socket.waitForConnected(timeoutMs);
}

bool ShellExtensionClient::isOpen() const
{
    return _socket.state() == QLocalSocket::ConnectedState;
}

bool ShellExtensionClient::waitForClosed(int timeoutMs)
{
    if (_socket.state() == QLocalSocket::UnconnectedState)
        return true;
    _socket.waitForDisconnected(timeoutMs);
    return _socket.state() == QLocalSocket::UnconnectedState;
}

void ShellExtensionClient::close()
{
    _socket.abort();
}

// Cutting at 260 units leaves at least one zero unit in the field. A path of 10 units fills 4 + 20
// = 24 bytes, and 504 zeros complete the 528; an unterminated one fills 4 + 522 = 526, leaving
// just the spare unit.
QByteArray ShellExtensionClient::statusFrame(const QString &fullPath, quint32 header, bool zeroTerminated)
{
    QString units = fullPath.left(zeroTerminated ? PathUnits - 1 : PathUnits);
    if (!zeroTerminated)
        units = units.leftJustified(PathUnits, QLatin1Char('x'));
    QByteArray frame = littleEndian32(header) + utf16le(units);
    // The rest of the path field is zero, and so is the spare unit at the end.
    frame.append(StatusFrameSize - frame.size(), '\0');
    return frame;
}

int ShellExtensionClient::askStatus(const QString &fullPath, quint32 header, int timeoutMs)
{
    if (!send(statusFrame(fullPath, header)))
        return isOpen() ? NoReply : Closed;
    return readByte(timeoutMs);
}

// The length counts the command, the spare byte, the text and the closing zero unit, but not
// itself: for "a|b" it is 2 + 6 + 2 = 10.
QByteArray ShellExtensionClient::commandMessage(quint8 command, const QString &pathsText)
{
    QByteArray body;
    body.append(char(command)).append('\0');
    body.append(utf16le(pathsText)).append(2, '\0');
    return littleEndian32(quint32(body.size())) + body;
}

QByteArray ShellExtensionClient::commandMessage(quint8 command, const QStringList &itemPaths)
{
    return commandMessage(command, itemPaths.join(QLatin1Char('|')));
}

QByteArray ShellExtensionClient::endOfConnection()
{
    return littleEndian32(0);
}

bool ShellExtensionClient::send(const QByteArray &bytes)
{
    if (!isOpen() || _socket.write(bytes) != bytes.size())
        return false;
    // write() only queues the bytes; the loop returns once they have left the socket's buffer. The
    // 10 s apply to each wait, not to the whole message.
    while (_socket.bytesToWrite() > 0) {
        if (!_socket.waitForBytesWritten(10000))
            return false;
    }
    return true;
}

// Buffered bytes are looked at before the state, so a reply followed at once by a close is still
// returned. The deadline spans all the waits together.
int ShellExtensionClient::readByte(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (_socket.bytesAvailable() < 1) {
        if (_socket.state() != QLocalSocket::ConnectedState)
            return Closed;
        if (!_socket.waitForReadyRead(int(deadline.remainingTime())) && _socket.bytesAvailable() < 1)
            return _socket.state() == QLocalSocket::ConnectedState ? NoReply : Closed;
    }
    char byte = 0;
    _socket.getChar(&byte);
    return quint8(byte);
}
