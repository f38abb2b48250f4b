#pragma once

#include <QList>
#include <QModelIndex>
#include <QPair>
#include <QString>
#include <QStringList>

class QAbstractItemModel;
class QAbstractItemView;
class QWidget;

// The rows of the share and discussion dialogs' contact picker as their tests find, add and read
// them. A row is named by its record's id and whether it is a group (an organisation entry or a
// circle) or a person.
using PickerRows = QList<QPair<QString, bool>>;

// The row below parent, at any depth, whose record has this id and kind.
QModelIndex gTestFindPickerRow(const QAbstractItemModel *model, const QString &id, bool group,
                               const QModelIndex &parent = {});

// True once the organisation page of dialog holds all these rows and its model loads nothing more.
bool gTestOrganisationHolds(QWidget *dialog, const PickerRows &rows);

// Selects these rows of view (a page of dialog's picker) and presses the add button. False, with a
// warning that names what was missing, when a row is not there or the button is off.
bool gTestAddPickerRows(QWidget *dialog, QAbstractItemView *view, const PickerRows &rows);

// The ids in dialog's chosen list, sorted.
QStringList gTestChosenIds(QWidget *dialog);
