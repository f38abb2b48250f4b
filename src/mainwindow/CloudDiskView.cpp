#include "CloudDiskView.h"

#include "ItemDataRoles.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QHelpEvent>
#include <QHoverEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QToolTip>

#include <utility>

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

QList<tag_SELECTEDITEM> CloudDiskView::selectedRecords() const
{
    QList<tag_SELECTEDITEM> items;
    const QModelIndexList indexes = selectedIndexes();
    for (const QModelIndex &index : indexes)
        items.append(selectedItemFor(index));
    return items;
}

void CloudDiskView::setModel(QAbstractItemModel *model)
{
    if (QAbstractItemModel *old = this->model()) {
        disconnect(old, &QAbstractItemModel::modelAboutToBeReset, this, &CloudDiskView::rememberPlace);
        disconnect(old, &QAbstractItemModel::modelReset, this, &CloudDiskView::restorePlace);
    }
    _place = Place();
    QListView::setModel(model);
    if (!model)
        return;
    // Connected after the view's and its selection model's own handlers, which clear the
    // selection on a reset: the place is given back once they are done.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &CloudDiskView::rememberPlace);
    connect(model, &QAbstractItemModel::modelReset, this, &CloudDiskView::restorePlace);
}

void CloudDiskView::rememberPlace()
{
    _place = Place();
    _place.taken = true;
    for (const QModelIndex &index : selectedIndexes())
        _place.selectedIds.insert(index.data(ItemDataRole::CloudItemId).toString());
    _place.selectedIds.remove(QString());
    _place.currentId = currentIndex().data(ItemDataRole::CloudItemId).toString();
    _place.vertical = verticalScrollBar()->value();
    _place.horizontal = horizontalScrollBar()->value();
}

void CloudDiskView::restorePlace()
{
    const Place place = std::exchange(_place, Place());
    QItemSelectionModel *selection = selectionModel();
    if (!place.taken || !selection)
        return;
    // A folder left for another is emptied first (nothing selected, nothing to scroll), so
    // only a listing of the same folder finds the ids again.
    QItemSelection kept;
    for (int row = 0; row < model()->rowCount(rootIndex()); ++row) {
        const QModelIndex index = model()->index(row, modelColumn(), rootIndex());
        const QString id = index.data(ItemDataRole::CloudItemId).toString();
        if (place.selectedIds.contains(id))
            kept.select(index, index);
        if (!place.currentId.isEmpty() && id == place.currentId)
            selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
    if (!kept.isEmpty())
        selection->select(kept, QItemSelectionModel::Select);
    // The rows are laid out now, so the scroll bars have their new ranges.
    executeDelayedItemsLayout();
    verticalScrollBar()->setValue(place.vertical);
    horizontalScrollBar()->setValue(place.horizontal);
    // The mark of the row under the pointer comes back without waiting for the pointer to move.
    if (viewport()->underMouse()) {
        const QPoint at = viewport()->mapFromGlobal(QCursor::pos());
        QHoverEvent hover(QEvent::HoverMove, at, at);
        viewportEvent(&hover);
    }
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
    emit selectedFileItem(selectedRecords());
}

void CloudDiskView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QVector<int> &roles)
{
    // A listing without file rows announces its thumbnails from the first file row to the
    // last one, which is no range at all; there is nothing to repaint then.
    if (!topLeft.isValid() || !bottomRight.isValid() || topLeft.row() > bottomRight.row())
        return;
    QListView::dataChanged(topLeft, bottomRight, roles);
}
