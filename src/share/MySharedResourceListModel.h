#pragma once

#include "SharedResourceListModel.h"

// Every folder and file the signed-in user has shared with colleagues (the page "我的分享"):
// one request brings the whole listing; each reply replaces all rows.
class MySharedResourceListModel : public SharedResourceListModel
{
    Q_OBJECT
public:
    explicit MySharedResourceListModel(QObject *parent = nullptr);

    // Sends the listing request unless one runs; append is not used.
    void load(int cachePolicy, bool append);
    void load(bool append) override;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;

private:
    static QString toolTipOf(const QVariantMap &record);
    void repaintFileRows();

    int _cachePolicy = 0;
};
