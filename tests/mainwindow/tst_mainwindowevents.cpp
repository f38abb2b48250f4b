// The main window's event filter against a devserver with the demo account signed in: the
// discussion's name committed by a press elsewhere, the pop-ups a press outside closes, Return
// in the contact search, the sharer box's keys and suggestions, the chat's send key, the chat
// uploads' pop-up on hover, and local files dragged onto the file list and the chat.
#include "ChatPageTestSteps.h"
#include "ChatSessionObjects.h"
#include "ChatUpLoadDlg.h"
#include "CircleDiskDialog.h"
#include "DemoAccounts.h"
#include "ExplorerSessionObjects.h"
#include "ExpressionModel.h"
#include "FileTransferTaskQueue.h"
#include "DiscussMemberModel.h"
#include "IMUpLoadButton.h"
#include "MainWindowTestKit.h"
#include "MainWindowTestSteps.h"
#include "MessageRecorder.h"
#include "MetaTypes.h"
#include "OrderByTimesListModel.h"
#include "TAShareResourceModel.h"
#include "TestFiles.h"
#include "TransferSessionObjects.h"
#include "UserManager.h"
#include "VekCalendarWidget.h"
#include "ui_CloudDiskWidget.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

using namespace ChatPageSteps;

namespace {

const QString kRename = QStringLiteral("PUT /pda/{uid}/discussion/{id}");
const QString kContactSearch = QStringLiteral("GET /pda/{uid}/contact/search");
const QString kOneToOneSend = QStringLiteral("POST /pda/{uid}/message/user/{id}");
const QString kGammaId = QString::fromLatin1(DemoAccounts::GammaUserId);
const QString kLisiId = QString::fromLatin1(DemoAccounts::ColleagueUserId);
// Long enough for a timer of the filter (100 ms at most) to have fired.
constexpr int kSettleMs = 400;

// What the window did with one drag: the enter and the drop taken, with which action, and
// whether a ghost followed the move.
struct DragOutcome
{
    bool entered = false;
    bool ghostFollowed = false;
    bool dropped = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

enum class DragEnd { Drop, TakeBack };

// Enter, move, then drop or leave, sent the way the platform sends them to a drop target.
DragOutcome dragOnto(CircleDiskDialog &window, QWidget *target, const QList<QUrl> &urls, DragEnd end)
{
    QMimeData data;
    data.setUrls(urls);
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    const QPoint point = target->rect().center();
    DragOutcome outcome;

    QDragEnterEvent enter(point, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    outcome.entered = enter.isAccepted();
    QDragMoveEvent move(point + QPoint(10, 10), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    outcome.ghostFollowed = !window._dragAnimLabel.isNull();

    if (end == DragEnd::TakeBack) {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(target, &leave);
        return outcome;
    }
    QDropEvent drop(QPointF(point + QPoint(12, 12)), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    outcome.dropped = drop.isAccepted();
    outcome.action = drop.dropAction();
    return outcome;
}

// A press and release of the left button somewhere in the window that is no control.
void pressElsewhere(CircleDiskDialog &window)
{
    QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(3, 3));
}

// A press on the button, let go off it: the button takes the press but is not clicked.
void pressAndSlideOff(QAbstractButton *button)
{
    QTest::mousePress(button, Qt::LeftButton);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(-5, -5));
}

} // namespace

class TestMainWindowEvents : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Presses.
    void discussionNameCommit_data();
    void discussionNameCommit();
    void popupClosedByPressOutside_data();
    void popupClosedByPressOutside();

    // Keys and focus.
    void contactSearchKey_data();
    void contactSearchKey();
    void sharerBoxKeys_data();
    void sharerBoxKeys();
    void sharerSuggestionsFollowFocusAndPresses();
    void sendKey_data();
    void sendKey();
    void lineBreakKeepsEmoticons();

    // Hover.
    void uploadPopupOnHover();

    // Drops.
    void dropOnFileListUploads();
    void dragTakenBackUploadsNothing();
    void dragsIgnored_data();
    void dragsIgnored();
    void dropOnChatSends();

private:
    // The window on that page, active so that its widgets take the focus.
    CircleDiskDialog *openWindow(const QString &page);
    CircleDiskDialog *openChatPage();
    // The chat page with the one-to-one chat of that user open.
    CircleDiskDialog *openChatWith(const QString &userId, const QString &name);
    // The cloud-disk page on the shared-with-me view, its sharers listed.
    CircleDiskDialog *openSharedWithMe();
    QString addOwnDiscussion(const QString &name);

    MainWindowTestKit _kit;
    std::unique_ptr<CircleDiskDialog> _window;
    std::unique_ptr<QTemporaryDir> _local;
    int _serial = 0;
};

void TestMainWindowEvents::initTestCase()
{
    gAppRegisterMetaTypes();
    qRegisterMetaType<tag_SELECTEDITEM>();
    qRegisterMetaType<QList<tag_SELECTEDITEM>>();
    gAppRegisterTransferSessionObjects();
    gAppRegisterChatSessionObjects();
    gAppRegisterExplorerSessionObjects();
    QVERIFY(_kit.signIn());
}

void TestMainWindowEvents::init()
{
    clearRecentSessions();
    _local = std::make_unique<QTemporaryDir>();
    QVERIFY(_local->isValid());
}

void TestMainWindowEvents::cleanup()
{
    _kit.server().printLogTailIfTestFailed();
    // No upload of one test runs on into the next.
    if (FileTransferTaskQueue *queue = UserManager::sharedInstance()->transferTaskQueue()) {
        queue->cancelTasks([](const FileTransferTask &) { return true; });
        QTRY_VERIFY_WITH_TIMEOUT(!queue->hasRunningLoaders(), kChatWaitMs);
    }
    // Hidden first: a box losing the focus as the window goes reports to a window without its
    // form.
    if (_window)
        _window->hide();
    _window.reset();
    _local.reset();
}

CircleDiskDialog *TestMainWindowEvents::openWindow(const QString &page)
{
    _window = _kit.open({{QStringLiteral("page"), page}});
    if (!_window)
        return nullptr;
    _window->activateWindow();
    return QTest::qWaitForWindowActive(_window.get()) ? _window.get() : nullptr;
}

CircleDiskDialog *TestMainWindowEvents::openChatPage()
{
    CircleDiskDialog *window = openWindow(QStringLiteral("chat"));
    return window && waitChatPageReady(*window) ? window : nullptr;
}

CircleDiskDialog *TestMainWindowEvents::openChatWith(const QString &userId, const QString &name)
{
    if (!storeRecent({recentRecord(userId, name, 0, nowSeconds())}))
        return nullptr;
    CircleDiskDialog *window = openChatPage();
    return window && openRecent(*window, userId) ? window : nullptr;
}

CircleDiskDialog *TestMainWindowEvents::openSharedWithMe()
{
    CircleDiskDialog *window = openWindow(QStringLiteral("cloudDisk"));
    if (!window || !MainWindowTestKit::waitForListing(*window))
        return nullptr;
    window->_ui->_taShareDisk_btn->click();
    const bool listed = QTest::qWaitFor(
        [window] {
            return window->_sharerModel && !window->_sharerModel->isLoading() && window->_taShareFeedModel
                && !window->_taShareFeedModel->isLoading() && !window->_loading && window->_sharerNames.size() > 2;
        },
        kChatWaitMs);
    return listed ? window : nullptr;
}

QString TestMainWindowEvents::addOwnDiscussion(const QString &name)
{
    const QVariantMap body{{"company_id", 1}, {"name", name}, {"owner_id", 101}, {"type", 0},
                           {"members", QVariantList{102}}};
    return _kit.server().admin(QStringLiteral("discussion"), body).value(QStringLiteral("id")).toString();
}

// --- Presses ---

void TestMainWindowEvents::discussionNameCommit_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message"); // empty: accepted
    QTest::newRow("blank") << "   " << "讨论组名不能为空";
    QTest::newRow("21 characters") << QString(21, QChar(0x540d)) << "讨论组名称不能超过20个字";
    QTest::newRow("20 characters") << QString(20, QChar(0x540d)) << "";
}

// A press elsewhere ends the editing of the discussion's name: a refused name is put back
// with its message, an accepted one is sent.
void TestMainWindowEvents::discussionNameCommit()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    const QString name = QStringLiteral("改名讨论%1").arg(++_serial);
    QVERIFY(!addOwnDiscussion(name).isEmpty());
    CircleDiskDialog *window = openChatPage();
    QVERIFY(window);
    Ui::CloudDiskWidget &ui = *window->_ui;
    window->discussViewClicked(discussionNamed(*window, name));
    QVERIFY(QTest::qWaitFor([&] { return window->_openSession.open && !window->_sessionModel->isLoading(); },
                            kChatWaitMs));
    window->discussMemberBtnClicked();
    QCOMPARE(ui._sessioncStackedWidget->currentIndex(), 3);
    QVERIFY(QTest::qWaitFor([&] { return window->_memberModel && !window->_memberModel->isLoading(); }, kChatWaitMs));

    window->modifyDiscussName();
    QLineEdit *edit = ui._userNameLineEdit;
    QVERIFY(edit->isEnabled());
    // Pressing the edit itself, as the platform delivers it (to the window first), goes on
    // editing.
    const QPoint inEdit = edit->mapTo(window, edit->rect().center());
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, inEdit);
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, inEdit);
    QVERIFY(edit->isEnabled());
    edit->setText(typed);
    QVERIFY(_kit.server().resetRequestCounts());
    MessageRecorder boxes;
    pressElsewhere(*window);

    QVERIFY(!edit->isEnabled());
    QCOMPARE(edit->styleSheet(), QStringLiteral("border:0px; background-color:Transparent;"));
    if (!message.isEmpty()) {
        QCOMPARE(boxes.texts, QStringList{message});
        QCOMPARE(edit->text(), name);
        QTest::qWait(kSettleMs);
        QCOMPARE(_kit.server().requestCount(kRename), 0);
        return;
    }
    QVERIFY(boxes.texts.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(_kit.server().requestCount(kRename), 1, kChatWaitMs);
    QCOMPARE(queryFields(_kit.server().requestQueries(kRename).constLast()).value(QStringLiteral("body.name")), typed);
    // A second press finds nothing left to commit.
    pressElsewhere(*window);
    QTest::qWait(kSettleMs);
    QCOMPARE(_kit.server().requestCount(kRename), 1);
    QVERIFY(boxes.texts.isEmpty());
}

void TestMainWindowEvents::popupClosedByPressOutside_data()
{
    QTest::addColumn<bool>("calendar"); // false: the emoticon panel
    QTest::newRow("emoticons") << false;
    QTest::newRow("calendar") << true;
}

// A press inside the pop-up keeps it; one outside hides it and unchecks its button.
void TestMainWindowEvents::popupClosedByPressOutside()
{
    QFETCH(bool, calendar);
    CircleDiskDialog *window = openChatPage();
    QVERIFY(window);
    QWidget *popup = nullptr;
    QAbstractButton *button = nullptr;
    if (calendar) {
        window->_calendar = new VekCalendarWidget(window);
        window->_calendar->move(200, 200);
        window->_calendar->show();
        popup = window->_calendar;
        button = window->_ui->_selectDateBtn;
    } else {
        window->showSelectExpressionDlg();
        popup = window->_expressionView->viewport();
        button = window->_ui->_selectExpressionBtn;
    }
    QWidget *panel = calendar ? popup : window->_expressionView.data();
    button->setCheckable(true);
    button->setChecked(true);

    // A press only: a click would pick an emoticon or a day, which closes the pop-up too.
    QTest::mousePress(popup, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(panel->isVisible());
    QVERIFY(button->isChecked());

    pressElsewhere(*window);
    QVERIFY(panel->isHidden());
    QVERIFY(!button->isChecked());
}

// --- Keys and focus ---

void TestMainWindowEvents::contactSearchKey_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("searches");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << 1;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 0;
}

// Return in the search box searches again, once; the keypad's Enter does not. A press
// elsewhere takes the focus from the box.
void TestMainWindowEvents::contactSearchKey()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, searches);
    CircleDiskDialog *window = openChatPage();
    QVERIFY(window);
    QLineEdit *box = window->_ui->_searchEdit;
    DevServerProcess &server = _kit.server();
    QVERIFY(server.resetRequestCounts());
    box->setFocus();
    QTest::keyClicks(box, QStringLiteral("Gam"));
    // Typing searches by itself; the key is counted once those searches are over.
    QTRY_VERIFY_WITH_TIMEOUT(server.requestCount(kContactSearch) >= 1, kChatWaitMs);
    QTest::qWait(kSettleMs);
    QVERIFY(server.resetRequestCounts());

    QTest::keyClick(box, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    if (searches > 0)
        QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(kContactSearch), searches, kChatWaitMs);
    QTest::qWait(kSettleMs);
    QCOMPARE(server.requestCount(kContactSearch), searches);
    QCOMPARE(box->text(), QStringLiteral("Gam"));

    QVERIFY(box->hasFocus());
    pressElsewhere(*window);
    QVERIFY(!box->hasFocus());
}

void TestMainWindowEvents::sharerBoxKeys_data()
{
    QTest::addColumn<int>("startRow"); // -1 none, 99 the last
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("endRow");   // 99 the last; for Return the row taken (-1 none)
    QTest::newRow("Up at the top stays") << 0 << int(Qt::Key_Up) << 0;
    QTest::newRow("Up") << 2 << int(Qt::Key_Up) << 1;
    QTest::newRow("Down") << 0 << int(Qt::Key_Down) << 1;
    QTest::newRow("Down at the bottom stays") << 99 << int(Qt::Key_Down) << 99;
    QTest::newRow("Return takes the current row") << 2 << int(Qt::Key_Return) << 2;
    QTest::newRow("keypad Enter takes the current row") << 0 << int(Qt::Key_Enter) << 0;
    QTest::newRow("Return without a current row") << -1 << int(Qt::Key_Return) << -1;
}

// Up and Down move one row within the suggestions; Return or Enter takes the current one
// into the box and leaves the box; without a current row the box keeps its text.
void TestMainWindowEvents::sharerBoxKeys()
{
    QFETCH(int, startRow);
    QFETCH(int, key);
    QFETCH(int, endRow);
    CircleDiskDialog *window = openSharedWithMe();
    QVERIFY(window);
    QLineEdit *box = window->_ui->_taShare_lineEdit;
    QListWidget *list = window->_sharerSuggestList;
    box->setFocus();
    QVERIFY(box->hasFocus());
    list->clear();
    list->addItems(window->_sharerNames);
    list->show();
    const int last = list->count() - 1;
    QVERIFY(last >= 2);
    list->setCurrentRow(startRow == 99 ? last : startRow);
    const QString before = box->text();

    QTest::keyClick(box, Qt::Key(key));

    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        QCOMPARE(list->currentRow(), endRow == 99 ? last : endRow);
        QVERIFY(box->hasFocus());
        return;
    }
    QVERIFY(!box->hasFocus());
    QVERIFY(list->isHidden());
    QCOMPARE(box->text(), endRow < 0 ? before : window->_sharerNames.at(endRow));
}

// The suggestions follow the box's focus: shown for what it holds when it gets the focus,
// taken by a click, hidden by a press elsewhere; the box's button keeps them.
void TestMainWindowEvents::sharerSuggestionsFollowFocusAndPresses()
{
    CircleDiskDialog *window = openSharedWithMe();
    QVERIFY(window);
    QLineEdit *box = window->_ui->_taShare_lineEdit;
    QListWidget *list = window->_sharerSuggestList;
    const QString sharer = window->_sharerNames.at(1);
    QVERIFY(box->isVisible());

    // Set with the name filter off, so only the focus shows the suggestions.
    box->blockSignals(true);
    box->setText(QStringLiteral("  %1 ").arg(sharer.left(1)));
    box->blockSignals(false);
    list->hide();
    box->setFocus();
    QVERIFY(list->isVisible());
    QVERIFY(!list->findItems(sharer, Qt::MatchExactly).isEmpty());

    // Return in the suggestions with no current row does nothing.
    list->setCurrentRow(-1);
    const QString typed = box->text();
    QTest::keyClick(list, Qt::Key_Return);
    QVERIFY(list->isVisible());
    QCOMPARE(box->text(), typed);

    // A click on a suggestion is no press elsewhere: it takes the suggestion.
    QListWidgetItem *item = list->findItems(sharer, Qt::MatchExactly).first();
    const QPoint cell = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell);
    QCOMPARE(box->text(), sharer);
    QVERIFY(list->isHidden());

    // With the focus in the box, a press elsewhere takes the focus and the suggestions; the
    // disk button takes the press, so the window never sees it.
    QAbstractButton *other = window->_ui->_cloudDisk_btn;
    QVERIFY(other->isVisible() && other->isEnabled());
    box->setFocus();
    QVERIFY(list->isVisible());
    pressAndSlideOff(other);
    QVERIFY(!box->hasFocus());
    QVERIFY(list->isHidden());

    // Without it, a press on the box's button keeps them and any other press hides them.
    window->showAllSharer();
    QVERIFY(list->isVisible());
    pressAndSlideOff(window->_ui->_taShare_btn);
    QVERIFY(list->isVisible());
    pressAndSlideOff(other);
    QVERIFY(list->isHidden());
}

void TestMainWindowEvents::sendKey_data()
{
    QTest::addColumn<unsigned>("setting"); // 1 Enter sends, 0 Ctrl+Enter sends
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("sends");
    QTest::addColumn<QString>("left"); // the composer's text when nothing is sent

    const int ret = Qt::Key_Return;
    const int enter = Qt::Key_Enter;
    QTest::newRow("Enter sends: Return") << 1u << ret << int(Qt::NoModifier) << true << "";
    QTest::newRow("Enter sends: Ctrl+Return") << 1u << ret << int(Qt::ControlModifier) << false << "hello\n";
    QTest::newRow("Enter sends: Shift+Return") << 1u << ret << int(Qt::ShiftModifier) << false << "hello\n";
    QTest::newRow("Enter sends: Alt+Return") << 1u << ret << int(Qt::AltModifier) << false << "hello";
    QTest::newRow("Enter sends: keypad Enter") << 1u << enter << int(Qt::KeypadModifier) << false << "hello\n";
    QTest::newRow("Ctrl+Enter sends: Return") << 0u << ret << int(Qt::NoModifier) << false << "hello\n";
    QTest::newRow("Ctrl+Enter sends: Ctrl+Return") << 0u << ret << int(Qt::ControlModifier) << true << "";
    QTest::newRow("Ctrl+Enter sends: Shift+Return") << 0u << ret << int(Qt::ShiftModifier) << false << "hello\n";
    QTest::newRow("Ctrl+Enter sends: Alt+Return") << 0u << ret << int(Qt::AltModifier) << false << "hello";
    QTest::newRow("Ctrl+Enter sends: keypad Enter") << 0u << enter << int(Qt::KeypadModifier | Qt::ControlModifier)
                                                    << false << "hello";
}

// The send key by the setting: a send goes out once, after the key; any other Return is the
// editor's.
void TestMainWindowEvents::sendKey()
{
    QFETCH(unsigned, setting);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, sends);
    QFETCH(QString, left);
    UserManager::sharedInstance()->setSendMsgShortcut(setting);
    CircleDiskDialog *window = openChatWith(kGammaId, QStringLiteral("Gamma"));
    QVERIFY(window);
    QTextEdit *composer = window->_ui->_contentTextBrowser;
    composer->setFocus();
    composer->insertPlainText(QStringLiteral("hello"));
    DevServerProcess &server = _kit.server();
    QVERIFY(server.resetRequestCounts());

    QTest::keyClick(composer, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    if (sends) {
        QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(kOneToOneSend), 1, kChatWaitMs);
        QCOMPARE(queryFields(server.requestQueries(kOneToOneSend).constLast()).value(QStringLiteral("body.send_content")),
                 QStringLiteral("hello"));
    }
    QTest::qWait(kSettleMs);
    QCOMPARE(server.requestCount(kOneToOneSend), sends ? 1 : 0);
    QCOMPARE(composer->toPlainText(), left);
}

// With Enter as the send key, Ctrl+Return breaks the line where the cursor is and the
// emoticons stay: the message sent holds both lines with their emoticons' codes.
void TestMainWindowEvents::lineBreakKeepsEmoticons()
{
    UserManager::sharedInstance()->setSendMsgShortcut(1);
    CircleDiskDialog *window = openChatWith(kGammaId, QStringLiteral("Gamma"));
    QVERIFY(window);
    QTextEdit *composer = window->_ui->_contentTextBrowser;
    const auto emoticon = [window](int row, int column) {
        window->showSelectExpressionDlg();
        window->selectExpression(window->_expressionModel->index(row, column));
    };
    composer->insertPlainText(QStringLiteral("a"));
    emoticon(1, 1);
    composer->insertPlainText(QStringLiteral("b"));
    emoticon(0, 0);
    // Between the first emoticon and "b".
    QTextCursor cursor = composer->textCursor();
    cursor.setPosition(2);
    composer->setTextCursor(cursor);
    DevServerProcess &server = _kit.server();
    QVERIFY(server.resetRequestCounts());

    QTest::keyClick(composer, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(composer->document()->blockCount(), 2);
    QCOMPARE(composer->textCursor().position(), 3);
    QCOMPARE(composer->textCursor().block().text().left(1), QStringLiteral("b"));
    QTest::qWait(kSettleMs);
    QCOMPARE(server.requestCount(kOneToOneSend), 0);

    QTest::keyClick(composer, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(kOneToOneSend), 1, kChatWaitMs);
    QCOMPARE(queryFields(server.requestQueries(kOneToOneSend).constLast()).value(QStringLiteral("body.send_content")),
             QStringLiteral("a/大哭\nb/微笑"));
}

// --- Hover ---

// Hovering the chat uploads' button shows their pop-up above it; leaving the button hides it
// shortly after, unless the pointer went onto a pop-up that lists uploads (an empty one would
// be a blank box).
void TestMainWindowEvents::uploadPopupOnHover()
{
    CircleDiskDialog *window = openChatPage();
    QVERIFY(window);
    IMUpLoadButton *button = window->_ui->_upLoadQueueBtn;
    ChatUpLoadDlg *popup = window->_chatUploadDialog;
    button->show();
    QVERIFY(popup->isHidden());
    const auto send = [](QWidget *widget, QEvent::Type type) {
        if (type == QEvent::Enter) {
            const QPointF inside(2, 2);
            QEnterEvent enter(inside, inside, widget->mapToGlobal(QPoint(2, 2)));
            QCoreApplication::sendEvent(widget, &enter);
            return;
        }
        QEvent leave(type);
        QCoreApplication::sendEvent(widget, &leave);
    };

    send(button, QEvent::Enter);
    QVERIFY(popup->isVisible());
    const QPoint corner = button->mapTo(window, button->rect().topRight());
    // Its bottom edge 35 px below the button's top, its right edge at most 40 px right of it.
    QCOMPARE(popup->geometry().bottom(), corner.y() + 35 - 1);
    QVERIFY(popup->geometry().right() <= corner.x() + 40 - 1);
    QVERIFY(popup->geometry().right() > corner.x());

    send(button, QEvent::Leave);
    QVERIFY(popup->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(popup->isHidden(), 5000);

    send(button, QEvent::Enter);
    send(button, QEvent::Leave);
    send(popup, QEvent::Enter);
    QTRY_VERIFY_WITH_TIMEOUT(popup->isHidden(), 5000);

    FileTransferTask upload;
    upload.id = QStringLiteral("悬停上传");
    upload.type = FileTransferTask::Upload;
    upload.state = FileTransferTask::Running;
    upload.path = QStringLiteral("/tmp/悬停.txt");
    QVERIFY(!popup->addTask(upload));
    send(popup, QEvent::Leave);
    send(button, QEvent::Enter);
    send(button, QEvent::Leave);
    send(popup, QEvent::Enter);
    QTest::qWait(kSettleMs);
    QVERIFY(popup->isVisible());
}

// --- Drops ---

// Files dropped on a folder of the file list are uploaded into it after the ghost's flight:
// the server lists the file with the local file's MD5.
void TestMainWindowEvents::dropOnFileListUploads()
{
    _window = _kit.openLoaded();
    CircleDiskDialog *window = _window.get();
    QVERIFY(window);
    QVERIFY(MainWindowTestKit::enterFolder(*window, QStringLiteral("工作资料")));
    const QString folderId = window->_folderIdPath.last();
    const QString name = QStringLiteral("拖到列表 %1.txt").arg(++_serial);
    const QString path = gTestWriteFile(_local->path(), name, "dropped on the list\n");
    QueueLog log;

    const DragOutcome outcome =
        dragOnto(*window, window->_ui->_resourceView_stackedWidget, {QUrl::fromLocalFile(path)}, DragEnd::Drop);
    QVERIFY(outcome.entered);
    QVERIFY(outcome.ghostFollowed);
    QVERIFY(outcome.dropped);
    QCOMPARE(outcome.action, Qt::CopyAction);
    // Nothing goes before the flight.
    QVERIFY(log.tasks.isEmpty());

    const FileTransferTask task = log.uploadEnd(QDir::toNativeSeparators(path));
    QVERIFY2(task.state == FileTransferTask::Done, qPrintable(task.error_desc));
    QCOMPARE(task.prid, folderId);
    QVERIFY(!window->_dragOver);
    window->updateCurrentFolder();
    QVERIFY(MainWindowTestKit::waitForListing(*window));
    QTRY_VERIFY_WITH_TIMEOUT(rowNamed(*window, name).isValid(), kChatWaitMs);
    QCOMPARE(selectItem(*window, name, _local->path()).checksum.toLatin1(), md5Of(path));
}

// A drag taken out again before the drop leaves no ghost, no files and no upload.
void TestMainWindowEvents::dragTakenBackUploadsNothing()
{
    _window = _kit.openLoaded();
    CircleDiskDialog *window = _window.get();
    QVERIFY(window);
    const QString path = gTestWriteFile(_local->path(), QStringLiteral("拿回 %1.txt").arg(++_serial), "back\n");
    QueueLog log;

    const DragOutcome outcome =
        dragOnto(*window, window->_ui->_resourceView_stackedWidget, {QUrl::fromLocalFile(path)}, DragEnd::TakeBack);
    QVERIFY(outcome.entered);
    QVERIFY(outcome.ghostFollowed);
    QVERIFY(window->_dragAnimLabel.isNull());
    QVERIFY(window->_droppedUrls.isEmpty());
    QVERIFY(!window->_dragOver);
    QTest::qWait(kSettleMs);
    QVERIFY(!window->_dropFlight.has_value());
    QVERIFY(log.tasks.isEmpty());
}

void TestMainWindowEvents::dragsIgnored_data()
{
    QTest::addColumn<QString>("view"); // the navigation button checked first, or the chat page
    QTest::addColumn<bool>("webLink");
    QTest::newRow("my shares") << "_myShareDisk_btn" << false;
    QTest::newRow("shared with me") << "_taShareDisk_btn" << false;
    QTest::newRow("external links") << "_outerLink_btn" << false;
    QTest::newRow("recycle bin") << "_recycle_btn" << false;
    QTest::newRow("a web link on a folder") << "" << true;
    QTest::newRow("the chat with no chat open") << "chat" << false;
}

// Where nothing can be uploaded or sent, the drag is refused and nothing starts.
void TestMainWindowEvents::dragsIgnored()
{
    QFETCH(QString, view);
    QFETCH(bool, webLink);
    const bool chat = view == QLatin1String("chat");
    CircleDiskDialog *window = chat ? openChatPage() : openWindow(QStringLiteral("cloudDisk"));
    QVERIFY(window);
    if (!chat)
        QVERIFY(MainWindowTestKit::waitForListing(*window));
    if (!view.isEmpty() && !chat) {
        auto *button = window->findChild<QAbstractButton *>(view);
        QVERIFY(button);
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), kChatWaitMs);
        button->click();
        QVERIFY(button->isChecked());
    }
    const QString path = gTestWriteFile(_local->path(), QStringLiteral("不收 %1.txt").arg(++_serial), "no\n");
    const QUrl url = webLink ? QUrl(QStringLiteral("https://example.com/a.txt")) : QUrl::fromLocalFile(path);
    QWidget *target = chat ? window->_ui->_chatViewWidget : window->_ui->_resourceView_stackedWidget;
    QueueLog log;

    const DragOutcome outcome = dragOnto(*window, target, {url}, DragEnd::Drop);
    QVERIFY(!outcome.entered);
    QVERIFY(!outcome.ghostFollowed);
    QVERIFY(!outcome.dropped);
    QTest::qWait(kSettleMs);
    QVERIFY(!window->_dropFlight.has_value());
    QVERIFY(!window->_chatFlight.has_value());
    QVERIFY(log.tasks.isEmpty());
}

// Files dropped on the chat view are sent into the open chat: the server keeps the message
// with the file.
void TestMainWindowEvents::dropOnChatSends()
{
    CircleDiskDialog *window = openChatWith(kLisiId, QStringLiteral("lisi"));
    QVERIFY(window);
    const QString name = QStringLiteral("拖到聊天 %1.txt").arg(++_serial);
    const QString path = gTestWriteFile(_local->path(), name, "dropped on the chat\n");
    QueueLog log;

    const DragOutcome outcome = dragOnto(*window, window->_ui->_chatViewWidget, {QUrl::fromLocalFile(path)}, DragEnd::Drop);
    QVERIFY(outcome.entered);
    QVERIFY(outcome.ghostFollowed);
    QVERIFY(outcome.dropped);
    QCOMPARE(outcome.action, Qt::CopyAction);

    const FileTransferTask task = log.uploadEnd(QDir::toNativeSeparators(path));
    QVERIFY2(task.state == FileTransferTask::Done, qPrintable(task.error_desc));
    QCOMPARE(task.uid, kLisiId);
    QTRY_VERIFY_WITH_TIMEOUT(sentFileNames(_kit.server(), kLisiId, false).contains(name), kChatWaitMs);
}

QTEST_MAIN(TestMainWindowEvents)
#include "tst_mainwindowevents.moc"
