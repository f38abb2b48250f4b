#pragma once

#include <QString>
#include <QStringList>

// The file-system calls a driver process made, as the kill shim records them in the file that
// VEK_CALL_LOG names (kill_after_call.cpp): one call a line, in call order. Paths are the real
// ones (a flush names what its descriptor has open): compare with canonical paths.
class CallLog
{
public:
    explicit CallLog(const QString &path);

    QStringList lines() const { return _lines; }

    // What is wrong with the order in which a download reached target, or an empty text: its
    // source (a path containing sourceMarker) is to be flushed before it takes target's name
    // (a link or rename), and target's folder after that and before the next commit of a
    // database (its first write into a write-ahead log after the name was made).
    QString placementOrderFault(const QString &target, const QString &sourceMarker) const;

private:
    // The first line after from that is one of the calls on path, or -1.
    int indexAfter(int from, const QStringList &calls, const QString &path) const;

    QStringList _lines;
};
