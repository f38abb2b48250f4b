// The emoticon table, its pictures, the grid model and the grid's cell painter.
#include "ExpressionItemDelegate.h"
#include "ExpressionMap.h"
#include "ExpressionModel.h"
#include "ItemDataRoles.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

namespace {

// Pads the one-based entry number to three decimal digits: 8 gives z008.gif and 43 gives z043.gif.
QString picture(int number)
{
    return QStringLiteral(":/images/expressions/z%1.gif").arg(number, 3, 10, QLatin1Char('0'));
}

} // namespace

class TestExpressions : public QObject
{
    Q_OBJECT
private slots:
    void table();
    void everyPictureLoadsAndDiffers();
    void shape();
    void cells_data();
    void cells();
    void painting_data();
    void painting();
};

// Pins the table's size, its two ends and its order, then checks that the map built for lookups
// agrees with it entry by entry. Two entries sharing a code would fail the lookup, since one key
// cannot return two different paths.
void TestExpressions::table()
{
    const QVector<ExpressionEntry> &table = gAppExpressionTable();
    QCOMPARE(table.size(), 43);
    QCOMPARE(table.first().code, QStringLiteral("/微笑"));
    QCOMPARE(table.first().imagePath, QStringLiteral(":/images/expressions/z001.gif"));
    QCOMPARE(table.last().code, QStringLiteral("/打雷"));
    QCOMPARE(table.last().imagePath, QStringLiteral(":/images/expressions/z043.gif"));

    const ExpressionMap map = gAppExpressionMap();
    QCOMPARE(map.size(), 43);
    for (int i = 0; i < table.size(); ++i) {
        // The position in the table fixes the file number, index 0 being z001. An entry inserted
        // in the middle therefore shifts the expected picture of all entries after it.
        QCOMPARE(table.at(i).imagePath, picture(i + 1));
        QCOMPARE(map.value(table.at(i).code), table.at(i).imagePath);
        // The chat views replace codes one after another: a code inside another would eat it.
        for (const ExpressionEntry &other : table) {
            // Skips the entry itself, as a string contains itself. Both directions of a pair are
            // covered because the outer loop visits the other code too.
            if (other.code != table.at(i).code)
                QVERIFY2(!other.code.contains(table.at(i).code), qPrintable(other.code + " holds " + table.at(i).code));
        }
    }
}

void TestExpressions::everyPictureLoadsAndDiffers()
{
    QVector<QImage> images;
    for (const ExpressionEntry &entry : gAppExpressionTable()) {
        const QImage image(entry.imagePath);
        QVERIFY2(!image.isNull(), qPrintable(entry.imagePath));
        // The limit is the size of the cell that painting() uses.
        QVERIFY(image.width() <= 36 && image.height() <= 32);
        // QImage treats images of different formats as unequal whatever their pixels, so without
        // one common format two copies of a picture could pass as different.
        images.append(image.convertToFormat(QImage::Format_ARGB32));
    }
    for (int i = 0; i < images.size(); ++i) {
        // Starting at i + 1 compares each pair once and no picture with itself. The message adds 1
        // so that its numbers match the file names.
        for (int j = i + 1; j < images.size(); ++j)
            QVERIFY2(images.at(i) != images.at(j), qPrintable(QStringLiteral("%1 and %2").arg(i + 1).arg(j + 1)));
    }
}

void TestExpressions::shape()
{
    ExpressionModel model;
    QCOMPARE(model.rowCount(), 0);
    model.loadExpressions();
    // 43 entries at 8 to a row fill five rows (40 cells) and leave 3 for a sixth.
    QCOMPARE(model.rowCount(), 6);
    QCOMPARE(model.columnCount(), 8);
    // A table has no children, so a valid parent must report no rows.
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);
    QVERIFY(!model.data(QModelIndex(), ItemDataRole::ExpressionCode).isValid());
    QVERIFY(!model.data(QModelIndex(), Qt::DecorationRole).isValid());
    QCOMPARE(model.imagePath(QModelIndex()), QString());
}

// The entry index is row * 8 + column and the picture number is one more: row 5, column 0 is index
// 40, picture 41. Index 43, at row 5, column 3, is the first cell without an entry.
void TestExpressions::cells_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("path");

    QTest::newRow("first") << 0 << 0 << QStringLiteral("/微笑") << picture(1);
    QTest::newRow("end of the first row") << 0 << 7 << QStringLiteral("/我汗") << picture(8);
    QTest::newRow("start of the last row") << 5 << 0 << QStringLiteral("/多云") << picture(41);
    QTest::newRow("last entry") << 5 << 2 << QStringLiteral("/打雷") << picture(43);
    QTest::newRow("just past the last entry") << 5 << 3 << QString() << QString();
    QTest::newRow("last cell") << 5 << 7 << QString() << QString();
}

void TestExpressions::cells()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, code);
    QFETCH(QString, path);

    ExpressionModel model;
    model.loadExpressions();
    const QModelIndex cell = model.index(row, column);
    // Cells past the last entry still have valid indexes, so the empty values below must come from
    // the model's data.
    QVERIFY(cell.isValid());
    QCOMPARE(model.imagePath(cell), path);
    QCOMPARE(cell.data(ItemDataRole::ExpressionCode).toString(), code);
    // An invalid variant also converts to an empty string, so validity is checked separately from
    // the text.
    QCOMPARE(cell.data(ItemDataRole::ExpressionCode).isValid(), !code.isEmpty());
    const QVariantMap entry = cell.data(ItemDataRole::RowMap).toMap();
    QCOMPARE(entry.value(QStringLiteral("desc")).toString(), code);
    QCOMPARE(entry.value(QStringLiteral("path")).toString(), path);
    const QVariant decoration = cell.data(Qt::DecorationRole);
    QCOMPARE(decoration.isValid(), !path.isEmpty());
    // Catches a filled cell whose decoration is a valid variant holding a null pixmap.
    QCOMPARE(decoration.value<QPixmap>().isNull(), path.isEmpty());
    QVERIFY(!cell.data(Qt::DisplayRole).isValid());
}

void TestExpressions::painting_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("highlight");
    QTest::addColumn<int>("toolTips");

    const int hover = int(QStyle::State_Enabled | QStyle::State_MouseOver);
    const int selected = int(QStyle::State_Enabled | QStyle::State_Selected);
    const int plain = int(QStyle::State_Enabled);
    // Hovering and selecting both highlight a filled cell, but only hovering asks for a tool tip.
    // A cell without an entry gets neither.
    QTest::newRow("filled, hovered") << 0 << 0 << hover << true << 1;
    QTest::newRow("filled, selected") << 0 << 0 << selected << true << 0;
    QTest::newRow("filled, neither") << 0 << 0 << plain << false << 0;
    QTest::newRow("empty, hovered") << 5 << 3 << hover << false << 0;
    QTest::newRow("empty, selected") << 5 << 7 << selected << false << 0;
}

void TestExpressions::painting()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, state);
    QFETCH(bool, highlight);
    QFETCH(int, toolTips);

    ExpressionModel model;
    model.loadExpressions();
    QTableView view;
    view.setModel(&model);
    ExpressionItemDelegate delegate;
    QSignalSpy shown(&delegate, &ExpressionItemDelegate::showItemToolTip);

    const QRect cellRect(0, 0, 36, 32);
    QStyleOptionViewItem option;
    // initFrom() sets the rectangle and state from the view as well, so the test's own values have
    // to be assigned after it.
    option.initFrom(&view);
    option.widget = &view;
    option.rect = cellRect;
    option.state = QStyle::State(state);
    QImage image(cellRect.size(), QImage::Format_ARGB32);
    // A new QImage has undefined contents; the white fill gives the pixel checks a known
    // background.
    image.fill(Qt::white);
    const QModelIndex cell = model.index(row, column);
    {
        // The inner scope destroys the painter, ending the painting before the image is read.
        QPainter painter(&image);
        delegate.paint(&painter, option, cell);
    }

    // Pixel (1, 1) samples the fill, and the two opposite corners sample the border. Comparing
    // with the flag also proves these colours absent when there is no highlight.
    QCOMPARE(image.pixelColor(1, 1) == QColor("#f1f6fc"), highlight);
    QCOMPARE(image.pixelColor(0, 0) == QColor("#8fc0dd"), highlight);
    QCOMPARE(image.pixelColor(35, 31) == QColor("#8fc0dd"), highlight);
    QCOMPARE(shown.count(), toolTips);
    if (toolTips) {
        QCOMPARE(shown.first().at(0).value<QModelIndex>(), cell);
        QCOMPARE(shown.first().at(1).toRect(), cellRect);
    }

    // The picture sits in the 24 × 24 square inside the cell; an empty cell has none.
    const QColor background = highlight ? QColor("#f1f6fc") : QColor(Qt::white);
    int drawn = 0;
    // Centring gives the bounds: (32 - 24) / 2 = 4 rows above and (36 - 24) / 2 = 6 columns to the
    // left, so y runs from 4 to 27 and x from 6 to 29.
    for (int y = 4; y < 28; ++y) {
        for (int x = 6; x < 30; ++x)
            drawn += image.pixelColor(x, y) != background;
    }
    QCOMPARE(drawn > 0, !model.imagePath(cell).isEmpty());
}

QTEST_MAIN(TestExpressions)
#include "tst_expressions.moc"
