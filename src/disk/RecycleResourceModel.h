#pragma once

#include "AbstractHTTPRequestTableModel.h"

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class HTTPRequestDelegate;

// The recycle bins of the user's disks. The model shows either the list of disks whose bin the
// user may open (one row per disk; RecycleListView draws those rows as header widgets, so the
// model answers no data for them) or the items of one disk's bin, folders first, each group in
// name order. It also empties a bin, restores an item and deletes items for good, and tells the
// outcome of each of these through recycleOperation().
class RecycleResourceModel : public AbstractHTTPRequestTableModel
{
    Q_OBJECT
public:
    // The icon size of the rows, as the file list shows them (CircleResourceListModel's kinds).
    void setIconSize(int kind) { _iconSize = kind; }
    // Outcome kinds of recycleOperation().
    enum OperationOutcome { Succeeded = 0, Failed = 1, Restored = 2 };

    explicit RecycleResourceModel(QObject *parent = nullptr);
    ~RecycleResourceModel() override;

    // With disk id and kind both empty: asks for the list of disks; otherwise for the bin of
    // that disk. The rows stay until the reply replaces them (callers clear() first).
    using AbstractHTTPRequestTableModel::load;
    void load(int cachePolicy, const QString &diskId, const QString &diskKind);
    // Empties every list; attached views show no rows.
    void clear();
    // Tells the views that the disk rows the model holds are ready for their header widgets
    // (diskRowsReady()); in a disk's bin it tells nothing.
    void insertDiskRows();

    bool showsDisks() const { return !_oneDisk; }
    // The bin item of a row (folders first, then files); empty past the rows.
    QVariantMap itemAt(const int &row) const;
    QVariantList disks() const { return _disks; }

    void clearRecycleBin(const QString &diskId);
    // The item of the disk whose bin was loaded last.
    void restoreItem(const QString &itemId);
    void deleteItems(const QStringList &itemIds);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

signals:
    void recycleOperation(const int &kind, const QString &text);
    void diskRowsReady();

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;

private:
    // The tag of each request, as decimal text in its user info.
    enum Tag { ListDisks = 0, ListBin = 1, EmptyBin = 2, Restore = 3, DeleteItems = 4 };

    void setOneDisk(bool oneDisk);
    void send(Tag tag, const QString &path, const QString &verb, int cachePolicy);
    void replaceDisks(const QVariantList &disks);
    void replaceItems(const QVariantList &items);
    static int diskTypeNumber(const QString &diskKind);
    static int tagOf(const HTTPRequestSP &request);

    bool _oneDisk = false; // false: the list of disks; true: the bin of one disk
    QString _diskKind;
    QString _diskId;
    int _iconSize = 3;
    QVariantList _disks;
    QVariantList _folders;
    QVariantList _files;
    // Operations report through a delegate of their own: the base follows one request per
    // delegate and silently cancels the one it followed when another starts, so an operation
    // sent during a listing (or right after another operation) would lose its answer.
    std::unique_ptr<HTTPRequestDelegate> _operations;
};
