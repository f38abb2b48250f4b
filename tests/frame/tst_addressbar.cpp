/*
 * Builds address bars from lists of folder names and checks which levels get an item and what a
 * press on an item reports. A path goes in through setPathList(), is read back from the layout of
 * buttonRow(), and presses come out as signals that carry an index into the full path, not a
 * position in the row. Tests that press items show the bar first, because press points depend on
 * the laid out widths. The last test covers a list view that drops its hover widget when the mouse
 * leaves.
 */
#include "AddressBarButton.h"
#include "AddressBarItem.h"
#include "AddressBarWidget.h"
#include "CircleResourceListView.h"
#include "FrameLook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStandardItemModel>
#include <QTextDocument>
#include <QtTest>

namespace {

// The items the row shows, in layout order (items being replaced are already out of it).
QList<AddressBarItem *> shownItems(AddressBarWidget &bar)
{
    QList<AddressBarItem *> items;
    QLayout *layout = bar.buttonRow()->layout();
    // Layout entries that hold no widget, such as spacers, give a null pointer here, which
    // qobject_cast passes on as null, so they are left out.
    for (int i = 0; i < layout->count(); ++i) {
        if (auto *item = qobject_cast<AddressBarItem *>(layout->itemAt(i)->widget()))
            items.append(item);
    }
    return items;
}

// The number in a name equals its index in the path, which makes expected rows easy to read:
// names(3) is "我的云盘", "目录1", "目录2", and names(0) is empty.
QStringList names(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(i == 0 ? QStringLiteral("我的云盘") : QStringLiteral("目录%1").arg(i));
    return list;
}

// Six pixels from the left edge lies on the text part. The 16 is the middle of an item 32 pixels
// high.
const QPoint kOnText(6, 16);

// The arrow sits at the right end, so the point is taken from the item's current width; the item
// must already have its final size.
QPoint onArrow(const QWidget *item)
{
    return QPoint(item->width() - 5, 16);
}

} // namespace

class TestAddressBar : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void shownLevels_data();
    void shownLevels();
    void rootItemIsWiderByThePicture();
    void bothPartsReportTheSameIndex();
    void placeholderReportsNothing();
    void replacingTheRowFromAnItemsPress();
    void longNamesAreElidedAndTippedLiterally();
    void pressOutsideTheItems();
    void hoverWidgetGoesWhenTheMouseLeaves();
};

void TestAddressBar::initTestCase()
{
    // Text widths decide where a name is elided and how wide an item gets, so the fonts are
    // installed before a bar is built.
    gAppInstallFonts();
}

void TestAddressBar::shownLevels_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("texts");
    // Index of each shown item in the full path. For the placeholder it is 1, the first level it
    // stands for.
    QTest::addColumn<QList<int>>("indexes");
    const QStringList n = names(7);
    QTest::newRow("none") << 0 << QStringList() << QList<int>();
    QTest::newRow("one") << 1 << QStringList{n[0]} << QList<int>{0};
    QTest::newRow("four") << 4 << QStringList{n[0], n[1], n[2], n[3]} << QList<int>{0, 1, 2, 3};
    // Up to four levels are shown in full. From five on, the root, a placeholder and the last two
    // remain: with seven levels, indexes 1 to 4 fold into "..." and the row reads 0, 1, 5, 6.
    QTest::newRow("five") << 5 << QStringList{n[0], QStringLiteral("..."), n[3], n[4]} << QList<int>{0, 1, 3, 4};
    QTest::newRow("seven") << 7 << QStringList{n[0], QStringLiteral("..."), n[5], n[6]} << QList<int>{0, 1, 5, 6};
}

void TestAddressBar::shownLevels()
{
    QFETCH(int, count);
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, indexes);

    AddressBarWidget bar;
    bar.setPathList(names(count));
    const QList<AddressBarItem *> items = shownItems(bar);
    QStringList shownTexts;
    QList<int> shownIndexes;
    for (AddressBarItem *item : items) {
        shownTexts.append(item->text());
        shownIndexes.append(item->index());
    }
    QCOMPARE(shownTexts, texts);
    QCOMPARE(shownIndexes, indexes);
    for (int i = 0; i < items.size(); ++i) {
        const bool last = i == items.size() - 1;
        QCOMPARE(items[i]->icon().isNull(), last);        // arrows on all but the last
        QCOMPARE(items[i]->isRoot(), i == 0);              // root picture on the first only
        QCOMPARE(items[i]->isClickable(), items[i]->text() != QLatin1String("..."));
    }
    // Folding changes the row only; the stored path keeps the levels behind the placeholder.
    QCOMPARE(bar.buttonRow()->pathList(), names(count));
}

void TestAddressBar::rootItemIsWiderByThePicture()
{
    AddressBarWidget bar;
    bar.setItemMaxWidth(150);
    bar.setPathList({QStringLiteral("资料"), QStringLiteral("资料")});
    bar.resize(600, 32);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    const QList<AddressBarItem *> items = shownItems(bar);
    QCOMPARE(items.size(), 2);
    // Both items carry the same text, so the difference of 25 pixels comes from the root picture
    // alone.
    QCOMPARE(items[0]->width(), items[1]->width() + 25);
    QCOMPARE(items[1]->height(), 32);
}

void TestAddressBar::bothPartsReportTheSameIndex()
{
    AddressBarWidget bar;
    bar.setPathList(names(7));
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QSignalSpy textPresses(bar.buttonRow(), &AddressBarButton::itemBtnClicked);
    QSignalSpy arrowPresses(bar.buttonRow(), &AddressBarButton::itemMenuClicked);

    // Third item of the row root, "...", 5, 6. Its position is 2 but its level is 5, so the two
    // parts must both report 5.
    AddressBarItem *parent = shownItems(bar).at(2);
    QTest::mousePress(parent, Qt::LeftButton, Qt::NoModifier, kOnText);
    QTest::mousePress(parent, Qt::LeftButton, Qt::NoModifier, onArrow(parent));
    QCOMPARE(textPresses.size(), 1);
    QCOMPARE(arrowPresses.size(), 1);
    QCOMPARE(textPresses.at(0).at(0).toInt(), 5);
    QCOMPARE(arrowPresses.at(0).at(0).toInt(), 5);

    QTest::mousePress(shownItems(bar).last(), Qt::LeftButton, Qt::NoModifier, kOnText);
    QCOMPARE(textPresses.last().at(0).toInt(), 6);

    // A disabled item reports nothing.
    parent->setEnabled(false);
    // The count stays at 2: one press on this item before it was disabled and one on the last
    // item.
    QTest::mousePress(parent, Qt::LeftButton, Qt::NoModifier, kOnText);
    QCOMPARE(textPresses.size(), 2);
}

void TestAddressBar::placeholderReportsNothing()
{
    AddressBarWidget bar;
    bar.setPathList(names(5));
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QSignalSpy textPresses(bar.buttonRow(), &AddressBarButton::itemBtnClicked);
    QSignalSpy arrowPresses(bar.buttonRow(), &AddressBarButton::itemMenuClicked);
    AddressBarItem *placeholder = shownItems(bar).at(1);
    QCOMPARE(placeholder->text(), QStringLiteral("..."));
    QTest::mousePress(placeholder, Qt::LeftButton, Qt::NoModifier, kOnText);
    QTest::mousePress(placeholder, Qt::LeftButton, Qt::NoModifier, onArrow(placeholder));
    QCOMPARE(textPresses.size() + arrowPresses.size(), 0);
}

void TestAddressBar::replacingTheRowFromAnItemsPress()
{
    // The owner navigates at once: the press of an item replaces the row the item is in.
    AddressBarWidget bar;
    QStringList path = names(7);
    bar.setPathList(path);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QList<int> jumps;
    // Runs directly inside the mouse press, so the row is rebuilt while the pressed item's own
    // handler is still on the stack; deleting that item at once would leave the handler on a dead
    // object. Index 5 keeps mid(0, 6), that is levels 0 to 5.
    auto jumpToItemFolder = [&](const int &index) {
        jumps.append(index);
        path = path.mid(0, index + 1);
        bar.setPathList(path);
    };
    connect(bar.buttonRow(), &AddressBarButton::itemBtnClicked, &bar, jumpToItemFolder);
    connect(bar.buttonRow(), &AddressBarButton::itemMenuClicked, &bar, jumpToItemFolder);

    QPointer<AddressBarItem> pressed = shownItems(bar).at(2);
    QTest::mousePress(pressed, Qt::LeftButton, Qt::NoModifier, kOnText);
    QCOMPARE(jumps, QList<int>{5});
    QCOMPARE(shownItems(bar).size(), 4); // root, "...", levels 4 and 5
    QCOMPARE(shownItems(bar).last()->text(), path.last());
    QTRY_VERIFY(pressed.isNull()); // the old items go once the press is over

    // The new row answers, from its arrow part too, and replaces itself again.
    AddressBarItem *root = shownItems(bar).first();
    // Index 0 leaves a path of one name, so the new root item is also the last and has no arrow.
    QTest::mousePress(root, Qt::LeftButton, Qt::NoModifier, onArrow(root));
    QCOMPARE(jumps, (QList<int>{5, 0}));
    QCOMPARE(shownItems(bar).size(), 1);
    QVERIFY(shownItems(bar).first()->icon().isNull());
}

void TestAddressBar::longNamesAreElidedAndTippedLiterally()
{
    AddressBarWidget bar;
    const QString longName = QStringLiteral("<b>一个名字非常非常长的文件夹</b>");
    bar.setPathList({QStringLiteral("我的云盘"), longName});
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    AddressBarItem *item = shownItems(bar).last();
    // U+2026 is the ellipsis character that ends an elided text.
    QVERIFY(item->shownText().endsWith(QChar(0x2026)));
    QCOMPARE(item->width(), 90);

    // The event is sent straight to the item, so the test does not depend on where the real cursor
    // is.
    QHoverEvent hover(QEvent::HoverMove, QPointF(10, 10), QPointF(5, 5));
    QApplication::sendEvent(item, &hover);
    const QString tip = item->toolTip();
    // A tooltip that looks like markup is rendered as rich text, so the tags in the name must
    // arrive escaped. Rendering the tip and reading it back as plain text has to give the literal
    // name, "<b>" included.
    QVERIFY(Qt::mightBeRichText(tip));
    QTextDocument shown;
    shown.setHtml(tip);
    QCOMPARE(shown.toPlainText().trimmed(), longName);
}

void TestAddressBar::pressOutsideTheItems()
{
    AddressBarWidget bar;
    bar.setPathList(names(2));
    bar.resize(500, 32);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QSignalSpy blank(bar.buttonRow(), &AddressBarButton::blankClicked);
    QSignalSpy textPresses(bar.buttonRow(), &AddressBarButton::itemBtnClicked);
    // Two short items end far left of x = 490, so the press lands on the row itself.
    QTest::mousePress(bar.buttonRow(), Qt::LeftButton, Qt::NoModifier, QPoint(490, 16));
    QCOMPARE(blank.size(), 1);
    QCOMPARE(textPresses.size(), 0);
}

void TestAddressBar::hoverWidgetGoesWhenTheMouseLeaves()
{
    QStandardItemModel model;
    for (int i = 0; i < 3; ++i)
        model.appendRow(new QStandardItem(QStringLiteral("共享%1").arg(i)));
    CircleResourceListView view;
    view.setModel(&model);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&view, &leave); // no hover row yet: nothing happens

    // setIndexWidget() hands the label to the view; the QPointer shows when the view has deleted
    // it.
    QPointer<QLabel> buttons = new QLabel(QStringLiteral("下载"));
    view.setIndexWidget(model.index(1, 0), buttons);
    // Set directly, as there is no real mouse movement to make row 1 the hover row.
    view._hoverIndex = model.index(1, 0);
    QApplication::sendEvent(&view, &leave);
    QVERIFY(!view.indexWidget(model.index(1, 0)));
    QTRY_VERIFY(buttons.isNull());

    // The hover row removed meanwhile: leaving touches no other row.
    QPointer<QLabel> other = new QLabel(QStringLiteral("保存"));
    view.setIndexWidget(model.index(2, 0), other);
    // Removing row 1 moves row 2 up into its place. A hover index that still said row 1 would now
    // name the wrong row and take away its widget.
    view._hoverIndex = model.index(1, 0);
    model.removeRow(1);
    QApplication::sendEvent(&view, &leave);
    QCOMPARE(view.indexWidget(model.index(1, 0)), other.data());
}

QTEST_MAIN(TestAddressBar)
#include "tst_addressbar.moc"
