#pragma once

#include <QTableView>

// The table view of the sync page's three lists: a 30 px margin, the name taking what is left,
// then 250, 160 and 80 px; the header neither clicks nor resizes.
class SyncTableView : public QTableView
{
    Q_OBJECT
public:
    explicit SyncTableView(QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;
};
