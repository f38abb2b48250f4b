#pragma once

#include <QListView>
#include <QPersistentModelIndex>

// A list whose owner puts a widget (buttons) on the hovered row; leaving the list removes
// that widget again.
class CircleResourceListView : public QListView
{
    Q_OBJECT
public:
    explicit CircleResourceListView(QWidget *parent = nullptr);

    // The row that carries the owner's hover widget; written by the owner.
    QPersistentModelIndex _hoverIndex;

protected:
    void leaveEvent(QEvent *event) override;
};
