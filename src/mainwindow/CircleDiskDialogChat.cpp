// The chat page's session lists, the opening of a session from each of them and from the tray,
// the recording of the open session as the newest recent one, and the messages pushed to the user.

#include "CircleDiskDialog.h"

#include "ChatComposerEdit.h"
#include "AppPaths.h"
#include "CardDialog.h"
#include "ChatPageRules.h"
#include "ChatUpLoadDlg.h"
#include "CreateDiscussionDialog.h"
#include "DialogAutoAnswer.h"
#include "DiscussionModel.h"
#include "DiscussionTableView.h"
#include "HasNewMsgToolButton.h"
#include "ItemDataRoles.h"
#include "NewMsgPushButton.h"
#include "ORGTreeModel.h"
#include "RecentFileListView.h"
#include "RecentFileModel.h"
#include "RecentSessionModel.h"
#include "SessionModel.h"
#include "SessionTableView.h"
#include "TitleBar.h"
#include "TitleBarForm.h"
#include "ui_CloudDiskWidget.h"
#include "UserDatabase.h"
#include "UserManager.h"
#include "WindowAlert.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolTip>

namespace {

// The leading dot makes the selector match plain QWidget objects only, so buttons and other
// subclasses inside a tab frame get no border. A selected frame has no bottom line and the others
// have one of a pixel.
const QString kTabSelected = QStringLiteral(".QWidget {border-bottom: 0px solid #c3dae9;}");
const QString kTabOther = QStringLiteral(".QWidget {border-bottom: 1px solid #c3dae9;}");
const QString kSelfChatTip = QStringLiteral("自己不能给自己发送消息");
const QString kClosedDiscussionTip = QStringLiteral("该讨论组已被禁止发送消息");

// The tray and a new discussion wait this long between looks at a list still loading.
constexpr int kSessionRetryMs = 100;
// Half a blink of the title bar's chat button: 500 ms lit and 500 ms dark make one full blink a
// second.
constexpr int kChatFlashMs = 500;
// The new-message strip: its height and how far above the view's bottom it sits.
constexpr int kStripHeight = 25;
// One less than the strip's height, because QRect::bottomLeft() lies on the last pixel row inside
// the rectangle. In a view 400 high the bottom is 399, the strip starts at 399 - 24 = 375 and its
// 25 rows end exactly on 399.
constexpr int kStripLift = 24;

// A missing key gives an empty string, not an error, so callers can read optional fields without
// testing for them first.
QString textOf(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

// The session area's chat, recent-files and history tabs: a chat with oneself has none of them.
void setSessionTabsEnabled(Ui::CloudDiskWidget *ui, bool enabled)
{
    for (QWidget *tab : std::initializer_list<QWidget *>{ui->_chatWidget, ui->_recentFileWidget, ui->_historyRecordWidget})
        tab->setEnabled(enabled);
}

// Unsigned 32-bit seconds since the epoch, the form passed to the functions that build a
// recent-session record; the value would wrap in 2106.
quint32 nowSeconds()
{
    return static_cast<quint32>(QDateTime::currentSecsSinceEpoch());
}

} // namespace

// --- Set-up ---

void CircleDiskDialog::initChatPage()
{
    Ui::CloudDiskWidget *ui = _ui.get();
    UserManager *user = UserManager::sharedInstance();
    ui->_screenShotBtn->setToolTip(gAppScreenShotToolTip(user->captureScreenHotkey()));
    if (user->sendMsgShortcut() == 1)
        ui->_sendMessageBtn->setToolTip(QStringLiteral("按enter键发送消息,按Ctrl+Enter键换行"));
    else
        ui->_sendMessageBtn->setToolTip(QStringLiteral("按ctrl+enter键发送消息,按Enter键换行"));

    _cardDialog = new CardDialog(this);
    _cardDialog->setObjectName(QStringLiteral("CardDialogWidget"));
    _cardDialog->hide();
    _chatUploadDialog = new ChatUpLoadDlg(this);
    _chatUploadDialog->hide();

    // Single-shot, so a start of the timer leads to at most one call of sendMessage, the same slot
    // that the send button uses.
    _sendMessageTimer = new QTimer(this);
    _sendMessageTimer->setSingleShot(true);

    _recentSessionModel = new RecentSessionModel(this);
    ui->_recentSessionListView->setModel(_recentSessionModel);
    // Page 1 stays up until a session is opened; chatsBtnClicked then switches this widget to page
    // 0.
    ui->_chatStackedWidget->setCurrentIndex(1);
    // With no session open the tabs have nothing to act on. chatsBtnClicked, which openSession
    // calls, enables all four again.
    for (QWidget *tab : std::initializer_list<QWidget *>{ui->_chatWidget, ui->_recentFileWidget, ui->_historyRecordWidget, ui->_discussMemberWidget})
        tab->setEnabled(false);
    sessionBtnClicked();
    _recentSessionModel->refreshSenderPhotos(0);
    // discussBtnClicked holds the same creation code behind the same test, so only the first of
    // the two to run builds the model. Having it from the start lets updateRecentSession compare
    // pushed discussions with the list before the user has visited that tab.
    if (!_discussionModel) {
        _discussionModel = new DiscussionModel(DiscussionModel::ListMode, this);
        ui->_discussTableView->setModel(_discussionModel);
        _discussionModel->loadDiscussions(0);
    }
    // The view then asks for the height of each row instead of applying the first row's height to
    // all of them.
    ui->_contectorTreeView->setUniformRowHeights(false);

    // Typed text is sent as plain text; emoticons are the only pictures.
    ui->_contentTextBrowser->setReadOnly(false);
    // A click on a link must not make the browser load its target in place of the text being
    // typed.
    ui->_contentTextBrowser->setOpenLinks(false);

    // Must follow the creation of the send timer and the upload dialog: connecting from a null
    // sender only prints a warning and leaves the signal without a receiver.
    connectChatPage();

    // The search page, the history, the members page and the renaming of a discussion come
    // later; until then their controls do nothing and look it.
    for (QWidget *notYetWired : std::initializer_list<QWidget *>{ui->_searchEdit, ui->_searchContectBtn,
                                                                  ui->_historyRecordBtn, ui->_discussMemberBtn})
        notYetWired->setEnabled(false);
    // These calls come after the loop, so a control that one of them enables stays enabled.
    initChatSearch();
    initChatMembers();
    initChatHistory();
}

// Meant to run once, from initChatPage: a second run would double the connections, and one click
// would then call its slot twice. The message model's signals are not here because that model is
// first built in createSessionModel.
void CircleDiskDialog::connectChatPage()
{
    Ui::CloudDiskWidget *ui = _ui.get();
    connect(_sendMessageTimer, &QTimer::timeout, this, &CircleDiskDialog::sendMessage);
    connect(ui->_upLoadQueueBtn, &IMUpLoadButton::uploadFileFromChat, this, &CircleDiskDialog::uploadFileFromChatSlot);
    connect(_chatUploadDialog, &ChatUpLoadDlg::uploadFileFinishFromIM, this,
            &CircleDiskDialog::uploadFileFinishFromIMSlot);
    connect(_chatUploadDialog, &ChatUpLoadDlg::uploadEnded, this, &CircleDiskDialog::chatUploadEnded);
    connect(_chatUploadDialog, &ChatUpLoadDlg::failuresChanged, this, &CircleDiskDialog::showChatUploadFailures);
    // Hovering shows the list as well; a press is what a failure on the line invites.
    connect(ui->_upLoadQueueBtn, &QPushButton::clicked, this, &CircleDiskDialog::showChatUploadPopup);

    connect(ui->_session_btn, &QPushButton::clicked, this, &CircleDiskDialog::sessionBtnClicked);
    connect(ui->_contector_btn, &QPushButton::clicked, this, &CircleDiskDialog::contectorBtnClicked);
    connect(ui->_discussGroup_btn, &QPushButton::clicked, this, &CircleDiskDialog::discussBtnClicked);
    connect(ui->_chatBtn, &QPushButton::clicked, this, &CircleDiskDialog::chatsBtnClicked);
    connect(ui->_recentFileBtn, &QPushButton::clicked, this, &CircleDiskDialog::recentFileBtnClicked);

    // The pressed signal fires when the mouse button goes down, so a session opens without waiting
    // for the release.
    connect(ui->_recentSessionListView, &QAbstractItemView::pressed, this, &CircleDiskDialog::recentSessionClicked);
    connect(ui->_contectorTreeView, &QAbstractItemView::pressed, this, &CircleDiskDialog::contectorClicked);
    connect(ui->_searchContectorView, &QAbstractItemView::pressed, this, &CircleDiskDialog::searchViewClicked);
    connect(ui->_discussTableView, &DiscussionTableView::itemClicked, this, &CircleDiskDialog::discussViewClicked);
    connect(ui->_searchDiscussionView, &QAbstractItemView::pressed, this, &CircleDiskDialog::searchDisucssionClicked);

    connect(ui->_chatTableView, &SessionTableView::showMoreSessionMsg, this, &CircleDiskDialog::slotShowMoreSessionMsg);
    connect(ui->_chatTableView, &SessionTableView::previewFileFromIM, this, &CircleDiskDialog::filePreviewFromIMSlot);
    connect(ui->_recentFileListView, &RecentFileListView::previewFileFromIM, this,
            &CircleDiskDialog::filePreviewFromIMSlot);
    connect(ui->_histroyTableView, &HistoryTableView::previewFileFromIM, this,
            &CircleDiskDialog::filePreviewFromIMSlot);

    connect(ui->_sendMessageBtn, &QPushButton::clicked, this, &CircleDiskDialog::sendMessage);
    connect(ui->_sendMessageBtn_menu, &QPushButton::clicked, this, &CircleDiskDialog::sendMethod);
    connect(ui->_selectExpressionBtn, &QPushButton::clicked, this, &CircleDiskDialog::showSelectExpressionDlg);
    connect(ui->_screenShotBtn, &QPushButton::clicked, this, &CircleDiskDialog::showScreenShotDlg);
    connect(ui->_selectCloudFileBtn, &QPushButton::clicked, this, &CircleDiskDialog::selectLocalFile);
    connect(ui->_uploadMenuBtn, &QPushButton::clicked, this, &CircleDiskDialog::showSelectMenu);

    // The sender is the shared user manager, not a child of this window. Naming this window as
    // receiver makes Qt drop the connection when the window is destroyed.
    connect(UserManager::sharedInstance(), &UserManager::privateMsgComing, this,
            &CircleDiskDialog::updateRecentSession);
}

// --- The left list's tabs ---

void CircleDiskDialog::showChatTab(QWidget *tabFrame, QAbstractButton *button, int page)
{
    Ui::CloudDiskWidget *ui = _ui.get();
    // The page numbers are fixed by the three callers: 0 for recent sessions, 1 for contacts, 2
    // for discussions.
    ui->_contect_stackedWidget->setCurrentIndex(page);
    const struct
    {
        QWidget *frame;
        QAbstractButton *button;
    } tabs[] = {{ui->_sessionWidget, ui->_session_btn},
                {ui->_contectWidget, ui->_contector_btn},
                {ui->_dicussWidget, ui->_discussGroup_btn}};
    for (const auto &tab : tabs) {
        tab.frame->setStyleSheet(tab.frame == tabFrame ? kTabSelected : kTabOther);
        // setChecked does not emit clicked, so correcting the buttons here cannot call the tab
        // slots again.
        tab.button->setChecked(tab.button == button);
    }
}

void CircleDiskDialog::sessionBtnClicked()
{
    showChatTab(_ui->_sessionWidget, _ui->_session_btn, 0);
}

void CircleDiskDialog::contectorBtnClicked()
{
    showChatTab(_ui->_contectWidget, _ui->_contector_btn, 1);
    // The contact tree is built on the first visit to its tab; later visits keep the same model,
    // and with it the branches the user has expanded.
    if (!_contactModel) {
        _contactModel = new ORGTreeModel(this, false, true);
        _ui->_contectorTreeView->setModel(_contactModel);
    }
}

void CircleDiskDialog::discussBtnClicked()
{
    showChatTab(_ui->_dicussWidget, _ui->_discussGroup_btn, 2);
    if (!_discussionModel) {
        _discussionModel = new DiscussionModel(DiscussionModel::ListMode, this);
        _ui->_discussTableView->setModel(_discussionModel);
        _discussionModel->loadDiscussions(0);
    }
}

// --- Opening a session ---

void CircleDiskDialog::takeOpenSession(const QModelIndex &index, bool isDiscussion)
{
    // Id and map are copied beside the index because a list reload can remove the row or leave
    // another session in its place. With an invalid index the id and the map come out empty and
    // open is false, which the other methods test before they use the session.
    _currentSessionIndex = index;
    _openSession.open = index.isValid();
    _openSession.id = index.data(ItemDataRole::RowId).toString();
    _openSession.map = index.data(ItemDataRole::RowMap).toMap();
    _openSession.isDiscussion = isDiscussion;
}

QModelIndex CircleDiskDialog::openSessionIndex()
{
    // Three sources are tried in turn: the remembered index if it still shows the open session's
    // id, then a row of the recent list with that id, then a private row built from the copy. The
    // id is compared because an index can stay valid while its row has come to show another
    // session.
    if (_currentSessionIndex.isValid() && _currentSessionIndex.data(ItemDataRole::RowId).toString() == _openSession.id)
        return _currentSessionIndex;
    if (_recentSessionModel) {
        const int row = rowOfSession(_recentSessionModel, _openSession.id);
        if (row >= 0)
            return _recentSessionModel->index(row, 0);
    }
    // A row of our own that holds the copy, so that no class is handed another session's row.
    if (!_openSessionRow)
        _openSessionRow = new QStandardItemModel(this);
    // Drops the row of an earlier call, so the private model holds just the present session and
    // row 0 is the right one to return. An index handed out earlier into this model is no longer
    // valid afterwards.
    _openSessionRow->clear();
    auto *item = new QStandardItem(textOf(_openSession.map, "name"));
    // The same roles as in the session lists, so a receiver can read this row just as it reads one
    // of theirs.
    item->setData(_openSession.id, ItemDataRole::RowId);
    item->setData(_openSession.map, ItemDataRole::RowMap);
    _openSessionRow->appendRow(item);
    return _openSessionRow->index(0, 0);
}

// Returns the first row with this id, or -1 if there is none. A null model also gives -1, so
// callers may pass a model that has not been created yet.
int CircleDiskDialog::rowOfSession(const QAbstractItemModel *model, const QString &sessionId) const
{
    // Without the test for an empty id, a row that has no id would match, since its missing value
    // also reads as an empty string.
    if (!model || sessionId.isEmpty())
        return -1;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data(ItemDataRole::RowId).toString() == sessionId)
            return row;
    }
    return -1;
}

void CircleDiskDialog::openSession(const QModelIndex &index, const SessionOpening &opening)
{
    Ui::CloudDiskWidget *ui = _ui.get();
    // Has to come first: chatsBtnClicked below compares the new id with the blocked one to decide
    // whether the composer is usable, and the loading calls read the copied id and map.
    takeOpenSession(index, opening.isDiscussion);
    // A session from another list leaves no current row in the recent list. initSessionData looks
    // at that row later, and a leftover one would lose the unread count of a different chat.
    if (!opening.fromRecentList && _recentSessionModel) {
        _recentSessionModel->setCurrentSessionId(QString());
        _recentSessionModel->setCurrentRow(-1);
        ui->_recentSessionListView->clearSelection();
    }
    // Creates the message model on the first opening, before it is used below, and on every
    // opening empties the recent-files list of the previous chat.
    createSessionModel();
    chatsBtnClicked();
    // The overlay is taken down by the slots for a finished and for a failed load of the message
    // model.
    if (opening.showLoadingOverlay)
        showLoadingAtCentreOf(ui->_sessioncStackedWidget);
    ui->_userNameLineEdit->setText(opening.name);
    _discussionName = ui->_userNameLineEdit->text().trimmed();
    _sessionModel->setSessionMap(_openSession.map);
    _sessionModel->setSessionInfo(UserManager::sharedInstance()->currentCompany());
    ui->_chatTableView->setModel(_sessionModel);
    ui->_chatTableView->resetSession();
    // The strip announced a message of the chat shown before.
    delete _newMsgButton;
    ui->_discussMemberWidget->setVisible(opening.isDiscussion);
    // The third argument is false for a fresh opening; slotShowMoreSessionMsg passes true to
    // extend what is already shown.
    _sessionModel->loadMessages(_openSession.id, _openSession.map.value(QStringLiteral("type")).toInt(), false,
                                opening.isDiscussion, opening.unread);
    if (opening.initSession)
        initSessionData();
}

void CircleDiskDialog::recentSessionClicked(const QModelIndex &index)
{
    // Read before openSession, which clears the row's unread number by way of initSessionData. A
    // row with 3 unread still hands 3 to the message load.
    const QVariantMap map = index.data(ItemDataRole::RowMap).toMap();
    const bool discussion = RecentSessionModel::isDiscussion(map);
    SessionOpening opening;
    opening.name = textOf(map, "name");
    opening.unread = map.value(QStringLiteral("unread_num")).toInt();
    opening.isDiscussion = discussion;
    // Keeps the recent list's current row, which initSessionData needs to find the row whose
    // unread number it clears.
    opening.fromRecentList = true;
    openSession(index, opening);
    if (discussion)
        showDiscussionButtons(map, false);
}

void CircleDiskDialog::contectorClicked(const QModelIndex &index)
{
    // The organisation's, the departments' and the frequent contacts' nodes are no chats.
    if (!index.isValid() || index.data(ItemDataRole::RowMap).toMap().contains(QStringLiteral("circle_id")))
        return;
    SessionOpening opening;
    opening.name = index.data(Qt::DisplayRole).toString();
    openSession(index, opening);
    // This test must follow openSession, because chatsBtnClicked inside it enables the tabs and
    // may unblock the composer. The chat with oneself does open, but with sending and its tabs
    // switched off.
    if (_openSession.id == gAppCurrentUserId()) {
        setComposerBlocked(_openSession.id, kSelfChatTip);
        setSessionTabsEnabled(_ui.get(), false);
    } else {
        // Forgetting the blocked id as well matters: while it stayed equal to the open id,
        // chatsBtnClicked would not enable the composer.
        _blockedSessionId.clear();
        unblockComposer();
    }
}

void CircleDiskDialog::discussViewClicked(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    // Row 0 is not a discussion but the entry that creates one, so real discussions start at row
    // 1. openCreateDiscuss relies on the same layout.
    if (index.row() == 0) {
        BaseDialog::closeDialog(QStringLiteral("CreateDiscussionDialog"));
        // On the heap: the window, its parent, may go while it runs.
        QPointer<CreateDiscussionDialog> dialog = new CreateDiscussionDialog(this);
        connect(dialog, &CreateDiscussionDialog::createDiscussSuccess, this, &CircleDiskDialog::createDiscussOk);
        DialogAutoAnswer::exec(dialog);
        // If the parent has already destroyed the dialog, the QPointer is null and this delete
        // does nothing.
        delete dialog;
        return;
    }
    const QVariantMap map = index.data(ItemDataRole::RowMap).toMap();
    SessionOpening opening;
    opening.name = textOf(map, "name");
    opening.isDiscussion = true;
    openSession(index, opening);
    showDiscussionButtons(map, false);
}

void CircleDiskDialog::searchViewClicked(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    SessionOpening opening;
    opening.name = index.data(Qt::DisplayRole).toString();
    openSession(index, opening);
}

void CircleDiskDialog::searchDisucssionClicked(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    SessionOpening opening;
    opening.name = index.data(Qt::DisplayRole).toString();
    // Set by hand because this result list holds discussions only; recentSessionClicked has to
    // work it out from the row's map.
    opening.isDiscussion = true;
    openSession(index, opening);
}

void CircleDiskDialog::openNewDiscussion(const QString &sessionId)
{
    showLoadingAtCentreOf(_ui->_sessioncStackedWidget);
    QModelIndex index;
    const int row = rowOfSession(_recentSessionModel, sessionId);
    if (row >= 0) {
        index = _recentSessionModel->index(row, 0);
        // The id is stored along with the row number, so that the delayed selection can find the
        // session again if a reload has moved it.
        _recentSessionModel->setCurrentSessionId(sessionId);
        _recentSessionModel->setCurrentRow(row);
        QTimer::singleShot(kSessionRetryMs, this, &CircleDiskDialog::delayOpenSession);
    }
    const QVariantMap map = index.data(ItemDataRole::RowMap).toMap();
    SessionOpening opening;
    opening.name = textOf(map, "name");
    opening.unread = map.value(QStringLiteral("unread_num")).toInt();
    opening.isDiscussion = RecentSessionModel::isDiscussion(map);
    opening.fromRecentList = true;
    // The overlay is already up.
    opening.showLoadingOverlay = false;
    openSession(index, opening);
}

void CircleDiskDialog::delayOpenSession()
{
    // Looks again every 100 ms until the list has settled: a load of 250 ms is noticed on the
    // third look, at about 300 ms. Only the selection is renewed then; the chat itself was opened
    // by openNewDiscussion.
    if (_recentSessionModel->isLoading()) {
        QTimer::singleShot(kSessionRetryMs, this, &CircleDiskDialog::delayOpenSession);
        return;
    }
    selectCurrentRecentRow();
}

int CircleDiskDialog::selectCurrentRecentRow()
{
    // The row number may be stale after a reload: the session's id finds its row.
    const int row = rowOfSession(_recentSessionModel, _recentSessionModel->currentSessionId());
    // Stored even when it is -1, so a session that has left the list leaves no current row behind.
    _recentSessionModel->setCurrentRow(row);
    QItemSelectionModel *selection = _ui->_recentSessionListView->selectionModel();
    selection->clearSelection();
    if (row < 0)
        return row;
    const QModelIndex index = _recentSessionModel->index(row, 0);
    // Moving the selection from code does not emit the view's pressed signal, so the session is
    // not opened a second time.
    selection->setCurrentIndex(index, QItemSelectionModel::Select | QItemSelectionModel::Current);
    // The recent list's current session need not be the open one, for instance after an opening
    // from the contacts; the remembered index is renewed only when the ids agree.
    if (index.data(ItemDataRole::RowId).toString() == _openSession.id)
        _currentSessionIndex = index;
    return row;
}

void CircleDiskDialog::createDiscussOk()
{
    if (_discussionModel)
        _discussionModel->loadDiscussions(0);
    // The reload has only been started here. openCreateDiscuss keeps checking until it has ended,
    // and only then reads the list.
    QTimer::singleShot(kSessionRetryMs, this, &CircleDiskDialog::openCreateDiscuss);
}

void CircleDiskDialog::openCreateDiscuss()
{
    if (!_discussionModel)
        return;
    if (_discussionModel->isLoading()) {
        QTimer::singleShot(kSessionRetryMs, this, &CircleDiskDialog::openCreateDiscuss);
        return;
    }
    // The first discussion of the reloaded list is the one just made.
    const QModelIndex index = _discussionModel->index(1, 0);
    // Row 1 is absent when the list holds nothing but the entry for creating a discussion.
    if (!index.isValid())
        return;
    _ui->_discussTableView->selectDiscussion(index);
    const QVariantMap map = index.data(ItemDataRole::RowMap).toMap();
    SessionOpening opening;
    opening.name = textOf(map, "name");
    opening.isDiscussion = true;
    opening.showLoadingOverlay = false;
    opening.initSession = false;
    openSession(index, opening);
    // With true, the quit button keeps its present visibility; its text and the two owner buttons
    // are still updated.
    showDiscussionButtons(map, true);
}

void CircleDiskDialog::createSessionModel()
{
    // One message model serves all sessions and is refilled on each opening, so its signals are
    // connected only here, once.
    if (!_sessionModel) {
        _sessionModel = new SessionModel(this);
        connect(_sessionModel, &SessionModel::saveFileToCloudDiskReturn, _ui->_chatTableView,
                &SessionTableView::saveFileToCloudDiskReturnSlot);
        connect(_sessionModel, &AbstractHTTPRequestItemModel::modelDidFinishLoad, this,
                &CircleDiskDialog::sessionmModelDidFinishLoad);
        // A failed load needs its own connection, otherwise the loading overlay would stay over
        // the chat after an error.
        connect(_sessionModel, &AbstractHTTPRequestItemModel::modelDidFailLoad, this,
                &CircleDiskDialog::sessionmModelDidFailLoad);
        connect(_sessionModel, &SessionModel::discussionIsClosed, this, &CircleDiskDialog::discussionIsClosedSlot);
        connect(_sessionModel, &SessionModel::typedMessageRefused, this, &CircleDiskDialog::restoreRefusedMessage);
        connect(_sessionModel, &SessionModel::typedMessageResent, this, &CircleDiskDialog::takeResentTextOut);
        connectMemberSignals();
    }
    if (_recentFileModel)
        _recentFileModel->clear();
}

void CircleDiskDialog::initSessionData()
{
    Ui::CloudDiskWidget *ui = _ui.get();
    const QString id = _openSession.id;
    // Emits a signal of the shared user manager on its behalf, so that whoever keeps tray entries
    // can drop those of the chat now being read.
    emit UserManager::sharedInstance()->removeTrayData(id);
    ui->_contentTextBrowser->clear();
    ui->_upLoadQueueBtn->setSessionKey(id);
    UserDatabase database;
    const FileTransferTaskList uploads = database.chatUploadTasks(id);
    // The name on the line was another chat's upload.
    _chatUploadLineName.clear();
    _chatUploadDialog->resetTasks(uploads);
    // The uploads listed count as started: a new one then shows "0/n + 1", never a negative
    // number done.
    ui->_upLoadQueueBtn->setUploadCount(uploads.size());
    ui->_upLoadQueueBtn->setVisible(!uploads.isEmpty());
    // The unread number is first set to 0 in the database. If that fails, the list keeps its
    // number too, so the two do not disagree.
    if (!database.updateSession(id, 0))
        return;
    const int row = _recentSessionModel->currentRow();
    // The row is -1 when the session came from another list, and it may lie past the end if the
    // list has become shorter since.
    if (row >= 0 && row < _recentSessionModel->rowCount())
        _recentSessionModel->clearUnread(row);
}

void CircleDiskDialog::showDiscussionButtons(const QVariantMap &session, bool ownerPartOnly)
{
    Ui::CloudDiskWidget *ui = _ui.get();
    const DiscussionButtons buttons = gAppDiscussionButtons(session, gAppCurrentUserId());
    if (!ownerPartOnly)
        ui->_quitDiscussBtn->setVisible(buttons.quitVisible);
    ui->_renameDiscussBtn->setVisible(buttons.renameVisible);
    ui->_changeMgrBtn->setVisible(buttons.changeManagerVisible);
    // This only ever switches the buttons on; when enable is false they keep whatever state they
    // had.
    if (buttons.enable) {
        for (QWidget *button : std::initializer_list<QWidget *>{ui->_renameDiscussBtn, ui->_changeMgrBtn, ui->_quitDiscussBtn})
            button->setEnabled(true);
    }
    ui->_quitDiscussBtn->setText(buttons.quitText);
}

// --- Recording the open session ---

void CircleDiskDialog::reLoadRecentSession(bool reloadOnly)
{
    // With reloadOnly the list is just read again and its selection restored. Otherwise the open
    // session is first stored with the present time and becomes the list's current one.
    if (!_recentSessionModel)
        return;
    if (!reloadOnly) {
        if (!_openSession.open)
            return;
        const RecentSessionRecord record = gAppRecentRecordFromSession(_openSession.map, nowSeconds());
        // A failed write is only logged; the list is still reloaded from what was stored before.
        if (!UserDatabase().addSessions(record))
            qWarning().noquote() << "the recent session was not stored:" << record.session_id;
        _recentSessionModel->reloadSessions();
        // Must precede selectCurrentRecentRow, which searches for the row by this id.
        _recentSessionModel->setCurrentSessionId(record.session_id);
    } else {
        _recentSessionModel->reloadSessions();
    }
    const int row = selectCurrentRecentRow();
    // The open chat now reads its newest recent row (it carries "update_time"), as long as it
    // is that session's.
    if (!reloadOnly && row >= 0) {
        const QModelIndex index = _recentSessionModel->index(row, 0);
        if (index.data(ItemDataRole::RowId).toString() == _openSession.id)
            _openSession.map = index.data(ItemDataRole::RowMap).toMap();
    }
}

// --- The session area's tabs ---

void CircleDiskDialog::selectSessionTab(QWidget *tabFrame)
{
    Ui::CloudDiskWidget *ui = _ui.get();
    const struct
    {
        QWidget *frame;
        QAbstractButton *button;
    } tabs[] = {{ui->_chatWidget, ui->_chatBtn},
                {ui->_recentFileWidget, ui->_recentFileBtn},
                {ui->_historyRecordWidget, ui->_historyRecordBtn},
                {ui->_discussMemberWidget, ui->_discussMemberBtn}};
    for (const auto &tab : tabs) {
        tab.frame->setStyleSheet(tab.frame == tabFrame ? kTabSelected : kTabOther);
        tab.button->setChecked(tab.frame == tabFrame);
    }
}

void CircleDiskDialog::chatsBtnClicked()
{
    Ui::CloudDiskWidget *ui = _ui.get();
    ui->_chatStackedWidget->setCurrentIndex(0);
    ui->_sessioncStackedWidget->setCurrentIndex(0);
    selectSessionTab(ui->_chatWidget);
    // Enables everything first; the chat with oneself is the exception and has its tabs switched
    // off again at the end.
    for (QWidget *tab : std::initializer_list<QWidget *>{ui->_chatWidget, ui->_recentFileWidget,
                                                          ui->_historyRecordWidget, ui->_discussMemberWidget})
        tab->setEnabled(true);
    ui->_chatTableView->resizeRowsToContents();
    // Rows are measured again after 50 ms, when the event loop has had time to lay out the view at
    // its final width.
    QTimer::singleShot(50, this, &CircleDiskDialog::resizeRowsToContents);
    // A block belongs to one session id. With discussion 7 blocked, opening 9 frees the composer,
    // while coming back to 7 leaves it blocked.
    if (_openSession.id != _blockedSessionId)
        unblockComposer();
    else if (!_openSession.isDiscussion && _blockedSessionId == gAppCurrentUserId())
        setSessionTabsEnabled(ui, false); // the chat with oneself, opened again from another list
}

void CircleDiskDialog::recentFileBtnClicked()
{
    Ui::CloudDiskWidget *ui = _ui.get();
    ui->_sessioncStackedWidget->setCurrentIndex(1);
    selectSessionTab(ui->_recentFileWidget);
    if (!_recentFileModel) {
        _recentFileModel = new RecentFileModel(this);
        ui->_recentFileListView->setModel(_recentFileModel);
        connect(_recentFileModel, &RecentFileModel::saveFileToCloudDiskReturn, ui->_recentFileListView,
                &RecentFileListView::saveFileToCloudDiskReturnSlot);
    }
    ui->_recentFileListView->clearActionWidgets();
    // Uses openSessionIndex instead of the remembered index, since the list may have been reloaded
    // since the session was opened.
    _recentFileModel->setSessionIndex(openSessionIndex());
    _recentFileModel->setFolderId(_openSession.id);
    _recentFileModel->loadAttachments(textOf(_openSession.map, "circle_id"), 0, _openSession.isDiscussion);
}

void CircleDiskDialog::sessionmModelDidFinishLoad(const AbstractHTTPRequestItemModelWP &)
{
    hideLoading();
}

void CircleDiskDialog::sessionmModelDidFailLoad(const AbstractHTTPRequestItemModelWP &, const HTTPErrorSP &)
{
    hideLoading();
}

// --- Blocked sending ---

void CircleDiskDialog::setComposerBlocked(const QString &sessionId, const QString &text)
{
    Ui::CloudDiskWidget *ui = _ui.get();
    // Remembered so that chatsBtnClicked does not lift the block when the user merely returns to
    // the chat tab.
    _blockedSessionId = sessionId;
    // The label is made once, as a child of the composer, and later blocks only change its text.
    // Its layout keeps it centred over the input area.
    if (!_sendBlockedLabel) {
        _sendBlockedLabel = new QLabel(ui->_contentTextBrowser);
        _sendBlockedLabel->setObjectName(QStringLiteral("_sendBlockedLabel"));
        _sendBlockedLabel->setStyleSheet(QStringLiteral("color:#ffb580;font: 12pt '微软雅黑';"));
        _sendBlockedLabel->setAlignment(Qt::AlignCenter);
        auto *layout = new QHBoxLayout(ui->_contentTextBrowser);
        layout->addWidget(_sendBlockedLabel);
    }
    _sendBlockedLabel->setText(text);
    _sendBlockedLabel->show();
    // Drops are refused separately because the chat view is not among the parts disabled below and
    // would otherwise still accept files.
    ui->_chatViewWidget->setAcceptDrops(false);
    for (QWidget *part : std::initializer_list<QWidget *>{ui->_chatSeperatWidget, ui->_sendMessageWidget, ui->_contentTextBrowser})
        part->setEnabled(false);
}

void CircleDiskDialog::unblockComposer()
{
    Ui::CloudDiskWidget *ui = _ui.get();
    // Also enables the chat, recent-files and history tabs, so a caller that wants them off must
    // disable them after this call. The remembered blocked id is left unchanged.
    ui->_chatViewWidget->setAcceptDrops(true);
    for (QWidget *part : std::initializer_list<QWidget *>{ui->_chatWidget, ui->_recentFileWidget, ui->_historyRecordWidget, ui->_chatSeperatWidget,
                          ui->_sendMessageWidget, ui->_contentTextBrowser})
        part->setEnabled(true);
    // The label does not exist until a session has been blocked for the first time.
    if (_sendBlockedLabel)
        _sendBlockedLabel->hide();
}

void CircleDiskDialog::discussionIsClosedSlot(bool closed, const QString &discussionId)
{
    if (!closed) {
        unblockComposer();
        return;
    }
    // A report for a discussion that is no longer open changes nothing.
    if (!_openSession.open || discussionId != _openSession.id)
        return;
    setComposerBlocked(discussionId, kClosedDiscussionTip);
}

// --- The message view ---

void CircleDiskDialog::slotShowMoreSessionMsg()
{
    // The view can ask for more before any session has been opened, when there is no model or no
    // id to load for.
    if (!_sessionModel || !_openSession.open)
        return;
    _sessionModel->loadMessages(_openSession.id, _openSession.map.value(QStringLiteral("type")).toUInt(), true,
                                _openSession.isDiscussion, 0);
}

void CircleDiskDialog::chatViewScrollToBottom()
{
    _ui->_chatTableView->scrollToBottom();
    if (_newMsgButton) {
        _newMsgButton->hide();
        delete _newMsgButton;
    }
}

bool CircleDiskDialog::chatPageShown() const
{
    // The title bar's checked button is the sole sign used here for which page is in front; the
    // alert, the tray and the flashing all depend on it.
    return _titleBar->ui->chatButton->isChecked();
}

// --- Messages pushed to the user ---

void CircleDiskDialog::updateRecentSession(const QVariantList &boxMessages)
{
    Ui::CloudDiskWidget *ui = _ui.get();
    const QVariantMap entry = gAppNewestBoxEntry(boxMessages);
    bool known = false;
    // An entry that cannot be turned into a record leaves known false, and the method ends before
    // it alerts, stores or reloads anything.
    RecentSessionRecord record = gAppRecentRecordFromBoxEntry(entry, nowSeconds(), &known);
    if (!known)
        return;
    const bool discussion = entry.value(QStringLiteral("type")).toInt() == 5;

    QVariantMap current = _openSession.open ? _openSession.map : QVariantMap();
    // The message belongs to the open chat if its session id equals either the open session's id
    // or the sender id in its map.
    const bool mine = _openSession.open
        && (record.session_id == textOf(current, "from_user_id") || record.session_id == _openSession.id);
    // All four conditions must hold: with the right chat open but the window minimised, the user
    // is still alerted.
    const bool seen = isActiveWindow() && !isMinimized() && chatPageShown() && mine;
    if (!seen)
        gAppAlertWindow(this);

    if (mine) {
        QScrollBar *bar = ui->_chatTableView->verticalScrollBar();
        // The strip is needed only when the user has scrolled up. At the bottom, or when all rows
        // fit and the range is empty, value equals maximum and no strip appears.
        if (bar->value() < bar->maximum()) {
            // An earlier strip is replaced, so several messages arriving in a row leave one strip
            // with the latest text.
            delete _newMsgButton;
            // A child of the view placed by hand, outside any layout: it takes the view's width at
            // this moment and does not follow a later resize.
            _newMsgButton = new NewMsgPushButton(ui->_chatTableView);
            const QRect area = ui->_chatTableView->rect();
            _newMsgButton->setFixedSize(area.width(), kStripHeight);
            _newMsgButton->setText(gAppNewMessageStripText(entry, fontMetrics(), area.width()));
            _newMsgButton->move(area.bottomLeft() + QPoint(0, -kStripLift));
            _newMsgButton->show();
            connect(_newMsgButton, &QPushButton::clicked, this, &CircleDiskDialog::chatViewScrollToBottom);
        }
        if (_sessionModel) {
            // True unless the message list itself is in front; with the recent-files tab selected,
            // for example, the next load is asked to reset.
            const bool resetOnNextLoad = !(chatPageShown() && ui->_chatBtn->isChecked());
            _sessionModel->reloadLatestMessages(_openSession.id, current.value(QStringLiteral("type")).toInt(),
                                                discussion, record.unread, resetOnNextLoad);
        }
        // Cleared only after the reload above has used the number. The open chat is thus stored
        // with nothing unread.
        record.unread = 0;
    }
    if (!chatPageShown())
        emit UserManager::sharedInstance()->updateTrayData(boxMessages);
    // The discussion list is loaded again only for a discussion it does not hold yet, which spares
    // a request for each further message.
    if (discussion && _discussionModel && !_discussionModel->containsDiscussion(record.session_id))
        _discussionModel->loadDiscussions(0);

    // Stored before the list is reloaded, so that the reload can pick up this message.
    if (!UserDatabase().addSessions(record))
        qWarning().noquote() << "the pushed session was not stored:" << record.session_id;
    _recentSessionModel->reloadSessions();
    // The reload may have moved rows, so the selection is restored by session id and stays on the
    // user's chat.
    selectCurrentRecentRow();

    if (!chatPageShown()) {
        if (!_chatFlashTimer) {
            _chatFlashTimer = new QTimer(this);
            _chatFlashTimer->setSingleShot(true);
            connect(_chatFlashTimer, &QTimer::timeout, this, &CircleDiskDialog::flashChatBtn);
        }
        // Starting a running timer restarts its wait, so pushes less than 500 ms apart put off the
        // next change of the button until they pause.
        _chatFlashTimer->start(kChatFlashMs);
    }
}

void CircleDiskDialog::flashChatBtn()
{
    // Returning without starting the timer again is what ends the flashing once the user is on the
    // chat page.
    if (chatPageShown())
        return;
    HasNewMsgToolButton *chat = _titleBar->ui->chatButton;
    // The button's icon text doubles as the memory of its state: empty means dark, so this turn
    // lights it and sets the text; 500 ms later the text is found and the button goes dark again.
    const bool lit = chat->windowIconText().isEmpty();
    chat->setWindowIconText(lit ? QStringLiteral("聊天") : QString());
    chat->setHasNewMsg(lit);
    // The timer is single-shot, so each turn has to start the next one.
    _chatFlashTimer->start(kChatFlashMs);
}
