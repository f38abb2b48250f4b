/*
 * Consumes wheel events before QComboBox sees them and passes on all others.
 */
#include "CloudDiskComboBox.h"

#include <QEvent>

CloudDiskComboBox::CloudDiskComboBox(QWidget *parent)
    : QComboBox(parent)
{
}

bool CloudDiskComboBox::event(QEvent *event)
{
    if (event->type() == QEvent::Wheel)
        return true;
    return QComboBox::event(event);
}
