#pragma once

#include "DesktopApplications.h"

#include <QObject>
#include <QProcess>
#include <QString>

// Stands in for ShellExecute's "open": opens a local file or folder with the program the
// desktop has for it, through the desktop's opener (xdg-open, else gio or kde-open, the first
// one on the PATH), started with the path as one argument, never through a shell.
// Whether anything opened the path is known only when the opener ends: it fails where no
// program takes the path (a desktop without a file manager), and so does a launch where no
// opener is installed.
class DesktopLauncher : public QObject
{
    Q_OBJECT
public:
    // Starts opening the path. finished() follows once, always after this returns (from the
    // event loop), and the launcher then deletes itself.
    static DesktopLauncher *open(const QString &path);
    // Starts the application with the path (its command line split into a program and its
    // arguments, never given to a shell). The program runs on by itself: finished() tells
    // whether it started.
    static DesktopLauncher *openWith(const QString &path, const DesktopApplication &application);
    // Shows the file or folder selected in the desktop's file manager (its D-Bus ShowItems on
    // the session bus, never waited for); where no file manager answers there, opens the
    // folder that holds it instead. finished() tells whether either showed it.
    static DesktopLauncher *reveal(const QString &path);

signals:
    void finished(bool opened);

private:
    explicit DesktopLauncher(const QString &path);
    void start();
    void startWith(const DesktopApplication &application);
    void startReveal();
    void openParentFolder();
    void processEnded(int exitCode, QProcess::ExitStatus exitStatus);
    void report(bool opened, const QString &why);

    QString _path;
    QProcess *_process = nullptr;
    bool _reported = false;
};
