#pragma once

#include "BaseRestClient.h"
#include "LeftOutFolders.h"

#include <QString>

class UserDatabase;

// Fetches the content of one server folder that the sync run does not have yet (a folder
// created or moved into the sync disk on the server): creates its sub-folders in the sync
// folder and records every sub-folder and file the snapshot does not know; file contents
// come with the run's download step, which picks up every file row not downloaded yet. A known
// file whose revision on the server is newer is recorded for download too.
//
// Names from the server become paths only through the checked join: an entry whose name
// holds a separator, ".", ".." or nothing is skipped with a log line, and so is an entry
// whose parent folder the snapshot does not know (it never lands at the top instead).
//
// Exactly one of finished() and failed() is emitted. After failed() (the request failed or
// was cancelled) the object deletes itself later, so an owner keeps it in a QPointer.
class GetDirStruct : public BaseRestClient
{
    Q_OBJECT
public:
    explicit GetDirStruct(const QString &folderId);
    ~GetDirStruct() override;

    QString folderId() const { return _folderId; }
    void start();

signals:
    void finished();
    void failed(const QString &message);

protected slots:
    void requestDidStartLoad(const HTTPRequestSP &request) override;
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;
    void requestDidCancelLoad(const HTTPRequestSP &request) override;

private:
    void processReply(const QVariantMap &reply);
    void addFolder(const QVariantMap &folder, const QString &syncDir, const QString &syncDiskId);
    void addFile(const QVariantMap &file, const QString &syncDir, const QString &syncDiskId);
    // A known file the server holds a newer revision of is recorded for download.
    void takeNewerRevision(const QString &rid, const QVariantMap &file);
    // The item path of a new entry under its parent; null (logged) when the entry must be skipped,
    // with a sync-log row where its name is the hidden folder's; also when it would lie in a
    // folder the walk leaves out (LeftOutFolders), which takes nothing from the server.
    QString newItemPath(const QString &parentId, const QString &name, const QString &syncDir,
                        const QString &syncDiskId, bool isDir);
    void fail(const QString &message);

    QString _folderId;
    std::unique_ptr<UserDatabase> _database;
    LeftOutFolders _leftOut;
    HTTPRequestSP _request;
};
