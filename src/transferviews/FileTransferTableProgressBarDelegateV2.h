#pragma once

#include <QStyledItemDelegate>

// The progress cell of the transfer manager dialog: a bar with the failure text (or a folder
// row's "done/total") under it; the history list shows only the model's result text.
class FileTransferTableProgressBarDelegateV2 : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit FileTransferTableProgressBarDelegateV2(bool showProgress, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    bool showProgress() const { return _showProgress; }

private:
    bool _showProgress;
};
