#pragma once

#include <QTableView>
#include <QVector>

class PaintPacer;

// The table view of the sync page's three lists: a 30 px margin, the name taking what is left,
// then 250, 160 and 80 px; the header neither clicks nor resizes. While its list changes many
// times a second (the pending list during a run), it repaints a few times a second.
class SyncTableView : public QTableView
{
    Q_OBJECT
public:
    explicit SyncTableView(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QVector<int> &roles = QVector<int>()) override;

private:
    void changeComing();

    PaintPacer *_pacer = nullptr; // the viewport's child
    QVector<QMetaObject::Connection> _modelConnections;
};
