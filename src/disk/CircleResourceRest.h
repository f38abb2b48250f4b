#pragma once

#include "BaseRestClient.h"

#include <QStringList>

// The cloud disk's folder and file actions on the server: create, rename, delete, and send to a
// circle folder. Each call is one request tagged with its action code, so one client serves any
// number of requests in flight; each answers once through didFinished or didFailed.
class CircleResourceRest : public BaseRestClient
{
    Q_OBJECT
public:
    enum Action {
        CreateFolder = 0,
        UpdateFolder,
        DeleteFolder,
        UpdateFile,
        DeleteFile,
        SendFolders,
        SendFiles,
        SendFilesAndFolders
    };
    Q_ENUM(Action)

    explicit CircleResourceRest(QObject *parent = nullptr);

    // "name" goes out exactly as given: callers pass it already percent-encoded.
    void createFolder(const QString &name, const QString &circleId, const QString &parentFolderId, const bool &myDisk);
    void updateFolder(const QString &folderId, const QString &name, const QString &circleId,
                      const QString &parentFolderId, const bool &myDisk);
    void deleteFolder(const QString &folderId, const QString &circleId, const bool &myDisk);
    void updateFile(const QString &fileId, const QString &name, const QString &circleId, const QString &parentFolderId,
                    const bool &myDisk);
    void deleteFile(const QString &fileId, const QString &circleId, const bool &myDisk);
    // The ids are one text prepared by the caller and sent unchanged.
    void sendFolders(const QString &folderIds, const QString &circleId, const QString &targetFolderId,
                     const QString &content);
    void sendFiles(const QString &fileIds, const QString &circleId, const QString &targetFolderId,
                   const QString &content);
    void sendFilesAndFolders(const QStringList &fileIds, const QStringList &folderIds, const QString &circleId,
                             const QString &targetFolderId, const QString &content);

signals:
    // itemId: the folder or file a rename or delete named; empty for the other actions.
    void didFinished(CircleResourceRest::Action action, const QString &itemId = QString());
    void didFailed(CircleResourceRest::Action action, const HTTPErrorSP &error, const QString &itemId = QString());

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;

private:
    // The own-disk form of an item's path ("?revision=" sent empty) or its circle form.
    static QString itemPath(const QString &kind, const QString &itemId, const QString &circleId, const bool &myDisk);
    static QVariantMap updateBody(const QString &name, const QString &parentFolderId, const bool &myDisk);
    void send(Action action, const QString &path, const QString &method, const QVariantMap *body,
              const QString &itemId = QString());
};
