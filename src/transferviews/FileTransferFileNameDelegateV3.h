#pragma once

#include <QStyledItemDelegate>

// The name cell of the main window's transfer lists: the name over a detail line (size,
// progress or result), with the file's icon in front for files under a folder row; a row whose
// local file or folder is gone shows its name in red with a note.
class FileTransferFileNameDelegateV3 : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
