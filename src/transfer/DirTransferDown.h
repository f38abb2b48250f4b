#pragma once

#include "BaseRestClient.h"
#include "FileTransferTask.h"

class FileTransferTaskQueue;

// Downloads one server folder with everything below it: asks the server for the folder's
// whole tree, makes its folders in the local folder and turns every file into a download
// task (handed on through fileTransferTasks; the files move later, in the user's transfer
// queue). One object per folder; made without a parent, it deletes itself after its reply,
// its failure or its cancellation. GUI thread.
//
// Every name of the reply is checked before it becomes part of a path: an empty name, "..",
// or a name with a separator is refused with a log line, and the folder (with everything
// below it) or the file is left out, so nothing is written outside the local folder.
class DirTransferDown : public BaseRestClient
{
    Q_OBJECT
public:
    enum Target { CircleDisk = 2, OwnDisk = 3, SharedByOther = 4 };

    // A folder of a circle disk (target 2).
    DirTransferDown(const QString &folderId, const QString &userId, const QString &localFolder,
                    const QString &circleId, bool isCommonDownload, const QString &sessionId);
    // A folder another user shares (target 4).
    DirTransferDown(const QString &folderId, const QString &userId, const QString &localFolder,
                    bool isCommonDownload);
    // A folder of the own disk; the caller passes the target (3).
    DirTransferDown(const QString &folderId, const QString &userId, const QString &localFolder,
                    bool isCommonDownload, const QString &sessionId, int target);

    // Sends the folder-tree request.
    void load();
    // Cancels the request in flight (its cancellation deletes this object).
    void cancelLoading();
    bool isLoading() const { return !_request.isNull(); }

    QString folderId() const { return _folderId; }

signals:
    // The file tasks of the tree (possibly none).
    void fileTransferTasks(const FileTransferTaskList &tasks);
    void didFailed(const HTTPErrorSP &error);
    // "文件夹路径过长，下载失败！" when a local folder cannot be made; empty when the tree
    // holds no file.
    void createDir(const QString &text);

protected slots:
    void requestDidStartLoad(const HTTPRequestSP &request) override;
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;
    void requestDidCancelLoad(const HTTPRequestSP &request) override;

private:
    // What is known of a folder of the reply once it exists locally.
    struct LocalFolder
    {
        QString path;
        QString topName; // the local name of the tree's top folder it lies in
        QString parentId;
        QString taskId;  // its folder task
        bool taskStored = false; // that task has a row (a top folder of a tree without files)
    };

    DirTransferDown(const QString &folderId, const QString &userId, const QString &localFolder,
                    const QString &circleId, bool isCommonDownload, const QString &sessionId, int target);
    bool isShared() const;
    QString requestPath() const;
    // Makes the folders of the reply; false when one could not be made (reported).
    bool makeFolders(const QVariantList &folders, bool treeHasFiles, FileTransferTaskList &storedFolderTasks);
    FileTransferTaskList fileTasks(const QVariantList &files, const QString &rootId);
    QString groupTagOf(const QString &parentId, const QString &groupTag);
    static QString freeFolderPath(const QString &path);

    QString _folderId;
    QString _circleId;
    QString _sessionId;
    QString _userId;
    QString _localFolder;
    HTTPRequestSP _request;
    bool _isCommonDownload = false;
    int _target = OwnDisk;
    // Folders of the current reply that exist locally, by server id.
    QMap<QString, LocalFolder> _folders;
};
