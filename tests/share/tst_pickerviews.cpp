/*
 * Drives the tree and the list view on a small shared model and checks the signals they emit. The
 * selection test plays a list of steps straight on a view's selection model and looks at the last
 * report, after making sure that there was one report for each step. The context menu test shows a
 * list view and sends it a made-up event, either on a row or below the last one. The model is
 * filled anew before each data row, so no state carries over.
 */
#include "SendToListView.h"
#include "SendToTreeView.h"

#include <QContextMenuEvent>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

// What the picker views report to their dialogs: the tree the rows just selected, the list
// its whole selection, and a context menu only on a row.
class TestPickerViews : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void reportedSelection_data();
    void reportedSelection();
    void contextMenu_data();
    void contextMenu();

private:
    // Shared by the views of a test, which do not take ownership of it.
    QStandardItemModel _model;
};

namespace {

// Unscoped, so that the steps convert to int and fit the QList<int> column of the test data.
enum Step { SelectFirst, SelectSecond, DeselectFirst, ClearSelection };

QList<int> rowsOf(const QModelIndexList &indexes)
{
    QList<int> rows;
    for (const QModelIndex &index : indexes)
        rows << index.row();
    // The order of indexes in a selection is not fixed; sorting makes the comparison independent
    // of it.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Runs the steps on the view's selection and returns the rows of the last report.
template <class View>
QVariant lastReport(View &view, const QList<int> &steps)
{
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Both view classes have a signal of this name but no common base is assumed for it, hence the
    // template.
    QSignalSpy spy(&view, &View::selectedIndexs);
    QItemSelectionModel *selection = view.selectionModel();
    const QAbstractItemModel *model = view.model();
    for (int step : steps) {
        switch (step) {
        case SelectFirst:
            // Select adds to the selection and does not clear what was selected before.
            selection->select(model->index(0, 0), QItemSelectionModel::Select);
            break;
        case SelectSecond:
            selection->select(model->index(1, 0), QItemSelectionModel::Select);
            break;
        case DeselectFirst:
            selection->select(model->index(0, 0), QItemSelectionModel::Deselect);
            break;
        case ClearSelection:
            selection->clearSelection();
            break;
        }
    }
    // Each step changes the selection once, so there must be as many reports as steps. The invalid
    // variant keeps a wrong count apart from a valid report with no rows.
    if (spy.count() != steps.size())
        return QVariant();
    return QVariant::fromValue(rowsOf(spy.last().at(0).value<QModelIndexList>()));
}

} // namespace

void TestPickerViews::init()
{
    _model.clear();
    for (const char *name : {"张三", "李四", "王五"})
        _model.appendRow(new QStandardItem(QString::fromUtf8(name)));
}

void TestPickerViews::reportedSelection_data()
{
    QTest::addColumn<bool>("tree");
    QTest::addColumn<QList<int>>("steps");
    QTest::addColumn<QList<int>>("reported");

    // Row 0 is still selected after the second step, but the tree's report holds only the row just
    // added.
    QTest::newRow("tree: second row → that row only") << true << QList<int>{SelectFirst, SelectSecond} << QList<int>{1};
    QTest::newRow("tree: deselect → nothing") << true << QList<int>{SelectFirst, DeselectFirst} << QList<int>{};
    QTest::newRow("list: second row → both rows") << false << QList<int>{SelectFirst, SelectSecond} << QList<int>{0, 1};
    // Rows 0 and 1 are selected, then row 0 is dropped: the list reports what is left, row 1.
    QTest::newRow("list: deselect one → the other") << false << QList<int>{SelectFirst, SelectSecond, DeselectFirst}
                                                    << QList<int>{1};
    QTest::newRow("list: clear → nothing") << false << QList<int>{SelectFirst, SelectSecond, ClearSelection}
                                           << QList<int>{};
}

void TestPickerViews::reportedSelection()
{
    QFETCH(bool, tree);
    QFETCH(QList<int>, steps);
    QFETCH(QList<int>, reported);

    SendToTreeView treeView;
    SendToListView listView;
    treeView.setModel(&_model);
    listView.setModel(&_model);
    // Each view has its own selection model, so the one not driven does not notice the steps.
    const QVariant last = tree ? lastReport(treeView, steps) : lastReport(listView, steps);
    QVERIFY2(last.isValid(), "one report per change of the selection");
    QCOMPARE(last.value<QList<int>>(), reported);
}

void TestPickerViews::contextMenu_data()
{
    QTest::addColumn<bool>("onRow");
    QTest::newRow("on a row") << true;
    QTest::newRow("on empty space") << false;
}

void TestPickerViews::contextMenu()
{
    QFETCH(bool, onRow);

    SendToListView view;
    view.setModel(&_model);
    view.resize(200, 300);
    view.show();
    // Row positions are settled only once the window is shown, so the point is worked out after
    // this.
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    const QModelIndex second = _model.index(1, 0);
    // Three rows do not fill a height of 300, so 10 pixels above the lower edge of the viewport
    // there is no row.
    const QPoint pos = onRow ? view.visualRect(second).center() : QPoint(10, view.viewport()->height() - 10);
    // Checks the chosen point itself, so a change of row height cannot quietly turn one case into
    // the other.
    QVERIFY(onRow == view.indexAt(pos).isValid());
    const QPoint globalPos = view.viewport()->mapToGlobal(pos);
    QSignalSpy spy(&view, &SendToListView::showContextMenu);
    // A right click reaches the view once its viewport has passed the event on.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, globalPos);
    // sendEvent delivers at once, so the spy can be read right after it.
    QApplication::sendEvent(&view, &event);

    QCOMPARE(spy.count(), onRow ? 1 : 0);
    if (onRow) {
        QCOMPARE(spy.first().at(0).value<QModelIndex>(), second);
        // The signal carries the screen position, ready for opening a menu there, not the position
        // within the view.
        QCOMPARE(spy.first().at(1).toPoint(), globalPos);
    }
}

QTEST_MAIN(TestPickerViews)
#include "tst_pickerviews.moc"
