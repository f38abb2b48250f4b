#pragma once

#include <QComboBox>

// A combo box the mouse wheel never changes: the wheel is swallowed, so scrolling a form
// past it does not switch its entry.
class CloudDiskComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit CloudDiskComboBox(QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;
};
