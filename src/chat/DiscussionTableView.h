#pragma once

#include <QModelIndex>
#include <QPoint>
#include <QTableView>

class DiscussionModel;

// The chat page's list of discussion groups over a DiscussionModel in list mode. Each row is
// a small widget with the row's icon and name (the selected row 50 px high with a 40 px icon,
// the others 30 px with 20 px); the row under the mouse and the selected row are tinted. A
// press on row 0 (the create entry) only reports itemClicked; a press on a discussion selects
// it. A tool tip over a discussion asks for the hover card (showCardDlg with the row), leaving
// the list asks to hide it (an invalid index).
class DiscussionTableView : public QTableView
{
    Q_OBJECT
public:
    explicit DiscussionTableView(QWidget *parent = nullptr);

    // Hovered and selected row back to none (after the open discussion was left or dissolved).
    void resetRowMarks();
    void setHoverRow(int row);
    // Makes the discussion selected and current (after it was created and the list reloaded).
    void selectDiscussion(const QModelIndex &index);
    // Shows the new name on the row of the discussion with the index's id (the index may come
    // from another list) and writes it into that row's record.
    void updateDiscussionName(const QString &name, const QModelIndex &discussion);

signals:
    void itemClicked(const QModelIndex &index);
    void showCardDlg(const QModelIndex &index, const QPoint &globalPos);

protected:
    // Tool tips reach the list area (the viewport), from a row widget too: the list answers
    // them there, so the view itself never sees one.
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

protected slots:
    void rowsInserted(const QModelIndex &parent, int start, int end) override;

private:
    // Remembers the row under a mouse at pos (viewport coordinates) as hovered.
    void trackMouse(const QPoint &pos, const QPoint &globalPos);
    // The name as the row shows it: elided to 115 px, then the type's suffix ("(普通)" not on row 0).
    QString rowText(const QString &name, uint type, int row) const;
    // Repaints the selected row of the model, then no row, so the old marks go.
    void repaintSelectedRow();
    DiscussionModel *discussionModel() const;

    int _hoverRow = -1;
    int _selectedRow = -1;
    QPoint _lastGlobalPos;
    QModelIndex _hoverIndex;
};
