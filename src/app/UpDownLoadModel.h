#pragma once

#include "AbstractHTTPRequestListModel.h"

// The one row of the tray's message list that counts failed uploads (kind 0) or failed
// downloads (kind 1); no row while the count is 0.
class UpDownLoadModel : public AbstractHTTPRequestListModel
{
    Q_OBJECT
public:
    enum Kind { Uploads = 0, Downloads = 1 };

    explicit UpDownLoadModel(int kind, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    int kind() const { return _kind; }
    int count() const { return _count; }
    // Each change is a model reset, so the view shows or drops the row.
    void setCount(int count);
    void increase() { setCount(_count + 1); }

private:
    int _kind;
    int _count = 0;
};
