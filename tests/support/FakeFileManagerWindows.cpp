/*
 * Keeps a table of pretend windows keyed by id and answers the file-manager interface from it,
 * beside two id lists: one for the shell's listing, one for the z-order. Actions that the code
 * asks for go into the call log before the id is looked up, and are then applied to the window's
 * record. The set and add methods change state silently, while the event methods make their
 * change, if any, before they emit, so a slot reads the new state. Widget-backed windows also
 * carry a real widget tree, whose parts are found again by object name.
 */
#include "FakeFileManagerWindows.h"

#include <QDir>
#include <QFileIconProvider>
#include <QHBoxLayout>
#include <QListWidget>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Both rectangles end at x = 900 (100 + 800 and 260 + 640), so the holder leaves 160 px free at
// the host's left.
const QRect kDefaultHost(100, 100, 800, 500);
const QRect kDefaultViewHolder(260, 100, 640, 500);

QString rectText(const QRect &rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

QRect globalGeometry(const QWidget *widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

} // namespace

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

// On failure *ids is left untouched. An id can occur twice in the result, after listAgain.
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

// The stored folder is withheld while the window shows the sync folder's entry, although it stays
// in the record.
bool FakeFileManagerWindows::shownFolder(FileManagerWindowId id, QString *folder) const
{
    const auto window = _windows.constFind(id);
    if (window == _windows.cend() || window->folder.isEmpty() || window->syncFolderEntry)
        return false;
    *folder = window->folder;
    return true;
}

// An empty selection is still a success; only an unknown window fails.
bool FakeFileManagerWindows::selectedNames(FileManagerWindowId id, QStringList *names) const
{
    const auto window = _windows.constFind(id);
    if (window == _windows.cend())
        return false;
    *names = window->selected;
    return true;
}

// Clears the minimised state only: the z-order and the last foreground window stay as they were,
// and no event is played.
void FakeFileManagerWindows::restoreAndRaise(FileManagerWindowId id)
{
    _calls << QStringLiteral("raise %1").arg(id);
    const auto window = _windows.find(id);
    if (window != _windows.end())
        window->minimised = false;
}

// Unlike shownFolder, this succeeds for the sync folder's entry and for a window on no folder; the
// address then has an empty folder, and syncFolderEntry tells the two apart.
bool FakeFileManagerWindows::readAddress(FileManagerWindowId id, FileManagerAddress *address) const
{
    const auto window = _windows.constFind(id);
    if (window == _windows.cend() || !window->addressReadable)
        return false;
    address->syncFolderEntry = window->syncFolderEntry;
    address->folder = window->syncFolderEntry ? QString() : window->folder;
    return true;
}

bool FakeFileManagerWindows::viewArea(FileManagerWindowId id, QRect *host, QRect *viewHolder) const
{
    const auto window = _windows.constFind(id);
    if (window == _windows.cend())
        return false;
    // Measured at each call, so the result follows the layout and moves of the window; the stored
    // rectangles are not used here.
    if (window->widget) {
        const auto *area = window->widget->findChild<QWidget *>(QStringLiteral("viewArea"));
        const auto *holder = window->widget->findChild<QWidget *>(QStringLiteral("viewHolder"));
        *host = globalGeometry(area);
        *viewHolder = globalGeometry(holder);
        return true;
    }
    if (window->host.isNull())
        return false;
    *host = window->host;
    *viewHolder = window->viewHolder;
    return true;
}

// The panel id stays in the record after the panel is deleted, so liveness is looked up at each
// call.
bool FakeFileManagerWindows::holdsPanel(FileManagerWindowId id) const
{
    const auto window = _windows.constFind(id);
    // A deleted widget leaves the table of native windows, as a destroyed window leaves the
    // desktop.
    return window != _windows.cend() && window->panel && QWidget::find(WId(window->panel));
}

void FakeFileManagerWindows::closeWindow(FileManagerWindowId id)
{
    _calls << QStringLiteral("close %1").arg(id);
    removeWindow(id);
}

// Folders are compared as plain strings, so "/a" does not match "/a/". Every window on the folder
// is read from disk again; without widgets only the call is recorded.
void FakeFileManagerWindows::refreshFolder(const QString &folder)
{
    _calls << QStringLiteral("refresh %1").arg(folder);
    for (const Window &window : qAsConst(_windows)) {
        if (window.folder == folder)
            fillView(window);
    }
}

void FakeFileManagerWindows::moveView(FileManagerWindowId id, const QRect &geometry)
{
    _calls << QStringLiteral("move view %1 %2").arg(id).arg(rectText(geometry));
    const auto window = _windows.find(id);
    if (window == _windows.end())
        return;
    // Kept even without a widget, so that viewGeometry can report it.
    window->view = geometry;
    if (window->widget) {
        if (auto *view = window->widget->findChild<QWidget *>(QStringLiteral("view")))
            view->setGeometry(geometry);
    }
}

bool FakeFileManagerWindows::embedPanel(FileManagerWindowId id, quint64 panelNativeId)
{
    _calls << QStringLiteral("embed %1").arg(id);
    const auto window = _windows.find(id);
    if (window == _windows.end() || (window->host.isNull() && !window->widget))
        return false;
    window->panel = panelNativeId;
    // The panel becomes a child of the view area, which then owns it: removing the window deletes
    // the panel too. Changing the parent also hides a widget until it is shown again.
    if (window->widget) {
        QWidget *panel = QWidget::find(WId(panelNativeId));
        auto *area = window->widget->findChild<QWidget *>(QStringLiteral("viewArea"));
        if (panel && area)
            panel->setParent(area);
    }
    return true;
}

void FakeFileManagerWindows::raisePanel(FileManagerWindowId id)
{
    _calls << QStringLiteral("raise panel %1").arg(id);
    const auto window = _windows.constFind(id);
    if (window == _windows.cend() || !window->panel)
        return;
    if (QWidget *panel = QWidget::find(WId(window->panel)))
        panel->raise();
}

void FakeFileManagerWindows::addWindow(FileManagerWindowId id, const QString &folder,
                                       const QStringList &selectedNames, bool minimised)
{
    // Must be read before operator[] below, which inserts a record for an unknown id.
    const bool known = _windows.contains(id);
    Window &window = _windows[id];
    window.folder = folder;
    window.selected = selectedNames;
    window.minimised = minimised;
    // A known window keeps its place in both lists, its rectangles, its panel and its address
    // settings.
    if (known) {
        fillView(window);
        return;
    }
    _listing << id;
    _zOrder << id;
    // Defaults for a window without widgets; buildWidget replaces them with measured ones.
    window.host = kDefaultHost;
    window.viewHolder = kDefaultViewHolder;
    if (_backedByWidgets)
        buildWidget(window, id);
}

// Only the listing gets the duplicate: with 7 and 8 open, listing 7 again gives 7, 8, 7, while the
// z-order still holds each id once.
void FakeFileManagerWindows::listAgain(FileManagerWindowId id)
{
    if (_windows.contains(id))
        _listing << id;
}

// Dropping the record releases the window's widget with its children. removeAll is needed because
// listAgain may have listed the id several times.
void FakeFileManagerWindows::removeWindow(FileManagerWindowId id)
{
    _windows.remove(id);
    _listing.removeAll(id);
    _zOrder.removeAll(id);
}

void FakeFileManagerWindows::setFolder(FileManagerWindowId id, const QString &folder)
{
    const auto window = _windows.find(id);
    if (window == _windows.end())
        return;
    window->folder = folder;
    // A window given a path no longer stands on the sync folder's entry; otherwise shownFolder
    // would go on withholding the folder.
    window->syncFolderEntry = false;
    fillView(*window);
}

void FakeFileManagerWindows::setSelection(FileManagerWindowId id, const QStringList &names)
{
    const auto window = _windows.find(id);
    if (window == _windows.end())
        return;
    window->selected = names;
    fillView(*window);
}

void FakeFileManagerWindows::setShowsSyncFolderEntry(FileManagerWindowId id, bool entry)
{
    const auto window = _windows.find(id);
    if (window != _windows.end())
        window->syncFolderEntry = entry;
}

// Affects readAddress alone; shownFolder still answers for such a window.
void FakeFileManagerWindows::setAddressReadable(FileManagerWindowId id, bool readable)
{
    const auto window = _windows.find(id);
    if (window != _windows.end())
        window->addressReadable = readable;
}

void FakeFileManagerWindows::setViewArea(FileManagerWindowId id, const QRect &host, const QRect &viewHolder)
{
    const auto window = _windows.find(id);
    if (window == _windows.end())
        return;
    window->host = host;
    window->viewHolder = viewHolder;
}

void FakeFileManagerWindows::bringToFront(FileManagerWindowId id)
{
    if (!_windows.contains(id))
        return;
    // Moves the id to the head without duplicating it: 1, 2, 3 becomes 3, 1, 2 when 3 comes to the
    // front.
    _zOrder.removeAll(id);
    _zOrder.prepend(id);
    _lastForeground = id;
    Window &window = _windows[id];
    window.minimised = false;
    if (window.widget) {
        window.widget->show();
        window.widget->raise();
    }
    emit foregroundChanged(id, true);
}

// The z-order and the last foreground window are kept, so lastForegroundWindow still names the
// file-manager window used before.
void FakeFileManagerWindows::switchToOtherProgram()
{
    emit foregroundChanged(0, false);
}

// Both changes precede the single signal, so a slot sees the new folder with nothing selected. The
// signal is emitted for an unknown id too.
void FakeFileManagerWindows::navigate(FileManagerWindowId id, const QString &folder)
{
    setFolder(id, folder);
    setSelection(id, {});
    emit addressChanged();
}

void FakeFileManagerWindows::select(FileManagerWindowId id, const QStringList &names)
{
    setSelection(id, names);
    emit selectionChanged();
}

void FakeFileManagerWindows::resizeViewArea(FileManagerWindowId id, const QRect &host, const QRect &viewHolder)
{
    const auto window = _windows.find(id);
    if (window == _windows.end())
        return;
    if (window->widget) {
        // The tree has a fixed width, so the whole difference goes to the view area: from a host
        // 859 px wide to one of 800, the 1040 px window shrinks to 981. The difference must be
        // taken before the stored host is overwritten, as the next resize starts from it.
        window->widget->resize(window->widget->size() + host.size() - window->host.size());
        window->host = host;
        window->viewHolder = viewHolder;
    } else {
        setViewArea(id, host, viewHolder);
    }
    emit viewMovedOrResized();
}

// An unknown id yields a default record, hence null. The window's record keeps ownership of the
// widget.
QWidget *FakeFileManagerWindows::windowWidget(FileManagerWindowId id) const
{
    return _windows.value(id).widget.data();
}

void FakeFileManagerWindows::buildWidget(Window &window, FileManagerWindowId id)
{
    window.widget.reset(new QWidget);
    QWidget *top = window.widget.data();
    top->setObjectName(QStringLiteral("fileManagerWindow%1").arg(id));
    // The selector names this one object, so the children do not inherit the background; it shows
    // through the layout's 1 px spacing as a dividing line.
    top->setStyleSheet(QStringLiteral("QWidget#%1 { background: #f3f3f3; }").arg(top->objectName()));
    auto *layout = new QHBoxLayout(top);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);

    auto *tree = new QListWidget(top);
    tree->setObjectName(QStringLiteral("tree"));
    tree->setFixedWidth(180);
    const QFileIconProvider icons;
    tree->addItem(new QListWidgetItem(icons.icon(QFileIconProvider::Computer), QStringLiteral("此电脑")));
    tree->addItem(new QListWidgetItem(icons.icon(QFileIconProvider::Folder), QStringLiteral("书匣同步盘")));
    tree->addItem(new QListWidgetItem(icons.icon(QFileIconProvider::Folder), QStringLiteral("文档")));
    tree->addItem(new QListWidgetItem(icons.icon(QFileIconProvider::Folder), QStringLiteral("下载")));
    layout->addWidget(tree);

    auto *area = new QWidget(top);
    area->setObjectName(QStringLiteral("viewArea"));
    auto *areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    auto *holder = new QWidget(area);
    holder->setObjectName(QStringLiteral("viewHolder"));
    areaLayout->addWidget(holder);
    layout->addWidget(area, 1);

    // Put in no layout, so that the geometry given by moveView is not overridden.
    auto *view = new QListWidget(holder);
    view->setObjectName(QStringLiteral("view"));
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    top->setGeometry(80, 60, 1040, 640);
    // The window is not shown yet, so the layout is run by hand before anything is measured. The
    // area gets 1040 - 180 - 1 = 859 px of width.
    layout->activate();
    view->setGeometry(holder->rect());
    window.host = QRect(globalGeometry(area));
    window.viewHolder = QRect(globalGeometry(holder));
    fillView(window);
}

// Lists the real folder on disk, so a test sees the files that exist there at the time of the
// call.
void FakeFileManagerWindows::fillView(const Window &window)
{
    if (!window.widget)
        return;
    window.widget->setWindowTitle(window.syncFolderEntry ? QStringLiteral("书匣同步盘")
                                                         : QDir(window.folder).dirName());
    auto *view = window.widget->findChild<QListWidget *>(QStringLiteral("view"));
    view->clear();
    const QFileIconProvider icons;
    const QFileInfoList entries = QDir(window.folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot,
                                                                    QDir::DirsFirst | QDir::Name);
    for (const QFileInfo &entry : entries) {
        // Passing the view inserts the item at once, which setSelected needs: an item outside a
        // list cannot be selected. Selected names that the folder lacks are ignored.
        auto *item = new QListWidgetItem(icons.icon(entry), entry.fileName(), view);
        item->setSelected(window.selected.contains(entry.fileName()));
    }
}
