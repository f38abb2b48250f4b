#pragma once

#include <QModelIndex>
#include <QPoint>
#include <QTreeView>

// The chat page's contact tree (the organisation tree model of the pickers). It only asks for
// the hover card: a tool tip over a person asks for that person's card (showCardDlg with the
// row and the mouse's global position); moving over a node that groups people, a tool tip
// beside the rows and leaving the tree ask to hide it (an invalid index).
class ContectorTreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit ContectorTreeView(QWidget *parent = nullptr);

signals:
    void showCardDlg(const QModelIndex &index, const QPoint &globalPos);

protected:
    // Tool tips reach the tree's area (the viewport); they are answered there.
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    // Remembers the item under a mouse at pos (viewport coordinates).
    void trackMouse(const QPoint &pos, const QPoint &globalPos);

    QPoint _lastGlobalPos;
    QPoint _lastPos;
    QModelIndex _hoverIndex;
};
