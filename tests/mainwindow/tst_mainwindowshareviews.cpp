// The main window's share views against a devserver with the demo account signed in: the
// my-shares view with its sharer panel, the shared-with-me feed with its sharers and one
// sharer's items, the feed entries' menu and opening, and the two share buttons of the disk
// column.
#include "ActionResultTip.h"
#include "AddressBarButton.h"
#include "AddressBarWidget.h"
#include "CircleDiskDialog.h"
#include "CloudDiskButton.h"
#include "CloudDiskView.h"
#include "CloudMySharerDlg.h"
#include "DemoAccounts.h"
#include "DialogAutoAnswer.h"
#include "ExplorerSessionObjects.h"
#include "FakeBrowserHost.h"
#include "FilePreviewDialog.h"
#include "FilePreviewWidget.h"
#include "FileSystemHelpers.h"
#include "HasNewMsgToolButton.h"
#include "ItemPath.h"
#include "MainWindowTestKit.h"
#include "MainWindowTestSteps.h"
#include "MetaTypes.h"
#include "MySharedResourceListModel.h"
#include "OrderByTimesListModel.h"
#include "OthersSharedResourceListModel.h"
#include "StandInOpener.h"
#include "TAShareResourceModel.h"
#include "TestFiles.h"
#include "TitleBar.h"
#include "TitleBarForm.h"
#include "TransferSessionObjects.h"
#include "UserDatabase.h"
#include "ui_CloudDiskWidget.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

namespace {

const QString kDemoId = QString::fromLatin1(DemoAccounts::DemoUserId);
const QString kColleagueId = QString::fromLatin1(DemoAccounts::ColleagueUserId);
const QString kPassword = QString::fromLatin1(DemoAccounts::Password);
// Serves as the root of the feed's breadcrumb and as a text of the sharer box that stands for no
// sharer.
const QString kFeedTitle = QStringLiteral("TA人分享");
// Two colleagues of one name, the second sharing later than the first.
const QString kTwinName = QStringLiteral("Zoe重名");
// An upper limit in milliseconds; the waits that use it end as soon as their condition holds.
constexpr int kWaitMs = 30000;

// Route patterns under which the server counts requests. The parts in braces are placeholders and
// belong to the key as written; real ids are not filled in.
const QString kMySharesRoute = QStringLiteral("GET /pda/{uid}/fcommon/share/get_shared_obj");
const QString kShareesRoute = QStringLiteral("GET /pda/{uid}/fcommon/{id}/get_shared_user");
const QString kFeedRoute = QStringLiteral("GET /pda/{uid}/dynamic");
const QString kSharerListingRoute = QStringLiteral("GET /pda/{uid}/received/{sid}/folder/{id}");
const QString kVersionsRoute = QStringLiteral("GET /pda/{uid}/file/{id}");

// Makes a small picture of one colour. Different colours give different bytes and so different
// checksums, by which the tests tell the copies and versions of a picture apart.
QByteArray pngOf(Qt::GlobalColor colour)
{
    QImage image(8, 8, QImage::Format_RGB32);
    // The pixels of a new QImage are uninitialised, so without the fill the bytes would not be
    // predictable.
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray md5Hex(const QByteArray &content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex();
}

// Lists the entries in menu order and leaves out separators, so the expected lists need the texts
// alone.
QStringList entryTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions()) {
        if (!action->isSeparator())
            texts << action->text();
    }
    return texts;
}

// Trimmed because listed file names can carry blanks at their ends; rowOf trims in the same way,
// so names from either can be compared directly.
QStringList namesOf(const QAbstractItemModel *model)
{
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->index(row, 0).data().toString().trimmed();
    return names;
}

// Returns the first row of that name, or an invalid index if there is none. The tests check
// isValid before they use it.
QModelIndex rowOf(const QAbstractItemModel *model, const QString &name)
{
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data().toString().trimmed() == name)
            return model->index(row, 0);
    }
    return {};
}

// Records every place the widget is moved to.
class MoveLog : public QObject
{
public:
    explicit MoveLog(QWidget *widget)
    {
        // The log sees the widget's events without the widget knowing of it. Qt drops the filter
        // when the log is destroyed, so it may go before the widget does.
        widget->installEventFilter(this);
    }
    QList<int> xs;

protected:
    // A move event arrives when the widget already has its new position, so x() gives the place it
    // moved to. Returning false passes the event on, and the widget behaves as it does without the
    // log.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Move)
            xs << static_cast<QWidget *>(watched)->x();
        return false;
    }
};

} // namespace

// Tests the my-shares view and the shared-with-me feed on a set of shares that initTestCase builds
// once. Two colleagues have the same display name and each shares a picture of the same name, so
// the client has to tell them apart by id. Each test opens a window of its own, mostly through
// openOnFeed or openOnMyShares, which return it loaded, and then works on its slots and widgets. A
// test that changes a share adds a file of its own, which leaves the common set as it was for the
// others.
class TestMainWindowShareViews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void closedWithTheSharerBoxFocused();

    // Share views.
    void typedSharerName_data();
    void typedSharerName();
    void sharerSuggestions_data();
    void sharerSuggestions();
    void sharerPanelSlides();
    void withdrawShare_data();
    void withdrawShare();
    void itemMenus_data();
    void itemMenus();

    // Feed commands.
    void feedOpen_data();
    void feedOpen();
    void sharedFolderDownload_data();
    void sharedFolderDownload();

    // The share buttons of the disk column.
    void shareButtons_data();
    void shareButtons();
    void showSharersDialogOnTheOpenWindow();

private:
    // The user id is what the feed and the sharer model go by; the disk id is the parent under
    // which the colleague's files and folders are created.
    struct Colleague
    {
        QString userId;
        QString diskId;
    };
    Colleague addColleague(const QString &username);
    bool share(const QString &key, const QString &itemId, const QString &recipient, int secondsAgo);
    // A window on my disk, then on the view of that button; null when a listing failed.
    std::unique_ptr<CircleDiskDialog> openOnFeed();
    std::unique_ptr<CircleDiskDialog> openOnMyShares();
    static bool waitForShareListing(CircleDiskDialog &window, const AbstractHTTPRequestItemModel *model);
    tag_DYNAMIC entryOf(const Colleague &sharer, const QString &id, const QString &name, bool folder) const;
    // The feed's own entry of that item; a default record when the feed does not hold it.
    static tag_DYNAMIC feedEntryOf(const CircleDiskDialog &window, const QString &id);
    int currentVersionOf(const QString &fileId);

    MainWindowTestKit _kit;
    // The disk of the demo account, to which the files that demo shares with others are added.
    QString _syncDiskId;
    Colleague _olderTwin;
    Colleague _newerTwin;
    // The newer twin's items shared with demo (the older one shares a same-named picture).
    QString _documentId;
    // Has two versions, first green and then red, so an outdated copy can be set up for it.
    QString _pictureId;
    QString _olderPictureId;
    QString _folderId;
    QString _folderFileId;
    QString _subFileId;
    // The content of the newer twin's current version, which a download has to deliver.
    const QByteArray _picture = pngOf(Qt::red);
    const QByteArray _olderPicture = pngOf(Qt::blue);
    std::unique_ptr<StandInOpener> _opener;
    // Numbers the files of withdrawShare. The test object lives through all data rows, so no two
    // rows get the same name.
    int _serial = 0;
};

// Builds the shares for the whole run: accounts first, then their files and folders, then the
// shares, since each step needs the ids of the one before.
void TestMainWindowShareViews::initTestCase()
{
    // The record types are registered before a window exists, because Qt needs them known by name
    // to carry them through queued signals.
    gAppRegisterMetaTypes();
    qRegisterMetaType<tag_SELECTEDITEM>();
    qRegisterMetaType<QList<tag_SELECTEDITEM>>();
    gAppRegisterTransferSessionObjects();
    gAppRegisterExplorerSessionObjects();
    FakeBrowserHost::install();
    QVERIFY(_kit.signIn());
    DevServerProcess &server = _kit.server();
    _syncDiskId = server.syncDiskOf(QString::fromLatin1(DemoAccounts::DemoUser), kPassword);
    QVERIFY(!_syncDiskId.isEmpty());

    // "Older" and "newer" refer to the share times set below, not to the accounts, which differ
    // just in their user names.
    _olderTwin = addColleague(QStringLiteral("twinolder"));
    _newerTwin = addColleague(QStringLiteral("twinnewer"));
    QVERIFY(!_olderTwin.diskId.isEmpty() && !_newerTwin.diskId.isEmpty());
    const QString olderFile = server.addFileWithVersions(_olderTwin.diskId, QStringLiteral("甲.txt"), {"older\n"});
    _olderPictureId = server.addFileWithVersions(_olderTwin.diskId, QStringLiteral("照片.png"), {_olderPicture});
    _documentId = server.addFileWithVersions(_newerTwin.diskId, QStringLiteral("说明.docx"), {"a document\n"});
    // Each list element becomes a version, in order: green is the first and red the current one.
    // feedOpen needs this second version to have an outdated one to record.
    _pictureId = server.addFileWithVersions(_newerTwin.diskId, QStringLiteral("照片.png"), {pngOf(Qt::green), _picture});
    _folderId = server.addFolder(_newerTwin.diskId, QStringLiteral("共享夹"));
    const QString inner = server.addFolder(_folderId, QStringLiteral("内"));
    _folderFileId = server.addFileWithVersions(_folderId, QStringLiteral("a.txt"), {"file a\n"});
    // Lies one folder deeper than a.txt, so a download of the shared folder has to descend to
    // reach it.
    _subFileId = server.addFileWithVersions(inner, QStringLiteral("b.bin"), {QByteArray(3000, 'b')});
    // A failed creation gives an empty id; stopping here is clearer than a missing row in some
    // later test.
    QVERIFY(!olderFile.isEmpty() && !_olderPictureId.isEmpty() && !_documentId.isEmpty() && !_pictureId.isEmpty()
            && !_subFileId.isEmpty() && !_folderFileId.isEmpty());
    // The older twin shared 7200 seconds ago and the newer one 3600, so the newer twin comes first
    // when the latest share leads. The typed-name test relies on this order.
    QVERIFY(share(QStringLiteral("file_id"), olderFile, kDemoId, 7200));
    QVERIFY(share(QStringLiteral("file_id"), _olderPictureId, kDemoId, 7200));
    for (const QString &id : {_documentId, _pictureId})
        QVERIFY(share(QStringLiteral("file_id"), id, kDemoId, 3600));
    QVERIFY(share(QStringLiteral("folder_id"), _folderId, kDemoId, 3600));
    // Two of demo's own files shared with a colleague, for the my-shares view.
    for (const QString &name : {QStringLiteral("我的分享一.txt"), QStringLiteral("我的分享二.txt")}) {
        const QString id = server.addFileWithVersions(_syncDiskId, name, {"mine\n"});
        QVERIFY(share(QStringLiteral("file_id"), id, kColleagueId, 60));
    }
}

void TestMainWindowShareViews::init()
{
    // Made anew for each data row, so calls() starts empty and a test can check that no program
    // was opened.
    _opener = std::make_unique<StandInOpener>(0);
}

void TestMainWindowShareViews::cleanup()
{
    _kit.server().admin(QStringLiteral("fault/clear"));
    _kit.server().printLogTailIfTestFailed();
    _opener.reset();
}

// Creates an account with one user in the main company. Both twins get kTwinName as display name,
// while the user name, needed for signing in, differs.
TestMainWindowShareViews::Colleague TestMainWindowShareViews::addColleague(const QString &username)
{
    const QVariantMap user{{"company_id", DemoAccounts::MainCompanyId}, {"name", kTwinName}};
    const QVariantMap reply = _kit.server().admin(
        QStringLiteral("account"), {{"username", username}, {"password", kPassword}, {"users", QVariantList{user}}});
    // The reply lists the ids of the users created, and the first is taken. If the list is
    // missing, value(0) yields an empty id instead of failing.
    return {reply.value(QStringLiteral("users")).toList().value(0).toString(),
            _kit.server().syncDiskOf(username, kPassword)};
}

// Shares an item as its owner would have done at a chosen time in the past. The key is "file_id"
// or "folder_id", according to the item.
bool TestMainWindowShareViews::share(const QString &key, const QString &itemId, const QString &recipient,
                                     int secondsAgo)
{
    // Setting the time back fixes the order of the shares without waiting between them: 3600
    // seconds ago at 12:00:00 is written as 11:00:00 of the same day.
    const QString when = QDateTime::currentDateTime().addSecs(-secondsAgo).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const QVariantMap reply =
        _kit.server().admin(QStringLiteral("share"), {{key, itemId}, {"user_id", recipient}, {"share_time", when}});
    return reply.value(QStringLiteral("result")).toInt() == 200;
}

// Opens a window and turns it to the feed by its button. Two lists are loaded then, the sharers
// and the feed, and the tests need both.
std::unique_ptr<CircleDiskDialog> TestMainWindowShareViews::openOnFeed()
{
    auto window = _kit.openLoaded();
    if (!window)
        return nullptr;
    window->_ui->_taShareDisk_btn->click();
    // The models are tested for null before they are asked whether they load. More than one sharer
    // name must be there, so that looking up a sharer can work.
    const bool loaded = QTest::qWaitFor(
        [&window] {
            return window->_sharerModel && !window->_sharerModel->isLoading() && window->_taShareFeedModel
                && !window->_taShareFeedModel->isLoading() && !window->_loading && window->_sharerNames.size() > 1;
        },
        kWaitMs);
    // After a timeout the window is destroyed on return and the caller gets null, which the tests
    // check first.
    return loaded ? std::move(window) : nullptr;
}

std::unique_ptr<CircleDiskDialog> TestMainWindowShareViews::openOnMyShares()
{
    auto window = _kit.openLoaded();
    if (!window)
        return nullptr;
    window->_ui->_myShareDisk_btn->click();
    if (!window->_mySharedModel || !waitForShareListing(*window, window->_mySharedModel))
        return nullptr;
    // Set to twice kWaitMs, so the panel's own delays do not run out during the waits of a test.
    window->_sharerPanel->setDelaysForTests(60000, 60000);
    return window;
}

// Waits for the model, the window and the address bar together. The model alone is not enough,
// because the tests go on to read the breadcrumb and to use the window's controls.
bool TestMainWindowShareViews::waitForShareListing(CircleDiskDialog &window, const AbstractHTTPRequestItemModel *model)
{
    return QTest::qWaitFor(
        [&] { return !model->isLoading() && !window._loading && window._ui->_addressBarWidget->isEnabled(); },
        kWaitMs);
}

// Makes a feed entry by hand for a test that needs no more than the sharer and the item; fields
// not set here keep their defaults.
tag_DYNAMIC TestMainWindowShareViews::entryOf(const Colleague &sharer, const QString &id, const QString &name,
                                              bool folder) const
{
    tag_DYNAMIC entry;
    entry.remote_id = QStringLiteral("1");
    entry.user_id = sharer.userId;
    entry.user_name = kTwinName;
    entry.obj_id = id;
    entry.obj_name = name;
    entry.obj_type = folder;
    return entry;
}

// Looks the entry up by the item's id, since names would be ambiguous: both twins share a
// "照片.png".
tag_DYNAMIC TestMainWindowShareViews::feedEntryOf(const CircleDiskDialog &window, const QString &id)
{
    for (const tag_DYNAMIC &entry : window._taShareFeedModel->dynamicItems()) {
        if (entry.obj_id == id)
            return entry;
    }
    return {};
}

// Asks for the file's versions as the demo user and takes the largest number, so their order in
// the reply does not matter. The result is 0 when the reply lists none.
int TestMainWindowShareViews::currentVersionOf(const QString &fileId)
{
    const QVariantMap reply =
        _kit.server().signedJson("GET", QStringLiteral("/pda/%1/file/%2?file_version=").arg(kDemoId, fileId), {},
                                 QString::fromLatin1(DemoAccounts::DemoUser), kPassword);
    int newest = 0;
    for (const QVariant &version : reply.value(QStringLiteral("files")).toList())
        newest = qMax(newest, version.toMap().value(QStringLiteral("file_version")).toInt());
    return newest;
}

// ---- share views ----------------------------------------------------------------------

void TestMainWindowShareViews::typedSharerName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sharer"); // the sharer opened; empty: nothing happens
    QTest::addColumn<QString>("listed"); // a row of his items

    QTest::newRow("the view's title") << kFeedTitle << QString() << QString();
    QTest::newRow("an exact name") << QStringLiteral("李四") << kColleagueId << QStringLiteral("接口说明.docx");
    // "newer" is replaced in the test by the id of the newer twin. With two sharers of this name,
    // the one whose share is more recent is opened.
    QTest::newRow("two sharers of one name: the first in time order") << kTwinName << QStringLiteral("newer")
                                                                       << QStringLiteral("说明.docx");
    QTest::newRow("no match") << QStringLiteral("无此人") << QString() << QString();
}

// Ends the editing of the sharer box with a typed name and checks whether that sharer's items open
// or the feed stays as it is.
void TestMainWindowShareViews::typedSharerName()
{
    QFETCH(QString, typed);
    QFETCH(QString, sharer);
    QFETCH(QString, listed);
    if (sharer == QLatin1String("newer"))
        sharer = _newerTwin.userId;

    auto window = openOnFeed();
    QVERIFY(window);
    QVERIFY(_kit.server().resetRequestCounts());
    QLineEdit *box = window->_ui->_taShare_lineEdit;
    box->setText(typed);
    // setText does not end an edit, so the signal that Enter or a loss of focus would cause is
    // emitted here.
    emit box->editingFinished();

    if (sharer.isEmpty()) {
        // Page 1 of the stack is the feed and page 0 the list of items, so the page tells whether
        // a sharer was opened.
        QCOMPARE(window->_ui->_resourceView_stackedWidget->currentIndex(), 1);
        QCOMPARE(window->_folderNamePath, QStringList{kFeedTitle});
        // Gives an unwanted request time to reach the server; a count read at once would be 0 in
        // any case.
        QTest::qWait(300);
        QCOMPARE(_kit.server().requestCount(kSharerListingRoute), 0);
        return;
    }
    QVERIFY(window->_othersSharedModel);
    QCOMPARE(window->_othersSharedModel->sharerId(), sharer);
    QCOMPARE(window->_ui->_resourceView_stackedWidget->currentIndex(), 0);
    QVERIFY(waitForShareListing(*window, window->_othersSharedModel));
    QCOMPARE(MainWindowTestKit::breadcrumb(*window), QStringList({kFeedTitle, typed}));
    // The first "-1" is the feed and the second the top of the sharer's items. The path therefore
    // has two parts, and back is enabled.
    QCOMPARE(window->_folderIdPath, QStringList({"-1", "-1"}));
    QVERIFY2(namesOf(window->_othersSharedModel).contains(listed), qPrintable(namesOf(window->_othersSharedModel).join(',')));
    QVERIFY(window->_ui->_backButton->isEnabled());
    QCOMPARE(box->text(), typed);
}

void TestMainWindowShareViews::sharerSuggestions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("offered"); // empty: the list is hidden

    // Both twins match, so the same name is offered twice and not merged into one entry.
    QTest::newRow("part of a name") << QStringLiteral("Zoe") << QStringList{kTwinName, kTwinName};
    // Matching is case-sensitive: "zoe" does not find "Zoe重名".
    QTest::newRow("another case matches nothing") << QStringLiteral("zoe") << QStringList();
    QTest::newRow("the title") << QStringLiteral("TA人") << QStringList{kFeedTitle};
    QTest::newRow("an empty box") << QString() << QStringList();
}

// A window deleted while shown, its sharer box focused, goes quietly: the box's editing that
// ends as it loses its focus reaches no slot of the window.
void TestMainWindowShareViews::closedWithTheSharerBoxFocused()
{
    auto window = openOnFeed();
    QVERIFY(window);
    window->activateWindow();
    window->_ui->_taShare_lineEdit->setFocus();
    window->_ui->_taShare_lineEdit->setText(QStringLiteral("李四"));
    // The focus has to be there before the window goes, as there is no edit to end without it.
    QTRY_VERIFY(window->_ui->_taShare_lineEdit->hasFocus());
    // Nothing is checked afterwards; the destruction itself is the test.
    window.reset();
}

void TestMainWindowShareViews::sharerSuggestions()
{
    QFETCH(QString, text);
    QFETCH(QStringList, offered);

    auto window = openOnFeed();
    QVERIFY(window);
    QListWidget *list = window->_sharerSuggestList;
    // Typing goes through the box's own signal.
    window->_ui->_taShare_lineEdit->setText(QStringLiteral("李"));
    // The first text makes the list visible, so the rows that expect it hidden prove that the
    // second text closed it.
    QVERIFY(list->isVisible());
    window->_ui->_taShare_lineEdit->setText(text);
    QStringList shown;
    for (int row = 0; row < list->count(); ++row)
        shown << list->item(row)->text();
    QCOMPARE(shown, offered);
    QCOMPARE(list->isVisible(), !offered.isEmpty());
    if (!offered.isEmpty()) {
        // A row is 21 pixels high, and the list is just as high as its entries: 42 for the two
        // twins.
        QCOMPARE(list->height(), 21 * offered.size());
        QCOMPARE(list->currentRow(), 0);
    }
}

// Logs the panel's positions while it slides in and checks the steps, the resting place and the
// way out, also when it is sent away halfway.
void TestMainWindowShareViews::sharerPanelSlides()
{
    auto window = openOnMyShares();
    QVERIFY(window);
    CloudMySharerDlg *panel = window->_sharerPanel;
    QWidget *page = window->_ui->_clouddisk_widget;
    const int right = page->rect().right();
    // At rest the panel reaches 12 pixels past the point where it would end flush with the page.
    // With the page's right edge at 999 and a panel 300 wide, it rests at x 711.
    const int rest = right + 12 - panel->width();
    MoveLog moves(panel);

    window->showFileOfSharers();
    QVERIFY(panel->isVisible());
    QVERIFY(window->_shadowLabel->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(panel->x(), rest, kWaitMs);
    // Its top inside the page, its height the page's but two pixels.
    QCOMPARE(panel->y(), page->mapTo(window.get(), QPoint(0, 0)).y() + 1);
    QVERIFY(moves.xs.size() >= 2);
    // The first logged position is where the slide starts, so this is the whole way to the resting
    // place.
    const int distance = moves.xs.first() - rest;
    // Guards the checks below: a way of 80 or less would be done in one step and say nothing about
    // the steps between.
    QVERIFY(distance > 80);
    // Leaves out the last step, which may be shorter. For a way of 310 the positions are 310, 230,
    // 150, 70 and 0 from the rest, so three steps of 80 are checked here.
    for (int step = 1; step < moves.xs.size() - 1; ++step)
        QCOMPARE(moves.xs[step - 1] - moves.xs[step], 80);
    const int last = moves.xs[moves.xs.size() - 2] - moves.xs.last();
    // The last step covers the remainder: 70 for a way of 310, but a full 80 for 320, where the
    // remainder is 0.
    QCOMPARE(last, distance % 80 == 0 ? 80 : distance % 80);

    window->hideCloudSharerDlg(false);
    QTRY_VERIFY_WITH_TIMEOUT(!panel->isVisible(), kWaitMs);
    QVERIFY(!window->_shadowLabel->isVisible());
    // Hidden is not enough; the panel must also have left the page, counting the same 12 pixels as
    // at rest.
    QVERIFY(panel->x() - 12 >= right);

    // Sent away while it still slides in, it goes and stays away.
    window->showFileOfSharers();
    window->hideCloudSharerDlg(false);
    QTRY_VERIFY_WITH_TIMEOUT(!panel->isVisible(), kWaitMs);
    // A slide-in still running would move the panel on after it was hidden, so its position must
    // be the same a little later.
    const int away = panel->x();
    QTest::qWait(100);
    QCOMPARE(panel->x(), away);
}

void TestMainWindowShareViews::withdrawShare_data()
{
    QTest::addColumn<bool>("panelShown");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("tip"); // empty: none

    QTest::newRow("panel shown: the panel reports") << true << false << QString();
    QTest::newRow("panel hidden") << false << false << QStringLiteral("取消分享成功");
    QTest::newRow("panel hidden, refused") << false << true << QStringLiteral("取消分享失败");
}

// Withdraws a share by the view's button. With the panel shown, the window gives no tip and does
// not list again; with the panel hidden, it does both, whether or not the server agreed.
void TestMainWindowShareViews::withdrawShare()
{
    QFETCH(bool, panelShown);
    QFETCH(bool, refused);
    QFETCH(QString, tip);

    const QString name = QStringLiteral("撤回 %1.txt").arg(++_serial);
    // Each row shares a file of its own, because a successful withdrawal uses the share up and the
    // two common files are needed by itemMenus.
    const QString fileId = _kit.server().addFileWithVersions(_syncDiskId, name, {"withdraw me\n"});
    QVERIFY(share(QStringLiteral("file_id"), fileId, kColleagueId, 10));
    auto window = openOnMyShares();
    QVERIFY(window);
    const QModelIndex row = rowOf(window->_mySharedModel, name);
    QVERIFY(row.isValid());
    // Hands the record straight to the window, in place of the view's selection signal; this is
    // what enables the button.
    window->addSelectedFile({window->_ui->_resourceListView->selectedItemFor(row)});
    QVERIFY(window->_ui->_myShareCancelBtn->isEnabled());
    if (panelShown) {
        window->showFileOfSharers();
        QVERIFY(window->_sharerPanel->isVisible());
    }
    // Limited to the DELETE of this one file, so the listings before and after the refusal still
    // succeed.
    if (refused)
        _kit.server().admin(QStringLiteral("fault"), {{"path", QStringLiteral("/pda/%1/fcommon/%2/share").arg(kDemoId, fileId)},
                                                      {"method", "DELETE"}, {"result", 4003}, {"message", QStringLiteral("不行")}});
    // Opening the view has already listed the shares once, so the counts start over before the
    // click.
    QVERIFY(_kit.server().resetRequestCounts());
    QSignalSpy reported(window->_sharerPanel, &CloudMySharerDlg::cancelShareSucceed);

    window->_ui->_myShareCancelBtn->click();
    // The panel's signal comes for a refusal too; its argument carries the outcome.
    QTRY_COMPARE_WITH_TIMEOUT(reported.size(), 1, kWaitMs);
    QCOMPARE(reported.first().at(0).toBool(), !refused);
    QCOMPARE(window->_actionResultTip->isVisible(), !tip.isEmpty());
    if (tip.isEmpty()) {
        // Leaves time for a listing that must not come, since a count of 0 proves nothing right
        // after the click.
        QTest::qWait(300);
        QCOMPARE(_kit.server().requestCount(kMySharesRoute), 0);
        return;
    }
    QCOMPARE(window->_actionResultTip->text(), tip);
    QTRY_COMPARE_WITH_TIMEOUT(_kit.server().requestCount(kMySharesRoute), 1, kWaitMs);
    QVERIFY(waitForShareListing(*window, window->_mySharedModel));
    // A withdrawn share is gone from the fresh listing, while a refused one is still there, so the
    // row exists exactly when the request was refused.
    QCOMPARE(rowOf(window->_mySharedModel, name).isValid(), refused);
}

void TestMainWindowShareViews::itemMenus_data()
{
    QTest::addColumn<QString>("view");     // myShares, sharer, feedEntry
    QTest::addColumn<QStringList>("items"); // the selection (a feed entry: its name)
    QTest::addColumn<QStringList>("entries"); // empty: no menu

    const QStringList oneShare{QStringLiteral("我的分享一.txt")};
    QTest::newRow("my shares, one item") << "myShares" << oneShare << QStringList{"取消分享", "查看分享"};
    QTest::newRow("my shares, two items") << "myShares" << QStringList{"我的分享一.txt", "我的分享二.txt"} << QStringList();
    QTest::newRow("a sharer's file") << "sharer" << QStringList{"说明.docx"}
                                     << QStringList{"打开", "打开方式", "下载", "下载到"};
    QTest::newRow("a feed entry") << "feedEntry" << QStringList{"说明.docx"}
                                  << QStringList{"打开", "打开方式", "下载", "下载到"};
}

// Opens the context menu for each kind of item and compares its entries. The feed passes its entry
// to the menu directly; the two lists go through a selection first.
void TestMainWindowShareViews::itemMenus()
{
    QFETCH(QString, view);
    QFETCH(QStringList, items);
    QFETCH(QStringList, entries);

    std::unique_ptr<CircleDiskDialog> window = view == QLatin1String("myShares") ? openOnMyShares() : openOnFeed();
    QVERIFY(window);
    const QPoint where(120, 140);
    if (view == QLatin1String("feedEntry")) {
        window->slotTAShareFileDownloadMenu(entryOf(_newerTwin, _documentId, items.first(), false), where);
        QCOMPARE(window->_selectedItems.size(), 1);
        // The record made from a feed entry carries the sharer, because a download started from
        // the feed has no opened listing to take him from.
        QCOMPARE(window->_selectedItems.first().sharerId, _newerTwin.userId);
        QCOMPARE(window->_selectedItems.first().sharerName, kTwinName);
        QCOMPARE(window->_downloadAnimPos, where);
        // The sharer's model is set to him as well, although the window was not led to his items.
        QCOMPARE(window->_othersSharedModel->sharerId(), _newerTwin.userId);
    } else {
        if (view == QLatin1String("sharer")) {
            // Takes id and name in one string, joined by a comma.
            window->reloadTASharedResourceModel(_newerTwin.userId + QLatin1Char(',') + kTwinName);
            QVERIFY(waitForShareListing(*window, window->_othersSharedModel));
        }
        QAbstractItemModel *model = window->_ui->_resourceListView->model();
        QList<tag_SELECTEDITEM> selection;
        for (const QString &name : items) {
            const QModelIndex row = rowOf(model, name);
            QVERIFY2(row.isValid(), qPrintable(name));
            selection << window->_ui->_resourceListView->selectedItemFor(row);
        }
        // Reset before the selection, so a request for the sharees counted below was caused by it
        // or by the menu.
        QVERIFY(_kit.server().resetRequestCounts());
        window->addSelectedFile(selection);
        window->SlotDiskContextMenu(where);
    }
    QMenu *menu = window->_itemMenu;
    QVERIFY(menu);
    // The menu object exists even when there is nothing to offer; it is then empty and stays
    // hidden.
    QCOMPARE(entryTexts(menu), entries);
    QCOMPARE(menu->isVisible(), !entries.isEmpty());
    if (view == QLatin1String("myShares"))
        // The panel is told about the first item, whatever the count.
        QTRY_VERIFY_WITH_TIMEOUT(_kit.server().requestCount(kShareesRoute) >= 1, kWaitMs);
}

// ---- feed commands --------------------------------------------------------------------

void TestMainWindowShareViews::feedOpen_data()
{
    QTest::addColumn<QString>("entry");   // dot, folder, document, picture
    QTest::addColumn<QString>("copy");    // the local copy: none, current, otherSharer, olderVersion
    QTest::addColumn<QString>("outcome"); // refused, entered, preview, previewAtOnce, download

    // The test replaces the entry's name by "."; as a file name that would mean the folder itself.
    QTest::newRow("a name of a single dot") << "dot" << "none" << "refused";
    QTest::newRow("a folder") << "folder" << "none" << "entered";
    QTest::newRow("a document") << "document" << "none" << "preview";
    QTest::newRow("a picture with a current copy") << "picture" << "current" << "previewAtOnce";
    QTest::newRow("a picture without a copy") << "picture" << "none" << "download";
    // The copies in this row and the next have the right name and place. They differ from the
    // current file in the recorded id here and in the version there, and either must lead to a
    // fresh download.
    QTest::newRow("a same-named copy of the other sharer") << "picture" << "otherSharer" << "download";
    QTest::newRow("a copy of an older version") << "picture" << "olderVersion" << "download";
}

// Opens a feed entry with a chosen local copy in place and checks which of the ways is taken:
// refusal, entering the folder, preview or download.
void TestMainWindowShareViews::feedOpen()
{
    QFETCH(QString, entry);
    QFETCH(QString, copy);
    QFETCH(QString, outcome);

    auto window = openOnFeed();
    QVERIFY(window);
    // Both twins' files meet in one folder: the sharers' names are the same.
    const QString feedFolder = gAppJoinName(window->localEditFolderShown(), kTwinName);
    QVERIFY(!feedFolder.isEmpty());
    const QString copyPath = QDir(feedFolder).filePath(QStringLiteral("照片.png"));
    // An earlier row may have left a picture and its record at this place. Both must go, or the
    // row would not start from the copy it names.
    QDir(feedFolder).removeRecursively();
    UserDatabase().removeFileEditByFilePath(copyPath);
    const int version = currentVersionOf(_pictureId);
    // The outdated copy is recorded as version - 1, which has to be a version that exists.
    QVERIFY(version > 1);
    if (copy != QLatin1String("none")) {
        const bool other = copy == QLatin1String("otherSharer");
        // Blue is the other sharer's picture, red the current version and green the one before it.
        QCOMPARE(gTestWriteFile(feedFolder, QStringLiteral("照片.png"), other ? _olderPicture : (copy == QLatin1String("current") ? _picture : pngOf(Qt::green))),
                 copyPath);
        FileTransferTask record;
        // The record describes the file just as it was written, so its checksum fits in all three
        // cases. What tells the copies apart is the file id and the revision: with version 2
        // current, the outdated copy is recorded as 1.
        record.path = copyPath;
        record.rid = other ? _olderPictureId : _pictureId;
        record.file_revision = other ? currentVersionOf(_olderPictureId) : (copy == QLatin1String("current") ? version : version - 1);
        record.file_checksum = QString::fromLatin1(gAppFileChecksum(copyPath));
        QVERIFY(UserDatabase().insertFileEditLog(record));
    }
    const QString id = entry == QLatin1String("folder") ? _folderId
        : entry == QLatin1String("document")            ? _documentId
                                                         : _pictureId;
    // Taken from the loaded feed and not built by hand, so the test also covers how the feed fills
    // its entries.
    tag_DYNAMIC feedEntry = feedEntryOf(*window, id);
    QCOMPARE(feedEntry.user_id, _newerTwin.userId);
    QCOMPARE(feedEntry.user_name, kTwinName);
    if (entry == QLatin1String("dot"))
        feedEntry.obj_name = QStringLiteral(".");
    QVERIFY(_kit.server().resetRequestCounts());
    DialogLog boxes;
    QueueLog log;

    window->slotPreviewFile(feedEntry);

    if (outcome == QLatin1String("refused")) {
        QCOMPARE(boxes.shown, QStringList{QStringLiteral("BaseMessageBox:文件名不合法！")});
        QVERIFY(!window->_previewDialog);
        QCOMPARE(window->_folderIdPath, QStringList{"-1"});
        QVERIFY(window->_selectedItems.isEmpty());
        // Time for a request or a download that should not follow the refusal.
        QTest::qWait(300);
        QCOMPARE(_kit.server().requestCount(kVersionsRoute), 0);
        QCOMPARE(log.tasks.size(), 0);
        return;
    }
    if (outcome == QLatin1String("entered")) {
        // The path is complete before the listing arrives: the feed, the sharer's top and the
        // folder. The middle part is there although the user skipped that level.
        QCOMPARE(window->_folderIdPath, QStringList({"-1", "-1", _folderId}));
        QCOMPARE(window->_folderNamePath, QStringList({kFeedTitle, kTwinName, QStringLiteral("共享夹")}));
        QCOMPARE(window->_othersSharedModel->sharerId(), _newerTwin.userId);
        QVERIFY(waitForShareListing(*window, window->_othersSharedModel));
        QCOMPARE(namesOf(window->_othersSharedModel), QStringList({"内", "a.txt"}));
        QCOMPARE(MainWindowTestKit::breadcrumb(*window), window->_folderNamePath);
        return;
    }
    // Ends on any of the possible results, so a wrong one is caught by the checks below at once
    // and not after the full wait.
    QTRY_VERIFY_WITH_TIMEOUT(window->_previewDialog || !window->_openedRids.isEmpty() || window->_downloadFlight,
                             kWaitMs);
    if (outcome == QLatin1String("preview") || outcome == QLatin1String("previewAtOnce")) {
        QVERIFY(window->_previewDialog);
        // The feed's preview: editing is not offered, opening with a program is.
        FilePreviewWidget *form = window->_previewDialog->form();
        QVERIFY(form->_fileEditBtn->isHidden());
        QVERIFY(!form->_openMethodBtn->isHidden());
        QVERIFY(window->_openedRids.isEmpty());
        QVERIFY(!window->_downloadFlight);
        QVERIFY(window->_imagePreviewRid.isEmpty());
        // The record of the copy is left as it was.
        if (copy != QLatin1String("none"))
            QVERIFY(UserDatabase().isCurrentEditCopy(copyPath, _pictureId, version,
                                                     QString::fromLatin1(gAppFileChecksum(copyPath))));
        return;
    }
    // Downloaded at once, without a ghost's flight, into the sharer's folder; then previewed.
    QVERIFY(!window->_downloadFlight);
    const FileTransferTask end = log.downloadEnd(_pictureId);
    QCOMPARE(end.state, int(FileTransferTask::Done));
    QCOMPARE(QFileInfo(end.path).absolutePath(), QDir(feedFolder).absolutePath());
    // Must be the newer twin's red picture. The other copies that may have lain there beforehand
    // have a different checksum.
    QCOMPARE(md5Of(end.path), md5Hex(_picture));
    QCOMPARE(end.file_revision, version);
    QTRY_VERIFY_WITH_TIMEOUT(window->_previewDialog, kWaitMs);
    QVERIFY(window->_previewDialog->form()->_fileEditBtn->isHidden());
    QVERIFY(!window->_previewDialog->form()->_openMethodBtn->isHidden());
    // The picture is previewed inside the client and not handed to a program.
    QVERIFY(_opener->calls().isEmpty());
}

void TestMainWindowShareViews::sharedFolderDownload_data()
{
    QTest::addColumn<bool>("fromFeed"); // the feed entry's menu, else the sharer's listing

    QTest::newRow("from the feed entry's menu") << true;
    QTest::newRow("from the sharer's listing") << false;
}

// Downloads a shared folder to a chosen place and checks that both files, also the one in the
// subfolder, arrive under their relative paths with the right content.
void TestMainWindowShareViews::sharedFolderDownload()
{
    QFETCH(bool, fromFeed);

    auto window = openOnFeed();
    QVERIFY(window);
    if (fromFeed) {
        const tag_DYNAMIC entry = feedEntryOf(*window, _folderId);
        QVERIFY(entry.obj_type);
        window->slotTAShareFileDownloadMenu(entry, QPoint(50, 50));
    } else {
        window->reloadTASharedResourceModel(_newerTwin.userId + QLatin1Char(',') + kTwinName);
        QVERIFY(waitForShareListing(*window, window->_othersSharedModel));
        const QModelIndex row = rowOf(window->_othersSharedModel, QStringLiteral("共享夹"));
        QVERIFY(row.isValid());
        tag_SELECTEDITEM item = window->_ui->_resourceListView->selectedItemFor(row);
        // Unlike the record made from a feed entry, this one names no sharer, so the row checks
        // that the download works without him in the record.
        QVERIFY(item.sharerId.isEmpty());
        window->addSelectedFile({item});
    }
    QTemporaryDir target;
    // Declared outside the inner block, because it has to record the transfers that go on after
    // the folder has been chosen.
    QueueLog log;
    {
        // Answers the folder dialog with the temporary directory. The block keeps the answer to
        // this one command, so no later dialog is affected.
        DialogLog chooser(target.path());
        window->downloadToItem();
    }
    // The ghost lands; the user may have gone elsewhere meanwhile.
    window->_ui->_cloudDisk_btn->click();
    const FileTransferTask a = log.downloadEnd(_folderFileId);
    const FileTransferTask b = log.downloadEnd(_subFileId);
    QCOMPARE(a.state, int(FileTransferTask::Done));
    QCOMPARE(b.state, int(FileTransferTask::Done));
    // The shared folder's own name is part of the target path, and "内" is created below it.
    QCOMPARE(QDir::cleanPath(a.path), QDir(target.path()).filePath(QStringLiteral("共享夹/a.txt")));
    QCOMPARE(QDir::cleanPath(b.path), QDir(target.path()).filePath(QStringLiteral("共享夹/内/b.bin")));
    QCOMPARE(md5Of(a.path), md5Hex("file a\n"));
    QCOMPARE(md5Of(b.path), md5Hex(QByteArray(3000, 'b')));
    QVERIFY(_opener->calls().isEmpty());
}

// ---- the share buttons ------------------------------------------------------------------

void TestMainWindowShareViews::shareButtons_data()
{
    QTest::addColumn<bool>("feed");    // the shared-with-me button, else my shares
    QTest::addColumn<bool>("clicked"); // the button clicked, else as the registry asks

    QTest::newRow("my shares, clicked") << false << true;
    QTest::newRow("my shares, as the registry asks") << false << false;
    QTest::newRow("shared with me, clicked") << true << true;
    QTest::newRow("shared with me, as the registry asks") << true << false;
}

// Reaches each share view in both ways and expects the same state from either; then refreshes it
// and checks that the icon size arrives in its model.
void TestMainWindowShareViews::shareButtons()
{
    QFETCH(bool, feed);
    QFETCH(bool, clicked);

    auto window = _kit.openLoaded();
    QVERIFY(window);
    Ui::CloudDiskWidget &ui = *window->_ui;
    CloudDiskButton *button = feed ? ui._taShareDisk_btn : ui._myShareDisk_btn;
    QVERIFY(button->isEnabled());
    if (clicked) {
        button->click();
    } else {
        // The other way switches to the disk page first and then calls the slot for the view, with
        // no click on the button.
        window->cloudDiskBtnClicked();
        if (feed)
            window->changeToTAShareDisk();
        else
            window->changeToMyShareDisk();
    }
    // Exactly one of the five buttons is checked, the one of the view now shown.
    for (CloudDiskButton *disk : {ui._cloudDisk_btn, ui._myShareDisk_btn, ui._taShareDisk_btn, ui._outerLink_btn, ui._recycle_btn})
        QCOMPARE(disk->isChecked(), disk == button);
    // A share view belongs to no circle, and not to my disk either, whose id would be "-1".
    QVERIFY(window->_currentCircleId.isEmpty());
    QVERIFY(!window->_myDiskShown);
    QCOMPARE(window->_myShareShown, !feed);
    QCOMPARE(window->_taShareShown, feed);
    QCOMPARE(ui._cloudTop_stackedWidget->currentIndex(), feed ? 2 : 1);
    QCOMPARE(ui._resourceView_stackedWidget->currentIndex(), feed ? 1 : 0);
    QCOMPARE(ui._taShare_widget->isVisible(), feed);
    QCOMPARE(ui._fileListMenu_btn->isVisible(), !feed);
    QCOMPARE(MainWindowTestKit::breadcrumb(*window), QStringList{button->text().trimmed()});
    const QString icon = feed ? QStringLiteral(":/images/clouddisk/cloud_tashare.png")
                              : QStringLiteral(":/images/clouddisk/cloud_myshare.png");
    // Compared as images because QPixmap offers no comparison of its content.
    QCOMPARE(window->_addressRootIcon.toImage(), QPixmap(icon).toImage());
    QVERIFY(!ui._backButton->isEnabled());
    // The cast gives both branches of the conditional a common type.
    AbstractHTTPRequestItemModel *listing = feed ? static_cast<AbstractHTTPRequestItemModel *>(window->_taShareFeedModel)
                                                 : window->_mySharedModel;
    QVERIFY(listing);
    QTRY_VERIFY_WITH_TIMEOUT(!listing->isLoading() && !window->_loading && ui._updateBtn->isEnabled(), kWaitMs);

    // Refresh lists the view again.
    const QString route = feed ? kFeedRoute : kMySharesRoute;
    // Reset after the first listing has ended, so the single request counted is the refresh.
    QVERIFY(_kit.server().resetRequestCounts());
    ui._updateBtn->click();
    QTRY_COMPARE_WITH_TIMEOUT(_kit.server().requestCount(route), 1, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!listing->isLoading() && !window->_loading, kWaitMs);

    // The view size reaches the share models: detail rows draw 20-pixel icons.
    QAbstractItemModel *rows = window->_mySharedModel;
    // The feed shows no item rows, so a sharer's items are opened to have a model with icons.
    if (feed) {
        window->reloadTASharedResourceModel(QString::fromLatin1(DemoAccounts::ColleagueUserId) + QStringLiteral(",李四"));
        QVERIFY(waitForShareListing(*window, window->_othersSharedModel));
        rows = window->_othersSharedModel;
    }
    QVERIFY(rows->rowCount() > 0);
    window->showDetailListModel();
    QCOMPARE(rows->index(0, 0).data(Qt::DecorationRole).value<QPixmap>().width(), 20);
    window->showMiddleListModel();
    QCOMPARE(rows->index(0, 0).data(Qt::DecorationRole).value<QPixmap>().width(), 55);
}

// The tray's request reaches the open window, which turns to the feed; no second window.
void TestMainWindowShareViews::showSharersDialogOnTheOpenWindow()
{
    auto window = _kit.openLoaded();
    QVERIFY(window);
    // Leaves the disk page first; otherwise its title button would be checked already and prove
    // nothing.
    window->chatBtnClicked();
    window->showSharersDialog();
    // topLevelWidgets also returns hidden windows, so a second main window would be counted even
    // if it was not shown.
    const QWidgetList windows = QApplication::topLevelWidgets();
    QCOMPARE(std::count_if(windows.begin(), windows.end(),
                           [](QWidget *widget) { return qobject_cast<CircleDiskDialog *>(widget) != nullptr; }),
             1);
    QVERIFY(MainWindowTestKit::titleBar(*window)->ui->cloudDiskButton->isChecked());
    QVERIFY(window->_taShareShown);
    QVERIFY(window->_ui->_taShareDisk_btn->isChecked());
    QCOMPARE(window->_ui->_resourceView_stackedWidget->currentIndex(), 1);
}

QTEST_MAIN(TestMainWindowShareViews)
#include "tst_mainwindowshareviews.moc"
