/*
 * Pages a server feed into a flat table. load() asks for the records after the last one held, and
 * requestDidFinishLoad() drops the old placeholder, appends the new records and adds a fresh
 * placeholder if more can follow. The view reads whole records through the RowMap role, while
 * data() itself serves only the photo. All of this rests on _rows holding at most one invalid
 * entry, at its end.
 */
#include "CSActionFlowTableModel.h"

#include "APPJSONResponseHandler.h"
#include "AppPaths.h"
#include "HTTPRequest.h"
#include "ItemDataRoles.h"
#include "JSONResponseHandler.h"

#include <QPixmap>
#include <QSize>
#include <QUrl>

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

} // namespace

CSActionFlowTableModel::CSActionFlowTableModel(QObject *parent)
    : AbstractHTTPRequestTableModel(parent)
{
}

CSActionFlowTableModel::~CSActionFlowTableModel() = default;

int CSActionFlowTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : _rows.size();
}

int CSActionFlowTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 4;
}

bool CSActionFlowTableModel::isPlaceholderRow(int row) const
{
    return row >= 0 && row < _rows.size() && !_rows.at(row).isValid();
}

int CSActionFlowTableModel::lastRecordRow() const
{
    // With ten records and a placeholder the size is 11 and the result 9; without the placeholder,
    // size 10 also gives 9. An empty list gives -1, which load() checks for.
    return isPlaceholderRow(_rows.size() - 1) ? _rows.size() - 2 : _rows.size() - 1;
}

QVariantMap CSActionFlowTableModel::recordAt(int row) const
{
    return _rows.value(row).toMap();
}

QVariant CSActionFlowTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _rows.size() || isPlaceholderRow(index.row()))
        return {};
    const QVariantMap record = recordAt(index.row());
    if (role == ItemDataRole::RowMap)
        return record;
    if (role == Qt::DecorationRole && index.column() == 0) {
        // The photo request is the model's cache at work; data() stays const for its callers.
        auto *self = const_cast<CSActionFlowTableModel *>(this);
        const QPixmap photo = self->pixmapForUrl(1, record.value(key("user_id")).toString(), index, QSize(30, 30),
                                                 record.value(key("user_photo")).toString(), true);
        return photo.isNull() ? QPixmap(QStringLiteral(":/images/base/user_default_iamge_30.png")) : photo;
    }
    return {};
}

Qt::ItemFlags CSActionFlowTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= _rows.size() || isPlaceholderRow(index.row()))
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

void CSActionFlowTableModel::load(int cachePolicy, bool append)
{
    if (isLoading())
        return;
    AbstractHTTPRequestTableModel::load(append);
    // The next page starts after the last record, the row before the placeholder.
    QString orderId = QStringLiteral("-1");
    // Appending to an empty list keeps "-1", the same request as for the first page.
    if (append && lastRecordRow() >= 0)
        orderId = recordAt(lastRecordRow()).value(key("remote_id")).toString();
    // The two-argument arg() replaces both markers in one pass, so percent sequences in the
    // encoded id are not taken for markers.
    const QString path = QStringLiteral("/pda/%1/dynamic?circle_id=1&order_id=%2&page_size=10")
                             .arg(gAppCurrentUserId(), QString::fromLatin1(QUrl::toPercentEncoding(orderId)));
    auto *request = new HTTPRequest(path, delegate());
    request->setCachePolicy(cachePolicy);
    request->responseHandler = HTTPResponseHandlerSP(new APPJSONResponseHandler);
    request->start();
}

void CSActionFlowTableModel::requestDidFinishLoad(const HTTPRequestSP &request)
{
    // Removed before the new records go in, so that they follow the old ones without a gap. On an
    // empty list the row is -1, which is no placeholder.
    if (isPlaceholderRow(_rows.size() - 1)) {
        beginRemoveRows(QModelIndex(), _rows.size() - 1, _rows.size() - 1);
        _rows.removeLast();
        endRemoveRows();
    }
    // Another handler type or an unusable reply gives an empty map, so no rows are added and the
    // feed ends here.
    auto *handler = qobject_cast<JSONResponseHandler *>(request->responseHandler.data());
    const QVariantMap reply = handler ? handler->json().toMap() : QVariantMap();
    const QVariantList records = reply.value(key("dynamic_info")).toList();
    // A page without records ends the feed, whatever it claims: there is no record to go on from.
    _hasNextPage = reply.value(key("has_next_page")).toBool() && !records.isEmpty();
    if (!records.isEmpty()) {
        const int first = _rows.size();
        // The last row is inclusive: ten records after ten rows announce 10 to 19, or 10 to 20
        // with a placeholder. It must match what is appended below.
        beginInsertRows(QModelIndex(), first, first + records.size() - (_hasNextPage ? 0 : 1));
        _rows += records;
        if (_hasNextPage)
            _rows.append(QVariant());
        // The view's rowsInserted() runs within this call and reads the new rows and
        // hasNextPage(), so both must be set by now.
        endInsertRows();
    }
    AbstractHTTPRequestTableModel::requestDidFinishLoad(request);
}
