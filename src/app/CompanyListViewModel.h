#pragma once

#include <QAbstractListModel>
#include <QVariantList>

// The companies of one account on the login dialog's company page.
class CompanyListViewModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit CompanyListViewModel(const QVariantList &companies, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariantMap company(int row) const;

private:
    QVariantList _companies;
};
