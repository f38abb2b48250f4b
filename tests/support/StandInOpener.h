#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

// The desktop's opener as a test wants it, for the life of the object: the only folder on
// the PATH holds an "xdg-open" that keeps each argument list it was given and ends with the
// exit code (4 is xdg-open's "nothing could open it"); without an exit code the folder is
// empty, as on a desktop without any opener.
class StandInOpener
{
public:
    static constexpr int NoOpener = -1;

    explicit StandInOpener(int exitCode);
    ~StandInOpener();
    StandInOpener(const StandInOpener &) = delete;
    StandInOpener &operator=(const StandInOpener &) = delete;

    // The arguments of each start, one string per argument.
    QList<QStringList> calls() const;

private:
    QTemporaryDir _dir;
    QByteArray _previousPath;
};
