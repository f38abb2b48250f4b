#pragma once

#include <QListView>
#include <QPoint>

class RecentSessionModel;

// The chat page's list of recent sessions. While the mouse rests on a one-to-one row it asks
// for that person's contact card (showCardDlg with the row); over a discussion it shows the
// discussion's name and type as a tool tip and asks for the card to be hidden (an invalid index).
// A press makes the row the model's open session.
class RecentSessionListView : public QListView
{
    Q_OBJECT
public:
    explicit RecentSessionListView(QWidget *parent = nullptr);

signals:
    void showCardDlg(const QModelIndex &index, const QPoint &globalPos);

protected:
    // Tool tips reach the list area (the viewport), not the view itself.
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool showToolTipFor(const QPoint &pos, const QPoint &globalPos);
    // Repaints the old and the new hovered row when it changes (-1: none).
    void setHoverRow(int row);
    void updateRow(int row);
    RecentSessionModel *sessionModel() const;

    int _hoverRow = -1;
    QPoint _lastGlobalPos;
};
