#pragma once

#include <QStyledItemDelegate>

// The height of one row of the external-link list: an expanded row holds the address, the code,
// the note and its buttons under the first line.
class OutChainItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static const int RowHeight = 50;
    static const int ExpandedRowHeight = 85;

    explicit OutChainItemDelegate(bool expanded, QObject *parent = nullptr);

    bool isExpanded() const;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    bool _expanded = false;
};
