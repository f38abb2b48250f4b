/*
 * Tests the tray's message list at three levels: the model that merges box messages into rows, the
 * static functions that work out count text, window height and position, and the dialog that joins
 * them. Box messages enter as maps built by userBox and discussionBox, pass through loadData or
 * addBoxMessages, and are checked as rows, widget geometry, requested sounds or opened windows.
 * Clicks are driven by direct calls and emitted signals, while TrayWindowDoubles records what they
 * open. The sound setting is changed through a global function, so cases that make a dialog set it
 * before adding anything.
 */
#include "AppSettings.h"
#include "CryptoInitializer.h"
#include "FormatHelpers.h"
#include "ItemDataRoles.h"
#include "TestSettingsSandbox.h"
#include "TrayMessageDelegate.h"
#include "TrayMessageDialog.h"
#include "TrayMessageModel.h"
#include "TrayWindowDoubles.h"

#include <QFrame>
#include <QListView>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

namespace {

QVariantMap userBox(const QString &userId, int count, const QString &time, const QString &content = QString())
{
    // The content is percent-encoded here, so callers pass plain text: "100%" travels as "100%25".
    // The sender's id sits in the nested "message" map, not at the top level.
    return {{QStringLiteral("type"), 4},
            {QStringLiteral("title"), QStringLiteral("用户%1").arg(userId)},
            {QStringLiteral("new_count"), count},
            {QStringLiteral("content"), QString::fromLatin1(QUrl::toPercentEncoding(content))},
            {QStringLiteral("create_time"), time},
            {QStringLiteral("message"), QVariantMap{{QStringLiteral("from_user_id"), userId},
                                                    {QStringLiteral("from_user_photo"), QStringLiteral("7")},
                                                    {QStringLiteral("type"), 1}}}};
}

QVariantMap discussionBox(const QString &id, int count, const QString &time)
{
    // Differs from a user box in its type and in keeping its id in a nested "discussion" map. The
    // content is a fixed, already encoded "好".
    return {{QStringLiteral("type"), 5},
            {QStringLiteral("title"), QStringLiteral("讨论组%1").arg(id)},
            {QStringLiteral("new_count"), count},
            {QStringLiteral("content"), QStringLiteral("%E5%A5%BD")},
            {QStringLiteral("create_time"), time},
            {QStringLiteral("discussion"), QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("type"), 2}}}};
}

// "id:count" of each row, top to bottom.
QStringList rows(const TrayMessageModel &model)
{
    QStringList listed;
    for (const TrayMessageItem &item : model.items())
        listed << QStringLiteral("%1:%2").arg(item.id).arg(item.count);
    return listed;
}

// Records the sound instead of playing it.
class QuietTrayMessageDialog : public TrayMessageDialog
{
public:
    // One entry per sound the dialog asks for, in order, so its size counts the requests.
    QStringList played;

protected:
    // Replaces the base method without calling it, so nothing is audible and no audio device is
    // needed.
    void playNotificationSound(const QString &filePath) override { played << filePath; }
};

} // namespace

// The tray's message list: which rows it keeps and in what order, its size and place by the
// tray, its title and separator, and what its clicks open.
class TestTrayMessages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // Qt Test runs a _data slot first to fill the table, then runs the slot of the same name once
    // per row.
    void ordersNewestFirstOneRowPerSender_data();
    void ordersNewestFirstOneRowPerSender();
    void rowsCarryTheBoxMessage();
    void removingRows();
    void countText_data();
    void countText();
    void windowHeight_data();
    void windowHeight();
    void refreshSizesTheWindowAndTitlesIt();
    void placementByTheTaskbar_data();
    void placementByTheTaskbar();
    void failureRowsSeparatorAndSound();
    void senderViewsAreDeletedByClearAll();
    void failureRowOpensItsTransferList();
    void checkAllOpensTheBottomChatOrTheUploadList();

private:
    // Both members are built before initTestCase runs and live until the last case has ended;
    // _settings is built before _crypto and destroyed after it.
    TestSettingsSandbox _settings;
    CryptoInitializer _crypto;
};

// Qt Test calls this once before any other slot, so the host is set before a model or dialog
// exists that could send a request.
void TestTrayMessages::initTestCase()
{
    // The read requests and photo loads of these cases go nowhere: a closed loopback port.
    gAppSetServerHost(QStringLiteral("127.0.0.1:9"));
}

void TestTrayMessages::ordersNewestFirstOneRowPerSender_data()
{
    QTest::addColumn<QVariantList>("firstBatch");
    QTest::addColumn<QVariantList>("secondBatch");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("a batch goes newest first, whatever its order")
        << QVariantList{userBox("1", 1, "2024-01-01 10:02:00"), userBox("2", 2, "2024-01-01 10:01:00"),
                        userBox("3", 3, "2024-01-01 10:03:00")}
        << QVariantList{} << QStringList{"3:3", "1:1", "2:2"};
    // The first batch gives 2:1, 1:3. The second report for sender 1 replaces the count, so the
    // row reads 5 and not 3 + 5 = 8.
    QTest::newRow("a sender named again moves to the top with the later count")
        << QVariantList{userBox("1", 3, "2024-01-01 10:01:00"), userBox("2", 1, "2024-01-01 10:02:00")}
        << QVariantList{userBox("1", 5, "2024-01-01 10:03:00")} << QStringList{"1:5", "2:1"};
    // Time decides, not position in the batch: the 10:05 report comes first and still wins over
    // the 10:01 one that follows. The counts are not summed to 13.
    QTest::newRow("one sender twice in a batch keeps the newer report")
        << QVariantList{userBox("1", 9, "2024-01-01 10:05:00"), userBox("1", 4, "2024-01-01 10:01:00")}
        << QVariantList{} << QStringList{"1:9"};
    // The discussion and the user both have id 50, and only the newer of the two, the discussion
    // with 120, keeps a row. Ids are thus compared without regard to the kind of sender. The
    // second batch then puts 51 on top.
    QTest::newRow("discussions are keyed by their own id")
        << QVariantList{discussionBox("50", 120, "2024-01-01 10:01:00"), userBox("50", 1, "2024-01-01 10:00:00")}
        << QVariantList{discussionBox("51", 2, "2024-01-01 10:02:00")} << QStringList{"51:2", "50:120"};
}

void TestTrayMessages::ordersNewestFirstOneRowPerSender()
{
    QFETCH(QVariantList, firstBatch);
    QFETCH(QVariantList, secondBatch);
    QFETCH(QStringList, expected);
    TrayMessageModel model;
    model.loadData(firstBatch);
    // Several data rows pass an empty second batch, which also checks that loading nothing leaves
    // the existing rows alone.
    model.loadData(secondBatch);
    QCOMPARE(rows(model), expected);
    QCOMPARE(model.rowCount(), expected.size());
}

void TestTrayMessages::rowsCarryTheBoxMessage()
{
    TrayMessageModel model;
    model.loadData({userBox("17", 3, "2024-01-01 10:00:00", QStringLiteral("周报 100%")),
                    discussionBox("80", 2, "2024-01-01 10:01:00")});
    // The discussion is a minute newer than the user box, so it takes row 0 although it was passed
    // second.
    const QModelIndex discussion = model.index(0);
    QCOMPARE(discussion.data(ItemDataRole::TrayId).toString(), QStringLiteral("80"));
    QCOMPARE(discussion.data(ItemDataRole::TrayIsDiscussion).toUInt(), 1u);
    QCOMPARE(discussion.data(ItemDataRole::TrayContent).toString(), QStringLiteral("好"));
    // The discussion picture lives in the core's resource, which is registered on first use.
    const QImage discussionPicture = discussion.data(Qt::DecorationRole).value<QPixmap>().toImage();
    // Checked before the comparison because two null images compare equal, so a picture missing on
    // both sides would otherwise pass.
    QVERIFY(!discussionPicture.isNull());
    QCOMPARE(discussionPicture, gAppDefaultDiscussionPixmap().toImage());
    const QModelIndex user = model.index(1);
    QCOMPARE(user.data(ItemDataRole::TrayId).toString(), QStringLiteral("17"));
    QCOMPARE(user.data(ItemDataRole::TrayTitle).toString(), QStringLiteral("用户17"));
    QCOMPARE(user.data(ItemDataRole::TrayCount).toInt(), 3);
    // The percent sign shows that the content is decoded exactly once: without decoding, the text
    // would still end in "100%25".
    QCOMPARE(user.data(ItemDataRole::TrayContent).toString(), QStringLiteral("周报 100%"));
    QCOMPARE(user.data(ItemDataRole::TrayIsDiscussion).toUInt(), 0u);
    QCOMPARE(model.items().at(1).photo, QStringLiteral("7"));
}

void TestTrayMessages::removingRows()
{
    TrayMessageModel model;
    model.loadData({userBox("1", 1, "2024-01-01 10:01:00"), userBox("2", 1, "2024-01-01 10:02:00")});
    // An unknown id is reported by a false result, while the row numbers 5 and -1, both outside
    // the two rows, are ignored silently. The comparison below proves that none of the three calls
    // changed the list.
    QVERIFY(!model.removeMessage(QStringLiteral("9")));
    model.removeRow(5);
    model.removeRow(-1);
    QCOMPARE(rows(model), (QStringList{"2:1", "1:1"}));
    QVERIFY(model.removeMessage(QStringLiteral("1")));
    // Sender 1 was in the last row, so sender 2 is still at row 0 and this call empties the model.
    model.removeRow(0);
    QCOMPARE(model.rowCount(), 0);
}

void TestTrayMessages::countText_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("one") << 1 << "(1)";
    // 99 is the last count written out and 100 the first one capped, so these two rows pin both
    // sides of the limit.
    QTest::newRow("99") << 99 << "(99)";
    QTest::newRow("100") << 100 << "(99+)";
    QTest::newRow("150") << 150 << "(99+)";
}

void TestTrayMessages::countText()
{
    QFETCH(int, count);
    QFETCH(QString, text);
    QCOMPARE(TrayMessageDelegate::countText(count), text);
}

void TestTrayMessages::windowHeight_data()
{
    QTest::addColumn<int>("messageRows");
    QTest::addColumn<int>("failureRows");
    QTest::addColumn<int>("windowHeight");
    QTest::addColumn<int>("messageViewHeight");
    // A row takes 28 pixels and the rest of the window 80, so one message gives 28 + 80 = 108 and
    // two failures give 56 + 80 = 136.
    QTest::newRow("one message") << 1 << 0 << 108 << 28;
    QTest::newRow("only failures") << 0 << 2 << 136 << 0;
    // Ten rows are the limit, and failure rows count towards it: 9 + 1 rows give 280 + 80 = 360,
    // of which the messages get 9 * 28 = 252.
    QTest::newRow("ten rows still fit") << 9 << 1 << 360 << 252;
    // The eleventh row adds no height: the message view stays at 10 * 28 = 280 and scrolls.
    QTest::newRow("eleven messages scroll") << 11 << 0 << 360 << 280;
    // Failure rows keep their full height and the message view gives way: one failure leaves 9 *
    // 28 = 252, two leave 8 * 28 = 224.
    QTest::newRow("twelve messages and a failure") << 12 << 1 << 360 << 252;
    QTest::newRow("twelve messages and both failures") << 12 << 2 << 360 << 224;
}

void TestTrayMessages::windowHeight()
{
    QFETCH(int, messageRows);
    QFETCH(int, failureRows);
    QFETCH(int, windowHeight);
    QFETCH(int, messageViewHeight);
    QCOMPARE(TrayMessageDialog::windowHeightFor(messageRows, failureRows), windowHeight);
    QCOMPARE(TrayMessageDialog::messageViewHeightFor(messageRows, failureRows), messageViewHeight);
}

void TestTrayMessages::refreshSizesTheWindowAndTitlesIt()
{
    // This case uses the real dialog, which would otherwise ask for a notification sound to be
    // played.
    gAppSetNeedMessageSound(false);
    TrayMessageDialog dialog;
    QVariantList batch;
    // Twelve different ids give twelve rows, two more than fit. The minute is padded to two
    // digits, so the times keep one format, from 10:00:00 to 10:11:00.
    for (int i = 0; i < 12; ++i)
        batch << userBox(QString::number(i), 1, QStringLiteral("2024-01-01 10:%1:00").arg(i, 2, 10, QLatin1Char('0')));
    dialog.addBoxMessages(batch);
    dialog.addFailedTransfer(0);
    dialog.refreshAndPlace(500, 700);
    QCOMPARE(dialog.size(), QSize(250, 360));
    // The three views share the ten-row limit: 252 for nine messages, 28 for the failed upload and
    // 0 for the download view, which has no row.
    QCOMPARE(dialog.findChild<QListView *>(QStringLiteral("_trayMessageView"))->height(), 252);
    QCOMPARE(dialog.findChild<QListView *>(QStringLiteral("_uploadView"))->height(), 28);
    QCOMPARE(dialog.findChild<QListView *>(QStringLiteral("_downloadView"))->height(), 0);
    // 13 is the twelve messages, each with a count of 1, plus the one failed upload.
    QCOMPARE(dialog.windowTitle(), QStringLiteral("消息盒子 (13)"));

    // Rows are 28 pixels high whatever the font, and nothing is squeezed: the separator and
    // the button row fit below the rows.
    dialog.show();
    // Read after show() because isVisible() is false for any child of a window that is not shown,
    // and the layout has placed the children by then.
    auto *view = dialog.findChild<QListView *>(QStringLiteral("_trayMessageView"));
    QCOMPARE(view->visualRect(view->model()->index(0, 0)).height(), 28);
    auto *separator = dialog.findChild<QFrame *>(QStringLiteral("_separetor"));
    QVERIFY(separator->isVisible());
    // QRect::bottom() is the last pixel inside the rectangle, so bottom() + 1 is the first one
    // below the view. The separator is one pixel high, which puts the upload view at y() + 1.
    QCOMPARE(separator->y(), view->geometry().bottom() + 1);
    QCOMPARE(dialog.findChild<QListView *>(QStringLiteral("_uploadView"))->y(), separator->y() + 1);
    auto *checkAll = dialog.findChild<QToolButton *>(QStringLiteral("_checkAllButton"));
    QVERIFY(checkAll->isVisible());
    // Maps the button's lower edge into the dialog's own coordinates, since y() alone would be
    // relative to the button's direct parent.
    QVERIFY(checkAll->mapTo(&dialog, QPoint(0, checkAll->height())).y() <= dialog.height());
}

void TestTrayMessages::placementByTheTaskbar_data()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<int>("anchorX");
    QTest::addColumn<QPoint>("topLeft");
    // The side of the taskbar shows only in the difference between screen and available area. For
    // the first row, x is 1000 - 250 / 2 = 875 and y is 1040 - 200 + 6 = 846.
    const QRect screen(0, 0, 1920, 1080);
    // Window 250 wide and 200 high throughout.
    QTest::newRow("bottom taskbar, centred on the icon") << screen << QRect(0, 0, 1920, 1040) << 1000 << QPoint(875, 846);
    // Centring would give 1880 - 125 = 1755 and a right edge at 2005, beyond the screen, so x is
    // held at 1920 - 250 = 1670.
    QTest::newRow("bottom taskbar, icon 40 px from the right edge")
        << screen << QRect(0, 0, 1920, 1040) << 1880 << QPoint(1670, 846);
    // The window goes beside the bar and the anchor plays no part in x: 1860 - 250 + 6 = 1616, and
    // y is 1080 - 200 + 6 = 886.
    QTest::newRow("right taskbar") << screen << QRect(0, 0, 1860, 1080) << 1890 << QPoint(1616, 886);
    // At a top or left bar the window starts exactly at the edge of the available area, here y =
    // 40 and below x = 60, without the 6 pixels added at the bottom and right.
    QTest::newRow("top taskbar") << screen << QRect(0, 40, 1920, 1040) << 1000 << QPoint(875, 40);
    QTest::newRow("left taskbar") << screen << QRect(60, 0, 1860, 1080) << 30 << QPoint(60, 886);
}

void TestTrayMessages::placementByTheTaskbar()
{
    QFETCH(QRect, screen);
    QFETCH(QRect, available);
    QFETCH(int, anchorX);
    QFETCH(QPoint, topLeft);
    QCOMPARE(TrayMessageDialog::placementFor(screen, available, anchorX, 200), topLeft);
}

void TestTrayMessages::failureRowsSeparatorAndSound()
{
    QuietTrayMessageDialog dialog;
    auto *separator = dialog.findChild<QFrame *>(QStringLiteral("_separetor"));
    gAppSetNeedMessageSound(true);
    dialog.addFailedTransfer(1);
    dialog.addFailedTransfer(1);
    // Kind 1 is a download and kind 0 an upload. Repeated failures of one kind raise a counter and
    // share a single row, as the row count below shows.
    QCOMPARE(dialog.failedDownloads(), 2);
    QCOMPARE(dialog.failedUploads(), 0);
    QVERIFY(separator->isHidden()); // failures alone need no separator
    auto *downloads = dialog.findChild<QListView *>(QStringLiteral("_downloadView"));
    QCOMPARE(downloads->model()->rowCount(), 1);
    QCOMPARE(downloads->model()->index(0, 0).data(ItemDataRole::TrayTitle).toString(), QStringLiteral("下载失败"));
    QCOMPARE(downloads->model()->index(0, 0).data(ItemDataRole::TrayCount).toInt(), 2);

    dialog.addBoxMessages({userBox("1", 1, "2024-01-01 10:00:00")});
    // isHidden() is used because this dialog is never shown: it reports the widget's own hidden
    // state, while isVisible() would be false either way.
    QVERIFY(!separator->isHidden());
    // One sound for each call that added something: two failures and one batch.
    QCOMPARE(dialog.played.size(), 3);
    QVERIFY(dialog.played.first().endsWith(QStringLiteral("sound/sharenotice.wav")));

    gAppSetNeedMessageSound(false);
    dialog.addFailedTransfer(0);
    QCOMPARE(dialog.played.size(), 3);
}

void TestTrayMessages::senderViewsAreDeletedByClearAll()
{
    gAppSetNeedMessageSound(false);
    // Declared before the dialog so that it is destroyed after it, as locals go in reverse order.
    TrayWindowDoubles windows;
    TrayMessageDialog dialog;
    QSignalSpy noMessages(&dialog, &TrayMessageDialog::noMqttMsgAvailable);
    dialog.addBoxMessages({userBox("1", 1, "2024-01-01 10:01:00"), userBox("2", 1, "2024-01-01 10:02:00")});
    dialog.showSpecificShareDialog(dialog.messageModel()->index(0)); // sender 2
    dialog.addBoxMessages({userBox("2", 4, "2024-01-01 10:03:00")});
    dialog.showSpecificShareDialog(dialog.messageModel()->index(0)); // sender 2 again: same view
    // The first click removed sender 2's row, and the new report put it back at the top. The
    // second click found the view made by the first, so there is still only one.
    QCOMPARE(windows.senderViews.size(), 1);
    QCOMPARE(windows.senderViews.first()->markCalls, 1);
    dialog.showSpecificShareDialog(dialog.messageModel()->index(0)); // sender 1, the last row
    QCOMPARE(windows.senderViews.size(), 2);
    // The signal came once, when the last row went; the earlier clicks each left sender 1 in the
    // list.
    QCOMPARE(noMessages.count(), 1);
    QCOMPARE(dialog.messageCount(), 0);
    // Each click opened that chat in a new main window.
    QCOMPARE(windows.mainWindows.size(), 3);
    QCOMPARE(windows.mainWindows.last().value(QStringLiteral("openDiscussion")).toString(), QStringLiteral("1"));
    QCOMPARE(windows.mainWindows.last().value(QStringLiteral("page")).toString(), QStringLiteral("chat"));

    // One view is now visible and the other is not, so clearAll must delete views in both states.
    windows.senderViews.first()->show();
    QCOMPARE(SenderViewDouble::live, 2);
    dialog.clearAll();
    // Read right after clearAll, with no event loop turn in between, so the views have to be gone
    // by the time it returns.
    QCOMPARE(SenderViewDouble::live, 0);
    QCOMPARE(dialog.senderViewCount(), 0);
}

void TestTrayMessages::failureRowOpensItsTransferList()
{
    gAppSetNeedMessageSound(false);
    TrayWindowDoubles windows;
    TrayMessageDialog dialog;
    QSignalSpy checkedAll(&dialog, &TrayMessageDialog::checkAllItem);
    dialog.addFailedTransfer(0);
    dialog.addFailedTransfer(1);
    auto *downloads = dialog.findChild<QListView *>(QStringLiteral("_downloadView"));
    // Emitting the view's own signal stands in for a mouse click, so the dialog need not be shown
    // or laid out.
    emit downloads->clicked(downloads->model()->index(0, 0));
    QCOMPARE(dialog.failedDownloads(), 0);
    QCOMPARE(dialog.failedUploads(), 1);
    // A failed upload is still listed, so checkAllItem must wait; it comes below, when the second
    // click empties the list.
    QCOMPARE(checkedAll.count(), 0);
    QCOMPARE(windows.mainWindows.size(), 1);
    QCOMPARE(windows.mainWindows.first().value(QStringLiteral("upDownListIndex")).toInt(), 1);

    auto *uploads = dialog.findChild<QListView *>(QStringLiteral("_uploadView"));
    emit uploads->clicked(uploads->model()->index(0, 0));
    QCOMPARE(dialog.failedUploads(), 0);
    QCOMPARE(checkedAll.count(), 1); // the list is empty now
    QCOMPARE(windows.mainWindows.last().value(QStringLiteral("upDownListIndex")).toInt(), 0);
}

void TestTrayMessages::checkAllOpensTheBottomChatOrTheUploadList()
{
    gAppSetNeedMessageSound(false);
    TrayWindowDoubles windows;
    TrayMessageDialog dialog;
    QSignalSpy noMessages(&dialog, &TrayMessageDialog::noMqttMsgAvailable);

    dialog.addFailedTransfer(1);
    dialog.checkAll();
    QCOMPARE(dialog.failedDownloads(), 0);
    QCOMPARE(windows.mainWindows.size(), 1);
    // With no message rows, checkAll opens list 0, although the only failure here was a download.
    QCOMPARE(windows.mainWindows.first().value(QStringLiteral("upDownListIndex")).toInt(), 0);

    dialog.addBoxMessages({userBox("1", 1, "2024-01-01 10:01:00"), discussionBox("9", 1, "2024-01-01 10:02:00")});
    dialog.checkAll();
    QVERIFY(dialog.isEmpty());
    QCOMPARE(windows.mainWindows.size(), 2);
    // The discussion is newer and takes the top row, so the bottom row, the one opened, is user 1.
    QCOMPARE(windows.mainWindows.last().value(QStringLiteral("openDiscussion")).toString(), QStringLiteral("1"));
    // One signal for each checkAll, including the first, which had only a failure to clear.
    QCOMPARE(noMessages.count(), 2);
}

// The dialogs are widgets and need a QApplication, which this macro creates before running the
// cases.
QTEST_MAIN(TestTrayMessages)
#include "tst_traymessages.moc"
