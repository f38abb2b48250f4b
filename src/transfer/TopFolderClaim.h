#pragma once

#include "BaseRestClient.h"

#include <QString>

#include <functional>

// Makes one new, empty folder of a name at the top of the own disk or of a circle's disk with
// the cloud disk's plain folder creation, which the server refuses where the name is taken:
// the folder it makes is this claim's, and no item of the user's. A folder sent into a chat
// claims its name this way before its tree is made under it (the tree's request reuses a folder
// of the name, whoever made it). Answers once, and then deletes itself. GUI thread.
class TopFolderClaim : public BaseRestClient
{
    Q_OBJECT
public:
    // made: the folder is there (folderId its server id, empty when the reply names none);
    // otherwise error says why not.
    using Answer = std::function<void(bool made, const QString &folderId, const HTTPErrorSP &error)>;

    TopFolderClaim(Answer answer, QObject *parent = nullptr);

    // parentId: the top's id on the own disk, or "-1" (a circle's top; sent empty, as the
    // cloud-disk page sends a disk's top).
    void claim(bool ownDisk, const QString &circleId, const QString &parentId, const QString &name);

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;
    void requestDidCancelLoad(const HTTPRequestSP &request) override;

private:
    void finish(bool made, const QString &folderId, const HTTPErrorSP &error);

    Answer _answer;
};
