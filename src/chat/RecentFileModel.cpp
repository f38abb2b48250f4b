/*
 * Fetches one chat's attachment list over HTTP and serves the records of the reply as rows.
 * setFolderId() names the chat, then loadAttachments() sends a request that carries its own chat
 * id, circle and kind as user info; requestDidFinishLoad() compares id and kind with the chat now
 * wanted before it replaces the rows. Copies go to a queue that can ask isLoading(), and each of
 * the three request endings calls startNext() so that a waiting copy gets its turn.
 */
#include "RecentFileModel.h"

#include "APPJSONResponseHandler.h"
#include "AttachmentCopyQueue.h"
#include "AppPaths.h"
#include "HTTPMethods.h"
#include "HTTPRequest.h"
#include "ItemDataRoles.h"

namespace {

const QString kTag = QStringLiteral("tag");
const QString kSessionId = QStringLiteral("sessionId");
const QString kCircleId = QStringLiteral("circleId");
const QString kDiscussion = QStringLiteral("discussion");
const QString kListTag = QStringLiteral("0");

QVariantMap infoOf(const HTTPRequestSP &request)
{
    // A null request or one without user info gives an empty map; its tag then differs from
    // kListTag, so requestDidFinishLoad() leaves the rows alone.
    return request && request->userInfo ? request->userInfo->info().toMap() : QVariantMap();
}

} // namespace

RecentFileModel::RecentFileModel(QObject *parent)
    : AbstractHTTPRequestListModel(parent), _copies(std::make_unique<AttachmentCopyQueue>([this] { return isLoading(); }))
{
    // Copies keep out of the base's single-request bookkeeping: they report here only.
    connect(_copies.get(), &AttachmentCopyQueue::copyEnded, this,
            [this](const QString &detail) { emit saveFileToCloudDiskReturn(QString(), detail); });
}

// Defaulted here because the header only declares AttachmentCopyQueue, and unique_ptr needs the
// full type to delete it.
RecentFileModel::~RecentFileModel() = default;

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
        // A user and a discussion may share an id, so id and kind must both match for the running
        // request to be kept.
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
        // The reset publishes an empty list and the records follow as an insertion, because a
        // reset alone does not call a view's rowsInserted(), which RecentFileListView overrides.
        // Kind and circle are set in between, so whoever reacts to the insertion reads those of
        // the new list.
        beginResetModel();
        _records.clear();
        _isDiscussion = info.value(kDiscussion).toBool();
        _circleId = info.value(kCircleId).toString();
        endResetModel();
        const QVariantList records =
            handler->json().toMap().value(_isDiscussion ? QStringLiteral("messages") : QStringLiteral("boxes")).toList();
        // Twenty records insert rows 0 to 19; an empty list would give a last row of -1, which
        // beginInsertRows() does not accept.
        if (!records.isEmpty()) {
            beginInsertRows(QModelIndex(), 0, records.size() - 1);
            _records = records;
            endInsertRows();
        }
    }
    AbstractHTTPRequestListModel::requestDidFinishLoad(request);
    _copies->startNext();
}

void RecentFileModel::requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error)
{
    // The list on screen stays; the base tells the failure.
    AbstractHTTPRequestListModel::requestDidFailLoad(request, error);
    _copies->startNext();
}

void RecentFileModel::requestDidCancelLoad(const HTTPRequestSP &request)
{
    AbstractHTTPRequestListModel::requestDidCancelLoad(request);
    _copies->startNext();
}

void RecentFileModel::saveFileToCloudDisk(const QString &itemId, const int &kind, bool shared,
                                          const QString &targetFolderId)
{
    _copies->copy(itemId, kind, shared, targetFolderId);
}

void RecentFileModel::clear()
{
    // The session id stays set, so the reply to a running request would pass the check in
    // requestDidFinishLoad() and fill the rows again if it were not cancelled first.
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
    // A reset of the session model invalidates the persistent index; the name is then empty until
    // setSessionIndex() is called again.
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
