#pragma once

#include <QListView>

// The sync filter list: loses its focus frame and current row highlight when it loses focus.
class FilterListView : public QListView
{
    Q_OBJECT
public:
    using QListView::QListView;

protected:
    bool event(QEvent *event) override;
};
