// CircleDiskDialog: the menus of the cloud-disk page's toolbar buttons and of its file list.
// Each holds what the page shown and the selection allow; the entries only reach the page's
// command slots.
#include "CircleDiskDialog.h"

#include "CloudMySharerDlg.h"
#include "NewFileTemplates.h"
#include "OthersSharedResourceListModel.h"
#include "ShellHelpers.h"
#include "ui_CloudDiskWidget.h"

#include <QAction>
#include <QFontMetrics>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace {

// The menus of the file list and of a shared entry pass these to their entries; the same commands
// in the toolbar menus name no icon.
const QString kDownloadIcon = QStringLiteral(":/images/clouddisk/cloud_download_menu.png");
const QString kDownloadToIcon = QStringLiteral(":/images/clouddisk/cloud_downloadto_menu.png");
const QString kShareIcon = QStringLiteral(":/images/clouddisk/cloud_share_menu.png");
const QString kVersionsIcon = QStringLiteral(":/images/clouddisk/cloud_historyversion_menu.png");
// Marks the mode in use in the view-mode menu; the other modes get an empty path there and so no
// icon.
const QString kCurrentModeIcon = QStringLiteral(":/images/login/choose_company.png");

// The menus' three looks: A the toolbar's narrow menus, B the 130-pixel menus, C the New menus.
enum class MenuLook { A, B, C };

// Fills one style sheet for a menu. Padding is in CSS order: top, right, bottom, left. With 98,
// "3px 31px 3px 15px", 20 and look A the menu is 98 pixels wide, its rows are 20 high, and their
// text starts 15 pixels in.
QString menuStyle(int width, const QString &padding, int itemHeight, MenuLook look)
{
    // Goes in twice, because %4 stands in the plain rule and in the selected one. Look B gets
    // neither this nor the left margin below.
    const QString rightEdge = look == MenuLook::A ? QStringLiteral(" margin-right: 0px;") : QString();
    const QString selectedLeft = look == MenuLook::C ? QStringLiteral(" margin-left: 0px;") : QString();
    // Each single arg() fills the lowest-numbered marker left, so the calls must keep the order
    // width, padding, height. The last call fills %4 and %5 together.
    return QStringLiteral("QMenu {background-color: #ffffff; width: %1px; border: 1px solid #2673c5; font:12px; "
                          "color:#838383;}\t"
                          "QMenu::item {padding: %2; height: %3px; margin-left: 1px;%4}\t"
                          "QMenu::item::enabled {color:#305c86;}\t"
                          "QMenu::item::enabled:selected {color:#ffffff; background-color: #2673c5; "
                          "border: 1px solid transparent; margin-top: 1px; margin-bottom: 1px;%4%5}")
        .arg(width)
        .arg(padding)
        .arg(itemHeight)
        .arg(rightEdge, selectedLeft);
}

const QString kNewMenuPadding = QStringLiteral("3px 41px 3px 25px");
constexpr int kNarrowMenuWidth = 130;
// The least width of a menu of file types; addNewFileEntries widens it for long names.
constexpr int kNewMenuMinWidth = 230;

} // namespace

// Replaces the menu held in the caller's member, which is why the pointer comes by reference. The
// members keep at most one live menu each, and the window as parent deletes the last one.
QMenu *CircleDiskDialog::renewMenu(QMenu *&menu)
{
    // The previous menu may still be the sender of the entry that led here.
    if (menu) {
        // The deletion waits for the event loop, so the old menu has to leave the screen now.
        menu->hide();
        menu->deleteLater();
    }
    menu = new QMenu(this);
    return menu;
}

// The action is returned so that a caller can still change it, as the New menu does for an icon
// that is no resource path.
QAction *CircleDiskDialog::addMenuEntry(QMenu *menu, const QString &text, void (CircleDiskDialog::*slot)(),
                                        const QString &icon)
{
    QAction *action = menu->addAction(icon.isEmpty() ? QIcon() : QIcon(icon), text);
    connect(action, &QAction::triggered, this, slot);
    return action;
}

// Opens the menu with its left edge shiftLeft pixels left of the button's. If the screen's usable
// area ends at 1040, a button ending at 1000 has room for a menu 40 high; one 60 high goes above,
// ending where the button begins.
void CircleDiskDialog::popUpUnder(QMenu *menu, QWidget *anchor, int shiftLeft)
{
    // Above the button when the screen has no room under it: pushed up by the screen's edge, the
    // menu would cover its own button.
    const QPoint under = anchor->mapToGlobal(anchor->rect().bottomLeft()) - QPoint(shiftLeft, 0);
    const QScreen *screen = anchor->screen();
    // The height depends on the style's row height and padding, so callers add the entries and set
    // the style sheet before coming here.
    const int height = menu->sizeHint().height();
    // QRect::bottom() is the last row inside the area, hence the 1. Without a known screen the
    // menu simply opens below.
    if (screen && under.y() + height > screen->availableGeometry().bottom() + 1)
        menu->popup(anchor->mapToGlobal(QPoint(-shiftLeft, -height)));
    else
        menu->popup(under);
}

void CircleDiskDialog::showUploadBtnMenu()
{
    QMenu *menu = renewMenu(_uploadMenu);
    addMenuEntry(menu, QStringLiteral("文件"), &CircleDiskDialog::uploadFile);
    addMenuEntry(menu, QStringLiteral("文件夹"), &CircleDiskDialog::uploadDirSlot);
    addMenuEntry(menu, QStringLiteral("更新文件"), &CircleDiskDialog::updateFile);
    // The right padding makes up for the text length. Four characters of about 12 pixels with 15
    // and 31 of padding make 94, as do the three of the download menu with 15 and 43.
    menu->setStyleSheet(menuStyle(98, QStringLiteral("3px 31px 3px 15px"), 20, MenuLook::A));
    popUpUnder(menu, _ui->_upload_cloud_btn);
}

void CircleDiskDialog::showDownloadBtnMenu()
{
    QMenu *menu = renewMenu(_downloadMenu);
    addMenuEntry(menu, QStringLiteral("下载"), &CircleDiskDialog::downloadItem);
    addMenuEntry(menu, QStringLiteral("下载到"), &CircleDiskDialog::downloadToItem);
    menu->setStyleSheet(menuStyle(98, QStringLiteral("3px 43px 3px 15px"), 20, MenuLook::A));
    popUpUnder(menu, _ui->_download_cloud_btn);
}

void CircleDiskDialog::showFileListMenu()
{
    QMenu *menu = renewMenu(_viewModeMenu);
    // A row's position is the number _viewMode holds for that mode: 2 marks "中等图标". Moving a row
    // would mark the wrong entry. The texts are narrow literals, so they are read back as UTF-8.
    const struct
    {
        const char *text;
        void (CircleDiskDialog::*slot)();
    } modes[] = {{"超大图标", &CircleDiskDialog::showSuperListModel},
                 {"大图标", &CircleDiskDialog::showLargeListModel},
                 {"中等图标", &CircleDiskDialog::showMiddleListModel},
                 {"详细信息", &CircleDiskDialog::showDetailListModel}};
    for (int mode = 0; mode < 4; ++mode)
        addMenuEntry(menu, QString::fromUtf8(modes[mode].text), modes[mode].slot,
                     mode == _viewMode ? kCurrentModeIcon : QString());
    menu->setStyleSheet(menuStyle(98, QStringLiteral("3px 25px 3px 21px"), 20, MenuLook::A));
    popUpUnder(menu, _ui->_fileListMenu_btn, 0);
}

void CircleDiskDialog::showMoreBtnMenu()
{
    QMenu *menu = renewMenu(_moreMenu);
    if (_selectedItems.size() == 1 && !_selectedItems.first().isDir)
        addMenuEntry(menu, QStringLiteral("历史版本"), &CircleDiskDialog::showFileVersion);
    // Links and shares are offered for the user's own disk alone; deleting is offered whatever is
    // shown.
    if (_myDiskShown) {
        addMenuEntry(menu, QStringLiteral("生成外链"), &CircleDiskDialog::createOutChain);
        addMenuEntry(menu, QStringLiteral("分享"), &CircleDiskDialog::shareFiles);
    }
    addMenuEntry(menu, QStringLiteral("删除"), &CircleDiskDialog::deleteItem);
    // Alone, "删除" gets more room on the right.
    const bool onlyDelete = !_myDiskShown && !_selectedItems.isEmpty() && _selectedItems.first().isDir;
    menu->setStyleSheet(menuStyle(98, onlyDelete ? QStringLiteral("3px 47px 3px 23px") : QStringLiteral("3px 23px 3px 23px"),
                                  20, MenuLook::A));
    popUpUnder(menu, _ui->_more_cloud_btn);
}

// Fills either the toolbar's New menu or the submenu of the file list, and styles the menu it is
// given. The types come with a leading dot.
void CircleDiskDialog::addNewFileEntries(QMenu *menu, const QStringList &types)
{
    int width = kNewMenuMinWidth;
    const QFontMetrics metrics(font());
    const int iconWidth = style()->pixelMetric(QStyle::PM_SmallIconSize);
    for (const QString &extension : types) {
        const QString name = NewFileTemplates::displayName(extension);
        // A type the desktop cannot name is left out.
        if (name.isEmpty())
            continue;
        // The icon lookup takes the extension without its dot: ".txt" is passed as "txt".
        QAction *action = menu->addAction(QIcon(loadIconByFileExtension(3, extension.mid(1), false)), name);
        // The entry carries its type for the command.
        action->setIconText(extension);
        connect(action, &QAction::triggered, this, &CircleDiskDialog::newFileToCloudDisk);
        // The widest entry decides: a name of 180 pixels with a 16-pixel icon stays under the
        // minimum of 230, one of 250 makes the menu 266 wide.
        width = qMax(width, metrics.horizontalAdvance(name) + iconWidth);
    }
    menu->setStyleSheet(menuStyle(width, kNewMenuPadding, 22, MenuLook::C));
}

// Unlike the other menus this one is built at the first click and kept, so file types added later
// do not appear in it while the window lives.
void CircleDiskDialog::showNewBtnMenu()
{
    if (!_newMenu) {
        _newMenu = new QMenu(this);
        addMenuEntry(_newMenu, QStringLiteral("新建文件夹"), &CircleDiskDialog::createDirToCloudDisk)
            ->setIcon(QIcon(loadIconByFileExtension(3, QString(), true)));
        // The Templates folder is read once per menu.
        const QStringList types = GetShellNew();
        // With the folder entry alone the narrow width is enough; otherwise addNewFileEntries sets
        // the style once it knows the width.
        if (types.isEmpty()) {
            _newMenu->setStyleSheet(menuStyle(kNarrowMenuWidth, kNewMenuPadding, 22, MenuLook::B));
        } else {
            _newMenu->addSeparator();
            addNewFileEntries(_newMenu, types);
        }
    }
    popUpUnder(_newMenu, _ui->_new_cloud_btn);
}

// The view decides first: the user's shares, the recycle bins, then what others shared. Elsewhere
// the number of selected items decides: none offers creation, one offers everything that fits it,
// several offer what works on a group.
void CircleDiskDialog::SlotDiskContextMenu(const QPoint &globalPosition)
{
    // Renewed before any early return, so a menu left open from an earlier click closes even when
    // there is nothing to offer now.
    QMenu *menu = renewMenu(_itemMenu);
    const int count = _selectedItems.size();
    const bool oneFile = count == 1 && !_selectedItems.first().isDir;
    if (_myShareShown) {
        // One item only: the panel it opens lists the sharees of one item.
        if (count != 1)
            return;
        addMenuEntry(menu, QStringLiteral("取消分享"), &CircleDiskDialog::cancelShareFile);
        addMenuEntry(menu, QStringLiteral("查看分享"), &CircleDiskDialog::showFileOfSharers);
        const tag_SELECTEDITEM &item = _selectedItems.first();
        // The panel is pointed at the item and starts loading as the menu opens, before an entry
        // is chosen.
        _sharerPanel->setObjectId(item.id);
        _sharerPanel->setObjectType(item.isDir);
        _sharerPanel->loadSharees(kListingCachePolicy, false);
        menu->setStyleSheet(menuStyle(kNarrowMenuWidth, QStringLiteral("3px 53px 3px 25px"), 22, MenuLook::B));
        menu->popup(globalPosition);
        return;
    }
    if (recycleViewShown()) {
        // A bin holds deleted items: they are restored, purged or looked at, nothing else. The
        // list of bins and an empty selection offer nothing.
        if (!binEntered() || count == 0)
            return;
        // restoreRecycleFile takes the first selected item and no more, so several items are not
        // offered it.
        if (count == 1)
            addMenuEntry(menu, QStringLiteral("还原"), &CircleDiskDialog::restoreRecycleFile);
        addMenuEntry(menu, QStringLiteral("删除"), &CircleDiskDialog::deleteRecycleFile);
        if (count == 1) {
            menu->addSeparator();
            addMenuEntry(menu, QStringLiteral("属性"), &CircleDiskDialog::showBinItemProperties);
        }
        menu->setStyleSheet(menuStyle(kNarrowMenuWidth, QStringLiteral("3px 53px 3px 25px"), 22, MenuLook::B));
    } else if (_taShareShown) {
        if (count == 0)
            return;
        // Opening works on one item, and choosing a program on one file; the downloads below take
        // any selection.
        if (count == 1) {
            addMenuEntry(menu, QStringLiteral("打开"), &CircleDiskDialog::openDiskFile);
            if (oneFile)
                addMenuEntry(menu, QStringLiteral("打开方式"), &CircleDiskDialog::openMethod);
        }
        addMenuEntry(menu, QStringLiteral("下载"), &CircleDiskDialog::downloadItem, kDownloadIcon);
        addMenuEntry(menu, QStringLiteral("下载到"), &CircleDiskDialog::downloadToItem, kDownloadToIcon);
        // Without "打开方式" the longest entry is one character shorter, and 12 more pixels on the
        // right, 65 for 53, keep the width.
        menu->setStyleSheet(menuStyle(kNarrowMenuWidth,
                                      oneFile ? QStringLiteral("3px 53px 3px 25px") : QStringLiteral("3px 65px 3px 25px"),
                                      22, MenuLook::B));
    } else if (count == 0) {
        addMenuEntry(menu, QStringLiteral("新建文件夹"), &CircleDiskDialog::createDirToCloudDisk);
        // Read anew for each menu, so new file types show up here at once.
        const QStringList types = GetShellNew();
        if (!types.isEmpty()) {
            menu->addSeparator();
            // The submenu belongs to the menu and is deleted with it at the next renewal. It gets
            // its own style, so the outer menu is styled separately below.
            QMenu *newFiles = menu->addMenu(QStringLiteral("新建文件"));
            addNewFileEntries(newFiles, types);
        }
        menu->setStyleSheet(menuStyle(kNarrowMenuWidth, kNewMenuPadding, 22, MenuLook::B));
    } else if (count == 1) {
        addMenuEntry(menu, QStringLiteral("打开"), &CircleDiskDialog::openDiskFile);
        if (oneFile) {
            addMenuEntry(menu, QStringLiteral("编辑"), &CircleDiskDialog::editFile);
            addMenuEntry(menu, QStringLiteral("打开方式"), &CircleDiskDialog::openMethod);
        }
        menu->addSeparator();
        if (_myDiskShown)
            addMenuEntry(menu, QStringLiteral("分享"), &CircleDiskDialog::shareFiles, kShareIcon);
        addMenuEntry(menu, QStringLiteral("下载"), &CircleDiskDialog::downloadItem, kDownloadIcon);
        addMenuEntry(menu, QStringLiteral("下载到"), &CircleDiskDialog::downloadToItem, kDownloadToIcon);
        menu->addSeparator();
        if (oneFile) {
            addMenuEntry(menu, QStringLiteral("历史版本"), &CircleDiskDialog::showFileVersion, kVersionsIcon);
            menu->addSeparator();
        }
        if (_myDiskShown) {
            addMenuEntry(menu, QStringLiteral("生成外链"), &CircleDiskDialog::createOutChain);
            menu->addSeparator();
        }
        // Renaming takes a single item and is therefore missing from the menu for several.
        addMenuEntry(menu, QStringLiteral("重命名"), &CircleDiskDialog::renameItem);
        addMenuEntry(menu, QStringLiteral("删除"), &CircleDiskDialog::deleteItem);
    } else {
        if (_myDiskShown)
            addMenuEntry(menu, QStringLiteral("分享"), &CircleDiskDialog::shareFiles, kShareIcon);
        addMenuEntry(menu, QStringLiteral("下载"), &CircleDiskDialog::downloadItem, kDownloadIcon);
        addMenuEntry(menu, QStringLiteral("下载到"), &CircleDiskDialog::downloadToItem, kDownloadToIcon);
        menu->addSeparator();
        if (_myDiskShown) {
            addMenuEntry(menu, QStringLiteral("生成外链"), &CircleDiskDialog::createOutChain);
            menu->addSeparator();
        }
        addMenuEntry(menu, QStringLiteral("删除"), &CircleDiskDialog::deleteItem);
    }
    // popup() returns at once, while the menu is still open: it has to live in a member, not in
    // this function.
    menu->popup(globalPosition);
}

// Shares its member with the download button's menu, so opening either one closes and replaces the
// other.
void CircleDiskDialog::showTaShareMenu()
{
    QMenu *menu = renewMenu(_downloadMenu);
    addMenuEntry(menu, QStringLiteral("下载"), &CircleDiskDialog::downloadItem);
    addMenuEntry(menu, QStringLiteral("下载到"), &CircleDiskDialog::downloadToItem);
    menu->setStyleSheet(menuStyle(98, QStringLiteral("5px 43px 5px 15px"), 20, MenuLook::A));
    popUpUnder(menu, _ui->_taShareDownload_btn);
}

// Opens the item menu for an entry that is not in the file list's selection. The entry is made the
// selection first, so the ordinary open and download slots can serve it.
void CircleDiskDialog::slotTAShareFileDownloadMenu(const tag_DYNAMIC &entry, const QPoint &globalPos)
{
    othersSharedModel()->setSharerId(entry.user_id);
    const tag_SELECTEDITEM item = itemFromDynamic(entry);
    // The former selection is replaced even if the menu is closed without a choice.
    _selectedItems = QList<tag_SELECTEDITEM>{item};
    // A download's ghost starts where the menu was asked for.
    _downloadAnimPos = globalPos;
    // The same member as the file list's menu: the two are never open together.
    QMenu *menu = renewMenu(_itemMenu);
    addMenuEntry(menu, QStringLiteral("打开"), &CircleDiskDialog::openDiskFile);
    // A folder has no program to open it with.
    if (!item.isDir)
        addMenuEntry(menu, QStringLiteral("打开方式"), &CircleDiskDialog::openMethod);
    menu->addSeparator();
    addMenuEntry(menu, QStringLiteral("下载"), &CircleDiskDialog::downloadItem, kDownloadIcon);
    addMenuEntry(menu, QStringLiteral("下载到"), &CircleDiskDialog::downloadToItem, kDownloadToIcon);
    menu->setStyleSheet(menuStyle(kNarrowMenuWidth, QStringLiteral("3px 53px 3px 25px"), 22, MenuLook::B));
    menu->popup(globalPos);
}
