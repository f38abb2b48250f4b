#pragma once

#include "DialogAutoAnswer.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

// A sender view as the sharing subsystem will register it: built hidden, asked again to mark
// its sender's messages read.
class SenderViewDouble : public QWidget
{
    Q_OBJECT
public:
    explicit SenderViewDouble(const QString &sharerId);
    ~SenderViewDouble() override;
    static int live;
    QString sharerId;
    int markCalls = 0;

public slots:
    void markMessagesRead() { ++markCalls; }
};

// Registers stand-ins for the windows the tray opens through the window registry (the main
// window and the sender view) for the life of a test, and records what the tray asked of
// them. A main window run modally is answered at once.
class TrayWindowDoubles
{
public:
    TrayWindowDoubles();
    ~TrayWindowDoubles();
    TrayWindowDoubles(const TrayWindowDoubles &) = delete;
    TrayWindowDoubles &operator=(const TrayWindowDoubles &) = delete;

    // The arguments of every main window the tray had built, in order.
    QList<QVariantMap> mainWindows;
    QList<QPointer<SenderViewDouble>> senderViews;

private:
    DialogAutoAnswer::Scope _answer;
};
