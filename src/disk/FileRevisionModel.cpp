/*
 * Requests the version list of one file and serves it as table cells. load() starts the request,
 * requestDidFinishLoad() puts the reply's "files" list into _versions inside a model reset, and
 * data() reads each cell from those maps on demand. The list keeps the server's order; versionAt()
 * alone turns it round.
 */
#include "FileRevisionModel.h"

#include "APPJSONResponseHandler.h"
#include "AppPaths.h"
#include "FormatHelpers.h"
#include "HTTPRequest.h"
#include "ItemDataRoles.h"
#include "JSONResponseHandler.h"

namespace {

// ColumnCount follows the last real column and so equals 5; a new column belongs before it and
// needs a title in headerData().
enum Column { ExtensionColumn = 0, NameColumn, SizeColumn, TimeColumn, VersionColumn, ColumnCount };

// A key the server left out gives an empty string.
QString text(const QVariantMap &version, const char *key)
{
    return version.value(QString::fromLatin1(key)).toString();
}

// Used for cells and titles alike, so a title lines up with its column.
int alignmentOf(int column)
{
    return column == NameColumn ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
}

} // namespace

FileRevisionModel::FileRevisionModel(const QString &fileId, QObject *parent)
    : AbstractHTTPRequestTableModel(parent)
    , _fileId(fileId)
{
}

void FileRevisionModel::load(int cachePolicy, bool append)
{
    // A call during a running request is dropped, not queued; the reply under way fills the table.
    if (isLoading())
        return;
    AbstractHTTPRequestTableModel::load(append);
    auto *request =
        new HTTPRequest(QStringLiteral("/pda/%1/file/%2?file_version=").arg(gAppCurrentUserId(), _fileId), delegate());
    request->setCachePolicy(cachePolicy);
    // Set before the start, since requestDidFinishLoad() gets the parsed reply from this handler.
    request->responseHandler = HTTPResponseHandlerSP(new APPJSONResponseHandler);
    request->start();
}

void FileRevisionModel::requestDidFinishLoad(const HTTPRequestSP &request)
{
    if (const auto *handler = qobject_cast<JSONResponseHandler *>(request->responseHandler.data())) {
        beginResetModel();
        // Replaces the whole list; a reply without "files" leaves the table empty.
        _versions = handler->json().toMap().value(QStringLiteral("files")).toList();
        endResetModel();
    }
    AbstractHTTPRequestTableModel::requestDidFinishLoad(request);
}

QVariantMap FileRevisionModel::versionAt(int row) const
{
    // With three versions, row 0 reads entry 2 and row 2 reads entry 0. An entry out of range
    // gives an empty map.
    return _versions.value(_versions.size() - 1 - row).toMap();
}

int FileRevisionModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: cells have no children.
    return parent.isValid() ? 0 : _versions.size();
}

int FileRevisionModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FileRevisionModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _versions.size() || index.column() >= ColumnCount)
        return QVariant();
    const QVariantMap version = versionAt(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DecorationRole:
        return column == ExtensionColumn ? QVariant(text(version, "ext_type")) : QVariant();
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        if (column == NameColumn) {
            const QString extension = text(version, "ext_type");
            // "report" with extension "docx" gives "report.docx"; without an extension no dot is
            // added.
            return extension.isEmpty() ? text(version, "name") : text(version, "name") + QLatin1Char('.') + extension;
        }
        // Only the name, which may be elided in its cell, has a tooltip.
        if (role == Qt::ToolTipRole)
            return QVariant();
        if (column == SizeColumn)
            return gAppFormatFileSize(version.value(QStringLiteral("size")).toLongLong(), true, 2);
        if (column == TimeColumn)
            return text(version, "created_timestamp");
        if (column == VersionColumn)
            return index.row() == 0 ? QStringLiteral("当前版本") : text(version, "file_version");
        return QVariant();
    case Qt::TextAlignmentRole:
        return alignmentOf(column);
    case ItemDataRole::CloudSize:
        // The plain number behind the formatted size text; the dialog passes it to the transfer
        // queue.
        return version.value(QStringLiteral("size")).toLongLong();
    case ItemDataRole::CloudVersion:
        return text(version, "file_version");
    default:
        return QVariant();
    }
}

QVariant FileRevisionModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::TextAlignmentRole)
        return alignmentOf(section);
    if (role == Qt::DisplayRole && orientation == Qt::Horizontal) {
        // In the order of the Column enum; the icon column has no title.
        static const char *const titles[] = {"", "文件名", "大小", "更新时间", "版本"};
        if (section >= 0 && section < ColumnCount)
            return QString::fromUtf8(titles[section]);
    }
    return AbstractHTTPRequestTableModel::headerData(section, orientation, role);
}
