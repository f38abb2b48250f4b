// The writing half of SessionModel: sending, resending and copying attachments.
#include "SessionModel.h"

#include "APPJSONResponseHandler.h"
#include "AppPaths.h"
#include "BaseMessageBox.h"
#include "HTTPMethods.h"
#include "HTTPRequest.h"
#include "HTTPRequestDelegate.h"
#include "JsonAdapter.h"

#include <QDateTime>
#include <QTimer>
#include <QUuid>

namespace {

const QString kOneToOnePath = QStringLiteral("/pda/%1/message/user/%2?order_id=%3&page_size=%4&uniqkey=%5&recordId=%6");
const QString kDiscussionPath = QStringLiteral("/pda/%1/discussion/%2?order_id=%3&page_size=%4&uniqkey=%5&recordId=%6");

// The id a cloud item is sent under: its remote id when it has one.
QStringList sentIds(const QVariantList &items)
{
    QStringList ids;
    for (const QVariant &item : items) {
        const QVariantMap map = item.toMap();
        ids << map.value(map.contains(QStringLiteral("remote_id")) ? QStringLiteral("remote_id") : QStringLiteral("id"))
                   .toString();
    }
    return ids;
}

// "send_content" and the id keys of the attachments' source: the own disk (3) or a circle (2).
QVariantMap messageBody(const QString &content, int kind, const QStringList &fileIds, const QStringList &folderIds)
{
    QVariantMap body{{QStringLiteral("send_content"), content}};
    if (kind == 3 || kind == 2) {
        const QString prefix = kind == 2 ? QStringLiteral("group_") : QString();
        body.insert(prefix + QStringLiteral("file_ids"), fileIds.join(QLatin1Char(',')));
        body.insert(prefix + QStringLiteral("folder_ids"), folderIds.join(QLatin1Char(',')));
    }
    return body;
}

QString messagePath(const QVariantMap &copy, const QString &orderId, int pageSize)
{
    const QStringList fileIds = copy.value(QStringLiteral("fileIds")).toStringList();
    const QStringList folderIds = copy.value(QStringLiteral("folderIds")).toStringList();
    // The two runs follow each other without a separator.
    const QString uniqKey = fileIds.join(QLatin1Char(',')) + folderIds.join(QLatin1Char(','));
    return (copy.value(QStringLiteral("isDiscussion")).toBool() ? kDiscussionPath : kOneToOnePath)
        .arg(gAppCurrentUserId(), copy.value(QStringLiteral("sessionId")).toString(), orderId,
             QString::number(pageSize), uniqKey, copy.value(QStringLiteral("recordId")).toString());
}

} // namespace

qint64 SessionModel::typedMessageBytes(const QString &content)
{
    // The empty text's two quotes are in both counts.
    return gAppJsonSerialize(messageBody(QString(), 3, {}, {})).size() + gAppJsonQuotedSize(content) - 2;
}

void SessionModel::sendMessage(const QString &content, const QVariantList &files, const QVariantList &folders,
                               bool isDiscussion, int kind)
{
    const QString recordId = QUuid::createUuid().toString();
    // The local copy: what a failed row shows and a resend posts again. It also keeps the
    // session the message was typed in and the keys it went under.
    QVariantMap copy{{QStringLiteral("attachment"), folders + files},
                     {QStringLiteral("recordId"), recordId},
                     {QStringLiteral("content"), content},
                     {QStringLiteral("time"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))},
                     {QStringLiteral("from_user_id"), gAppCurrentUserId()},
                     {QStringLiteral("sessionId"), _sessionId},
                     {QStringLiteral("isDiscussion"), isDiscussion},
                     {QStringLiteral("kind"), kind},
                     {QStringLiteral("fileIds"), sentIds(files)},
                     {QStringLiteral("folderIds"), sentIds(folders)}};
    // The text of a failed message of this chat, sent again from the box (where a refused one
    // comes back), goes out in the failed row's place: its mark would send it a second time.
    if (files.isEmpty() && folders.isEmpty())
        withdrawFailedCopies(content);
    _pendingMessages.insert(recordId, copy);
    startWrite(Send, messagePath(copy, _lastId, 10),
               messageBody(content, kind, copy.value(QStringLiteral("fileIds")).toStringList(),
                           copy.value(QStringLiteral("folderIds")).toStringList()),
               recordId);
}

int SessionModel::resend(const QString &recordId)
{
    if (!_pendingMessages.contains(recordId))
        return -1; // nothing was ever typed under that id: there is nothing to send
    const QVariantMap copy = _pendingMessages.value(recordId);
    // The keys of the first send, so circle items go again as circle items.
    startWrite(Resend, messagePath(copy, _lastId, 5),
               messageBody(copy.value(QStringLiteral("content")).toString(), copy.value(QStringLiteral("kind")).toInt(),
                           copy.value(QStringLiteral("fileIds")).toStringList(),
                           copy.value(QStringLiteral("folderIds")).toStringList()),
               recordId);
    if (copy.value(QStringLiteral("attachment")).toList().isEmpty())
        emit typedMessageResent(copy.value(QStringLiteral("content")).toString());
    return removeFailedRow(recordId);
}

int SessionModel::removeFailedRow(const QString &recordId)
{
    // The message as the server stored it may carry the record id too: only the failed copy goes.
    const auto isFailedCopy = [&recordId](const QVariant &entry) {
        const QVariantMap map = entry.toMap();
        return map.value(QStringLiteral("recordId")).toString() == recordId
            && map.value(QStringLiteral("id")).toString() == QLatin1String("-1");
    };
    for (int i = 0; i < _messages.size(); ++i) {
        if (isFailedCopy(_messages.at(i))) {
            _messages.removeAt(i);
            break;
        }
    }
    for (int row = 0; row < _rows.size(); ++row) {
        if (isFailedCopy(_rows.at(row))) {
            beginRemoveRows(QModelIndex(), row, row);
            _rows.removeAt(row);
            endRemoveRows();
            return row;
        }
    }
    return -1;
}

void SessionModel::withdrawFailedCopies(const QString &content)
{
    QStringList withdrawn;
    for (const QVariant &row : qAsConst(_rows)) {
        const QVariantMap map = row.toMap();
        if (map.value(QStringLiteral("id")).toString() == QLatin1String("-1")
            && map.value(QStringLiteral("attachment")).toList().isEmpty()
            && map.value(QStringLiteral("content")).toString() == content)
            withdrawn << map.value(QStringLiteral("recordId")).toString();
    }
    for (const QString &recordId : qAsConst(withdrawn)) {
        removeFailedRow(recordId);
        _pendingMessages.remove(recordId);
    }
}

void SessionModel::saveFileToCloudDisk(const QString &fileId, const int &kind, bool isShare, const QString &targetFolderId)
{
    const CopyAsk ask{fileId, kind, isShare, targetFolderId};
    // Each copy is a choice the user made: one asked while anything runs waits its turn.
    if (isBusy()) {
        _pendingCopies.append(ask);
        return;
    }
    startCopy(ask);
}

void SessionModel::startCopy(const CopyAsk &ask)
{
    const QString type = ask.kind == 0 ? (ask.isShare ? QStringLiteral("share_file") : QStringLiteral("circle_file"))
                                       : (ask.isShare ? QStringLiteral("share_folder") : QStringLiteral("circle_folder"));
    startWrite(Copy, QStringLiteral("/pda/%1/fcommon/%2/copy?revision=").arg(gAppCurrentUserId(), ask.fileId),
               {{QStringLiteral("type"), type}, {QStringLiteral("to_parent_folder_id"), ask.targetFolderId}}, QString());
}

void SessionModel::startWrite(int tag, const QString &path, const QVariantMap &body, const QString &recordId)
{
    // A send or resend belongs to the session it was typed in, a copy to the one on screen.
    const QString sessionId = recordId.isEmpty()
        ? _sessionId
        : _pendingMessages.value(recordId).value(QStringLiteral("sessionId")).toString();
    const HTTPRequestSP request(new HTTPRequest(path, _writeDelegate.get()));
    request->setMethod(gHTTPMethodPost);
    request->setBody(gAppJsonSerialize(body));
    request->setCachePolicy(0);
    request->responseHandler = HTTPResponseHandlerSP(new APPJSONResponseHandler);
    request->userInfo = HTTPUserInfo::create(QVariantMap{{QStringLiteral("tag"), QString::number(tag)},
                                                         {QStringLiteral("sessionId"), sessionId},
                                                         {QStringLiteral("recordId"), recordId}});
    // Listed before it starts: a request that fails at once is already known as a write.
    _writeRequests.append(request);
    request->start();
}

void SessionModel::handleSendReply(const QVariantMap &reply)
{
    const QVariantList messages = reply.value(QStringLiteral("messages")).toList();
    if (messages.isEmpty())
        return;
    // The reply lists the messages after order_id, oldest first.
    _lastId = messages.last().toMap().value(QStringLiteral("id")).toString();
    for (const QVariant &entry : messages) {
        const QVariantMap message = entry.toMap();
        const QString id = message.value(QStringLiteral("id")).toString();
        // Another send's reply or a newest page may have shown it already.
        if (!_knownIds.contains(id) && showAtBottom(message))
            _knownIds << id;
    }
}

void SessionModel::handleResendReply(const QVariantMap &reply)
{
    const QVariantList messages = reply.value(QStringLiteral("messages")).toList();
    if (messages.isEmpty())
        return;
    const QVariantMap message = messages.last().toMap();
    const QString id = message.value(QStringLiteral("id")).toString();
    _lastId = id;
    showAtBottom(message);
}

void SessionModel::handleWriteFailure(const RequestInfo &info, const HTTPErrorSP &error, bool refused)
{
    const QString message = error ? error->message() : QString();
    if (info.tag == Copy) {
        // An empty detail reads as success: a failure always carries a reason.
        emit saveFileToCloudDiskReturn(QString(), message.isEmpty() ? QStringLiteral("转存失败") : message);
        return;
    }
    // A failed send of the session on screen stays as a failed row, to be sent again.
    const QVariantMap copy = _pendingMessages.value(info.recordId);
    if (info.sessionId == _sessionId) {
        QVariantMap failed = copy;
        failed.insert(QStringLiteral("id"), QStringLiteral("-1"));
        _messages.prepend(failed);
        appendAtBottom(failed);
        // The server holds nothing of a typed message it refused, and would refuse it again as
        // it is: its text goes back to the box to be changed.
        if (refused && copy.value(QStringLiteral("attachment")).toList().isEmpty())
            emit typedMessageRefused(copy.value(QStringLiteral("content")).toString(), message);
    }
    // Shown once the reply has been dealt with: the box's own event loop must not run inside
    // the request's slot, nor see the model half way.
    QTimer::singleShot(0, this, [message] {
        BaseMessageBox::showError(message, QString(), QStringLiteral("确 定"), QString(), 0);
    });
}

void SessionModel::finishWrite(const HTTPRequestSP &request)
{
    _writeRequests.removeAll(request);
    startPending();
}
