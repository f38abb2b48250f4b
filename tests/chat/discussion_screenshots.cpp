// Signs the demo account in against a devserver of its own and shows, in a plain window, the
// discussion views as the chat page holds them: demo's discussion list with 产品讨论组 selected,
// the member tiles of 产品讨论组 as its owner sees them (the add entry, the owner's badge, the
// remove button on the tile under the pointer) and the contact card of the colleague whose name
// and signature hold markup. Saves build/screenshots/discussions.png; exits with 0 only when
// every view holds its data.
// Run it under a real X server: xvfb-run -a discussion_screenshots
#include "CardDialog.h"
#include "DemoAccounts.h"
#include "DiscussMemberItemDelegate.h"
#include "DiscussMemberListView.h"
#include "DiscussMemberModel.h"
#include "DiscussionModel.h"
#include "DiscussionTableView.h"
#include "FrameLook.h"
#include "ItemDataRoles.h"
#include "ScreenshotSaver.h"
#include "SessionFixture.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>
#include <QTextStream>

using namespace DemoAccounts;

namespace {

QModelIndex rowNamed(const QAbstractItemModel &model, const QString &name)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        if (index.data(ItemDataRole::RowMap).toMap().value(QStringLiteral("name")).toString() == name)
            return index;
    }
    return {};
}

int tileOf(const DiscussMemberModel &members, const QString &id)
{
    for (int row = 0; row < members.rowCount(); ++row) {
        if (members.index(row).data(ItemDataRole::RowId).toString() == id)
            return row;
    }
    return -1;
}

QLabel *caption(const QString &text, QWidget *parent, const QPoint &place)
{
    auto *label = new QLabel(text, parent);
    label->move(place);
    return label;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    gAppInstallFonts();

    SessionFixture fixture;
    if (!fixture.startServer() || !fixture.signIn(QString::fromLatin1(DemoUser), QString::fromLatin1(Password))) {
        QTextStream(stderr) << "the demo account did not sign in against the devserver\n";
        return 1;
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("讨论组"));
    window.setObjectName(QStringLiteral("discussionWindow"));
    window.setStyleSheet(QStringLiteral("#discussionWindow { background-color: #eef1f5; }"));
    window.resize(1050, 330);
    caption(QStringLiteral("讨论组列表"), &window, {10, 6});
    caption(QStringLiteral("产品讨论组的成员（创建者看到的）"), &window, {245, 6});
    caption(QStringLiteral("联系人名片"), &window, {680, 6});

    // The list as the chat page builds it.
    DiscussionModel list(DiscussionModel::ListMode);
    auto *listView = new DiscussionTableView(&window);
    listView->horizontalHeader()->hide();
    listView->verticalHeader()->hide();
    // The view and its model keep the selected discussion themselves (tinted through the
    // background role); the style's selection colour would cover that tint.
    listView->setSelectionMode(QAbstractItemView::NoSelection);
    listView->setModel(&list);
    listView->setGeometry(10, 28, 213, 292);

    // The member tiles of the open discussion.
    DiscussMemberModel members;
    auto *tilesView = new DiscussMemberListView(&window);
    tilesView->setViewMode(QListView::IconMode);
    tilesView->setResizeMode(QListView::Adjust);
    tilesView->setMovement(QListView::Static);
    tilesView->setSpacing(0);
    auto *delegate = new DiscussMemberItemDelegate(tilesView);
    tilesView->setItemDelegate(delegate);
    tilesView->setModel(&members);
    tilesView->setGeometry(245, 28, 404, 292);
    QObject::connect(&members, &DiscussMemberModel::loadMembersFinishLoad, delegate,
                     [delegate](const QVariantMap &owner) { delegate->setOwnerId(owner.value(QStringLiteral("id")).toString()); });
    QObject::connect(delegate, &DiscussMemberItemDelegate::changeCursorShape, tilesView,
                     &DiscussMemberListView::changeCursorShapeSlot);

    auto *card = new CardDialog(&window);
    card->setObjectName(QStringLiteral("CardDialogWidget"));
    card->setArrowDirection(0);
    card->move(680, 28);
    card->showCard(QString::fromLatin1(MarkupUserId));
    card->showLoading();

    window.show();
    list.loadDiscussions(0);
    const QString product = QString::fromUtf8(ProductDiscussionName);
    const bool listed = gTestWaitFor([&] { return rowNamed(list, product).isValid() && !list.isLoading(); });
    if (listed) {
        const QModelIndex open = rowNamed(list, product);
        listView->selectDiscussion(open);
        members.loadMembers(open, 0);
    }
    const QString lisi = QString::fromLatin1(ColleagueUserId);
    const bool tiles = listed && gTestWaitFor([&] { return tileOf(members, lisi) > 0 && !members.isLoading(); });
    const bool details = gTestWaitFor([&] {
        return card->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->currentIndex() == 1;
    });
    gTestSettle(800); // photos

    // The pointer on lisi's tile, over its remove button.
    if (tiles) {
        const QRect tile = tilesView->visualRect(members.index(tileOf(members, lisi)));
        const QPoint onButton = DiscussMemberItemDelegate::removeHitRect(tile).center();
        QTest::mouseMove(tilesView->viewport(), tile.center());
        QTest::mouseMove(tilesView->viewport(), onButton);
        gTestSettle(300);
    }
    const bool saved = gTestSaveScreenshot(&window, QStringLiteral("discussions"));
    if (!listed)
        QTextStream(stderr) << "the list did not show " << product << "\n";
    if (!tiles)
        QTextStream(stderr) << "the member tiles did not load\n";
    if (!details)
        QTextStream(stderr) << "the card did not show its details\n";
    return listed && tiles && details && saved ? 0 : 1;
}
