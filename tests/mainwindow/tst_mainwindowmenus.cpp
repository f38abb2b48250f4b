// The menus of the main window's cloud-disk page with the demo account signed in: what the
// file list's context menu and the toolbar's menus offer for the disk shown and the selection,
// the New menu's file types from the user's Templates folder, the toolbar buttons that follow
// the selection, and the share, link and activity windows the commands ask the registry for.
#include "BaseDialog.h"
#include "CircleDiskActionFlowDialog.h"
#include "CircleDiskDialog.h"
#include "CloudDiskView.h"
#include "DialogAutoAnswer.h"
#include "MainWindowTestKit.h"
#include "NewFileTemplates.h"
#include "RecycleResourceModel.h"
#include "SelectedItem.h"
#include "TitleBar.h"
#include "TitleBarForm.h"
#include "UserManager.h"
#include "WindowRegistry.h"
#include "ui_CloudDiskWidget.h"

#include <QAction>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// What the New menus offer with the test's Templates folder (a.DOCX, b.bmp, c.zip): the
// folder's types as spelled, then the built-in types it lacks.
const QStringList kTypes{".DOCX", ".zip", ".xlsx", ".pptx", ".txt"};
// The position of a name is its view mode number: viewModeMenu looks up the marked entry with
// kViewModes.at(mode), so the order here must follow the numbers in viewModeMenu_data.
const QStringList kViewModes{"超大图标", "大图标", "中等图标", "详细信息"};

// Sets only what tells one item from another. The folder and circle ids depend on the disk shown,
// so callers fill them in later.
tag_SELECTEDITEM item(const QString &id, const QString &name, bool isDir)
{
    tag_SELECTEDITEM record;
    record.id = id;
    record.name = name;
    record.isDir = isDir;
    return record;
}

// A selection written as one letter per item, "f" a file and "d" a folder, in the folder shown.
QList<tag_SELECTEDITEM> selection(const CircleDiskDialog &window, const QString &kinds)
{
    // Ids stay distinct within a selection because n counts across both kinds: "df" gives folder
    // 500 and file 601, "fd" gives file 600 and folder 501. An empty string gives an empty
    // selection.
    QList<tag_SELECTEDITEM> items;
    for (int n = 0; n < kinds.size(); ++n) {
        const bool dir = kinds.at(n) == QLatin1Char('d');
        tag_SELECTEDITEM record = dir ? item(QString::number(500 + n), QStringLiteral("文件夹%1").arg(n), true)
                                      : item(QString::number(600 + n), QStringLiteral("文件%1.txt").arg(n), false);
        // value() returns an empty id for an index out of range, so an empty path does not trip an
        // assertion here. The path and the circle id are read from the window now, so the disk
        // must be shown before the selection is made.
        record.folderId = window._folderIdPath.value(window._folderIdPath.size() - 1);
        record.circleId = window._currentCircleId;
        // The row is the item's position in the made-up selection; it is not looked up in the
        // list's model.
        record.row = n;
        items.append(record);
    }
    return items;
}

// A menu's entries in order, a separator as "-" and a submenu by its title.
QStringList entries(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// An icon made from a picture that is not there is not null: it draws nothing.
bool hasPicture(const QAction *action)
{
    return !action->icon().pixmap(16, 16).isNull();
}

// Menu order is kept, so a test can compare the result with an ordered list. Separators are
// skipped before the picture is asked for.
QStringList entriesWithPicture(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions()) {
        if (!action->isSeparator() && hasPicture(action))
            texts.append(action->text());
    }
    return texts;
}

// The types of a New menu's file entries, as they carry them, and their texts.
QStringList typesOffered(const QMenu *menu)
{
    QStringList types;
    for (const QAction *action : menu->actions()) {
        // An action without an icon text of its own reports its text there. The leading dot is
        // therefore what tells a file type from an entry such as "新建文件夹".
        if (!action->isSeparator() && action->iconText().startsWith(QLatin1Char('.')))
            types.append(action->iconText());
    }
    return types;
}

// The text of the entry carrying that type.
QString textOfType(const QMenu *menu, const QString &extension)
{
    // The match is exact, capitals included: ".docx" does not find the entry carrying ".DOCX".
    // Without a match the result is empty, which fails a comparison with an expected text.
    for (const QAction *action : menu->actions()) {
        if (!action->isSeparator() && action->iconText() == extension)
            return action->text();
    }
    return QString();
}

QString describe(const tag_SELECTEDITEM &record)
{
    // Flattens the fields the share test cares about into one string, so a failed comparison
    // prints readable values. The flag becomes 1 or 0: file 202 named a.txt ends in "|a.txt|0".
    return QStringLiteral("%1|%2|%3|%4").arg(record.id, record.folderId, record.name).arg(record.isDir);
}

// Stands in for the windows of the share subsystem: each request is recorded, no window is
// built (the registry then runs nothing).
class RecordedWindows
{
public:
    // The registered functions hold this object's address, so it has to stay where it is and alive
    // for as long as the kinds are registered. The kinds are copied because the destructor needs
    // them again.
    explicit RecordedWindows(const QStringList &kinds)
        : _kinds(kinds)
    {
        for (const QString &kind : kinds) {
            WindowRegistry::registerKind(kind, [this, kind](const QVariantMap &arguments) -> QWidget * {
                // Requests of all kinds go into one list in the order they were made, so its size
                // also shows a request that was made twice.
                requests.append({kind, arguments});
                return nullptr;
            });
        }
    }
    // Takes the kinds back even when a failed check leaves the test early; otherwise a later
    // request would call a function whose object is gone.
    ~RecordedWindows()
    {
        for (const QString &kind : _kinds)
            WindowRegistry::unregisterKind(kind);
    }

    // Gives the first request of that kind. If there was none the map is empty and its values read
    // as 0, empty text or empty lists, so check the number of requests first.
    QVariantMap argumentsOf(const QString &kind) const
    {
        for (const auto &request : requests) {
            if (request.first == kind)
                return request.second;
        }
        return {};
    }

    QList<QPair<QString, QVariantMap>> requests;

private:
    const QStringList _kinds;
};

} // namespace

// One window serves every test and every data row, because signing in and loading happen once in
// initTestCase. Each test therefore begins with showDisk or showBin and sets its own selection,
// while cleanup, which Qt Test runs after each row, undoes what would leak into the next. The
// exception is activityFeedOpenedOnce, which needs only the title bar's button.
class TestMainWindowMenus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void contextMenu_data();
    void contextMenu();
    void contextMenuPictures();
    void uploadAndDownloadMenus();
    void moreMenu_data();
    void moreMenu();
    void viewModeMenu_data();
    void viewModeMenu();
    void newMenu();
    void menusReplacedOnEachRequest_data();
    void menusReplacedOnEachRequest();
    void selectionEnablesToolbar_data();
    void selectionEnablesToolbar();
    void shareAndLink_data();
    void shareAndLink();
    void activityFeedOpenedOnce();

private:
    // My disk, or the first circle of the left column, shown (listed again only on a change).
    bool showDisk(bool circle);
    // The demo user's own recycle bin, entered from the list of bins.
    bool showBin();
    // Opens the named menu through the window's own slot and returns the pointer the window holds.
    // The caller does not own it, and for all but "new" the pointer goes stale once the same menu
    // is requested again.
    QMenu *showMenu(const QByteArray &which);

    // Members are destroyed in reverse order, so a window still held goes before the Templates
    // folder and the kit it was opened from.
    MainWindowTestKit _kit;
    QTemporaryDir _templates;
    std::unique_ptr<CircleDiskDialog> _window;
};

void TestMainWindowMenus::initTestCase()
{
    // The New menus read the user's Templates folder: one of the test's own, with two types the
    // menus offer (one spelled in capitals) and a picture they do not. The window keeps its New
    // menu, so this is in place before the window is built.
    QVERIFY(_templates.isValid());
    // Opening for writing is enough to create each file. They stay empty, as the menus are
    // expected to go by the names alone.
    for (const char *name : {"a.DOCX", "b.bmp", "c.zip"}) {
        QFile file(_templates.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The settings sandbox of the kit's session points XDG_CONFIG_HOME at a folder of its own.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset variable reads as empty, and the path below would then begin at the file system's
    // root. The check stops the test before anything is written outside the sandbox.
    QVERIFY(QDir::isAbsolutePath(config));
    QVERIFY(QDir().mkpath(config));
    QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
    QVERIFY(dirs.open(QIODevice::WriteOnly | QIODevice::Text));
    // The format is that of the XDG user directories file, a shell-like assignment with the path
    // in quotes. encodeName gives the path in the bytes the file system uses.
    dirs.write("XDG_TEMPLATES_DIR=\"" + QFile::encodeName(_templates.path()) + "\"\n");
    // The object lives to the end of the method, so without closing it the line could still sit in
    // its buffer when GetShellNew reads the file.
    dirs.close();
    // Checks the set-up before the slow sign-in. a.DOCX stands for the built-in Word type whatever
    // its case, so no second ".docx" follows; c.zip adds a type and b.bmp adds none.
    QCOMPARE(GetShellNew(), kTypes);

    QVERIFY(_kit.signIn());
    _window = _kit.openLoaded();
    QVERIFY(_window);
    // The window starts on my disk, which lets the first showDisk(false) return without a click.
    QVERIFY(_window->_myDiskShown);
}

void TestMainWindowMenus::cleanup()
{
    // Comes before the early return, so the server's log is printed for a failed test even when
    // there is no window.
    _kit.server().printLogTailIfTestFailed();
    if (!_window)
        return;
    // A menu that has not been requested yet may be null. Hiding leaves the objects with the
    // window, which replaces or keeps them on the next request.
    for (QMenu *menu : {_window->_uploadMenu, _window->_downloadMenu, _window->_viewModeMenu, _window->_moreMenu,
                        _window->_newMenu, _window->_itemMenu}) {
        if (menu)
            menu->hide();
    }
    // selectionEnablesToolbar leaves the stack on page 2 or 4 and showBin ends on page 4. showDisk
    // can return early without touching the page, so it is put back here.
    _window->_ui->_cloudTop_stackedWidget->setCurrentIndex(0);
    _window->addSelectedFile({});
}

void TestMainWindowMenus::cleanupTestCase()
{
    // Destroys the window while the kit and the application still exist, rather than leaving it to
    // the test object's destructor.
    _window.reset();
}

// Returns false when the listing does not finish or the window ends up on another disk. Callers
// wrap it in QVERIFY, so a row stops there instead of checking menus for the wrong disk.
bool TestMainWindowMenus::showDisk(bool circle)
{
    CircleDiskDialog &window = *_window;
    if (!circle) {
        if (window._myDiskShown)
            return true;
        window._ui->_cloudDisk_btn->click();
        return MainWindowTestKit::waitForListing(window) && window._myDiskShown;
    }
    // Being off my disk is not enough: the circle id must also be set before the current listing
    // is taken for a circle's.
    if (!window._myDiskShown && !window._currentCircleId.isEmpty())
        return true;
    // The organisation list is tried first and the group list only if that one has no rows. The
    // first list with rows decides the result; a failed wait does not move on to the other.
    for (QListView *list : {window._ui->_org_listView, window._ui->_group_listView}) {
        if (list->model()->rowCount() == 0)
            continue;
        list->setCurrentIndex(list->model()->index(0, 0));
        return MainWindowTestKit::waitForListing(window) && !window._myDiskShown
            && window._currentCircleId != QLatin1String("-1");
    }
    // Reached only when both lists are empty, so the demo account offers no circle to test with.
    return false;
}

// Works in two steps, each waiting up to 20 seconds: first the list of bins, then the contents of
// the first one. It returns false if either wait runs out.
bool TestMainWindowMenus::showBin()
{
    CircleDiskDialog &window = *_window;
    window._ui->_recycle_btn->click();
    const RecycleResourceModel *bins = window._recycleModel;
    // The end of loading is not sufficient by itself, since the next lines take the first bin and
    // need the list to have one.
    if (!QTest::qWaitFor([&] { return !window._loading && !bins->disks().isEmpty(); }, 20000))
        return false;
    const QVariantMap bin = bins->disks().first().toMap();
    // The slot takes one string with four comma-separated parts, in the order type, id,
    // has_permission, name. The name given here becomes the second step of the folder path, which
    // is why a path of size 2 is expected below.
    window.checkOrgDetailSlot(QStringList{bin.value(QStringLiteral("type")).toString(),
                                          bin.value(QStringLiteral("id")).toString(),
                                          bin.value(QStringLiteral("has_permission")).toString(), QStringLiteral("我的云盘")}
                                  .join(QLatin1Char(',')));
    // The bin's items are listed on the file list's page under "回收站" and the bin's name.
    return QTest::qWaitFor([&] { return !window._loading; }, 20000)
        && window._ui->_cloudTop_stackedWidget->currentIndex() == 4 && window._folderNamePath.size() == 2;
}

// Asks and then reads the member, in that order, because the request may replace the menu. A name
// that matches none of the five gives the context menu; "context" relies on that.
QMenu *TestMainWindowMenus::showMenu(const QByteArray &which)
{
    CircleDiskDialog &window = *_window;
    if (which == "upload") {
        window.showUploadBtnMenu();
        return window._uploadMenu;
    }
    if (which == "download") {
        window.showDownloadBtnMenu();
        return window._downloadMenu;
    }
    if (which == "viewMode") {
        window.showFileListMenu();
        return window._viewModeMenu;
    }
    if (which == "more") {
        window.showMoreBtnMenu();
        return window._moreMenu;
    }
    if (which == "new") {
        window.showNewBtnMenu();
        return window._newMenu;
    }
    window.SlotDiskContextMenu(QPoint(10, 10));
    return window._itemMenu;
}

// ---- the file list's context menu ------------------------------------------------------

void TestMainWindowMenus::contextMenu_data()
{
    QTest::addColumn<QString>("disk");
    QTest::addColumn<QString>("kinds");
    QTest::addColumn<QStringList>("expected");

    const QStringList empty{"新建文件夹", "-", "新建文件"};
    QTest::newRow("my disk, none") << "mine" << "" << empty;
    // A single item brings open and rename, and a single file also edit, open with and history.
    // These go as soon as several items are selected, as the "df" row shows.
    QTest::newRow("my disk, one file") << "mine" << "f"
                                       << QStringList{"打开", "编辑", "打开方式", "-", "分享", "下载", "下载到", "-",
                                                      "历史版本", "-", "生成外链", "-", "重命名", "删除"};
    QTest::newRow("my disk, one folder") << "mine" << "d"
                                         << QStringList{"打开", "-", "分享", "下载", "下载到", "-", "生成外链", "-",
                                                        "重命名", "删除"};
    QTest::newRow("my disk, several") << "mine" << "df"
                                      << QStringList{"分享", "下载", "下载到", "-", "生成外链", "-", "删除"};
    QTest::newRow("circle, none") << "circle" << "" << empty;
    // A circle offers the same as my disk without sharing and the external link. The separator
    // around the link goes with it, so no two separators follow each other.
    QTest::newRow("circle, one file") << "circle" << "f"
                                      << QStringList{"打开", "编辑", "打开方式", "-", "下载", "下载到", "-", "历史版本",
                                                     "-", "重命名", "删除"};
    QTest::newRow("circle, one folder") << "circle" << "d"
                                        << QStringList{"打开", "-", "下载", "下载到", "-", "重命名", "删除"};
    QTest::newRow("circle, several") << "circle" << "ff" << QStringList{"下载", "下载到", "-", "删除"};
    // Deleted items are restored, purged or looked at; nothing is made in a bin.
    QTest::newRow("bin, none") << "bin" << "" << QStringList{};
    // One item in a bin can be restored, purged or inspected; with two, as in "fd", only purging
    // is left.
    QTest::newRow("bin, one file") << "bin" << "f" << QStringList{"还原", "删除", "-", "属性"};
    QTest::newRow("bin, one folder") << "bin" << "d" << QStringList{"还原", "删除", "-", "属性"};
    QTest::newRow("bin, several") << "bin" << "fd" << QStringList{"删除"};
}

void TestMainWindowMenus::contextMenu()
{
    QFETCH(QString, disk);
    QFETCH(QString, kinds);
    QFETCH(QStringList, expected);

    const bool bin = disk == QLatin1String("bin");
    QVERIFY(bin ? showBin() : showDisk(disk == QLatin1String("circle")));
    // Must follow the switch of disk: selection() stamps the items with the folder and circle the
    // window shows at that moment.
    _window->addSelectedFile(selection(*_window, kinds));
    _window->SlotDiskContextMenu(QPoint(10, 10));

    // Read after the request, since a pointer taken earlier would belong to the menu it replaces.
    QMenu *menu = _window->_itemMenu;
    QVERIFY(menu);
    QCOMPARE(entries(menu), expected);
    // With nothing to offer, as in a bin without a selection, the menu object exists but is not
    // popped up, so its position is checked only for a menu with entries.
    QCOMPARE(menu->isVisible(), !expected.isEmpty());
    if (!expected.isEmpty())
        QCOMPARE(menu->pos(), QPoint(10, 10));
    if (kinds.isEmpty() && !bin) {
        // The last entry for an empty selection is "新建文件", whose submenu must offer the same types
        // as the toolbar's New menu.
        QMenu *newFiles = menu->actions().constLast()->menu();
        QVERIFY(newFiles);
        QCOMPARE(typesOffered(newFiles), kTypes);
        QCOMPARE(textOfType(newFiles, QStringLiteral(".txt")), QStringLiteral("文本文档"));
    }
    if (bin) {
        // Neither F2 nor a new folder or file acts on a bin.
        _window->addSelectedFile(selection(*_window, QStringLiteral("f")));
        QStringList dialogs;
        // Rejects a dialog as soon as it opens, so an unexpected one is recorded by class name
        // instead of blocking the test. It has to be in place before the two commands below.
        DialogAutoAnswer::Scope answer([&dialogs](QDialog *dialog) {
            dialogs << QString::fromLatin1(dialog->metaObject()->className());
            return int(QDialog::Rejected);
        });
        emit _window->_ui->_resourceListView->renameFileByF2();
        QVERIFY(_window->_renameEdit.isNull());
        _window->createDirToCloudDisk();
        QCOMPARE(dialogs, QStringList{});
    }
}

void TestMainWindowMenus::contextMenuPictures()
{
    QVERIFY(showDisk(false));
    _window->addSelectedFile(selection(*_window, QStringLiteral("f")));
    _window->SlotDiskContextMenu(QPoint(10, 10));

    // Checks which entries carry a picture and, just as much, that the others, such as open,
    // rename and delete, have none.
    QCOMPARE(entriesWithPicture(_window->_itemMenu), (QStringList{"分享", "下载", "下载到", "历史版本"}));
}

// ---- the toolbar's menus ---------------------------------------------------------------

void TestMainWindowMenus::uploadAndDownloadMenus()
{
    QVERIFY(showDisk(false));
    _window->addSelectedFile(selection(*_window, QStringLiteral("f")));

    // showMenu hands back the window's current menu, and its entries are copied to strings at
    // once, so nothing here holds on to a menu.
    QCOMPARE(entries(showMenu("upload")), (QStringList{"文件", "文件夹", "更新文件"}));
    QCOMPARE(entries(showMenu("download")), (QStringList{"下载", "下载到"}));
}

void TestMainWindowMenus::moreMenu_data()
{
    QTest::addColumn<bool>("circle");
    QTest::addColumn<QString>("kinds");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("widePadding");

    QTest::newRow("my disk, one file") << false << "f" << QStringList{"历史版本", "生成外链", "分享", "删除"} << false;
    QTest::newRow("my disk, one folder") << false << "d" << QStringList{"生成外链", "分享", "删除"} << false;
    QTest::newRow("my disk, several files") << false << "ff" << QStringList{"生成外链", "分享", "删除"} << false;
    QTest::newRow("my disk, folder first") << false << "df" << QStringList{"生成外链", "分享", "删除"} << false;
    QTest::newRow("circle, one file") << true << "f" << QStringList{"历史版本", "删除"} << false;
    // The wide padding depends on the first item as well as on the disk: in a circle "dff" gets it
    // and "fd" does not, though both menus hold only "删除". On my disk a leading folder keeps the
    // narrow one.
    QTest::newRow("circle, one folder") << true << "d" << QStringList{"删除"} << true;
    QTest::newRow("circle, folder first") << true << "dff" << QStringList{"删除"} << true;
    QTest::newRow("circle, file first") << true << "fd" << QStringList{"删除"} << false;
}

void TestMainWindowMenus::moreMenu()
{
    QFETCH(bool, circle);
    QFETCH(QString, kinds);
    QFETCH(QStringList, expected);
    QFETCH(bool, widePadding);

    QVERIFY(showDisk(circle));
    _window->addSelectedFile(selection(*_window, kinds));
    QMenu *menu = showMenu("more");

    QCOMPARE(entries(menu), expected);
    // Both paddings are checked, so a style sheet holding neither or both fails as well.
    QCOMPARE(menu->styleSheet().contains(QLatin1String("padding: 3px 47px 3px 23px")), widePadding);
    QCOMPARE(menu->styleSheet().contains(QLatin1String("padding: 3px 23px 3px 23px")), !widePadding);
}

void TestMainWindowMenus::viewModeMenu_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<int>("mode");

    // The slots are given by name and invoked through the meta-object system, so renaming one in
    // the window breaks the row at run time and not at compile time.
    QTest::newRow("super") << QByteArray("showSuperListModel") << 0;
    QTest::newRow("large") << QByteArray("showLargeListModel") << 1;
    QTest::newRow("middle") << QByteArray("showMiddleListModel") << 2;
    QTest::newRow("detail") << QByteArray("showDetailListModel") << 3;
}

void TestMainWindowMenus::viewModeMenu()
{
    QFETCH(QByteArray, slot);
    QFETCH(int, mode);

    QVERIFY(showDisk(false));
    // False when the window has no slot of that name. The call runs directly on this thread, so
    // the mode can be read on the next line.
    QVERIFY(QMetaObject::invokeMethod(_window.get(), slot.constData()));
    QCOMPARE(_window->_viewMode, mode);
    QMenu *menu = showMenu("viewMode");

    QCOMPARE(entries(menu), kViewModes);
    // The picture marks the current mode: exactly one entry has it, the one at the mode's
    // position.
    QCOMPARE(entriesWithPicture(menu), QStringList{kViewModes.at(mode)});

    // Another entry switches the list to its mode.
    const int next = (mode + 1) % 4;
    // The remainder keeps the position inside the four entries: from mode 3 the next is (3 + 1) %
    // 4 = 0, so the last row goes back to the first entry.
    menu->actions().at(next)->trigger();
    QCOMPARE(_window->_viewMode, next);
}

void TestMainWindowMenus::newMenu()
{
    QVERIFY(showDisk(false));
    QMenu *menu = showMenu("new");
    QVERIFY(menu);
    QVERIFY(menu->isVisible());

    const QList<QAction *> actions = menu->actions();
    // The new folder entry and the separator come before the types; with five types that makes
    // seven actions.
    QCOMPARE(actions.size(), 2 + kTypes.size());
    QCOMPARE(actions.at(0)->text(), QStringLiteral("新建文件夹"));
    QVERIFY(hasPicture(actions.at(0)));
    QVERIFY(actions.at(1)->isSeparator());
    QCOMPARE(typesOffered(menu), kTypes);
    // mid(2) skips the new folder entry and the separator. The name is looked up by the type as
    // spelled, so ".DOCX" has to yield a text too.
    for (const QAction *type : actions.mid(2)) {
        QVERIFY2(!type->text().isEmpty(), qPrintable(type->iconText()));
        QCOMPARE(type->text(), NewFileTemplates::displayName(type->iconText()));
    }
    QCOMPARE(textOfType(menu, QStringLiteral(".txt")), QStringLiteral("文本文档"));

    // Built once: the next click shows the same menu.
    menu->hide();
    // Hidden just before, so the visibility check below proves that the second request shows the
    // menu again and does not merely find it still open.
    QCOMPARE(showMenu("new"), menu);
    QCOMPARE(menu->actions(), actions);
    QVERIFY(menu->isVisible());
}

void TestMainWindowMenus::menusReplacedOnEachRequest_data()
{
    QTest::addColumn<QByteArray>("which");
    QTest::addColumn<bool>("kept");

    // These five are built afresh per request, since what they show depends on the selection or
    // the view mode. "context" reaches the context menu through showMenu's last branch.
    for (const char *which : {"upload", "download", "viewMode", "more", "context"})
        QTest::newRow(which) << QByteArray(which) << false;
    QTest::newRow("new") << QByteArray("new") << true;
}

void TestMainWindowMenus::menusReplacedOnEachRequest()
{
    QFETCH(QByteArray, which);
    QFETCH(bool, kept);

    QVERIFY(showDisk(false));
    _window->addSelectedFile(selection(*_window, QStringLiteral("f")));
    // A QPointer turns null when its menu is destroyed, so the old menu can be examined after the
    // second request without touching freed memory.
    const QPointer<QMenu> first = showMenu(which);
    QVERIFY(first);
    QMenu *second = showMenu(which);
    QVERIFY(second && second->isVisible());
    // Objects given to deleteLater die only when their deferred delete event is delivered, which
    // does not happen while the test runs straight on. Sending these events now makes a replaced
    // menu disappear before the checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // For a replaced menu the QPointer is null by now and differs from the new menu. For "new"
    // both are the same live object.
    QCOMPARE(second == first.data(), kept);
    QCOMPARE(first.isNull(), !kept);
}

// ---- the toolbar following the selection -----------------------------------------------

void TestMainWindowMenus::selectionEnablesToolbar_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("kinds");

    // Three pages with none, one and two items give nine rows. The length of the letters is the
    // number selected, so "fd" on page 4 is named "page 4, 2 selected".
    for (const int page : {0, 2, 4}) {
        for (const char *kinds : {"", "f", "fd"})
            QTest::addRow("page %d, %d selected", page, int(qstrlen(kinds))) << page << QString::fromLatin1(kinds);
    }
}

void TestMainWindowMenus::selectionEnablesToolbar()
{
    QFETCH(int, page);
    QFETCH(QString, kinds);

    QVERIFY(showDisk(false));
    CircleDiskDialog &window = *_window;
    Ui::CloudDiskWidget &ui = *window._ui;
    // Only the page is switched; nothing is listed, and the items still belong to my disk. The
    // window is expected to choose the buttons by the page in front.
    ui._cloudTop_stackedWidget->setCurrentIndex(page);
    const bool any = !kinds.isEmpty();
    const bool one = kinds.size() == 1;
    QMap<QWidget *, bool> expected;
    if (page == 0) {
        expected.insert(ui._download_widget, any);
        expected.insert(ui._more_widget, any);
    } else if (page == 2) {
        expected.insert(ui._taShareDownloadWidget, any);
    } else {
        // Restoring needs exactly one item while deleting takes any number: "f" enables both, "fd"
        // only deletion, and an empty selection neither.
        expected.insert(ui._restoreFile_btn, one);
        expected.insert(ui._deleteFile_btn, any);
    }
    // Each starts the other way, so the selection is what sets it.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        it.key()->setEnabled(!it.value());

    const QList<tag_SELECTEDITEM> items = selection(window, kinds);
    window.addSelectedFile(items);

    QCOMPARE(window._selectedItems.size(), items.size());
    // Asks for the state relative to the window, so a disabled parent inside it counts but the
    // state of the window itself does not distort the result.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(it.key()->isEnabledTo(&window) == it.value(), qPrintable(it.key()->objectName()));
}

// ---- share, link and the activity feed ---------------------------------------------------

void TestMainWindowMenus::shareAndLink_data()
{
    QTest::addColumn<QList<tag_SELECTEDITEM>>("items");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("fileRids");
    QTest::addColumn<QStringList>("folderRids");

    QTest::newRow("one file") << QList<tag_SELECTEDITEM>{item("201", "季度报告.docx", false)} << "季度报告.docx"
                              << QStringList{"201"} << QStringList{};
    QTest::newRow("one folder") << QList<tag_SELECTEDITEM>{item("301", "项目资料", true)} << "项目资料"
                                << QStringList{} << QStringList{"301"};
    // With more than one item the title is the first item's name followed by "等", whichever kind
    // comes first. The ids are split into files and folders, each list in selection order, as the
    // interleaved row shows with 204, 205 and 303, 304.
    QTest::newRow("folder and file") << QList<tag_SELECTEDITEM>{item("302", "项目资料", true), item("202", "a.txt", false)}
                                     << "项目资料等" << QStringList{"202"} << QStringList{"302"};
    QTest::newRow("interleaved") << QList<tag_SELECTEDITEM>{item("204", "合同.pdf", false), item("303", "图片", true),
                                                            item("205", "c.txt", false), item("304", "视频", true)}
                                 << "合同.pdf等" << QStringList{"204", "205"} << QStringList{"303", "304"};
    // Without a selection neither command may ask for a window, so the empty title and id lists
    // are not compared.
    QTest::newRow("none") << QList<tag_SELECTEDITEM>{} << "" << QStringList{} << QStringList{};
}

void TestMainWindowMenus::shareAndLink()
{
    QFETCH(QList<tag_SELECTEDITEM>, items);
    QFETCH(QString, title);
    QFETCH(QStringList, fileRids);
    QFETCH(QStringList, folderRids);

    QVERIFY(showDisk(false));
    // The rows are built before the disk is shown, so the folder and circle ids can be filled in
    // only here.
    for (tag_SELECTEDITEM &record : items) {
        record.folderId = _window->_folderIdPath.last();
        record.circleId = _window->_currentCircleId;
    }
    _window->addSelectedFile(items);
    // Has to exist before the commands run, and unregisters both kinds when the test ends, also on
    // a failed check.
    RecordedWindows windows({QStringLiteral("ShareToDialog"), QStringLiteral("CreateOutChainDialog")});

    _window->shareFiles();
    _window->createOutChain();

    if (items.isEmpty()) {
        QCOMPARE(windows.requests.size(), 0);
        return;
    }
    // One request per command; a command that asked twice would show up here, as argumentsOf looks
    // only at the first of each kind.
    QCOMPARE(windows.requests.size(), 2);
    const QVariantMap share = windows.argumentsOf(QStringLiteral("ShareToDialog"));
    QCOMPARE(share.value(QStringLiteral("mode")).toInt(), 1);
    // The share window gets the whole records in selection order, not just ids. Both sides go
    // through describe() because strings compare and print easily.
    QStringList sent;
    for (const tag_SELECTEDITEM &record : share.value(QStringLiteral("items")).value<QList<tag_SELECTEDITEM>>())
        sent.append(describe(record));
    QStringList selected;
    for (const tag_SELECTEDITEM &record : qAsConst(items))
        selected.append(describe(record));
    QCOMPARE(sent, selected);

    const QVariantMap link = windows.argumentsOf(QStringLiteral("CreateOutChainDialog"));
    QCOMPARE(link.value(QStringLiteral("title")).toString(), title);
    QCOMPARE(link.value(QStringLiteral("fileRids")).toStringList(), fileRids);
    QCOMPARE(link.value(QStringLiteral("folderRids")).toStringList(), folderRids);
}

// A click on the button does not return until the feed it opened is closed, so the second click
// has to come from inside the answer to the first dialog. The values seen there are stored and
// checked after the outer click returns.
void TestMainWindowMenus::activityFeedOpenedOnce()
{
    CircleDiskDialog *window = _window.get();
    QAbstractButton *button = MainWindowTestKit::titleBar(*window)->ui->dynamicButton;
    // Counts one signal per click, even for a click that only brings the open feed back: two after
    // the nested click, three at the end.
    QSignalSpy counted(UserManager::sharedInstance(), &UserManager::cdFlowActionCountChanged);
    int built = 0;
    // Unlike RecordedWindows this returns a real dialog, which the registry then runs. The counter
    // is captured by reference, so the kind must be unregistered before this method's locals are
    // gone.
    WindowRegistry::registerKind(QStringLiteral("CircleDiskActionFlowDialog"), [&built](const QVariantMap &) -> QWidget * {
        ++built;
        return new CircleDiskActionFlowDialog;
    });
    // A failed check returns from the method at once; the destructor takes the kind back on that
    // path too.
    struct Unregister
    {
        ~Unregister() { WindowRegistry::unregisterKind(QStringLiteral("CircleDiskActionFlowDialog")); }
    } unregister;

    // While the first feed runs, the user minimises it and clicks the button again.
    bool foundOpen = false;
    // -1 means that no feed has been answered yet. A real count is never negative, so the value
    // also serves as the flag tested in the answer.
    int builtMeanwhile = -1;
    int countedMeanwhile = -1;
    bool raised = false;
    DialogAutoAnswer::Scope answer([&](QDialog *dialog) {
        auto *feed = qobject_cast<CircleDiskActionFlowDialog *>(dialog);
        // Only the first feed goes through the scenario. The one from the last click, and a dialog
        // of another class, is just closed.
        if (!feed || builtMeanwhile != -1)
            return int(QDialog::Rejected);
        foundOpen = BaseDialog::findDialog(QStringLiteral("CircleDiskActionFlowDialog")) == feed;
        // Minimised first, so that the visible and not minimised state read after the click can
        // only come from the window restoring it.
        feed->showMinimized();
        button->click();
        // Taken while the first feed is still open. Read after the outer click alone, the numbers
        // could not tell whether a second feed had come up in the meantime.
        builtMeanwhile = built;
        countedMeanwhile = counted.count();
        raised = feed->isVisible() && !feed->isMinimized();
        return int(QDialog::Rejected);
    });

    button->click();
    QVERIFY(foundOpen);
    QCOMPARE(builtMeanwhile, 1);
    QCOMPARE(countedMeanwhile, 2);
    QVERIFY(raised);
    QCOMPARE(built, 1);
    QCOMPARE(counted.count(), 2);

    // Closed, the feed is built anew on the next click.
    QVERIFY(!BaseDialog::findDialog(QStringLiteral("CircleDiskActionFlowDialog")));
    button->click();
    QCOMPARE(built, 2);
    QCOMPARE(counted.count(), 3);
}

QTEST_MAIN(TestMainWindowMenus)
#include "tst_mainwindowmenus.moc"
