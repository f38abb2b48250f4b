// The chat history view over pages injected through a real HistoryModel: the emoticon table,
// text sizes, what each row shows (names and texts as written, hits, the share notices, links),
// the copied text, drag selection with its menu, hover links and the result tip.
#include "ChatCutNote.h"
#include "ChatShownText.h"
#include "ChatTextBrowser.h"
#include "FrameLook.h"
#include "HistoryAttachmentBlock.h"
#include "HistoryTableView.h"
#include "ActionResultTip.h"
#include "FormatHelpers.h"
#include "InjectedHistoryModel.h"
#include "MetaTypes.h"
#include "NetTestEnvironment.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QHoverEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString kMe = QStringLiteral("101");
const QString kWang = QStringLiteral("103");
const QString kShare = QStringLiteral("我给你分享了下面文件");
const QString kRowStyle = QStringLiteral("background-color:#ffffff; color: #6c6c6c;");
const QString kSelectedStyle = QStringLiteral("background-color:#4fa1f7; color: #ffffff;");
const QString kLocatedStyle = QStringLiteral("background-color:#fffcd6;");

QVariantMap message(const QString &id, const QString &senderId, const QString &time, const QString &content,
                    const QVariantList &attachments = {})
{
    return {{"id", id},
            {"from_user_id", senderId},
            {"from_user_name", senderId == kMe ? QStringLiteral("演示") : QStringLiteral("王五")},
            {"time", time},
            {"content", content},
            {"attachment", attachments}};
}

} // namespace

// Opens URLs instead of the desktop.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

class TestHistoryView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void expressionLookups_data();
    void expressionLookups();
    void emoticonsInText_data();
    void emoticonsInText();
    void textArea_data();
    void textArea();
    void longTextShownCut();
    void rowsAndText();
    void opensOnTheNewest();
    void copyText();
    void dragAndMenu();
    void hoverLinks();
    void dumpCarriesTheDescriptor();
    void tips_data();
    void tips();
    void tipGoesWithTheFirstTimer();

private:
    // A fresh view (800 × 600, shown) with these messages and keyword.
    void open(const QVariantList &newestFirst, const QString &keyword = QString());
    QWidget *rowWidget(int row) const { return _view->indexWidget(_model->index(row, 0)); }
    ChatTextBrowser *browserOf(int row) const { return rowWidget(row)->findChild<ChatTextBrowser *>(); }
    QLabel *linkOf(int row) const;
    // The global position of a row's middle.
    QPoint globalAt(int row) const;
    void press(int row);
    void dragTo(int from, int to);
    // A right click on the row; the texts of the menu it offers (empty: none), triggering "复制".
    QStringList rightClick(int row);

    NetTestEnvironment _environment;
    QTemporaryDir _dir;
    std::unique_ptr<InjectedHistoryModel> _model;
    std::unique_ptr<HistoryTableView> _view;
};

void TestHistoryView::initTestCase()
{
    gAppRegisterMetaTypes();
    gAppInstallFonts();
    _environment.user().setUid(kMe);
    _environment.user().setSyncDirPath(_dir.path());
}

void TestHistoryView::cleanup()
{
    _view.reset();
    _model.reset();
}

void TestHistoryView::open(const QVariantList &newestFirst, const QString &keyword)
{
    _view.reset();
    _model = std::make_unique<InjectedHistoryModel>();
    _view = std::make_unique<HistoryTableView>();
    _view->setDatabasePath(_dir.filePath(QStringLiteral("user.db")));
    _view->resize(800, 600);
    _view->setModel(_model.get());
    _view->setSearchKeyword(keyword);
    _view->show();
    QVERIFY(QTest::qWaitForWindowExposed(_view.get()));
    _model->show(newestFirst);
}

QLabel *TestHistoryView::linkOf(int row) const
{
    return rowWidget(row)->findChild<QLabel *>(QStringLiteral("viewRecordLabel%1").arg(row));
}

QPoint TestHistoryView::globalAt(int row) const
{
    return _view->viewport()->mapToGlobal(_view->visualRect(_model->index(row, 0)).center());
}

void TestHistoryView::press(int row)
{
    QWidget *target = rowWidget(row);
    const QPoint global = globalAt(row);
    QMouseEvent e(QEvent::MouseButtonPress, target->mapFromGlobal(global), global, Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

// Moves go to the row that took the press, with the pointer wherever it now is.
void TestHistoryView::dragTo(int from, int to)
{
    QWidget *target = rowWidget(from);
    const QPoint global = globalAt(to);
    QMouseEvent e(QEvent::MouseMove, target->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

QStringList TestHistoryView::rightClick(int row)
{
    QStringList texts;
    QTimer closer;
    closer.setSingleShot(true);
    connect(&closer, &QTimer::timeout, this, [this, &texts] {
        auto *menu = _view->findChild<QMenu *>();
        if (!menu)
            return;
        for (QAction *action : menu->actions())
            texts << action->text();
        if (!menu->actions().isEmpty())
            menu->actions().first()->trigger();
        menu->close();
    });
    closer.start(0);
    const QPoint global = globalAt(row);
    QContextMenuEvent e(QContextMenuEvent::Mouse, _view->mapFromGlobal(global), global);
    QApplication::sendEvent(_view.get(), &e);
    // No menu ran its loop: the closer has nothing to close.
    closer.stop();
    return texts;
}

void TestHistoryView::expressionLookups_data()
{
    QTest::addColumn<QString>("imagePath");
    QTest::addColumn<QString>("code");
    QTest::newRow("a picture") << ":/images/expressions/z018.gif" << "/累";
    QTest::newRow("the last picture") << ":/images/expressions/z043.gif" << "/打雷";
    QTest::newRow("the bare file name") << "z018.gif" << "";
    QTest::newRow("another case") << ":/images/expressions/Z018.gif" << "";
}

void TestHistoryView::expressionLookups()
{
    QFETCH(QString, imagePath);
    QFETCH(QString, code);
    HistoryTableView view;
    QCOMPARE(view.expressionCode(imagePath), code);
    // The send step walks the pictures in the codes' order.
    const QList<QString> images = view.expressionImages();
    QCOMPARE(images.size(), 43);
    QCOMPARE(images.first(), QStringLiteral(":/images/expressions/z042.gif"));
    QCOMPARE(images.last(), QStringLiteral(":/images/expressions/z006.gif"));
}

void TestHistoryView::emoticonsInText_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<int>("pictures");
    QTest::newRow("two codes") << "早/微笑/微笑" << 2;
    QTest::newRow("a code inside other text") << "abc/饭def" << 1;
    QTest::newRow("no code") << "abc/def" << 0;
}

// The shown text gives every picture back as its code: the pictures stand where the codes were.
void TestHistoryView::emoticonsInText()
{
    QFETCH(QString, content);
    QFETCH(int, pictures);
    open({message("m1", kWang, "2026-12-10 09:00:00", content)});
    int shown = -1;
    QCOMPARE(gTestShownChatText(browserOf(1)->document(), &shown), content);
    QCOMPARE(shown, pictures);
}

void TestHistoryView::textArea_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("emoticons");
    QTest::addColumn<int>("lines"); // of the view's width less 20
    const QFontMetrics metrics(QFont(QStringLiteral("微软雅黑"), 12));
    const int widest = 600 - 20;
    // Texts of a known share of the width, from the metrics of the font present.
    const auto textOf = [&metrics](int atLeast) {
        QString text;
        while (metrics.horizontalAdvance(text) < atLeast)
            text += QStringLiteral("预算");
        return text;
    };
    QTest::newRow("one line") << QStringLiteral("短文本") << 0 << 0;
    QTest::newRow("an emoticon") << QStringLiteral("短文本") << 1 << 0;
    QTest::newRow("wider than the view") << textOf(widest + 1) << 0 << 1;
    QTest::newRow("three lines") << textOf(3 * widest) << 0 << 3;
    QTest::newRow("emoticons make the line") << textOf(widest - 30) << 2 << 1;
}

void TestHistoryView::textArea()
{
    QFETCH(QString, text);
    QFETCH(int, emoticons);
    QFETCH(int, lines);
    const QFontMetrics metrics(QFont(QStringLiteral("微软雅黑"), 12));
    const int full = metrics.horizontalAdvance(text) + 24 * emoticons;
    const QSize size = HistoryTableView::textAreaSize(metrics, text, emoticons, 600);
    QCOMPARE(full / 580, lines); // the row's premise
    // Never wider than the view less 20 (plus the browser's 12); 32 px a line, one at least.
    QCOMPARE(size.width(), (lines == 0 ? full : 580) + 12);
    QCOMPARE(size.height(), 32 * qMax(1, lines));
}

// A page of two days, names and texts as written, the share notices and the only link.
// A long message lays out only its beginning, with a note whose link copies the whole text;
// a short one beside it shows whole, without a note.
void TestHistoryView::longTextShownCut()
{
    const QString longText = QStringLiteral("书匣同步盘abc").repeated(4000);
    open({message(QStringLiteral("2"), kWang, QStringLiteral("2026-12-14 10:01:00"), longText),
          message(QStringLiteral("1"), kWang, QStringLiteral("2026-12-14 10:00:00"), QStringLiteral("短消息"))});
    QStringList shown;
    QList<ChatCutNote *> notes;
    for (int row = 0; row < _model->rowCount(); ++row) {
        if (ChatTextBrowser *browser = browserOf(row)) {
            shown << gTestShownChatText(browser->document());
            notes << rowWidget(row)->findChild<ChatCutNote *>();
        }
    }
    // Older above newer: the short message (10:00) comes first.
    QCOMPARE(shown, (QStringList{QStringLiteral("短消息"), longText.left(ChatCutNote::kShownCharacters)}));
    QVERIFY(!notes.first());
    ChatCutNote *note = notes.last();
    QVERIFY(note);
    QVERIFY(note->isVisibleTo(_view.get()));
    QVERIFY(note->text().contains(QStringLiteral("消息过长")));
    // The text ends inside the viewport, beside the scroll bar its length brought in.
    QTRY_VERIFY(_view->verticalScrollBar()->isVisible());
    ChatTextBrowser *cut = browserOf(_model->rowCount() - 1);
    QVERIFY2(cut->mapTo(_view->viewport(), QPoint(cut->width(), 0)).x() <= _view->viewport()->width(),
             qPrintable(QStringLiteral("text %1 px wide at %2, viewport %3 px")
                            .arg(cut->width())
                            .arg(cut->mapTo(_view->viewport(), QPoint()).x())
                            .arg(_view->viewport()->width())));
    emit note->linkActivated(QStringLiteral("copy"));
    QCOMPARE(QGuiApplication::clipboard()->text(), longText);
    auto *tip = _view->findChild<ActionResultTip *>(QStringLiteral("actionResultTip"));
    QVERIFY(tip->isVisible());
    QCOMPARE(tip->text(), QStringLiteral("复制成功"));
}

void TestHistoryView::rowsAndText()
{
    QVariantMap marked = message("m4", kWang, "2026-12-10 10:00:00", "看 https://x.org/a?b=1 和 file:///etc/passwd");
    marked.insert("from_user_name", "<b>李四</b>");
    open({marked, message("m3", kMe, "2026-12-10 09:00:00", kShare), message("m2", kWang, "2026-12-09 18:00:00", kShare),
          message("m1", kMe, "2026-12-09 09:00:00", "早")});

    QCOMPARE(_model->rowCount(), 6);
    const QStringList days{"2026-12-09", "", "", "2026-12-10", "", ""};
    // Older above newer, across the days and within each.
    const QStringList names{"", "演示 09:00:00", "王五 18:00:00", "", "演示 09:00:00", "<b>李四</b> 10:00:00"};
    for (int row = 0; row < 6; ++row) {
        QWidget *widget = rowWidget(row);
        QVERIFY(widget);
        if (!days.at(row).isEmpty()) {
            QVERIFY(!linkOf(row));
            QVERIFY(!widget->findChild<ChatTextBrowser *>());
            bool dayShown = false;
            for (QLabel *label : widget->findChildren<QLabel *>())
                dayShown = dayShown || label->text() == days.at(row);
            QVERIFY2(dayShown, qPrintable(days.at(row)));
            continue;
        }
        QLabel *name = nullptr;
        for (QLabel *label : widget->findChildren<QLabel *>()) {
            if (label->text() == names.at(row))
                name = label;
        }
        QVERIFY2(name, qPrintable(names.at(row)));
        QCOMPARE(name->textFormat(), Qt::PlainText);
        const bool own = names.at(row).startsWith(QStringLiteral("演示"));
        QCOMPARE(name->styleSheet(), own ? QStringLiteral("color:#41a442;") : QStringLiteral("color:#2673c5;"));
        QVERIFY(linkOf(row) && linkOf(row)->isHidden());

        // The text area as wide as its text allows, as tall as its document.
        ChatTextBrowser *browser = browserOf(row);
        QCOMPARE(browser->height(), int(browser->document()->size().height()) + 5);
    }
    // The own share notice shows only its attachments; another's shows the text.
    QCOMPARE(browserOf(4)->document()->toPlainText(), QString());
    QCOMPARE(browserOf(2)->document()->toPlainText(), kShare);

    QTextDocument *linked = browserOf(5)->document();
    QList<int> positions;
    QCOMPARE(gTestShownAnchors(linked, &positions), QStringList{"https://x.org/a?b=1"});
    UrlRecorder web;
    UrlRecorder files;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &web, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &files, "open");
    QTextCursor cursor(linked);
    cursor.setPosition(positions.first() + 1);
    QTest::mouseClick(browserOf(5)->viewport(), Qt::LeftButton, Qt::NoModifier,
                      browserOf(5)->cursorRect(cursor).center());
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(web.opened, QList<QUrl>{QUrl("https://x.org/a?b=1")});
    QVERIFY(files.opened.isEmpty());
}

// A page taller than the view shows its newest messages, at the bottom, with the scroll bar's
// handle there too; no row runs under the bar.
void TestHistoryView::opensOnTheNewest()
{
    QVariantList messages;
    for (int k = 12; k >= 1; --k)
        messages << message(QStringLiteral("m%1").arg(k), kWang, QStringLiteral("2026-12-10 09:%1:00").arg(k + 10),
                            QStringLiteral("第%1条\n第二行\n第三行").arg(k));
    open(messages);
    QScrollBar *bar = _view->verticalScrollBar();
    const int last = _model->rowCount() - 1;
    QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
    QTRY_VERIFY(_view->viewport()->rect().contains(rowWidget(last)->geometry()));
    QVERIFY(!_view->viewport()->rect().intersects(rowWidget(0)->geometry()));
    for (int row = 0; row <= last; ++row)
        QCOMPARE(rowWidget(row)->y(), _view->rowViewportPosition(row));
}

// The copied text of a day and its messages; a gone attachment is told by its id, whatever
// other keys the server still sends with it.
void TestHistoryView::copyText()
{
    const QVariantMap gone{{"id", "-1"}};
    const QVariantMap goneWithKeys{{"id", "-1"}, {"type", "file"}, {"name", "旧预算"}, {"ext_type", "xlsx"}, {"size", 10}};
    const QVariantMap file{{"id", "7"}, {"type", "file"}, {"name", "季度预算"}, {"ext_type", "xlsx"}, {"size", 2048}};
    const QVariantMap folder{{"id", "8"}, {"type", "folder"}, {"name", "预算资料"}, {"size", 0}};
    open({message("m3", kWang, "2026-12-10 09:40:00", "资料", {file, folder}),
          message("m2", kWang, "2026-12-10 09:20:00", "旧的", {goneWithKeys}),
          message("m1", kWang, "2026-12-10 09:00:00", "看附件", {gone})});

    const QString dayAndFirst = QStringLiteral("2026-12-10\n王五 2026-12-10 09:00:00\n看附件\n该附件已删除\n");
    QCOMPARE(_view->selectedRowsText(0, 1), dayAndFirst);
    QCOMPARE(_view->selectedRowsText(1, 0), dayAndFirst);
    QCOMPARE(_view->selectedRowsText(2, 3), QStringLiteral("王五 2026-12-10 09:20:00\n旧的\n该附件已删除\n"
                                                           "王五 2026-12-10 09:40:00\n资料\n季度预算.xlsx\n")
                                                + gAppFormatFileSize(2048, true, 2) + QStringLiteral("\n预算资料\n"));
}

// Pressing on row 3 and dragging to row 1 selects rows 1–3; a right click inside offers "复制"
// with their text, one outside ends the selection and marks that message.
void TestHistoryView::dragAndMenu()
{
    QVariantList messages;
    for (int k = 5; k >= 1; --k)
        messages << message(QStringLiteral("m%1").arg(k), k % 2 ? kWang : kMe,
                            QStringLiteral("2026-12-10 09:%1:00").arg(k * 10), QStringLiteral("第%1条").arg(k));
    open(messages);
    QCOMPARE(_model->rowCount(), 6);

    press(3);
    QCOMPARE(rowWidget(3)->styleSheet(), QStringLiteral("background-color:#f1f6fc;"));
    QVERIFY(rightClick(2).isEmpty()); // nothing dragged yet
    press(3);
    dragTo(3, 1);
    for (int row = 0; row < 6; ++row)
        QCOMPARE(rowWidget(row)->styleSheet(), row >= 1 && row <= 3 ? kSelectedStyle : kRowStyle);
    // A plain move (no button held; the viewport tracks the mouse) is no drag.
    QWidget *viewport = _view->viewport();
    QMouseEvent plainMove(QEvent::MouseMove, viewport->mapFromGlobal(globalAt(5)), globalAt(5), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &plainMove);
    QCOMPARE(rowWidget(5)->styleSheet(), kRowStyle);

    QGuiApplication::clipboard()->clear();
    QCOMPARE(rightClick(2), QStringList{"复制"});
    QCOMPARE(QGuiApplication::clipboard()->text(), _view->selectedRowsText(1, 3));
    QVERIFY(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("王五 2026-12-10 09:10:00\n第1条\n")));

    QVERIFY(rightClick(5).isEmpty());
    QCOMPARE(rowWidget(5)->styleSheet(), kLocatedStyle);
    for (int row = 1; row <= 3; ++row)
        QVERIFY(rowWidget(row)->styleSheet() != kSelectedStyle);
    QVERIFY(rightClick(2).isEmpty()); // the selection ended
}

// During a keyword search the hovered message alone offers its link; without one none does.
void TestHistoryView::hoverLinks()
{
    const QVariantList messages{message("m3", kWang, "2026-12-10 09:40:00", "预算第3版"),
                                message("m2", kMe, "2026-12-10 09:20:00", "预算第2版"),
                                message("m1", kWang, "2026-12-10 09:00:00", "预算第1版")};
    const auto hover = [this](QEvent::Type type, int row) {
        const QPoint at = row < 0 ? QPoint() : _view->mapFromGlobal(globalAt(row));
        QHoverEvent e(type, at, at);
        QApplication::sendEvent(_view.get(), &e);
    };
    const auto shownLinks = [this] {
        QList<int> rows;
        for (int row = 1; row < _model->rowCount(); ++row) {
            if (!linkOf(row)->isHidden())
                rows << row;
        }
        return rows;
    };

    open(messages, QStringLiteral("预算"));
    QVERIFY(browserOf(1)->toHtml().contains(QStringLiteral("#f50000")));
    hover(QEvent::HoverEnter, 2);
    QCOMPARE(shownLinks(), QList<int>{2});
    hover(QEvent::HoverMove, 3);
    QCOMPARE(shownLinks(), QList<int>{3});
    hover(QEvent::HoverMove, 0); // the day header has no link
    QCOMPARE(shownLinks(), QList<int>{});
    hover(QEvent::HoverMove, 1);
    QCOMPARE(shownLinks(), QList<int>{1});
    hover(QEvent::HoverLeave, -1);
    QCOMPARE(shownLinks(), QList<int>{});

    open(messages);
    QVERIFY(!browserOf(1)->toHtml().contains(QStringLiteral("#f50000")));
    hover(QEvent::HoverMove, 2);
    QCOMPARE(shownLinks(), QList<int>{});
}

// "转存" of another's file asks for the copy with the descriptor's id, kind and circle, a "," in
// the name notwithstanding.
void TestHistoryView::dumpCarriesTheDescriptor()
{
    const QVariantMap file{{"id", "7"},         {"type", "file"}, {"name", "预算,第二版"}, {"ext_type", "xlsx"},
                           {"size", 2048},      {"permission_arr", QVariantList{"file_download", "file_dump"}},
                           {"is_from_group", false}};
    open({message("m1", kWang, "2026-12-10 09:00:00", "改过的表", {file})});
    auto *block = rowWidget(1)->findChild<HistoryAttachmentBlock *>();
    QVERIFY(block && block->dumpButton());
    QSignalSpy asked(_view.get(), &HistoryTableView::saveFileToCloudDiskSignal);
    block->dumpButton()->click();
    QCOMPARE(asked.count(), 1);
    QCOMPARE(asked.first(), (QVariantList{"7", 0, true}));
}

void TestHistoryView::tips_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("text");
    QTest::newRow("copied") << QByteArray("saveFileToCloudDiskReturnSlot") << "" << "保存成功";
    QTest::newRow("copy refused") << QByteArray("saveFileToCloudDiskReturnSlot") << "文件不存在或无权转存"
                                  << "保存失败,文件不存在或无权转存";
    QTest::newRow("updated") << QByteArray("updateToCloudDiskReturnSlot") << "" << "更新成功";
    QTest::newRow("update failed") << QByteArray("updateToCloudDiskReturnSlot") << "空间不足" << "更新失败,空间不足";
    QTest::newRow("download failed") << QByteArray("fileDownloadFailedSlot") << "网络中断" << "下载失败,网络中断";
}

void TestHistoryView::tips()
{
    QFETCH(QByteArray, slot);
    QFETCH(QString, error);
    QFETCH(QString, text);
    open({});
    auto *tip = _view->findChild<ActionResultTip *>(QStringLiteral("actionResultTip"));
    QVERIFY(tip && tip->isHidden());
    QCOMPARE(tip->size(), QSize(645, 28));
    QCOMPARE(tip->pos(), QPoint(6, 6));
    if (slot == "fileDownloadFailedSlot") {
        FileTransferTask task;
        task.error_desc = error;
        QVERIFY(QMetaObject::invokeMethod(_view.get(), slot.constData(), Q_ARG(FileTransferTask, task)));
    } else if (slot == "updateToCloudDiskReturnSlot") {
        QVERIFY(QMetaObject::invokeMethod(_view.get(), slot.constData(), Q_ARG(QString, error)));
    } else {
        QVERIFY(QMetaObject::invokeMethod(_view.get(), slot.constData(), Q_ARG(QString, QString()),
                                          Q_ARG(QString, error)));
    }
    QVERIFY(tip->isVisible());
    QCOMPARE(tip->text(), text);
}

// Three results in a row: the last text shows, and the first one's timer hides it.
void TestHistoryView::tipGoesWithTheFirstTimer()
{
    open({});
    auto *tip = _view->findChild<ActionResultTip *>(QStringLiteral("actionResultTip"));
    _view->saveFileToCloudDiskReturnSlot(QString(), QStringLiteral("一"));
    _view->saveFileToCloudDiskReturnSlot(QString(), QStringLiteral("二"));
    _view->saveFileToCloudDiskReturnSlot(QString());
    QCOMPARE(tip->text(), QStringLiteral("保存成功"));
    QVERIFY(tip->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(tip->isHidden(), 20000);
}

QTEST_MAIN(TestHistoryView)
#include "tst_historyview.moc"
