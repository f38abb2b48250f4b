#include "ActionResultTip.h"
#include "ChainCodePushButton.h"
#include "OutChainItemDelegate.h"
#include "OutChainListView.h"
#include "OutChainModel.h"
#include "OutChainText.h"

#include "DemoAccounts.h"
#include "DialogAutoAnswer.h"
#include "SessionFixture.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QWheelEvent>
#include <QtTest>

#include <functional>

using namespace DemoAccounts;

namespace {

const int kWaitMs = 30000;

// What a label shows a person, whatever its text format.
QString shownText(const QLabel *label)
{
    // Auto text counts as plain unless Qt would guess it to be rich. A title such as "a & b" is
    // then returned as it is, and only real markup goes through a document.
    if (label->textFormat() == Qt::PlainText
        || (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text())))
        return label->text();
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

// The href of every anchor the label's rich text holds, as Qt reads it.
QStringList anchors(const QLabel *label)
{
    QStringList hrefs;
    if (label->textFormat() == Qt::PlainText)
        return hrefs;
    QTextDocument document;
    document.setHtml(label->text());
    // The document is walked by fragments, because one link is split wherever its formatting
    // changes. A link with a bold word in it gives several fragments with the same href, which is
    // listed once.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isAnchor() && !hrefs.contains(format.anchorHref()))
                hrefs << format.anchorHref();
        }
    }
    return hrefs;
}

// Answers the folder chooser with a folder, counting how often it was asked; what happens while
// the user chooses runs first.
class FolderAnswer
{
public:
    explicit FolderAnswer(const QString &folder)
        : _folder(folder)
        , _scope([this](QDialog *dialog) { return answer(dialog); })
    {
    }

    // Counts file choosers only. Any other dialog is rejected and leaves the number as it was.
    int asked = 0;
    // Optional. It runs inside the answer, while the chooser is still open and before a folder is
    // accepted.
    std::function<void()> meanwhile;

private:
    int answer(QDialog *dialog)
    {
        auto *chooser = qobject_cast<QFileDialog *>(dialog);
        if (!chooser)
            return QDialog::Rejected;
        ++asked;
        if (meanwhile)
            meanwhile();
        // The folder is given as its parent directory plus its own name in the name field, so
        // /tmp/abc is entered as abc within /tmp.
        const QDir folder(_folder);
        QDir parent(folder);
        parent.cdUp();
        chooser->setDirectory(parent.path());
        auto *nameEdit = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!nameEdit)
            return QDialog::Rejected;
        nameEdit->setText(folder.dirName());
        dialog->accept();
        return dialog->result();
    }

    QString _folder;
    // The callback in the scope uses this object and _folder. Being declared last, the scope is
    // built after the folder and destroyed before it, so no answer can meet a missing member.
    DialogAutoAnswer::Scope _scope;
};

// Catches what the view hands to the desktop's default handler.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;

public slots:
    // Has to stay a slot taking one QUrl, since QDesktopServices calls it by its name.
    void open(const QUrl &url) { urls << url; }
};

} // namespace

// The link list over the model, against lisi's links seeded on a devserver of its own.
class TestOutChainListView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void expandedRowHeightAndHighlight();
    void statusColour_data();
    void statusColour();
    void noteToolTipAndElision();
    void nameElidedByFontMetrics();
    void moreRow_data();
    void moreRow();
    void wheelThreshold_data();
    void wheelThreshold();
    void clickEmptySpaceCollapses();
    void copyShowsTip();
    void saveWithoutHoverWritesNothing();
    void saveAfterHoverWritesOneSafeFile();
    void saveWhileTheNextPageArrives();
    void markup_data();
    void markup();

private:
    // Creates count links with the same fields for user 102 and returns their ids. The keys
    // user_id and count are set last and replace any given in fields.
    QStringList seed(const QVariantMap &fields, int count = 1);
    bool showLinks(int links);
    bool expand(int row);
    QLabel *label(int row, const char *name) const;

    SessionFixture _fixture;
    std::unique_ptr<OutChainModel> _model;
    // Declared after the model so that it is destroyed before the model it shows.
    std::unique_ptr<OutChainListView> _view;
};

void TestOutChainListView::initTestCase()
{
    QVERIFY(_fixture.startServer());
    QVERIFY(_fixture.signIn(QString::fromLatin1(ColleagueUser), QString::fromLatin1(Password)));
}

// Runs before each test and each data row. Clearing the server's faults and the user's links first
// is what lets the tests expect exact row counts.
void TestOutChainListView::init()
{
    _fixture.server().admin(QStringLiteral("fault/clear"));
    _fixture.server().admin(QStringLiteral("out_chain/clear"), {{QStringLiteral("user_id"), 102}});
    _model = std::make_unique<OutChainModel>();
    _view = std::make_unique<OutChainListView>();
    _view->resize(700, 500);
    _view->setModel(_model.get());
    _view->show();
}

void TestOutChainListView::cleanup()
{
    // Cleanup also runs after a failed check has left a test early, so a handler set by one data
    // row does not stay for the next.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    _view.reset();
    _model.reset();
}

QStringList TestOutChainListView::seed(const QVariantMap &fields, int count)
{
    QVariantMap body = fields;
    body.insert(QStringLiteral("user_id"), 102);
    body.insert(QStringLiteral("count"), count);
    return _fixture.server().admin(QStringLiteral("out_chain"), body).value(QStringLiteral("ids")).toStringList();
}

// Loads the first page and waits until the view has built a widget over every link row.
bool TestOutChainListView::showLinks(int links)
{
    _model->reload(8, false);
    // With no links there is no widget to wait for, so the end of the request is awaited and the
    // row count read afterwards.
    if (links == 0) {
        QTest::qWait(0);
        return QTest::qWaitFor([this] { return !_model->isBusy(); }, kWaitMs) && _model->rowCount() == 0;
    }
    return QTest::qWaitFor(
        [this, links] {
            // The argument is the number of links on the first page, not the number seeded: 15
            // seeded links are awaited as 10. Rows alone are not enough, because the callers go on
            // to use the widgets.
            return _model->rows().size() == links && _view->indexWidget(_model->index(links - 1, 0)) != nullptr;
        },
        kWaitMs);
}

// Clicks a row the way a user does and waits for its details to show.
bool TestOutChainListView::expand(int row)
{
    // The click goes to the viewport, as item views take their mouse events there. The row's
    // centre must lie in the visible part for the click to hit it.
    const QPoint centre = _view->visualRect(_model->index(row, 0)).center();
    QTest::mouseClick(_view->viewport(), Qt::LeftButton, {}, centre);
    return QTest::qWaitFor(
        [this, row] {
            // The widget is fetched anew at each poll, because expanding may replace it and an old
            // pointer would then be stale.
            QWidget *widget = _view->indexWidget(_model->index(row, 0));
            return _model->currentRow() == row && widget
                && widget->findChild<QWidget *>(QStringLiteral("detailLines")) != nullptr;
        },
        kWaitMs);
}

// Gives null when the row has no widget or the widget has no label of that name. The pointer holds
// only until the row is rebuilt, so ask again after expanding.
QLabel *TestOutChainListView::label(int row, const char *name) const
{
    QWidget *widget = _view->indexWidget(_model->index(row, 0));
    return widget ? widget->findChild<QLabel *>(QString::fromLatin1(name)) : nullptr;
}

void TestOutChainListView::expandedRowHeightAndHighlight()
{
    seed({}, 3);
    QVERIFY(showLinks(3));
    QVERIFY(expand(1));
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(_view->sizeHintForIndex(_model->index(row, 0)).height(), row == 1 ? 85 : 50);
        // The clicked row is highlighted, the others not.
        QCOMPARE(_view->indexWidget(_model->index(row, 0))->styleSheet().contains(QLatin1String("#fffce9")), row == 1);
    }
    // The size hint changes with the model's current row, but the view may lay out its rows later,
    // so the real height is polled.
    QTRY_COMPARE(_view->visualRect(_model->index(1, 0)).height(), 85);
    QCOMPARE(_view->visualRect(_model->index(2, 0)).height(), 50);
}

void TestOutChainListView::statusColour_data()
{
    QTest::addColumn<QVariantMap>("fields");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("red");
    QTest::newRow("expired") << QVariantMap{{QStringLiteral("expire_type"), 2}, {QStringLiteral("expired"), true}}
                             << QStringLiteral("已过期") << true;
    // The same expire type as the row above but without the expired flag, so the pair shows that
    // the flag decides the colour.
    QTest::newRow("thirty days") << QVariantMap{{QStringLiteral("expire_type"), 2}} << QStringLiteral("30天后过期")
                                 << false;
    QTest::newRow("permanent") << QVariantMap{{QStringLiteral("expire_type"), 1}} << QStringLiteral("永久有效")
                               << false;
}

void TestOutChainListView::statusColour()
{
    QFETCH(QVariantMap, fields);
    QFETCH(QString, status);
    QFETCH(bool, red);
    seed(fields);
    QVERIFY(showLinks(1));
    QLabel *statusLabel = label(0, "statusLabel");
    QVERIFY(statusLabel);
    QCOMPARE(shownText(statusLabel), status);
    QCOMPARE(statusLabel->styleSheet().contains(QLatin1String("#ff0000")), red);
}

void TestOutChainListView::noteToolTipAndElision()
{
    QString note;
    // Builds 120 characters by cycling through seven neighbouring code points. The tip is expected
    // to break them after every 50, which gives lines of 50, 50 and 20.
    for (int i = 0; i < 120; ++i)
        note += QChar(u'备' + i % 7);
    seed({{QStringLiteral("note"), note}});
    QVERIFY(showLinks(1));
    QVERIFY(expand(0));
    QLabel *noteLabel = label(0, "noteLabel");
    QVERIFY(noteLabel);
    QTextDocument tip;
    tip.setHtml(noteLabel->toolTip());
    // A break inside a paragraph may appear as a line separator or as a newline, so both are
    // turned into newlines before the lines are counted.
    const QStringList lines = tip.toPlainText().split(QChar::LineSeparator).join(QLatin1Char('\n')).split('\n');
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0).size(), 50);
    QCOMPARE(lines.at(1).size(), 50);
    QCOMPARE(lines.at(2).size(), 20);
    const QString prefix = QStringLiteral("备注内容：");
    const QString shown = shownText(noteLabel);
    QVERIFY(shown.startsWith(prefix));
    const QString shownNote = shown.mid(prefix.size());
    // The width limit applies to the note alone. The prefix is cut off first, as eliding both
    // together would give a different text.
    QCOMPARE(shownNote, QFontMetrics(_view->font()).elidedText(note, Qt::ElideRight, OutChainListView::NoteWidth));
    QVERIFY(shownNote != note);
}

void TestOutChainListView::nameElidedByFontMetrics()
{
    // At 165 characters the name is far too long for the column. Eliding in the middle keeps its
    // start and the .docx ending readable, and the tip carries it in full.
    const QString name = QStringLiteral("季度报告").repeated(40) + QStringLiteral(".docx");
    seed({{QStringLiteral("title"), name}});
    QVERIFY(showLinks(1));
    QLabel *nameLabel = label(0, "nameLabel");
    QVERIFY(nameLabel);
    const QString elided = QFontMetrics(_view->font()).elidedText(name, Qt::ElideMiddle, OutChainListView::NameWidth);
    QVERIFY(elided != name);
    QCOMPARE(shownText(nameLabel), elided);
    QTextDocument tip;
    tip.setHtml(nameLabel->toolTip());
    QCOMPARE(tip.toPlainText(), name);
    QVERIFY(expand(0)); // the expanded name is the same elided text inside its link
    QCOMPARE(shownText(label(0, "nameLabel")), elided);
}

void TestOutChainListView::moreRow_data()
{
    QTest::addColumn<int>("links");
    QTest::addColumn<int>("rowsShown");
    QTest::addColumn<bool>("more");
    // Of 15 links the first page shows 10, and an extra row offers the rest, so the model has 11
    // rows. Seven links fit on one page and get no extra row.
    QTest::newRow("next page") << 15 << 10 << true;
    QTest::newRow("one page") << 7 << 7 << false;
    QTest::newRow("no links") << 0 << 0 << false;
}

void TestOutChainListView::moreRow()
{
    QFETCH(int, links);
    QFETCH(int, rowsShown);
    QFETCH(bool, more);
    if (links > 0)
        seed({}, links);
    QVERIFY(showLinks(rowsShown));
    QCOMPARE(_model->rowCount(), rowsShown + (more ? 1 : 0));
    // The extra row comes right after the last link, so its number equals the count of links
    // shown.
    auto *moreWidget = qobject_cast<QStackedWidget *>(_view->indexWidget(_model->index(rowsShown, 0)));
    QCOMPARE(moreWidget != nullptr, more);
    if (more)
        QCOMPARE(moreWidget->currentIndex(), 0);
    // Counting the viewport's children also finds a leftover widget that no row refers to any
    // more.
    QCOMPARE(_view->viewport()->findChildren<QStackedWidget *>().size(), more ? 1 : 0);
    if (links == 0)
        QVERIFY(_view->viewport()->findChildren<QLabel *>(QStringLiteral("nameLabel")).isEmpty());
}

void TestOutChainListView::wheelThreshold_data()
{
    QTest::addColumn<int>("scrolledBy");
    QTest::addColumn<int>("asks");
    // The distance is measured from the scroll value at the time the rows were built: two steps
    // below it ask for nothing, three ask once.
    QTest::newRow("two above the last value") << 2 << 0;
    QTest::newRow("three above the last value") << 3 << 1;
}

void TestOutChainListView::wheelThreshold()
{
    QFETCH(int, scrolledBy);
    QFETCH(int, asks);
    seed({}, 15);
    // Ten rows of 50 need 500 pixels, so a height of 200 leaves enough to scroll.
    _view->resize(700, 200);
    QVERIFY(showLinks(10));
    QScrollBar *bar = _view->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() >= 3);
    const int built = bar->value();
    // The spy is in place before the bar moves, so a request raised by the move itself would be
    // counted as well.
    QSignalSpy more(_view.get(), &OutChainListView::showMoreOutChain);
    bar->setValue(built + scrolledBy);
    const QPoint inside(10, 10);
    // An angle of -120 is one notch of a common wheel, turned to scroll down. sendEvent delivers
    // it at once, so the count can be read without waiting.
    QWheelEvent wheel(inside, _view->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(_view->viewport(), &wheel);
    QCOMPARE(more.count(), asks);
    auto *moreWidget = qobject_cast<QStackedWidget *>(_view->indexWidget(_model->index(10, 0)));
    QVERIFY(moreWidget);
    // The number of requests doubles as the expected page: 0 before asking, 1 once the next page
    // has been asked for.
    QCOMPARE(moreWidget->currentIndex(), asks);
}

void TestOutChainListView::clickEmptySpaceCollapses()
{
    seed({}, 2);
    QVERIFY(showLinks(2));
    QVERIFY(expand(0));
    QSignalSpy selections(_view.get(), &OutChainListView::selectChanged);
    // Row heights of 85 and 50 end near 135, so 40 pixels further down is still inside the view of
    // 500 but below the last row.
    const QPoint below(20, _view->visualRect(_model->index(1, 0)).bottom() + 40);
    QVERIFY(!_view->indexAt(below).isValid());
    QTest::mouseClick(_view->viewport(), Qt::LeftButton, {}, below);
    QCOMPARE(_model->currentRow(), -1);
    QVERIFY(!selections.isEmpty());
    QVERIFY(selections.last().at(0).value<QModelIndexList>().isEmpty());
    // Collapsing may rebuild the row widgets, so the first one is awaited before the rows are
    // examined.
    QTRY_VERIFY(_view->indexWidget(_model->index(0, 0)));
    for (int row = 0; row < 2; ++row) {
        QWidget *widget = _view->indexWidget(_model->index(row, 0));
        QVERIFY(widget);
        QVERIFY(!widget->styleSheet().contains(QLatin1String("#fffce9")));
        QVERIFY(!widget->findChild<QWidget *>(QStringLiteral("detailLines")));
        QCOMPARE(_view->sizeHintForIndex(_model->index(row, 0)).height(), 50);
    }
}

void TestOutChainListView::copyShowsTip()
{
    const QString title = QStringLiteral("季度报告.docx");
    seed({{QStringLiteral("title"), title}, {QStringLiteral("chain_code"), QStringLiteral("wxyz")}});
    QVERIFY(showLinks(1));
    QVERIFY(expand(0));
    const QVariantMap detail = _model->currentDetail();
    QVERIFY(!detail.value(QStringLiteral("chain_url")).toString().isEmpty());
    // Emptied first, so that text left from earlier cannot satisfy the comparison below.
    QGuiApplication::clipboard()->clear();
    auto *copy = _view->indexWidget(_model->index(0, 0))->findChild<QPushButton *>(QStringLiteral("copyButton"));
    QVERIFY(copy);
    QTest::mouseClick(copy, Qt::LeftButton);
    QVERIFY(_view->resultTip()->isVisible());
    QCOMPARE(_view->resultTip()->text(), QStringLiteral("复制成功"));
    QCOMPARE(_view->resultTip()->geometry(), QRect(0, 0, 690, 28));
    // Both values go into one arg call, which fills them in a single pass. With chained calls a
    // percent sequence in the title could be taken for a place marker.
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("我已经通过书匣给您分享了%1,下面是文件链接：%2  提取码：wxyz")
                 .arg(title, detail.value(QStringLiteral("chain_url")).toString()));
}

void TestOutChainListView::saveWithoutHoverWritesNothing()
{
    seed({});
    QVERIFY(showLinks(1));
    QVERIFY(expand(0));
    QTemporaryDir folder;
    FolderAnswer chooser(folder.path());
    auto *save = _view->indexWidget(_model->index(0, 0))->findChild<ChainCodePushButton *>();
    QVERIFY(save);
    // The code is made on hover, so a button never entered has nothing to save, and its click must
    // not even open the chooser.
    QVERIFY(!save->hasQRCode());
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(chooser.asked, 0);
    QVERIFY(QDir(folder.path()).isEmpty());
    QVERIFY(!_view->resultTip()->isVisible());
}

void TestOutChainListView::saveAfterHoverWritesOneSafeFile()
{
    // Every dot and slash of the title is expected to become an underscore: the two dots and the
    // slash give three, then a, one more for the second slash, and b, which makes ___a_b.jpg.
    seed({{QStringLiteral("title"), QStringLiteral("../a/b")}});
    QVERIFY(showLinks(1));
    QVERIFY(expand(0));
    QTemporaryDir root;
    // The chosen folder sits inside another temporary one. A name that still climbed upwards would
    // leave its file in root, where the check below looks for it.
    const QString folder = root.filePath(QStringLiteral("codes"));
    QVERIFY(QDir().mkpath(folder));
    FolderAnswer chooser(folder);
    auto *save = _view->indexWidget(_model->index(0, 0))->findChild<ChainCodePushButton *>();
    QVERIFY(save);
    // Entering is simulated by sending the event directly, so the result does not depend on where
    // the real pointer is.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(save, &enter);
    QVERIFY(save->hasQRCode());
    QVERIFY(save->popup()->isVisible());
    QCOMPARE(save->popup()->size(), QSize(150, 150));
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(chooser.asked, 1);
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("___a_b.jpg")});
    QCOMPARE(QDir(root.path()).entryList(QDir::Files), QStringList());
    QCOMPARE(_view->resultTip()->text(), QStringLiteral("保存二维码成功"));
    QVERIFY(_view->resultTip()->isVisible());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(save, &leave);
    QVERIFY(!save->popup()->isVisible());

    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    // The skip stands here so that the checks on the file, the tip and the popup have run even
    // where the tool is missing.
    if (zbarimg.isEmpty())
        QSKIP("zbarimg (zbar-tools) missing");
    QProcess decoder;
    decoder.start(zbarimg, {QStringLiteral("--raw"), QStringLiteral("-q"), QDir(folder).filePath("___a_b.jpg")});
    QVERIFY(decoder.waitForFinished(kWaitMs));
    QCOMPARE(QString::fromUtf8(decoder.readAllStandardOutput()).trimmed(),
             _model->currentDetail().value(QStringLiteral("chain_url")).toString());
}

// The next page arrives while the folder is chosen and rebuilds the rows, the button with them:
// the code that was shown is saved all the same.
void TestOutChainListView::saveWhileTheNextPageArrives()
{
    seed({{QStringLiteral("title"), QStringLiteral("季度报告")}}, 15);
    QVERIFY(showLinks(10));
    QVERIFY(expand(0));
    QTemporaryDir folder;
    FolderAnswer chooser(folder.path());
    // The pointer turns null by itself when the button is deleted, which is how the test notices
    // that the rows were rebuilt.
    QPointer<ChainCodePushButton> save = _view->indexWidget(_model->index(0, 0))->findChild<ChainCodePushButton *>();
    QVERIFY(save);
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(save, &enter);
    QVERIFY(save->hasQRCode());
    // The outcome is kept for a check after the click, because a failed QVERIFY inside the lambda
    // would leave only the lambda and not the test.
    bool rebuilt = false;
    chooser.meanwhile = [&] {
        // Asks for the links after the first ten. The wait ends when the remaining five have
        // arrived, making 15 rows, and the old button is gone.
        _model->loadPage(0, true, 10);
        rebuilt = QTest::qWaitFor([&] { return !save && _model->rows().size() == 15; }, kWaitMs);
    };
    // The button is deleted during this call, so nothing may be read through save afterwards.
    save->click();
    QCOMPARE(chooser.asked, 1);
    QVERIFY(rebuilt);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("季度报告.jpg")});
    QVERIFY(!QImage(QDir(folder.path()).filePath(QStringLiteral("季度报告.jpg"))).isNull());
    QCOMPARE(_view->resultTip()->text(), QStringLiteral("保存二维码成功"));
}

void TestOutChainListView::markup_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("isLink");
    const QString plainTitle = QStringLiteral("报告");
    // An empty address here means that the server's own one is kept and only the title is tested.
    QTest::newRow("title written as HTML") << QStringLiteral("<b>x</b>&amp;<img src=x>") << QString() << true;
    // The quote would end an href written in single quotes, so the anchor must come back with the
    // whole address.
    QTest::newRow("quote in the address") << plainTitle << QStringLiteral("http://127.0.0.1:9/s/ab'c") << true;
    // For schemes other than web ones the address is expected as visible text without any anchor.
    QTest::newRow("javascript address") << plainTitle << QStringLiteral("javascript:alert(1)") << false;
    QTest::newRow("file address") << plainTitle << QStringLiteral("file:///etc/passwd") << false;
    QTest::newRow("http address") << plainTitle << QStringLiteral("http://127.0.0.1:9/s/abcdefgh") << true;
}

void TestOutChainListView::markup()
{
    QFETCH(QString, title);
    QFETCH(QString, url);
    QFETCH(bool, isLink);
    QVariantMap fields{{QStringLiteral("title"), title}, {QStringLiteral("chain_code"), QStringLiteral("abcd")}};
    if (!url.isEmpty())
        fields.insert(QStringLiteral("chain_url"), url);
    seed(fields);
    QVERIFY(showLinks(1));
    QCOMPARE(shownText(label(0, "nameLabel")), title);
    QVERIFY(expand(0));
    const QString address = _model->currentDetail().value(QStringLiteral("chain_url")).toString();
    if (!url.isEmpty())
        QCOMPARE(address, url);
    // Both labels are fetched after expanding, because the ones from the collapsed row may no
    // longer exist.
    QLabel *nameLabel = label(0, "nameLabel");
    QLabel *addressLabel = label(0, "addressLabel");
    QVERIFY(nameLabel && addressLabel);
    QCOMPARE(shownText(nameLabel), title);
    QCOMPARE(shownText(addressLabel), address);
    const QStringList expected = isLink ? QStringList{address + QStringLiteral("/abcd")} : QStringList();
    QCOMPARE(anchors(nameLabel), expected);
    QCOMPARE(anchors(addressLabel), expected);

    // Activation hands a web link to the desktop's handler and nothing else.
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    // Emitting the signal by hand reaches the code behind it even where the label holds no anchor
    // that could be clicked.
    emit addressLabel->linkActivated(isLink ? expected.first() : address + QStringLiteral("/abcd"));
    QCOMPARE(catcher.urls.size(), isLink ? 1 : 0);
    if (isLink)
        QCOMPARE(catcher.urls.first(), QUrl(expected.first()));
}

QTEST_MAIN(TestOutChainListView)
#include "tst_outchainlistview.moc"
