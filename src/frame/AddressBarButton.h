#pragma once

#include <QPixmap>
#include <QStringList>
#include <QWidget>

class QHBoxLayout;

// The row of the address bar: one item per shown level of the path, left to right. With
// more than four names it shows the root, a "..." placeholder and the last two levels; the
// items keep the positions of their names in the path list.
class AddressBarButton : public QWidget
{
    Q_OBJECT
public:
    explicit AddressBarButton(QWidget *parent = nullptr);

    void setPathList(const QStringList &names);
    QStringList pathList() const { return _pathList; }
    void setItemMaxWidth(int width) { _itemMaxWidth = width; }
    void setPixmap(const QPixmap &pixmap) { _rootPixmap = pixmap; }
    // Makes the item of that path position clickable or not (a disabled item emits nothing);
    // the next setPathList makes every item clickable again.
    void setItemEnabled(int pathIndex, bool enabled);

signals:
    void itemBtnClicked(const int &index);
    void itemMenuClicked(const int &index);
    void blankClicked();

protected:
    bool event(QEvent *event) override;

protected slots:
    void slotBtnClicked(const int &index);
    void slotMenuClicked(const int &index);

private:
    void removeItems();

    int _itemMaxWidth = 90;
    QPixmap _rootPixmap;
    QStringList _pathList;
    QHBoxLayout *_layout;
};
