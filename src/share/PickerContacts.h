#pragma once

#include <QAbstractButton>
#include <QModelIndexList>

class AbstractHTTPRequestTreeItem;
class AbstractTreeModel;
class ChoosedUserListModel;
class QAbstractItemModel;
class QAbstractItemView;
class QLabel;
class QString;

// What the contact pickers of the share and discussion dialogs do alike: move the picked
// entries into the chosen list, judge a contact search and mark an empty page.

// The tree item below parent whose id is id, among organisation entries (mode 0) or circles
// (mode 1); persons are neither matched nor walked into. Null when none.
AbstractHTTPRequestTreeItem *gAppFindPickerGroup(const QString &id, int mode, AbstractHTTPRequestTreeItem *parent);

// Adds every person below item (through its departments, never the current user) to chosen.
void gAppChooseGroupMembers(const AbstractHTTPRequestTreeItem *item, ChoosedUserListModel *chosen);

// Adds the picked entries at indexes to chosen: a person as it is (never the current user), and,
// where the page is a tree (groupTree set, searched with mode as gAppFindPickerGroup's), a
// department or circle as the persons loaded below it. The entries after a group are still added.
void gAppChoosePickedContacts(const QModelIndexList &indexes, AbstractTreeModel *groupTree, int mode,
                              ChoosedUserListModel *chosen);

// True when a finished contact search found no one, or only the current user.
bool gAppSearchFoundNoOne(const QAbstractItemModel *results);

// A plain notice centred on an empty picker page, whatever size the view takes.
QLabel *gAppPickerPageNotice(QAbstractItemView *view, const QString &text);

// Shows the notice of view while its page is empty, made into label the first time it is
// needed; hides it once the page has rows.
void gAppShowPickerPageNotice(QLabel *&label, QAbstractItemView *view, const QString &text, bool empty);

// Keeps button enabled while model (a picker or the chosen list) has checked rows, for as long
// as context lives.
template <typename Model>
void gAppEnableOnPickerChecks(Model *model, QAbstractButton *button, QObject *context)
{
    QObject::connect(model, &Model::checkedListChanged, context,
                     [model, button] { button->setEnabled(!model->checkedList().isEmpty()); });
}
