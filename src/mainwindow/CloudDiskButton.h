#pragma once

#include <QPixmap>
#include <QPushButton>

// A navigation button of the cloud-disk page: a 24-pixel picture and the text, blue and
// white while checked.
class CloudDiskButton : public QPushButton
{
    Q_OBJECT
public:
    explicit CloudDiskButton(QWidget *parent = nullptr);

    void setPixmaps(const QString &normalPath, const QString &checkedPath);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap _pixmap;
    QPixmap _checkedPixmap;
};
