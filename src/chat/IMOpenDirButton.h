#pragma once

#include "FileTransferTask.h"

#include <QPointer>
#include <QPushButton>
#include <QStringList>

// "打开所在文件夹" of an attachment card: hidden until a download of the attachment finished,
// then shows the downloaded file, or the downloaded top folder, in the file manager.
class FileTransferTaskQueue;

class IMOpenDirButton : public QPushButton
{
    Q_OBJECT
public:
    IMOpenDirButton(const QStringList &info, const QString &path, QWidget *parent = nullptr);
    ~IMOpenDirButton() override;

    // The folder the user chose for the download (a folder download lands in it under its name).
    void setDownloadDir(const QString &dir);
    // Follows the queue's finished downloads until one of the attachment's ends (connected once).
    void watchDownloads(FileTransferTaskQueue *queue);
    // What the file manager is asked to show.
    QString path() const { return _path; }

protected slots:
    void openFileDir();
    void fileDownloadFinished(const FileTransferTask &task);

private:
    QString _path;
    QString _downloadDir;
    QStringList _info;
    QPointer<FileTransferTaskQueue> _queue;
};
