#pragma once

#include <QByteArray>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// A stand-in server for one download that keeps nothing on disk: it answers the download
// question with a block address, and every ranged block request with as many zero bytes
// as the range asks for, named in "Content-Ranges" as the server names them. A file of any
// size costs it nothing. One request per connection, on 127.0.0.1.
class BlockSource : public QObject
{
    Q_OBJECT
public:
    explicit BlockSource(qint64 fileSize, QObject *parent = nullptr);

    bool listen();
    QString host() const;
    int blocksServed() const { return _blocksServed; }

private:
    void accept();
    void readFrom(QTcpSocket *socket);
    void answerQuestion(QTcpSocket *socket);
    void answerBlock(QTcpSocket *socket, const QByteArray &range);

    QTcpServer _server;
    qint64 _fileSize;
    QByteArray _zeros;
    int _blocksServed = 0;
};
