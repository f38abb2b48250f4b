#pragma once

#include <QStyledItemDelegate>

// Paints one row of the detail view: icon, name, size (files only) and modification time
// in columns at fixed fractions of the row's width.
class CloudDiskFileDetailDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit CloudDiskFileDetailDelegate(QObject *parent = nullptr);

    // The row's parts for a row rectangle and a row height S.
    static QRect iconRect(const QRect &row, int rowHeight);
    // How far the name starts right of the row's left edge: file display texts begin with
    // two spaces, so files start closer; the share list aligns all rows alike.
    static int nameIndent(int rowHeight, bool isFolder, bool shareListMode);
    static int nameWidth(int rowWidth, int rowHeight);
    static int sizeIndent(int rowWidth);
    static int timeIndent(int rowWidth);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    int _rowHeight = 22;
    // Set while the list of the user's own shares is shown.
    bool _shareListMode = false;

signals:
    void selectedFilePos(const QModelIndex &index, const QRect &rect) const;
};
