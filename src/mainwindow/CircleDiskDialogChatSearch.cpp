// The chat page's search of contacts and discussions, and the contact card.

#include "CircleDiskDialog.h"

#include "BaseMessageBox.h"
#include "CardClient.h"
#include "CardDialog.h"
#include "ContectorTreeView.h"
#include "DiscussMemberListView.h"
#include "DiscussionModel.h"
#include "DiscussionTableView.h"
#include "ItemDataRoles.h"
#include "ORGTreeItem.h"
#include "ORGTreeModel.h"
#include "RecentSessionListView.h"
#include "RecentSessionModel.h"
#include "SearchContectorView.h"
#include "SessionTableView.h"
#include "SrarchListViewModel.h"
#include "ui_CloudDiskWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QUrl>

#include <cstdlib>

namespace {

constexpr int kSearchPage = 3;
const QString kSearching = QStringLiteral("正在查找...");
const QString kNothingFound = QStringLiteral("搜索结果为空");
const QString kTipStyle = QStringLiteral("color:#464646;font: 9pt '微软雅黑';");

// The contact section: its caption, then one row per contact up to the height of ten.
constexpr int kCaptionHeight = 25;
constexpr int kContactRowHeight = 32;
constexpr int kContactSectionMax = 320;

// The card sits this far beside the pointer, its pointer a little below the card's top.
constexpr int kCardAbovePointer = 30;
constexpr int kCardGap = 15;
constexpr int kCardGapLeft = 10;
constexpr int kCardRiseBottom = 55;
// A pointer leaving a row this close to the card's edge is on its way onto the card.
constexpr int kCardReach = 16;

// Contact search type: people.
constexpr int kPeople = 0;
// The frequent contacts are read from the server again, the cache only when it cannot answer.
constexpr int kFrequentReloadPolicy = 4;

int contactSectionHeight(int contacts)
{
    if (contacts == 0)
        return 0;
    return qMin(kContactRowHeight * contacts + kCaptionHeight, kContactSectionMax);
}

// A one-to-one row stands for its person; a discussion row for its owner.
QString cardUserOf(const QModelIndex &index)
{
    const QVariantMap row = index.data(ItemDataRole::RowMap).toMap();
    if (RecentSessionModel::isDiscussion(row))
        return row.value(QStringLiteral("owner_id")).toString();
    return index.data(ItemDataRole::RowId).toString();
}

} // namespace

void CircleDiskDialog::initChatSearch()
{
    Ui::CloudDiskWidget *ui = _ui.get();
    connect(ui->_searchEdit, &QLineEdit::textChanged, this, &CircleDiskDialog::searchTextChanged);
    connect(ui->_searchContectBtn, &QToolButton::clicked, this, &CircleDiskDialog::searchContectBtnClicked);

    connect(ui->_chatTableView, &SessionTableView::showCardDlg, this, &CircleDiskDialog::showCardDlgSlot);
    connect(ui->_recentSessionListView, &RecentSessionListView::showCardDlg, this, &CircleDiskDialog::showCardDlgSlot);
    connect(ui->_contectorTreeView, &ContectorTreeView::showCardDlg, this, &CircleDiskDialog::showCardDlgSlot);
    connect(ui->_discussTableView, &DiscussionTableView::showCardDlg, this, &CircleDiskDialog::showCardDlgSlot);
    connect(ui->_searchContectorView, &SearchContectorView::showCardDlg, this, &CircleDiskDialog::showCardDlgSlot);
    connect(ui->_memberListView, &DiscussMemberListView::showCardDlg, this, &CircleDiskDialog::showCardDlgSlot);

    connect(_cardDialog->cardClient(), &CardClient::addFriendFinish, this, &CircleDiskDialog::addFriendFinishSlot);
    connect(_cardDialog->cardClient(), &CardClient::deleteFriendFinish, this,
            &CircleDiskDialog::deleteFriendFinishSlot);

    ui->_searchEdit->setEnabled(true);
    ui->_searchContectBtn->setEnabled(true);
}

// --- The search page ---

QString CircleDiskDialog::searchKeyword() const
{
    return QString::fromLatin1(QUrl::toPercentEncoding(_ui->_searchEdit->text().trimmed()));
}

void CircleDiskDialog::makeSearchModels()
{
    if (!_contactSearchModel) {
        _contactSearchModel = new SrarchListViewModel(this);
        _contactSearchModel->_noToolTips = true;
        _ui->_searchContectorView->setModel(_contactSearchModel);
        connect(_contactSearchModel, &AbstractHTTPRequestItemModel::modelDidFinishLoad, this,
                &CircleDiskDialog::searchContectFinishLoad);
        connect(_contactSearchModel, &AbstractHTTPRequestItemModel::modelDidFailLoad, this,
                &CircleDiskDialog::searchContectFailLoad);
    }
    if (!_discussionSearchModel) {
        _discussionSearchModel = new DiscussionModel(DiscussionModel::SearchMode, this);
        _ui->_searchDiscussionView->setModel(_discussionSearchModel);
        connect(_discussionSearchModel, &AbstractHTTPRequestItemModel::modelDidFinishLoad, this,
                &CircleDiskDialog::searchDiscussFinishLoad);
        connect(_discussionSearchModel, &AbstractHTTPRequestItemModel::modelDidFailLoad, this,
                &CircleDiskDialog::searchDiscussFailLoad);
    }
}

void CircleDiskDialog::searchAgain(const QString &keyword)
{
    makeSearchModels();
    _contactSearchModel->clear();
    // The discussions of an older keyword never fill the list under a newer one.
    if (_discussionSearchModel->isLoading())
        _discussionSearchModel->cancel();
    _discussionSearchModel->clear();
    // The contact search cancels one still running; the discussions follow when it ends.
    _contactSearchModel->searchContacts(kPeople, keyword);
}

void CircleDiskDialog::leaveSearch()
{
    Ui::CloudDiskWidget *ui = _ui.get();
    for (QWidget *tab : {ui->_sessionWidget, ui->_contectWidget, ui->_dicussWidget})
        tab->show();
    int page = 0;
    if (ui->_contector_btn->isChecked())
        page = 1;
    else if (ui->_discussGroup_btn->isChecked())
        page = 2;
    ui->_contect_stackedWidget->setCurrentIndex(page);
}

void CircleDiskDialog::showSearchPage()
{
    Ui::CloudDiskWidget *ui = _ui.get();
    ui->_contect_stackedWidget->setCurrentIndex(kSearchPage);
    for (QWidget *tab : {ui->_sessionWidget, ui->_contectWidget, ui->_dicussWidget})
        tab->hide();
}

void CircleDiskDialog::showSearchTip(const QString &text)
{
    if (!_discussionSearchTip) {
        QScrollArea *area = _ui->_session_scrollArea;
        _discussionSearchTip = new QLabel(area);
        _discussionSearchTip->setStyleSheet(kTipStyle);
        _discussionSearchTip->setAlignment(Qt::AlignCenter);
        // The server's messages show as they are written, never as markup.
        _discussionSearchTip->setTextFormat(Qt::PlainText);
        auto *layout = new QHBoxLayout(area);
        layout->addWidget(_discussionSearchTip);
    }
    _discussionSearchTip->setText(text);
    _discussionSearchTip->show();
}

void CircleDiskDialog::searchTextChanged(const QString &text)
{
    if (text.trimmed().isEmpty()) {
        leaveSearch();
        return;
    }
    searchAgain(searchKeyword());
    Ui::CloudDiskWidget *ui = _ui.get();
    ui->_contect_stackedWidget->setCurrentIndex(kSearchPage);
    ui->_contectorWidget->hide();
    ui->_discussWidget->hide();
    showSearchTip(kSearching);
}

void CircleDiskDialog::searchContectBtnClicked()
{
    if (_ui->_searchEdit->text().trimmed().isEmpty()) {
        leaveSearch();
        return;
    }
    _ui->_searchEdit->setFocus();
    searchAgain(searchKeyword());
}

void CircleDiskDialog::searchContectFinishLoad(const AbstractHTTPRequestItemModelWP &)
{
    // The keyword is read again: the box may have changed meanwhile.
    _discussionSearchModel->searchDiscussions(searchKeyword());
}

void CircleDiskDialog::searchContectFailLoad(const AbstractHTTPRequestItemModelWP &, const HTTPErrorSP &)
{
    // A failed contact search shows nothing of its own; the discussions are searched all the same.
    _discussionSearchModel->searchDiscussions(searchKeyword());
}

void CircleDiskDialog::searchDiscussFinishLoad(const AbstractHTTPRequestItemModelWP &)
{
    Ui::CloudDiskWidget *ui = _ui.get();
    if (ui->_searchEdit->text().trimmed().isEmpty())
        return;
    showSearchPage();
    const int contacts = _contactSearchModel->rowCount();
    const int discussions = _discussionSearchModel->rowCount();
    if (contacts + discussions == 0) {
        ui->_contectorWidget->hide();
        ui->_discussWidget->hide();
        showSearchTip(kNothingFound);
        return;
    }
    if (_discussionSearchTip) {
        _discussionSearchTip->hide();
        ui->_contectorWidget->show();
        ui->_discussWidget->show();
    }
    ui->_discussWidgetTip->setVisible(discussions > 0);
    ui->_contectorWidget->setFixedHeight(contactSectionHeight(contacts));
}

void CircleDiskDialog::searchDiscussFailLoad(const AbstractHTTPRequestItemModelWP &, const HTTPErrorSP &error)
{
    showSearchPage();
    showSearchTip(error ? error->message() : QString());
}

// --- The contact card ---

CircleDiskDialog::CardPlacement CircleDiskDialog::cardPlacement(const QPoint &pointer, const QSize &card,
                                                                const QRect &window)
{
    CardPlacement placement;
    QPoint pos(pointer.x(), pointer.y() - kCardAbovePointer);
    if (card.height() + pos.y() > window.bottom()) {
        // Below there is no room: the card rises above the pointer.
        pos.rx() += kCardGap;
        pos.ry() += kCardRiseBottom - card.height();
        placement.direction = 1;
        if (card.width() + pos.x() > window.right()) {
            pos.rx() -= kCardGapLeft + card.width();
            placement.direction = 3;
        }
    } else if (card.width() + pos.x() > window.right()) {
        pos.rx() -= card.width() + kCardGapLeft;
        placement.direction = 2;
    } else {
        pos.rx() += kCardGap;
        placement.direction = 0;
    }
    placement.pos = pos;
    return placement;
}

void CircleDiskDialog::showCardDlgSlot(const QModelIndex &index, const QPoint &globalPos)
{
    if (!index.isValid()) {
        const int left = _cardDialog->mapToGlobal(QPoint(0, 0)).x();
        const int right = _cardDialog->mapToGlobal(QPoint(_cardDialog->width() - 1, 0)).x();
        const bool headingOntoCard =
            std::abs(globalPos.x() - left) < kCardReach || std::abs(globalPos.x() - right) < kCardReach;
        if (!headingOntoCard)
            _cardDialog->hide();
        return;
    }
    const QString userId = cardUserOf(index);
    // A row without a person (a discussion whose owner is not known) has no card.
    if (userId.isEmpty()) {
        _cardDialog->hide();
        return;
    }
    const CardPlacement placement = cardPlacement(mapFromGlobal(globalPos), _cardDialog->size(), rect());
    _cardDialog->setArrowDirection(placement.direction);
    _cardDialog->move(placement.pos);
    _cardDialog->showCard(userId);
    _cardDialog->showLoading();
    _cardDialog->raise();
}

// --- Frequent contacts changed on a card ---

void CircleDiskDialog::frequentContactsChanged(const QString &notice)
{
    if (_contactModel && _contactModel->_frequentContactsItem)
        _contactModel->_frequentContactsItem->loadChildren(kFrequentReloadPolicy, 0, false);
    // The box has a loop of its own: not inside the card client's reply.
    QMetaObject::invokeMethod(
        this, [notice] { BaseMessageBox::showMessage(notice, QString(), QString(), QString(), QString(), 1); },
        Qt::QueuedConnection);
}

void CircleDiskDialog::addFriendFinishSlot()
{
    frequentContactsChanged(QStringLiteral("添加常用联系人成功"));
}

void CircleDiskDialog::deleteFriendFinishSlot()
{
    frequentContactsChanged(QStringLiteral("取消常用联系人成功"));
}
