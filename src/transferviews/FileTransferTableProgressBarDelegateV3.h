#pragma once

#include <QStyledItemDelegate>

// The progress cell of the main window's transfer lists: a bar with the failure text under it
// for a failed task. The history list shows no bar, only the model's result text.
class FileTransferTableProgressBarDelegateV3 : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit FileTransferTableProgressBarDelegateV3(bool showProgress, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    bool showProgress() const { return _showProgress; }

private:
    bool _showProgress;
};
