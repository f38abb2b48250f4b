#pragma once

#include <QThread>

#include <atomic>

// A worker thread that loops until its owner asks it to stop: run() polls _stopped.
class BaseThread : public QThread
{
    Q_OBJECT
public:
    explicit BaseThread(QObject *parent = nullptr);

    bool isStopRequested() const { return _stopped.load(); }

public slots:
    void start(QThread::Priority priority);
    void start();
    void terminate();
    void quit();

protected:
    std::atomic<bool> _stopped{false};
};
