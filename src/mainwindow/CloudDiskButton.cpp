/*
 * Paints a push button entirely by hand: setPixmaps loads and scales one picture per checked
 * state, and paintEvent picks between them without calling the base class.
 */
#include "CloudDiskButton.h"

#include "FrameLook.h"

#include <QPainter>
#include <QStyleOptionButton>

namespace {

QPixmap iconPixmap(const QString &path)
{
    return QPixmap(path).scaled(24, 24, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

} // namespace

CloudDiskButton::CloudDiskButton(QWidget *parent)
    : QPushButton(parent)
{
    gAppInitFrameResources();
    // Makes Qt repaint on mouse enter and leave, which the underMouse() fill in paintEvent relies
    // on.
    setAttribute(Qt::WA_Hover);
}

void CloudDiskButton::setPixmaps(const QString &normalPath, const QString &checkedPath)
{
    _pixmap = iconPixmap(normalPath);
    _checkedPixmap = iconPixmap(checkedPath);
    update();
}

void CloudDiskButton::paintEvent(QPaintEvent *)
{
    QStyleOptionButton option;
    option.initFrom(this);
    const QRect area = option.rect;
    // The right edge works out at x = 29 whatever the button's width, so the picture is stretched
    // to 27 pixels wide and the height less 6.
    const QRect pictureBox = area.adjusted(3, 3, 30 - width(), -3);

    QPainter painter(this);
    painter.setPen(QColor(QStringLiteral("#464646")));
    if (isChecked()) {
        painter.setPen(QColor(QStringLiteral("#ffffff")));
        painter.fillRect(area, QColor(QStringLiteral("#4fa1f7")));
        painter.drawPixmap(pictureBox, _checkedPixmap);
    } else {
        if (underMouse())
            painter.fillRect(area, QColor(QStringLiteral("#c7eafc")));
        painter.drawPixmap(pictureBox, _pixmap);
    }
    painter.drawText(area.adjusted(35, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
}
