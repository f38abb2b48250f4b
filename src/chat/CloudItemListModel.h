#pragma once

#include "AbstractHTTPRequestListModel.h"
#include "SelectedItem.h"

#include <QMap>
#include <QPixmap>
#include <QStringList>
#include <QVariantList>

// The rows both chat-side cloud listings share (the cloud-file picker and the browser of a
// folder received in a chat): folder rows first, then file rows, each list in name order as
// the server's records; their display text, tool tip, the roles read straight from the record
// and the picture thumbnails, fetched once per id and kept at most 50 x 50.
// Subclasses fill the lists (setLists) and answer the roles that differ: decoration, tool tip
// and item id.
class CloudItemListModel : public AbstractHTTPRequestListModel
{
    Q_OBJECT
public:
    explicit CloudItemListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    // Display, folder flag, size, checksum, the whole record and the file version; invalid for
    // any other role and for an index past the last row.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The record of a row; empty past the last row.
    QVariantMap itemAt(int row) const;
    bool isFolderRow(int row) const { return row >= 0 && row < _folders.size(); }

    // A folder: its "name". A file: two spaces, its "name" after the last "/" and, unless
    // "ext_type" is empty, "." and the extension.
    static QString displayText(const QVariantMap &item, bool isFolder);
    // Plain text (callers turn it into a tool tip): name, size for files with an extension,
    // and the modification time the server sent.
    static QString toolTipText(const QVariantMap &item);

protected:
    // Replaces the rows with the given lists, each sorted by name; a stable sort, so equal
    // names keep the reply's order. Called inside a model reset.
    void setLists(QVariantList folders, QVariantList files);

    // A file row's picture: the cached thumbnail, else the file-type icon (unscaled) while the
    // thumbnail of a picture file is fetched from the disk given by circleId ("-1" the own disk).
    QPixmap fileDecoration(const QVariantMap &item, const QString &id, const QString &circleId) const;
    // A folder row's picture at 50 x 50: the folder icon, or the sync disk's picture.
    static QPixmap folderDecoration(bool syncDisk = false);

    QVariantList _folders;
    QVariantList _files;

protected slots:
    // A fetched thumbnail: cached (fit into 50 x 50), and the file rows repainted.
    void updateFileThumb(const tag_SELECTEDITEM &item);
    void loadingThumb(const QString &id);

private:
    const QVariantList _pictureExtensions;
    QStringList _thumbsInFlight;
    QMap<QString, QPixmap> _thumbnails;
};
