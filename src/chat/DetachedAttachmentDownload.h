#pragma once

#include "AbstractHTTPRequestItemModel.h"
#include "BaseError.h"
#include "FileTransferTask.h"

#include <QObject>
#include <QSet>
#include <QStringList>

class DirsAndFilesTransferDown;
class FileRevisionModel;
class FileTransferTaskQueue;

// The download of an attachment whose card went while the user chose its folder (a page that
// arrived rebuilt the rows): it goes on from the card's copied descriptor as the card would
// have, hands the file or the folder to the transfer queue and records what finishes. It
// belongs to the queue and goes once everything it handed over has ended.
class DetachedAttachmentDownload : public QObject
{
    Q_OBJECT
public:
    // False (logged) when there is no queue to download with or nothing could be started.
    static bool start(const QStringList &info, const QString &dir);

private slots:
    void versionsLoaded(AbstractHTTPRequestItemModelWP model);
    void versionsFailed(AbstractHTTPRequestItemModelWP model, HTTPErrorSP error);
    void handedOver(int count);
    void fetchFailed(const HTTPErrorSP &error);
    void downloadFinished(const FileTransferTask &task);
    void stateChanged(const FileTransferTask &task);

private:
    DetachedAttachmentDownload(const QStringList &info, const QString &dir, FileTransferTaskQueue *queue);
    bool begin(FileTransferTaskQueue *queue);
    // Goes once every task handed over has ended.
    void endWith(const FileTransferTask &task);

    QStringList _info;
    QString _dir;
    DirsAndFilesTransferDown *_downloader = nullptr; // child
    FileRevisionModel *_revisionModel = nullptr;      // child
    int _handedOver = -1;                             // unknown until the queue took the tasks
    QSet<QString> _ended;                             // task ids
};
