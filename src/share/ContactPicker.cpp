/*
 * Gives the four contact pages and the chosen list their models and ties the add and remove
 * buttons to what is checked or selected. The dialog calls chooseFromShownPage() to move the shown
 * page's selection into the chosen list. The models belong to the picker and the picker to the
 * dialog, so they all end with the dialog.
 */
#include "ContactPicker.h"

#include "ChoosedUserListModel.h"
#include "FriendsListViewModel.h"
#include "GRTreeModel.h"
#include "ORGTreeModel.h"
#include "PickerContacts.h"
#include "PickerSearchBar.h"
#include "PickerSelection.h"
#include "SendToListView.h"
#include "SendToTreeView.h"
#include "SrarchListViewModel.h"

#include <QHeaderView>
#include <QStackedWidget>

ContactPicker::ContactPicker(const Widgets &widgets, QWidget *dialog)
    : QObject(dialog)
    , _pages(widgets.pages)
{
    // Must follow the order of the Page enum, because chooseFromShownPage() looks a view up by the
    // stack's current index.
    _pageViews << widgets.organisation << widgets.circles << widgets.frequent << widgets.results;
    widgets.organisation->header()->setSectionResizeMode(QHeaderView::Stretch);
    widgets.organisation->header()->setStretchLastSection(false);
    // Has to run first: the search bar is handed _results, and tieButtons() connects all five
    // models.
    setModels(widgets);
    _searchBar = new PickerSearchBar(widgets.pageBox, widgets.searchBar, widgets.searchEdit, widgets.pages,
                                     widgets.addButton, _results, dialog);
    tieButtons(widgets);
}

void ContactPicker::setModels(const Widgets &widgets)
{
    _organisation = new ORGTreeModel(this, true, false);
    widgets.organisation->setModel(_organisation);
    _circles = new GRTreeModel(this);
    widgets.circles->setModel(_circles);
    _frequent = new FriendsListViewModel(this);
    widgets.frequent->setModel(_frequent);
    _results = new SrarchListViewModel(this);
    widgets.results->setModel(_results);
    _chosen = new ChoosedUserListModel(this);
    widgets.chosen->setModel(_chosen);
}

void ContactPicker::tieButtons(const Widgets &widgets)
{
    // Nothing is picked or chosen yet.
    widgets.addButton->setEnabled(false);
    widgets.removeButton->setEnabled(false);
    // The selection of the view last clicked is the one the arrows use.
    new PickerSelection(widgets.pages, {widgets.organisation, widgets.circles, widgets.frequent, widgets.results},
                        widgets.chosen, widgets.addButton, widgets.removeButton, this);
    // Checked rows of a page enable the add button; those of the chosen list, the remove button.
    gAppEnableOnPickerChecks(_organisation, widgets.addButton, this);
    gAppEnableOnPickerChecks(_circles, widgets.addButton, this);
    gAppEnableOnPickerChecks(_frequent, widgets.addButton, this);
    gAppEnableOnPickerChecks(_results, widgets.addButton, this);
    gAppEnableOnPickerChecks(_chosen, widgets.removeButton, this);
}

QAbstractItemView *ContactPicker::chooseFromShownPage()
{
    const int page = _pages->currentIndex();
    // Page 1 gives the circles view, for example. An index outside the list, such as the -1 of an
    // empty stack, falls back to the results view.
    QAbstractItemView *view = _pageViews.value(page, _pageViews.value(ResultsPage));
    // The organisation and circle pages are trees whose groups stand for their people.
    AbstractTreeModel *groupTree = nullptr;
    if (page == OrganisationPage)
        groupTree = _organisation;
    else if (page == CirclePage)
        groupTree = _circles;
    // groupTree stays null for the frequent and results pages, whose rows are not groups. The
    // selected rows are what is passed on, not the checked ones.
    gAppChoosePickedContacts(view->selectionModel()->selectedIndexes(), groupTree, page, _chosen);
    return view;
}

// The chosen list is left out on purpose: its checks mark people to remove, not people to add.
void ContactPicker::clearPageChecks()
{
    _organisation->clearChecked();
    _circles->clearChecked();
    _frequent->clearChecked();
    _results->clearChecked();
}
