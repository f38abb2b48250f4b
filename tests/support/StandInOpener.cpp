/*
 * Replaces PATH with a temporary folder that holds a recording xdg-open script, or nothing at all
 * for NoOpener, and restores PATH in the destructor. The script appends its arguments to a file
 * that calls() reads back.
 */
#include "StandInOpener.h"

#include <QFile>

StandInOpener::StandInOpener(int exitCode)
    : _previousPath(qgetenv("PATH"))
{
    if (exitCode != NoOpener) {
        QFile script(_dir.filePath(QStringLiteral("xdg-open")));
        if (script.open(QIODevice::WriteOnly)) {
            // Each argument on a line of its own, a blank line after each start.
            script.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '%1'\n"
                                        "printf '\\n' >> '%1'\nexit %2\n")
                             .arg(_dir.filePath(QStringLiteral("calls")))
                             .arg(exitCode)
                             .toUtf8());
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }
    // The old PATH is replaced, not extended, so a lookup cannot fall through to an xdg-open
    // installed on the system.
    qputenv("PATH", QFile::encodeName(_dir.path()));
}

StandInOpener::~StandInOpener()
{
    qputenv("PATH", _previousPath);
}

QList<QStringList> StandInOpener::calls() const
{
    QFile file(_dir.filePath(QStringLiteral("calls")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QStringList> calls;
    QStringList arguments;
    // A blank line closes a call: "a", "b", blank gives one entry of two arguments. The empty
    // piece after the last newline adds nothing, as no arguments are pending.
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (!line.isEmpty()) {
            arguments << line;
        } else if (!arguments.isEmpty()) {
            calls << arguments;
            arguments.clear();
        }
    }
    return calls;
}
