#pragma once

#include "BaseRestClient.h"

#include <QStringList>

// Creates an external link for files and folders of the user's disk; the reply names the new
// link's id.
class CreateOutChainModel : public BaseRestClient
{
    Q_OBJECT
public:
    explicit CreateOutChainModel(QObject *parent = nullptr);

    // expireType 1: permanent, 2: thirty days. Ids are sent joined with ",".
    void create(const QString &title, const QStringList &fileIds, const QStringList &folderIds, const QString &code,
                const QString &note, int expireType);
    bool isCreating() const { return !_request.isNull(); }

signals:
    void createFinished(QString linkId);
    // The request failed or was cancelled: nothing was created, a new try may follow.
    void createFailed();

protected slots:
    void requestDidStartLoad(const HTTPRequestSP &request) override;
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;
    void requestDidCancelLoad(const HTTPRequestSP &request) override;

private:
    HTTPRequestSP _request;
};
