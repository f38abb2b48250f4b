/*
 * Sends one folder creation request and turns whichever way it ends into a single call of the
 * answer. claim() builds the path and the JSON body and starts the request. The load callbacks, or
 * claim() itself when the body cannot be built, hand the result to finish(), which answers and
 * schedules the deletion.
 */
#include "TopFolderClaim.h"

#include "JSONResponseHandler.h"

#include <QDebug>
#include <QUrl>
#include <QVariantMap>

#include <utility>

TopFolderClaim::TopFolderClaim(Answer answer, QObject *parent)
    : BaseRestClient(parent), _answer(std::move(answer))
{
}

void TopFolderClaim::claim(bool ownDisk, const QString &circleId, const QString &parentId, const QString &name)
{
    // Both circle values go in with one arg() call: an encoded id such as a%2Fb holds a %2 that a
    // second, chained arg() would take for a place marker.
    const QString path = ownDisk ? QStringLiteral("/pda/%1/folder?revision=").arg(userKey())
                                 : QStringLiteral("/pda/%1/circle/%2/folder")
                                       .arg(userKey(), QString::fromLatin1(QUrl::toPercentEncoding(circleId)));
    const QVariantMap body{
        {QStringLiteral("name"), QString::fromLatin1(QUrl::toPercentEncoding(name))},
        {QStringLiteral("parent_folder_id"), parentId == QLatin1String("-1") ? QString() : parentId}};
    HTTPErrorSP error;
    const QByteArray json = jsonBody(body, error);
    if (error) {
        // Here the answer runs before claim() returns.
        finish(false, QString(), error);
        return;
    }
    HTTPRequest *request = createRequest(path, gHTTPMethodPost, json, false);
    request->setCachePolicy(HTTPRequest::CacheStoreNot | HTTPRequest::CacheNoAnswer);
    request->start();
}

void TopFolderClaim::requestDidFinishLoad(const HTTPRequestSP &request)
{
    QVariantMap reply;
    if (auto *handler = qobject_cast<JSONResponseHandler *>(request->responseHandler.data()))
        reply = handler->json().toMap();
    QString id = reply.value(QStringLiteral("id")).toString();
    if (id.isEmpty())
        id = reply.value(QStringLiteral("remote_id")).toString();
    finish(true, id, HTTPErrorSP());
}

void TopFolderClaim::requestDidFailLoad(const HTTPRequestSP &, const HTTPErrorSP &error)
{
    finish(false, QString(), error);
}

void TopFolderClaim::requestDidCancelLoad(const HTTPRequestSP &)
{
    // A cancel reports no folder with a null error, so the answer must check error before reading
    // it.
    finish(false, QString(), HTTPErrorSP());
}

void TopFolderClaim::finish(bool made, const QString &folderId, const HTTPErrorSP &error)
{
    if (!_answer)
        return;
    // Emptied before the call, so a later end finds no answer and returns.
    const Answer answer = std::exchange(_answer, Answer());
    deleteLater();
    answer(made, folderId, error);
}
