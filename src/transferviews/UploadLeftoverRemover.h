#pragma once

#include "BaseRestClient.h"
#include "FileTransferTask.h"

class CircleResourceRest;

// Removes the server file a cancelled new upload left behind, once the server confirms that
// the file has no finished version. Two uploads of one new name share one server file and
// both hear "version 1": the one cancelled must not remove the content the other finished.
// A destroyed remover cancels its question and removes nothing. GUI thread only.
class UploadLeftoverRemover : public BaseRestClient
{
    Q_OBJECT
public:
    explicit UploadLeftoverRemover(QObject *parent = nullptr);

    // Asks the file's versions first; removes it only when it has none. Tasks that did not
    // make a file on the own disk or a circle are left alone without asking.
    void removeIfUnfinished(const FileTransferTask &task);

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;
    void requestDidCancelLoad(const HTTPRequestSP &request) override;

private:
    void remove(const QVariantMap &file);
    static void keep(const QVariantMap &file, const QString &why);

    CircleResourceRest *_rest;
};
