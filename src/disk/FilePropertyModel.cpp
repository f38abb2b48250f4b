/*
 * Turns restore and delete into a PUT and a DELETE request, then tells the replies apart by a
 * number attached to each request. Both operations share the two reply handlers, which choose the
 * message by that number.
 */
#include "FilePropertyModel.h"

#include "BaseMessageBox.h"
#include "HTTPUserInfo.h"
#include "JSONResponseHandler.h"

#include <QPointer>

FilePropertyModel::FilePropertyModel(const QString &itemId, const QString &diskId)
    : _itemId(itemId)
    , _diskId(diskId)
{
}

void FilePropertyModel::restoreItem()
{
    send(Restore, QStringLiteral("/pda/%1/recycle/%2/%3").arg(userKey(), _diskId, _itemId), gHTTPMethodPut);
}

void FilePropertyModel::deleteItem()
{
    send(Delete, QStringLiteral("/pda/%1/recycle/delete/%2/%3").arg(userKey(), _diskId, _itemId),
         gHTTPMethodDelete);
}

// The operation travels as text, "0" or "1", in the request's user info. It is attached before
// start so that the reply handlers can find it.
void FilePropertyModel::send(Operation operation, const QString &path, const QString &method)
{
    HTTPRequest *request = createRequest(path, method, QByteArray(), false);
    request->userInfo = HTTPUserInfo::create(QString::number(operation));
    request->start();
}

void FilePropertyModel::requestDidFinishLoad(const HTTPRequestSP &request)
{
    // A reply without a JSON handler or without a tag ends here: no box and no signal.
    const auto handler = request->responseHandler.dynamicCast<JSONResponseHandler>();
    if (!handler || !request->userInfo)
        return;
    QString text;
    // toInt also gives 0, the value of Restore, for text that is no number, so tags should come
    // from send alone.
    switch (request->userInfo->info().toInt()) {
    case Restore:
        // If the reply has no "recover_path", the message simply ends after the colon.
        text = QStringLiteral("还原成功，路径为：%1")
                   .arg(handler->json().toMap().value(QStringLiteral("recover_path")).toString());
        break;
    case Delete:
        text = QStringLiteral("删除成功");
        break;
    default:
        return;
    }
    // The box first: the listener closes the dialog this box is shown over. The box runs a
    // loop of its own, in which the owner may go away.
    QPointer<FilePropertyModel> alive(this);
    BaseMessageBox::information(text);
    if (alive)
        emit recycleOperation(text);
}

void FilePropertyModel::requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error)
{
    if (!request->userInfo)
        return;
    // Without an error object the box still appears, with nothing after the colon.
    const QString message = error ? error->message() : QString();
    switch (request->userInfo->info().toInt()) {
    case Restore:
        BaseMessageBox::information(QStringLiteral("还原失败: %1").arg(message));
        break;
    case Delete:
        BaseMessageBox::information(QStringLiteral("删除失败: %1").arg(message));
        break;
    default:
        break;
    }
}
