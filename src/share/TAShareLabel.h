#pragma once

#include "DynamicItem.h"

#include <QLabel>

// The label of an item's name in the shared-with-me feed: keeps a copy of its record and
// reports right-clicks with it.
class TAShareLabel : public QLabel
{
    Q_OBJECT
public:
    TAShareLabel(const tag_DYNAMIC &dynamic, QWidget *parent);

    const tag_DYNAMIC &dynamic() const { return _dynamic; }

signals:
    void popTAShareFileMenu(const tag_DYNAMIC &dynamic, const QPoint &globalPos);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    tag_DYNAMIC _dynamic;
};
