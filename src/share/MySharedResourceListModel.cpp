/*
 * Loads the whole listing of shared folders and files and answers the views from it. Both load()
 * forms end in one request; its reply goes to the base class's setRows() inside a model reset, and
 * data() reads each row back through recordAt(). Thumbnails arrive separately and only cause a
 * repaint of the file rows.
 */
#include "MySharedResourceListModel.h"

#include "APPJSONResponseHandler.h"
#include "AppPaths.h"
#include "FormatHelpers.h"
#include "HTTPRequest.h"
#include "ItemDataRoles.h"
#include "JSONResponseHandler.h"
#include "RichTextHelpers.h"
#include "ShareThumbnails.h"

namespace {

const QString kName = QStringLiteral("name");
const QString kExtension = QStringLiteral("ext_type");
const QString kId = QStringLiteral("remote_id");
const QString kUpdateTime = QStringLiteral("update_timestamp");
const QString kTime = QStringLiteral("time");

} // namespace

MySharedResourceListModel::MySharedResourceListModel(QObject *parent)
    : SharedResourceListModel(kId, parent)
{
    // The view learns of a thumbnail at once; the listings show them unscaled.
    connect(thumbnails(), &ShareThumbnails::thumbArrived, this, &MySharedResourceListModel::repaintFileRows);
}

void MySharedResourceListModel::load(int cachePolicy, bool append)
{
    // Kept in a field because load(bool) has no policy argument: such a call reuses the last
    // policy given, or 0 if there was none. It is stored even when a running request makes load()
    // return at once.
    _cachePolicy = cachePolicy;
    load(append);
}

void MySharedResourceListModel::load(bool append)
{
    // Comes before the base class's load(), so a call during a running request leaves the loading
    // state untouched.
    if (isLoading())
        return;
    AbstractHTTPRequestListModel::load(append);
    auto *request = new HTTPRequest(
        QStringLiteral("/pda/%1/fcommon/share/get_shared_obj?type=%2&key=%3").arg(gAppCurrentUserId()).arg(0).arg(QString()),
        delegate());
    request->setCachePolicy(_cachePolicy);
    request->responseHandler = HTTPResponseHandlerSP(new APPJSONResponseHandler);
    request->start();
}

void MySharedResourceListModel::requestDidFinishLoad(const HTTPRequestSP &request)
{
    if (const auto *handler = qobject_cast<JSONResponseHandler *>(request->responseHandler.data())) {
        const QVariantMap shareInfo = handler->json().toMap().value(QStringLiteral("share_info")).toMap();
        beginResetModel();
        // Folders go first and files after them; repaintFileRows() counts on this order. A missing
        // list gives no rows of its kind.
        setRows(shareInfo.value(QStringLiteral("folder")).toList(), shareInfo.value(QStringLiteral("file")).toList());
        endResetModel();
    }
    AbstractHTTPRequestListModel::requestDidFinishLoad(request);
}

QVariant MySharedResourceListModel::data(const QModelIndex &index, int role) const
{
    // The row check also covers an index kept from a longer listing that a reply has since
    // replaced.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    bool isFolder = false;
    const QVariantMap record = recordAt(index.row(), &isFolder);
    switch (role) {
    case Qt::DisplayRole: {
        // Name and extension come apart: "plan" with "txt" shows as "plan.txt", while a record
        // without an extension shows its bare name.
        const QString extension = record.value(kExtension).toString();
        const QString name = record.value(kName).toString();
        return extension.isEmpty() ? name : QStringLiteral("%1.%2").arg(name, extension);
    }
    case Qt::DecorationRole:
        return decorationOf(record, isFolder);
    case Qt::ToolTipRole:
        return toolTipOf(record);
    case ItemDataRole::CloudItemId:
        return record.value(kId).toString();
    case ItemDataRole::CloudIsFolder:
        return isFolder;
    case ItemDataRole::CloudSize:
        return record.value(QStringLiteral("size")).toLongLong();
    case ItemDataRole::CloudModifiedTime:
        return record.value(kUpdateTime).toString();
    default:
        return {};
    }
}

// The extension, not the folder flag, decides on the size line: "plan" with "txt" gets the name
// "plan.txt" and a size, and a record without an extension gets its name only.
QString MySharedResourceListModel::toolTipOf(const QVariantMap &record)
{
    const QString name = record.value(kName).toString();
    const QString extension = record.value(kExtension).toString();
    QString text = extension.isEmpty()
        ? QStringLiteral("名称：%1\n").arg(name)
        : QStringLiteral("名称：%1.%2\n大小：%3\n")
              .arg(name, extension, gAppFormatFileSize(record.value(QStringLiteral("size")).toLongLong(), true, 2));
    // "update_timestamp" wins over "time"; with neither, the date line is left out.
    if (record.contains(kUpdateTime))
        text += QStringLiteral("修改日期：%1").arg(record.value(kUpdateTime).toString());
    else if (record.contains(kTime))
        text += QStringLiteral("修改日期：%1").arg(record.value(kTime).toString());
    // Names come from users: shown as they are, never as markup.
    return gAppToolTipFromPlainText(text);
}

void MySharedResourceListModel::repaintFileRows()
{
    // Only file rows carry thumbnails.
    const int firstFileRow = folderCount();
    // With 3 folders and 2 files, rows 3 to 4 are repainted. Without files both counts are equal
    // and nothing is emitted, since the last row would lie before the first.
    if (rowCount() > firstFileRow)
        emit dataChanged(index(firstFileRow), index(rowCount() - 1), {Qt::DecorationRole});
}
