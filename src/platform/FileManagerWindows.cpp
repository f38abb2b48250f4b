#include "FileManagerWindows.h"

#include "NoFileManagerWindows.h"

#include <atomic>

namespace {
// Null while the Linux one serves.
std::atomic<FileManagerWindows *> gInstalled{nullptr};
}

FileManagerWindows::FileManagerWindows()
{
    // Window ids travel in queued signals and in the tests' signal spies.
    static const int registered = qRegisterMetaType<FileManagerWindowId>("FileManagerWindowId");
    Q_UNUSED(registered)
}

FileManagerWindows::~FileManagerWindows() = default;

FileManagerWindows *FileManagerWindows::installed()
{
    static NoFileManagerWindows linuxWindows;
    FileManagerWindows *windows = gInstalled.load();
    return windows ? windows : &linuxWindows;
}

void FileManagerWindows::install(FileManagerWindows *windows)
{
    gInstalled.store(windows);
}

bool getExplorerWindowPathAndSelection(FileManagerWindowId window, QString &folderPath, QStringList &names,
                                       int selector)
{
    const FileManagerWindows *windows = FileManagerWindows::installed();
    QList<FileManagerWindowId> listed;
    if (!windows->listWindows(&listed))
        return false;
    // Every listing of the window is read, not just the first: a window listed once per tab
    // leaves the last tab's folder and the selections of all its tabs, as the shell's walk does.
    for (const FileManagerWindowId id : qAsConst(listed)) {
        if (id == 0 || id != window)
            continue;
        if (selector & 1) {
            QString folder;
            if (windows->shownFolder(id, &folder))
                folderPath = folder;
        }
        // A window on no file-system folder still has a selection worth reporting.
        if (selector & 2) {
            QStringList selected;
            if (windows->selectedNames(id, &selected))
                names += selected;
        }
    }
    return true;
}
