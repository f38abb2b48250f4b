#include "DialogAutoAnswer.h"
#include "FrameLook.h"
#include "RecycleBinTestKit.h"
#include "RecycleListView.h"

#include <QAbstractItemModelTester>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>

// The recycle bin's list of disks: one header per disk the model holds (and none for rows it
// does not), names shown as typed and elided in the middle, the links handing over the raw
// link text, the result tip; and a whole visit (disks, one bin, back) under the model tester.
class TestRecycleListView : public QObject, protected RecycleBinTestKit
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void headersForTheDisks_data();
    void headersForTheDisks();
    void longNameElidedInTheMiddle();
    void linksHandOverTheRawText();
    void resultTipShowsPlainText();
    void wholeVisitUnderTheModelTester();

private:
    // Shows the view with the model, loads the disks and announces them as the main window does.
    void showDisks(RecycleListView &view, RecycleResourceModel &model);
    static QList<QWidget *> headers(const RecycleListView &view, const RecycleResourceModel &model);
    static QWidget *diskWidget(QWidget *header) { return header->findChild<QWidget *>(QStringLiteral("diskWidget")); }
    static QLabel *nameLabel(QWidget *header);
    static QLabel *clearLabel(QWidget *header) { return header->findChild<QLabel *>(QStringLiteral("clearRecycleLabel")); }
    // The label's text and the href of its link, as its document reads them.
    static QString shownText(const QLabel *label) { return plainTextOf(label->text()); }
    static QString href(const QLabel *label);
    // A click on the label's link, as a user makes it.
    static void clickLink(QLabel *label);
};

void TestRecycleListView::initTestCase()
{
    gAppInstallFonts();
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
}

void TestRecycleListView::init()
{
    beginTest();
}

void TestRecycleListView::cleanup()
{
    endTest();
}

void TestRecycleListView::cleanupTestCase()
{
    _server.stop();
}

void TestRecycleListView::showDisks(RecycleListView &view, RecycleResourceModel &model)
{
    view.setModel(&model);
    view.resize(760, 420);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    model.clear();
    QVERIFY(loadAndWait(model));
    model.insertDiskRows();
}

QList<QWidget *> TestRecycleListView::headers(const RecycleListView &view, const RecycleResourceModel &model)
{
    QList<QWidget *> result;
    for (int row = 0; row < model.rowCount(); ++row) {
        if (QWidget *header = view.indexWidget(model.index(row, 0)))
            result << header;
    }
    return result;
}

QLabel *TestRecycleListView::nameLabel(QWidget *header)
{
    for (QLabel *label : diskWidget(header)->findChildren<QLabel *>()) {
        if (!label->text().isEmpty())
            return label;
    }
    return nullptr;
}

QString TestRecycleListView::href(const QLabel *label)
{
    QTextDocument document;
    document.setHtml(label->text());
    return document.begin().begin().fragment().charFormat().anchorHref();
}

void TestRecycleListView::clickLink(QLabel *label)
{
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(4, label->height() / 2));
}

void TestRecycleListView::headersForTheDisks_data()
{
    QTest::addColumn<bool>("forced");
    QTest::addColumn<QVariantList>("disks");
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QVariantList>("clearLinks");

    QTest::newRow("no disk") << true << QVariantList() << QStringList() << QVariantList();
    QTest::newRow("one disk") << true << QVariantList{diskRecord("9", "研发部", "dept_disk", true)}
                              << QStringList{"dept_disk,9,true,研发部"} << QVariantList{true};
    QTest::newRow("no clear permission") << true << QVariantList{diskRecord("9", "研发部", "dept_disk", false)}
                                         << QStringList{"dept_disk,9,false,研发部"} << QVariantList{false};
    QTest::newRow("the demo's disks") << false << QVariantList()
                                      << QStringList{"my_disk", "dept_disk", "lisan_disk", "lisan_disk"}
                                      << QVariantList{true, true, false, false};
}

// One header per disk the model holds, built once; the model announces no rows of its own.
void TestRecycleListView::headersForTheDisks()
{
    QFETCH(bool, forced);
    QFETCH(QVariantList, disks);
    QFETCH(QStringList, links);
    QFETCH(QVariantList, clearLinks);
    if (forced)
        forceDisks(disks);

    RecycleResourceModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    RecycleListView view;
    showDisks(view, model);
    QCOMPARE(model.rowCount(), links.size());

    const QList<QWidget *> built = headers(view, model);
    QCOMPARE(built.size(), links.size());
    for (int row = 0; row < built.size(); ++row) {
        QWidget *header = built.at(row);
        QCOMPARE(header->objectName(), QStringLiteral("baseWidget"));
        QTRY_COMPARE_WITH_TIMEOUT(header->height(), 70, 10000);
        QCOMPARE(view.visualRect(model.index(row, 0)).height(), 70);
        const QString link = diskWidget(header)->windowIconText();
        QVERIFY2(link.startsWith(links.at(row)), qPrintable(link));
        QCOMPARE(clearLabel(header) != nullptr, clearLinks.at(row).toBool());
        if (QLabel *clear = clearLabel(header)) {
            QCOMPARE(shownText(clear), QStringLiteral("清空回收站"));
            QCOMPARE(clear->width(), 80);
        }
    }

    // The main window announces the disks after every finished request: nothing new is built.
    model.insertDiskRows();
    QCOMPARE(headers(view, model), built);
    QCOMPARE(inserted.count(), 0);
}

void TestRecycleListView::longNameElidedInTheMiddle()
{
    const QString name = QStringLiteral("市场与销售中心华东大区").repeated(6) + QStringLiteral("末尾");
    forceDisks({diskRecord("9", name, "dept_disk", true)});
    RecycleResourceModel model;
    RecycleListView view;
    showDisks(view, model);
    QCOMPARE(headers(view, model).size(), 1);
    QLabel *label = nameLabel(headers(view, model).first());
    QVERIFY(label);

    // The same font metrics the view lays out with: the middle gives way, both ends stay.
    const QString elided = view.fontMetrics().elidedText(name, Qt::ElideMiddle, RecycleListView::NameWidth);
    QVERIFY(view.fontMetrics().horizontalAdvance(name) > RecycleListView::NameWidth);
    QVERIFY(elided.contains(QChar(0x2026)));
    QVERIFY(elided.startsWith(QStringLiteral("市场")));
    QVERIFY(elided.endsWith(QStringLiteral("末尾")));
    QCOMPARE(shownText(label), elided);
    // The tool tip names the disk whole; the link (and so the breadcrumb) carries the shown form.
    QCOMPARE(plainTextOf(label->toolTip()), name);
    QCOMPARE(href(label), QStringLiteral("dept_disk,9,true,") + elided);
}

// Markup and quotes in a disk's name show as typed; the press on the header and the click on
// the name's link both hand over the raw link text, the clear link the disk's id.
void TestRecycleListView::linksHandOverTheRawText()
{
    const QString name = QStringLiteral("<b>x</b> & \"q\" 'y' &amp;");
    const QString link = QStringLiteral("lisan_disk,7,true,") + name;
    forceDisks({diskRecord("7", name, "lisan_disk", true)});
    RecycleResourceModel model;
    RecycleListView view;
    showDisks(view, model);
    QCOMPARE(headers(view, model).size(), 1);
    QWidget *header = headers(view, model).first();
    QTRY_COMPARE_WITH_TIMEOUT(header->height(), 70, 10000);
    QLabel *label = nameLabel(header);
    QVERIFY(label);
    QCOMPARE(shownText(label), name);
    QCOMPARE(href(label), link);

    QSignalSpy chosen(&view, &RecycleListView::checkOrgDetail);
    QSignalSpy cleared(&view, &RecycleListView::clearRecycle);
    clickLink(label);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).toString(), link);

    QWidget *inner = diskWidget(header);
    QTest::mousePress(inner, Qt::LeftButton, Qt::NoModifier, QPoint(inner->width() - 3, inner->height() / 2));
    QTest::mouseRelease(inner, Qt::LeftButton, Qt::NoModifier, QPoint(inner->width() - 3, inner->height() / 2));
    QCOMPARE(chosen.count(), 2);
    QCOMPARE(chosen.at(1).at(0).toString(), link);

    clickLink(clearLabel(header));
    QCOMPARE(cleared.count(), 1);
    QCOMPARE(cleared.at(0).at(0).toString(), QStringLiteral("7"));
    QCOMPARE(chosen.count(), 2);
}

void TestRecycleListView::resultTipShowsPlainText()
{
    RecycleListView view;
    view.resize(760, 420);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto *tip = view.findChild<QWidget *>(QStringLiteral("_resultTip"));
    auto *label = view.findChild<QLabel *>(QStringLiteral("_resultLabel"));
    QVERIFY(tip && label);
    QVERIFY(!tip->isVisible());
    QCOMPARE(tip->size(), QSize(690, 28));

    // A restore names a server path, a failure the server's message: both shown as sent.
    const QString text = QStringLiteral("还原失败: <b>无权</b> &amp; /a&b");
    view.recycleOperationSlot(1, text);
    QVERIFY(tip->isVisible());
    QCOMPARE(label->text(), text);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QTRY_VERIFY_WITH_TIMEOUT(!tip->isVisible(), 15000); // it goes by itself

    view.recycleOperationSlot(0, QStringLiteral("删除成功"));
    QVERIFY(tip->isVisible());
    view.findChild<QPushButton *>(QStringLiteral("_resultClose"))->click();
    QVERIFY(!tip->isVisible());
}

// The main window's steps through the bin: the disks, one disk's bin (on the same view here,
// where it shows no headers), and back, with the model tester watching every change.
void TestRecycleListView::wholeVisitUnderTheModelTester()
{
    RecycleResourceModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy ready(&model, &RecycleResourceModel::diskRowsReady);
    RecycleListView view;
    QSignalSpy chosen(&view, &RecycleListView::checkOrgDetail);
    showDisks(view, model);
    QCOMPARE(headers(view, model).size(), 4);

    QWidget *groupDisk = headers(view, model).at(2);
    QTest::mousePress(diskWidget(groupDisk), Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    QCOMPARE(chosen.count(), 1);
    const QStringList parts = chosen.at(0).at(0).toString().split(QLatin1Char(','));
    QCOMPARE(parts.size(), 4);
    QCOMPARE(parts.at(0), QStringLiteral("lisan_disk"));
    QCOMPARE(parts.at(2), QStringLiteral("false"));
    QCOMPARE(parts.at(3), QStringLiteral("读书会"));

    model.clear();
    QVERIFY(loadAndWait(model, parts.at(1), parts.at(0)));
    const int readyBefore = ready.count();
    model.insertDiskRows();
    QCOMPARE(ready.count(), readyBefore);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("  旧书单.txt"));
    QVERIFY(headers(view, model).isEmpty());

    model.clear();
    QVERIFY(loadAndWait(model));
    model.insertDiskRows();
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(headers(view, model).size(), 4);
    QCOMPARE(inserted.count(), 0);
}

QTEST_MAIN(TestRecycleListView)
#include "tst_recyclelistview.moc"
