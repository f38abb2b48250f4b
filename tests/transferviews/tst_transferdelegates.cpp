/*
 * Tests the transfer lists' cells without real transfers: each data-driven case builds a small
 * plain model, feeds it to the button geometry, a view or a delegate, and compares rectangles,
 * signals, sizes or painted pixels with fixed numbers. The button rectangles come first, because
 * the hit tests choose their points inside and between those same rectangles. Later cases send
 * events to a shown view or paint a cell into an image and sample it. The last one checks that
 * installation puts the right delegates on the right columns, with the right owners and
 * connections.
 */
#include "FileTransferFileNameDelegateV3.h"
#include "FileTransferTableActionGroupDelegateV3.h"
#include "FileTransferTableDatetimeDelegateV3.h"
#include "FileTransferTableProgressBarDelegateV3.h"
#include "FileTransferTask.h"
#include "FileTransferTreeModelV3.h"
#include "FileTransferTreeViewV3.h"
#include "ItemDataRoles.h"
#include "TransferActionButtons.h"
#include "TransferProgressPainter.h"
#include "TransferViewInstall.h"
#include "TransferViewRecords.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QtTest>

// Lets a Hit be stored in a QVariant, which the "hit" column of buttonHits_data and its QFETCH
// rely on.
Q_DECLARE_METATYPE(TransferActionButtons::Hit)

namespace {

// The data tables store these values as plain int columns, so each row casts them with int(...).
enum Generation { MainWindow, Dialog };

// Any generation other than MainWindow yields the dialog's buttons. With showFirstButton false
// only the second button is offered, and it moves to the middle of the cell.
TransferActionButtons buttonsOf(int generation, bool showFirstButton)
{
    return generation == MainWindow ? TransferActionButtons::mainWindowButtons(showFirstButton)
                                    : TransferActionButtons::dialogButtons(showFirstButton);
}

// A list of two top-level rows with five columns: a folder row holding one file, and a file
// row that (against the rules) holds a child too, so only the folder role can open a row.
std::unique_ptr<QStandardItemModel> folderAndFileRows()
{
    // Starts with no rows, so the folder row appended first gets row 0 and the file row gets row
    // 1, the numbers used by the click tests.
    auto model = std::make_unique<QStandardItemModel>(0, 5);
    for (const bool folder : {true, false}) {
        QList<QStandardItem *> row;
        for (int column = 0; column < 5; ++column) {
            // The first number in the text is the folder flag, not the row: the folder row at row
            // 0 reads "r1c0", "r1c1" and so on, the file row "r0c0".
            auto *cell = new QStandardItem(QStringLiteral("r%1c%2").arg(folder).arg(column));
            // The role is set on all five cells, so a lookup gives the same answer whichever
            // column was clicked.
            cell->setData(folder, ItemDataRole::FolderRowRole);
            row << cell;
        }
        // Children hang on the column 0 item, where a tree view looks for them. The child gets no
        // folder role. The model takes ownership of the items through appendRow.
        row.first()->appendRow(new QStandardItem(QStringLiteral("child")));
        model->appendRow(row);
    }
    return model;
}

} // namespace

// The cells of the transfer lists over a plain model that answers the lists' roles: the action
// buttons, clicks and context menus of the view, its column layout and what the cells paint.
class TestTransferDelegates : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this slot once before the others, and calls each _data slot ahead of the test of
    // the same name, which then runs once per row. The pairing depends on the names, so both must
    // be renamed together.
    void initTestCase();
    void buttonRects_data();
    void buttonRects();
    void buttonHits_data();
    void buttonHits();
    void clickTogglesFolderRowExceptColumn4_data();
    void clickTogglesFolderRowExceptColumn4();
    void contextMenuOnlyFromColumns0And1_data();
    void contextMenuOnlyFromColumns0And1();
    void headerLayout();
    void progressAndNameCellsPaintFromRoles();
    void progressFigureFitsItsBar_data();
    void progressFigureFitsItsBar();
    void installPerListType_data();
    void installPerListType();
};

void TestTransferDelegates::initTestCase()
{
    // Must come before the first test that builds delegates, models or values of the transfer
    // types.
    gAppRegisterTransferViewTypes();
}

void TestTransferDelegates::buttonRects_data()
{
    QTest::addColumn<int>("generation");
    QTest::addColumn<QRect>("cell");
    QTest::addColumn<QRect>("first");
    QTest::addColumn<QRect>("second");
    // Compared with the rectangle of a second object built without the first button, so the single
    // button's position is checked for the same cell as the pair.
    QTest::addColumn<QRect>("secondAlone"); // without the first button: centred

    // The main window's action column is 95 px: two 25 px squares with three equal gaps.
    QTest::newRow("25px, 95x40") << int(MainWindow) << QRect(400, 80, 95, 40) << QRect(415, 87, 25, 26)
                                 << QRect(455, 87, 25, 26) << QRect(435, 87, 25, 26);
    // Widths that do not divide evenly leave the remainder to the buttons.
    QTest::newRow("25px, 96x50") << int(MainWindow) << QRect(0, 0, 96, 50) << QRect(15, 12, 26, 26)
                                 << QRect(55, 12, 26, 26) << QRect(35, 12, 26, 26);
    // Worked through: the gap is (136 - 2 * 25) / 3 = 28, rounded down. The first button starts at
    // 10 + 28 = 38, the second at 10 + 28 + 25 + 28 = 91, and each is 136 - 81 - 28 = 27 wide.
    // Vertically the margin is (40 - 25) / 2 = 7, which leaves a height of 40 - 14 = 26. Alone,
    // the margin is (136 - 25) / 2 = 55, so x is 65 and the width 26.
    QTest::newRow("25px, 136x40") << int(MainWindow) << QRect(10, 40, 136, 40) << QRect(38, 47, 27, 26)
                                  << QRect(91, 47, 27, 26) << QRect(65, 47, 26, 26);
    // A tight cell: the gap shrinks to (60 - 50) / 3 = 3, so the buttons start at 3 and 31 and
    // still do not overlap.
    QTest::newRow("25px, 60x30") << int(MainWindow) << QRect(0, 30, 60, 30) << QRect(3, 32, 26, 26)
                                 << QRect(31, 32, 26, 26) << QRect(17, 32, 26, 26);
    // The dialog's action column is 136 px: 20 px buttons, 10 px further in.
    QTest::newRow("20px, 136x40") << int(Dialog) << QRect(400, 80, 136, 40) << QRect(442, 90, 20, 20)
                                  << QRect(474, 90, 20, 20) << QRect(458, 90, 20, 20);
    // The gap is (95 - 40) / 3 = 18. The first button moves 10 px right to 28, the second 10 px
    // left from 56 to 46, and the remainder makes both 21 wide.
    QTest::newRow("20px, 95x40") << int(Dialog) << QRect(0, 0, 95, 40) << QRect(28, 10, 21, 20)
                                 << QRect(46, 10, 21, 20) << QRect(37, 10, 21, 20);
    // Here the inward shift exceeds the gap of 6: the first button covers x 16 to 37 and the
    // second 22 to 43, so the two rectangles overlap. The expected values fix that result for
    // cells this narrow.
    QTest::newRow("20px, 60x30") << int(Dialog) << QRect(0, 0, 60, 30) << QRect(16, 5, 22, 20)
                                 << QRect(22, 5, 22, 20) << QRect(20, 5, 20, 20);
}

void TestTransferDelegates::buttonRects()
{
    QFETCH(int, generation);
    QFETCH(QRect, cell);
    QFETCH(QRect, first);
    QFETCH(QRect, second);
    QFETCH(QRect, secondAlone);
    const TransferActionButtons both = buttonsOf(generation, true);
    QCOMPARE(both.firstButtonRect(cell), first);
    QCOMPARE(both.secondButtonRect(cell), second);
    // Only the second button is compared here; no expectation is set for the first rectangle while
    // that button is hidden.
    QCOMPARE(buttonsOf(generation, false).secondButtonRect(cell), secondAlone);
}

void TestTransferDelegates::buttonHits_data()
{
    QTest::addColumn<int>("generation");
    QTest::addColumn<bool>("showFirstButton");
    QTest::addColumn<int>("eventType");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<TransferActionButtons::Hit>("hit");
    QTest::addColumn<int>("firstState");
    QTest::addColumn<int>("secondState");
    // True when the buttons must remember the cell's index after the event, false when their
    // pressed index must differ from it.
    QTest::addColumn<bool>("pressedIndexSet");

    const int press = QEvent::MouseButtonPress;
    const int release = QEvent::MouseButtonRelease;
    using H = TransferActionButtons;
    // Names the columns by parameter, so that a row with values in the wrong order is more likely
    // to fail to compile than to test something else.
    const auto row = [](const char *name, int generation, bool showFirstButton, int eventType, QPoint pos, H::Hit hit,
                        int firstState, int secondState, bool pressedIndexSet) {
        QTest::newRow(name) << generation << showFirstButton << eventType << pos << hit << firstState << secondState
                            << pressedIndexSet;
    };
    // Cells as in buttonRects: 25 px buttons at 415 and 455 (y 87) in a 95x40 cell at
    // (400, 80); 20 px buttons at 442 and 474 (y 90) in a 136x40 cell at (400, 80).
    const int v3 = MainWindow;
    // The buttons cover x 415 to 439 and 455 to 479, so 447 lies in the gap between them. Without
    // the first button the second covers 435 to 459, and the same x = 447 falls on it.
    const QPoint first3(420, 95), second3(470, 110), gap3(447, 95), centre3(447, 100);
    // With both buttons shown, the button under the pointer gets state 1 and the other 2. A press
    // changes the states and the index but reports no hit; only the release does.
    row("25px press on first: no click", v3, true, press, first3, H::None, 1, 2, true);
    row("25px release on first", v3, true, release, first3, H::First, 1, 2, true);
    row("25px press on second: no click", v3, true, press, second3, H::None, 2, 1, true);
    row("25px release on second", v3, true, release, second3, H::Second, 2, 1, true);
    // Missing both buttons puts both states at 2 and leaves the index unset, the same outcome as
    // for moves and double clicks below.
    row("25px release between", v3, true, release, gap3, H::None, 2, 2, false);
    // With the first button hidden, a hit on the centred one expects state 1 for both buttons,
    // unlike the pair, where the states differ.
    row("25px history, release centred", v3, false, release, centre3, H::Second, 1, 1, true);
    // x = 420 is left of the centred button, so no hit is reported, yet the first state becomes 1
    // and the index is kept. States and index therefore cannot stand in for the returned hit.
    row("25px history, release left", v3, false, release, first3, H::None, 1, 2, true);
    row("25px move over first", v3, true, QEvent::MouseMove, first3, H::None, 2, 2, false);
    row("25px double click on first", v3, true, QEvent::MouseButtonDblClick, first3, H::None, 2, 2, false);

    const int v2 = Dialog;
    // The dialog's buttons cover x 442 to 461 and 474 to 493, so 470 is in the gap. The centred
    // button covers 458 to 477, which includes 465.
    const QPoint first2(445, 95), second2(490, 105), gap2(470, 100), centre2(465, 100);
    row("20px press on first: no click", v2, true, press, first2, H::None, 1, 2, true);
    row("20px release on first", v2, true, release, first2, H::First, 1, 2, true);
    row("20px release on second", v2, true, release, second2, H::Second, 2, 1, true);
    row("20px release between", v2, true, release, gap2, H::None, 2, 2, false);
    row("20px history, release centred", v2, false, release, centre2, H::Second, 1, 1, true);
}

void TestTransferDelegates::buttonHits()
{
    QFETCH(int, generation);
    QFETCH(bool, showFirstButton);
    QFETCH(int, eventType);
    QFETCH(QPoint, pos);
    QFETCH(TransferActionButtons::Hit, hit);
    QFETCH(int, firstState);
    QFETCH(int, secondState);
    QFETCH(bool, pressedIndexSet);

    QStandardItemModel model(1, 5);
    const QModelIndex index = model.index(0, 4);
    // The cell has the width of the generation's own action column, matching the geometry behind
    // the points in the data table.
    const QRect cell(400, 80, generation == MainWindow ? 95 : 136, 40);
    // A Qt mouse event lists the buttons still held: the left one during its press, no longer at
    // its release.
    const Qt::MouseButtons held = eventType == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent event(QEvent::Type(eventType), pos, Qt::LeftButton, held, Qt::NoModifier);

    // Fresh buttons for every row, so the states and the index checked below come from this single
    // event.
    TransferActionButtons buttons = buttonsOf(generation, showFirstButton);
    QCOMPARE(buttons.handle(&event, cell, index), hit);
    QCOMPARE(buttons.firstButtonState(), firstState);
    QCOMPARE(buttons.secondButtonState(), secondState);
    QCOMPARE(buttons.pressedIndex() == index, pressedIndexSet);

    // The main window's delegate turns the hit into its signal and keeps every event from the view.
    if (generation == MainWindow) {
        // The delegate has its own button state and learns the cell only from option.rect, so the
        // same event is replayed against the same rectangle.
        FileTransferTableActionGroupDelegateV3 delegate(showFirstButton);
        QSignalSpy first(&delegate, &FileTransferTableActionGroupDelegateV3::firstClicked);
        QSignalSpy second(&delegate, &FileTransferTableActionGroupDelegateV3::secondClicked);
        QStyleOptionViewItem option;
        option.rect = cell;
        QVERIFY(delegate.editorEvent(&event, &model, option, index));
        QCOMPARE(first.count(), hit == TransferActionButtons::First ? 1 : 0);
        QCOMPARE(second.count(), hit == TransferActionButtons::Second ? 1 : 0);
        // Reading the first recorded signal is valid only when one was emitted, so the rows
        // without a hit skip it.
        if (hit != TransferActionButtons::None) {
            const QSignalSpy &clicked = hit == TransferActionButtons::First ? first : second;
            QCOMPARE(clicked.first().first().value<QModelIndex>(), index);
        }
    }
}

void TestTransferDelegates::clickTogglesFolderRowExceptColumn4_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("toggles");
    for (int column = 0; column < 4; ++column)
        QTest::addRow("folder row, column %d", column) << 0 << column << true;
    QTest::newRow("folder row, action column") << 0 << 4 << false;
    QTest::newRow("file row, name") << 1 << 1 << false;
    QTest::newRow("file row, progress") << 1 << 2 << false;
}

void TestTransferDelegates::clickTogglesFolderRowExceptColumn4()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(bool, toggles);
    const auto model = folderAndFileRows();
    FileTransferTreeViewV3 view;
    // Standard items are editable by default; with the edit triggers off, the clicks below cannot
    // open an editor over the cell.
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.setModel(model.get());
    view.resize(600, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // A tree view keeps the expanded state on the row's column 0 index, so that index is asked
    // about whichever column is clicked.
    const QModelIndex rowStart = model->index(row, 0);
    // visualRect gives viewport coordinates, which is why the clicks go to the viewport and not to
    // the view. The first click may open row 0, but its child appears below it, so the point still
    // hits the same cell the second time.
    const QPoint at = view.visualRect(model->index(row, column)).center();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(view.isExpanded(rowStart), toggles);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // The second click closes a row that the first one opened; a row that does not toggle is
    // closed both times.
    QCOMPARE(view.isExpanded(rowStart), false);
}

void TestTransferDelegates::contextMenuOnlyFromColumns0And1_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("announced");
    for (int column = 0; column < 5; ++column)
        QTest::addRow("column %d", column) << column << (column < 2);
}

void TestTransferDelegates::contextMenuOnlyFromColumns0And1()
{
    QFETCH(int, column);
    QFETCH(bool, announced);
    const auto model = folderAndFileRows();
    FileTransferTreeViewV3 view;
    view.setModel(model.get());
    view.resize(600, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Created before the event is sent, since a spy records only what is emitted after its
    // construction.
    QSignalSpy spy(&view, &FileTransferTreeViewV3::showContextMenu);

    // A right click on the second row (below the header, which stays shown here).
    const QModelIndex index = model->index(1, column);
    const QPoint at = view.visualRect(index).center();
    const QPoint globalAt = view.viewport()->mapToGlobal(at);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, globalAt);
    // sendEvent delivers the event before it returns, so the count can be compared at once without
    // waiting.
    QApplication::sendEvent(view.viewport(), &event);
    QCOMPARE(spy.count(), announced ? 1 : 0);
    if (announced) {
        QCOMPARE(spy.first().at(0).value<QModelIndex>(), index);
        // The signal carries the global position, not the viewport one.
        QCOMPARE(spy.first().at(1).toPoint(), globalAt);
    }

    // Below the last row there is nothing to announce.
    const QPoint below(view.visualRect(index).center().x(), view.viewport()->height() - 5);
    QContextMenuEvent empty(QContextMenuEvent::Mouse, below, view.viewport()->mapToGlobal(below));
    QApplication::sendEvent(view.viewport(), &empty);
    QCOMPARE(spy.count(), announced ? 1 : 0);
}

void TestTransferDelegates::headerLayout()
{
    QStandardItemModel model(2, 5);
    FileTransferTreeViewV3 view;
    view.setModel(&model);
    view.resize(600, 300);
    // Called after setModel, because the header has its five sections only once the model provides
    // the columns.
    view.initHeaderSections();
    const QHeaderView *header = view.header();
    // The widths add up to 600. The name column takes what the four fixed ones leave: 600 - (60 +
    // 200 + 120 + 95) = 125.
    const QList<int> at600{60, 125, 200, 120, 95};
    for (int section = 0; section < 5; ++section)
        QCOMPARE(header->sectionSize(section), at600.at(section));
    QCOMPARE(header->sectionResizeMode(1), QHeaderView::Fixed);
    QVERIFY(!header->sectionsMovable());
    QVERIFY(!header->sectionsClickable());

    // A resize lays the columns out again; only the name column follows the width.
    view.setFrameShape(QFrame::NoFrame);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.resize(800, 300);
    // 800 - 475 = 325. Without a frame the viewport is as wide as the view, so the columns fill it
    // exactly. The check retries because the new layout may arrive through the event loop.
    QTRY_COMPARE(header->sectionSize(1), 325);
    QCOMPARE(header->sectionSize(2), 200);
    QCOMPARE(header->length(), 800);

    // Fifty rows do not fit in 300 px but do in 3000 px, so the scroll range must first be above 0
    // and, after the resize, shrink back to 0.
    QStandardItemModel tall(50, 5);
    view.setModel(&tall);
    QTRY_VERIFY(view.verticalScrollBar()->maximum() > 0);
    view.resize(800, 3000);
    QTRY_COMPARE(view.verticalScrollBar()->maximum(), 0);
}

void TestTransferDelegates::progressAndNameCellsPaintFromRoles()
{
    QStandardItemModel model(2, 5);
    // Row 0: a failed upload at half way; row 1: a running one.
    for (int row = 0; row < 2; ++row) {
        const QModelIndex progress = model.index(row, 2);
        model.setData(progress, 50, ItemDataRole::ProgressRole);
        const int state = row == 0 ? FileTransferTask::Failed : FileTransferTask::Running;
        model.setData(progress, state, ItemDataRole::TaskStateRole);
        // Both rows carry the error text, so only the task state can account for the different bar
        // colours below.
        model.setData(progress, QStringLiteral("网络连接失败"), ItemDataRole::ErrorTextRole);
    }
    const QColor failBackground(QStringLiteral("#9abacd"));
    // Paints one cell at the image's origin, so that pixel positions are cell positions. The
    // default option has no selected or hovered state, and whatever the delegate leaves unpainted
    // stays white.
    const auto paintCell = [](QStyledItemDelegate &delegate, const QModelIndex &index) {
        QImage image(200, 40, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        delegate.paint(&painter, option, index);
        return image;
    };

    // The bar of a failed task is grey-blue where it is not yet filled (right of half way),
    // a running task's is white there; the history shows no bar at all.
    FileTransferTableProgressBarDelegateV3 running(true);
    // x = 150 is at three quarters of the 200 px width, well beyond the 50 percent filled, and y =
    // 20 is the middle of the cell.
    QCOMPARE(paintCell(running, model.index(0, 2)).pixelColor(150, 20), failBackground);
    QCOMPARE(paintCell(running, model.index(1, 2)).pixelColor(150, 20), QColor(Qt::white));
    FileTransferTableProgressBarDelegateV3 history(false);
    // Uses the failed row again: the failure colour must be missing because the bar is switched
    // off, not because the state differs.
    QCOMPARE(paintCell(history, model.index(0, 2)).pixelColor(150, 20), QColor(Qt::white));

    // A name whose local item is gone is written in red; the others are not.
    const auto redPixels = [](const QImage &image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += c.red() > 150 && c.green() < 100 && c.blue() < 100;
            }
        return count;
    };
    FileTransferFileNameDelegateV3 names;
    for (int row = 0; row < 2; ++row) {
        const QModelIndex name = model.index(row, 1);
        // setData writes the edit role by default, which a standard item stores together with the
        // display role. The empty icon makes this a top-level name.
        model.setData(name, QVariant::fromValue(tag_TransferName{QStringLiteral("report.pdf"), QStringLiteral("1KB"), {}}));
        model.setData(name, row == 0, ItemDataRole::MissingItemRole);
    }
    QVERIFY(redPixels(paintCell(names, model.index(0, 1))) > 0);
    QCOMPARE(redPixels(paintCell(names, model.index(1, 1))), 0);

    // A file under a folder row brings its icon: drawn in the left 33 px, 9 px in from the
    // top and bottom (the name moves right of it); a top-level file has none there.
    QPixmap icon(16, 16);
    icon.fill(Qt::blue);
    // Replaces the name of row 1 only; row 0 keeps its empty icon for the comparison at the end.
    model.setData(model.index(1, 1), QVariant::fromValue(tag_TransferName{QStringLiteral("a.txt"), QString(), icon}));
    const QImage withIcon = paintCell(names, model.index(1, 1));
    // In the 40 px high cell the icon area runs from y = 9 to y = 30. The point (16, 20) is inside
    // it, (16, 5) is above it, and (34, 20) is just right of the 33 px strip.
    QCOMPARE(withIcon.pixelColor(16, 20), QColor(Qt::blue));
    QCOMPARE(withIcon.pixelColor(16, 5), QColor(Qt::white));
    QCOMPARE(withIcon.pixelColor(34, 20), QColor(Qt::white));
    QCOMPARE(paintCell(names, model.index(0, 1)).pixelColor(16, 20), QColor(Qt::white));
}

void TestTransferDelegates::installPerListType_data()
{
    QTest::addColumn<int>("listType");
    QTest::newRow("uploads") << int(UploadList);
    QTest::newRow("downloads") << int(DownloadList);
    QTest::newRow("history") << int(HistoryList);
}

void TestTransferDelegates::installPerListType()
{
    QFETCH(int, listType);
    const bool history = listType == HistoryList;
    FileTransferTreeViewV3 view;
    QObject owner;
    FileTransferTreeModelV3 model(listType);
    // The view does not take ownership of column delegates, so the parents checked below decide
    // how long each one lives: the view for the name column, the separate owner for progress and
    // actions.
    installTransferDelegatesV3(&view, listType, &model, &owner);

    QCOMPARE(view.model(), &model);
    QVERIFY(qobject_cast<FileTransferFileNameDelegateV3 *>(view.itemDelegateForColumn(1)));
    QCOMPARE(view.itemDelegateForColumn(1)->parent(), &view);
    auto *progress = qobject_cast<FileTransferTableProgressBarDelegateV3 *>(view.itemDelegateForColumn(2));
    QVERIFY(progress);
    QCOMPARE(progress->parent(), &owner);
    QCOMPARE(progress->showProgress(), !history);
    // Only the history has the date delegate on column 3. For the other lists the cast gives null,
    // whether that column has no delegate of its own or one of another type.
    QCOMPARE(qobject_cast<FileTransferTableDatetimeDelegateV3 *>(view.itemDelegateForColumn(3)) != nullptr, history);
    auto *actions = qobject_cast<FileTransferTableActionGroupDelegateV3 *>(view.itemDelegateForColumn(4));
    QVERIFY(actions);
    QCOMPARE(actions->parent(), &owner);
    // The history shows the second button alone, as in the rows of buttonHits with showFirstButton
    // false.
    QCOMPARE(actions->buttons().showFirstButton(), !history);
    // The buttons reach the model's actions (disconnecting reports an existing connection).
    QVERIFY(QObject::disconnect(actions, &FileTransferTableActionGroupDelegateV3::firstClicked, &model,
                                &FileTransferTreeModelV3::firstClicked));
    QVERIFY(QObject::disconnect(actions, &FileTransferTableActionGroupDelegateV3::secondClicked, &model,
                                &FileTransferTreeModelV3::secondClicked));
}

void TestTransferDelegates::progressFigureFitsItsBar_data()
{
    QTest::addColumn<int>("fontPixels");
    QTest::addColumn<int>("barHeight");
    QTest::newRow("12 px font, the lists' bar") << 12 << 12;
    QTest::newRow("16 px font, the lists' bar") << 16 << 12;
    QTest::newRow("24 px font, a 20 px bar") << 24 << 20;
}

// The percent figure stays whole inside the bar whatever the application's font: no glyph
// is cut at the bar's border.
void TestTransferDelegates::progressFigureFitsItsBar()
{
    QFETCH(int, fontPixels);
    QFETCH(int, barHeight);
    // The font is set for the whole application, as the render function is given no font of its
    // own. The old one is kept so that later tests are not affected.
    const QFont before = QApplication::font();
    QFont font = before;
    font.setPixelSize(fontPixels);
    QApplication::setFont(font);
    // A failing QVERIFY returns from the function at once, so the font is restored by a guard and
    // not by a last statement.
    const auto restore = qScopeGuard([&] { QApplication::setFont(before); });

    const QRect bar(0, 0, 200, barHeight);
    QImage image(bar.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The inner block destroys the painter, which ends the painting before the image is read.
        QPainter painter(&image);
        gAppRenderProgressBar(&painter, bar, 0, gAppProgressBarSheet());
    }
    // Rows of the figure's dark pixels, inside the border (the border is blue, lighter).
    QSet<int> inkRows;
    // Skips the outermost row and column on each side, where the border is. For a 12 px bar this
    // scans rows 1 to 10.
    for (int y = 1; y < bar.height() - 1; ++y) {
        for (int x = 1; x < bar.width() - 1; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The brightest channel must be below 160, so a pixel counts only if all three are
            // dark. A blue border pixel has a bright blue channel and is left out.
            if (qMax(pixel.red(), qMax(pixel.green(), pixel.blue())) < 160)
                inkRows.insert(y);
        }
    }
    // Without this check a bar with no figure at all would pass the next one. It also keeps the
    // minimum and maximum in the message from being read from an empty set.
    QVERIFY(!inkRows.isEmpty());
    // A cut glyph runs up to the edge of the bar's inside.
    QVERIFY2(!inkRows.contains(1) && !inkRows.contains(bar.height() - 2),
             qPrintable(QStringLiteral("ink rows %1..%2")
                            .arg(*std::min_element(inkRows.cbegin(), inkRows.cend()))
                            .arg(*std::max_element(inkRows.cbegin(), inkRows.cend()))));
}

// Provides main and the application object that the widgets, pixmaps and fonts above need. The moc
// include after it is required because the Q_OBJECT class is defined in a source file, not in a
// header.
QTEST_MAIN(TestTransferDelegates)
#include "tst_transferdelegates.moc"
