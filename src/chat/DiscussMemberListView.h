#pragma once

#include <QListView>
#include <QPoint>

// The member tiles of an open discussion; asks the main window to show a member's card while
// a tool tip is due over the tile, and to hide it elsewhere.
class DiscussMemberListView : public QListView
{
    Q_OBJECT
public:
    explicit DiscussMemberListView(QWidget *parent = nullptr);

public slots:
    void changeCursorShapeSlot(bool pointingHand);

signals:
    // A valid index: show that member's card at the global position; invalid: hide it.
    void showCardDlg(const QModelIndex &index, const QPoint &globalPos);

protected:
    // Tool tips and the pointer's leaving arrive at the viewport, where the tiles are.
    bool viewportEvent(QEvent *event) override;

private:
    QPoint _lastGlobalPos;
};
