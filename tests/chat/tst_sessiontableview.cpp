/*
 * Feeds a real SessionModel with canned message pages and checks the widgets that SessionTableView
 * builds for its rows. A test begins with open(), which replaces view and model and loads one
 * page. It then finds a row by its message text with rowOf() and inspects the row's widget in
 * column 1. Tests that need a later page or a refusal change what _chat answers, call the model
 * and wait for its signal. The canned chat lives for the whole run, while view and model last for
 * one data row.
 */
#include "CannedChat.h"
#include "DialogAutoAnswer.h"
#include "ChatAttachmentInfo.h"
#include "ChatCutNote.h"
#include "ChatShownText.h"
#include "ChatTextBrowser.h"
#include "FormatHelpers.h"
#include "FrameLook.h"
#include "IMDownLoadButton.h"
#include "IMPreviewButton.h"
#include "IMUpdateButton.h"
#include "NetTestEnvironment.h"
#include "SessionModel.h"
#include "SessionTableView.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTextBlock>
#include <QtTest>

#include <memory>

// The chat message view over pages of canned message maps: what each row shows, that other
// users' text and names show as written, the attachment buttons by rights, text sizes,
// scrolling, selection and copying, the contact card on hover and the result tip.
class TestSessionTableView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test calls a slot ending in _data first to fill a table, then runs the slot of the same
    // name once for each row of it. init() and cleanup() run around every such row, so no data row
    // inherits the view of the one before.
    void hostileContent_data();
    void hostileContent();
    void namesShowAsWritten();
    void loadMoreRowOnlyWithAnOlderPage();
    void senderLabel_data();
    void senderLabel();
    void failedOwnMessage();
    void resendDropsTheRowsEntries();
    void shareTexts_data();
    void shareTexts();
    void cardFrames_data();
    void cardFrames();
    void buttons_data();
    void buttons();
    void deletedAttachment();
    void previewToolTips_data();
    void previewToolTips();
    void saveToMyDiskCarriesTheDescriptor();
    void cardSignalsReachTheView();
    void textSizes_data();
    void textSizes();
    void longTextShownCut_data();
    void longTextShownCut();
    void pressOnLongTextKeepsTheView_data();
    void pressOnLongTextKeepsTheView();
    void newRowsScrollOnlyFromTheBottom();
    void olderPageKeepsTheTopMessageInView_data();
    void olderPageKeepsTheTopMessageInView();
    void selectionHighlightsAndCopies();
    void hoverCard_data();
    void hoverCard();
    void tipShowsTheLastResult();
    void refusedCopyWithoutAReason_data();
    void refusedCopyWithoutAReason();
    void columnWidths();

private:
    // A fresh view (800 × 600, shown) and model opened on these messages.
    bool open(const QVariantList &newestFirst, bool hasNextPage = false, bool isDiscussion = false,
              int sessionType = 0, const QString &circleId = QString());
    // Messages sit in column 1, between the two photo columns 0 and 2. The widget belongs to the
    // view, so the pointer is dead after the next open() or cleanup().
    QWidget *rowWidget(int row) const;
    // The row holding the message with this content.
    int rowOf(const QString &content) const;
    QList<QPushButton *> buttonsOf(int row) const;

    // Members are built in the order declared and destroyed in reverse, so the environment is set
    // up before the canned chat and outlasts it.
    NetTestEnvironment _environment;
    CannedChat _chat;
    // Declared before _view so that the view is destroyed first and does not outlive the model it
    // shows, the same order that cleanup() follows.
    std::unique_ptr<SessionModel> _model;
    std::unique_ptr<SessionTableView> _view;
};

// Opens URLs instead of the desktop.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Kept as a list, not a flag, so a test can compare it whole: that proves the right address
    // and also that it was opened just once.
    QList<QUrl> opened;
public slots:
    // Has to be a slot: QDesktopServices calls its handler by name through the meta-object system.
    void open(const QUrl &url) { opened.append(url); }
};

namespace {

// The edit notice below begins with this same text. The share tests rely on that: shortening
// another user's edit notice must give exactly this string.
const QString kShare = QStringLiteral("我给你分享了下面文件");
const QString kShareEdit = QStringLiteral("我给你分享了下面文件，并允许你编辑，请编辑完后到TA人分享里上传");

// Returns null both for a missing row and for a row without a text browser, such as a date row, so
// callers check the result before using it.
ChatTextBrowser *browserIn(QWidget *row)
{
    return row ? row->findChild<ChatTextBrowser *>() : nullptr;
}

} // namespace

// The fonts go in before any view exists, because text widths are measured from them. If the chat
// does not start, the failed check here keeps Qt Test from running the other tests.
void TestSessionTableView::initTestCase()
{
    gAppInstallFonts();
    QVERIFY(_chat.start());
}

// The clipboard is shared by the whole process. Without clearing it, text copied by an earlier
// data row could satisfy a later row's clipboard check.
void TestSessionTableView::init()
{
    QGuiApplication::clipboard()->clear();
}

// Runs after failed rows as well, so a check that returns early still leaves nothing behind. The
// view goes before the model it shows.
void TestSessionTableView::cleanup()
{
    _view.reset();
    _model.reset();
}

// Returns a bool because QVERIFY can only be used in functions returning void. Callers wrap the
// call in QVERIFY, which ends the test if the window does not appear or the page does not load.
bool TestSessionTableView::open(const QVariantList &newestFirst, bool hasNextPage, bool isDiscussion, int sessionType,
                                const QString &circleId)
{
    // The view has to go first: the assignment to _model on the next line destroys the old model.
    // This matters when one test calls open() twice.
    _view.reset();
    _model = std::make_unique<SessionModel>();
    _view = std::make_unique<SessionTableView>();
    _view->resize(800, 600);
    _view->show();
    // Geometry, visibility and simulated mouse events are only meaningful once the window is
    // really on screen, so the messages are loaded after that.
    if (!QTest::qWaitForWindowExposed(_view.get()))
        return false;
    return _chat.open(*_view, *_model, newestFirst, hasNextPage, isDiscussion, sessionType, circleId);
}

QWidget *TestSessionTableView::rowWidget(int row) const
{
    return _view->indexWidget(_model->index(row, 1));
}

// Takes the first match from the top, so a test needs a content that occurs once. The -1 for no
// match is also a result in its own right: it shows that a row has gone, or has not arrived yet.
int TestSessionTableView::rowOf(const QString &content) const
{
    for (int row = 0; row < _model->rowCount(); ++row) {
        if (_model->rowAt(row).toMap().value(QStringLiteral("content")).toString() == content)
            return row;
    }
    return -1;
}

// findChildren() searches the whole subtree and also returns classes derived from QPushButton, so
// the failed-send marker and the buttons of the attachment cards come in one list.
QList<QPushButton *> TestSessionTableView::buttonsOf(int row) const
{
    QWidget *widget = rowWidget(row);
    return widget ? widget->findChildren<QPushButton *>() : QList<QPushButton *>();
}

// "pictures" is the number of emoticon images expected, and "link" the one address expected as an
// anchor, empty where no anchor may appear.
void TestSessionTableView::hostileContent_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<int>("pictures");
    QTest::addColumn<QString>("link");
    QTest::newRow("bold") << "<b>x</b>" << 0 << "";
    QTest::newRow("half a tag") << "a<b & c>d" << 0 << "";
    QTest::newRow("image") << "<img src=file:///etc/hostname>" << 0 << "";
    QTest::newRow("file link") << "<a href='file:///tmp'>x</a>" << 0 << "";
    QTest::newRow("script") << "<script>alert(1)</script>" << 0 << "";
    QTest::newRow("javascript") << "javascript:alert(1)" << 0 << "";
    // The "&c=2" must come through in the link unchanged. Escaping it twice, or cutting at the
    // ampersand, would give another address.
    QTest::newRow("https") << "https://example.org/a?b=1&c=2" << 0 << "https://example.org/a?b=1&c=2";
    // The emoticon codes /微笑 and /大笑 stand where a closing tag's name would. Both must turn into
    // pictures while the angle brackets around them, the line break and the double blanks stay as
    // text.
    QTest::newRow("emoticons by <") << "</微笑<b>/大笑</b>\n  two  blanks" << 2 << "";
}

// Other users' text shows exactly as written: no markup of theirs runs, no resource but the
// emoticon pictures loads, and only an http(s) address becomes a link, opened by the desktop.
void TestSessionTableView::hostileContent()
{
    QFETCH(QString, content);
    QFETCH(int, pictures);
    QFETCH(QString, link);
    QVERIFY(open({CannedChat::message(QStringLiteral("m1"), CannedChat::kOther, content)}));
    ChatTextBrowser *browser = browserIn(rowWidget(rowOf(content)));
    QVERIFY(browser);

    // Starts at -1, so the rows expecting 0 pictures cannot pass unless the helper really wrote a
    // count.
    int shownPictures = -1;
    // Compared with the full content, emoticon codes included: the helper gives the text as the
    // user wrote it, with each picture standing for its code.
    QCOMPARE(gTestShownChatText(browser->document(), &shownPictures), content);
    QCOMPARE(shownPictures, pictures);
    QList<int> positions;
    const QStringList anchors = gTestShownAnchors(browser->document(), &positions);
    QCOMPARE(anchors, link.isEmpty() ? QStringList() : QStringList{link});
    // Asks the browser for the resources directly, so the result does not depend on whether the
    // document happened to request them. The local file must give nothing, while the built-in
    // emoticon picture must load.
    QVERIFY(browser->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("file:///etc/hostname"))).isNull());
    QVERIFY(!browser->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("qrc:/images/expressions/z001.gif")))
                 .isNull());
    if (link.isEmpty())
        return;

    UrlRecorder web;
    UrlRecorder files;
    // URL handlers are registered for the whole process. The one for https keeps the click from
    // starting a real browser, and the one for file shows that nothing local was opened.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &web, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &files, "open");
    QTextCursor cursor(browser->document());
    // One character past the start of the link, so the click lands on its text and not on its
    // edge. cursorRect() is in viewport coordinates, which is why the click goes to the viewport.
    cursor.setPosition(positions.first() + 1);
    const QPoint at = browser->cursorRect(cursor).center();
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // Unset before the checks, because a failing QCOMPARE returns at once and would leave handlers
    // pointing at the two recorders that die with this function.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(web.opened, QList<QUrl>{QUrl(link)});
    QVERIFY(files.opened.isEmpty());
}

// A sender name and a file name written as html show as written, in the label, the button
// and the button's tool tip.
void TestSessionTableView::namesShowAsWritten()
{
    QVariantMap message = CannedChat::message(QStringLiteral("m1"), CannedChat::kOther, QStringLiteral("hi"),
                                              {CannedChat::file(QStringLiteral("7"), QStringLiteral("<b>f</b>"),
                                                                QString(), 5)});
    message.insert(QStringLiteral("from_user_name"), QStringLiteral("<i>王</i>"));
    // Opened as a discussion, because in a one-to-one chat another user's name has no label to
    // look at.
    QVERIFY(open({message}, false, true));
    QWidget *row = rowWidget(rowOf(QStringLiteral("hi")));
    QVERIFY(row);
    QLabel *name = nullptr;
    for (QLabel *label : row->findChildren<QLabel *>()) {
        if (label->text() == QStringLiteral("<i>王</i>"))
            name = label;
    }
    QVERIFY(name);
    // text() gives back the source string even when a label renders it as html. Only the
    // plain-text format shows that the tags appear literally.
    QCOMPARE(name->textFormat(), Qt::PlainText);
    QPushButton *fileButton = nullptr;
    for (QPushButton *button : row->findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("<b>f</b>"))
            fileButton = button;
    }
    QVERIFY(fileButton);
    // Qt renders a tool tip as rich text when it looks like html, so the name must be escaped
    // there. The text of a push button is plain and carries the name unescaped.
    QVERIFY(fileButton->toolTip().contains(QStringLiteral("&lt;b&gt;f&lt;/b&gt;")));
}

void TestSessionTableView::loadMoreRowOnlyWithAnOlderPage()
{
    const QVariantList messages{CannedChat::message(QStringLiteral("m1"), CannedChat::kOther, QStringLiteral("a"))};
    QVERIFY(open(messages, true));
    // With an older page to fetch, row 0 is a stacked widget: its page 0 holds the link, and a
    // click switches it to page 1 and emits the signal once. The date row moves down to row 1.
    auto *more = qobject_cast<QStackedWidget *>(rowWidget(0));
    QVERIFY(more);
    QCOMPARE(more->currentIndex(), 0);
    auto *link = more->widget(0)->findChild<QPushButton *>();
    QVERIFY(link);
    QCOMPARE(link->text(), QStringLiteral("查看更多信息"));
    // The rows use the windowIconText property as a tag for their kind, which tells a date row
    // apart without looking into its labels.
    QCOMPARE(rowWidget(1)->windowIconText(), QStringLiteral("dateTime"));

    QSignalSpy wanted(_view.get(), &SessionTableView::showMoreSessionMsg);
    link->click();
    QCOMPARE(wanted.count(), 1);
    QCOMPARE(more->currentIndex(), 1);

    // This destroys the first view, so "more" and "link" above are dangling from here on. Without
    // an older page the date row takes row 0.
    QVERIFY(open(messages, false));
    QVERIFY(!qobject_cast<QStackedWidget *>(rowWidget(0)));
    QCOMPARE(rowWidget(0)->windowIconText(), QStringLiteral("dateTime"));
    const QList<QLabel *> labels = rowWidget(0)->findChildren<QLabel *>();
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.first()->text(), QStringLiteral("2026-12-14"));
}

// The name is labelled only when both conditions hold: the chat is a discussion and the sender is
// someone else. Each of the other two rows breaks one of them.
void TestSessionTableView::senderLabel_data()
{
    QTest::addColumn<bool>("discussion");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<bool>("labelled");
    QTest::newRow("another's in a discussion") << true << CannedChat::kOther << true;
    QTest::newRow("own in a discussion") << true << CannedChat::kMe << false;
    QTest::newRow("another's one to one") << false << CannedChat::kOther << false;
}

void TestSessionTableView::senderLabel()
{
    QFETCH(bool, discussion);
    QFETCH(QString, sender);
    QFETCH(bool, labelled);
    QVERIFY(open({CannedChat::message(QStringLiteral("m1"), sender, QStringLiteral("a"))}, false, discussion));
    // Builds a throwaway message just to read the name the canned chat gives this sender, so the
    // name is not repeated here.
    const QString name = CannedChat::message(QString(), sender, QString()).value(QStringLiteral("from_user_name")).toString();
    bool found = false;
    for (QLabel *label : rowWidget(rowOf(QStringLiteral("a")))->findChildren<QLabel *>())
        found = found || label->text() == name;
    QCOMPARE(found, labelled);
    // The date row never carries one.
    QCOMPARE(rowWidget(0)->findChildren<QLabel *>().size(), 1);
}

// The message id "-1" marks a message that could not be sent. Only such a row carries the resend
// button.
void TestSessionTableView::failedOwnMessage()
{
    QVariantMap failed = CannedChat::message(QStringLiteral("-1"), CannedChat::kMe, QStringLiteral("lost"));
    // The id "-1" cannot tell one failed message from another, so the record id does. The marker
    // must carry it in windowIconText.
    failed.insert(QStringLiteral("recordId"), QStringLiteral("r7"));
    QVERIFY(open({failed, CannedChat::message(QStringLiteral("m1"), CannedChat::kMe, QStringLiteral("sent"))}));
    QPushButton *marker = nullptr;
    for (QPushButton *button : buttonsOf(rowOf(QStringLiteral("lost")))) {
        if (button->toolTip() == QStringLiteral("点击重新发送"))
            marker = button;
    }
    QVERIFY(marker);
    QCOMPARE(marker->windowIconText(), QStringLiteral("r7"));
    for (QPushButton *button : buttonsOf(rowOf(QStringLiteral("sent"))))
        QVERIFY(button->toolTip() != QStringLiteral("点击重新发送"));

    // A record the model never sent is not resent: the rows stay.
    const int rows = _model->rowCount();
    marker->click();
    QCOMPARE(_model->rowCount(), rows);
    QVERIFY(browserIn(rowWidget(rowOf(QStringLiteral("lost")))));
}

// A resent message leaves its row; the rows below keep their own widgets, so a selection still
// highlights the bubbles of the rows selected.
void TestSessionTableView::resendDropsTheRowsEntries()
{
    DialogAutoAnswer::Scope answer([](QDialog *) { return 0; }); // the send's failure box
    QVERIFY(open({CannedChat::message(QStringLiteral("m1"), CannedChat::kOther, QStringLiteral("first"))}));
    // From here each request is answered with result 500, so both sends below fail and leave rows
    // with a resend marker. It must come after open(), which needs the real page.
    _chat.answerEverything(CannedResponse::json(R"({"result": 500, "message": "offline"})"));
    QSignalSpy inserted(_model.get(), &QAbstractItemModel::rowsInserted);
    _model->sendMessage(QStringLiteral("lost 1"), {}, {}, false, 0);
    // Sending is asynchronous, so the row is waited for. Row 0 is the date row and -1 means not
    // found, hence "> 0". The second send waits for the first row, which puts "lost 1" above "lost
    // 2".
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(QStringLiteral("lost 1")) > 0, 20000);
    _model->sendMessage(QStringLiteral("lost 2"), {}, {}, false, 0);
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(QStringLiteral("lost 2")) > 0, 20000);

    QPushButton *marker = nullptr;
    for (QPushButton *button : buttonsOf(rowOf(QStringLiteral("lost 1")))) {
        if (button->toolTip() == QStringLiteral("点击重新发送"))
            marker = button;
    }
    QVERIFY(marker);
    const int rows = _model->rowCount();
    marker->click();
    // Checked right after the click without waiting, so the old row must be removed within the
    // click itself and not when the new attempt has ended.
    QCOMPARE(_model->rowCount(), rows - 1);
    QCOMPARE(rowOf(QStringLiteral("lost 1")), -1);

    const QString highlight = QStringLiteral("background-color:#4fa1f7; color: #ffffff;");
    // Two rows, because a single selected row is not highlighted. "first" lies above the removed
    // row and "lost 2" below it. If the view kept its widgets under the old row numbers, the
    // second highlight would miss its bubble.
    _view->selectRow(rowOf(QStringLiteral("first")));
    _view->selectRow(rowOf(QStringLiteral("lost 2")));
    for (const QString &content : {QStringLiteral("first"), QStringLiteral("lost 2")}) {
        QWidget *bubble = rowWidget(rowOf(content))->findChild<QWidget *>(QStringLiteral("baseWidget"));
        QCOMPARE(bubble->styleSheet(), highlight);
    }
}

// Only two of the four combinations change the text: one's own plain notice disappears, and
// another's edit notice is shortened to the plain one. The other two show as stored.
void TestSessionTableView::shareTexts_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("shown");
    QTest::newRow("own notice: cards only") << CannedChat::kMe << kShare << "";
    QTest::newRow("another's edit notice: short") << CannedChat::kOther << kShareEdit << kShare;
    QTest::newRow("another's notice as is") << CannedChat::kOther << kShare << kShare;
    QTest::newRow("own edit notice as is") << CannedChat::kMe << kShareEdit << kShareEdit;
}

void TestSessionTableView::shareTexts()
{
    QFETCH(QString, sender);
    QFETCH(QString, content);
    QFETCH(QString, shown);
    QVERIFY(open({CannedChat::message(QStringLiteral("m1"), sender, content,
                                      {CannedChat::file(QStringLiteral("7"), QStringLiteral("方案"), QStringLiteral("docx"), 10)})}));
    QWidget *row = rowWidget(rowOf(content));
    QCOMPARE(gTestShownChatText(browserIn(row)->document()), shown);
    // The card must be there in each case, above all where the text is empty and the card is all
    // that the row shows.
    QCOMPARE(row->findChildren<QWidget *>(QStringLiteral("attachWidget")).size(), 1);
}

void TestSessionTableView::cardFrames_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("sheet");
    // The style sheets are compared as strings, so this run of tabs must match the view's sheets
    // character for character although it has no effect on the style.
    const QString tabs = QStringLiteral("\t\t\t\t\t\t\t\t\t\t\t\t\t");
    const struct {
        const char *side;
        QString sender;
        QString colour;
    } sides[] = {{"other", CannedChat::kOther, QStringLiteral("#ededed")}, {"own", CannedChat::kMe, QStringLiteral("#c3dae9")}};
    for (const auto &side : sides) {
        const QString c = side.colour;
        // arg() replaces every "%1" at once, so one colour fills all the borders of a sheet. With
        // three cards, the first lacks the bottom border, the last the top one and the middle one
        // both, so they join into a single frame with no lines between them.
        QTest::addRow("%s only", side.side)
            << side.sender << 1 << 0
            << QStringLiteral("#attachWidget {border:1px solid %1;border-radius:5px;background-color:#ffffff;}").arg(c);
        QTest::addRow("%s first", side.side)
            << side.sender << 3 << 0
            << QStringLiteral("#attachWidget {border-left:1px solid %1;border-top:1px solid %1;border-right:1px solid %1;").arg(c)
                   + tabs + QStringLiteral("border-top-left-radius:5px;border-top-right-radius:5px;background-color:#ffffff;}");
        QTest::addRow("%s middle", side.side)
            << side.sender << 3 << 1
            << QStringLiteral("#attachWidget {border-left:1px solid %1;border-right:1px solid %1;background-color:#ffffff;}").arg(c);
        QTest::addRow("%s last", side.side)
            << side.sender << 3 << 2
            << QStringLiteral("#attachWidget {border-left:1px solid %1;border-bottom:1px solid %1;border-right:1px solid %1;").arg(c)
                   + tabs
                   + QStringLiteral("border-bottom-left-radius:5px;border-bottom-right-radius:5px;background-color:#ffffff;}");
    }
}

void TestSessionTableView::cardFrames()
{
    QFETCH(QString, sender);
    QFETCH(int, count);
    QFETCH(int, position);
    QFETCH(QString, sheet);
    QVariantList files;
    for (int i = 0; i < count; ++i)
        files.append(CannedChat::file(QString::number(10 + i), QStringLiteral("f%1").arg(i), QStringLiteral("txt"), 3));
    QVERIFY(open({CannedChat::message(QStringLiteral("m1"), sender, QStringLiteral("cards"), files)}));
    // findChildren() returns siblings in the order they were added to their parent, so "position"
    // counts the cards in the order they were built.
    const QList<QWidget *> cards =
        rowWidget(rowOf(QStringLiteral("cards")))->findChildren<QWidget *>(QStringLiteral("attachWidget"));
    QCOMPARE(cards.size(), count);
    QCOMPARE(cards.at(position)->styleSheet(), sheet);
}

// An own file in session type 0 needs no codes. In types 10 and 11 the codes decide for own files
// too, as they do for other users' files.
void TestSessionTableView::buttons_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<int>("sessionType");
    QTest::addColumn<bool>("isFile");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<bool>("fromGroup");
    QTest::addColumn<QStringList>("expected");
    const QString me = CannedChat::kMe;
    const QString other = CannedChat::kOther;
    const QStringList none;
    // For a group file these four codes together stand in for "file_edit". The rows below show
    // that three of them are not enough and that "file_edit" alone gives nothing there.
    const QStringList editGroup{"file_remark", "file_rename", "file_del", "file_move"};
    QTest::newRow("own, ordinary") << me << 0 << true << none << false << QStringList{"另存为", "更新文件"};
    QTest::newRow("own folder, ordinary") << me << 0 << false << none << false << QStringList{"另存为"};
    QTest::newRow("own, type 10, no codes") << me << 10 << true << none << false << none;
    QTest::newRow("own, type 11, download+dump")
        << me << 11 << true << QStringList{"file_download", "file_dump"} << false << QStringList{"另存为", "转存"};
    QTest::newRow("other, download+dump")
        << other << 0 << true << QStringList{"file_download", "file_dump"} << false << QStringList{"另存为", "转存"};
    QTest::newRow("other, edit") << other << 0 << true << QStringList{"file_edit"} << false << QStringList{"更新文件"};
    QTest::newRow("other, type 10, edit") << other << 10 << true << QStringList{"file_edit"} << false << QStringList{"更新文件"};
    QTest::newRow("other, no codes") << other << 0 << true << none << false << none;
    QTest::newRow("group file, edit alone") << other << 0 << true << QStringList{"file_edit"} << true << none;
    QTest::newRow("group file, four codes") << other << 0 << true << editGroup << true << QStringList{"更新文件"};
    QTest::newRow("group file, three codes")
        << other << 0 << true << QStringList{"file_remark", "file_rename", "file_del"} << true << none;
    QTest::newRow("codes are case-sensitive") << other << 0 << true << QStringList{"FILE_DOWNLOAD"} << false << none;
    // A folder has its own codes for saving and copying, and "file_edit" gives it no update
    // button, so only one button is expected from these two codes.
    QTest::newRow("other folder, download+edit")
        << other << 0 << false << QStringList{"folder_download", "file_edit"} << false << QStringList{"另存为"};
    QTest::newRow("other folder, dump") << other << 0 << false << QStringList{"folder_dump"} << false << QStringList{"转存"};
}

// Which action buttons a card offers, by side, kind of session and permission codes; the
// open-folder button is there, hidden, until a download finishes.
void TestSessionTableView::buttons()
{
    QFETCH(QString, sender);
    QFETCH(int, sessionType);
    QFETCH(bool, isFile);
    QFETCH(QStringList, codes);
    QFETCH(bool, fromGroup);
    QFETCH(QStringList, expected);
    QVariantMap attachment = isFile ? CannedChat::file(QStringLiteral("7"), QStringLiteral("a"), QStringLiteral("txt"), 3, codes)
                                    : CannedChat::folder(QStringLiteral("7"), QStringLiteral("d"), codes);
    attachment.insert(QStringLiteral("is_from_group"), fromGroup);
    QVERIFY(open({CannedChat::message(QStringLiteral("m1"), sender, QStringLiteral("x"), {attachment})}, false, false,
                 sessionType));
    // Compared as a list, so the order of the buttons counts as well as which of them exist.
    QStringList actions;
    int openFolderShown = 0;
    int openFolderHidden = 0;
    for (QPushButton *button : buttonsOf(rowOf(QStringLiteral("x")))) {
        const QString text = button->text();
        // isHidden() tells whether the button itself was hidden, whatever the state of its
        // parents. isVisible() would also be false for a button in a row that is not shown.
        if (text == QStringLiteral("打开所在文件夹"))
            ++(button->isHidden() ? openFolderHidden : openFolderShown);
        else if (text == QStringLiteral("另存为") || text == QStringLiteral("转存") || text == QStringLiteral("更新文件"))
            actions.append(text);
    }
    QCOMPARE(actions, expected);
    // Expected once for each data row, even where the card offers no action at all.
    QCOMPARE(openFolderHidden, 1);
    QCOMPARE(openFolderShown, 0);
}

// An attachment map holding nothing but the id "-1" stands for a deleted file. Its card has no
// buttons, only the notice.
void TestSessionTableView::deletedAttachment()
{
    QVERIFY(open({CannedChat::message(QStringLiteral("m1"), CannedChat::kOther, QStringLiteral("x"),
                                      {QVariantMap{{QStringLiteral("id"), QStringLiteral("-1")}}})}));
    QWidget *row = rowWidget(rowOf(QStringLiteral("x")));
    QVERIFY(row->findChildren<QPushButton *>().isEmpty());
    QStringList texts;
    // Label texts and tool tips go into one list, so the notice has to turn up twice in all,
    // counting both places.
    for (QLabel *label : row->findChildren<QLabel *>())
        texts << label->text() << label->toolTip();
    QCOMPARE(texts.count(QStringLiteral("该附件已删除")), 2);
}

// The tip depends on the kind of attachment and on whether it has an id. "PNG" in capitals still
// counts as a picture, and a file without an extension is treated as a document. Without an id
// nothing can be opened, so there is no pointing hand.
void TestSessionTableView::previewToolTips_data()
{
    QTest::addColumn<QVariantMap>("attachment");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<bool>("pointing");
    const QString none;
    QTest::newRow("PNG") << CannedChat::file("7", "p", "PNG", 3) << "点击预览图片" << true;
    QTest::newRow("picture without id") << CannedChat::file(none, "p", "png", 3) << "不能预览图片" << false;
    QTest::newRow("document") << CannedChat::file("7", "d", "docx", 3) << "点击预览文件" << true;
    QTest::newRow("no extension") << CannedChat::file("7", "README", none, 3) << "点击预览文件" << true;
    QTest::newRow("file without id") << CannedChat::file(none, "d", "docx", 3) << "不能预览文件" << false;
    QTest::newRow("folder") << CannedChat::folder("7", "d") << "点击查看文件夹" << true;
    QTest::newRow("folder without id") << CannedChat::folder(none, "d") << "不能查看文件夹" << false;
}

void TestSessionTableView::previewToolTips()
{
    QFETCH(QVariantMap, attachment);
    QFETCH(QString, tip);
    QFETCH(bool, pointing);
    QVERIFY(open({CannedChat::message(QStringLiteral("m1"), CannedChat::kOther, QStringLiteral("x"), {attachment})}));
    // The button is looked up by its tool tip, so a wrong tip shows as a missing button at the
    // check below.
    QPushButton *icon = nullptr;
    for (QPushButton *button : buttonsOf(rowOf(QStringLiteral("x")))) {
        if (button->toolTip() == tip)
            icon = button;
    }
    QVERIFY(icon);
    QCOMPARE(icon->cursor().shape() == Qt::PointingHandCursor, pointing);
}

// "转存" hands on the attachment's id, its kind and whether the chat has no circle, also for a
// name full of commas.
void TestSessionTableView::saveToMyDiskCarriesTheDescriptor()
{
    // One list serves both attachments: "file_dump" gives the file its button and "folder_dump"
    // the folder, which makes the two buttons expected below.
    const QStringList dump{QStringLiteral("file_dump"), QStringLiteral("folder_dump")};
    QVERIFY(open({CannedChat::message(QStringLiteral("m1"), CannedChat::kOther, QStringLiteral("x"),
                                      {CannedChat::file(QStringLiteral("7"), QStringLiteral("报价单,最终版,"), QStringLiteral("xlsx"), 3, dump),
                                       CannedChat::folder(QStringLiteral("8"), QStringLiteral("a,b"), dump)})},
                 false, false, 0, QStringLiteral("c5")));
    QSignalSpy saved(_view.get(), &SessionTableView::saveFileToCloudDiskSignal);
    QList<QPushButton *> dumps;
    for (QPushButton *button : buttonsOf(rowOf(QStringLiteral("x")))) {
        if (button->text() == QStringLiteral("转存"))
            dumps.append(button);
    }
    QCOMPARE(dumps.size(), 2);
    const QStringList info = gAppAttachmentInfo(dumps.first());
    // The file name contains a comma and ends in one. Were the fields joined with commas and split
    // again, there would be more of them than FieldCount and those after the name would shift.
    QCOMPARE(info.size(), int(FieldCount));
    // The name field is the stored name, a dot and the extension: "报价单,最终版," and "xlsx" give
    // "报价单,最终版,.xlsx".
    QCOMPARE(info.at(FieldName), QStringLiteral("报价单,最终版,.xlsx"));
    QCOMPARE(info.at(FieldMessageId), QStringLiteral("m1"));
    QCOMPARE(info.at(FieldOwnerId), CannedChat::kOther);
    QCOMPARE(info.at(FieldCircleId), QStringLiteral("c5"));
    for (QPushButton *button : dumps)
        button->click();
    QCOMPARE(saved.count(), 2);
}

// What the card's widgets report goes to the chat page (previews) or into the view's tip.
void TestSessionTableView::cardSignalsReachTheView()
{
    // An own file in an ordinary session, because it offers both the save and the update button
    // without any permission codes.
    QVERIFY(open({CannedChat::message(QStringLiteral("m1"), CannedChat::kMe, QStringLiteral("x"),
                                      {CannedChat::file(QStringLiteral("7"), QStringLiteral("a"), QStringLiteral("txt"), 3)})}));
    QWidget *row = rowWidget(rowOf(QStringLiteral("x")));
    const QList<IMPreviewButton *> previews = row->findChildren<IMPreviewButton *>();
    auto *saveAs = row->findChild<IMDownLoadButton *>();
    auto *update = row->findChild<IMUpdateButton *>();
    QCOMPARE(previews.size(), 2);
    QVERIFY(saveAs && update);
    QCOMPARE(update->property("updateInfo").toStringList(),
             (QStringList{CannedChat::kMe, QStringLiteral("1"), QStringLiteral("f9")}));

    // The test emits the buttons' signals itself, so no transfer runs and no preview opens. What
    // is checked is that the row's widgets are connected to the view, for both preview buttons of
    // the card.
    QSignalSpy preview(_view.get(), &SessionTableView::previewFileFromIM);
    for (IMPreviewButton *button : previews)
        emit button->previewFileFromBtn(QStringLiteral("7"), QStringLiteral("a.txt"), 3, true);
    QCOMPARE(preview.count(), 2);
    QCOMPARE(preview.at(1), (QVariantList{QStringLiteral("7"), QStringLiteral("a.txt"), qint64(3), true}));

    auto *tip = _view->findChild<QWidget *>(QStringLiteral("_actionResultTip"));
    // True only when one of the tip's labels has exactly this text and the tip is on screen. One
    // tip widget serves all results, so each check sees the latest one.
    const auto tipShows = [tip](const QString &text) {
        for (QLabel *label : tip->findChildren<QLabel *>()) {
            if (label->text() == text)
                return tip->isVisible();
        }
        return false;
    };
    FileTransferTask task;
    task.error_desc = QStringLiteral("断网");
    emit saveAs->fileDownloadFailed(task);
    QVERIFY(tipShows(QStringLiteral("下载失败,断网")));
    emit previews.first()->fileDownloadFailed(task);
    QVERIFY(tipShows(QStringLiteral("下载失败,断网")));
    emit update->updateToCloudDiskReturnSignal(QStringLiteral("没有权限"));
    QVERIFY(tipShows(QStringLiteral("更新失败,没有权限")));
    // Without an argument the signal means success; a text, as in the emission before, is the
    // reason for a failure.
    emit update->updateToCloudDiskReturnSignal();
    QVERIFY(tipShows(QStringLiteral("更新成功")));
}

// "measured" is the longest line with its emoticon codes taken out, since pictures are counted
// separately. "a /微笑 b" becomes "a  b" with both blanks kept, plus one picture.
void TestSessionTableView::textSizes_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("measured"); // the longest line as measured
    QTest::addColumn<int>("pictures");
    QTest::addColumn<int>("lines"); // as laid out; 0: wrapped, any number
    QTest::newRow("one line") << "m1" << "hello there" << "hello there" << 0 << 1;
    QTest::newRow("two lines") << "m1" << "short\na much longer line" << "a much longer line" << 0 << 2;
    QTest::newRow("emoticon") << "m1" << "a /微笑 b" << "a  b" << 1 << 1;
    QTest::newRow("link and emoticon") << "m1" << "一条很长的消息 https://example.org/a?b=1 看看 /大笑 这个"
                                       << "一条很长的消息 https://example.org/a?b=1 看看  这个" << 1 << 1;
    QTest::newRow("sent long") << "m1" << QString(400, QLatin1Char('w')) << QString(400, QLatin1Char('w')) << 0 << 0;
    QTest::newRow("failed long") << "-1" << QString(400, QLatin1Char('w')) << QString(400, QLatin1Char('w')) << 0 << 0;
}

// The text's width comes from the font's metrics (each picture 24 pixels), within the view's
// width less 150, or 170 beside the failed-send marker; a text narrower than that is not wrapped.
void TestSessionTableView::textSizes()
{
    QFETCH(QString, id);
    QFETCH(QString, content);
    QFETCH(QString, measured);
    QFETCH(int, pictures);
    QFETCH(int, lines);
    QVERIFY(open({CannedChat::message(id, CannedChat::kMe, content)}));
    ChatTextBrowser *browser = browserIn(rowWidget(rowOf(content)));
    // The metrics of the font as the browser has it, on its screen.
    const QFontMetrics metrics = browser->fontMetrics();
    // Both sides go through QFontInfo, which names the font really used. The check therefore also
    // holds on a machine where the requested family is replaced by another.
    QCOMPARE(QFontInfo(browser->font()).family(), QFontInfo(QFont(QStringLiteral("微软雅黑"), 12)).family());
    // In a view 800 wide the text may take 650, or 630 beside the marker. With the 10 added below,
    // the browser of a long message is 660 or 640 wide.
    const int widest = _view->width() - (id == QLatin1String("-1") ? 170 : 150);
    const int expected = qMin(metrics.horizontalAdvance(measured) + 24 * pictures, widest) + 10;
    QCOMPARE(browser->width(), expected);
    QVERIFY(browser->height() >= 35);
    // A single short line would make a lower browser, so 35 is the minimum height. Beyond that the
    // browser is as high as its document and needs no scrolling of its own.
    QCOMPARE(browser->height(), qMax(35, int(browser->document()->size().height())));
    if (lines > 0) {
        int laidOut = 0;
        // Adds up the lines laid out in all text blocks. A browser even slightly too narrow would
        // wrap a line and raise the sum, which the width check alone would not show.
        for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next())
            laidOut += block.layout()->lineCount();
        QCOMPARE(laidOut, lines);
    }
}

void TestSessionTableView::longTextShownCut_data()
{
    const int bound = ChatCutNote::kShownCharacters;
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("shown");
    // Eight characters repeated 4000 times make 32000, without a blank at which the text could be
    // broken.
    const QString noBlanks = QStringLiteral("书匣同步盘abc").repeated(4000);
    QTest::newRow("no blanks, far past the bound") << noBlanks << noBlanks.left(bound);
    // A text of exactly the permitted length is still shown whole and gets no note.
    QTest::newRow("at the bound") << QString(bound, QLatin1Char('w')) << QString(bound, QLatin1Char('w'));
    const QString lines = QStringLiteral("一行\n").repeated(ChatCutNote::kShownLineFeeds + 40);
    // Each line is three characters long, its line feed included. The cut keeps kShownLineFeeds
    // feeds and stops before the next one. Were two feeds permitted, 3 * 2 + 2 = 8 characters
    // would stay: two full lines and the two characters of the third.
    QTest::newRow("many short lines") << lines << lines.left(3 * ChatCutNote::kShownLineFeeds + 2);
    // A pair straddling the bound goes whole to the cut-off part.
    const QString pairs = QString(bound - 1, QLatin1Char('a')) + QStringLiteral("\U0001F600").repeated(10);
    QTest::newRow("surrogate pair at the bound") << pairs << pairs.left(bound - 1);
    QTest::newRow("short") << QStringLiteral("hello") << QStringLiteral("hello");
}

// A long message lays out only its beginning, with a note whose link copies the whole text.
void TestSessionTableView::longTextShownCut()
{
    QFETCH(QString, content);
    QFETCH(QString, shown);
    QVERIFY(open({CannedChat::message(QStringLiteral("m1"), CannedChat::kOther, content)}));
    // The row is found by the full content although only its beginning is displayed, so the model
    // must keep the whole text.
    QWidget *row = rowWidget(rowOf(content));
    ChatTextBrowser *browser = browserIn(row);
    QVERIFY(browser);
    QCOMPARE(gTestShownChatText(browser->document()), shown);
    auto *note = row->findChild<ChatCutNote *>();
    // The note has to exist exactly when something was cut off; a note on a complete text fails
    // here too.
    QCOMPARE(note != nullptr, shown != content);
    if (!note)
        return;
    QVERIFY(note->isVisibleTo(row));
    QVERIFY(note->text().contains(QStringLiteral("消息过长")));
    QVERIFY(note->text().contains(QStringLiteral("复制全文")));
    // Emits the link's signal directly, to check only what is copied. The real mouse press on the
    // link is covered by pressOnLongTextKeepsTheView().
    emit note->linkActivated(QStringLiteral("copy"));
    QCOMPARE(QGuiApplication::clipboard()->text(), content);
    auto *tip = _view->findChild<QWidget *>(QStringLiteral("_actionResultTip"));
    QVERIFY(tip && tip->isVisible());
}

void TestSessionTableView::pressOnLongTextKeepsTheView_data()
{
    QTest::addColumn<bool>("onNote"); // the note's link, else a right press on the message's text
    QTest::newRow("复制全文") << true;
    QTest::newRow("right press on the text") << false;
}

// A long message between others, scrolled so that its note shows: a press on the note's link
// copies the whole text, and neither it nor a right press on the text selects the row or
// scrolls the view to the message's top.
void TestSessionTableView::pressOnLongTextKeepsTheView()
{
    QFETCH(bool, onNote);
    const QString content = QStringLiteral("书匣同步盘abc").repeated(4000);
    // Listed newest first, as the pages come: seven messages below the long one on screen, the
    // long one, then seven above it. This leaves room to scroll in both directions.
    QVariantList messages;
    for (int i = 15; i >= 9; --i)
        messages << CannedChat::message(QStringLiteral("m%1").arg(i), CannedChat::kOther, QStringLiteral("after %1\nmore").arg(i));
    messages << CannedChat::message(QStringLiteral("m8"), CannedChat::kOther, content);
    for (int i = 7; i >= 1; --i)
        messages << CannedChat::message(QStringLiteral("m%1").arg(i), CannedChat::kOther, QStringLiteral("before %1").arg(i));
    QVERIFY(open(messages));
    QWidget *row = rowWidget(rowOf(content));
    auto *note = row->findChild<ChatCutNote *>();
    ChatTextBrowser *browser = browserIn(row);
    QVERIFY(note && browser);
    QScrollBar *bar = _view->verticalScrollBar();
    // The view moves to the bottom after opening. Scrolling before it has done so would be undone,
    // so the test waits for the bottom and then a little longer for any late layout.
    QTRY_COMPARE(bar->value(), bar->maximum());
    QTest::qWait(100);

    // The note in the middle of the view, the message's top far above it.
    const int noteY = note->mapTo(_view->viewport(), QPoint(0, 0)).y();
    // Moves the note's top to the middle of the viewport. With a viewport 600 high and the note at
    // y = 100, the bar goes back by 200 and the note ends at y = 300.
    bar->setValue(bar->value() + noteY - _view->viewport()->height() / 2);
    const int position = bar->value();
    // Away from both ends and, as checked below, with the message's top out of view. Only then
    // would a jump to the top of the row change the bar's value.
    QVERIFY(position > 0 && position < bar->maximum());
    const QPoint noteInView = note->mapTo(_view->viewport(), QPoint(0, note->height() / 2));
    QVERIFY(_view->viewport()->rect().contains(noteInView));
    QVERIFY(!_view->viewport()->rect().contains(row->mapTo(_view->viewport(), QPoint(0, 0))));

    if (onNote) {
        // Within the link: it follows the note's first sentence.
        const QFontMetrics metrics = note->fontMetrics();
        // The width of the first sentence leads to the start of the link "复制全文", and the width of
        // "复制" adds half of the link, so the press falls in its middle.
        const QPoint link(note->contentsRect().left() + metrics.horizontalAdvance(QStringLiteral("消息过长，只显示了开头部分。"))
                              + metrics.horizontalAdvance(QStringLiteral("复制")),
                          note->height() / 2);
        QTest::mousePress(note, Qt::LeftButton, {}, link);
        QTest::mouseRelease(note, Qt::LeftButton, {}, link);
        QCOMPARE(QGuiApplication::clipboard()->text(), content);
    } else {
        // 40 pixels above the middle of the note lies the message's text. The point is converted
        // because the browser's viewport has coordinates of its own; the next check makes sure
        // that it hits.
        const QPoint inText = browser->viewport()->mapFrom(_view->viewport(), noteInView - QPoint(0, 40));
        QVERIFY(browser->viewport()->rect().contains(inText));
        QTest::mousePress(browser->viewport(), Qt::RightButton, {}, inText);
        QTest::mouseRelease(browser->viewport(), Qt::RightButton, {}, inText);
    }
    // Lets scrolling or selecting that was only queued by the press take effect before the
    // position is compared.
    QApplication::processEvents();
    QCOMPARE(bar->value(), position);
    QVERIFY(_view->selectionModel()->selectedIndexes().isEmpty());
}

void TestSessionTableView::newRowsScrollOnlyFromTheBottom()
{
    QVariantList messages;
    for (int i = 20; i >= 1; --i)
        messages.append(CannedChat::message(QString::number(i), CannedChat::kOther, QStringLiteral("line %1\nmore").arg(i)));
    QVERIFY(open(messages));
    QScrollBar *bar = _view->verticalScrollBar();
    // Without this, "value equals maximum" would also hold for a list too short to scroll, with
    // both at 0.
    QTRY_VERIFY(bar->maximum() > 0);
    QTRY_COMPARE(bar->value(), bar->maximum());

    // A newer message at the bottom: the view follows.
    messages.prepend(CannedChat::message(QStringLiteral("21"), CannedChat::kOther, QStringLiteral("newest")));
    // The new page repeats the known messages with one more on top, as a server's latest page
    // would. It must be set before the reload asks for it.
    _chat.serve(messages, false);
    // Created before the reload so that the insertion cannot be missed. The same spy serves the
    // second reload, because wait() waits for the next signal.
    QSignalSpy inserted(_model.get(), &QAbstractItemModel::rowsInserted);
    _model->reloadLatestMessages(CannedChat::kOther, 0, false, 0, false);
    QVERIFY(inserted.wait(20000));
    QTRY_COMPARE(bar->value(), bar->maximum());
    QVERIFY(_view->viewport()->rect().intersects(_view->visualRect(_model->index(rowOf(QStringLiteral("newest")), 1))));

    // Scrolled up, the view stays.
    bar->setValue(0);
    messages.prepend(CannedChat::message(QStringLiteral("22"), CannedChat::kOther, QStringLiteral("newer still")));
    _chat.serve(messages, false);
    _model->reloadLatestMessages(CannedChat::kOther, 0, false, 0, false);
    QVERIFY(inserted.wait(20000));
    // A scroll that must not happen gives no signal to wait for, so the view gets half a second in
    // which it could go wrong.
    QTest::qWait(500);
    QCOMPARE(bar->value(), 0);
}

void TestSessionTableView::olderPageKeepsTheTopMessageInView_data()
{
    QTest::addColumn<bool>("evenOlder"); // the older page has one more behind it
    QTest::addColumn<int>("days");       // the older page's messages fall on this many days
    QTest::newRow("last page, one day") << false << 1;
    QTest::newRow("more pages, one day") << true << 1;
    QTest::newRow("last page, three days") << false << 3;
}

void TestSessionTableView::olderPageKeepsTheTopMessageInView()
{
    QFETCH(bool, evenOlder);
    QFETCH(int, days);
    QVariantList newer;
    // Messages 20 down to 11, from 10:20 back to 10:11 on the same day. Message 11 is therefore
    // the oldest loaded and the first below the date row.
    for (int i = 20; i >= 11; --i)
        newer.append(CannedChat::message(QString::number(i), CannedChat::kOther, QStringLiteral("message %1").arg(i),
                                         {}, QStringLiteral("2026-12-14 10:%1:00").arg(i)));
    QVERIFY(open(newer, true));
    QVariantList older;
    for (int i = 10; i >= 1; --i)
        older.append(CannedChat::message(QString::number(i), CannedChat::kOther, QStringLiteral("message %1").arg(i), {},
                                         QStringLiteral("2026-12-%1 09:%2:00").arg(14 - (i - 1) * days / 10).arg(i, 2, 10, QLatin1Char('0'))));
    _chat.serve(older, evenOlder);
    // The test takes the part of the chat page here: it answers the view's request by having the
    // model load. With the model as context object, the connection ends when the model is
    // destroyed.
    connect(_view.get(), &SessionTableView::showMoreSessionMsg, _model.get(),
            [this] { _model->loadMessages(CannedChat::kOther, 0, true, false, 0); });

    // A wheel turn at the top asks for the older page.
    _view->verticalScrollBar()->setValue(0);
    QSignalSpy wanted(_view.get(), &SessionTableView::showMoreSessionMsg);
    QSignalSpy inserted(_model.get(), &QAbstractItemModel::rowsInserted);
    // An angle of 120 is one notch of an ordinary mouse wheel, and positive means upwards.
    QWheelEvent wheel(QPointF(100, 100), QPointF(_view->viewport()->mapToGlobal(QPoint(100, 100))), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(_view->viewport(), &wheel);
    QCOMPARE(wanted.count(), 1);
    QVERIFY(inserted.wait(20000));

    // Twenty messages, one row for each date and one for the link if a further page exists: 21, 22
    // and 23 for the three data rows. The 14th occurs in both pages but must have only one date
    // row.
    QCOMPARE(_model->rowCount(), 20 + days + (evenOlder ? 1 : 0));
    // Message 11 headed the list before the older rows came in above it, so it is the one the
    // reader was looking at and must still be in view.
    const QRect top = _view->visualRect(_model->index(rowOf(QStringLiteral("message 11")), 1));
    QTRY_VERIFY(_view->viewport()->rect().intersects(top));
    // Older rows now lie above the visible part, so a view left at the very top would have jumped
    // to them.
    QVERIFY(_view->verticalScrollBar()->value() > 0);

    // The wheel at the top asks again only while an older page exists.
    _view->verticalScrollBar()->setValue(0);
    QApplication::sendEvent(_view->viewport(), &wheel);
    QCOMPARE(wanted.count(), evenOlder ? 2 : 1);
}

// One selected row shows and offers nothing; two rows are highlighted and "复制" copies sender,
// time, content and attachment lines of each; back to one row restores the bubbles' colours.
void TestSessionTableView::selectionHighlightsAndCopies()
{
    QVERIFY(open({CannedChat::message(QStringLiteral("m2"), CannedChat::kMe, QStringLiteral("mine"),
                                      {QVariantMap{{QStringLiteral("id"), QStringLiteral("-1")}}}, QStringLiteral("2026-12-14 10:01:00")),
                  CannedChat::message(QStringLiteral("m1"), CannedChat::kOther, QStringLiteral("theirs"),
                                      {CannedChat::file(QStringLiteral("7"), QStringLiteral("a"), QStringLiteral("txt"), 2048)})}));
    const int theirs = rowOf(QStringLiteral("theirs"));
    const int mine = rowOf(QStringLiteral("mine"));
    QWidget *theirBubble = rowWidget(theirs)->findChild<QWidget *>(QStringLiteral("baseWidget"));
    const QString highlight = QStringLiteral("background-color:#4fa1f7; color: #ffffff;");

    // Opens the context menu and chooses "复制" in it; false when no menu came.
    const auto copyFromMenu = [this] {
        // This relies on the menu opening without an event loop of its own: sendEvent() returns
        // while the menu is still open, and it is then found among the view's children. Menus that
        // are not visible are passed over.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), _view->viewport()->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(_view->viewport(), &event);
        for (QMenu *menu : _view->findChildren<QMenu *>()) {
            if (!menu->isVisible())
                continue;
            const QList<QAction *> actions = menu->actions();
            // "复制" must be the only entry. If it is not, nothing is triggered, and the clipboard
            // checks of the caller fail.
            if (actions.size() == 1 && actions.first()->text() == QStringLiteral("复制"))
                actions.first()->trigger();
            menu->close();
            return true;
        }
        return false;
    };

    _view->selectRow(theirs);
    QVERIFY(theirBubble->styleSheet() != highlight);
    QVERIFY(!copyFromMenu());

    // selectRow() adds to the selection here, and takes a row out that is already in it. After
    // these two calls three rows are selected: theirs, the date and mine.
    _view->selectRow(0); // the date row
    _view->selectRow(mine);
    QCOMPARE(theirBubble->styleSheet(), highlight);
    QCOMPARE(rowWidget(0)->findChild<QLabel *>()->styleSheet(), highlight);
    QVERIFY(copyFromMenu());
    const QString copied = QGuiApplication::clipboard()->text();
    // Each message is copied as sender and time, content, then the attachment's name and size on
    // lines of their own. The size text comes from the program's own formatter, so its wording is
    // not fixed here.
    QVERIFY2(copied.contains(QStringLiteral("李四 2026-12-14 10:00:00\ntheirs\na.txt\n%1\n").arg(gAppFormatFileSize(2048, true, 2))),
             qPrintable(copied));
    // A deleted attachment contributes just its notice, with neither a name nor a size.
    QVERIFY2(copied.contains(QStringLiteral("我 2026-12-14 10:01:00\nmine\n该附件已删除\n")), qPrintable(copied));
    // The date row is copied as well. It has no sender and time, so only a blank is expected
    // before the line break that precedes the date.
    QVERIFY2(copied.contains(QStringLiteral(" \n2026-12-14\n")), qPrintable(copied));

    _view->selectRow(0);
    _view->selectRow(mine); // toggled off: one row left
    // The bubble must get back the exact sheet of another user's message, and the date label its
    // empty one. Merely clearing the highlight would lose the bubble's grey.
    QCOMPARE(theirBubble->styleSheet(),
             QStringLiteral("#baseWidget {background-color:#f1f1f1;border-radius:6px;} QTextBrowser{color: #6c6c6c;}"));
    QCOMPARE(rowWidget(0)->findChild<QLabel *>()->styleSheet(), QString());
}

// Another user's photo is in column 0 and one's own in column 2. Only the sender's own side, and
// there only the top 40 pixels of the row, may bring up the card.
void TestSessionTableView::hoverCard_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("y"); // below the top of the row
    QTest::addColumn<bool>("wanted");
    QTest::newRow("another's photo") << CannedChat::kOther << 0 << 20 << true;
    QTest::newRow("own photo") << CannedChat::kMe << 2 << 20 << true;
    QTest::newRow("another's, own column") << CannedChat::kOther << 2 << 20 << false;
    QTest::newRow("own, other's column") << CannedChat::kMe << 0 << 20 << false;
    QTest::newRow("below the top 40 px") << CannedChat::kOther << 0 << 45 << false;
}

void TestSessionTableView::hoverCard()
{
    QFETCH(QString, sender);
    QFETCH(int, column);
    QFETCH(int, y);
    QFETCH(bool, wanted);
    // Four lines make the row higher than 50 pixels. In a lower row the point at y = 45 would lie
    // outside it, and that case would prove nothing.
    QVERIFY(open({CannedChat::message(QStringLiteral("m1"), sender, QStringLiteral("a\nb\nc\nd"))}));
    const QModelIndex index = _model->index(rowOf(QStringLiteral("a\nb\nc\nd")), column);
    const QRect rect = _view->visualRect(index);
    QVERIFY(rect.height() > 50);
    QSignalSpy card(_view.get(), &SessionTableView::showCardDlg);
    const QPoint at(rect.center().x(), rect.top() + y);
    QHelpEvent help(QEvent::ToolTip, at, _view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(_view->viewport(), &help);
    // The signal comes even when no card is wanted. An invalid index with the point (-1, -1) is
    // how the receiver learns that there is nothing to show.
    QCOMPARE(card.count(), 1);
    const QModelIndex shown = card.at(0).at(0).value<QModelIndex>();
    QCOMPARE(shown.isValid(), wanted);
    QCOMPARE(card.at(0).at(1).toPoint(), wanted ? _view->viewport()->mapToGlobal(at) : QPoint(-1, -1));

    // Over a row's widget the card goes.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(rowWidget(index.row()), &enter);
    QCOMPARE(card.count(), 2);
    QVERIFY(!card.at(1).at(0).value<QModelIndex>().isValid());
}

// A single tip serves downloads, copies and updates. It is there but hidden from the start, is
// shown by a result, takes over the text of each newer one and hides itself after a while.
void TestSessionTableView::tipShowsTheLastResult()
{
    QVERIFY(open({CannedChat::message(QStringLiteral("m1"), CannedChat::kOther, QStringLiteral("a"))}));
    auto *tip = _view->findChild<QWidget *>(QStringLiteral("_actionResultTip"));
    QVERIFY(tip);
    QCOMPARE(tip->geometry(), QRect(6, 6, 645, 28));
    QVERIFY(tip->isHidden());
    FileTransferTask task;
    task.error_desc = QStringLiteral("磁盘已满");
    _view->fileDownloadFailedSlot(task);
    QVERIFY(tip->isVisible());
    QElapsedTimer clock;
    clock.start();
    // Two results follow while the first is still displayed. The last one must win, without
    // waiting for the earlier ones to run out.
    _view->saveFileToCloudDiskReturnSlot(QString());
    _view->updateToCloudDiskReturnSlot(QStringLiteral("没有权限"));
    const auto tipText = [tip] {
        QStringList texts;
        for (QLabel *label : tip->findChildren<QLabel *>())
            texts << label->text();
        return texts;
    };
    QVERIFY(tipText().contains(QStringLiteral("更新失败,没有权限")));
    QVERIFY(tip->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(tip->isHidden(), 10000);

    // The tip was hidden by now, so this also shows that it can be used again. A second argument
    // is the reason of a failure; without one the copy counts as done.
    _view->saveFileToCloudDiskReturnSlot(QString(), QStringLiteral("x"));
    QVERIFY(tipText().contains(QStringLiteral("转存失败,x")));
    _view->saveFileToCloudDiskReturnSlot(QString());
    QVERIFY(tipText().contains(QStringLiteral("转存成功")));
    _view->fileDownloadFailedSlot(task);
    QVERIFY(tipText().contains(QStringLiteral("下载失败,磁盘已满")));
}

void TestSessionTableView::refusedCopyWithoutAReason_data()
{
    // The replies are raw JSON because a missing "message" and an empty one are different inputs
    // that must lead to the same tip.
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("tip");
    QTest::newRow("refused without a message") << QByteArray(R"({"result":4003})") << QStringLiteral("转存失败");
    QTest::newRow("refused with an empty message") << QByteArray(R"({"result":4003,"message":""})")
                                                   << QStringLiteral("转存失败");
    QTest::newRow("refused with a reason") << QByteArray(R"({"result":4003,"message":"没有权限"})")
                                           << QStringLiteral("转存失败,没有权限");
}

// A refused "转存" through the model: never read as a success, the reason said once.
void TestSessionTableView::refusedCopyWithoutAReason()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, tip);
    QVERIFY(open({CannedChat::message(QStringLiteral("m1"), CannedChat::kOther, QStringLiteral("a"))}));
    // Carries the model's answer on to the view's tip, so the test covers the whole way from the
    // server's reply to the text shown.
    connect(_model.get(), &SessionModel::saveFileToCloudDiskReturn, _view.get(),
            &SessionTableView::saveFileToCloudDiskReturnSlot);
    // Set after open(), since from here on each request gets this refusal, the loading of messages
    // included.
    _chat.answerEverything(CannedResponse::json(reply));
    QSignalSpy reported(_model.get(), &SessionModel::saveFileToCloudDiskReturn);
    _model->saveFileToCloudDisk(QStringLiteral("f1"), 0, true, QStringLiteral("-1"));
    QVERIFY(reported.wait(20000));
    QStringList shown;
    for (QLabel *label : _view->findChild<QWidget *>(QStringLiteral("_actionResultTip"))->findChildren<QLabel *>())
        shown << label->text();
    // contains() on a string list compares whole entries. "转存失败" therefore matches only a label
    // with no comma or reason after it, and a reason given twice would not match either.
    QVERIFY2(shown.contains(tip), qPrintable(shown.join(QLatin1Char('|'))));
}

void TestSessionTableView::columnWidths()
{
    const QVariantMap first = CannedChat::message(QStringLiteral("m1"), CannedChat::kOther, QStringLiteral("a"));
    QVERIFY(open({first}));
    // The view already has its final size, so it is resized away and back to make it work out its
    // columns afresh.
    _view->resize(900, 600);
    _view->resize(800, 600);
    // The photo columns keep 55 each and the message column takes the rest: 800 - 2 * 55 = 690.
    QTRY_COMPARE(_view->columnWidth(1), 690);
    QCOMPARE(_view->columnWidth(0), 55);
    QCOMPARE(_view->columnWidth(2), 55);
    QSignalSpy inserted(_model.get(), &QAbstractItemModel::rowsInserted);
    _chat.serve({CannedChat::message(QStringLiteral("m2"), CannedChat::kOther, QStringLiteral("b")), first}, false);
    _model->reloadLatestMessages(CannedChat::kOther, 0, false, 0, false);
    QVERIFY(inserted.wait(20000));
    // After rows are inserted the message column is 7 narrower, 683, while the photo columns stay
    // as they were. It is checked without waiting, so the width must be set by the time the
    // insertion has been reported.
    QCOMPARE(_view->columnWidth(1), 683);
    QCOMPARE(_view->columnWidth(0), 55);
    QCOMPARE(_view->columnWidth(2), 55);
}

// Two classes with Q_OBJECT are defined in this source file and not in a header, so their
// generated meta-object code has to be included after them.
QTEST_MAIN(TestSessionTableView)
#include "tst_sessiontableview.moc"
