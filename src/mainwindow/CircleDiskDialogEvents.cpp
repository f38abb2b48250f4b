// The window's event filter: the send key and the search boxes' keys, the pop-ups closed by a
// press elsewhere, and local files dragged onto the file list or the chat.
//
// The window filters the application object, so it sees every event of every widget, and also
// filters some of its own widgets directly: an event that is not consumed reaches the filter
// twice. Every step below either consumes its event or does nothing new the second time.

#include "CircleDiskDialog.h"

#include "ChatComposerEdit.h"
#include "ChatUpLoadDlg.h"
#include "IMUpLoadButton.h"
#include "TitleBar.h"
#include "TitleBarForm.h"
#include "UserManager.h"
#include "VekCalendarWidget.h"
#include "ui_CloudDiskWidget.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTableView>
#include <QTextCursor>
#include <QTimer>
#include <QTreeView>

namespace {

// The send key leaves the key's own handling time to finish before the text is taken.
constexpr int kSendDelayMs = 100;
// A drop is handled once the drag's own events are over.
constexpr int kDropStartMs = 10;
// Time for the pointer to move from the button onto the pop-up.
constexpr int kUploadPopupHideMs = 100;

bool pressOutside(const QWidget *widget, const QPoint &globalPos)
{
    const QRect area(widget->mapToGlobal(QPoint(0, 0)), widget->mapToGlobal(widget->rect().bottomRight()));
    return !area.contains(globalPos);
}

// The keypad's Enter is Qt::Key_Enter: only the main Return key sends or searches.
bool isReturnOrEnter(const QKeyEvent *key)
{
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

// Only local files and folders can be uploaded or sent.
QList<QUrl> localUrls(const QMimeData *data)
{
    QList<QUrl> urls;
    if (!data)
        return urls;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            urls.append(url);
    }
    return urls;
}

} // namespace

void CircleDiskDialog::initEventFilter()
{
    Ui::CloudDiskWidget *ui = _ui.get();
    qApp->installEventFilter(this);
    // Installing twice on one object keeps one filter.
    for (QObject *watched : std::initializer_list<QObject *>{
             _dragTipLabel, _sharerSuggestList, ui->_taShare_lineEdit, ui->_searchEdit, ui->_leftDisk_ScrollArea,
             ui->_contectorTreeView, ui->_resourceView_stackedWidget, ui->_chatViewWidget, ui->_upLoadQueueBtn,
             ui->_contentTextBrowser, ui->_userNameLineEdit}) {
        if (watched)
            watched->installEventFilter(this);
    }
}

void CircleDiskDialog::hideChatUploadDlg()
{
    if (_chatUploadDialog)
        _chatUploadDialog->hideEx();
}

bool CircleDiskDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The form goes first when the window is destroyed: nothing is left to act on.
    if (!_ui)
        return BaseDialog::eventFilter(watched, event);
    bool consumed = false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        consumed = pressed(watched, static_cast<QMouseEvent *>(event));
        break;
    case QEvent::MouseButtonRelease:
        _titleBar->ui->menuButton->update();
        break;
    case QEvent::KeyPress:
        consumed = keyPressed(watched, static_cast<QKeyEvent *>(event));
        break;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        if (watched == _ui->_taShare_lineEdit)
            sharerBoxFocusChanged(event);
        break;
    case QEvent::Enter:
    case QEvent::Leave:
        hovered(watched, event->type() == QEvent::Enter);
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
        consumed = dragEvent(watched, event);
        break;
    default:
        break;
    }
    return consumed || BaseDialog::eventFilter(watched, event);
}

// ---- presses ---------------------------------------------------------------------------

bool CircleDiskDialog::pressed(QObject *watched, QMouseEvent *press)
{
    // A press reaches the native window first, then the widget under it: only the widget's
    // pass tells what was pressed (a press on the name edit would otherwise end its editing).
    if (!watched->isWidgetType())
        return false;
    Ui::CloudDiskWidget *ui = _ui.get();
    closePopupsOutside(press->globalPos());

    if (_dragTipLabel && watched == _dragTipLabel) {
        _dragTipLabel->hide();
    } else if (watched != ui->_userNameLineEdit && commitDiscussionName()) {
        // The refused name's message took the press.
        return true;
    }

    if (watched != ui->_searchEdit)
        ui->_searchEdit->clearFocus();
    linkCommandPressed(watched);

    // A press in the suggestions is no press elsewhere: it picks one of them.
    if (inSharerSuggestions(watched))
        return false;
    QLineEdit *box = ui->_taShare_lineEdit;
    if (!box->hasFocus()) {
        if (watched != ui->_taShare_btn)
            _sharerSuggestList->hide();
    } else if (watched != box) {
        box->clearFocus();
    }
    return false;
}

void CircleDiskDialog::closePopupsOutside(const QPoint &globalPos)
{
    if (_expressionView && pressOutside(_expressionView, globalPos)) {
        _expressionView->hide();
        _ui->_selectExpressionBtn->setChecked(false);
    }
    if (_calendar && pressOutside(_calendar, globalPos)) {
        _calendar->hide();
        _ui->_selectDateBtn->setChecked(false);
    }
}

bool CircleDiskDialog::inSharerSuggestions(QObject *object) const
{
    auto *widget = qobject_cast<QWidget *>(object);
    return widget && (widget == _sharerSuggestList || _sharerSuggestList->isAncestorOf(widget));
}

// ---- keys ------------------------------------------------------------------------------

bool CircleDiskDialog::keyPressed(QObject *watched, QKeyEvent *key)
{
    Ui::CloudDiskWidget *ui = _ui.get();
    if (watched == ui->_searchEdit) {
        if (key->key() != Qt::Key_Return)
            return false;
        // Consumed, so that the second pass does not search again.
        searchContectBtnClicked();
        return true;
    }
    if (watched == ui->_taShare_lineEdit)
        return sharerBoxKeyPressed(key);
    if (watched == _sharerSuggestList) {
        if (!isReturnOrEnter(key))
            return false;
        if (QListWidgetItem *item = _sharerSuggestList->currentItem())
            listWidgetItemCliked(item);
        return true;
    }
    if (watched == ui->_contentTextBrowser)
        return composerKeyPressed(key);
    return false;
}

// Up and Down walk the suggestions, Return takes the current one; all are consumed, so a key
// moves one row and a suggestion is opened once.
bool CircleDiskDialog::sharerBoxKeyPressed(QKeyEvent *key)
{
    QListWidget *list = _sharerSuggestList;
    const int row = list->currentRow();
    if (key->key() == Qt::Key_Up) {
        if (row > 0)
            list->setCurrentRow(row - 1);
        return true;
    }
    if (key->key() == Qt::Key_Down) {
        if (row < list->count() - 1)
            list->setCurrentRow(row + 1);
        return true;
    }
    if (!isReturnOrEnter(key))
        return false;
    QLineEdit *box = _ui->_taShare_lineEdit;
    if (QListWidgetItem *item = list->currentItem()) {
        listWidgetItemCliked(item);
        // The suggestion is open: the box's editing-finished would open it a second time.
        const QSignalBlocker quiet(box);
        box->clearFocus();
    } else {
        // Leaving the box opens the sharer whose whole name was typed.
        box->clearFocus();
    }
    return true;
}

bool CircleDiskDialog::composerKeyPressed(QKeyEvent *key)
{
    if (key->key() != Qt::Key_Return)
        return false;
    const Qt::KeyboardModifiers modifiers = key->modifiers();
    if (UserManager::sharedInstance()->sendMsgShortcut() == 0) {
        // Ctrl+Return sends; the editor ignores that key, plain Return breaks the line.
        if (modifiers == Qt::ControlModifier)
            _sendMessageTimer->start(kSendDelayMs);
        return false;
    }
    if (modifiers == Qt::ControlModifier) {
        insertComposerLineBreak();
        return true;
    }
    if (modifiers == Qt::ShiftModifier || modifiers == Qt::AltModifier)
        return false;
    _sendMessageTimer->start(kSendDelayMs);
    return true;
}

// At the cursor, through the document: the emoticons already in the composer stay pictures.
void CircleDiskDialog::insertComposerLineBreak()
{
    _ui->_contentTextBrowser->insertLineBreak();
}

// ---- focus and hover -------------------------------------------------------------------

void CircleDiskDialog::sharerBoxFocusChanged(QEvent *event)
{
    QLineEdit *box = _ui->_taShare_lineEdit;
    if (event->type() == QEvent::FocusIn) {
        OnRadarChange(box->text().trimmed());
        return;
    }
    // The focus going into the suggestions is a click on one of them.
    if (!inSharerSuggestions(QApplication::focusWidget()))
        _sharerSuggestList->hide();
}

void CircleDiskDialog::hovered(QObject *watched, bool entered)
{
    Ui::CloudDiskWidget *ui = _ui.get();
    if (watched == ui->_leftDisk_ScrollArea || watched == ui->_contectorTreeView) {
        static_cast<QAbstractScrollArea *>(watched)->setVerticalScrollBarPolicy(entered ? Qt::ScrollBarAsNeeded
                                                                                       : Qt::ScrollBarAlwaysOff);
        return;
    }
    if (watched != ui->_upLoadQueueBtn || !_chatUploadDialog)
        return;
    if (entered)
        showChatUploadPopup();
    else
        QTimer::singleShot(kUploadPopupHideMs, this, &CircleDiskDialog::hideChatUploadDlg);
}

// Above the button, its right edge 40 px right of the button's, but inside the session area,
// where the upload that opens it on its own puts it too.
void CircleDiskDialog::showChatUploadPopup()
{
    IMUpLoadButton *button = _ui->_upLoadQueueBtn;
    QWidget *sessionArea = _ui->_sessioncStackedWidget;
    const QPoint corner = button->mapTo(this, button->rect().topRight());
    const int right = qMin(corner.x() + 40, sessionArea->mapTo(this, QPoint(0, 0)).x() + sessionArea->width());
    _chatUploadDialog->move(right - _chatUploadDialog->width(), corner.y() + 35 - _chatUploadDialog->height());
    _chatUploadDialog->showEx(0);
}

// ---- drops -----------------------------------------------------------------------------

bool CircleDiskDialog::fileListTakesDrops() const
{
    // The share, shared-with-me, link and recycle views show no folder to upload into.
    for (const QAbstractButton *view : std::initializer_list<const QAbstractButton *>{
             _ui->_myShareDisk_btn, _ui->_taShareDisk_btn, _ui->_outerLink_btn, _ui->_recycle_btn}) {
        if (view->isChecked())
            return false;
    }
    return true;
}

bool CircleDiskDialog::chatTakesDrops() const
{
    // A blocked composer refuses drops; without an open chat there is nowhere to send.
    return _ui->_chatViewWidget->acceptDrops() && _openSession.open;
}

bool CircleDiskDialog::dragEvent(QObject *watched, QEvent *event)
{
    const bool onList = watched == _ui->_resourceView_stackedWidget;
    const bool onChat = watched == _ui->_chatViewWidget;
    if (!onList && !onChat)
        return false;
    if (event->type() == QEvent::DragLeave) {
        // Taken back: nothing is uploaded.
        delete _dragAnimLabel;
        _droppedUrls.clear();
        _dragOver = false;
        return true;
    }
    if (onList ? !fileListTakesDrops() : !chatTakesDrops())
        return false;

    switch (event->type()) {
    case QEvent::DragEnter: {
        auto *enter = static_cast<QDragEnterEvent *>(event);
        _droppedUrls = localUrls(enter->mimeData());
        _dragOver = !_droppedUrls.isEmpty();
        if (!_dragOver)
            return false;
        enter->setDropAction(Qt::CopyAction);
        enter->accept();
        return true;
    }
    case QEvent::DragMove: {
        auto *move = static_cast<QDragMoveEvent *>(event);
        if (!_dragOver)
            return false;
        onList ? trackDiskDrag(move->pos()) : trackChatDrag(move->pos());
        move->setDropAction(Qt::CopyAction);
        move->accept();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (!_dragOver || _droppedUrls.isEmpty())
            return false;
        // The ghost starts its flight where the files were let go.
        onList ? trackDiskDrag(drop->pos()) : trackChatDrag(drop->pos());
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        if (onList)
            startDropTimer(_listDropTimer, &CircleDiskDialog::startToUpload);
        else
            startDropTimer(_chatDropTimer, &CircleDiskDialog::startToUploadFromIM);
        return true;
    }
    default:
        return false;
    }
}

void CircleDiskDialog::startDropTimer(QTimer *&timer, void (CircleDiskDialog::*upload)())
{
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, upload);
    }
    timer->start(kDropStartMs);
}
