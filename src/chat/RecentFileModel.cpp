#include "RecentFileModel.h"

#include "APPJSONResponseHandler.h"
#include "AppPaths.h"
#include "HTTPMethods.h"
#include "HTTPRequest.h"
#include "HTTPRequestDelegate.h"
#include "HTTPRequestQueue.h"
#include "ItemDataRoles.h"
#include "JsonAdapter.h"

namespace {

const QString kTag = QStringLiteral("tag");
const QString kSessionId = QStringLiteral("sessionId");
const QString kCircleId = QStringLiteral("circleId");
const QString kDiscussion = QStringLiteral("discussion");
const QString kListTag = QStringLiteral("0");
const QString kCopyTag = QStringLiteral("1");

QVariantMap infoOf(const HTTPRequestSP &request)
{
    return request && request->userInfo ? request->userInfo->info().toMap() : QVariantMap();
}

} // namespace

RecentFileModel::RecentFileModel(QObject *parent)
    : AbstractHTTPRequestListModel(parent), _copyDelegate(std::make_unique<HTTPRequestDelegate>())
{
    // Copies keep out of the base's single-request bookkeeping: they report here only.
    connect(_copyDelegate.get(), &HTTPRequestDelegate::requestDidFinishLoad, this,
            [this](const HTTPRequestSP &request) { copyEnded(request, true, HTTPErrorSP()); });
    connect(_copyDelegate.get(), &HTTPRequestDelegate::requestDidFailLoad, this,
            [this](const HTTPRequestSP &request, const HTTPErrorSP &error) { copyEnded(request, false, error); });
    connect(_copyDelegate.get(), &HTTPRequestDelegate::requestDidCancelLoad, this,
            [this](const HTTPRequestSP &request) { copyEnded(request, false, HTTPErrorSP()); });
}

RecentFileModel::~RecentFileModel()
{
    _copyDelegate->disconnect(this);
    if (HTTPRequestQueue *queue = HTTPRequestQueue::existingInstance())
        queue->cancelRequestsOfDelegate(_copyDelegate.get());
}

int RecentFileModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : _records.size();
}

QVariant RecentFileModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _records.size() || role != ItemDataRole::RowMap)
        return QVariant();
    return _records.at(index.row());
}

void RecentFileModel::setFolderId(const QString &sessionId)
{
    _sessionId = sessionId;
}

void RecentFileModel::setSessionIndex(const QModelIndex &index)
{
    _sessionIndex = index;
}

void RecentFileModel::loadAttachments(const QString &circleId, int, bool discussion)
{
    if (isLoading()) {
        const QVariantMap running = infoOf(currentRequest());
        if (running.value(kSessionId).toString() == _sessionId && running.value(kDiscussion).toBool() == discussion)
            return;
        // The list of a chat no longer on screen is of no use.
        cancel();
    }
    _requestedDiscussion = discussion;
    const QString path = discussion ? QStringLiteral("/pda/%1/discussion/%2/attachment?type=0&page_size=20")
                                    : QStringLiteral("/pda/%1/message/user/%2/attachment?type=0&page_size=20");
    auto *request = new HTTPRequest(path.arg(gAppCurrentUserId(), _sessionId), delegate());
    request->setMethod(gHTTPMethodGet);
    request->setCachePolicy(0);
    request->responseHandler = HTTPResponseHandlerSP(new APPJSONResponseHandler);
    request->userInfo = HTTPUserInfo::create(QVariantMap{
        {kTag, kListTag}, {kSessionId, _sessionId}, {kCircleId, circleId}, {kDiscussion, discussion}});
    request->start();
}

void RecentFileModel::requestDidFinishLoad(const HTTPRequestSP &request)
{
    const QVariantMap info = infoOf(request);
    auto *handler = qobject_cast<JSONResponseHandler *>(request->responseHandler.data());
    // A late list of another chat never shows beside this chat's name and circle.
    if (handler && info.value(kTag).toString() == kListTag && info.value(kSessionId).toString() == _sessionId
        && info.value(kDiscussion).toBool() == _requestedDiscussion) {
        beginResetModel();
        _records.clear();
        _isDiscussion = info.value(kDiscussion).toBool();
        _circleId = info.value(kCircleId).toString();
        endResetModel();
        const QVariantList records =
            handler->json().toMap().value(_isDiscussion ? QStringLiteral("messages") : QStringLiteral("boxes")).toList();
        if (!records.isEmpty()) {
            beginInsertRows(QModelIndex(), 0, records.size() - 1);
            _records = records;
            endInsertRows();
        }
    }
    AbstractHTTPRequestListModel::requestDidFinishLoad(request);
    startPendingCopy();
}

void RecentFileModel::requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error)
{
    // The list on screen stays; the base tells the failure.
    AbstractHTTPRequestListModel::requestDidFailLoad(request, error);
    startPendingCopy();
}

void RecentFileModel::requestDidCancelLoad(const HTTPRequestSP &request)
{
    AbstractHTTPRequestListModel::requestDidCancelLoad(request);
    startPendingCopy();
}

void RecentFileModel::saveFileToCloudDisk(const QString &itemId, const int &kind, bool shared,
                                          const QString &targetFolderId)
{
    const CopyAsk ask{itemId, kind, shared, targetFolderId};
    // The user chose this copy: one asked while anything runs waits, it is never dropped.
    if (isLoading() || !_copyRequests.isEmpty()) {
        _pendingCopies.append(ask);
        return;
    }
    startCopy(ask);
}

void RecentFileModel::startCopy(const CopyAsk &ask)
{
    const QString type = ask.kind == 0 ? (ask.shared ? QStringLiteral("share_file") : QStringLiteral("circle_file"))
                                       : (ask.shared ? QStringLiteral("share_folder") : QStringLiteral("circle_folder"));
    const HTTPRequestSP request(new HTTPRequest(
        QStringLiteral("/pda/%1/fcommon/%2/copy?revision=").arg(gAppCurrentUserId(), ask.itemId), _copyDelegate.get()));
    request->setMethod(gHTTPMethodPost);
    request->setBody(gAppJsonSerialize(
        QVariantMap{{QStringLiteral("type"), type}, {QStringLiteral("to_parent_folder_id"), ask.targetFolderId}}));
    request->setCachePolicy(0);
    request->responseHandler = HTTPResponseHandlerSP(new APPJSONResponseHandler);
    request->userInfo = HTTPUserInfo::create(QVariantMap{{kTag, kCopyTag}});
    // Listed before it starts: a request that fails at once is already known as a copy.
    _copyRequests.append(request);
    request->start();
}

void RecentFileModel::copyEnded(const HTTPRequestSP &request, bool finished, const HTTPErrorSP &error)
{
    if (!_copyRequests.removeAll(request))
        return;
    if (finished)
        emit saveFileToCloudDiskReturn(QString(), QString());
    else if (error)
        emit saveFileToCloudDiskReturn(QString(), error->message());
    startPendingCopy();
}

void RecentFileModel::startPendingCopy()
{
    if (isLoading() || !_copyRequests.isEmpty() || _pendingCopies.isEmpty())
        return;
    startCopy(_pendingCopies.takeFirst());
}

void RecentFileModel::clear()
{
    cancel();
    beginResetModel();
    _records.clear();
    endResetModel();
}

QString RecentFileModel::circleId() const
{
    return _circleId;
}

QString RecentFileModel::sessionName() const
{
    return _sessionIndex.data(ItemDataRole::RowMap).toMap().value(QStringLiteral("name")).toString();
}

QString RecentFileModel::sessionId() const
{
    return _sessionId;
}

bool RecentFileModel::isDiscussion() const
{
    return _isDiscussion;
}
