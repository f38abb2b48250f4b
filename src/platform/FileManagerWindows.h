#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// A file-manager window as the desktop names it (an HWND on Windows). 0 names no window.
using FileManagerWindowId = quint64;

// What a file-manager window's address bar reads: the sync folder's own entry in the file
// manager's navigation (the desktop's name for it, not a path), or a folder of the file system
// (empty for a place that is none: a computer overview, a network place).
struct FileManagerAddress
{
    bool syncFolderEntry = false;
    QString folder;
};

// The file manager's open windows as the client sees them from outside: which exist, what each
// shows and what is selected in it, their view areas, the desktop's events about them, and the
// few things the client does to them (close, refresh, bring to the front, make room for the
// side panel and embed it). Only ids cross this interface, never widgets: the windows belong to
// another program. The signals are the desktop's events, delivered on the GUI thread.
class FileManagerWindows : public QObject
{
    Q_OBJECT
public:
    FileManagerWindows();
    ~FileManagerWindows() override;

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

    // The top-level file-manager windows in z-order, the front one first.
    virtual QList<FileManagerWindowId> topLevelWindows() const = 0;
    // The last file-manager window that came to the foreground; 0 before any did.
    virtual FileManagerWindowId lastForegroundWindow() const = 0;
    // What the window's address bar reads; false when it cannot be read (a window laid out
    // otherwise, or one gone).
    virtual bool readAddress(FileManagerWindowId id, FileManagerAddress *address) const = 0;
    // The window's view area in screen coordinates: the area a side panel is embedded in
    // (*host) and, inside it, the part that holds the file view (*viewHolder). False when the
    // window has no such area.
    virtual bool viewArea(FileManagerWindowId id, QRect *host, QRect *viewHolder) const = 0;
    // Whether the window's view area holds a side panel of ours.
    virtual bool holdsPanel(FileManagerWindowId id) const = 0;

    // Asks the window to close, and returns when it has answered.
    virtual void closeWindow(FileManagerWindowId id) = 0;
    // Asks every window showing the folder to list it again.
    virtual void refreshFolder(const QString &folder) = 0;
    // Places the file view inside its holder (holder coordinates).
    virtual void moveView(FileManagerWindowId id, const QRect &geometry) = 0;
    // Makes the native window of our panel a child of the window's view area; false when the
    // window has none. The panel is then placed in host coordinates.
    virtual bool embedPanel(FileManagerWindowId id, quint64 panelNativeId) = 0;
    // Brings our panel in the window's view area to the top.
    virtual void raisePanel(FileManagerWindowId id) = 0;

    // The Linux one unless a test installed another.
    static FileManagerWindows *installed();
    // nullptr: back to the Linux one. The caller keeps ownership.
    static void install(FileManagerWindows *windows);

signals:
    // A window came to the foreground; isFileManager tells whether it is a file manager's.
    void foregroundChanged(FileManagerWindowId window, bool isFileManager);
    // A mouse capture ended; inFileManagerPart tells whether it was in a part of a file-manager
    // window (its view, its tree, its toolbars).
    void captureEnded(bool inFileManagerPart);
    // A file-manager window was restored from the task bar.
    void minimiseEnded();
    // The address of a file-manager window changed.
    void addressChanged();
    // The file view of a file-manager window moved or changed its size.
    void viewMovedOrResized();
    // The focus or the selection in a file-manager window's view or tree changed.
    void selectionChanged();
};

// Bit 1 of the selector asks for the folder the window shows, bit 2 for its selected names.
// The folder overwrites folderPath and the names are appended to names; whatever is not found
// leaves its output as it was. True when the window list was read, matching or not; false
// (outputs untouched) when it could not be read.
bool getExplorerWindowPathAndSelection(FileManagerWindowId window, QString &folderPath, QStringList &names,
                                       int selector);
