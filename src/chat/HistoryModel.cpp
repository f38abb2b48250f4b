#include "HistoryModel.h"

#include "APPJSONResponseHandler.h"
#include "AttachmentCopyQueue.h"
#include "AppPaths.h"
#include "FormatHelpers.h"
#include "HTTPMethods.h"
#include "HTTPRequest.h"
#include "ItemDataRoles.h"

#include <QMultiMap>
#include <QUrl>

namespace {

const QString kPageSize = QStringLiteral("10");
const QString kId = QStringLiteral("id");
const QString kTag = QStringLiteral("tag");
const QString kChatId = QStringLiteral("chatId");
const QString kAnyone = QStringLiteral("-1");

QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QVariantMap userInfoOf(const HTTPRequestSP &request)
{
    return request && request->userInfo ? request->userInfo->info().toMap() : QVariantMap();
}

} // namespace

HistoryModel::HistoryModel(QObject *parent)
    : AbstractHTTPRequestTableModel(parent)
    , _copies(std::make_unique<AttachmentCopyQueue>([this] { return isLoading(); }))
{
    // Copies report through a queue of their own: the base follows one page request at a
    // time, and a copy's end is no page's end.
    connect(_copies.get(), &AttachmentCopyQueue::copyEnded, this,
            [this](const QString &detail) { emit saveFileToCloudDiskReturn(QString(), detail); });
}

HistoryModel::~HistoryModel() = default;

int HistoryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : _rows.size();
}

int HistoryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant HistoryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= _rows.size() || role != ItemDataRole::RowMap)
        return QVariant();
    return _rows.at(index.row());
}

bool HistoryModel::mayStart(const QString &chatId, bool discussion)
{
    if (!isLoading())
        return true;
    // A second click on the chat on screen is dropped; another chat wins over the page on its
    // way (starting the new request cancels it without a word).
    return chatId != _chatId || discussion != _isDiscussion;
}

void HistoryModel::loadHistory(const QString &chatId, const QString &circleId, uint chatType, bool append,
                               bool discussion, bool reset)
{
    if (!mayStart(chatId, discussion))
        return;
    load(append);
    _keyword.clear();
    _senderId = kAnyone;
    if (!append)
        _headId = QStringLiteral("-1");
    if (reset || chatId != _chatId)
        _lastPageHeadId.clear();
    _chatId = chatId;
    _circleId = circleId;
    _chatType = chatType;
    _isDiscussion = discussion;
    // A discussion's newest page carries no order id.
    startPage(PageTag, discussion ? searchPath(QStringLiteral("keyword=&sender_id=-1&date=0&type=0&page_size=%1").arg(kPageSize))
                                  : searchPath(QStringLiteral("order_id=%1&page_size=%2&type=0&date=0").arg(_headId, kPageSize)));
}

void HistoryModel::searchHistory(const QString &chatId, const QString &keyword, const QString &date,
                                 const QString &senderId, bool discussion)
{
    if (!mayStart(chatId, discussion))
        return;
    load(false);
    _keyword = keyword;
    _senderId = senderId.isEmpty() ? kAnyone : senderId;
    // A keyword or sender search is a result set of its own; a day stays in the conversation's pages.
    if (date.isEmpty())
        _lastPageHeadId.clear();
    // Kept, so the page buttons, the context of a hit and a switch to another chat see the chat on screen.
    _chatId = chatId;
    _isDiscussion = discussion;
    const QString orderId = date.isEmpty() ? QString() : QStringLiteral("0");
    startPage(SearchTag, searchPath(QStringLiteral("keyword=%1&sender_id=%2&date=%3&order_id=%4&type=0&page_size=%5")
                                        .arg(encodedKeyword(), encoded(_senderId), encoded(date), orderId, kPageSize)));
}

void HistoryModel::loadContext(const QString &messageId)
{
    if (isLoading())
        return;
    load(false);
    _keyword.clear();
    _senderId = kAnyone;
    startPage(PageTag, searchPath(QStringLiteral("order_id=%1&before=5&after=5&type=0&date=0").arg(encoded(messageId))));
}

void HistoryModel::loadPage(const QString &chatId, bool discussion, bool toFirst)
{
    if (!mayStart(chatId, discussion))
        return;
    load(false);
    _chatId = chatId;
    _isDiscussion = discussion;
    startPage(PageTag, searchPath(QStringLiteral("go=%1&order_id=%2&page_size=%3&type=0&date=0&keyword=%4&sender_id=%5")
                                      .arg(toFirst ? QStringLiteral("4") : QStringLiteral("1"),
                                           encoded(toFirst ? _lastId : _tailId), kPageSize, encodedKeyword(),
                                           encoded(_senderId))));
}

void HistoryModel::loadLastPage(const QString &chatId, bool discussion, bool toLast)
{
    if (toLast) {
        loadHistory(chatId, _circleId, _chatType, false, discussion, true);
        return;
    }
    if (!mayStart(chatId, discussion))
        return;
    load(false);
    _chatId = chatId;
    _isDiscussion = discussion;
    startPage(PageTag, searchPath(QStringLiteral("go=2&order_id=%1&page_size=%2&type=0&date=0&keyword=%3&sender_id=%4")
                                      .arg(encoded(_headId), kPageSize, encodedKeyword(), encoded(_senderId))));
}

void HistoryModel::saveFileToCloudDisk(const QString &itemId, const int &kind, bool shared,
                                       const QString &targetFolderId)
{
    _copies->copy(itemId, kind, shared, targetFolderId);
}

bool HistoryModel::isFirstPage() const
{
    return _lastId == _tailId;
}

bool HistoryModel::isLastPage() const
{
    return _lastPageHeadId == _headId;
}

void HistoryModel::clear()
{
    beginResetModel();
    _rows.clear();
    _pageMessages.clear();
    endResetModel();
}

QString HistoryModel::circleId() const
{
    return _circleId;
}

uint HistoryModel::chatType() const
{
    return _chatType;
}

QString HistoryModel::chatId() const
{
    return _chatId;
}

bool HistoryModel::isDiscussion() const
{
    return _isDiscussion;
}

QString HistoryModel::searchPath(const QString &query) const
{
    const QString form = _isDiscussion ? QStringLiteral("/pda/%1/discussion/%2/search?%3")
                                       : QStringLiteral("/pda/%1/message/user/%2/search?%3");
    return form.arg(gAppCurrentUserId(), encoded(_chatId), query);
}

QString HistoryModel::encodedKeyword() const
{
    return encoded(_keyword);
}

void HistoryModel::startPage(HistoryRequestTag tag, const QString &path)
{
    // Through the base's delegate: the base follows it, and a newer page cancels it.
    auto *request = new HTTPRequest(path, delegate());
    request->setMethod(gHTTPMethodGet);
    request->setCachePolicy(0);
    request->responseHandler = HTTPResponseHandlerSP(new APPJSONResponseHandler);
    request->userInfo = HTTPUserInfo::create(QVariantMap{{kTag, QString::number(tag)}, {kChatId, _chatId}});
    request->start();
}

void HistoryModel::requestDidFinishLoad(const HTTPRequestSP &request)
{
    const QVariantMap info = userInfoOf(request);
    const int tag = info.value(kTag).toString().toInt();
    auto *handler = qobject_cast<JSONResponseHandler *>(request->responseHandler.data());
    // A page of a chat no longer on screen touches nothing.
    if (handler && (tag == PageTag || tag == SearchTag) && info.value(kChatId).toString() == _chatId)
        applyPage(handler->json().toMap());
    AbstractHTTPRequestTableModel::requestDidFinishLoad(request);
    _copies->startNext();
}

void HistoryModel::requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error)
{
    AbstractHTTPRequestTableModel::requestDidFailLoad(request, error);
    _copies->startNext();
}

void HistoryModel::requestDidCancelLoad(const HTTPRequestSP &request)
{
    AbstractHTTPRequestTableModel::requestDidCancelLoad(request);
    _copies->startNext();
}

void HistoryModel::applyPage(const QVariantMap &reply)
{
    clear();
    const QVariantList messages = reply.value(QStringLiteral("messages")).toList();
    if (reply.contains(QStringLiteral("last_id")))
        _lastId = reply.value(QStringLiteral("last_id")).toString();
    // An empty page leaves the markers: the page buttons stay where they were.
    if (messages.isEmpty())
        return;
    _headId = messages.first().toMap().value(kId).toString();
    if (_lastPageHeadId.isEmpty())
        _lastPageHeadId = _headId;
    _tailId = messages.last().toMap().value(kId).toString();
    _pageMessages = messages;
    parseModelData(messages);
    QList<QVariant> rows;
    rows.swap(_rows);
    beginInsertRows(QModelIndex(), 0, rows.size() - 1);
    _rows.swap(rows);
    endInsertRows();
}

void HistoryModel::parseModelData(const QVariantList &messages, bool)
{
    // A page comes newest first. A later insert goes before the values under its key, so the
    // walk from the front leaves each day oldest first: the whole page reads older above newer,
    // as the days do and as the page buttons assume (older pages above, newer below).
    QMultiMap<QString, QVariant> byDay;
    for (const QVariant &message : messages)
        byDay.insert(message.toMap().value(QStringLiteral("time")).toString().left(10), message);
    _rows.clear();
    const QStringList days = byDay.uniqueKeys();
    for (const QString &day : days) {
        _rows.append(QVariantMap{{QStringLiteral("dateTime"), day}});
        _rows.append(byDay.values(day));
    }
}
