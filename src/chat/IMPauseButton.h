#pragma once

#include "FileTransferTask.h"

#include <QPushButton>

// The pause/resume button of a chat upload row: remembers its task's last reported state and
// shows the matching icon (pause while waiting or running, start while paused or failed).
class IMPauseButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(QString rowKey READ rowKey WRITE setRowKey)
public:
    explicit IMPauseButton(int state, QWidget *parent = nullptr);
    ~IMPauseButton() override;

    // The state given at construction, then the last one reported for the row.
    int state() const { return _state; }

    // The row's key: a file task's id or a folder upload's pid. Matched whole, so any
    // character (a "," in a folder name too) may be part of it.
    QString rowKey() const { return _rowKey; }
    void setRowKey(const QString &key) { _rowKey = key; }

protected slots:
    void fileTransferring(const FileTransferTask &task);

private:
    int _state;
    QString _rowKey;
};
