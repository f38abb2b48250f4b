/*
 * Extends QThread with a stop flag: start() clears it before the thread runs, quit() and
 * terminate() set it.
 */
#include "BaseThread.h"

BaseThread::BaseThread(QObject *parent)
    : QThread(parent)
{
}

void BaseThread::start(QThread::Priority priority)
{
    _stopped = false;
    QThread::start(priority);
}

void BaseThread::start()
{
    start(QThread::InheritPriority);
}

void BaseThread::terminate()
{
    QThread::terminate();
    _stopped = true;
}

void BaseThread::quit()
{
    QThread::quit();
    _stopped = true;
}
