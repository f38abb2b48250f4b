#pragma once

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

// Collects the Qt messages written while it lives, each formatted as the program's log
// writes it ("Class::function(line): text"), from any thread, and hands them on to the
// handler before it so they still reach the test's output. One at a time.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    // The captured lines that begin with "function(" and contain the text.
    QStringList linesOf(const QString &function, const QString &text = QString()) const;
    // Whether any captured line contains the text.
    bool contains(const QString &text) const;
    void clear();

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);

    mutable QMutex _mutex;
    QStringList _lines;
    QtMessageHandler _previous;
};
