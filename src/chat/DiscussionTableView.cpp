/*
 * Shows the rows of a DiscussionModel as small icon-and-name widgets and turns mouse input into
 * hover, selection and card requests. The widgets are built when the model announces an insert, so
 * a selection, which makes the model take its rows out and put them back, also gives the selected
 * row its larger size. Moves over the view, a row widget or a label end in trackMouse(), which
 * finds the row and passes the hover on to the model for tinting. The selected row must be set
 * here before the model rebuilds, because the building reads it.
 */
#include "DiscussionTableView.h"

#include "DiscussionModel.h"
#include "ItemDataRoles.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>

namespace {

const int kNameWidth = 115;
const int kSelectedRowHeight = 50;
const int kRowHeight = 30;
const int kSelectedIconSide = 40;
const int kIconSide = 20;

// The row number in the object name lets updateDiscussionName() find the label again. It stays
// right because the model changes its set of rows through a reset, after which the widgets are
// built anew.
QString nameLabelName(int row)
{
    return QStringLiteral("nameLabel%1").arg(row);
}

} // namespace

DiscussionTableView::DiscussionTableView(QWidget *parent)
    : QTableView(parent)
{
    // The view filters its own events too, so eventFilter() sees its Enter and Leave as well as
    // the moves over the row widgets.
    installEventFilter(this);
    setMouseTracking(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

DiscussionModel *DiscussionTableView::discussionModel() const
{
    return qobject_cast<DiscussionModel *>(model());
}

void DiscussionTableView::resetRowMarks()
{
    _hoverRow = -1;
    _selectedRow = -1;
}

void DiscussionTableView::setHoverRow(int row)
{
    // Spares the repaint while the mouse moves within one row.
    if (row == _hoverRow)
        return;
    if (QAbstractItemModel *itemModel = model()) {
        if (DiscussionModel *discussions = discussionModel())
            discussions->setHoverRow(row);
        // The tint is the cell's background, under the transparent row widget.
        for (int column = itemModel->columnCount() - 1; column >= 0; --column) {
            // The row that loses the tint and the one that gains it both need a repaint. Row -1
            // gives an invalid index, for which update() does nothing.
            update(itemModel->index(_hoverRow, column));
            update(itemModel->index(row, column));
        }
    }
    _hoverRow = row;
}

void DiscussionTableView::repaintSelectedRow()
{
    // With the hover on row 5 and the selection on row 2, the first call repaints 5 and 2, the
    // second repaints 2 and leaves no hover. If both are the same row, the first returns early and
    // the second still repaints it.
    if (DiscussionModel *discussions = discussionModel())
        setHoverRow(discussions->selectedRow());
    setHoverRow(-1);
}

void DiscussionTableView::selectDiscussion(const QModelIndex &index)
{
    if (DiscussionModel *discussions = discussionModel()) {
        repaintSelectedRow();
        // Must precede setSelectedDiscussion(): the rebuild runs rowsInserted() before that call
        // returns, and the tall widget is chosen there by _selectedRow.
        _selectedRow = index.row();
        discussions->setSelectedDiscussion(index.data(ItemDataRole::RowId).toString(), index.row(), true);
    }
    // The rebuild resets the model, which clears the current index, so it is set afterwards.
    setCurrentIndex(index);
}

QString DiscussionTableView::rowText(const QString &name, uint type, int row) const
{
    // The create entry has no type and reads as 0; without the row test it would carry "(普通)". The
    // suffix is added after the eliding, so it stays whole behind a long name.
    const QString suffix = (type == 0 && row == 0) ? QString() : DiscussionModel::typeSuffix(type);
    return fontMetrics().elidedText(name, Qt::ElideRight, kNameWidth) + suffix;
}

void DiscussionTableView::updateDiscussionName(const QString &name, const QModelIndex &discussion)
{
    DiscussionModel *discussions = discussionModel();
    if (!discussions)
        return;
    const QVariantMap record = discussion.data(ItemDataRole::RowMap).toMap();
    const QString id = record.value(QStringLiteral("id")).toString();
    // Row 0 is the create entry.
    for (int row = 1; row < discussions->rowCount(); ++row) {
        const QModelIndex index = discussions->index(row, 0);
        if (index.data(ItemDataRole::RowId).toString() != id)
            continue;
        // The model's rename sends no change signal and the name is drawn by a label, so the label
        // gets its text directly. A row without a widget still has its record renamed.
        if (QWidget *widget = indexWidget(index)) {
            if (auto *label = widget->findChild<QLabel *>(nameLabelName(row)))
                label->setText(rowText(name, record.value(QStringLiteral("type")).toUInt(), row));
        }
        discussions->renameDiscussion(name, index);
        return;
    }
}

void DiscussionTableView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    // The base class has to take in the new rows before widgets are placed on them.
    QTableView::rowsInserted(parent, start, end);
    if (!model())
        return;
    for (int row = start; row <= end; ++row) {
        const QModelIndex index = model()->index(row, 0, parent);
        const QVariantMap record = index.data(ItemDataRole::RowMap).toMap();
        const bool selected = row == _selectedRow;

        auto *widget = new QWidget;
        widget->setFixedHeight(selected ? kSelectedRowHeight : kRowHeight);
        widget->setFocusPolicy(Qt::NoFocus);
        widget->installEventFilter(this);
        widget->setMouseTracking(true);
        auto *layout = new QHBoxLayout(widget);
        layout->setContentsMargins(9, 5, 9, 5);

        // Qt drops a mouse move over a child without tracking, so the labels track too.
        auto *icon = new QLabel(widget);
        icon->installEventFilter(this);
        icon->setMouseTracking(true);
        const int side = selected ? kSelectedIconSide : kIconSide;
        icon->setFixedSize(side, side);
        icon->setPixmap(index.data(ItemDataRole::RowIcon).value<QPixmap>().scaled(side, side, Qt::IgnoreAspectRatio));

        auto *name = new QLabel(widget);
        name->setObjectName(nameLabelName(row));
        name->installEventFilter(this);
        name->setMouseTracking(true);
        // Names come from the server: plain text, never markup.
        name->setTextFormat(Qt::PlainText);
        name->setText(rowText(record.value(QStringLiteral("name")).toString(),
                              record.value(QStringLiteral("type")).toUInt(), row));
        name->setStyleSheet(QStringLiteral("color: rgb(47, 47, 47);"));

        layout->addWidget(icon);
        layout->addWidget(name);
        layout->addStretch();
        // The view takes ownership here, so the widget created without a parent needs no delete of
        // its own.
        setIndexWidget(index, widget);
    }
    updateGeometries();
    // Heights are taken from the contents, so this waits until the 50 px and 30 px widgets are in
    // place.
    resizeRowsToContents();
    // The visible width, so no horizontal scroll bar appears.
    setColumnWidth(0, viewport()->width());
}

void DiscussionTableView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    // The viewport also changes width when the scroll bar appears on Enter or goes on Leave, so
    // the column is fitted again.
    setColumnWidth(0, viewport()->width());
}

void DiscussionTableView::trackMouse(const QPoint &pos, const QPoint &globalPos)
{
    _hoverIndex = indexAt(pos);
    _lastGlobalPos = globalPos;
    // A point outside the rows gives an invalid index, whose row is -1, and that clears the hover.
    setHoverRow(_hoverIndex.row());
}

void DiscussionTableView::mouseMoveEvent(QMouseEvent *event)
{
    // Only the hover: the rows are not dragged or selected by moving.
    trackMouse(event->pos(), event->globalPos());
}

bool DiscussionTableView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
        // The view itself, a row widget or a name label: the row under the mouse all the same.
        if (auto *widget = qobject_cast<QWidget *>(watched)) {
            const auto *move = static_cast<QMouseEvent *>(event);
            // The position is relative to the watched widget, while indexAt() wants viewport
            // coordinates. A move at (3, 4) in a label whose corner lies at (29, 35) of the
            // viewport becomes (32, 39).
            trackMouse(viewport()->mapFromGlobal(widget->mapToGlobal(move->pos())), move->globalPos());
        }
        break;
    case QEvent::Enter:
        if (watched == this)
            setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        break;
    case QEvent::Leave:
        // Row widgets and labels send Leave too; passing from one to another must not count as
        // leaving the list.
        if (watched == this) {
            setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            setHoverRow(-1);
            // A Leave event brings no position, so the last tracked one goes along with the
            // invalid index.
            emit showCardDlg(QModelIndex(), _lastGlobalPos);
        }
        break;
    default:
        break;
    }
    return QTableView::eventFilter(watched, event);
}

bool DiscussionTableView::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QTableView::viewportEvent(event);
    const auto *help = static_cast<QHelpEvent *>(event);
    // The row is found from the tip's own position, since the list may have scrolled after the
    // last mouse move.
    trackMouse(help->pos(), help->globalPos());
    // The create entry has no card.
    if (_hoverIndex.isValid() && _hoverIndex.row() != 0)
        emit showCardDlg(_hoverIndex, _lastGlobalPos);
    // The model's tool tip (name and type) shows as well.
    QTableView::viewportEvent(event);
    event->accept();
    return true;
}

void DiscussionTableView::mousePressEvent(QMouseEvent *event)
{
    // Taken before the base class handles the press and makes the pressed cell current; a press on
    // row 0 needs the old index back.
    const QModelIndex previous = currentIndex();
    QTableView::mousePressEvent(event);
    const int row = indexAt(event->pos()).row();
    // A press below the last row gives -1 and goes no further.
    if (row < 0 || !model())
        return;
    repaintSelectedRow();
    const QModelIndex pressed = model()->index(row, 0);
    if (row == 0) {
        // The create entry opens the dialog; the open discussion stays selected.
        setCurrentIndex(previous);
        emit itemClicked(pressed);
        return;
    }
    _selectedRow = row;
    if (DiscussionModel *discussions = discussionModel())
        discussions->setSelectedDiscussion(pressed.data(ItemDataRole::RowId).toString(), row, true);
    // Fetched again because the rebuild has reset the model since pressed was made.
    const QModelIndex selected = model()->index(row, 0);
    setCurrentIndex(selected);
    // Sent last, so receivers find the selection and the current index already set.
    emit itemClicked(selected);
}
