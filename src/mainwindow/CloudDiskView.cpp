#include "CloudDiskView.h"

#include "ItemDataRoles.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QToolTip>

namespace {

const QString kDiskRootId = QStringLiteral("-1");

} // namespace

CloudDiskView::CloudDiskView(QWidget *parent)
    : QListView(parent)
{
    setSelectionRectVisible(true);
    // The records also travel through queued connections and variants.
    static const bool registered = [] {
        qRegisterMetaType<tag_SELECTEDITEM>("tag_SELECTEDITEM");
        qRegisterMetaType<QList<tag_SELECTEDITEM>>("QList<tag_SELECTEDITEM>");
        return true;
    }();
    Q_UNUSED(registered)
}

tag_SELECTEDITEM CloudDiskView::selectedItemFor(const QModelIndex &index) const
{
    tag_SELECTEDITEM item;
    item.id = index.data(ItemDataRole::CloudItemId).toString();
    item.folderId = _currentFolderId == kDiskRootId ? QString() : _currentFolderId;
    item.isDir = index.data(ItemDataRole::CloudIsFolder).toBool();
    item.size = index.data(ItemDataRole::CloudSize).toLongLong();
    item.name = index.data(Qt::DisplayRole).toString().trimmed();
    item.checksum = index.data(ItemDataRole::CloudChecksum).toString().trimmed();
    item.version = index.data(ItemDataRole::CloudVersion).toUInt();
    item.thumbnail = index.data(Qt::DecorationRole).value<QPixmap>();
    item.row = index.row();
    item.permissions = index.data(ItemDataRole::CloudPermissions).toList();
    return item;
}

bool CloudDiskView::event(QEvent *event)
{
    if (event->type() == QEvent::ContextMenu)
        emit showContextMenu(static_cast<QContextMenuEvent *>(event)->globalPos());
    else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F2)
        emit renameFileByF2();
    return QListView::event(event);
}

bool CloudDiskView::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QListView::viewportEvent(event);
    // The listing model hands its tips over as rich text with the server's names already
    // escaped, so a name such as "<b>x" shows as typed; escaping them again here would show
    // the escapes. The tip is shown as given.
    const auto *help = static_cast<QHelpEvent *>(event);
    const QString tip = indexAt(help->pos()).data(Qt::ToolTipRole).toString();
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), tip, viewport(), visualRect(indexAt(help->pos())));
    return true;
}

void CloudDiskView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QListView::selectionChanged(selected, deselected);
    QList<tag_SELECTEDITEM> items;
    const QModelIndexList indexes = selectedIndexes();
    for (const QModelIndex &index : indexes)
        items.append(selectedItemFor(index));
    emit selectedFileItem(items);
}

void CloudDiskView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QVector<int> &roles)
{
    // A listing without file rows announces its thumbnails from the first file row to the
    // last one, which is no range at all; there is nothing to repaint then.
    if (!topLeft.isValid() || !bottomRight.isValid() || topLeft.row() > bottomRight.row())
        return;
    QListView::dataChanged(topLeft, bottomRight, roles);
}
