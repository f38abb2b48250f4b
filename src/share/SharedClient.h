#pragma once

#include "BaseRestClient.h"

#include <QStringList>

// Shares cloud files and folders with colleagues, departments and circles, and withdraws the
// share of one file or folder from a list of users. It shows nothing: every answer comes back
// through didFinished or didFailed with the action of its request, and the owning window
// decides what the user sees. Several requests may be in flight; answers come in any order.
class SharedClient : public BaseRestClient
{
    Q_OBJECT
public:
    // The tag of a request and the first argument of both signals (there is no 2).
    enum Action { CancelFolderShare = 1, CancelFileShare = 3, AddShare = 4 };
    Q_ENUM(Action)

    explicit SharedClient(QObject *parent);

    // userIds: the users who lose the share, already joined with ",".
    void cancelFolderShare(const QString &folderId, const QString &userIds);
    void cancelFileShare(const QString &fileId, const QString &userIds);
    // The three recipient texts come joined with "," (empty when there is none of the kind)
    // and are sent unchanged. Share mode 0 re-shares (the second-share route); any other
    // value, negative ones included, shares.
    void share(const QStringList &fileIds, const QStringList &folderIds, const QString &userRecipients,
               const QString &circleRecipients, const QString &orgRecipients, const int &shareMode);

signals:
    void didFinished(SharedClient::Action action, QString message);
    void didFailed(SharedClient::Action action, HTTPErrorSP error);

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;

private:
    void send(Action action, const QString &path, const QString &verb, const QVariantMap &body);
};

Q_DECLARE_METATYPE(SharedClient::Action)
