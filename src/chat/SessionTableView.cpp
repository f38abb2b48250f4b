/*
 * Handles what the user does with the chat's message rows and turns it into signals, clipboard
 * text or calls on the SessionModel. Scrolling up to the load-more row asks the page's owner for
 * older messages, and hovering over a photo asks for the contact card. Each selection change
 * rebuilds the text to copy and the rows' styles, and the context menu later copies that prepared
 * text. A click on a failed message's mark goes to the model's resend, whose row removal comes
 * back here. The row widget and label lists are indexed by row number, so they must change
 * together with the model's rows.
 */
#include "SessionTableView.h"

#include "ActionResultTip.h"
#include "AppPaths.h"
#include "ChatAttachmentInfo.h"
#include "ChatViewLook.h"
#include "FormatHelpers.h"
#include "FrameLook.h"
#include "ItemDataRoles.h"
#include "SessionModel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStackedWidget>

namespace {

const QString kHighlightSheet = QStringLiteral("background-color:#4fa1f7; color: #ffffff;");
// Serves twice: as the key that a date row's map holds, and as the tag in the windowIconText of a
// date row's widget.
const QString kDateTime = QStringLiteral("dateTime");

} // namespace

// Sets the view up as a plain scrolling list: no editing, dragging, grid or headers, and whole
// rows as the unit of selection.
SessionTableView::SessionTableView(QWidget *parent) : QTableView(parent)
{
    gAppInitFrameResources();
    gAppInitChatViewPictures();
    initExpressionMap();

    // What the chat page's form gives the view, so that every owner gets the same view.
    setMouseTracking(true);
    // A click on a row leaves the keyboard focus where it was, for instance in a text box.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With pixel scrolling a bubble taller than the view can be read in full; scrolling by item
    // would jump from row to row.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setAutoScrollMargin(6);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setDragEnabled(false);
    setDropIndicatorShown(false);
    setDragDropOverwriteMode(false);
    // Each click toggles its row and keeps the others selected, so several messages can be
    // gathered without a modifier key.
    setSelectionMode(QAbstractItemView::MultiSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setShowGrid(false);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    // The columns leave 7 px for the vertical scroll bar once rows are in (see the insertion
    // pass), so the bar is drawn that slim: a wider one would cut into the own photos.
    setStyleSheet(QStringLiteral(
        "QTableView{background:transparent;} QTableView::item:selected{background:transparent;}"
        "QScrollBar:vertical{width:7px;background:transparent;margin:0px;}"
        "QScrollBar::handle:vertical{background:#c8c8c8;border-radius:3px;min-height:24px;}"
        "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;}"
        "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}"));

    _actionResultTip = new ActionResultTip(QSize(645, 28), QPoint(6, 6), QStringLiteral("操作成功"), this);
    _actionResultTip->setObjectName(QStringLiteral("_actionResultTip"));
}

SessionTableView::~SessionTableView() = default;

void SessionTableView::initExpressionMap()
{
    _expressionMap = gAppExpressionMap();
}

SessionModel *SessionTableView::sessionModel() const
{
    // Null while no model is set or when the model is of another class, so callers test the
    // result.
    return qobject_cast<SessionModel *>(model());
}

void SessionTableView::resetSession()
{
    // The load-more row belongs to the session being left; its flag and widget must not be taken
    // for those of the next one.
    _hasMoreRow = false;
    _moreRowWidget = nullptr;
    if (SessionModel *session = sessionModel())
        session->clear();
}

void SessionTableView::requestOlderPage()
{
    // Switches the load-more row to its second page and only emits the signal: the loading itself
    // is up to whoever is connected.
    _isLoadingMore = true;
    if (_moreRowWidget)
        _moreRowWidget->setCurrentIndex(1);
    emit showMoreSessionMsg();
}

void SessionTableView::getMoreSessionMsg()
{
    requestOlderPage();
}

void SessionTableView::scrollChatTableView()
{
    // The order matters: row heights come first, then the scroll bar's range is computed from
    // them, and only then does the bottom lie where the last row ends.
    resizeRowsToContents();
    updateGeometries();
    scrollToBottom();
}

void SessionTableView::saveToCloudDisk()
{
    // Works only as a slot, since the attachment is read from the sender. Fields beyond the end of
    // the list read as empty, so a sender without a file id is ignored.
    const QStringList info = gAppAttachmentInfo(sender());
    if (info.value(FieldId).isEmpty())
        return;
    // Text that is no number gives 0, the kind the model copies as a file. The last argument is
    // true for an attachment without a circle id.
    emit saveFileToCloudDiskSignal(info.value(FieldId), int(info.value(FieldIsFolder).toUInt()),
                                   info.value(FieldCircleId).isEmpty());
}

void SessionTableView::hideActionResultTip()
{
    _actionResultTip->hideTip();
}

void SessionTableView::showTip(const QString &text)
{
    _actionResultTip->showResult(text);
}

void SessionTableView::saveFileToCloudDiskReturnSlot(const QString &, const QString &error)
{
    // Must stay the same text as the model's fallback reason. A reason such as "空间不足" shows as
    // "转存失败,空间不足", the bare word as "转存失败".
    const QString failed = QStringLiteral("转存失败");
    if (error.isEmpty())
        showTip(QStringLiteral("转存成功"));
    else
        // A refusal without a reason of its own comes as the bare word: not said twice.
        showTip(error == failed ? failed : failed + QLatin1Char(',') + error);
}

void SessionTableView::updateToCloudDiskReturnSlot(const QString &error)
{
    showTip(error.isEmpty() ? QStringLiteral("更新成功") : QStringLiteral("更新失败,%1").arg(error));
}

void SessionTableView::previewFileSlot(const QString &id, const QString &name, qint64 size, bool noCircle)
{
    emit previewFileFromIM(id, name, size, noCircle);
}

void SessionTableView::fileDownloadFailedSlot(const FileTransferTask &task)
{
    showTip(QStringLiteral("下载失败,%1").arg(task.error_desc));
}

void SessionTableView::sendFailedMsg()
{
    auto *marker = qobject_cast<QWidget *>(sender());
    SessionModel *session = sessionModel();
    if (!marker || !session)
        return;
    // The mark carries the message's record id as its icon text. The model removes the failed row
    // within this call, so rowsAboutToBeRemoved runs before it returns and the marker should not
    // be used afterwards.
    session->resend(marker->windowIconText());
}

void SessionTableView::rowsAboutToBeRemoved(const QModelIndex &parent, int first, int last)
{
    // The row widgets' lists follow the rows: a failed message leaves when it is resent or sent
    // again from the box.
    if (!parent.isValid()) {
        // Runs from the back so that the remaining positions stay valid, and is clamped because
        // the list may be shorter than the model: removing rows 2 to 4 from a list of four takes
        // out 3, then 2.
        for (int row = qMin(last, _rowWidgets.size() - 1); row >= first; --row)
            _rowWidgets.removeAt(row);
        for (int row = qMin(last, _rowLabels.size() - 1); row >= first; --row)
            _rowLabels.removeAt(row);
    }
    QTableView::rowsAboutToBeRemoved(parent, first, last);
}

void SessionTableView::copySelectedText()
{
    QApplication::clipboard()->setText(_copyText, QClipboard::Clipboard);
}

// Wheel, context-menu and hover events of the rows arrive at the viewport, not at the view: the
// reactions hang on the handlers that the viewport's events reach, and event() keeps the view's
// own leave.
bool SessionTableView::event(QEvent *e)
{
    const bool result = QTableView::event(e);
    if (e->type() == QEvent::Leave)
        emit showCardDlg(QModelIndex(), _cardPos);
    return result;
}

bool SessionTableView::viewportEvent(QEvent *e)
{
    const bool result = QTableView::viewportEvent(e);
    if (e->type() == QEvent::ToolTip)
        reactToHover(static_cast<QHelpEvent *>(e));
    else if (e->type() == QEvent::Leave)
        emit showCardDlg(QModelIndex(), _cardPos);
    return result;
}

void SessionTableView::reactToHover(const QHelpEvent *e)
{
    const QModelIndex index = indexAt(e->pos());
    // Only the photo's area counts: 7 px are cut from both sides, and the height is limited to 41
    // px from the row's top, however tall the message is. Outside the rows the index is invalid
    // and its id empty, which ends in hiding the card.
    QRect rect = visualRect(index).adjusted(7, 0, -7, 0);
    rect.setBottom(rect.top() + 40);
    const QString id = index.data(ItemDataRole::RowId).toString();
    // Column 0 counts only for other users' messages and column 2 only for the user's own, so the
    // empty photo cell opposite a bubble shows no card.
    const QString me = gAppCurrentUserId();
    const bool wanted = !id.isEmpty() && rect.contains(e->pos())
        && ((index.column() == 0 && id != me) || (index.column() == 2 && id == me));
    if (wanted) {
        _cardPos = e->globalPos();
        emit showCardDlg(index, _cardPos);
    } else {
        emit showCardDlg(QModelIndex(), QPoint(-1, -1));
    }
}

void SessionTableView::wheelEvent(QWheelEvent *e)
{
    // The base scrolls first, so the value tested below is the position after this wheel step; 0
    // is the very top.
    QTableView::wheelEvent(e);
    SessionModel *session = sessionModel();
    if (_hasMoreRow && session && verticalScrollBar()->value() == 0 && _moreRowWidget && session->hasNextPage())
        requestOlderPage();
}

void SessionTableView::contextMenuEvent(QContextMenuEvent *e)
{
    // A single selected row is neither highlighted nor offered for copying; both start at two
    // rows.
    if (_selectedRows.size() <= 1)
        return;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(QStringLiteral("QMenu { background-color: #ffffff;width:75px;border: 1px solid #2673c5;"
                                       "font:12px;color:#838383; } ")
                        + QString(11, QLatin1Char('\t'))
                        + QStringLiteral("QMenu::item { padding: 3px 25px 3px 22px;height: 20px;margin-left: 1px; }"
                                         "QMenu::item::enabled { color:#305c86; }"));
    menu->addAction(QIcon(), QStringLiteral("复制"), this, &SessionTableView::copySelectedText);
    // popup() returns at once, so the menu has to live on the heap; it deletes itself when it
    // closes.
    menu->popup(e->globalPos());
}

void SessionTableView::mousePressEvent(QMouseEvent *e)
{
    // Rows are selected with the left button; a right press only opens the menu of the rows
    // already selected.
    if (e->button() != Qt::LeftButton) {
        e->accept();
        return;
    }
    // A message may be taller than the view: selecting its row must not scroll to the row's
    // top, away from where the user reads.
    const int position = verticalScrollBar()->value();
    QTableView::mousePressEvent(e);
    verticalScrollBar()->setValue(position);
}

bool SessionTableView::eventFilter(QObject *watched, QEvent *e)
{
    // Entering a watched widget hides the card. The event is then passed on to the base filter, so
    // the widget still gets its normal handling.
    if (e->type() == QEvent::Enter)
        emit showCardDlg(QModelIndex(), QPoint(-1, -1));
    return QTableView::eventFilter(watched, e);
}

void SessionTableView::resizeEvent(QResizeEvent *e)
{
    QTableView::resizeEvent(e);
    // The three columns fill the view's whole width: at 700 px they are 55, 590 and 55.
    setColumnWidth(0, 55);
    setColumnWidth(1, width() - 110);
    setColumnWidth(2, 55);
}

QStyleOptionViewItem SessionTableView::viewOptions() const
{
    QStyleOptionViewItem options = QTableView::viewOptions();
    options.decorationPosition = QStyleOptionViewItem::Top;
    return options;
}

QString SessionTableView::copyTextOf(const QVariantMap &map) const
{
    // Both values are filled in by one arg() call, so a user name that contains "%2" is not
    // replaced a second time.
    QString text = QStringLiteral("%1 %2\n").arg(map.value(QStringLiteral("from_user_name")).toString(),
                                                 map.value(QStringLiteral("time")).toString());
    if (map.contains(kDateTime)) {
        text += map.value(kDateTime).toString();
    } else {
        text += map.value(QStringLiteral("content")).toString();
        const QVariantList attachments = map.value(QStringLiteral("attachment")).toList();
        for (const QVariant &item : attachments) {
            const QVariantMap attachment = item.toMap();
            // An attachment counts as deleted only when its map holds nothing but the id "-1";
            // with further fields it is listed as usual. A file "plan" of type "pdf" gives
            // "plan.pdf" with its size on the next line.
            if (attachment.value(QStringLiteral("id")).toString() != QLatin1String("-1") || attachment.size() > 1) {
                text += QLatin1Char('\n');
                if (attachment.value(QStringLiteral("type")).toString() == QLatin1String("file")) {
                    text += attachment.value(QStringLiteral("name")).toString() + QLatin1Char('.')
                        + attachment.value(QStringLiteral("ext_type")).toString() + QLatin1Char('\n')
                        + gAppFormatFileSize(attachment.value(QStringLiteral("size")).toLongLong(), true, 2);
                } else {
                    text += attachment.value(QStringLiteral("name")).toString();
                }
            } else {
                text += QStringLiteral("\n该附件已删除");
            }
        }
    }
    return text + QLatin1Char('\n');
}

void SessionTableView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QTableView::selectionChanged(selected, deselected);
    // Built anew from the whole selection rather than from the two deltas, so text and row list
    // cannot drift apart from it.
    _copyText.clear();
    _selectedRows.clear();
    const QModelIndexList indexes = selectedIndexes();
    for (const QModelIndex &index : indexes) {
        // Selecting a row yields one index per column; without this test each message would be
        // copied three times. Qt does not sort these indexes, so the copied order need not be the
        // order on screen.
        if (_selectedRows.contains(index.row()))
            continue;
        _selectedRows.append(index.row());
        _copyText += copyTextOf(index.data(ItemDataRole::RowMap).toMap());
    }
    restyleRows();
    viewport()->update();
}

// Goes over all rows each time, so rows that have left the selection get their own colours back.
// When two selected rows become one, both lose the highlight.
void SessionTableView::restyleRows()
{
    const QString me = gAppCurrentUserId();
    const bool highlight = _selectedRows.size() > 1;
    for (int i = 0; i < _rowWidgets.size(); ++i) {
        QWidget *widget = _rowWidgets.at(i);
        QWidget *label = i < _rowLabels.size() ? _rowLabels.at(i).data() : nullptr;
        // Deleted widgets read as null through their guarded pointers, and widgets without a tag
        // are left unstyled.
        if (!widget || widget->windowIconText().isEmpty())
            continue;
        const QString kind = widget->windowIconText();
        if (highlight && _selectedRows.contains(i)) {
            if (label)
                label->setStyleSheet(kHighlightSheet);
            // A date row is highlighted through its label alone; its container keeps its style.
            if (kind != kDateTime)
                widget->setStyleSheet(kHighlightSheet);
            continue;
        }
        if (label)
            label->setStyleSheet(QString());
        if (kind == kDateTime)
            continue;
        // A message's tag is the column of its photo, a colon and the sender's id. "2:u7" gives
        // side "2" and user "u7", which is the blue bubble when u7 is the current user; an id with
        // colons of its own stays whole.
        const QString side = kind.section(QLatin1Char(':'), 0, 0);
        const QString userId = kind.section(QLatin1Char(':'), 1);
        if (side == QLatin1String("0") && userId != me)
            widget->setStyleSheet(QStringLiteral(
                "#baseWidget {background-color:#f1f1f1;border-radius:6px;} QTextBrowser{color: #6c6c6c;}"));
        else if (side == QLatin1String("2") && userId == me)
            widget->setStyleSheet(QStringLiteral(
                "#baseWidget {background-color:#edf6ff;border-radius:6px;} QTextBrowser{color: #6c6c6c;}"));
    }
}
