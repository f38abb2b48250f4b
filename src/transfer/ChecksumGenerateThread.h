#pragma once

#include <QString>
#include <QThread>

// Computes the MD5 of a finished download's staging file off the GUI thread; deletes
// itself when done. The result crosses back through the queued signal.
class ChecksumGenerateThread : public QThread
{
    Q_OBJECT
public:
    explicit ChecksumGenerateThread(const QString &path);

signals:
    void checksum(const QString &md5);

protected:
    void run() override;

private:
    const QString _path;
};
