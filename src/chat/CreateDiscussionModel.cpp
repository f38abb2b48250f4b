/*
 * Posts a new discussion to the server and reports the outcome through didFinished. create()
 * starts the request; the callbacks hold it in _request while it runs and clear it at the end.
 * Finish and failure emit a result with a text ready to show, while a cancel emits nothing.
 */
#include "CreateDiscussionModel.h"

CreateDiscussionModel::CreateDiscussionModel(QObject *parent)
    : BaseRestClient(parent)
{
}

void CreateDiscussionModel::create(const QString &name, const QStringList &userIds)
{
    HTTPErrorSP error;
    // Ids "7" and "9" are sent as the single string "7,9".
    const QByteArray body = jsonBody(
        {{QStringLiteral("name"), name}, {QStringLiteral("user_ids"), userIds.join(QLatin1Char(','))}}, error);
    createRequest(QStringLiteral("/pda/%1/discussion").arg(userKey()), gHTTPMethodPost, body)->start();
}

void CreateDiscussionModel::requestDidStartLoad(const HTTPRequestSP &request)
{
    _request = request;
}

void CreateDiscussionModel::requestDidFinishLoad(const HTTPRequestSP &)
{
    _request.clear();
    emit didFinished(true, QStringLiteral("创建讨论组成功！"));
}

void CreateDiscussionModel::requestDidFailLoad(const HTTPRequestSP &, const HTTPErrorSP &error)
{
    _request.clear();
    // A null error leaves the text after the colon empty.
    emit didFinished(false, QStringLiteral("创建讨论组失败：%1").arg(error ? error->message() : QString()));
}

void CreateDiscussionModel::requestDidCancelLoad(const HTTPRequestSP &)
{
    _request.clear();
}
