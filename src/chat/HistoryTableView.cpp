/*
 * Shows the pages of a HistoryModel as rows of widgets and does its own hover, press, drag and
 * copy handling on top of QTableView. The row widgets, sender names and link labels sit in lists
 * indexed by row; reset() empties them whenever the model resets, so no handler reaches into an
 * earlier page. Mouse events arrive through eventFilter(): a press sets the start of a selection,
 * a drag moves its end and repaints the rows, and a right click then offers to copy the text.
 * Results of downloads, updates and copies to the disk end in one shared tip.
 */
#include "HistoryTableView.h"

#include "ActionResultTip.h"
#include "ChatAttachmentInfo.h"
#include "ChatViewLook.h"
#include "FrameLook.h"
#include "HistoryModel.h"
#include "ItemDataRoles.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDebug>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHoverEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>

namespace {

const QString kUnselectedRow = QStringLiteral("background-color:#ffffff; color: #6c6c6c;");
const QString kSelectedRow = QStringLiteral("background-color:#4fa1f7; color: #ffffff;");
const QString kSelectedName = QStringLiteral("color: #ffffff;");
const QString kLocatedRow = QStringLiteral("background-color:#fffcd6;");
const QString kPressedRow = QStringLiteral("background-color:#f1f6fc;");
const QString kOwnMark = QStringLiteral("selfId");

// The view's own user is recognised by a mark kept in the label's windowIconText, not by the text
// shown: marked names are green, others blue. A label without the mark counts as someone else's.
QString senderColour(const QLabel *name)
{
    return name->windowIconText() == kOwnMark ? QStringLiteral("color: #41a442;") : QStringLiteral("color: #2673c5;");
}

} // namespace

HistoryTableView::HistoryTableView(QWidget *parent) : QTableView(parent)
{
    gAppInitFrameResources();
    gAppInitChatViewPictures();
    gAppInitExpressionPictures();
    buildExpressionMap();

    // What the chat page's form gives the view, so that every owner gets the same view.
    setObjectName(QStringLiteral("_histroyTableView"));
    setMinimumHeight(400);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setShowGrid(false);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // Hovers, presses, moves and right clicks of the rows are seen here; the viewport is where the
    // pointer is over the view's empty part.
    setAttribute(Qt::WA_Hover);
    installEventFilter(this);
    viewport()->installEventFilter(this);

    _actionResultTip = new ActionResultTip(QSize(645, 28), QPoint(6, 6), QStringLiteral("保存成功"), this);
    _actionResultTip->setObjectName(QStringLiteral("actionResultTip"));
}

HistoryTableView::~HistoryTableView() = default;

// An empty keyword also turns off the links that appear on hover, since onHover() shows them only
// while _keywordFlag is set.
void HistoryTableView::setSearchKeyword(const QString &keyword)
{
    _searchKeyword = keyword;
    _keywordFlag = !keyword.isEmpty();
}

// Forgets the links, the marked row and the message to locate, but leaves the keyword and its
// flag; those change through setSearchKeyword().
void HistoryTableView::resetSearchState()
{
    _linkLabels.clear();
    _hoveredRow = -1;
    _markedRow = nullptr;
    _locatedMessageId.clear();
}

void HistoryTableView::buildExpressionMap()
{
    _expressionMap = gAppExpressionMap();
}

// Reverse lookup by walking the map; if two codes share a picture, the first in map order wins. An
// unknown path gives an empty string.
QString HistoryTableView::expressionCode(const QString &imagePath) const
{
    for (auto it = _expressionMap.cbegin(); it != _expressionMap.cend(); ++it) {
        if (it.value() == imagePath)
            return it.key();
    }
    return QString();
}

QList<QString> HistoryTableView::expressionImages() const
{
    return _expressionMap.values();
}

void HistoryTableView::setDatabasePath(const QString &path)
{
    _databasePath = path;
}

// Counts 24 pixels for each emoticon and 32 for each line. With viewWidth 420 the widest line is
// 400: text of 752 pixels and 2 emoticons make 800, so 2 lines and a size of 412 x 64. Text of 300
// pixels gives 0 full lines and falls back to one, 312 x 32. The lower bound of 1 on the width
// keeps the division from hitting zero in a very narrow view.
QSize HistoryTableView::textAreaSize(const QFontMetrics &metrics, const QString &measured, int emoticons, int viewWidth)
{
    const int widest = qMax(1, viewWidth - 20);
    const int full = metrics.horizontalAdvance(measured) + 24 * emoticons;
    const int lines = full / widest;
    return QSize(qMin(full, widest) + 12, lines < 1 ? 32 : 32 * lines);
}

// The ends may come in either order, as a drag can go up: 5 and 2 give rows 2 to 5, top to bottom.
// Rows past the model's end are left out, and -1 for both, as invalid indexes give, yields an
// empty text.
QString HistoryTableView::selectedRowsText(int first, int last) const
{
    const QAbstractItemModel *rows = model();
    if (!rows)
        return QString();
    QString text;
    for (int row = qMax(0, qMin(first, last)); row <= qMax(first, last) && row < rows->rowCount(); ++row)
        text += rowText(rows->index(row, 0).data(ItemDataRole::RowMap).toMap());
    return text;
}

HistoryModel *HistoryTableView::historyModel() const
{
    return qobject_cast<HistoryModel *>(model());
}

// The model resets before every page: the rows' widgets go with it.
void HistoryTableView::reset()
{
    // _locatedMessageId is not cleared here: rowLinkActivated() sets it before asking for the
    // page, and that page's arrival resets the model, so the id has to outlive the reset.
    QTableView::reset();
    _linkLabels.clear();
    _nameLabels.clear();
    _rowWidgets.clear();
    _markedRow = nullptr;
    _hoveredRow = -1;
    _selecting = false;
    _selectionStart = QModelIndex();
    _selectionEnd = QModelIndex();
}

void HistoryTableView::scrollChatTableView()
{
    // The rows as wide as the viewport, never under the scroll bar; fitted again once the rows'
    // heights have brought the bar in. The scroll range is up to date before the bar goes to the
    // bottom, so the rows drawn are those the bar says: the newest.
    fitRowsToViewport();
    fitRowsToViewport();
    scrollToBottom();
}

void HistoryTableView::fitRowsToViewport()
{
    // The width comes first because the row heights are worked out for the column's current width.
    setColumnWidth(0, viewport()->width());
    resizeRowsToContents();
    updateGeometries();
}

// Room is kept for the scroll bar even while it is hidden, so text measured before the bar appears
// still fits afterwards. A view 645 wide with a frame of 1 and a bar of 17 leaves 626.
int HistoryTableView::rowTextWidth() const
{
    const QScrollBar *bar = verticalScrollBar();
    return width() - 2 * frameWidth() - (bar->isVisible() ? bar->width() : bar->sizeHint().width());
}

void HistoryTableView::resizeEvent(QResizeEvent *e)
{
    QTableView::resizeEvent(e);
    setColumnWidth(0, viewport()->width());
}

void HistoryTableView::hideActionResultTip()
{
    _actionResultTip->hideTip();
}

// The link is the id of the message whose surroundings are loaded. The keyword is dropped because
// loadContext() leaves the search as well.
void HistoryTableView::rowLinkActivated(const QString &link)
{
    HistoryModel *history = historyModel();
    if (!history)
        return;
    _locatedMessageId = link;
    setSearchKeyword(QString());
    history->loadContext(link);
}

void HistoryTableView::fileDownloadFailedSlot(const FileTransferTask &task)
{
    _actionResultTip->showResult(QStringLiteral("下载失败,%1").arg(task.error_desc));
}

void HistoryTableView::previewFileSlot(const QString &id, const QString &name, qint64 size, bool noCircle)
{
    emit previewFileFromIM(id, name, size, noCircle);
}

void HistoryTableView::copySelectedText()
{
    const QString text = selectedRowsText(_selectionStart.row(), _selectionEnd.row());
    QApplication::clipboard()->setText(text);
    qDebug() << "history rows copied:" << text;
}

// Has to run as a slot of the clicked button, since sender() is how the attachment is found. A
// deleted item has an empty id and emits nothing. The last argument is true when the attachment
// has no circle id, which is what the model expects as "shared".
void HistoryTableView::saveToCloudDisk()
{
    const QStringList info = gAppAttachmentInfo(sender());
    if (info.value(FieldId).isEmpty())
        return;
    emit saveFileToCloudDiskSignal(info.value(FieldId), int(info.value(FieldIsFolder).toUInt()),
                                   info.value(FieldCircleId).isEmpty());
}

void HistoryTableView::updateToCloudDiskReturnSlot(const QString &error)
{
    _actionResultTip->showResult(error.isEmpty() ? QStringLiteral("更新成功") : QStringLiteral("更新失败,%1").arg(error));
}

// The first argument is ignored: the model sends an empty string there, and the error alone, empty
// on success, decides the message.
void HistoryTableView::saveFileToCloudDiskReturnSlot(const QString &, const QString &error)
{
    _actionResultTip->showResult(error.isEmpty() ? QStringLiteral("保存成功") : QStringLiteral("保存失败,%1").arg(error));
}

// Goes through global coordinates because the event may come from the view or its viewport, whose
// origins differ. Gives -1 below the last row and for a row that has no entry in _rowWidgets yet.
int HistoryTableView::rowAtGlobal(const QPoint &globalPos) const
{
    const int row = rowAt(viewport()->mapFromGlobal(globalPos).y());
    return row < _rowWidgets.size() ? row : -1;
}

// A message row is told by its child label, whose object name carries the row number; rows without
// one are never marked on a press or right click.
bool HistoryTableView::isMessageRow(int row) const
{
    QWidget *widget = row >= 0 && row < _rowWidgets.size() ? _rowWidgets.at(row).data() : nullptr;
    return widget && widget->findChild<QLabel *>(QStringLiteral("viewRecordLabel%1").arg(row));
}

// Without a selection both ends are -1, so no real row lies inside.
bool HistoryTableView::inSelection(int row) const
{
    const int start = _selectionStart.row();
    const int end = _selectionEnd.row();
    return row >= qMin(start, end) && row <= qMax(start, end);
}

void HistoryTableView::paintUnselected()
{
    for (const QPointer<QWidget> &widget : qAsConst(_rowWidgets)) {
        if (widget)
            widget->setStyleSheet(kUnselectedRow);
    }
    for (const QPointer<QLabel> &name : qAsConst(_nameLabels)) {
        if (name)
            name->setStyleSheet(senderColour(name));
    }
}

// The row must be a valid index into _rowWidgets; the callers make sure with isMessageRow(). The
// old mark is cleared before the new one is set, so marking the same row again works.
void HistoryTableView::markRow(int row, const QString &styleSheet)
{
    if (_markedRow)
        _markedRow->setStyleSheet(QString());
    _markedRow = _rowWidgets.at(row);
    if (_markedRow)
        _markedRow->setStyleSheet(styleSheet);
}

void HistoryTableView::showLinkOf(int row)
{
    for (int i = 0; i < _linkLabels.size(); ++i) {
        if (QLabel *link = _linkLabels.at(i))
            link->setVisible(i == row);
    }
    _hoveredRow = row;
}

void HistoryTableView::onHover(QObject *watched, QEvent *e)
{
    // Handled before the keyword check, so links still hide after a search has ended. Forgetting
    // the row lets its link show again when the pointer returns to it.
    if (e->type() == QEvent::HoverLeave) {
        for (const QPointer<QLabel> &link : qAsConst(_linkLabels)) {
            if (link)
                link->hide();
        }
        _hoveredRow = -1;
        return;
    }
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!_keywordFlag || !widget)
        return;
    const QPoint global = widget->mapToGlobal(static_cast<QHoverEvent *>(e)->pos());
    const int row = rowAt(viewport()->mapFromGlobal(global).y());
    if (row >= 0 && row < _linkLabels.size() && row != _hoveredRow)
        showLinkOf(row);
}

// A press alone selects nothing to copy: it sets both ends to one row and turns _selecting off
// until a drag follows.
void HistoryTableView::onPress(const QMouseEvent *e)
{
    const int row = rowAtGlobal(e->globalPos());
    _selectionStart = row < 0 ? QModelIndex() : model()->index(row, 0);
    _selectionEnd = _selectionStart;
    _selecting = false;
    if (row < 0)
        return;
    paintUnselected();
    if (isMessageRow(row))
        markRow(row, kPressedRow);
}

// A drag is a move with the left button held: with mouse tracking on, plain moves reach the view too.
void HistoryTableView::onDrag(const QMouseEvent *e)
{
    const int row = rowAtGlobal(e->globalPos());
    if (!(e->buttons() & Qt::LeftButton) || !_selectionStart.isValid() || row < 0)
        return;
    _selectionEnd = model()->index(row, 0);
    // Every row is repainted, not just the new ones, because a drag can also shrink. Pressing row
    // 4 and moving to row 2 selects 2 to 4; going back to row 3 must restore row 2 with its
    // sender's colour.
    for (int i = 0; i < _rowWidgets.size(); ++i) {
        QWidget *widget = _rowWidgets.at(i);
        QLabel *name = i < _nameLabels.size() ? _nameLabels.at(i).data() : nullptr;
        const bool selected = inSelection(i);
        if (name)
            name->setStyleSheet(selected ? kSelectedName : senderColour(name));
        if (widget)
            widget->setStyleSheet(selected ? kSelectedRow : kUnselectedRow);
    }
    _selecting = true;
    viewport()->update();
}

void HistoryTableView::onContextMenu(const QContextMenuEvent *e)
{
    const int row = rowAtGlobal(e->globalPos());
    if (row < 0)
        return;
    // A right click outside the selection ends it and marks the row instead of opening the menu.
    // With _selecting off, event() does not come here again until the next drag.
    if (!inSelection(row)) {
        paintUnselected();
        _selecting = false;
        if (isMessageRow(row))
            markRow(row, kLocatedRow);
        return;
    }
    QMenu menu(this);
    menu.setStyleSheet(QStringLiteral(
        "QMenu{background-color:#ffffff;width:75px;border:1px solid #2673c5;font-size:12px;}"));
    menu.addAction(QStringLiteral("复制"), this, &HistoryTableView::copySelectedText);
    menu.exec(e->globalPos());
}

bool HistoryTableView::event(QEvent *e)
{
    const bool result = QTableView::event(e);
    if (e->type() == QEvent::ContextMenu && _selecting)
        onContextMenu(static_cast<QContextMenuEvent *>(e));
    return result;
}

bool HistoryTableView::eventFilter(QObject *watched, QEvent *e)
{
    switch (e->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
    case QEvent::HoverLeave:
        onHover(watched, e);
        break;
    case QEvent::MouseButtonPress:
        // Only the left button starts a selection; a right press would otherwise wipe the rows the
        // menu is about to copy.
        if (static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton)
            onPress(static_cast<QMouseEvent *>(e));
        break;
    case QEvent::MouseMove:
        onDrag(static_cast<QMouseEvent *>(e));
        break;
    default:
        break;
    }
    // The rows' widgets still see their events.
    return QTableView::eventFilter(watched, e);
}
