/*
 * Posts the data of a new external link and reports the outcome as createFinished with its id or
 * as createFailed. _request is set when the request starts and cleared when it ends in any way,
 * and isCreating() reads it.
 */
#include "CreateOutChainModel.h"

#include "JSONResponseHandler.h"

#include <QDebug>

CreateOutChainModel::CreateOutChainModel(QObject *parent)
    : BaseRestClient(parent)
{
}

void CreateOutChainModel::create(const QString &title, const QStringList &fileIds, const QStringList &folderIds,
                                 const QString &code, const QString &note, int expireType)
{
    const QVariantMap body{
        {QStringLiteral("chain_title"), title},
        {QStringLiteral("file_ids"), fileIds.join(QLatin1Char(','))},
        {QStringLiteral("folder_ids"), folderIds.join(QLatin1Char(','))},
        {QStringLiteral("chain_code"), code},
        {QStringLiteral("expire_type"), expireType},
        {QStringLiteral("note"), note},
    };
    HTTPErrorSP error;
    // A body that cannot be serialised ends here without a request, so createFailed reaches the
    // caller before create() returns.
    const QByteArray json = jsonBody(body, error);
    if (error) {
        qWarning() << "create external link: cannot serialise the request";
        emit createFailed();
        return;
    }
    createRequest(QStringLiteral("/pda/%1/out_chain").arg(userKey()), gHTTPMethodPost, json)->start();
}

void CreateOutChainModel::requestDidStartLoad(const HTTPRequestSP &request)
{
    _request = request;
}

void CreateOutChainModel::requestDidFinishLoad(const HTTPRequestSP &request)
{
    // Cleared before any signal goes out: the dialog asks isCreating() in its slot and would
    // otherwise keep its button disabled.
    _request.clear();
    QString id;
    if (const auto *json = dynamic_cast<const JSONResponseHandler *>(request->responseHandler.data()))
        id = json->json().toMap().value(QStringLiteral("remote_id")).toString();
    // A reply that is not JSON or lacks "remote_id" also leaves the id empty and counts as a
    // failure.
    if (id.isEmpty()) {
        qWarning() << "create external link: the reply names no link";
        emit createFailed();
        return;
    }
    emit createFinished(id);
}

void CreateOutChainModel::requestDidFailLoad(const HTTPRequestSP &, const HTTPErrorSP &)
{
    _request.clear();
    emit createFailed();
}

void CreateOutChainModel::requestDidCancelLoad(const HTTPRequestSP &)
{
    // A cancelled request is reported like a failed one, so that the caller does not wait for an
    // answer.
    _request.clear();
    emit createFailed();
}
