#pragma once

#include <QListView>
#include <QPoint>

// The chat page's list of contact search results. While the mouse rests on a row it asks for
// that contact's card (showCardDlg with the row); off the rows, or when the mouse leaves the
// list, it asks for the card to be hidden (an invalid index).
class SearchContectorView : public QListView
{
    Q_OBJECT
public:
    explicit SearchContectorView(QWidget *parent = nullptr);

signals:
    void showCardDlg(const QModelIndex &index, const QPoint &globalPos);

protected:
    // Tool tips reach the list area (the viewport), not the view itself.
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QPoint _lastGlobalPos;
};
