#pragma once

#include <QTreeView>

#include <array>

// What the transfer lists of both generations share: a click on a folder row opens or closes
// it (not in the action column, whose buttons take the click), decorations sit left, and the
// five columns are fixed, neither moved nor clicked, and fill the width.
class FileTransferTreeView : public QTreeView
{
    Q_OBJECT
public:
    using QTreeView::QTreeView;

    // A column width that takes what the others leave of the view's width.
    static constexpr int FillColumn = -1;

public slots:
    // Runs on every click (the name is historical).
    void onDoubleClicked(const QModelIndex &index);

protected:
    // Lays the five columns out over width; exactly one of widths is FillColumn.
    void layOutColumns(int width, const std::array<int, 5> &widths);

    QStyleOptionViewItem viewOptions() const override;
};
