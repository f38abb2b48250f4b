#pragma once

#include "FileTransferTask.h"

#include <QPointer>
#include <QPushButton>

class FileTransferTaskQueue;

// The chat page's upload-list button: relays the state changes of the open session's uploads
// (uploadFileFromChat) and paints only its icon and text, right-aligned, with the number of
// failed uploads in red before them while there are any. It carries the upload and failure
// counts the main window keeps. It follows the queue of the current login: the queue is taken
// again whenever the session manager finishes a login.
class IMUpLoadButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(int uploadCount READ uploadCount WRITE setUploadCount)
    Q_PROPERTY(QString sessionKey READ sessionKey WRITE setSessionKey)
    Q_PROPERTY(int failedCount READ failedCount WRITE setFailedCount)
public:
    explicit IMUpLoadButton(QWidget *parent = nullptr);
    ~IMUpLoadButton() override;

    int uploadCount() const { return _uploadCount; }
    void setUploadCount(int count) { _uploadCount = count; }
    int failedCount() const { return _failedCount; }
    void setFailedCount(int count);
    // "n个上传失败" while uploads failed, else empty; and the room it takes beside the text.
    QString failureText() const;
    int failureWidth() const;

    // The open session's key: only uploads tagged with it are relayed (an upload's "sessionid"
    // is the key, "|" and the batch time); an empty key relays every upload.
    QString sessionKey() const { return _sessionKey; }
    void setSessionKey(const QString &key);

public slots:
    // Leaves the queue followed so far and follows the current login's (direct connection).
    void followTaskQueue();

signals:
    void uploadFileFromChat(const FileTransferTask &task);

protected:
    void paintEvent(QPaintEvent *event) override;

protected slots:
    void fileTransferring(const FileTransferTask &task);

private:
    int _uploadCount = 0;
    int _failedCount = 0;
    QString _sessionKey;
    QPointer<FileTransferTaskQueue> _queue;
};
