#include "MySharedResourceListModel.h"

#include "APPJSONResponseHandler.h"
#include "AppPaths.h"
#include "FormatHelpers.h"
#include "HTTPRequest.h"
#include "ItemDataRoles.h"
#include "JSONResponseHandler.h"
#include "RichTextHelpers.h"
#include "ShareThumbnails.h"
#include "ShellHelpers.h"

#include <algorithm>

namespace {

const QString kName = QStringLiteral("name");
const QString kExtension = QStringLiteral("ext_type");
const QString kId = QStringLiteral("remote_id");
const QString kUpdateTime = QStringLiteral("update_timestamp");
const QString kTime = QStringLiteral("time");

QVariantList sortedByName(QVariantList records)
{
    std::stable_sort(records.begin(), records.end(), gAppLessByName);
    return records;
}

} // namespace

MySharedResourceListModel::MySharedResourceListModel(QObject *parent)
    : AbstractHTTPRequestListModel(parent)
    , _thumbnails(new ShareThumbnails(this))
{
    // The view learns of a thumbnail at once; the listings show them unscaled.
    connect(_thumbnails, &ShareThumbnails::thumbArrived, this, &MySharedResourceListModel::repaintFileRows);
}

void MySharedResourceListModel::load(int cachePolicy, bool append)
{
    _cachePolicy = cachePolicy;
    load(append);
}

void MySharedResourceListModel::load(bool append)
{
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
        const QVariantList files = sortedByName(shareInfo.value(QStringLiteral("file")).toList());
        const QVariantList folders = sortedByName(shareInfo.value(QStringLiteral("folder")).toList());
        beginResetModel();
        _files = files;
        _folders = folders;
        endResetModel();
    }
    AbstractHTTPRequestListModel::requestDidFinishLoad(request);
}

int MySharedResourceListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : _folders.size() + _files.size();
}

QVariantMap MySharedResourceListModel::recordAt(int row, bool *isFolder) const
{
    *isFolder = row >= 0 && row < _folders.size();
    if (*isFolder)
        return _folders.at(row).toMap();
    const int fileRow = row - _folders.size();
    return fileRow >= 0 && fileRow < _files.size() ? _files.at(fileRow).toMap() : QVariantMap();
}

QVariant MySharedResourceListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    bool isFolder = false;
    const QVariantMap record = recordAt(index.row(), &isFolder);
    switch (role) {
    case Qt::DisplayRole: {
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

QVariant MySharedResourceListModel::decorationOf(const QVariantMap &record, bool isFolder) const
{
    if (isFolder)
        return loadIconByFileExtension(_iconSize, QString(), true);
    const QString extension = record.value(kExtension).toString();
    if (ShareThumbnails::isImageSuffix(extension)) {
        const QString id = record.value(kId).toString();
        if (_thumbnails->has(id))
            return _thumbnails->thumb(id);
        // Once per id: nothing while it is under way or after it failed.
        _thumbnails->request(id);
    }
    return loadIconByFileExtension(_iconSize, extension, false);
}

QString MySharedResourceListModel::toolTipOf(const QVariantMap &record)
{
    const QString name = record.value(kName).toString();
    const QString extension = record.value(kExtension).toString();
    QString text = extension.isEmpty()
        ? QStringLiteral("名称：%1\n").arg(name)
        : QStringLiteral("名称：%1.%2\n大小：%3\n")
              .arg(name, extension, gAppFormatFileSize(record.value(QStringLiteral("size")).toLongLong(), true, 2));
    if (record.contains(kUpdateTime))
        text += QStringLiteral("修改日期：%1").arg(record.value(kUpdateTime).toString());
    else if (record.contains(kTime))
        text += QStringLiteral("修改日期：%1").arg(record.value(kTime).toString());
    // Names come from users: shown as they are, never as markup.
    return gAppToolTipFromPlainText(text);
}

void MySharedResourceListModel::updateFileThumb(const tag_SELECTEDITEM &item)
{
    _thumbnails->store(item);
}

void MySharedResourceListModel::loadingThumb(const QString &id)
{
    _thumbnails->loading(id);
}

void MySharedResourceListModel::repaintFileRows()
{
    // Only file rows carry thumbnails.
    const int firstFileRow = _folders.size();
    if (rowCount() > firstFileRow)
        emit dataChanged(index(firstFileRow), index(rowCount() - 1), {Qt::DecorationRole});
}
