/*
 * Finds contact picker rows by record id and kind, and builds the dialog helpers on that search. A
 * test waits until gTestOrganisationHolds() is true, selects and adds rows with
 * gTestAddPickerRows(), then reads the outcome with gTestChosenIds(). The widgets are looked up by
 * object name and must exist in the dialog.
 */
#include "PickerRows.h"

#include "ChoosedUserListModel.h"
#include "ItemDataRoles.h"
#include "NamedChild.h"
#include "ORGTreeModel.h"
#include "SendToListView.h"
#include "SendToTreeView.h"

#include <QAbstractButton>
#include <QDebug>
#include <QItemSelectionModel>

QModelIndex gTestFindPickerRow(const QAbstractItemModel *model, const QString &id, bool group,
                               const QModelIndex &parent)
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        // Depth first: a row is checked before its children and the first match wins, so an id
        // that occurs under several parents gives the row met first in that order.
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data(ItemDataRole::RowMap).toMap().value(QStringLiteral("id")).toString() == id
            && index.data(ItemDataRole::PickerIsGroup).toBool() == group)
            return index;
        const QModelIndex below = gTestFindPickerRow(model, id, group, index);
        if (below.isValid())
            return below;
    }
    return {};
}

bool gTestOrganisationHolds(QWidget *dialog, const PickerRows &rows)
{
    const QAbstractItemModel *model = gTestChild<SendToTreeView>(dialog, "_resourceTreeView")->model();
    for (const auto &row : rows) {
        if (!gTestFindPickerRow(model, row.first, row.second).isValid())
            return false;
    }
    return !dialog->findChild<ORGTreeModel *>()->isLoading();
}

bool gTestAddPickerRows(QWidget *dialog, QAbstractItemView *view, const PickerRows &rows)
{
    for (const auto &row : rows) {
        const QModelIndex index = gTestFindPickerRow(view->model(), row.first, row.second);
        if (!index.isValid()) {
            qWarning() << "no picker row" << row.first;
            return false;
        }
        // Select without Clear extends the selection, so the earlier rows of this loop stay
        // selected for the one click below.
        view->selectionModel()->select(index, QItemSelectionModel::Select);
    }
    auto *add = gTestChild<QAbstractButton>(dialog, "_addsharerButton");
    if (!add->isEnabled()) {
        qWarning() << "the add button is off";
        return false;
    }
    add->click();
    return true;
}

QStringList gTestChosenIds(QWidget *dialog)
{
    QStringList ids;
    const QAbstractItemModel *chosen = gTestChild<SendToListView>(dialog, "_sharerListView")->model();
    for (int row = 0; row < chosen->rowCount(); ++row)
        ids << ChoosedUserListModel::idOf(chosen->index(row, 0).data(ItemDataRole::RowMap).toMap());
    // Sorted as strings, so "10" comes before "9"; a test has to list its expected ids in that
    // order.
    ids.sort();
    return ids;
}
