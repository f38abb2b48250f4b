#pragma once

#include <QStyledItemDelegate>

// The progress cell of the transfer lists (the main window's and the dialog's paint it alike): a
// bar with the failure text under it for a failed task. The history list shows no bar, only the
// model's result text.
class FileTransferProgressBarDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit FileTransferProgressBarDelegate(bool showProgress, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    bool showProgress() const { return _showProgress; }

private:
    bool _showProgress;
};
