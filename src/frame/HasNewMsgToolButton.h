#pragma once

#include <QToolButton>

// A page tab that can carry a new-message mark in its upper right corner.
class HasNewMsgToolButton : public QToolButton
{
    Q_OBJECT
public:
    explicit HasNewMsgToolButton(QWidget *parent = nullptr);

    bool hasNewMsg() const { return _hasNewMsg; }
    void setHasNewMsg(bool hasNewMsg);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _hasNewMsg = false;
};
