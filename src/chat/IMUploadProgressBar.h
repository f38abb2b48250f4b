#pragma once

#include "FileTransferTask.h"

#include <QProgressBar>

// The progress line of a chat upload row: moves on every 10th running report of the row's
// task (a file) or of any task of the row's folder upload.
class IMUploadProgressBar : public QProgressBar
{
    Q_OBJECT
    Q_PROPERTY(QString rowKey READ rowKey)
    Q_PROPERTY(QString sessionId READ sessionId)
public:
    explicit IMUploadProgressBar(QWidget *parent = nullptr);
    ~IMUploadProgressBar() override;

    // The row's key (a file task's id or a folder upload's pid) and the tasks' "sessionid".
    void setRow(const QString &rowKey, const QString &sessionId);
    QString rowKey() const { return _rowKey; }
    QString sessionId() const { return _sessionId; }

protected slots:
    void fileTransferring(const FileTransferTask &task);

private:
    void applyReport(const FileTransferTask &task);

    int _countdown = 10;
    QString _rowKey;
    QString _sessionId;
};
