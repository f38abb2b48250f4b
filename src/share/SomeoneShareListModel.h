#pragma once

#include "AbstractHTTPRequestListModel.h"

// Asks the server to mark the message boxes of one sharer read. It lists nothing: the reply
// matters only for its failure, which is logged.
class SomeoneShareListModel : public AbstractHTTPRequestListModel
{
    Q_OBJECT
public:
    explicit SomeoneShareListModel(QObject *parent);

    void setSharerId(const QString &sharerId);
    // Sends the request unless one is already under way.
    void requestUserMessages(int cachePolicy);
    void clear();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;

private:
    QString _sharerId;
};
