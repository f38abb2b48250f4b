// The chat page's composer: sending the typed text with its emoticons, the send key, the emoticon
// panel and screenshots sent into the open chat.

#include "CircleDiskDialog.h"

#include "AppPaths.h"
#include "ChatComposerEdit.h"
#include "ChatPageRules.h"
#include "ExpressionItemDelegate.h"
#include "ExpressionModel.h"
#include "FileTransferTaskQueue.h"
#include "HistoryTableView.h"
#include "ItemDataRoles.h"
#include "NewMsgPushButton.h"
#include "SessionModel.h"
#include "SessionTableView.h"
#include "ui_CloudDiskWidget.h"
#include "UserManager.h"
#include "WindowRegistry.h"

#include <QAction>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QTableView>
#include <QToolTip>

namespace {

// The two tool tips of the send button. selectEnterMethod and selectCtrlEnterMethod set them
// together with the stored setting, so the text has to keep matching the key that sends.
const QString kEnterSendsTip = QStringLiteral("按enter键发送消息,按Ctrl+Enter键换行");
const QString kCtrlEnterSendsTip = QStringLiteral("按ctrl+enter键发送消息,按Enter键换行");

constexpr int kEmoticonWidth = 36;
constexpr int kEmoticonHeight = 32;

QString sendMethodMenuStyle()
{
    return QStringLiteral(
        "QMenu { background-color: #ffffff;min-width:154px;border: 1px solid #2673c5;font:12px;color:#838383; }"
        "QMenu::item { height: 20px; padding: 3px 3px 3px 18px; margin-left: 1px; margin-right: 0px; }"
        "QMenu::item:enabled { color: #305c86; }"
        "QMenu::item:enabled:selected { color: #ffffff; background-color: #2673c5; border: 1px solid transparent;"
        " margin-top: 1px; margin-bottom: 1px; }");
}

} // namespace

// Takes a global position, as QToolTip does; callers map their own point first. The text is kept
// in _lastChatTip before it is shown. An empty text hides a tip that is showing.
void CircleDiskDialog::showChatTip(const QPoint &globalPos, const QString &text)
{
    _lastChatTip = text;
    QToolTip::showText(globalPos, text);
}

// --- Sending the composed text ---

QString CircleDiskDialog::composedText()
{
    const HistoryTableView *emoticons = _ui->_histroyTableView;
    // A paste still going in is part of what was typed.
    _ui->_contentTextBrowser->finishInsertion();
    // Emoticons sit in the document as images, which plain text would lose. The callback turns an
    // image path into its code, with the history table serving as the lookup.
    return gAppChatComposerText(*_ui->_contentTextBrowser->document(), [emoticons](const QString &path) {
        return emoticons->expressionCode(path);
    });
}

void CircleDiskDialog::sendMessage()
{
    Ui::CloudDiskWidget *ui = _ui.get();
    if (!_sessionModel || !_openSession.open)
        return;
    // The text is read before the box is cleared, and reading it also completes a pending paste.
    // An empty result shows a tip and leaves the box as it is.
    const QString text = composedText();
    if (text.isEmpty()) {
        showChatTip(ui->_sendMessageBtn->mapToGlobal(QPoint(0, 9)), QStringLiteral("不能发送空信息"));
        return;
    }
    // The box is emptied before the model gets the text. If a refusal were told during the send,
    // restoreRefusedMessage would find an empty box to fill; clearing afterwards would wipe the
    // returned text.
    ui->_contentTextBrowser->clear();
    ui->_contentTextBrowser->setFocus();
    // The two empty lists are the files and folders, which sendSelectedItems fills instead of the
    // text. The closing 3 is the kind it also passes for a chat that is no discussion.
    _sessionModel->sendMessage(text, QVariantList(), QVariantList(), _openSession.isDiscussion, 3);
    if (_newMsgButton)
        _newMsgButton->hide();
    ui->_chatTableView->scrollToBottom();
    reLoadRecentSession(false);
}

void CircleDiskDialog::restoreRefusedMessage(const QString &content)
{
    // Only an empty box takes the text back. Merged into a draft, it would be neither the text
    // its mark sends nor one the box's send could match with the failed row: it would go out
    // twice. With a draft in the box, the failed row's mark is the way to send it again.
    if (!composedText().isEmpty())
        return;
    ChatComposerEdit *composer = _ui->_contentTextBrowser;
    composer->insertMessageText(content);
    composer->setFocus();
}

// The comparison needs an exact match: composedText() has to give back the very string that
// insertMessageText() put in. One changed character makes the content a draft of the user's, and
// it stays.
void CircleDiskDialog::takeResentTextOut(const QString &content)
{
    // The refused text the box got back goes now through the failed message's mark; should that
    // be refused again, it comes back.
    if (composedText() == content)
        _ui->_contentTextBrowser->clear();
}

// --- The send key ---

void CircleDiskDialog::sendMethod()
{
    QMenu *menu = renewMenu(_sendMethodMenu);
    const QIcon checked(QStringLiteral(":/images/login/choose_company.png"));
    // 1 means that Enter sends; any other value marks the Ctrl+Enter entry. The setting is read at
    // each opening, so the check icon shows the current choice.
    const bool enterSends = UserManager::sharedInstance()->sendMsgShortcut() == 1;
    QAction *enter = addMenuEntry(menu, QStringLiteral("按enter键发送消息"), &CircleDiskDialog::selectEnterMethod);
    QAction *ctrlEnter =
        addMenuEntry(menu, QStringLiteral("按ctrl+enter键发送消息"), &CircleDiskDialog::selectCtrlEnterMethod);
    (enterSends ? enter : ctrlEnter)->setIcon(checked);
    menu->setStyleSheet(sendMethodMenuStyle());
    popUpUnder(menu, _ui->_sendMessageBtn_menu, 0);
}

void CircleDiskDialog::selectEnterMethod()
{
    UserManager::sharedInstance()->setSendMsgShortcut(1);
    _ui->_sendMessageBtn->setToolTip(kEnterSendsTip);
}

void CircleDiskDialog::selectCtrlEnterMethod()
{
    UserManager::sharedInstance()->setSendMsgShortcut(0);
    _ui->_sendMessageBtn->setToolTip(kCtrlEnterSendsTip);
}

// --- Emoticons ---

void CircleDiskDialog::showSelectExpressionDlg()
{
    // The panel is built anew at each opening. selectExpression merely hides it, so the previous
    // one is deleted here; on the first opening the pointer is null and the delete does nothing.
    delete _expressionView;
    auto *view = new QTableView(this);
    _expressionView = view;
    view->setShowGrid(true);
    view->setMouseTracking(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setStyleSheet(QStringLiteral("QTableView {border:1px solid #8fc0dd;padding:px;}"));
    view->horizontalHeader()->hide();
    view->verticalHeader()->hide();
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(view, &QAbstractItemView::clicked, this, &CircleDiskDialog::selectExpression);
    // Model and delegate are made together on the first opening, so testing the model covers both.
    // The dialog owns them and a view does not take ownership of either, so they outlive the
    // deleted panels and the expressions are loaded once.
    if (!_expressionModel) {
        _expressionDelegate = new ExpressionItemDelegate(this);
        connect(_expressionDelegate, &ExpressionItemDelegate::showItemToolTip, this,
                &CircleDiskDialog::showItemToolTipSlot);
        _expressionModel = new ExpressionModel(this);
        _expressionModel->loadExpressions();
    }
    view->setItemDelegate(_expressionDelegate);
    view->setModel(_expressionModel);
    const int columns = _expressionModel->columnCount();
    const int rows = _expressionModel->rowCount();
    // The sizes are set after setModel(), because the headers have no sections to resize before
    // that.
    for (int column = 0; column < columns; ++column)
        view->setColumnWidth(column, kEmoticonWidth);
    for (int row = 0; row < rows; ++row)
        view->setRowHeight(row, kEmoticonHeight);
    // Two pixels are added for the one-pixel border on both sides. With 10 columns and 6 rows the
    // panel is 362 by 194, which shows the whole grid, so the scroll bars can stay off.
    view->setFixedSize(columns * kEmoticonWidth + 2, rows * kEmoticonHeight + 2);
    QPushButton *button = _ui->_selectExpressionBtn;
    const QPoint anchor = mapFromGlobal(button->mapToGlobal(button->pos()));
    // The panel opens upwards. With 6 rows its top lies 204 pixels above the anchor and it is 194
    // high, which leaves a gap of 10.
    view->move(anchor.x() - 16, anchor.y() - (rows * kEmoticonHeight + 12));
    view->show();
    view->raise();
}

void CircleDiskDialog::selectExpression(const QModelIndex &index)
{
    // A cell without a code inserts nothing and leaves the panel open.
    if (!_expressionView || !_expressionModel || index.data(ItemDataRole::ExpressionCode).toString().isEmpty())
        return;
    QTextEdit *composer = _ui->_contentTextBrowser;
    // textCursor() returns a copy, but its edits act on the shared document, so the emoticon takes
    // the place of the selected text.
    composer->textCursor().removeSelectedText();
    // The image source must be a path that expressionCode() knows, since composedText() turns it
    // back into the code when the message is sent.
    composer->insertHtml(QStringLiteral("<img src=\"%1\"/>").arg(_expressionModel->imagePath(index)));
    composer->setFocus();
    _ui->_selectExpressionBtn->setChecked(false);
    _expressionView->hide();
}

void CircleDiskDialog::showItemToolTipSlot(const QModelIndex &index, const QRect &rect)
{
    if (!_expressionView)
        return;
    // The rectangle is in viewport coordinates, so the viewport does the mapping; the tip appears
    // at the centre of the cell.
    showChatTip(_expressionView->viewport()->mapToGlobal(rect.center()),
                index.data(ItemDataRole::ExpressionCode).toString());
}

// --- Screenshots ---

void CircleDiskDialog::showScreenShotDlg()
{
    _screenShotWidget = WindowRegistry::create(QStringLiteral("ScreenShotWidget"), QVariantMap());
    // Without a screen to grab there is no tool.
    if (!_screenShotWidget)
        return;
    // The window is created by name and its class is not included here, hence the string-based
    // connection. It is checked at run time: renaming the signal or the slot still compiles but
    // cuts the capture off.
    connect(_screenShotWidget.get(), SIGNAL(captureScreenSignal(QPixmap)), this, SLOT(captureScreenSlot(QPixmap)));
    _screenShotWidget->showFullScreen();
}

QString CircleDiskDialog::screenshotFolder() const
{
    return gAppDataDir() + QStringLiteral("/capturescreen");
}

void CircleDiskDialog::captureScreenSlot(const QPixmap &pixmap)
{
    if (!_openSession.open || pixmap.isNull())
        return;
    // The queue is looked up before a file is written, so without one no picture is left on the
    // disk.
    FileTransferTaskQueue *queue = sessionQueue();
    if (!queue)
        return;
    // Every capture keeps a file of its own until its upload is over: the folder is never
    // emptied, and two captures in one second get two names.
    const QString folder = screenshotFolder();
    if (!QDir().mkpath(folder)) {
        qWarning().noquote() << "the screenshot folder cannot be made:" << folder;
        return;
    }
    const qint64 seconds = QDateTime::currentSecsSinceEpoch();
    QString path;
    // The empty path makes the first pass build a name. For second 100 it is 100-0.jpg; if that
    // file exists, the next pass tries 100-1.jpg, and so on until a name is free.
    for (int n = 0; path.isEmpty() || QFileInfo::exists(path) || _screenshotFiles.contains(path); ++n)
        path = QStringLiteral("%1/%2-%3.jpg").arg(folder, QString::number(seconds), QString::number(n));
    if (!pixmap.save(path, "JPG")) {
        qWarning().noquote() << "the screenshot was not saved:" << path;
        return;
    }
    // The queue and _screenshotFiles get the same native form, because chatUploadStateChanged
    // looks up the task's path in that set.
    const QString nativePath = QDir::toNativeSeparators(path);
    const QString tag = startChatUploadBatch(seconds);
    const QString circle = gAppChatUploadCircle(_openSession.map);
    // A refused upload never enters _screenshotFiles, so chatUploadStateChanged would not remove
    // its file; it is deleted here.
    if (!queue->uploadFileToChat(circle, nativePath, tag, _openSession.id)) {
        QFile::remove(path);
        return;
    }
    _screenshotFiles.insert(nativePath);
    reLoadRecentSession(false);
}

void CircleDiskDialog::takeHotKeyCapture(const QPixmap &pixmap)
{
    // captureScreenSlot checks only that a chat is open. The hot key also works while the window
    // is hidden or on another page, and a capture must not go into a chat the user does not see.
    if (!isVisible() || isMinimized() || !chatPageShown() || !_openSession.open) {
        qInfo() << "the chat page shows no open chat: the screen capture stays on the clipboard";
        return;
    }
    captureScreenSlot(pixmap);
}

void CircleDiskDialog::resizeRowsToContents()
{
    // Heights come first, as the scroll position depends on them.
    _ui->_chatTableView->resizeRowsToContents();
    _ui->_chatTableView->scrollChatTableView();
}
