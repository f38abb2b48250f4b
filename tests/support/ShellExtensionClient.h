#pragma once

#include <QByteArray>
#include <QLocalSocket>
#include <QString>
#include <QStringList>

// Plays a file-manager extension against the status and command sockets of the local
// services, byte for byte. The calls block: the services run on threads of their own, so the
// test thread may wait for them.
//
// Status request, 528 bytes, little-endian:
//   offset 0,   4 bytes: header (uint32; the service ignores it)
//   offset 4, 522 bytes: the full local path, 261 UTF-16 units, ended by the first zero unit
//   offset 526, 2 bytes: spare (0)
// reply: one byte (1, 2 or 3), or the connection closed without one.
//
// Command message: 4 bytes N (uint32 LE; 0 ends the connection), then N bytes:
//   +0 the command, +1 spare (0), +2 the item paths as UTF-16LE joined by "|", ended by a
//   zero unit. No reply.
class ShellExtensionClient
{
public:
    static constexpr int StatusFrameSize = 528;
    static constexpr int PathUnits = 261;
    // What readByte() and askStatus() return when no byte came.
    static constexpr int Closed = -1;   // the service closed the connection
    static constexpr int NoReply = -2;  // still open, nothing within the time

    explicit ShellExtensionClient(const QString &socketPath);
    ShellExtensionClient(const ShellExtensionClient &) = delete;
    ShellExtensionClient &operator=(const ShellExtensionClient &) = delete;

    bool open(int timeoutMs = 10000);
    bool isOpen() const;
    // True once the service has closed the connection (at once when it is closed already).
    bool waitForClosed(int timeoutMs = 10000);
    void close();

    // A path longer than 260 units is cut there. Without zeroTerminated every one of the 261
    // units is non-zero: the path is padded with "x".
    static QByteArray statusFrame(const QString &fullPath, quint32 header = 0, bool zeroTerminated = true);
    // Sends one status request and waits for its byte: 1, 2, 3, or Closed / NoReply.
    int askStatus(const QString &fullPath, quint32 header = 0, int timeoutMs = 10000);

    // The length word followed by the message; the zero unit is appended here.
    static QByteArray commandMessage(quint8 command, const QString &pathsText);
    static QByteArray commandMessage(quint8 command, const QStringList &itemPaths);
    // The length word alone with N = 0: the end of the connection.
    static QByteArray endOfConnection();

    // Raw bytes (cut frames, over-long lengths); false when not everything could be written.
    bool send(const QByteArray &bytes);
    // One byte 0..255, or Closed / NoReply.
    int readByte(int timeoutMs = 10000);

private:
    QString _socketPath;
    QLocalSocket _socket;
};
