// Shows the share-to dialog of the demo account (from a devserver of its own, signed in) for two
// items, with the organisation tree expanded and two colleagues chosen, and saves it as a PNG
// under build/screenshots/. Run it under a real X server:
//   xvfb-run -a build/tests/share/share_screenshots
#include "DemoAccounts.h"
#include "FrameLook.h"
#include "ItemDataRoles.h"
#include "ORGTreeModel.h"
#include "ScreenshotSaver.h"
#include "SendToListView.h"
#include "SendToTreeView.h"
#include "SessionFixture.h"
#include "ShareToDialog.h"

#include <QApplication>
#include <QPushButton>
#include <QTextStream>

namespace {

QModelIndex findPerson(const QAbstractItemModel *model, const QString &id, const QModelIndex &parent = {})
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (!index.data(ItemDataRole::PickerIsGroup).toBool()
            && index.data(ItemDataRole::RowMap).toMap().value(QStringLiteral("id")).toString() == id)
            return index;
        const QModelIndex below = findPerson(model, id, index);
        if (below.isValid())
            return below;
    }
    return {};
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    gAppInstallFonts();
    gAppInitFrameResources();
    application.setStyleSheet(gAppBaseStyleSheet());

    SessionFixture fixture;
    if (!fixture.startServer()
        || !fixture.signIn(QString::fromLatin1(DemoAccounts::DemoUser), QString::fromLatin1(DemoAccounts::Password))) {
        QTextStream(stderr) << "the demo account could not sign in\n";
        return 1;
    }
    bool saved = false;
    {
        ShareToDialog dialog({QStringLiteral("1"), QStringLiteral("2")},
                             {QStringLiteral("\\项目资料\\季度计划.docx"), QStringLiteral("\\项目资料\\设计稿")}, nullptr);
        dialog.show();
        auto *tree = dialog.findChild<SendToTreeView *>(QStringLiteral("_resourceTreeView"));
        const QAbstractItemModel *model = tree->model();
        const QStringList chosen{QString::fromLatin1(DemoAccounts::ColleagueUserId),
                                 QString::fromLatin1(DemoAccounts::AlphaUserId)};
        if (!gTestWaitFor([&] {
                return findPerson(model, QString::fromLatin1(DemoAccounts::NoCircleUserId)).isValid()
                    && findPerson(model, chosen.first()).isValid() && findPerson(model, chosen.last()).isValid();
            })) {
            QTextStream(stderr) << "the organisation did not come\n";
            return 1;
        }
        // The remaining departments and the photos arrive after the first rows.
        gTestSettle(1500);
        tree->expandAll();
        for (const QString &id : chosen)
            tree->selectionModel()->select(findPerson(model, id), QItemSelectionModel::Select);
        dialog.findChild<QPushButton *>(QStringLiteral("_addsharerButton"))->click();
        tree->clearSelection();
        gTestSettle(500);
        saved = gTestSaveScreenshot(&dialog, QStringLiteral("share-to-dialog"));
    }
    return saved ? 0 : 1;
}
