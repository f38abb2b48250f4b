#pragma once

#include "AbstractHTTPRequestTableModel.h"

#include <QVariantList>
#include <QVariantMap>

// The activity of the user's circles and shares, newest first, fetched ten records a page.
// While the server has more pages, the last row is a placeholder (no data, no flags) on which
// the view puts its "more" button. Four columns: the acting user's photo, a spacer, the text
// (an index widget of the view) and a spacer.
class CSActionFlowTableModel : public AbstractHTTPRequestTableModel
{
    Q_OBJECT
public:
    explicit CSActionFlowTableModel(QObject *parent = nullptr);
    ~CSActionFlowTableModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The first page (append false) or the page after the last record (append true). Does
    // nothing while a page is loading.
    using AbstractHTTPRequestTableModel::load;
    void load(int cachePolicy, bool append);

    bool hasNextPage() const { return _hasNextPage; }
    bool isPlaceholderRow(int row) const;
    // The record of a row; empty for the placeholder and past the rows.
    QVariantMap recordAt(int row) const;

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;

private:
    int lastRecordRow() const;

    QVariantList _rows; // the records, then an invalid QVariant while a next page exists
    bool _hasNextPage = false;
};
