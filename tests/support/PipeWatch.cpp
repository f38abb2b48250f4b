/*
 * Polls a named pipe from a thread of its own until stop() sets the flag and joins it.
 */
#include "PipeWatch.h"

#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

PipeWatch::PipeWatch(const QString &pipe)
    : _pipe(QFile::encodeName(pipe))
    , _thread([this] { watch(); })
{
}

PipeWatch::~PipeWatch()
{
    stop();
}

bool PipeWatch::stop()
{
    _stop = true;
    if (_thread.joinable())
        _thread.join();
    return _readerWaited;
}

void PipeWatch::watch()
{
    // Polls: a pipe offers no signal for "a reader is waiting".
    while (!_stop) {
        // Opening for writing without blocking fails while no reader has the pipe open, so success
        // shows that there is one.
        const int fd = ::open(_pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            _readerWaited = true;
            ::close(fd);
        }
        QThread::msleep(5);
    }
}
