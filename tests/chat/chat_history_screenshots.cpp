// Signs the demo account in against a devserver of its own and shows, each in a plain window,
// the history of demo's chat with 王五 and the chat's recent attachments, wired the way the main
// window wires them. Saves under build/screenshots/:
// - chat_history_oldest.png: the oldest page (the end of one day and the start of the next) with
//   a search for 预算 kept: emoticons, runs of blanks, a line break, markup shown as text, a
//   "file:" text, a web link and the hits in red;
// - chat_history_page.png: the messages around 王五's message with a file, a folder and a deleted
//   item (two days, the three blocks, a name with a comma, demo's own file), hits kept;
// - chat_recent_files.png: the chat's latest attachments.
// Exits with 0 only when every page arrived and every picture was saved.
// Run it under a real X server: xvfb-run -a chat_history_screenshots
#include "DemoAccounts.h"
#include "FrameLook.h"
#include "HistoryModel.h"
#include "HistoryTableView.h"
#include "ItemDataRoles.h"
#include "RecentFileListView.h"
#include "RecentFileModel.h"
#include "ScreenshotSaver.h"
#include "SessionFixture.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QTextStream>
#include <QVBoxLayout>

#include <memory>

using namespace DemoAccounts;

namespace {

const QString kWang = QString::fromLatin1(MultiUserIdMain);
const QString kKeyword = QStringLiteral("预算");

void fail(const QString &what)
{
    QTextStream(stderr) << what << "\n";
}

// A plain window of the history's size holding one view.
std::unique_ptr<QWidget> windowFor(QWidget *view, const QString &title)
{
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(title);
    window->resize(760, 640);
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    return window;
}

// Runs a load of the model and waits for its end; whether a page came.
bool loaded(AbstractHTTPRequestItemModel &model, const std::function<void()> &operation)
{
    bool finished = false;
    const QMetaObject::Connection done =
        QObject::connect(&model, &AbstractHTTPRequestItemModel::modelDidFinishLoad, [&finished] { finished = true; });
    operation();
    const bool came = gTestWaitFor([&finished] { return finished; });
    QObject::disconnect(done);
    return came && model.rowCount() > 0;
}

QString idOfMessage(const HistoryModel &model, const QString &contentPart)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        const QVariantMap map = model.index(row, 0).data(ItemDataRole::RowMap).toMap();
        if (map.value(QStringLiteral("content")).toString().contains(contentPart))
            return map.value(QStringLiteral("id")).toString();
    }
    return QString();
}

bool shootHistory()
{
    HistoryModel model;
    auto *view = new HistoryTableView;
    view->setModel(&model);
    const std::unique_ptr<QWidget> window = windowFor(view, QStringLiteral("聊天记录"));
    QObject::connect(&model, &HistoryModel::saveFileToCloudDiskReturn, view,
                     &HistoryTableView::saveFileToCloudDiskReturnSlot);
    window->show();

    // The newest page first (it tells the oldest message), then the oldest page with the hits kept.
    if (!loaded(model, [&] { model.loadHistory(kWang, QString(), 0, false, false, true); })) {
        fail(QStringLiteral("the newest page of the chat with 王五 did not come"));
        return false;
    }
    view->resetSearchState();
    view->setSearchKeyword(kKeyword);
    if (!loaded(model, [&] { model.loadPage(kWang, false, true); })) {
        fail(QStringLiteral("the oldest page did not come"));
        return false;
    }
    gTestSettle(300);
    bool saved = gTestSaveScreenshot(window.get(), QStringLiteral("chat_history_oldest"));

    // The three-block message, found by a search, then the messages around it with the hits kept
    // (following a hit's link would empty the keyword).
    view->setSearchKeyword(QString());
    if (!loaded(model, [&] { model.searchHistory(kWang, QStringLiteral("季度的资料"), QString(), QStringLiteral("-1"), false); })) {
        fail(QStringLiteral("the search for the three-block message found nothing"));
        return false;
    }
    const QString threeBlocks = idOfMessage(model, QStringLiteral("季度的资料"));
    view->resetSearchState();
    view->setSearchKeyword(kKeyword);
    if (threeBlocks.isEmpty() || !loaded(model, [&] { model.loadContext(threeBlocks); })) {
        fail(QStringLiteral("the messages around the three-block message did not come"));
        return false;
    }
    gTestSettle(300);
    saved = gTestSaveScreenshot(window.get(), QStringLiteral("chat_history_page")) && saved;
    return saved;
}

bool shootRecentFiles()
{
    QStandardItemModel sessions;
    auto *item = new QStandardItem;
    item->setData(kWang, ItemDataRole::RowId);
    item->setData(QVariantMap{{"id", kWang}, {"name", QStringLiteral("王五")}}, ItemDataRole::RowMap);
    sessions.appendRow(item);

    RecentFileModel model;
    auto *view = new RecentFileListView;
    view->setModel(&model);
    const std::unique_ptr<QWidget> window = windowFor(view, QStringLiteral("最近附件"));
    window->show();
    const bool came = loaded(model, [&] {
        model.setSessionIndex(item->index());
        model.setFolderId(kWang);
        model.loadAttachments(QString(), 0, false);
    });
    if (!came) {
        fail(QStringLiteral("the recent attachments of the chat with 王五 did not come"));
        return false;
    }
    gTestSettle(300);
    return gTestSaveScreenshot(window.get(), QStringLiteral("chat_recent_files"));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    gAppInstallFonts();

    SessionFixture fixture;
    if (!fixture.startServer() || !fixture.signIn(QString::fromLatin1(DemoUser), QString::fromLatin1(Password))) {
        fail(QStringLiteral("the demo account did not sign in against the devserver"));
        return 1;
    }
    const bool history = shootHistory();
    const bool recent = shootRecentFiles();
    return history && recent ? 0 : 1;
}
