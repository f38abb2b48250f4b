#include "TAShareResourceModel.h"

#include "APPJSONResponseHandler.h"
#include "AppPaths.h"
#include "HTTPRequest.h"
#include "HTTPUserInfo.h"
#include "JSONResponseHandler.h"
#include "ShareThumbnails.h"
#include "ShellHelpers.h"

#include <QSet>

namespace {
// The request tag: a page that replaces the held items, or one that continues them.
enum PageTag { ReplacingPage = 0, ContinuingPage = 1 };
const QSize kThumbSize(47, 47);
} // namespace

TAShareResourceModel::TAShareResourceModel(QObject *parent)
    : AbstractHTTPRequestTableModel(parent)
    , _thumbs(new ShareThumbnails(this))
{
    _thumbs->setMaxSize(kThumbSize);
    // One rebuild per batch: when nothing is in flight any more, also when the last one
    // failed, as long as a thumbnail arrived since the last rebuild.
    connect(_thumbs, &ShareThumbnails::settled, this, &TAShareResourceModel::rebuildRows);
}

void TAShareResourceModel::load(int cachePolicy, bool append, int pageSize)
{
    if (isLoading())
        return;
    _cachePolicy = cachePolicy;
    _pageSize = pageSize;
    load(append);
}

void TAShareResourceModel::load(bool append)
{
    if (isLoading())
        return;
    AbstractHTTPRequestTableModel::load(append);
    // A continuing page only below more than one row; otherwise the newest items, at least as
    // many as were shown, so that a reload brings all of them back.
    const bool continuing = append && rowCount() > 1;
    const QString orderId = continuing ? _lastRemoteId : QStringLiteral("-1");
    const int pageSize = continuing ? _pageSize : qMax(_pageSize, _itemCount);
    const QString path = QStringLiteral("/pda/%1/dynamic?find_type=1&circle_id=1&order_id=%2&page_size=%3")
                             .arg(gAppCurrentUserId(), orderId)
                             .arg(pageSize);
    auto *request = new HTTPRequest(path, delegate());
    request->setCachePolicy(_cachePolicy);
    request->responseHandler = HTTPResponseHandlerSP(new APPJSONResponseHandler);
    request->userInfo = HTTPUserInfo::create(QString::number(continuing ? ContinuingPage : ReplacingPage));
    request->start();
}

QList<tag_DYNAMIC> TAShareResourceModel::dynamicItems() const
{
    return _dynamicMap.values();
}

int TAShareResourceModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return _dynamicMap.size() + (_hasNextPage ? 1 : 0);
}

int TAShareResourceModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant TAShareResourceModel::data(const QModelIndex &, int) const
{
    return {};
}

void TAShareResourceModel::updateFileThumb(const tag_SELECTEDITEM &item)
{
    _thumbs->store(item);
}

void TAShareResourceModel::loadingThumb(const QString &id)
{
    _thumbs->loading(id);
}

void TAShareResourceModel::requestDidFinishLoad(const HTTPRequestSP &request)
{
    const auto *handler = qobject_cast<JSONResponseHandler *>(request->responseHandler.data());
    if (request->userInfo && handler) {
        const QVariantMap reply = handler->json().toMap();
        _hasNextPage = reply.value(QStringLiteral("has_next_page")).toBool();
        const QVariantList items = reply.value(QStringLiteral("dynamic_info")).toList();
        if (!items.isEmpty()) {
            if (request->userInfo->info().toInt() == ContinuingPage)
                _dynamicList += items;
            else
                _dynamicList = items;
            _lastRemoteId = _dynamicList.last().toMap().value(QStringLiteral("remote_id")).toString();
            _itemCount = _dynamicList.size();
            rebuildRows();
        }
    }
    AbstractHTTPRequestTableModel::requestDidFinishLoad(request);
}

void TAShareResourceModel::rebuildMap()
{
    _dynamicMap.clear();
    QSet<QString> datesSeen;
    for (const QVariant &element : qAsConst(_dynamicList)) {
        tag_DYNAMIC record = gAppDynamicFromReply(element.toMap());
        if (!datesSeen.contains(record.create_date)) {
            datesSeen.insert(record.create_date);
            tag_DYNAMIC header;
            header.create_date = record.create_date;
            _dynamicMap.insert(header.create_date, header);
        }
        record.thumb = pictureOf(record);
        _dynamicMap.insert(record.create_date, record);
    }
}

QPixmap TAShareResourceModel::pictureOf(const tag_DYNAMIC &record)
{
    if (record.obj_type)
        return loadIconByFileExtension(3, QString(), true).scaled(kThumbSize, Qt::IgnoreAspectRatio);
    // The text after the last ".", the whole name when it has none.
    const QString suffix = record.obj_name.mid(record.obj_name.lastIndexOf(QLatin1Char('.')) + 1);
    if (ShareThumbnails::isImageSuffix(suffix)) {
        if (_thumbs->has(record.obj_id))
            return _thumbs->thumb(record.obj_id);
        _thumbs->request(record.obj_id);
    }
    return gAppFileIconPixmap(suffix);
}

void TAShareResourceModel::rebuildRows()
{
    // The reset drops every row widget of the view; the notice of rows 0 to N makes it build
    // them anew (row N is the more-row when there is a next page).
    beginResetModel();
    rebuildMap();
    endResetModel();
    beginInsertRows(QModelIndex(), 0, _dynamicMap.size());
    endInsertRows();
}
