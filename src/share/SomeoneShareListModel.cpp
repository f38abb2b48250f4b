/*
 * Requests one sharer's messages and logs a reply whose result is not 200. The sharer's id goes
 * into the request path, so setSharerId comes before requestUserMessages. No reply ever becomes a
 * row.
 */
#include "SomeoneShareListModel.h"

#include "APPJSONResponseHandler.h"
#include "AppPaths.h"
#include "HTTPRequest.h"
#include "JSONResponseHandler.h"

#include <QDebug>

SomeoneShareListModel::SomeoneShareListModel(QObject *parent)
    : AbstractHTTPRequestListModel(parent)
{
}

void SomeoneShareListModel::setSharerId(const QString &sharerId)
{
    _sharerId = sharerId;
}

void SomeoneShareListModel::requestUserMessages(int cachePolicy)
{
    // A call during a running request is dropped, not queued; the running one keeps the id its
    // path was built with.
    if (isLoading())
        return;
    const QString path = QStringLiteral("/pda/%1/msgbox/user_msg?user_id=%2").arg(gAppCurrentUserId(), _sharerId);
    auto *request = new HTTPRequest(path, delegate());
    request->setCachePolicy(cachePolicy);
    request->responseHandler = HTTPResponseHandlerSP(new APPJSONResponseHandler);
    request->start();
}

// There are no rows to remove; the reset only tells attached views to read the model again.
void SomeoneShareListModel::clear()
{
    beginResetModel();
    endResetModel();
}

int SomeoneShareListModel::rowCount(const QModelIndex &) const
{
    return 0;
}

QVariant SomeoneShareListModel::data(const QModelIndex &, int) const
{
    return {};
}

void SomeoneShareListModel::requestDidFinishLoad(const HTTPRequestSP &request)
{
    if (const auto *handler = qobject_cast<JSONResponseHandler *>(request->responseHandler.data())) {
        const QVariantMap reply = handler->json().toMap();
        // A missing "result" reads as 0, so such a reply is logged as well. The base class is told
        // of the finish in either case.
        if (reply.value(QStringLiteral("result")).toInt() != 200)
            qDebug().noquote() << QStringLiteral("%1(%2): ").arg(Q_FUNC_INFO).arg(__LINE__)
                               << QStringLiteral("Files shared failed, error: %1")
                                      .arg(reply.value(QStringLiteral("message")).toString());
    }
    AbstractHTTPRequestListModel::requestDidFinishLoad(request);
}
