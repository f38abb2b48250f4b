#include "RecentSessionListView.h"

#include "ItemDataRoles.h"
#include "RecentSessionModel.h"
#include "RecentSessionViewDelegate.h"
#include "RichTextHelpers.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolTip>

RecentSessionListView::RecentSessionListView(QWidget *parent)
    : QListView(parent)
{
    installEventFilter(this);
    // Mouse moves over the rows arrive at the viewport; they report the hovered row.
    viewport()->installEventFilter(this);
    setMouseTracking(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setItemDelegate(new RecentSessionViewDelegate(this));
}

bool RecentSessionListView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == viewport() && event->type() == QEvent::MouseMove) {
        const auto *move = static_cast<QMouseEvent *>(event);
        _lastGlobalPos = move->globalPos();
        setHoverRow(indexAt(move->pos()).row());
    } else if (watched == this && event->type() == QEvent::Enter) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    } else if (watched == this && event->type() == QEvent::Leave) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHoverRow(-1);
        emit showCardDlg(QModelIndex(), _lastGlobalPos);
    }
    return QListView::eventFilter(watched, event);
}

bool RecentSessionListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        if (showToolTipFor(help->pos(), help->globalPos()))
            return true;
    }
    return QListView::viewportEvent(event);
}

// True when the event is answered here: the base would hand it to the delegate, which shows
// the model's tool-tip role (it has none) and so hides the tip shown here.
bool RecentSessionListView::showToolTipFor(const QPoint &pos, const QPoint &globalPos)
{
    _lastGlobalPos = globalPos;
    const QModelIndex index = indexAt(pos);
    setHoverRow(index.row());
    if (!index.isValid())
        return false;

    const QVariantMap session = index.data(ItemDataRole::RowMap).toMap();
    if (!RecentSessionModel::isDiscussion(session)) {
        QToolTip::hideText();
        emit showCardDlg(index, globalPos);
        return true;
    }
    emit showCardDlg(QModelIndex(), QPoint(0, 0));
    const QString suffix = RecentSessionModel::typeSuffix(session);
    if (suffix.isEmpty()) {
        QToolTip::hideText();
    } else {
        // The name is the server's plain text, never markup.
        const QString name = session.value(QStringLiteral("name")).toString();
        QToolTip::showText(globalPos, gAppToolTipFromPlainText(name + suffix), viewport(), visualRect(index));
    }
    return true;
}

void RecentSessionListView::mousePressEvent(QMouseEvent *event)
{
    RecentSessionModel *model = sessionModel();
    if (model)
        updateRow(model->currentRow());
    setHoverRow(-1);
    const QModelIndex index = indexAt(event->pos());
    // A press on the empty space below the rows keeps the open session.
    if (model && index.isValid()) {
        model->setCurrentSessionId(index.data(ItemDataRole::RowId).toString());
        model->setCurrentRow(index.row());
    }
    QListView::mousePressEvent(event);
}

void RecentSessionListView::setHoverRow(int row)
{
    if (row == _hoverRow)
        return;
    updateRow(_hoverRow);
    _hoverRow = row;
    updateRow(_hoverRow);
}

void RecentSessionListView::updateRow(int row)
{
    if (row >= 0 && model())
        update(model()->index(row, modelColumn(), rootIndex()));
}

RecentSessionModel *RecentSessionListView::sessionModel() const
{
    return qobject_cast<RecentSessionModel *>(model());
}
