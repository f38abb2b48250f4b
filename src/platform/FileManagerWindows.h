#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// A file-manager window as the desktop names it (an HWND on Windows). 0 names no window.
using FileManagerWindowId = quint64;

// The file manager's open windows as the client sees them from outside: which exist, the
// folder each shows and the names selected in it, and bringing one to the front. Only ids
// cross this interface, never widgets: the windows belong to another program.
class FileManagerWindows
{
public:
    virtual ~FileManagerWindows() = default;

    // Every window the file manager lists, in its order, in place of *ids; one window may be
    // listed more than once (the shell lists a window once per tab). False when the list
    // cannot be read.
    virtual bool listWindows(QList<FileManagerWindowId> *ids) const = 0;
    // Whether the id still names an open window.
    virtual bool isWindow(FileManagerWindowId id) const = 0;
    // The local folder the window shows; false when it is gone or shows no folder of the file
    // system (a computer overview, a network place).
    virtual bool shownFolder(FileManagerWindowId id, QString *folder) const = 0;
    // The names selected in the window, relative to its folder.
    virtual bool selectedNames(FileManagerWindowId id, QStringList *names) const = 0;
    // Restores the window when it is minimised and brings it to the foreground.
    virtual void restoreAndRaise(FileManagerWindowId id) = 0;

    // The Linux one unless a test installed another.
    static FileManagerWindows *installed();
    // nullptr: back to the Linux one. The caller keeps ownership.
    static void install(FileManagerWindows *windows);
};

// Bit 1 of the selector asks for the folder the window shows, bit 2 for its selected names.
// The folder overwrites folderPath and the names are appended to names; whatever is not found
// leaves its output as it was. True when the window list was read, matching or not; false
// (outputs untouched) when it could not be read.
bool getExplorerWindowPathAndSelection(FileManagerWindowId window, QString &folderPath, QStringList &names,
                                       int selector);
