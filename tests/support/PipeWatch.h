#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <thread>

// Watches a named pipe while a helper runs. Opening a pipe for reading waits for a
// writer, so a helper that does so would hang: the watch then plays the writer (and
// notes it), which lets the helper go on.
class PipeWatch
{
public:
    explicit PipeWatch(const QString &pipe);
    ~PipeWatch();
    PipeWatch(const PipeWatch &) = delete;
    PipeWatch &operator=(const PipeWatch &) = delete;

    // Ends the watch; true when someone waited to read the pipe.
    bool stop();

private:
    void watch();

    QByteArray _pipe;
    std::atomic<bool> _stop{false};
    std::atomic<bool> _readerWaited{false};
    std::thread _thread;
};
