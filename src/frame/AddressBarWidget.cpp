/*
 * A stack with a single page, the row of path items, to which it forwards each call unchanged.
 */
#include "AddressBarWidget.h"

#include "AddressBarButton.h"

AddressBarWidget::AddressBarWidget(QWidget *parent)
    : QStackedWidget(parent)
    , _row(new AddressBarButton(this))
{
    setObjectName(QStringLiteral("_addressBarWidget"));
    // The first page inserted into an empty stack becomes the current one, so no setCurrentIndex
    // is needed.
    insertWidget(0, _row);
}

void AddressBarWidget::setPathList(const QStringList &names)
{
    _row->setPathList(names);
}

void AddressBarWidget::setPixmap(const QPixmap &pixmap)
{
    _row->setPixmap(pixmap);
}

void AddressBarWidget::setItemMaxWidth(int width)
{
    _row->setItemMaxWidth(width);
}

void AddressBarWidget::setItemEnabled(int pathIndex, bool enabled)
{
    _row->setItemEnabled(pathIndex, enabled);
}
