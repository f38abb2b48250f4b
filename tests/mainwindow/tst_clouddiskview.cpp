/*
 * Exercises the cloud disk list view, its icon and detail delegates, a navigation button and a
 * calendar through their public results: emitted signals, computed rectangles and rendered pixels.
 * The view tests feed a model into a real view, change the selection or the rows, and read the
 * outcome from signal spies. The delegate tests call paint() on an offscreen image with a
 * hand-built style option, so no view is involved. Tests ending in _data supply the table rows for
 * the test of the same name, which runs once per row. Apart from the font setup done once at the
 * start, each test builds its own model and widgets, so their order does not matter.
 */
#include "CloudDiskButton.h"
#include "CloudDiskFileDetailDelegate.h"
#include "CloudDiskItemDelegate.h"
#include "CloudDiskView.h"
#include "DemoListing.h"
#include "FrameLook.h"
#include "ItemDataRoles.h"
#include "VekCalendarWidget.h"

#include <QAbstractListModel>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTextDocument>
#include <QToolTip>
#include <QtTest>


namespace {

// Counts the rows the view asks sizes for that are no rows of the model.
class SizeProbe : public CloudDiskItemDelegate
{
public:
    // Counts and then still forwards to the base, so the view gets the same sizes as with the
    // plain delegate and the probe does not change its layout.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (!index.isValid())
            ++invalidRows;
        return CloudDiskItemDelegate::sizeHint(option, index);
    }
    // Mutable because sizeHint() is const. It is not reset, so a later check also covers all
    // earlier layout passes.
    mutable int invalidRows = 0;
};

// Rows named by their ids, replaced whole as a listing replaces them.
class ListingModel : public QAbstractListModel
{
public:
    // A valid parent gives 0 rows, which keeps the model a flat list: no row has children.
    int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : _ids.size(); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return QVariant();
        // The id doubles as the visible text, so a test can read back through CloudItemId which
        // row an index stands for after the rows have moved.
        if (role == Qt::DisplayRole || role == ItemDataRole::CloudItemId)
            return _ids.at(index.row());
        return QVariant();
    }
    // A full reset makes Qt's selection model drop its selection and current index. Whatever is
    // still selected after this call must therefore have been put back by the view, not merely
    // left alone.
    void relist(const QStringList &ids)
    {
        beginResetModel();
        _ids = ids;
        endResetModel();
    }

private:
    QStringList _ids;
};

// Builds ids counted from 0: ("r", 200) gives r0 to r199, so an id's number equals its row until
// something is inserted above it.
QStringList numberedIds(const QString &prefix, int count)
{
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids << prefix + QString::number(i);
    return ids;
}

} // namespace

class TestCloudDiskView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void selectionBecomesRecords();
    void emptySelectionEmitsEmptyList();
    void relistingKeepsThePlace_data();
    void relistingKeepsThePlace();
    void contextMenuAndF2();
    void toolTipsShowNamesLiterally();
    void thumbnailRangeWithoutFileRows();

    void iconCellPicture_data();
    void iconCellPicture();
    void iconCellPaintsAndReportsTheSelectedCell();
    void iconCellWithoutPicture();
    void detailRowParts_data();
    void detailRowParts();
    void detailRowPaintsSizeOnlyForFiles();

    void navigationButtonFollowsItsCheckedState();
    void calendarShowsEveryWeek();
};

void TestCloudDiskView::initTestCase()
{
    // Qt Test runs this slot once before the first test, so the call has taken effect before any
    // test measures or paints text.
    gAppInstallFonts();
}

// Checks the records the view derives from selected rows. Row 0 of the demo listing is the folder
// f1 and row 4 the file d1, which lets one signal show both kinds side by side.
void TestCloudDiskView::selectionBecomesRecords()
{
    QStandardItemModel model;
    fillDemoListing(model);
    CloudDiskView view;
    view.setModel(&model);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    QSignalSpy selected(&view, &CloudDiskView::selectedFileItem);

    // The folder id is set before selecting because the record's folderId is expected to reflect
    // it at the moment the signal is emitted. "-1" must come out as an empty folderId.
    view._currentFolderId = QStringLiteral("-1");
    view.selectionModel()->select(model.index(0, 0), QItemSelectionModel::Select);
    view.selectionModel()->select(model.index(4, 0), QItemSelectionModel::Select);
    // Each select() call emits once and carries the whole selection, not just the change: the
    // second signal holds both rows, with the folder first.
    QCOMPARE(selected.size(), 2);
    const auto items = selected.last().at(0).value<QList<tag_SELECTEDITEM>>();
    QCOMPARE(items.size(), 2);
    const tag_SELECTEDITEM folder = items.at(0);
    const tag_SELECTEDITEM file = items.at(1);
    QCOMPARE(folder.id, QStringLiteral("f1"));
    QVERIFY(folder.isDir);
    QCOMPARE(folder.version, 0u);
    QVERIFY(folder.checksum.isEmpty());
    QVERIFY(folder.folderId.isEmpty()); // the root of a disk is no parent id
    QCOMPARE(file.id, QStringLiteral("d1"));
    QVERIFY(!file.isDir);
    QCOMPARE(file.name, QStringLiteral("年度报告.docx")); // without the two leading spaces
    QCOMPARE(file.checksum, QStringLiteral("9e107d9d372bb6826bd81d3542a419d6"));
    QCOMPARE(file.size, qint64(53248));
    QCOMPARE(file.version, 3u);
    QCOMPARE(file.row, 4);
    QCOMPARE(file.permissions.size(), 1);
    QVERIFY(!file.thumbnail.isNull());
    for (const tag_SELECTEDITEM &item : items) {
        QVERIFY(item.circleId.isEmpty());
        QVERIFY(item.localDir.isEmpty());
        QVERIFY(item.sharerId.isEmpty() && item.sharerName.isEmpty());
    }

    // With an ordinary folder id the same field carries that id unchanged. ClearAndSelect leaves
    // row 2 as the only selected row, so item 0 is unambiguous.
    view._currentFolderId = QStringLiteral("folder-7");
    view.selectionModel()->select(model.index(2, 0), QItemSelectionModel::ClearAndSelect);
    QCOMPARE(selected.last().at(0).value<QList<tag_SELECTEDITEM>>().at(0).folderId, QStringLiteral("folder-7"));
}

void TestCloudDiskView::emptySelectionEmitsEmptyList()
{
    QStandardItemModel model;
    fillDemoListing(model);
    CloudDiskView view;
    view.setModel(&model);
    view.selectionModel()->select(model.index(1, 0), QItemSelectionModel::Select);
    // The spy is attached after the row was selected, so the single signal counted below can only
    // come from clearSelection().
    QSignalSpy selected(&view, &CloudDiskView::selectedFileItem);
    view.clearSelection();
    QCOMPARE(selected.size(), 1);
    QVERIFY(selected.at(0).at(0).value<QList<tag_SELECTEDITEM>>().isEmpty());
}

void TestCloudDiskView::relistingKeepsThePlace_data()
{
    QTest::addColumn<QStringList>("next");   // the rows listed again
    QTest::addColumn<bool>("emptiedFirst");  // another folder: the list is emptied before
    QTest::addColumn<QString>("kept");       // the id still selected and current; empty: none
    QTest::newRow("the same rows") << numberedIds("r", 200) << false << "r150";
    // The inserted row moves r150 from row 150 to row 151, so this case passes only if the place
    // is restored by id and not by row number.
    QTest::newRow("a row more above it") << (QStringList{"new"} + numberedIds("r", 200)) << false << "r150";
    // The new list ends at r149, so the selected r150 has nothing to return to and the selection
    // must end up empty.
    QTest::newRow("it is gone") << numberedIds("r", 150) << false << "";
    // The final rows equal the first ones, r150 included, yet nothing may be selected: emptying
    // the list in between means the place is forgotten.
    QTest::newRow("another folder") << numberedIds("r", 200) << true << "";
}

// The rows of the folder shown listed again (after uploads end, say) keep the user's place: the
// items selected, the current one and the scroll position.
void TestCloudDiskView::relistingKeepsThePlace()
{
    QFETCH(QStringList, next);
    QFETCH(bool, emptiedFirst);
    QFETCH(QString, kept);
    ListingModel model;
    model.relist(numberedIds("r", 200));
    CloudDiskView view;
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A small view makes the 200 rows overflow, so there is a scroll position to keep. The check
    // that scrolled is above 0 guards against the test passing without any scrolling.
    view.resize(200, 150);
    view.setModel(&model);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QModelIndex chosen = model.index(150, 0);
    view.selectionModel()->setCurrentIndex(chosen, QItemSelectionModel::ClearAndSelect);
    view.scrollTo(chosen);
    const int scrolled = view.verticalScrollBar()->value();
    QVERIFY(scrolled > 0);
    // Attached after the initial selection, so for the kept cases the signals seen come from
    // relisting alone.
    QSignalSpy selected(&view, &CloudDiskView::selectedFileItem);

    if (emptiedFirst) {
        view.clearSelection();
        model.relist({});
    }
    model.relist(next);

    // No event loop runs between relist() and these checks, so the selection, current index and
    // scroll position must already be right when the reset returns.
    const QModelIndexList now = view.selectionModel()->selectedIndexes();
    if (kept.isEmpty()) {
        QVERIFY(now.isEmpty());
        // An invalid index yields an invalid QVariant, whose string is empty, so this holds when
        // there is no current item at all.
        QCOMPARE(view.currentIndex().data(ItemDataRole::CloudItemId).toString(), QString());
    } else {
        QCOMPARE(now.size(), 1);
        QCOMPARE(now.first().data(ItemDataRole::CloudItemId).toString(), kept);
        QCOMPARE(view.currentIndex().data(ItemDataRole::CloudItemId).toString(), kept);
        // The commands hear of it as of any selection.
        QVERIFY(!selected.isEmpty());
        QCOMPARE(selected.last().at(0).value<QList<tag_SELECTEDITEM>>().first().id, kept);
    }
    // A shorter list can have a smaller scroll maximum than the old position, so the expected
    // value is capped: with r0 to r149 the view may only stay as far down as the new end. After
    // the list was emptied the view starts at the top.
    QCOMPARE(view.verticalScrollBar()->value(), emptiedFirst ? 0 : qMin(scrolled, view.verticalScrollBar()->maximum()));
}

void TestCloudDiskView::contextMenuAndF2()
{
    CloudDiskView view;
    QSignalSpy menu(&view, &CloudDiskView::showContextMenu);
    QSignalSpy rename(&view, &CloudDiskView::renameFileByF2);
    // Local and global positions differ on purpose: the signal must carry the global point (103,
    // 204), not the local (3, 4). F3 is the counter-example showing that not every function key
    // requests a rename.
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(3, 4), QPoint(103, 204));
    QApplication::sendEvent(&view, &request);
    QTest::keyClick(&view, Qt::Key_F2);
    QTest::keyClick(&view, Qt::Key_F3);
    QCOMPARE(menu.size(), 1);
    QCOMPARE(menu.at(0).at(0).toPoint(), QPoint(103, 204));
    QCOMPARE(rename.size(), 1);
}

void TestCloudDiskView::toolTipsShowNamesLiterally()
{
    QStandardItemModel model;
    fillDemoListing(model);
    CloudDiskView view;
    view.setModel(&model);
    view.resize(300, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The help event needs a point that lies on the row, hence the shown and exposed view:
    // visualRect() is taken from its finished layout.
    const QRect boldRow = view.visualRect(model.index(1, 0)); // a folder named "<b>粗体</b>"
    QHelpEvent help(QEvent::ToolTip, boldRow.center(), view.viewport()->mapToGlobal(boldRow.center()));
    QApplication::sendEvent(view.viewport(), &help);
    QTRY_VERIFY(QToolTip::isVisible());
    // The tooltip text is parsed as HTML, as a rich-text tooltip would be. An escaped name comes
    // back with its tags as characters, while an unescaped one would lose them and leave only the
    // two letters of the name.
    QTextDocument shown;
    shown.setHtml(QToolTip::text());
    QCOMPARE(shown.toPlainText().trimmed(), QStringLiteral("名称：<b>粗体</b>"));
    // QToolTip is shared by the whole application, so it is hidden here to leave none showing for
    // the tests that follow.
    QToolTip::hideText();
}

void TestCloudDiskView::thumbnailRangeWithoutFileRows()
{
    // Only folders: a repaint "from the first file row to the last" is an empty range.
    QStandardItemModel model;
    model.appendRow(new QStandardItem(QStringLiteral("文件夹")));
    CloudDiskView view;
    view.setModel(&model);
    view.setViewMode(QListView::IconMode); // its layout indexes its items by the range's rows
    // A view does not take ownership of its delegate, so the probe can live on the stack.
    SizeProbe probe;
    view.setItemDelegate(&probe);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The model has only row 0, so index(1, 0) is invalid and the range runs backwards from an
    // invalid index to row 0. The view must not ask the delegate for the size of such a row.
    emit model.dataChanged(model.index(1, 0), model.index(0, 0));
    QCOMPARE(probe.invalidRows, 0);
    emit model.dataChanged(model.index(0, 0), model.index(0, 0)); // a real row still repaints
    QCOMPARE(probe.invalidRows, 0);
}

// Table for the picture placement. Expected rectangles are written as margins inside the cell, and
// the lower margin includes the 20 pixel name band of an 80 pixel cell. For example, 20x20 has
// margins of 30 left and right and 20 above the band, giving a 20x20 rectangle at (30, 20).
void TestCloudDiskView::iconCellPicture_data()
{
    QTest::addColumn<int>("itemSize");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QRect>("expected");
    const QRect cell(0, 0, 80, 80);
    // Small pictures keep their size, centred above the name band.
    QTest::newRow("59x59 in 80") << 80 << QSize(59, 59) << cell.adjusted(10, 0, -10, -20);
    QTest::newRow("20x20 in 80") << 80 << QSize(20, 20) << cell.adjusted(30, 20, -30, -40);
    // From the band's edge on, pictures are fitted into the cell.
    QTest::newRow("60x40 in 80") << 80 << QSize(60, 40) << cell.adjusted(7, 8, -7, -26);
    // Larger than the cell: fitted to 0.9 of the cell in width, then to that less the band
    // in height, the offsets truncated.
    QTest::newRow("400x300 in 80") << 80 << QSize(400, 300) << cell.adjusted(2, 2, -2, -20);
    QTest::newRow("160x240 in 80") << 80 << QSize(160, 240) << cell.adjusted(20, 2, -20, -20);
    // The margins grow with the cell: here the result is 204x170 at (8, 16), where the same
    // picture in an 80 pixel cell gets 76x58 at (2, 2).
    QTest::newRow("400x300 in 220") << 220 << QSize(400, 300) << QRect(0, 0, 220, 220).adjusted(8, 16, -8, -34);
}

void TestCloudDiskView::iconCellPicture()
{
    QFETCH(int, itemSize);
    QFETCH(QSize, picture);
    QFETCH(QRect, expected);
    QCOMPARE(CloudDiskItemDelegate::pictureRect(QRect(0, 0, itemSize, itemSize), itemSize, picture), expected);
    // The same offsets apply wherever the cell is.
    QCOMPARE(CloudDiskItemDelegate::pictureRect(QRect(83, 166, itemSize, itemSize), itemSize, picture),
             expected.translated(83, 166));
}

// Paints one cell twice, first plain and then selected, to check the picture's place, the
// selection colours and that selectedFilePos is emitted only for the selected paint.
void TestCloudDiskView::iconCellPaintsAndReportsTheSelectedCell()
{
    QStandardItemModel model;
    fillDemoListing(model);
    CloudDiskItemDelegate delegate;
    delegate.setItemSize(120);
    QCOMPARE(delegate.sizeHint(QStyleOptionViewItem(), model.index(0, 0)), QSize(120, 120));
    QSignalSpy selectedPos(&delegate, &CloudDiskItemDelegate::selectedFilePos);

    QImage canvas(120, 120, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 120, 120);
    // Without State_Selected the paint must not emit and must leave the corner of the cell white.
    option.state = QStyle::State_Enabled;
    option.fontMetrics = QFontMetrics(QApplication::font());
    delegate.paint(&painter, option, model.index(2, 0)); // the sunset photo
    QCOMPARE(selectedPos.size(), 0);
    // The probe pixel lies 3 pixels inside the rectangle from pictureRect(), which ties what
    // paint() draws to the geometry tested separately above.
    const QRect picture = CloudDiskItemDelegate::pictureRect(option.rect, 120, QSize(400, 300));
    QCOMPARE(canvas.pixelColor(picture.left() + 3, picture.top() + 3), QColor(110, 170, 230));
    QCOMPARE(canvas.pixelColor(1, 1), QColor(Qt::white));

    option.state |= QStyle::State_Selected;
    delegate.paint(&painter, option, model.index(2, 0));
    painter.end();
    QCOMPARE(selectedPos.size(), 1);
    QCOMPARE(selectedPos.at(0).at(1).toRect(), option.rect);
    // The canvas still holds the first paint, so the corner colour shows that the selected
    // background is drawn over it. Pixel (0, 60) sits halfway down the left edge and shows the
    // border, which has a different colour.
    QCOMPARE(canvas.pixelColor(1, 1), QColor(QStringLiteral("#f1f6fc")));
    QCOMPARE(canvas.pixelColor(0, 60), QColor(QStringLiteral("#8fc0dd")));
}

void TestCloudDiskView::iconCellWithoutPicture()
{
    QStandardItemModel model;
    model.appendRow(new QStandardItem(QStringLiteral("  无图标.bin")));
    CloudDiskItemDelegate delegate;
    QImage canvas(80, 80, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 80, 80);
    option.fontMetrics = QFontMetrics(QApplication::font());
    delegate.paint(&painter, option, model.index(0, 0));
    painter.end();
    // No picture, yet the name is drawn in the band.
    int inked = 0;
    for (int x = 0; x < 80; ++x) {
        for (int y = 60; y < 80; ++y)
            inked += canvas.pixelColor(x, y).lightness() < 128;
    }
    QVERIFY(inked > 10);
}

// In the share list files and folders share one indent of 33. Outside it they differ, 23 against
// 32, so all four combinations are listed.
void TestCloudDiskView::detailRowParts_data()
{
    QTest::addColumn<bool>("isFolder");
    QTest::addColumn<bool>("shareListMode");
    QTest::addColumn<int>("nameIndent");
    QTest::newRow("file") << false << false << 23;
    QTest::newRow("folder") << true << false << 32;
    QTest::newRow("file in the share list") << false << true << 33;
    QTest::newRow("folder in the share list") << true << true << 33;
}

void TestCloudDiskView::detailRowParts()
{
    QFETCH(bool, isFolder);
    QFETCH(bool, shareListMode);
    QFETCH(int, nameIndent);
    QCOMPARE(CloudDiskFileDetailDelegate::nameIndent(22, isFolder, shareListMode), nameIndent);
    // The row starts at y 44 rather than 0, so the expected top of 46 shows a 2 pixel offset added
    // to the row's own position.
    QCOMPARE(CloudDiskFileDetailDelegate::iconRect(QRect(0, 44, 600, 22), 22), QRect(5, 46, 19, 17));
    QCOMPARE(CloudDiskFileDetailDelegate::nameWidth(600, 22), 358); // 0.67 x 600 - 44
    // The size column starts at 0.67 x 600 = 402 and the time column at 0.8 x 600 = 480, which
    // leaves 78 pixels for the size text.
    QCOMPARE(CloudDiskFileDetailDelegate::sizeIndent(600), 402);
    QCOMPARE(CloudDiskFileDetailDelegate::timeIndent(600), 480);
    QCOMPARE(CloudDiskFileDetailDelegate::sizeIndent(333), 223); // truncated, not rounded
}

void TestCloudDiskView::detailRowPaintsSizeOnlyForFiles()
{
    QStandardItemModel model;
    fillDemoListing(model);
    CloudDiskFileDetailDelegate delegate;
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 600, 22);
    option.fontMetrics = QFontMetrics(QApplication::font());
    QCOMPARE(delegate.sizeHint(option, model.index(0, 0)), QSize(600, 22));

    // Paints one row on a fresh white canvas and counts the dark pixels between the start of the
    // size column and the start of the time column, for width 600 the x values 402 to 479.
    auto inkInSizeColumn = [&](int row) {
        QImage canvas(600, 22, QImage::Format_ARGB32);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        delegate.paint(&painter, option, model.index(row, 0));
        painter.end();
        int inked = 0;
        for (int x = CloudDiskFileDetailDelegate::sizeIndent(600); x < CloudDiskFileDetailDelegate::timeIndent(600); ++x) {
            for (int y = 0; y < 22; ++y)
                inked += canvas.pixelColor(x, y).lightness() < 128;
        }
        return inked;
    };
    // Exactly 0 is demanded for the folder, so neither a size nor any overflow from the name or
    // time text may reach this column.
    QCOMPARE(inkInSizeColumn(0), 0); // a folder
    QVERIFY(inkInSizeColumn(4) > 10);
}

void TestCloudDiskView::navigationButtonFollowsItsCheckedState()
{
    CloudDiskButton button;
    button.setCheckable(true);
    button.setText(QStringLiteral("我的云盘"));
    button.setPixmaps(QStringLiteral(":/images/clouddisk/cloud_myclouddisk.png"),
                      QStringLiteral(":/images/clouddisk/cloud_myclouddisk_select.png"));
    button.resize(150, 32);
    // Renders the button into an image without showing it, so both states can be compared pixel by
    // pixel.
    auto render = [&] {
        QImage image(button.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        button.render(&image);
        return image;
    };
    const QImage unchecked = render();
    // Pixel (140, 2) is near the upper right corner of the 150x32 button, outside the picture box
    // on the left, so it shows the button's background.
    QVERIFY(unchecked.pixelColor(140, 2) != QColor(QStringLiteral("#4fa1f7")));
    button.setChecked(true);
    const QImage checked = render();
    QCOMPARE(checked.pixelColor(140, 2), QColor(QStringLiteral("#4fa1f7")));
    // The picture box holds the blue picture unchecked and the white one checked.
    QVERIFY(unchecked.copy(3, 3, 26, 26) != checked.copy(3, 3, 26, 26));
}

// At least as wide as its frame and as large as its six weeks need: no week cut off.
void TestCloudDiskView::calendarShowsEveryWeek()
{
    VekCalendarWidget calendar;
    // The calendar is shown and exposed first, so its final size is compared with the size hint
    // and not one from before layout.
    calendar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&calendar));
    QVERIFY(calendar.width() >= 270);
    QVERIFY(calendar.width() >= calendar.sizeHint().width());
    QVERIFY(calendar.height() >= calendar.sizeHint().height());
}

// Supplies main() with a QApplication and runs the private slots. The moc output is included after
// it because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestCloudDiskView)
#include "tst_clouddiskview.moc"
