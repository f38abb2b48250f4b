// Shows the chat page's side of the main window the root window opens for the demo account,
// against a devserver of its own, and saves it as PNGs under build/screenshots/: an open
// discussion's member page as its owner sees it, with a member's contact card; the search page
// with contacts and discussions; a history search by keyword.
// Run it under a real X server: xvfb-run -a mainwindowchatside_screenshots
#include "ApplicationLook.h"
#include "CardDialog.h"
#include "ChatSessionObjects.h"
#include "CircleDiskDialog.h"
#include "DemoAccounts.h"
#include "DiscussMemberModel.h"
#include "DiscussionModel.h"
#include "HistoryModel.h"
#include "ItemDataRoles.h"
#include "MainWindowRegistration.h"
#include "MainWindowScreens.h"
#include "MetaTypes.h"
#include "ScreenshotSaver.h"
#include "SessionFixture.h"
#include "SessionModel.h"
#include "TransferSessionObjects.h"
#include "VekApplication.h"
#include "ui_CloudDiskWidget.h"

#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>

namespace {

// Drives one main window through three pictures in a fixed order: a discussion's member page with
// a contact card, the search page, and the history search. Each step calls the window's own slots,
// polls its models through gTestWaitFor until the data is there, and then saves a picture. The
// steps share one window and start from the state the step before left, so their order matters. A
// step that fails returns false, which skips the rest and becomes the exit code.
const QString kDiscussion = QStringLiteral("产品讨论组");
// A discussion of demo's whose name the search below also finds.
const QString kSearchedDiscussion = QStringLiteral("李四的周会");
const QString kSearched = QStringLiteral("李");
const QString kHistoryKeyword = QStringLiteral("评审");

// Scans by the "name" entry of the row's map and returns the first match. The scan starts at row
// 1, so row 0 is never matched. A null model or an unknown name gives an invalid index, which lets
// callers use this as a wait condition before the list has loaded.
QModelIndex discussionRow(CircleDiskDialog &window, const QString &name)
{
    DiscussionModel *discussions = window._discussionModel;
    for (int row = 1; discussions && row < discussions->rowCount(); ++row) {
        const QModelIndex index = discussions->index(row, 0);
        if (index.data(ItemDataRole::RowMap).toMap().value(QStringLiteral("name")).toString() == name)
            return index;
    }
    return {};
}

bool openDiscussion(CircleDiskDialog &window)
{
    window.chatBtnClicked();
    window.discussBtnClicked();
    if (!gTestWaitFor([&window] { return discussionRow(window, kDiscussion).isValid(); }))
        return gTestScreenshotFailed(QStringLiteral("no discussion %1 in the list").arg(kDiscussion));
    // The row is looked up again instead of being kept from the wait, because a QModelIndex is
    // only good until its model changes.
    window.discussViewClicked(discussionRow(window, kDiscussion));
    if (!gTestWaitFor([&window] { return window._sessionModel && !window._sessionModel->isLoading(); }))
        return gTestScreenshotFailed(QStringLiteral("the discussion's messages did not come"));
    return true;
}

bool shootMembersWithCard(CircleDiskDialog &window)
{
    window.discussMemberBtnClicked();
    // More than two rows are required, so the last row picked below is at least the third.
    if (!gTestWaitFor([&window] { return window._memberModel && window._memberModel->rowCount() > 2; }))
        return gTestScreenshotFailed(QStringLiteral("the members did not come"));
    // The card of the last member, as a pointer resting on the cell asks for it.
    QListView *members = window._ui->_memberListView;
    const QModelIndex member = window._memberModel->index(window._memberModel->rowCount() - 1, 0);
    const QRect cell = members->visualRect(member);
    window.showCardDlgSlot(member, members->viewport()->mapToGlobal(cell.center()));
    if (!gTestWaitFor([&window] { return window._cardDialog->isVisible(); }))
        return gTestScreenshotFailed(QStringLiteral("no contact card"));
    gTestSettle(1500);
    return gTestSaveScreenshot(&window, QStringLiteral("chat_members_card"));
}

bool shootSearch(CircleDiskDialog &window, SessionFixture &fixture)
{
    // The member step leaves its card open, so it is hidden before the search page is shown.
    window._cardDialog->hide();
    const QVariantMap discussion{{QStringLiteral("company_id"), 1},
                                 {QStringLiteral("name"), kSearchedDiscussion},
                                 {QStringLiteral("owner_id"), 101},
                                 {QStringLiteral("type"), 0},
                                 {QStringLiteral("members"), QVariantList{101, 102}}};
    // An empty id in the reply counts as failure; without this discussion the wait below could run
    // out for want of a discussion row.
    if (fixture.server().admin(QStringLiteral("discussion"), discussion).value(QStringLiteral("id")).toString().isEmpty())
        return gTestScreenshotFailed(QStringLiteral("the discussion to find was not made"));
    // Typed into the box: the search reads its keyword from there.
    window._ui->_searchEdit->setText(kSearched);
    // Either view may have no model yet, so the pointers are tested before the rows are counted.
    // Both lists need a row: contacts alone do not end the wait.
    if (!gTestWaitFor([&window] {
            return window._ui->_searchContectorView->model() && window._ui->_searchContectorView->model()->rowCount() > 0
                && window._ui->_searchDiscussionView->model()
                && window._ui->_searchDiscussionView->model()->rowCount() > 0;
        }))
        return gTestScreenshotFailed(QStringLiteral("the search found no contacts and discussions"));
    gTestSettle(1000);
    const bool saved = gTestSaveScreenshot(&window, QStringLiteral("chat_search"));
    // The box is emptied whether or not the picture was saved, so the keyword does not carry over
    // into the history step.
    window._ui->_searchEdit->clear();
    return saved;
}

bool shootHistorySearch(CircleDiskDialog &window)
{
    window.historyRecordBtnClicked();
    // Waiting for this first page keeps its load from being taken for the search's.
    if (!gTestWaitFor([&window] { return window._historyModel && window._historyModel->rowCount() > 0; }))
        return gTestScreenshotFailed(QStringLiteral("the history's newest page did not come"));
    window.beginSearch();
    window._ui->_searchContent->setText(kHistoryKeyword);
    // Rows from the newest page are already in the model, so a row count alone cannot show that
    // the search is done. The spy is set up before doSearch so that a finish signal sent during
    // that call is counted too.
    QSignalSpy searched(window._historyModel, &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    window.doSearch();
    if (!gTestWaitFor([&window, &searched] { return !searched.isEmpty() && window._historyModel->rowCount() > 0; }))
        return gTestScreenshotFailed(QStringLiteral("the history search by %1 found nothing").arg(kHistoryKeyword));
    gTestSettle(1000);
    return gTestSaveScreenshot(&window, QStringLiteral("chat_history_search"));
}

} // namespace

int main(int argc, char *argv[])
{
    VekApplication application(argc, argv);
    gAppRegisterMetaTypes();
    gAppApplyApplicationLook(application);
    gAppRegisterMainWindow();
    gAppRegisterTransferSessionObjects();
    gAppRegisterChatSessionObjects();
    // Declared after the application, so it is destroyed before it.
    SessionFixture fixture;
    const bool saved = gTestShootMainWindow(fixture, [&](CircleDiskDialog &window) {
        window.activateWindow();
        return openDiscussion(window) && shootMembersWithCard(window) && shootSearch(window, fixture)
            && shootHistorySearch(window);
    });
    return saved ? 0 : 1;
}
