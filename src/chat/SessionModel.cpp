#include "SessionModel.h"

#include "APPJSONResponseHandler.h"
#include "AppPaths.h"
#include "FormatHelpers.h"
#include "HTTPRequest.h"
#include "HTTPRequestDelegate.h"
#include "HTTPRequestQueue.h"
#include "HTTPMethods.h"
#include "ItemDataRoles.h"

#include <QMultiMap>
#include <QSet>
#include <QPixmap>
#include <QUrl>

namespace {

const int kDefaultPageSize = 10;
// Newest-page reloads asked for while busy add up to one of at most this many messages.
const int kMaxPendingPageSize = 200;

const QString kDateTime = QStringLiteral("dateTime");
const QString kId = QStringLiteral("id");
const QString kTime = QStringLiteral("time");
const QString kFromUserId = QStringLiteral("from_user_id");
const QString kPhoto = QStringLiteral("photo");
const QString kMessages = QStringLiteral("messages");

QString dayOf(const QVariantMap &message)
{
    return message.value(kTime).toString().left(10);
}

QString idOf(const QVariant &message)
{
    return message.toMap().value(kId).toString();
}

bool isMessageRow(const QVariantMap &row)
{
    return !row.contains(kDateTime);
}

// Older messages exist: the server says so, or else a full page of ten suggests it.
void applyNextPageRule(const QVariantMap &reply, const QVariantList &messages, bool *hasNextPage)
{
    const QString key = QStringLiteral("has_next_page");
    if (reply.contains(key))
        *hasNextPage = reply.value(key).toBool();
    else if (!messages.isEmpty())
        *hasNextPage = messages.size() % 10 == 0;
}

QString pagePath(const QString &sessionId, bool isDiscussion, const QString &orderId, int pageSize)
{
    // Ids come from the caller's lists: encoded, so none can add a path segment or a parameter.
    const QString session = QString::fromLatin1(QUrl::toPercentEncoding(sessionId));
    const QString form = isDiscussion ? QStringLiteral("/pda/%1/discussion/%2?order_id=%3&page_size=%4&type=0&date=0")
                                      : QStringLiteral("/pda/%1/message/user/%2?order_id=%3&page_size=%4&type=0");
    return form.arg(gAppCurrentUserId(), session, orderId, QString::number(pageSize));
}

} // namespace

SessionModel::SessionModel(QObject *parent)
    : AbstractHTTPRequestTableModel(parent), _writeDelegate(std::make_unique<HTTPRequestDelegate>())
{
    // Writes report to the same slots as pages; their start is not the base's business (the
    // base follows one page request at a time and would take a write for it).
    connect(_writeDelegate.get(), &HTTPRequestDelegate::requestDidFinishLoad, this,
            &SessionModel::requestDidFinishLoad);
    connect(_writeDelegate.get(), &HTTPRequestDelegate::requestDidFailLoad, this, &SessionModel::requestDidFailLoad);
    connect(_writeDelegate.get(), &HTTPRequestDelegate::requestDidCancelLoad, this,
            &SessionModel::requestDidCancelLoad);
}

SessionModel::~SessionModel()
{
    _writeDelegate->disconnect(this);
    if (HTTPRequestQueue *queue = HTTPRequestQueue::existingInstance())
        queue->cancelRequestsOfDelegate(_writeDelegate.get());
}

int SessionModel::rowCount(const QModelIndex &) const
{
    return _rows.size();
}

int SessionModel::columnCount(const QModelIndex &) const
{
    return 3;
}

QVariant SessionModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= _rows.size())
        return QVariant();
    const QVariantMap row = _rows.at(index.row()).toMap();
    switch (role) {
    case Qt::DecorationRole: {
        if (!isMessageRow(row))
            return QVariant();
        const QString fromUserId = row.value(kFromUserId).toString();
        const bool own = fromUserId == gAppCurrentUserId();
        QString userId;
        QString photo;
        if (index.column() == 0 && !own) {
            userId = fromUserId;
            photo = row.value(kPhoto).toString();
            if (photo.isEmpty())
                photo = _sessionMap.value(kPhoto).toString();
        } else if (index.column() == 2 && own) {
            const QVariantMap self = _sessionInfo.toMap();
            userId = self.value(kId).toString();
            photo = self.value(kPhoto).toString();
        } else {
            return QVariant();
        }
        const QPixmap pixmap = const_cast<SessionModel *>(this)->pixmapForUrl(1, userId, index, QSize(40, 40), photo, true);
        return pixmap.isNull() ? gAppDefaultUserPixmap() : pixmap;
    }
    case ItemDataRole::RowId:
        return isMessageRow(row) ? row.value(kFromUserId) : QVariant();
    case ItemDataRole::RowMap:
        return row;
    case ItemDataRole::SessionIsFriend:
        return _sessionMap.value(QStringLiteral("is_friend"));
    default:
        return QVariant();
    }
}

void SessionModel::setSessionInfo(const QVariant &info)
{
    _sessionInfo = info;
}

void SessionModel::setSessionMap(const QVariantMap &map)
{
    _sessionMap = map;
}

QVariantMap SessionModel::sessionMap() const
{
    return _sessionMap;
}

void SessionModel::setResetOnNextLoad(bool reset)
{
    _resetOnNextLoad = reset;
}

void SessionModel::loadMessages(const QString &sessionId, int sessionType, bool append, bool isDiscussion,
                                int pageSize)
{
    if (pageSize <= 0)
        pageSize = kDefaultPageSize;
    const bool first = !append || sessionId != _sessionId;
    if (first) {
        // Another session (or the newest page again) wins over whatever page was on its way;
        // sends and copies go on, their replies know their session.
        _pendingOlderPage.reset();
        _pendingNewestPage.reset();
        cancel();
    } else if (isBusy()) {
        // Asked again while waiting: the latest ask stands.
        _pendingOlderPage = PageAsk{sessionId, sessionType, isDiscussion, pageSize, false};
        return;
    }

    load(append);
    if (first)
        _orderId = QStringLiteral("-1");
    _sessionId = sessionId;
    _isDiscussion = isDiscussion;
    _sessionType = sessionType;
    _knownIds.clear();
    // An append on a model without messages, or for another session, is answered as a first page.
    const int tag = !first && _rows.size() > 1 ? OlderPage : FirstPage;
    startPage(tag, pagePath(_sessionId, _isDiscussion, _orderId, pageSize), _sessionId);
}

void SessionModel::reloadLatestMessages(const QString &sessionId, int sessionType, bool isDiscussion, int pageSize,
                                        bool resetOnNextLoad)
{
    if (isBusy()) {
        // Several announcements while busy become one reload of all their messages.
        if (_pendingNewestPage && _pendingNewestPage->sessionId == sessionId) {
            _pendingNewestPage->pageSize = qMin(_pendingNewestPage->pageSize + pageSize, kMaxPendingPageSize);
            _pendingNewestPage->reset = _pendingNewestPage->reset || resetOnNextLoad;
            _pendingNewestPage->sessionType = sessionType;
            _pendingNewestPage->isDiscussion = isDiscussion;
        } else {
            _pendingNewestPage = PageAsk{sessionId, sessionType, isDiscussion, pageSize, resetOnNextLoad};
        }
        return;
    }
    load(false);
    // The paging cursor stays with the open session: an older page asked after this reload
    // goes on below the oldest message loaded rather than asking for the newest page again.
    if (sessionId != _sessionId)
        _orderId = QStringLiteral("-1");
    _isDiscussion = isDiscussion;
    _sessionId = sessionId;
    _resetOnNextLoad = resetOnNextLoad;
    _sessionType = sessionType;
    startPage(NewestPage, pagePath(_sessionId, _isDiscussion, QStringLiteral("-1"), pageSize), _sessionId);
}

void SessionModel::setSendingSession(const QString &sessionId, int sessionType, bool isDiscussion)
{
    // A send asks for the messages after the last one known; one of another conversation
    // would hide this one's.
    if (sessionId != _sessionId)
        _lastId = QStringLiteral("-1");
    _sessionId = sessionId;
    _sessionType = sessionType;
    _isDiscussion = isDiscussion;
}

QVariant SessionModel::rowAt(int row) const
{
    return _rows.value(row);
}

void SessionModel::clear()
{
    beginResetModel();
    _rows.clear();
    _messages.clear();
    _dates.clear();
    _heldIds.clear();
    endResetModel();
}

void SessionModel::refreshRows()
{
    QVariantList rows;
    beginResetModel();
    rows.swap(_rows);
    endResetModel();
    if (rows.isEmpty())
        return;
    beginInsertRows(QModelIndex(), 0, rows.size() - 1);
    _rows.swap(rows);
    endInsertRows();
}

bool SessionModel::hasNextPage() const
{
    return _hasNextPage;
}

bool SessionModel::isDiscussion() const
{
    return _isDiscussion;
}

int SessionModel::sessionType() const
{
    return _sessionType;
}

bool SessionModel::isBusy() const
{
    return isLoading() || !_writeRequests.isEmpty();
}

void SessionModel::requestDidFinishLoad(const HTTPRequestSP &request)
{
    const RequestInfo info = infoOf(request);
    auto *handler = qobject_cast<JSONResponseHandler *>(request->responseHandler.data());
    const QVariantMap reply = handler ? handler->json().toMap() : QVariantMap();
    // A reply for a session no longer open touches no row on screen.
    const bool current = info.sessionId == _sessionId;
    switch (handler ? info.tag : -1) {
    case FirstPage:
        if (current)
            handleFirstPage(reply);
        break;
    case OlderPage:
        if (current)
            handleOlderPage(reply);
        break;
    case NewestPage:
        if (current)
            handleNewestPage(reply);
        break;
    case Send:
        if (current)
            handleSendReply(reply);
        break;
    case Resend:
        if (current)
            handleResendReply(reply);
        break;
    case Copy:
        emit saveFileToCloudDiskReturn(QString(), QString());
        break;
    default:
        break;
    }
    AbstractHTTPRequestTableModel::requestDidFinishLoad(request);
    if (isWriteTag(info.tag))
        finishWrite(request);
    else
        startPending();
}

void SessionModel::requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error)
{
    // A failed page changes nothing; a failed write is the writing half's to show.
    const RequestInfo info = infoOf(request);
    if (isWriteTag(info.tag)) {
        const auto *reader = qobject_cast<const JSONResponseHandler *>(request->responseHandler.data());
        handleWriteFailure(info, error, reader && reader->json().toMap().contains(QStringLiteral("result")));
    }
    AbstractHTTPRequestTableModel::requestDidFailLoad(request, error);
    if (isWriteTag(info.tag))
        finishWrite(request);
    else
        startPending();
}

void SessionModel::requestDidCancelLoad(const HTTPRequestSP &request)
{
    const RequestInfo info = infoOf(request);
    AbstractHTTPRequestTableModel::requestDidCancelLoad(request);
    if (isWriteTag(info.tag))
        finishWrite(request);
    else
        startPending();
}

SessionModel::RequestInfo SessionModel::infoOf(const HTTPRequestSP &request)
{
    RequestInfo info;
    if (!request || !request->userInfo)
        return info;
    const QVariantMap map = request->userInfo->info().toMap();
    bool isNumber = false;
    const int tag = map.value(QStringLiteral("tag")).toString().toInt(&isNumber);
    if (!isNumber)
        return info;
    info.tag = tag;
    info.sessionId = map.value(QStringLiteral("sessionId")).toString();
    info.recordId = map.value(QStringLiteral("recordId")).toString();
    return info;
}

bool SessionModel::isWriteTag(int tag)
{
    return tag == Send || tag == Resend || tag == Copy;
}

void SessionModel::startPage(int tag, const QString &path, const QString &sessionId)
{
    // Through the base's delegate: the base follows this request and isLoading() tells it.
    auto *request = new HTTPRequest(path, delegate());
    request->setMethod(gHTTPMethodGet);
    request->setCachePolicy(0);
    request->responseHandler = HTTPResponseHandlerSP(new APPJSONResponseHandler);
    request->userInfo = HTTPUserInfo::create(
        QVariantMap{{QStringLiteral("tag"), QString::number(tag)}, {QStringLiteral("sessionId"), sessionId}});
    request->start();
}

void SessionModel::startPending()
{
    if (isBusy())
        return;
    // Asks of a session that is no longer open are dropped: its first page replaced them.
    if (_pendingNewestPage && _pendingNewestPage->sessionId != _sessionId)
        _pendingNewestPage.reset();
    if (_pendingOlderPage && _pendingOlderPage->sessionId != _sessionId)
        _pendingOlderPage.reset();

    if (_pendingNewestPage) {
        const PageAsk ask = *_pendingNewestPage;
        _pendingNewestPage.reset();
        reloadLatestMessages(ask.sessionId, ask.sessionType, ask.isDiscussion, ask.pageSize, ask.reset);
    } else if (_pendingOlderPage) {
        const PageAsk ask = *_pendingOlderPage;
        _pendingOlderPage.reset();
        loadMessages(ask.sessionId, ask.sessionType, true, ask.isDiscussion, ask.pageSize);
    } else if (!_pendingCopies.isEmpty()) {
        startCopy(_pendingCopies.takeFirst());
    }
}

void SessionModel::buildRows()
{
    // Walking newest first, each day's values come back most recently inserted first: oldest first.
    QMultiMap<QString, QVariant> byDay;
    for (const QVariant &message : qAsConst(_messages)) {
        const QString day = dayOf(message.toMap());
        byDay.insert(day, message);
        if (!_dates.contains(day))
            _dates.append(day);
    }
    _rows.clear();
    if (_hasNextPage)
        _rows.append(QVariantMap{{kDateTime, QString()}});
    const QStringList days = byDay.uniqueKeys();
    for (const QString &day : days) {
        _rows.append(QVariantMap{{kDateTime, day}});
        const QList<QVariant> messages = byDay.values(day);
        for (const QVariant &message : messages)
            _rows.append(message);
    }
}

void SessionModel::rebuildAndAnnounce()
{
    beginResetModel();
    _rows.clear();
    endResetModel();
    buildRows();
    QVariantList rows;
    rows.swap(_rows);
    if (rows.isEmpty())
        return;
    beginInsertRows(QModelIndex(), 0, rows.size() - 1);
    _rows.swap(rows);
    endInsertRows();
}

// Rows only: the caller keeps _messages and the held ids.
void SessionModel::appendAtBottom(const QVariantMap &message)
{
    const QString day = dayOf(message);
    const int first = _rows.size();
    if (!_dates.contains(day)) {
        _dates.append(day);
        beginInsertRows(QModelIndex(), first, first + 1);
        _rows.append(QVariantMap{{kDateTime, day}});
        _rows.append(message);
        endInsertRows();
        return;
    }
    beginInsertRows(QModelIndex(), first, first);
    _rows.append(message);
    endInsertRows();
}

void SessionModel::handleFirstPage(const QVariantMap &reply)
{
    if (_isDiscussion) {
        const QString discussionId = reply.value(QStringLiteral("discussion_id")).toString();
        emit discussionIsClosed(reply.value(QStringLiteral("is_closed")).toBool(), discussionId);
        const QString name = reply.value(QStringLiteral("name")).toString();
        if (!name.isEmpty() && name != _sessionMap.value(QStringLiteral("name")).toString()) {
            _sessionMap.insert(QStringLiteral("name"), name);
            emit discussionRenamed(name, discussionId);
        }
        if (reply.value(QStringLiteral("is_quit")).toBool())
            emit quitFromDiscussion(0);
    }
    const QVariantList messages = reply.value(kMessages).toList();
    applyNextPageRule(reply, messages, &_hasNextPage);
    // Pages list newest first: the first is the newest, the last the cursor of the next older page.
    _lastId = reply.value(QStringLiteral("last_id")).toString();
    if (_lastId.isEmpty())
        _lastId = messages.isEmpty() ? QStringLiteral("-1") : idOf(messages.first());
    // Messages sent while the page was on its way are newer than it, and the server may have
    // read the page before it stored them: those the page does not list stay, newest first.
    QSet<QString> listed;
    for (const QVariant &message : messages)
        listed.insert(idOf(message));
    QVariantList sentMeanwhile;
    for (const QVariant &message : qAsConst(_messages)) {
        const QString id = idOf(message);
        if (_knownIds.contains(id) && !listed.contains(id))
            sentMeanwhile.append(message);
    }
    _heldIds.clear();
    _dates.clear();
    _messages.clear();
    if (messages.isEmpty() && sentMeanwhile.isEmpty()) {
        beginResetModel();
        _rows.clear();
        endResetModel();
        return;
    }
    if (!messages.isEmpty())
        _orderId = idOf(messages.last());
    _messages = sentMeanwhile + messages;
    for (const QVariant &message : qAsConst(_messages))
        _heldIds.insert(idOf(message));
    rebuildAndAnnounce();
}

void SessionModel::handleOlderPage(const QVariantMap &reply)
{
    const QVariantList messages = reply.value(kMessages).toList();
    applyNextPageRule(reply, messages, &_hasNextPage);
    if (messages.isEmpty()) {
        _hasNextPage = false;
    } else {
        _orderId = idOf(messages.last());
        for (const QVariant &message : messages) {
            if (hold(idOf(message)))
                _messages.append(message);
        }
    }
    rebuildAndAnnounce();
}

void SessionModel::handleNewestPage(const QVariantMap &reply)
{
    const QVariantList messages = reply.value(kMessages).toList();
    if (messages.isEmpty())
        return;
    // Newest first, as every page: the first listed is the newest.
    _lastId = idOf(messages.first());
    if (_resetOnNextLoad) {
        QVariantList fresh;
        for (const QVariant &message : messages) {
            if (hold(idOf(message)))
                fresh.append(message);
        }
        _messages = fresh + _messages;
        rebuildAndAnnounce();
        _resetOnNextLoad = false;
        return;
    }
    // Oldest first at the bottom.
    for (auto it = messages.crbegin(); it != messages.crend(); ++it)
        showAtBottom(it->toMap());
}

bool SessionModel::hold(const QString &id)
{
    if (_heldIds.contains(id))
        return false;
    _heldIds.insert(id);
    return true;
}

bool SessionModel::showAtBottom(const QVariantMap &message)
{
    if (!hold(idOf(message)))
        return false;
    _messages.prepend(message);
    appendAtBottom(message);
    return true;
}
