#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

// The desktop's data folders in a temporary folder for the life of a test: "home" is the
// user's (XDG_DATA_HOME), "system" a system folder in front of the machine's own, which stay
// listed (they hold the MIME database). Desktop entries go under "<folder>/applications".
class DesktopEntriesSandbox
{
public:
    DesktopEntriesSandbox()
        : _previousHome(qgetenv("XDG_DATA_HOME"))
        , _previousDirs(qgetenv("XDG_DATA_DIRS"))
    {
        QDir().mkpath(_dir.filePath(QStringLiteral("home/applications")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(_dir.filePath(QStringLiteral("home"))));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(_dir.filePath(QStringLiteral("system")))
                                     + (_previousDirs.isEmpty() ? QByteArray(":/usr/local/share:/usr/share")
                                                                : ":" + _previousDirs));
    }
    ~DesktopEntriesSandbox()
    {
        qputenv("XDG_DATA_HOME", _previousHome);
        qputenv("XDG_DATA_DIRS", _previousDirs);
    }
    DesktopEntriesSandbox(const DesktopEntriesSandbox &) = delete;
    DesktopEntriesSandbox &operator=(const DesktopEntriesSandbox &) = delete;

    QString path() const { return _dir.path(); }
    QString filePath(const QString &relative) const { return _dir.filePath(relative); }

private:
    QTemporaryDir _dir;
    const QByteArray _previousHome;
    const QByteArray _previousDirs;
};
