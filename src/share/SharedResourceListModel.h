#pragma once

#include "AbstractHTTPRequestListModel.h"

#include <QVariantList>

class ShareThumbnails;

// A listing of shared items as the share pages show it: folder rows first, then file rows,
// each in GBK name order. Image files show a thumbnail once a view has asked to draw them.
// The subclasses fetch the listing and answer the roles.
class SharedResourceListModel : public AbstractHTTPRequestListModel
{
    Q_OBJECT
public:
    // The kind handed to loadIconByFileExtension (1 = 210, 2 = 110, 3 = 55, 4 = 20 px); used
    // from the next paint on.
    void setIconSize(int kind) { _iconSize = kind; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;

protected:
    // idKey names the field of a record that holds its server id.
    SharedResourceListModel(const QString &idKey, QObject *parent);

    // Takes the rows of a reply, each list sorted by name; the caller resets the model around it.
    void setRows(QVariantList folders, QVariantList files);
    int folderCount() const { return _folders.size(); }
    // The record of a row, empty past the end.
    QVariantMap recordAt(int row, bool *isFolder) const;
    // The folder icon, or a file's thumbnail when it has arrived (asked for once) and its
    // extension's icon until then.
    QVariant decorationOf(const QVariantMap &record, bool isFolder) const;
    ShareThumbnails *thumbnails() const { return _thumbnails; }

private:
    const QString _idKey;
    QVariantList _folders;
    QVariantList _files;
    int _iconSize = 3;
    ShareThumbnails *_thumbnails;
};
