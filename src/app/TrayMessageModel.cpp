#include "TrayMessageModel.h"

#include "APPJSONResponseHandler.h"
#include "AppPaths.h"
#include "FormatHelpers.h"
#include "HTTPRequest.h"
#include "HTTPRequestDelegate.h"
#include "HTTPRequestQueue.h"
#include "ItemDataRoles.h"

#include <QDebug>
#include <QUrl>

#include <algorithm>

namespace {

const int kBoxOfUser = 4;

QString pathPart(const QString &text)
{
    // Ids come from the server: encoded, so none can add a path segment or a parameter.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

TrayMessageItem TrayMessageItem::fromBoxMessage(const QVariantMap &boxMessage)
{
    TrayMessageItem item;
    item.content = QUrl::fromPercentEncoding(boxMessage.value(QStringLiteral("content")).toString().toUtf8());
    item.title = boxMessage.value(QStringLiteral("title")).toString();
    item.count = boxMessage.value(QStringLiteral("new_count")).toInt();
    item.isDiscussion = boxMessage.value(QStringLiteral("type")).toInt() != kBoxOfUser;
    if (item.isDiscussion) {
        item.id = boxMessage.value(QStringLiteral("discussion")).toMap().value(QStringLiteral("id")).toString();
    } else {
        const QVariantMap message = boxMessage.value(QStringLiteral("message")).toMap();
        item.id = message.value(QStringLiteral("from_user_id")).toString();
        item.photo = message.value(QStringLiteral("from_user_photo")).toString();
    }
    return item;
}

TrayMessageModel::TrayMessageModel(QObject *parent)
    : AbstractHTTPRequestListModel(parent)
    , _readDelegate(std::make_unique<HTTPRequestDelegate>())
{
}

TrayMessageModel::~TrayMessageModel()
{
    if (HTTPRequestQueue *queue = HTTPRequestQueue::existingInstance())
        queue->cancelRequestsOfDelegate(_readDelegate.get());
}

int TrayMessageModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : _items.size();
}

QVariant TrayMessageModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= _items.size())
        return QVariant();
    const TrayMessageItem &item = _items.at(index.row());
    switch (role) {
    case Qt::DecorationRole:
        if (item.isDiscussion)
            return gAppDefaultDiscussionPixmap();
    {
        // The default picture while the photo loads, and for senders without one.
        const QPixmap photo =
            const_cast<TrayMessageModel *>(this)->pixmapForUrl(1, item.id, index, QSize(20, 20), item.photo, true);
        return photo.isNull() ? gAppDefaultUserPixmap() : photo;
    }
    case ItemDataRole::TrayTitle:
        return item.title;
    case ItemDataRole::TrayCount:
        return item.count;
    case ItemDataRole::TrayId:
        return item.id;
    case ItemDataRole::TrayContent:
        return item.content;
    case ItemDataRole::TrayIsDiscussion:
        return uint(item.isDiscussion);
    default:
        return QVariant();
    }
}

void TrayMessageModel::loadData(const QVariantList &boxMessages)
{
    qDebug() << "Load TrayMessageModel Data ...";
    beginResetModel();
    QVariantList ordered = boxMessages;
    std::stable_sort(ordered.begin(), ordered.end(), gAppLessByCreateTime);
    for (const QVariant &boxMessage : qAsConst(ordered)) {
        const TrayMessageItem item = TrayMessageItem::fromBoxMessage(boxMessage.toMap());
        _items.erase(std::remove_if(_items.begin(), _items.end(),
                                    [&](const TrayMessageItem &listed) { return listed.id == item.id; }),
                     _items.end());
        _items.prepend(item);
    }
    endResetModel();
}

bool TrayMessageModel::removeMessage(const QString &id)
{
    beginResetModel();
    const auto found = std::find_if(_items.begin(), _items.end(),
                                    [&](const TrayMessageItem &item) { return item.id == id; });
    const bool removed = found != _items.end();
    if (removed)
        _items.erase(found);
    endResetModel();
    return removed;
}

void TrayMessageModel::removeRow(int row)
{
    beginResetModel();
    if (row >= 0 && row < _items.size())
        _items.removeAt(row);
    endResetModel();
}

void TrayMessageModel::clear()
{
    beginResetModel();
    _items.clear();
    endResetModel();
}

void TrayMessageModel::sendReadRequests()
{
    const QString userId = gAppCurrentUserId();
    for (const TrayMessageItem &item : qAsConst(_items)) {
        const QString path =
            item.isDiscussion
                ? QStringLiteral("/pda/%1/discussion/%2?order_id=%3&page_size=%4&type=0&date=0")
                      .arg(userId, pathPart(item.id), QStringLiteral("-1"))
                      .arg(item.count)
                : QStringLiteral("/pda/%1/message/user/%2?order_id=%3&page_size=%5&type=0")
                      .arg(userId, pathPart(item.id), QStringLiteral("-1"))
                      .arg(item.count);
        auto *request = new HTTPRequest(path, _readDelegate.get());
        request->setCachePolicy(0);
        request->responseHandler = HTTPResponseHandlerSP(new APPJSONResponseHandler);
        request->start();
    }
}
