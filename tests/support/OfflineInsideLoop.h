#pragma once

#include "BaseDialog.h"

#include <QEventLoop>
#include <QTimer>

// What the session does when it goes offline while a chooser or a box is open: it closes every
// dialog from an event that the chooser's or box's own loop delivers, and that loop goes on to
// deliver what the closes posted (deferred deletes among them). Call it from a dialog answerer.
inline void gTestCloseAllDialogsInsideLoop()
{
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&loop] {
        BaseDialog::closeAllDialogsExcept({});
        // Posted after whatever the closes posted: the loop delivers those first.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
}
