/*
 * Runs the request and image side of models fed by HTTP. Signals of the delegate arrive in the
 * requestDid... slots, which keep _request pointing at the request being followed and pass the
 * event on as a model signal. Row images take a second path: pixmapForUrl() notes which row wants
 * a URL, and urlImageDidLoaded() repaints that row later. Dropped data is handled apart from both,
 * in dropOnFlatModel().
 */
#include "AbstractHTTPRequestItemModel.h"

#include "FormatHelpers.h"
#include "HTTPPixmapProxyCache.h"
#include "HTTPRequest.h"
#include "HTTPRequestDelegate.h"
#include "HTTPRequestQueue.h"

#include <QDataStream>
#include <QMimeData>
#include <QUrl>

#include <climits>

AbstractHTTPRequestItemModel::AbstractHTTPRequestItemModel(QObject *parent)
    : QAbstractItemModel(parent)
    , _delegate(std::make_unique<HTTPRequestDelegate>())
    , _pixmapCache(std::make_unique<HTTPPixmapProxyCache>())
{
    connect(_pixmapCache.get(), &HTTPPixmapProxyCache::urlImageDidLoaded, this,
            &AbstractHTTPRequestItemModel::urlImageDidLoaded);
    // The start signal goes to the non-virtual dispatchStart(), so an older request is dropped
    // even when a subclass overrides requestDidStartLoad(). The other slots are virtual and reach
    // the override directly.
    connect(_delegate.get(), &HTTPRequestDelegate::requestDidStartLoad, this,
            &AbstractHTTPRequestItemModel::dispatchStart);
    connect(_delegate.get(), &HTTPRequestDelegate::requestDidFinishLoad, this,
            &AbstractHTTPRequestItemModel::requestDidFinishLoad);
    connect(_delegate.get(), &HTTPRequestDelegate::requestDidFailLoad, this,
            &AbstractHTTPRequestItemModel::requestDidFailLoad);
    connect(_delegate.get(), &HTTPRequestDelegate::requestDidCancelLoad, this,
            &AbstractHTTPRequestItemModel::requestDidCancelLoad);
}

AbstractHTTPRequestItemModel::~AbstractHTTPRequestItemModel()
{
    // Disconnected before cancelling, so that no cancel report runs a slot of a model that is
    // being destroyed.
    _delegate->disconnect(this);
    HTTPRequestQueue::sharedInstance()->cancelRequestsOfDelegate(_delegate.get());
    if (_request)
        _request->cancel(false);
    _pixmapCache->disconnect(this);
}

void AbstractHTTPRequestItemModel::load(bool) {}

bool AbstractHTTPRequestItemModel::isLoading() const
{
    return !_request.isNull();
}

void AbstractHTTPRequestItemModel::cancel()
{
    // _request is not cleared here; requestDidCancelLoad() does that when the cancellation is
    // reported.
    if (_request)
        _request->cancel(false);
}

HTTPRequestSP AbstractHTTPRequestItemModel::currentRequest() const
{
    return _request;
}

QString AbstractHTTPRequestItemModel::photoPath(int type, const QString &objectId, const QSize &size,
                                                const QString &p)
{
    QString path = gAppPhotoUrl(type, objectId, 0, QString());
    // A default QSize() is invalid and adds nothing; 40 by 30 adds "&size=40X30".
    if (size.isValid())
        path += QStringLiteral("&size=%1X%2").arg(size.width()).arg(size.height());
    // Encoded so that p cannot split the query: "a&b" is sent as "a%26b".
    if (!p.isEmpty())
        path += QStringLiteral("&p=%1").arg(QString::fromLatin1(QUrl::toPercentEncoding(p)));
    return path;
}

QPixmap AbstractHTTPRequestItemModel::pixmapForUrl(int type, const QString &objectId, const QModelIndex &row,
                                                   const QSize &size, const QString &p, bool requireP)
{
    if (requireP && p.isEmpty())
        return QPixmap();
    // The path is the key for both the cache and _urlIndexes, so the same arguments must always
    // build the same string.
    const QString path = photoPath(type, objectId, size, p);
    if (_pixmapCache->hasPixmap(path))
        return _pixmapCache->pixmap(path);
    // Noted before the load starts, so the row can already be found whenever the image is
    // reported.
    _urlIndexes.insert(path, QPersistentModelIndex(row));
    _pixmapCache->load(path);
    return QPixmap();
}

void AbstractHTTPRequestItemModel::dispatchStart(const HTTPRequestSP &request)
{
    // The model follows one request at a time. One it no longer follows is cancelled without a
    // word, so its late answer can never overwrite the rows of the request that replaced it.
    if (_request && _request != request) {
        // The local copy keeps the old request alive while the member is cleared; clearing first
        // means nothing run by cancel() still finds it as the current one.
        const HTTPRequestSP superseded = _request;
        _request.clear();
        superseded->cancel(true);
    }
    requestDidStartLoad(request);
}

void AbstractHTTPRequestItemModel::requestDidStartLoad(const HTTPRequestSP &request)
{
    // From here isLoading() is true. An override has to call this base version, or the request is
    // not tracked.
    _request = request;
    emit modelDidStartLoad(AbstractHTTPRequestItemModelWP(this));
}

void AbstractHTTPRequestItemModel::requestDidFinishLoad(const HTTPRequestSP &request)
{
    // Only the followed request ends the loading state. It is cleared before the signal, so a
    // receiver sees isLoading() false and can ask for the next page straight away.
    if (_request == request)
        _request.clear();
    emit modelDidFinishLoad(AbstractHTTPRequestItemModelWP(this));
}

void AbstractHTTPRequestItemModel::requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error)
{
    if (_request == request)
        _request.clear();
    emit modelDidFailLoad(AbstractHTTPRequestItemModelWP(this), error);
}

void AbstractHTTPRequestItemModel::requestDidCancelLoad(const HTTPRequestSP &request)
{
    if (_request == request)
        _request.clear();
    emit modelDidCancelLoad(AbstractHTTPRequestItemModelWP(this));
}

void AbstractHTTPRequestItemModel::urlImageDidLoaded(const QString &url)
{
    // An unknown URL, or a row removed in the meantime, gives an invalid index and no repaint.
    const QPersistentModelIndex row = _urlIndexes.value(url);
    if (row.isValid())
        emit dataChanged(row, row);
}

void AbstractHTTPRequestItemModel::resetInternalData()
{
    // A reset invalidates the persistent indexes, so the marks are of no more use; images are
    // requested again as rows ask for them.
    _urlIndexes.clear();
    _pixmapCache->clear();
    QAbstractItemModel::resetInternalData();
}

// Reads the first of mimeTypes() as a sequence of row, column and role values. Returns false for
// an action other than copy or move, or when that format is absent.
bool AbstractHTTPRequestItemModel::dropOnFlatModel(const QMimeData *data, Qt::DropAction action, int row, int column,
                                                   const QModelIndex &parent, bool onlyFirstColumn)
{
    if (!data || !(action == Qt::CopyAction || action == Qt::MoveAction))
        return false;
    const QStringList types = mimeTypes();
    if (types.isEmpty() || !data->hasFormat(types.constFirst()))
        return false;
    QByteArray encoded = data->data(types.constFirst());
    QDataStream stream(&encoded, QIODevice::ReadOnly);

    // Dropped on an item: all records are read first, because the smallest row and column must be
    // known before a target can be computed.
    if (parent.isValid() && row == -1 && column == -1) {
        int top = INT_MAX;
        int left = INT_MAX;
        QVector<int> rows;
        QVector<int> columns;
        QVector<QMap<int, QVariant>> records;
        while (!stream.atEnd()) {
            int r = 0;
            int c = 0;
            QMap<int, QVariant> values;
            stream >> r >> c >> values;
            rows.append(r);
            columns.append(c);
            records.append(values);
            top = qMin(r, top);
            left = qMin(c, left);
        }
        for (int i = 0; i < records.size(); ++i) {
            // Positions are kept relative to the topmost record: source rows 3 and 5 dropped on
            // row 7 land on rows 7 and 9. Targets outside the model are skipped by hasIndex(), and
            // no rows are added.
            const int r = rows.at(i) - top + parent.row();
            if (onlyFirstColumn) {
                if (columns.at(i) == left && hasIndex(r, 0))
                    setItemData(index(r, 0), records.at(i));
            } else {
                const int c = columns.at(i) - left + parent.column();
                if (hasIndex(r, c))
                    setItemData(index(r, c), records.at(i));
            }
        }
        return true;
    }
    // Without a given row, as for a drop on empty space, the new rows go at the end.
    if (row == -1)
        row = rowCount(parent);
    return decodeData(row, column, parent, stream);
}
