// The members of the open discussion, and its renaming, hand-over, leaving and dissolving.
//
// Every command acts on the discussion kept when it opened (_openSession): the lists it may
// have come from reload under it, so the member model is handed a row of that discussion
// found again by id, and a command for which none is left is dropped with a log line.

#include "CircleDiskDialog.h"

#include "AppPaths.h"
#include "BaseMessageBox.h"
#include "CreateDiscussionDialog.h"
#include "DialogAutoAnswer.h"
#include "DiscussMemberItemDelegate.h"
#include "DiscussMemberListView.h"
#include "DiscussMemberModel.h"
#include "DiscussionModel.h"
#include "DiscussionTableView.h"
#include "ItemDataRoles.h"
#include "RecentSessionModel.h"
#include "SessionModel.h"
#include "UserDatabase.h"
#include "ui_CloudDiskWidget.h"

#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>

#include <utility>

namespace {

// Page of _sessioncStackedWidget that holds the member list and the three buttons.
constexpr int kMembersPage = 3;
// The tip page of _chatStackedWidget.
constexpr int kTipPage = 1;
// The add-member cell is offered while the discussion has room; a list longer than this
// holds none.
constexpr int kMaxMembers = 200;
constexpr int kMaxNameLength = 20;

const QString kOk = QStringLiteral("确 定");
const QString kCancel = QStringLiteral("取 消");

QString textOf(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

} // namespace

void CircleDiskDialog::initChatMembers()
{
    Ui::CloudDiskWidget *ui = _ui.get();
    ui->_discussMemberBtn->setEnabled(true);
    connect(ui->_discussMemberBtn, &QPushButton::clicked, this, &CircleDiskDialog::discussMemberBtnClicked);
    connect(ui->_memberListView, &QAbstractItemView::clicked, this, &CircleDiskDialog::memberViewClicked);
    connect(ui->_renameDiscussBtn, &QPushButton::clicked, this, &CircleDiskDialog::modifyDiscussName);
    connect(ui->_changeMgrBtn, &QPushButton::clicked, this, &CircleDiskDialog::changeDiscussAdmin);
    connect(ui->_quitDiscussBtn, &QPushButton::clicked, this, &CircleDiskDialog::quitFromDiscuss);
    connectMemberSignals();
}

void CircleDiskDialog::connectMemberSignals()
{
    if (!_sessionModel)
        return;
    connect(_sessionModel, &SessionModel::quitFromDiscussion, this, &CircleDiskDialog::quitFromDiscussSlot,
            Qt::UniqueConnection);
    connect(_sessionModel, &SessionModel::discussionRenamed, this, &CircleDiskDialog::discussionRenamedSlot,
            Qt::UniqueConnection);
}

void CircleDiskDialog::createMemberModel()
{
    if (_memberModel)
        return;
    _memberModel = new DiscussMemberModel(this);
    connect(_memberModel, &DiscussMemberModel::loadMembersFinishLoad, this,
            &CircleDiskDialog::loadMembersFinishLoadSlot);
    connect(_memberModel, &DiscussMemberModel::changeAdminOk, this, &CircleDiskDialog::changeAdminSuccess);
    connect(_memberModel, &DiscussMemberModel::quitDiscuss, this, &CircleDiskDialog::quitFromDiscussSlot);
    // A rename is stored and listed whether or not the discussion list was ever made.
    connect(_memberModel, &DiscussMemberModel::updateDiscussName, this, &CircleDiskDialog::updateDiscussNameSlot);
    if (_discussionModel)
        connect(_memberModel, &DiscussMemberModel::changeAdminOk, _discussionModel,
                &DiscussionModel::changeAdminOkSlot);
}

QModelIndex CircleDiskDialog::openDiscussionRow(const char *action)
{
    if (!_openSession.open || !_openSession.isDiscussion || _openSession.id.isEmpty()) {
        qWarning().noquote() << "no discussion is open:" << action << "skipped";
        return {};
    }
    const QModelIndex row = openSessionIndex();
    if (!row.isValid() || row.data(ItemDataRole::RowId).toString() != _openSession.id) {
        qWarning().noquote() << "no row of the open discussion" << _openSession.id << "is left:" << action
                             << "skipped";
        return {};
    }
    return row;
}

bool CircleDiskDialog::confirmMemberAction(const QString &question)
{
    QPointer<CircleDiskDialog> alive(this);
    const int answer = BaseMessageBox::showMessage(question, QString(), kOk, kCancel, QString(), 0, this);
    return alive && answer == 1;
}

// --- The members tab ---

void CircleDiskDialog::discussMemberBtnClicked()
{
    Ui::CloudDiskWidget *ui = _ui.get();
    ui->_sessioncStackedWidget->setCurrentIndex(kMembersPage);
    selectSessionTab(ui->_discussMemberWidget);

    if (!_memberDelegate) {
        _memberDelegate = new DiscussMemberItemDelegate(this);
        connect(_memberDelegate, &DiscussMemberItemDelegate::selectMemberIndexPos, this,
                &CircleDiskDialog::selectMemberIndexPosSlot);
        connect(_memberDelegate, &DiscussMemberItemDelegate::removeMember, this, &CircleDiskDialog::removeMemberSlot);
    }
    createMemberModel();

    DiscussMemberListView *view = ui->_memberListView;
    view->setModel(_memberModel);
    view->setViewMode(QListView::IconMode);
    view->setResizeMode(QListView::Adjust);
    view->setMovement(QListView::Snap);
    view->setSpacing(0);
    view->setAcceptDrops(false);
    view->setItemDelegate(_memberDelegate);
    connect(_memberDelegate, &DiscussMemberItemDelegate::changeCursorShape, view,
            &DiscussMemberListView::changeCursorShapeSlot, Qt::UniqueConnection);

    const QModelIndex session = openDiscussionRow("load the members");
    if (session.isValid()) {
        const QVariantMap map = session.data(ItemDataRole::RowMap).toMap();
        _memberDelegate->setReadOnly(RecentSessionModel::hasFixedMembers(map));
        _memberDelegate->setOwnerId(textOf(map, "owner_id"));
        // The members of the discussion shown before never stand in for this one's.
        if (_memberModel->discussionId() != _openSession.id)
            _memberModel->clear();
        _memberModel->loadMembers(session, 0);
    }

    const QString current = view->currentIndex().data(ItemDataRole::RowId).toString();
    ui->_changeMgrBtn->setEnabled(view->currentIndex().isValid() && current != gAppCurrentUserId());
}

void CircleDiskDialog::memberViewClicked(const QModelIndex &index)
{
    if (!_memberModel || !index.isValid() || index.row() != 0)
        return;
    // Row 0 is the add-member cell (a row without a member's id) only while the owner's
    // discussion has room; otherwise it is a member's own cell.
    if (!index.data(ItemDataRole::RowId).toString().isEmpty() || !_memberModel->isOwner()
        || _memberModel->rowCount() > kMaxMembers)
        return;
    if (_memberModel->discussionId() != _openSession.id || !_openSession.open) {
        qWarning().noquote() << "the member list is not the open discussion's: adding members skipped";
        return;
    }
    BaseDialog::closeDialog(QStringLiteral("CreateDiscussionDialog"));
    QPointer<CreateDiscussionDialog> dialog = new CreateDiscussionDialog(_memberModel->discussionName(), this);
    connect(dialog, &CreateDiscussionDialog::addUserIds, _memberModel, &DiscussMemberModel::addMembers);
    DialogAutoAnswer::exec(dialog);
    delete dialog;
}

void CircleDiskDialog::selectMemberIndexPosSlot(const QModelIndex &index, const QRect &)
{
    const QString memberId = index.data(ItemDataRole::RowId).toString();
    // The delegate reports the selected cell on every paint; a reset may put another member
    // on the same row, so the member counts too.
    if (_memberIndex.isValid() && index.row() == _memberIndex.row()
        && memberId == _memberIndex.data(ItemDataRole::RowId).toString())
        return;
    _memberIndex = index;
    // Neither the add-member cell (no id) nor one's own cell can take the discussion over.
    _ui->_changeMgrBtn->setEnabled(!memberId.isEmpty() && memberId != gAppCurrentUserId());
}

// --- The commands ---

void CircleDiskDialog::removeMemberSlot(const QModelIndex &index)
{
    const QString memberId = index.data(ItemDataRole::RowId).toString();
    if (!_memberModel || memberId.isEmpty())
        return;
    // Read before the box: the member rows may reset while it is open.
    const QString discussionId = _openSession.id;
    if (!confirmMemberAction(QStringLiteral("确定要删除该成员吗？")))
        return;
    if (_openSession.id != discussionId) {
        qWarning().noquote() << "another chat opened meanwhile: removing a member skipped";
        return;
    }
    const QModelIndex session = openDiscussionRow("remove a member");
    if (session.isValid())
        _memberModel->removeMember(memberId, session);
}

void CircleDiskDialog::modifyDiscussName()
{
    QLineEdit *edit = _ui->_userNameLineEdit;
    edit->setStyleSheet(QStringLiteral("border:1px solid #8fc0dd;"));
    edit->setEnabled(true);
    edit->setFocus();
    _discussionName = edit->text().trimmed();
}

bool CircleDiskDialog::commitDiscussionName()
{
    Ui::CloudDiskWidget *ui = _ui.get();
    QLineEdit *edit = ui->_userNameLineEdit;
    // Every press elsewhere comes here; only modifyDiscussName enables the edit.
    if (!edit->isEnabled())
        return false;
    edit->setStyleSheet(QStringLiteral("border:0px; background-color:Transparent;"));
    edit->setEnabled(false);
    edit->clearFocus();
    if (ui->_sessioncStackedWidget->currentIndex() != kMembersPage)
        return false;
    const QString name = edit->text().trimmed();
    if (name == _discussionName)
        return false;

    QString refusal;
    if (name.isEmpty())
        refusal = QStringLiteral("讨论组名不能为空");
    else if (name.size() > kMaxNameLength)
        refusal = QStringLiteral("讨论组名称不能超过20个字");
    if (!refusal.isEmpty()) {
        edit->setText(_discussionName);
        BaseMessageBox::showMessage(refusal, QString(), kOk, QString(), QString(), 0, this);
        return true;
    }

    const QModelIndex session = openDiscussionRow("rename the discussion");
    if (!session.isValid() || !_memberModel) {
        edit->setText(_discussionName);
        return false;
    }
    _discussionName = name;
    _memberModel->rename(name, session);
    return false;
}

void CircleDiskDialog::changeDiscussAdmin()
{
    if (!_memberModel)
        return;
    const QString memberId = _ui->_memberListView->currentIndex().data(ItemDataRole::RowId).toString();
    if (memberId.isEmpty() || memberId == gAppCurrentUserId())
        return;
    const QString discussionId = _openSession.id;
    if (!confirmMemberAction(QStringLiteral("确定要移交该讨论组吗？")))
        return;
    if (_openSession.id != discussionId || _memberModel->discussionId() != discussionId) {
        qWarning().noquote() << "another chat opened meanwhile: the hand-over skipped";
        return;
    }
    // The member found again by id: the rows may have been reloaded while the box was open.
    const int row = rowOfSession(_memberModel, memberId);
    if (row < 0) {
        qWarning().noquote() << "the member" << memberId << "is no longer listed: the hand-over skipped";
        return;
    }
    const QModelIndex session = openDiscussionRow("hand the discussion over");
    if (session.isValid())
        _memberModel->changeOwner(_memberModel->index(row, 0), session);
}

void CircleDiskDialog::quitFromDiscuss()
{
    const QString discussionId = _openSession.id;
    // The question and what the model does (dissolve or leave) both follow the owner of the
    // discussion the model shows, which must be the open one.
    if (!_memberModel || !_openSession.open || _memberModel->discussionId() != discussionId) {
        qWarning().noquote() << "the member list is not the open discussion's: leaving skipped";
        return;
    }
    const QString question = _memberModel->isOwner() ? QStringLiteral("确定要解散该讨论组吗？")
                                                     : QStringLiteral("确定要退出该讨论组吗？");
    if (!confirmMemberAction(question))
        return;
    if (_openSession.id != discussionId) {
        qWarning().noquote() << "another chat opened meanwhile: leaving skipped";
        return;
    }
    const QModelIndex session = openDiscussionRow("leave the discussion");
    if (!session.isValid())
        return;
    _leavingDiscussionId = discussionId;
    _memberModel->quitDiscussion(session);
}

// --- What the server has done ---

void CircleDiskDialog::showDiscussionOwner(const QString &ownerId)
{
    if (!_memberDelegate)
        return;
    Ui::CloudDiskWidget *ui = _ui.get();
    _memberDelegate->setOwnerId(ownerId);
    if (RecentSessionModel::hasFixedMembers(_openSession.map)) {
        for (QWidget *button : std::initializer_list<QWidget *>{ui->_renameDiscussBtn, ui->_changeMgrBtn, ui->_quitDiscussBtn})
            button->hide();
        return;
    }
    const bool mine = ownerId == gAppCurrentUserId();
    ui->_renameDiscussBtn->setVisible(mine);
    ui->_changeMgrBtn->setVisible(mine);
    ui->_quitDiscussBtn->setText(mine ? QStringLiteral("解散讨论组") : QStringLiteral("退出讨论组"));
}

void CircleDiskDialog::loadMembersFinishLoadSlot(const QVariantMap &owner)
{
    if (!_memberModel || _memberModel->discussionId() != _openSession.id) {
        qWarning().noquote() << "members of a discussion no longer open: their owner skipped";
        return;
    }
    const QModelIndex session = openDiscussionRow("take the owner");
    if (!session.isValid())
        return;
    const QString ownerId = textOf(owner, "id");
    const QVariantMap map = session.data(ItemDataRole::RowMap).toMap();
    const QString knownOwner = textOf(map, "owner_id");
    if (_discussionModel)
        _discussionModel->changeAdminOkSlot(ownerId, session);
    _openSession.map.insert(QStringLiteral("owner_id"), ownerId);

    // The discussion changed hands meanwhile: the recent list reads the new owner (the member
    // model has stored it) and keeps the open session's row selected.
    if (ownerId != knownOwner && _recentSessionModel) {
        _recentSessionModel->reloadSessions();
        if (map.contains(QStringLiteral("update_time"))) {
            _recentSessionModel->setCurrentSessionId(_openSession.id);
            selectCurrentRecentRow();
        }
    }
    showDiscussionOwner(ownerId);

    // The member model offers the add-member cell by the owner the row it was given knows:
    // when the user gained or lost the discussion, the list is read again through a row that
    // knows the new owner (once: that load finds the owner known).
    const QString me = gAppCurrentUserId();
    if (ownerId != knownOwner && (ownerId == me || knownOwner == me))
        QTimer::singleShot(0, this, [this, ownerId] {
            if (!_memberModel || _memberModel->discussionId() != _openSession.id)
                return;
            const QModelIndex session = openDiscussionRow("reload the members");
            if (session.isValid() && textOf(session.data(ItemDataRole::RowMap).toMap(), "owner_id") == ownerId)
                _memberModel->loadMembers(session, 0);
        });
}

void CircleDiskDialog::changeAdminSuccess(const QString &ownerId, const QModelIndex &discussion)
{
    // The list may have lost the row: then the report is the open discussion's when the model
    // shows it.
    const QString id = discussion.isValid() ? discussion.data(ItemDataRole::RowId).toString()
                                            : (_memberModel ? _memberModel->discussionId() : QString());
    if (!_openSession.open || id != _openSession.id)
        return;
    _openSession.map.insert(QStringLiteral("owner_id"), ownerId);
    showDiscussionOwner(ownerId);
}

void CircleDiskDialog::updateDiscussNameSlot(const QString &name, const QModelIndex &discussion)
{
    QString id = textOf(discussion.data(ItemDataRole::RowMap).toMap(), "id");
    if (id.isEmpty())
        id = discussion.data(ItemDataRole::RowId).toString();
    if (id.isEmpty()) {
        // No list holds the renamed discussion any more; the server's list has the name.
        qWarning().noquote() << "a renamed discussion is no longer listed:" << name;
        if (_discussionModel)
            _discussionModel->loadDiscussions(0);
        return;
    }
    _ui->_discussTableView->updateDiscussionName(name, discussion);
    // False too when the discussion is no recent session: nothing to say then.
    UserDatabase().updateSessionName(id, name);
    if (_openSession.open && id == _openSession.id)
        _openSession.map.insert(QStringLiteral("name"), name);
    if (_recentSessionModel) {
        _recentSessionModel->reloadSessions();
        selectCurrentRecentRow();
    }
}

// The server names the open discussion otherwise than this window did: its owner renamed it
// elsewhere. Shown, stored and listed as a rename of our own is.
void CircleDiskDialog::discussionRenamedSlot(const QString &name, const QString &discussionId)
{
    if (!_openSession.open || discussionId != _openSession.id)
        return;
    QLineEdit *edit = _ui->_userNameLineEdit;
    // Not while the user types a name of their own there.
    if (!edit->isEnabled()) {
        edit->setText(name);
        _discussionName = name;
    }
    const int row = rowOfSession(_discussionModel, discussionId);
    updateDiscussNameSlot(name, row >= 0 ? _discussionModel->index(row, 0) : openSessionIndex());
}

void CircleDiskDialog::quitFromDiscussSlot(int dissolved)
{
    Ui::CloudDiskWidget *ui = _ui.get();
    // The member model reports the discussion whose leaving was confirmed, the session model
    // the open one.
    QString id;
    if (qobject_cast<DiscussMemberModel *>(sender()))
        id = std::exchange(_leavingDiscussionId, QString());
    if (id.isEmpty() && _openSession.open && _openSession.isDiscussion)
        id = _openSession.id;
    if (id.isEmpty()) {
        qWarning().noquote() << "a discussion was left but none is known: nothing to drop";
        return;
    }

    ui->_discussTableView->resetRowMarks();
    if (_discussionModel)
        _discussionModel->loadDiscussions(0);
    if (!UserDatabase().removeSession(id))
        qWarning().noquote() << "the left discussion's recent session was not removed:" << id;
    if (_recentSessionModel) {
        if (_recentSessionModel->currentSessionId() == id) {
            _recentSessionModel->setCurrentSessionId(QString());
            _recentSessionModel->setCurrentRow(-1);
        }
        _recentSessionModel->reloadSessions();
    }
    // Another chat opened meanwhile stays open.
    if (!_openSession.open || id != _openSession.id)
        return;

    ui->_chatStackedWidget->setCurrentIndex(kTipPage);
    if (_memberModel && _memberModel->discussionId() == id)
        _memberModel->clear();
    const QString name = ui->_userNameLineEdit->text().trimmed();
    _currentSessionIndex = QPersistentModelIndex();
    _openSession = OpenChatSession();
    // The name is the users' text, never markup.
    ui->_chatToolTip->setTextFormat(Qt::PlainText);
    const QString tip = dissolved ? QStringLiteral("你已解散讨论组\"%1\"") : QStringLiteral("你已退出讨论组\"%1\"");
    ui->_chatToolTip->setText(tip.arg(name));
}
