#pragma once

#include "AbstractHTTPRequestListModel.h"

#include <QVariantList>

// The circles of one circle type that the user may open, one row per circle record of the
// server (0 organisation circles, 1 group circles), in the server's order.
class CircleListModel : public AbstractHTTPRequestListModel
{
    Q_OBJECT
public:
    explicit CircleListModel(int circleType, QObject *parent = nullptr);

    int circleType() const { return _circleType; }

    // Asks for the circle list unless a request is already in flight; the reply replaces the
    // rows. The cache policy is that of the request; append is not used.
    void load(int cachePolicy, bool append);
    void load(bool append) override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;

private:
    int _circleType;
    int _cachePolicy = 0;
    QVariantList _circles;
};
