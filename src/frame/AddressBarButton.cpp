/*
 * Builds the row anew for each path: setPathList drops the old items, creates one per shown level
 * and ends with a stretch. Each item carries its position in the full path list, so the signals
 * passed on to the owner stay right when middle levels are left out. Picture and maximum width are
 * handed over while building, so they must be set before setPathList.
 */
#include "AddressBarButton.h"

#include "AddressBarItem.h"
#include "FrameLook.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>

namespace {

constexpr int kAllLevelsUpTo = 4;
constexpr int kPlaceholderIndex = 1;

} // namespace

AddressBarButton::AddressBarButton(QWidget *parent)
    : QWidget(parent)
    , _layout(new QHBoxLayout(this))
{
    gAppInitFrameResources();
    _rootPixmap = QPixmap(QStringLiteral(":/images/sendto/rootfolder.png"));
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
}

void AddressBarButton::removeItems()
{
    // The owner navigates from inside an item's press, so the item whose event is running
    // may be among these: hide them now and let the event loop delete them afterwards.
    while (QLayoutItem *entry = _layout->takeAt(0)) {
        // The closing stretch has no widget; takeAt gives up ownership, so the layout entry itself
        // is deleted below in either case.
        if (QWidget *widget = entry->widget()) {
            widget->hide();
            // An old item that still lives until the event loop runs can no longer report a
            // position of the old path.
            widget->disconnect(this);
            widget->deleteLater();
        }
        delete entry;
    }
}

void AddressBarButton::setPathList(const QStringList &names)
{
    _pathList = names;
    removeItems();
    const QIcon separator(QStringLiteral(":/images/sendto/dir_separator.png"));
    const bool shortened = names.size() > kAllLevelsUpTo;
    for (int i = 0; i < names.size();) {
        auto *item = new AddressBarItem(i, this);
        item->setMaxWidth(_itemMaxWidth);
        const bool placeholder = shortened && i == kPlaceholderIndex;
        if (placeholder) {
            item->setText(QStringLiteral("..."));
            item->setClickable(false);
        } else {
            item->setText(names.at(i));
        }
        if (i != names.size() - 1)
            item->setIcon(separator);
        if (i == 0) {
            item->setRootPixmap(_rootPixmap);
            // Has to precede fitWidth, which adds the room for the picture only to a root item.
            item->setRoot(true);
        }
        item->fitWidth();
        connect(item, &AddressBarItem::btnClicked, this, &AddressBarButton::slotBtnClicked);
        connect(item, &AddressBarItem::menuClicked, this, &AddressBarButton::slotMenuClicked);
        _layout->addWidget(item);
        item->show();
        // With six names the loop visits 0, 1 (the placeholder), 4 and 5; with five it visits 0,
        // 1, 3 and 4.
        i = placeholder ? names.size() - 2 : i + 1;
    }
    // Takes up the spare width, so the items stay packed to the left.
    _layout->addStretch();
    _layout->setContentsMargins(0, 0, 0, 0);
}

void AddressBarButton::setItemEnabled(int pathIndex, bool enabled)
{
    for (int i = 0; i < _layout->count(); ++i) {
        // The stretch yields a null item here. A position left out of a shortened row matches
        // nothing, and the call then has no effect.
        auto *item = qobject_cast<AddressBarItem *>(_layout->itemAt(i)->widget());
        if (item && item->index() == pathIndex)
            item->setEnabled(enabled);
    }
}

bool AddressBarButton::event(QEvent *event)
{
    // A press on a clickable, enabled item is consumed there and does not arrive here.
    if (event->type() == QEvent::MouseButtonPress)
        emit blankClicked();
    return QWidget::event(event);
}

void AddressBarButton::slotBtnClicked(const int &index)
{
    const int position = index; // the reference may point into an item about to go
    emit itemBtnClicked(position);
}

void AddressBarButton::slotMenuClicked(const int &index)
{
    const int position = index;
    emit itemMenuClicked(position);
}
