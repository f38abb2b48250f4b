#pragma once

#include <QPushButton>

// A push button that paints its icon, its title and a smaller second line under the title.
class SubTitlePushButton : public QPushButton
{
    Q_OBJECT
public:
    explicit SubTitlePushButton(QWidget *parent = nullptr);

    // Shown at the next repaint; no repaint is asked for.
    void setSubTitle(const QString &subTitle) { _subTitle = subTitle; }
    QString subTitle() const { return _subTitle; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString _subTitle;
};
