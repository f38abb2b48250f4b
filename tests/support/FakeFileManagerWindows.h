#pragma once

#include "FileManagerWindows.h"

#include <QMap>
#include <QStringList>

// File-manager windows as a test sets them up, installed for the object's life: windows are
// opened, closed and moved to other folders by the test, and what the code asked of them
// that would change something on a desktop is recorded.
class FakeFileManagerWindows : public FileManagerWindows
{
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

    // Opens the window at the end of the list, or replaces what an open one shows and minimised.
    void addWindow(FileManagerWindowId id, const QString &folder, const QStringList &selectedNames = {},
                   bool minimised = false);
    // Lists an open window once more, as the shell lists a window with a second tab.
    void listAgain(FileManagerWindowId id);
    void removeWindow(FileManagerWindowId id);
    void setFolder(FileManagerWindowId id, const QString &folder);
    void setSelection(FileManagerWindowId id, const QStringList &names);
    void setListFails(bool fails) { _listFails = fails; }
    bool isMinimised(FileManagerWindowId id) const { return _windows.value(id).minimised; }
    // "raise <id>", also for a window that is gone (the code asked all the same).
    QStringList calls() const { return _calls; }

private:
    struct Window
    {
        QString folder;
        QStringList selected;
        bool minimised = false;
    };

    QMap<FileManagerWindowId, Window> _windows;
    QList<FileManagerWindowId> _listing;
    bool _listFails = false;
    QStringList _calls;
};
