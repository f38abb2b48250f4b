// The open chat's history: its pages, and its search by keyword, member and day.

#include "CircleDiskDialog.h"

#include "DiscussMemberModel.h"
#include "HistoryModel.h"
#include "HistoryTableView.h"
#include "ItemDataRoles.h"
#include "VekCalendarWidget.h"
#include "ui_CloudDiskWidget.h"

#include <QComboBox>
#include <QDate>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>

namespace {

// The same format labels the day button and is sent as the day to search for, so changing it for
// display also changes the query.
const QString kDayFormat = QStringLiteral("yyyy-MM-dd");
// Passed as the member when a search is not limited to one sender.
const QString kAnyone = QStringLiteral("-1");

// A missing key gives an empty string, which callers here treat as "no id".
QString textOf(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

} // namespace

// Nothing loads here: the model is made on the first historyRecordBtnClicked, which is why the
// slots wired below test _historyModel first. These connections are not unique, so a second call
// would run each slot twice per click.
void CircleDiskDialog::initChatHistory()
{
    Ui::CloudDiskWidget *ui = _ui.get();
    connect(ui->_historyRecordBtn, &QAbstractButton::clicked, this, &CircleDiskDialog::historyRecordBtnClicked);
    connect(ui->_startSearchBtn, &QAbstractButton::clicked, this, &CircleDiskDialog::beginSearch);
    connect(ui->_searchRecordBtn, &QAbstractButton::clicked, this, &CircleDiskDialog::doSearch);
    connect(ui->_searchContent, &QLineEdit::returnPressed, this, &CircleDiskDialog::doSearch);
    connect(ui->_quitSearchBtn, &QAbstractButton::clicked, this, &CircleDiskDialog::endSearch);
    connect(ui->_goTopBtn, &QAbstractButton::clicked, this, &CircleDiskDialog::goTopPage);
    connect(ui->_goFrontBtn, &QAbstractButton::clicked, this, &CircleDiskDialog::goFrontPage);
    connect(ui->_goBehindBtn, &QAbstractButton::clicked, this, &CircleDiskDialog::goBehindPage);
    connect(ui->_goBottomBtn, &QAbstractButton::clicked, this, &CircleDiskDialog::goBottomPage);
    connect(ui->_selectDateBtn, &QAbstractButton::clicked, this, &CircleDiskDialog::showSelectDateTime);
    ui->_historyRecordBtn->setEnabled(true);
}

// --- Browsing ---

void CircleDiskDialog::historyRecordBtnClicked()
{
    Ui::CloudDiskWidget *ui = _ui.get();
    ui->_sessioncStackedWidget->setCurrentIndex(2);
    selectSessionTab(ui->_historyRecordWidget);

    ui->_startSearchBtn->show();
    ui->_selectDateBtn->show();
    ui->_searchRecordWidget->hide();
    ui->_histroyTableView->verticalScrollBar()->setSingleStep(5);
    // These two stay off until loadHistoryRecordFinishLoad sets all four page buttons from the
    // page that arrived.
    ui->_goBehindBtn->setEnabled(false);
    ui->_goBottomBtn->setEnabled(false);
    ui->_searchContent->clear();
    ui->_selectDateBtn->setText(QDate::currentDate().toString(kDayFormat));

    // Model and connections are made once and kept across chats; repeating this on a later click
    // would deliver each result more than once.
    if (!_historyModel) {
        _historyModel = new HistoryModel(this);
        ui->_histroyTableView->setModel(_historyModel);
        connect(_historyModel, &HistoryModel::modelDidFinishLoad, this, &CircleDiskDialog::loadHistoryRecordFinishLoad);
        connect(_historyModel, &HistoryModel::modelDidFailLoad, this, &CircleDiskDialog::loadHistoryRecordFailLoad);
        connect(_historyModel, &HistoryModel::saveFileToCloudDiskReturn, ui->_histroyTableView,
                &HistoryTableView::saveFileToCloudDiskReturnSlot);
    }
    loadNewestHistory();
    if (_openSession.isDiscussion)
        loadScopeMembers();
}

// Needs _historyModel to exist: historyRecordBtnClicked creates it beforehand and endSearch tests
// for it. The keyword is dropped even when no chat is open.
void CircleDiskDialog::loadNewestHistory()
{
    prepareHistoryLoad();
    _ui->_histroyTableView->setSearchKeyword(QString());
    if (!_openSession.open)
        return;
    _historyModel->loadHistory(_openSession.id, textOf(_openSession.map, "circle_id"),
                               _openSession.map.value(QStringLiteral("type")).toUInt(), false,
                               _openSession.isDiscussion, true);
}

// Runs before a load so that the tip of an earlier empty or failed one does not stay over the rows
// to come.
void CircleDiskDialog::prepareHistoryLoad()
{
    if (_historyTip)
        _historyTip->hide();
    _ui->_histroyTableView->resetSearchState();
}

bool CircleDiskDialog::historySearchShown() const
{
    // isHidden() reports the row's own hide() and show(). isVisible() would also turn false when a
    // parent is hidden, for instance while another tab is in front.
    return !_ui->_searchRecordWidget->isHidden();
}

// In the four paging slots the last argument tells a jump to the end (true) from a single step
// (false). No keyword, day or member goes along with the request.
void CircleDiskDialog::goTopPage()
{
    if (!_historyModel || !_openSession.open)
        return;
    prepareHistoryLoad();
    _historyModel->loadPage(_openSession.id, _openSession.isDiscussion, true);
}

void CircleDiskDialog::goFrontPage()
{
    if (!_historyModel || !_openSession.open)
        return;
    prepareHistoryLoad();
    _historyModel->loadPage(_openSession.id, _openSession.isDiscussion, false);
}

void CircleDiskDialog::goBehindPage()
{
    if (!_historyModel || !_openSession.open)
        return;
    prepareHistoryLoad();
    _historyModel->loadLastPage(_openSession.id, _openSession.isDiscussion, false);
}

void CircleDiskDialog::goBottomPage()
{
    if (!_historyModel || !_openSession.open)
        return;
    prepareHistoryLoad();
    _historyModel->loadLastPage(_openSession.id, _openSession.isDiscussion, true);
}

// --- A day ---

void CircleDiskDialog::showSelectDateTime()
{
    // An earlier picker, perhaps just hidden, is replaced, so pickers do not pile up as children
    // of the window. Deleting null does nothing.
    delete _calendar;
    _calendar = new VekCalendarWidget(this);
    connect(_calendar, &QCalendarWidget::clicked, this, &CircleDiskDialog::loadRecordOfDateTime);
    _calendar->move(calendarCorner(_calendar->size()));
    _calendar->show();
    _calendar->raise();
}

QPoint CircleDiskDialog::calendarCorner(const QSize &size) const
{
    // The day button sits in the tool row under the history: the picker opens right above it,
    // flush with its right edge, and is kept inside the window (a child is cut off at its edges).
    const QWidget *button = _ui->_selectDateBtn;
    const QRect anchor(button->mapTo(this, QPoint(0, 0)), button->size());
    // QRect::right() is left + width - 1, hence the + 1. A button at (500, 560) sized 80x24 with a
    // 240x200 picker gives x = 579 + 1 - 240 = 340 and y = 560 - 200 = 360.
    QPoint corner(anchor.right() + 1 - size.width(), anchor.top() - size.height());
    // With no room above, the picker goes below: a button at y 100, 24 high, and a 200 high picker
    // give -100, so y becomes 123 + 1 = 124.
    if (corner.y() < 0)
        corner.setY(anchor.bottom() + 1);
    // The inner qMax keeps the upper bound from going negative when the window is smaller than the
    // picker, as qBound needs min <= max. The picker then starts at 0.
    corner.setX(qBound(0, corner.x(), qMax(0, width() - size.width())));
    corner.setY(qBound(0, corner.y(), qMax(0, height() - size.height())));
    return corner;
}

void CircleDiskDialog::hideCalendarUnlessPressedOn(const QPoint &pos)
{
    // The picker is a child of the window: its geometry is in the press's coordinates.
    if (_calendar && !_calendar->geometry().contains(pos))
        _calendar->hide();
}

void CircleDiskDialog::loadRecordOfDateTime(const QDate &date)
{
    _ui->_selectDateBtn->setText(date.toString(kDayFormat));
    // Hidden, not deleted: this slot runs inside the picker's own clicked signal, and the sender
    // must outlive it.
    if (_calendar)
        _calendar->hide();
    if (!_historyModel || !_openSession.open)
        return;
    prepareHistoryLoad();
    // A day search leaves the keyword empty and takes all senders; doSearch does the reverse and
    // leaves the day empty.
    _historyModel->searchHistory(_openSession.id, QString(), date.toString(kDayFormat), kAnyone,
                                 _openSession.isDiscussion);
}

// --- Searching ---

void CircleDiskDialog::beginSearch()
{
    Ui::CloudDiskWidget *ui = _ui.get();
    ui->_startSearchBtn->hide();
    ui->_selectDateBtn->hide();
    ui->_searchRecordWidget->show();
    ui->_searchScopeCbx->setVisible(_openSession.isDiscussion);
    // Filled on each opening, because a member reset that arrives while the search row is hidden
    // is ignored.
    fillSearchScope();
}

void CircleDiskDialog::fillSearchScope()
{
    QComboBox *scope = _ui->_searchScopeCbx;
    // A refill when the members come keeps the member picked meanwhile.
    const QString picked = textOf(scope->currentData().toMap(), "id");
    scope->clear();
    // This entry carries no data, so its id reads as empty and doSearch turns it into kAnyone.
    // Being first in a cleared box it becomes current, and stays so if the member picked before is
    // gone.
    scope->addItem(QStringLiteral("全部"));
    if (!_openSession.isDiscussion)
        return;
    // Until the open discussion's members have come, the list offers everybody only.
    if (!_memberModel || _memberModel->discussionId() != _openSession.id)
        return;
    for (const QVariant &row : _memberModel->memberRows()) {
        const QVariantMap member = row.toMap();
        // The entry that adds members is no sender: it is the one without an id.
        if (textOf(member, "id").isEmpty())
            continue;
        // The whole member map is the item's data; doSearch and the next refill read the id from
        // it.
        scope->addItem(textOf(member, "name"), member);
        if (!picked.isEmpty() && textOf(member, "id") == picked)
            scope->setCurrentIndex(scope->count() - 1);
    }
}

// Returns before the members are there. The scope list is refilled by the modelReset handler once
// they come, if the search row is still shown.
void CircleDiskDialog::loadScopeMembers()
{
    const QModelIndex session = openDiscussionRow("load the members for the history's scope");
    if (!session.isValid())
        return;
    createMemberModel();
    // The stored connection serves as the "already connected" flag, since Qt::UniqueConnection
    // does not work with lambdas.
    if (!_scopeFollowsMembers) {
        _scopeFollowsMembers = connect(_memberModel, &QAbstractItemModel::modelReset, this, [this] {
            if (historySearchShown())
                fillSearchScope();
        });
    }
    // The discussion's id is taken at once but its rows come later: another discussion's
    // members never stand in for this one's meanwhile.
    if (_memberModel->discussionId() != _openSession.id)
        _memberModel->clear();
    _memberModel->loadMembers(session, 0);
}

void CircleDiskDialog::doSearch()
{
    if (!_historyModel || !_openSession.open)
        return;
    QString member;
    if (_openSession.isDiscussion)
        member = textOf(_ui->_searchScopeCbx->currentData().toMap(), "id");
    // Covers a chat that is no discussion as well as the entry for everybody.
    if (member.isEmpty())
        member = kAnyone;
    // A keyword that is empty after trimming is not refused; the search goes out with it.
    const QString keyword = _ui->_searchContent->text().trimmed();
    prepareHistoryLoad();
    _ui->_histroyTableView->setSearchKeyword(keyword);
    _historyModel->searchHistory(_openSession.id, keyword, QString(), member, _openSession.isDiscussion);
}

void CircleDiskDialog::endSearch()
{
    Ui::CloudDiskWidget *ui = _ui.get();
    ui->_startSearchBtn->show();
    ui->_selectDateBtn->show();
    ui->_searchRecordWidget->hide();
    ui->_searchContent->clear();
    // Without a model the history was never opened, and loadNewestHistory would dereference null.
    if (_historyModel)
        loadNewestHistory();
}

// --- Results ---

void CircleDiskDialog::loadHistoryRecordFinishLoad(const AbstractHTTPRequestItemModelWP &)
{
    Ui::CloudDiskWidget *ui = _ui.get();
    // The page state is read from the model, not from the signal's argument. On a single page that
    // is both first and last, all four buttons are off.
    const bool first = _historyModel->isFirstPage();
    const bool last = _historyModel->isLastPage();
    ui->_goTopBtn->setEnabled(!first);
    ui->_goFrontBtn->setEnabled(!first);
    ui->_goBehindBtn->setEnabled(!last);
    ui->_goBottomBtn->setEnabled(!last);
    if (_historyModel->rowCount() > 0)
        return;
    showHistoryTip(historySearchShown() ? QStringLiteral("没有搜索到符合查询条件的内容") : QStringLiteral("无历史记录"));
}

void CircleDiskDialog::loadHistoryRecordFailLoad(const AbstractHTTPRequestItemModelWP &, const HTTPErrorSP &error)
{
    // A null error leaves the text after the colon empty. The page buttons keep the state they
    // had.
    showHistoryTip(QStringLiteral("查找失败: %1").arg(error ? error->message() : QString()));
}

// Relies on _historyModel being set, which holds because both callers are slots of its signals.
void CircleDiskDialog::showHistoryTip(const QString &text)
{
    if (!_historyTip) {
        HistoryTableView *view = _ui->_histroyTableView;
        _historyTip = new QLabel(view);
        _historyTip->setObjectName(QStringLiteral("_historyTip"));
        _historyTip->setStyleSheet(QStringLiteral("color:#464646;font: 9pt '微软雅黑';"));
        _historyTip->setAlignment(Qt::AlignCenter);
        // The server's message is shown as it came, never read as markup.
        _historyTip->setTextFormat(Qt::PlainText);
        // The layout belongs to the view and keeps the label stretched over it when it is resized.
        auto *layout = new QHBoxLayout(view);
        layout->addWidget(_historyTip);
    }
    _historyTip->setText(text);
    // After a failure the rows of the previous load may still be listed; they go so that the tip
    // does not lie over them.
    _historyModel->clear();
    _historyTip->show();
}
