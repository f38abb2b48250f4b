#pragma once

#include "AbstractHTTPRequestListModel.h"

#include <QVariantList>

// The colleagues who shared something with the user, in the server's order (most recent
// share first): the sharer list of the shared-with-me page, where a picked or typed sharer is
// looked up by row.
class OrderByTimesListModel : public AbstractHTTPRequestListModel
{
    Q_OBJECT
public:
    explicit OrderByTimesListModel(QObject *parent);

    // Asks for the sharers unless a request is in flight; the rows shown stay until the reply
    // replaces them. append is not used.
    void load(int cachePolicy, bool append);
    void load(bool append) override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    // Display: the name as sent; RowId: the id.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The row's id or name without surrounding blanks; row must be a row of the list.
    QString idAt(int row) const;
    QString nameAt(int row) const;

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;

private:
    int _cachePolicy = 8;
    QVariantList _rows;
};
