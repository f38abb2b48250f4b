#pragma once

#include "FileManagerWindows.h"

#include <QMap>
#include <QRect>
#include <QSharedPointer>
#include <QStringList>

class QWidget;

// File-manager windows as a test sets them up, installed for the object's life: windows are
// opened, closed, brought to the front and moved to other folders by the test, which also
// plays the desktop's events (the signals; a test may emit them directly too), and what the
// code asked of them that would change something on a desktop is recorded.
//
// With setBackedByWidgets(true) before its windows are added, each window is a plain top-level
// widget (a folder tree on the left, the view area on the right listing the folder), so that
// a docked side panel can be seen on a screen. The view area's rectangles then come from the
// widgets; otherwise from setViewArea (by default a host of 800 × 500 at (100, 100) whose view
// holder takes its right 640 px).
class FakeFileManagerWindows : public FileManagerWindows
{
    Q_OBJECT
public:
    FakeFileManagerWindows();
    ~FakeFileManagerWindows() override;
    FakeFileManagerWindows(const FakeFileManagerWindows &) = delete;
    FakeFileManagerWindows &operator=(const FakeFileManagerWindows &) = delete;

    bool listWindows(QList<FileManagerWindowId> *ids) const override;
    bool isWindow(FileManagerWindowId id) const override;
    // An empty folder stands for a window on no file-system folder: none is reported.
    bool shownFolder(FileManagerWindowId id, QString *folder) const override;
    bool selectedNames(FileManagerWindowId id, QStringList *names) const override;
    void restoreAndRaise(FileManagerWindowId id) override;

    QList<FileManagerWindowId> topLevelWindows() const override { return _zOrder; }
    FileManagerWindowId lastForegroundWindow() const override { return _lastForeground; }
    bool readAddress(FileManagerWindowId id, FileManagerAddress *address) const override;
    bool viewArea(FileManagerWindowId id, QRect *host, QRect *viewHolder) const override;
    // While the panel embedded last is alive.
    bool holdsPanel(FileManagerWindowId id) const override;

    void closeWindow(FileManagerWindowId id) override;
    void refreshFolder(const QString &folder) override;
    void moveView(FileManagerWindowId id, const QRect &geometry) override;
    bool embedPanel(FileManagerWindowId id, quint64 panelNativeId) override;
    void raisePanel(FileManagerWindowId id) override;

    // Opens the window at the end of the shell's list and at the back of the z-order, or
    // replaces what an open one shows and whether it is minimised. No event is played.
    void addWindow(FileManagerWindowId id, const QString &folder, const QStringList &selectedNames = {},
                   bool minimised = false);
    // Lists an open window once more, as the shell lists a window with a second tab.
    void listAgain(FileManagerWindowId id);
    void removeWindow(FileManagerWindowId id);
    void setFolder(FileManagerWindowId id, const QString &folder);
    void setSelection(FileManagerWindowId id, const QStringList &names);
    // The window shows the sync folder's own entry of the navigation, not a path.
    void setShowsSyncFolderEntry(FileManagerWindowId id, bool entry);
    // A window whose address bar cannot be read (laid out otherwise).
    void setAddressReadable(FileManagerWindowId id, bool readable);
    // A null host: the window has no view area.
    void setViewArea(FileManagerWindowId id, const QRect &host, const QRect &viewHolder);
    void setListFails(bool fails) { _listFails = fails; }
    void setBackedByWidgets(bool backed) { _backedByWidgets = backed; }

    // Desktop events as a user makes them: each changes the window and plays the event.
    void bringToFront(FileManagerWindowId id);
    void switchToOtherProgram();
    void navigate(FileManagerWindowId id, const QString &folder);
    void select(FileManagerWindowId id, const QStringList &names);
    void resizeViewArea(FileManagerWindowId id, const QRect &host, const QRect &viewHolder);

    bool isMinimised(FileManagerWindowId id) const { return _windows.value(id).minimised; }
    // Where the code last placed the window's file view (holder coordinates); null before.
    QRect viewGeometry(FileManagerWindowId id) const { return _windows.value(id).view; }
    // The window's top-level widget when backed by widgets, else null.
    QWidget *windowWidget(FileManagerWindowId id) const;
    // "raise <id>", "close <id>", "refresh <folder>", "move view <id> <x>,<y> <w>x<h>",
    // "embed <id>", "raise panel <id>", also for a window that is gone (the code asked all
    // the same).
    QStringList calls() const { return _calls; }
    void clearCalls() { _calls.clear(); }

private:
    struct Window
    {
        QString folder;
        QStringList selected;
        bool minimised = false;
        bool syncFolderEntry = false;
        bool addressReadable = true;
        QRect host;
        QRect viewHolder;
        QRect view;
        quint64 panel = 0;
        QSharedPointer<QWidget> widget;
    };

    void buildWidget(Window &window, FileManagerWindowId id);
    void fillView(const Window &window);

    QMap<FileManagerWindowId, Window> _windows;
    QList<FileManagerWindowId> _listing;
    QList<FileManagerWindowId> _zOrder;
    FileManagerWindowId _lastForeground = 0;
    bool _listFails = false;
    bool _backedByWidgets = false;
    QStringList _calls;
};
