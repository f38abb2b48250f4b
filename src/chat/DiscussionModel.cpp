/*
 * Fetches the user's discussion groups over HTTP and serves them as one-column rows, either as the
 * full list with a create entry on top or as search hits. A load or search starts a request tagged
 * with its purpose; the finish handler reads that tag and rebuilds the rows. One request runs at a
 * time: a load asked for meanwhile waits in a flag that is checked at each ending, while a search
 * cancels what runs. Selection and hover marks are kept beside the rows and come out through the
 * background role.
 */
#include "DiscussionModel.h"

#include "APPJSONResponseHandler.h"
#include "AppPaths.h"
#include "DiscussionPictures.h"
#include "FormatHelpers.h"
#include "HTTPMethods.h"
#include "HTTPRequest.h"
#include "ItemDataRoles.h"
#include "JSONResponseHandler.h"
#include "RichTextHelpers.h"

#include <QBrush>
#include <QColor>
#include <QFontMetrics>
#include <QPixmap>

namespace {

const QString kId = QStringLiteral("id");
const QString kName = QStringLiteral("name");
const QString kType = QStringLiteral("type");
const QString kOwnerId = QStringLiteral("owner_id");
const QString kListPath = QStringLiteral("/pda/%1/discussion?type=3&order_id=&page_size=100&ids=");
// The width of a search result's name before its type.
const int kSearchNameWidth = 130;

// A record without a type, such as the create entry, reads as 0, the same value that carries the
// suffix "(普通)".
uint typeOf(const QVariantMap &record)
{
    return record.value(kType).toUInt();
}

bool hasSuffix(uint type)
{
    return !DiscussionModel::typeSuffix(type).isEmpty();
}

} // namespace

DiscussionModel::DiscussionModel(const int &mode, QObject *parent)
    : AbstractHTTPRequestTableModel(parent)
    , _mode(mode)
{
}

QString DiscussionModel::typeSuffix(uint type)
{
    switch (type) {
    case 0:
        return QStringLiteral("(普通)");
    case 10:
        return QStringLiteral("(群组)");
    case 11:
        return QStringLiteral("(组织)");
    default:
        return QString();
    }
}

QFont DiscussionModel::listFont()
{
    // The windows' font name; the application maps it to its CJK font.
    return QFont(QStringLiteral("微软雅黑"), 9);
}

int DiscussionModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : _rows.size();
}

int DiscussionModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant DiscussionModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _rows.size())
        return QVariant();
    const int row = index.row();
    const QVariantMap record = _rows.at(row).toMap();
    const QString name = record.value(kName).toString();
    const uint type = typeOf(record);

    switch (role) {
    case Qt::DisplayRole:
        // The list's rows are row widgets; a search result shows its name and type.
        if (_mode != SearchMode || !hasSuffix(type))
            return QVariant();
        // The name alone is shortened to 130 px and the suffix added afterwards, so a long name
        // cannot push the type out of sight.
        return QString(QFontMetrics(listFont()).elidedText(name, Qt::ElideRight, kSearchNameWidth) + typeSuffix(type));
    case Qt::ToolTipRole:
        // Names come from the server: plain text, never markup.
        if (isCreateEntry(row))
            return gAppToolTipFromPlainText(name);
        // The create entry has to be dealt with before this test: its missing type reads as 0 and
        // would add "(普通)" to its text.
        if (hasSuffix(type))
            return gAppToolTipFromPlainText(name + typeSuffix(type));
        // A type other than 0, 10 and 11 has no suffix: a search result then gets no tool tip,
        // while a row of the list still shows its name.
        return _mode == SearchMode ? QVariant() : gAppToolTipFromPlainText(name);
    case Qt::BackgroundRole:
        // Compared by id, so the tint stays with the discussion when its row changes, and tested
        // before the hover, so the selected row keeps its colour under the mouse. The create
        // entry's missing id reads as "" and would match an empty selection without the first
        // check.
        if (!_selectedId.isEmpty() && _selectedId == record.value(kId).toString())
            return QBrush(QColor(QStringLiteral("#95c8fd")));
        if (row == _hoverRow)
            return QBrush(QColor(QStringLiteral("#dbeefa")));
        return QVariant();
    case ItemDataRole::RowId:
        return record.value(kId);
    case ItemDataRole::RowIcon:
        if (!isCreateEntry(row))
            return gAppDefaultDiscussionPixmap();
        // The pictures must be registered before the path below is loaded.
        gAppInitDiscussionPictures();
        return QPixmap(QStringLiteral(":/images/im/create_discussion.png"));
    case ItemDataRole::RowMap:
        return record;
    default:
        return QVariant();
    }
}

void DiscussionModel::loadDiscussions(int cachePolicy)
{
    if (isLoading()) {
        // One request at a time: the newest ask is sent when this one ends.
        _loadPending = true;
        // A later ask overwrites an earlier one: policies 1 and then 2 asked during one request
        // lead to a single load with 2.
        _pendingCachePolicy = cachePolicy;
        return;
    }
    startRequest(kListPath.arg(gAppCurrentUserId()), cachePolicy, ListTag);
}

void DiscussionModel::searchDiscussions(const QString &keyword)
{
    // The search replaces whatever runs; a load asked meanwhile is not sent after it.
    _loadPending = false;
    // The flag is cleared ahead of cancel() because the cancel handler calls sendPendingLoad(),
    // which could otherwise start the list load in place of the search.
    if (isLoading())
        cancel();
    // The keyword is appended after arg(), so a percent sequence in it cannot be taken for a
    // placeholder.
    startRequest(kListPath.arg(gAppCurrentUserId()) + QStringLiteral("&keyword=") + keyword, 0, SearchTag);
}

void DiscussionModel::startRequest(const QString &path, int cachePolicy, Tag tag)
{
    auto *request = new HTTPRequest(path, delegate());
    request->setMethod(gHTTPMethodGet);
    request->setCachePolicy(cachePolicy);
    request->responseHandler = HTTPResponseHandlerSP(new APPJSONResponseHandler);
    // The tag travels with the request as text, "0" for a list and "1" for a search, and
    // requestDidFinishLoad() decides by it how to fill the rows.
    request->userInfo = HTTPUserInfo::create(QString::number(tag));
    request->start();
}

// Takes out the rows alone: the selection, the hover row, a running request and a waiting load
// stay as they are.
void DiscussionModel::clear()
{
    beginResetModel();
    _rows.clear();
    endResetModel();
}

void DiscussionModel::setSelectedDiscussion(const QString &id, int row, bool rebuild)
{
    _selectedId = id;
    _selectedRow = row;
    // The copy is needed: replaceRows() takes a reference and empties _rows first, so passing
    // _rows itself would leave nothing to put back.
    if (rebuild)
        replaceRows(QVariantList(_rows));
}

void DiscussionModel::replaceRows(const QVariantList &rows)
{
    beginResetModel();
    _rows.clear();
    endResetModel();
    // No rows must stop here, as the insert range would be 0 to -1. Three rows are announced as 0
    // to 2.
    if (rows.isEmpty())
        return;
    beginInsertRows(QModelIndex(), 0, rows.size() - 1);
    _rows = rows;
    endInsertRows();
}

int DiscussionModel::rowOfIndexId(const QModelIndex &index) const
{
    // Asks the index for its id instead of using its row number, so an index from another list
    // finds the right record. The create entry has no id and gives -1.
    const QString id = index.data(ItemDataRole::RowId).toString();
    if (id.isEmpty())
        return -1;
    for (int row = 0; row < _rows.size(); ++row) {
        if (_rows.at(row).toMap().value(kId).toString() == id)
            return row;
    }
    return -1;
}

void DiscussionModel::renameDiscussion(const QString &name, const QModelIndex &index)
{
    const int row = rowOfIndexId(index);
    if (row < 0)
        return;
    // toMap() hands out a copy, so the record is changed outside the list and then stored back at
    // its row.
    QVariantMap record = _rows.at(row).toMap();
    record.insert(kName, name);
    _rows[row] = record;
}

void DiscussionModel::changeAdminOkSlot(const QString &ownerId, const QModelIndex &index)
{
    const int row = rowOfIndexId(index);
    if (row < 0)
        return;
    QVariantMap record = _rows.at(row).toMap();
    record.insert(kOwnerId, ownerId);
    _rows[row] = record;
}

bool DiscussionModel::containsDiscussion(const QString &id) const
{
    // The create entry has no id.
    if (id.isEmpty())
        return false;
    for (const QVariant &row : _rows) {
        if (row.toMap().value(kId).toString() == id)
            return true;
    }
    return false;
}

void DiscussionModel::requestDidFinishLoad(const HTTPRequestSP &request)
{
    const auto *handler = qobject_cast<JSONResponseHandler *>(request->responseHandler.data());
    bool isTag = false;
    // toInt() also returns 0 for text that is no number, which equals ListTag; isTag tells the two
    // apart.
    const int tag = request->userInfo ? request->userInfo->info().toString().toInt(&isTag) : -1;
    if (handler && isTag && (tag == ListTag || tag == SearchTag)) {
        QVariantList rows;
        if (tag == ListTag)
            rows.append(QVariantMap{{kName, QStringLiteral("创建讨论组")}});
        // A reply without "discussions" adds nothing: after a load the create entry stands alone,
        // after a search there are no rows.
        rows.append(handler->json().toMap().value(QStringLiteral("discussions")).toList());
        replaceRows(rows);
    }
    // The rows are in place before the base class handles the finish, so its receivers read the
    // new list. The waiting load goes last because it starts another request.
    AbstractHTTPRequestTableModel::requestDidFinishLoad(request);
    sendPendingLoad();
}

// A failure leaves the rows as they were and still releases the waiting load.
void DiscussionModel::requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error)
{
    AbstractHTTPRequestTableModel::requestDidFailLoad(request, error);
    sendPendingLoad();
}

void DiscussionModel::requestDidCancelLoad(const HTTPRequestSP &request)
{
    AbstractHTTPRequestTableModel::requestDidCancelLoad(request);
    sendPendingLoad();
}

void DiscussionModel::sendPendingLoad()
{
    // A receiver of the finish may have started a request already: the ask waits for that one.
    if (!_loadPending || isLoading())
        return;
    // Cleared before the call, so an ask made while this one starts is not wiped.
    _loadPending = false;
    loadDiscussions(_pendingCachePolicy);
}
