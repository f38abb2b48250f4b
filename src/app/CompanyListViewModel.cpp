/*
 * Offers a list of company records, each a variant map, to a Qt view as a flat list. The records
 * are taken once at construction and not changed afterwards, so another list needs another model.
 * Views read single values through data(), while the login dialog fetches the whole record of a
 * row with company().
 */
#include "CompanyListViewModel.h"

#include "ItemDataRoles.h"
#include "RichTextHelpers.h"

CompanyListViewModel::CompanyListViewModel(const QVariantList &companies, QObject *parent)
    : QAbstractListModel(parent)
    , _companies(companies)
{
}

int CompanyListViewModel::rowCount(const QModelIndex &parent) const
{
    // Items have no children, so a valid parent reports zero rows.
    return parent.isValid() ? 0 : _companies.size();
}

QVariant CompanyListViewModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _companies.size())
        return QVariant();
    const QVariantMap entry = _companies.at(index.row()).toMap();
    if (role == Qt::DisplayRole)
        return entry.value(QStringLiteral("company_name"));
    // The name comes from the server: a tool tip would take it for markup when it looks like some.
    if (role == Qt::ToolTipRole)
        return gAppToolTipFromPlainText(entry.value(QStringLiteral("company_name")).toString());
    if (role == ItemDataRole::CompanyId)
        return entry.value(QStringLiteral("company_id"));
    return QVariant();
}

QVariantMap CompanyListViewModel::company(int row) const
{
    // An invalid index has row -1 and yields an empty map, which callers can test for.
    return row >= 0 && row < _companies.size() ? _companies.at(row).toMap() : QVariantMap();
}
