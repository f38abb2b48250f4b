#pragma once

#include <QStringList>
#include <QtGlobal>

// Collects the Qt messages written while it lives, each formatted as the program's log
// writes it ("Class::function(line): text"). One at a time; GUI thread messages only matter.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const { return _lines; }
    // The captured lines that begin with "function(" and contain the text.
    QStringList linesOf(const QString &function, const QString &text = QString()) const;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);

    QStringList _lines;
    QtMessageHandler _previous;
};
