#pragma once

#include "AbstractHTTPRequestTableModel.h"

#include <QVariantList>

// The stored versions of one cloud file, newest first: row 0 is the current version. Columns:
// the extension (decoration role, the delegate draws its icon), the name with its extension,
// the size, the time the version was stored and the version ("当前版本" for row 0). Every
// column also gives the size (ItemDataRole::CloudSize) and the version number
// (ItemDataRole::CloudVersion).
class FileRevisionModel : public AbstractHTTPRequestTableModel
{
    Q_OBJECT
public:
    explicit FileRevisionModel(const QString &fileId, QObject *parent = nullptr);

    // Asks for the list again, unless a request for it is under way; append is not used.
    using AbstractHTTPRequestTableModel::load;
    void load(int cachePolicy, bool append);

    QString fileId() const { return _fileId; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;

private:
    // The server lists the versions oldest first.
    QVariantMap versionAt(int row) const;

    QString _fileId;
    QVariantList _versions;
};
