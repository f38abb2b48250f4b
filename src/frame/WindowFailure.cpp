#include "WindowFailure.h"

#include "BaseMessageBox.h"

#include <QPointer>
#include <QWidget>

void gAppShowFailure(QWidget *window, const HTTPErrorSP &error)
{
    BaseMessageBox::critical(error ? error->message() : QString(), window);
}

void gAppShowFailureAndClose(QWidget *window, const HTTPErrorSP &error)
{
    // The box runs a loop of its own: the window may have gone by the time it closes.
    const QPointer<QWidget> guard(window);
    gAppShowFailure(window, error);
    if (guard)
        guard->close();
}
