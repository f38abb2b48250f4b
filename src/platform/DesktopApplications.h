#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A program of the desktop's application menu that can open files (a desktop entry).
struct DesktopApplication
{
    QString id;   // the entry's id ("org.gnome.gedit.desktop"); empty for a program chosen by path
    QString name; // the entry's name in the user's language where it has one
    QString exec; // its command line, with field codes such as %f, in the entries' quoting
    QString icon; // an icon name of the theme, or an absolute path; may be empty
};

// The programs that say they open files of the type (or of a type it inherits, after those
// of the type itself), from the desktop entries of the XDG applications folders: an entry of
// the user's folder hides one of the same id below it; hidden entries and those not shown in
// menus are left out.
QList<DesktopApplication> gAppApplicationsFor(const QString &mimeType);

// An entry for a program that the user picked by its path.
DesktopApplication gAppApplicationForProgram(const QString &programPath);

// The program and its arguments for opening the path with an entry's command line: split by
// the entries' quoting rules (no shell is involved), %f %F %u %U replaced by the path as one
// argument, other field codes dropped, "%%" kept as "%". Where the line names no file, the
// path is added at the end. Empty when the line has no program or its quoting is broken.
QStringList gAppExecArguments(const QString &exec, const QString &path);
