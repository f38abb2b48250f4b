/*
 * Sends each window alert through one replaceable process-wide hook, and falls back to the
 * desktop's own alert while it is empty.
 */
#include "WindowAlert.h"

#include <QApplication>

namespace {

std::function<void(QWidget *)> &alertHook()
{
    static std::function<void(QWidget *)> hook;
    return hook;
}

} // namespace

void gAppAlertWindow(QWidget *window)
{
    if (const auto &hook = alertHook())
        hook(window);
    else
        QApplication::alert(window);
}

void gAppSetWindowAlertHook(std::function<void(QWidget *)> hook)
{
    alertHook() = std::move(hook);
}
