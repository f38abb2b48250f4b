#include "FakeFileManagerWindows.h"

FakeFileManagerWindows::FakeFileManagerWindows()
{
    FileManagerWindows::install(this);
}

FakeFileManagerWindows::~FakeFileManagerWindows()
{
    // A fake installed after this one stays installed.
    if (FileManagerWindows::installed() == this)
        FileManagerWindows::install(nullptr);
}

bool FakeFileManagerWindows::listWindows(QList<FileManagerWindowId> *ids) const
{
    if (_listFails)
        return false;
    *ids = _listing;
    return true;
}

bool FakeFileManagerWindows::isWindow(FileManagerWindowId id) const
{
    return _windows.contains(id);
}

bool FakeFileManagerWindows::shownFolder(FileManagerWindowId id, QString *folder) const
{
    const auto window = _windows.constFind(id);
    if (window == _windows.cend() || window->folder.isEmpty())
        return false;
    *folder = window->folder;
    return true;
}

bool FakeFileManagerWindows::selectedNames(FileManagerWindowId id, QStringList *names) const
{
    const auto window = _windows.constFind(id);
    if (window == _windows.cend())
        return false;
    *names = window->selected;
    return true;
}

void FakeFileManagerWindows::restoreAndRaise(FileManagerWindowId id)
{
    _calls << QStringLiteral("raise %1").arg(id);
    const auto window = _windows.find(id);
    if (window != _windows.end())
        window->minimised = false;
}

void FakeFileManagerWindows::addWindow(FileManagerWindowId id, const QString &folder,
                                       const QStringList &selectedNames, bool minimised)
{
    if (!_windows.contains(id))
        _listing << id;
    _windows.insert(id, Window{folder, selectedNames, minimised});
}

void FakeFileManagerWindows::listAgain(FileManagerWindowId id)
{
    if (_windows.contains(id))
        _listing << id;
}

void FakeFileManagerWindows::removeWindow(FileManagerWindowId id)
{
    _windows.remove(id);
    _listing.removeAll(id);
}

void FakeFileManagerWindows::setFolder(FileManagerWindowId id, const QString &folder)
{
    const auto window = _windows.find(id);
    if (window != _windows.end())
        window->folder = folder;
}

void FakeFileManagerWindows::setSelection(FileManagerWindowId id, const QStringList &names)
{
    const auto window = _windows.find(id);
    if (window != _windows.end())
        window->selected = names;
}
