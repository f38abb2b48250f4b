/*
 * Keeps folders and files in two sorted lists and presents them as one run of rows. Subclasses
 * fill it through setRows and read it back through recordAt and decorationOf, which also starts
 * thumbnail downloads.
 */
#include "SharedResourceListModel.h"

#include "FormatHelpers.h"
#include "ShareThumbnails.h"
#include "ShellHelpers.h"

#include <algorithm>

SharedResourceListModel::SharedResourceListModel(const QString &idKey, QObject *parent)
    : AbstractHTTPRequestListModel(parent)
    , _idKey(idKey)
    , _thumbnails(new ShareThumbnails(this))
{
}

void SharedResourceListModel::setRows(QVariantList folders, QVariantList files)
{
    // The stable sort keeps entries that compare equal in the order of the reply.
    std::stable_sort(folders.begin(), folders.end(), gAppLessByName);
    std::stable_sort(files.begin(), files.end(), gAppLessByName);
    _folders = folders;
    _files = files;
}

int SharedResourceListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : _folders.size() + _files.size();
}

QVariantMap SharedResourceListModel::recordAt(int row, bool *isFolder) const
{
    *isFolder = row >= 0 && row < _folders.size();
    if (*isFolder)
        return _folders.at(row).toMap();
    // With 2 folders and 3 files, row 3 is file 1, while row 5 gives 3, past the end, and so an
    // empty record.
    const int fileRow = row - _folders.size();
    return fileRow >= 0 && fileRow < _files.size() ? _files.at(fileRow).toMap() : QVariantMap();
}

QVariant SharedResourceListModel::decorationOf(const QVariantMap &record, bool isFolder) const
{
    if (isFolder)
        return loadIconByFileExtension(_iconSize, QString(), true);
    const QString extension = record.value(QStringLiteral("ext_type")).toString();
    if (ShareThumbnails::isImageSuffix(extension)) {
        const QString id = record.value(_idKey).toString();
        if (_thumbnails->has(id))
            return _thumbnails->thumb(id);
        // Once per id: nothing while it is under way or after it failed.
        _thumbnails->request(id);
    }
    return loadIconByFileExtension(_iconSize, extension, false);
}
