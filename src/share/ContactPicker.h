#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class ChoosedUserListModel;
class FriendsListViewModel;
class GRTreeModel;
class ORGTreeModel;
class PickerSearchBar;
class QAbstractButton;
class QAbstractItemView;
class QComboBox;
class QLineEdit;
class QStackedWidget;
class QWidget;
class SendToListView;
class SendToTreeView;
class SrarchListViewModel;

// The contact picker of the share and discussion dialogs: the organisation, circle, frequent
// contact and search result pages with their models, the chosen list, the search bar, and the
// add and remove buttons, which follow the checked rows and the selection rule of
// PickerSelection. What is done with the chosen people, and each page's notice, stays the
// dialog's.
class ContactPicker : public QObject
{
    Q_OBJECT
public:
    // The pages of the stack, in the order of the page box; the search results come last.
    enum Page { OrganisationPage, CirclePage, FrequentPage, ResultsPage };

    // The picker's widgets in the dialog's form.
    struct Widgets {
        QComboBox *pageBox;
        QWidget *searchBar;
        QLineEdit *searchEdit;
        QStackedWidget *pages;
        SendToTreeView *organisation;
        SendToTreeView *circles;
        SendToListView *frequent;
        SendToListView *results;
        SendToListView *chosen;
        QAbstractButton *addButton;
        QAbstractButton *removeButton;
    };

    ContactPicker(const Widgets &widgets, QWidget *dialog);
    // Both dialogs' forms give the picker's widgets the same names.
    template <typename Form>
    ContactPicker(const Form *ui, QWidget *dialog)
        : ContactPicker(widgetsOf(ui), dialog)
    {
    }

    ORGTreeModel *organisation() const { return _organisation; }
    GRTreeModel *circles() const { return _circles; }
    FriendsListViewModel *frequent() const { return _frequent; }
    SrarchListViewModel *results() const { return _results; }
    ChoosedUserListModel *chosen() const { return _chosen; }
    PickerSearchBar *searchBar() const { return _searchBar; }

    // Adds what the view of the page shown has selected to the chosen list; returns that view.
    QAbstractItemView *chooseFromShownPage();
    // Unchecks the rows of every page.
    void clearPageChecks();

private:
    template <typename Form>
    static Widgets widgetsOf(const Form *ui)
    {
        return {ui->_selectTheSharerComboBox, ui->_searchWidget,   ui->_searchEdit,     ui->dataStackedWidget,
                ui->_resourceTreeView,        ui->_groupTreeView,  ui->_friendListView, ui->_searchListView,
                ui->_sharerListView,          ui->_addsharerButton, ui->_subsharerButton};
    }
    void setModels(const Widgets &widgets);
    void tieButtons(const Widgets &widgets);

    QPointer<QStackedWidget> _pages;
    QList<QPointer<QAbstractItemView>> _pageViews;
    ORGTreeModel *_organisation = nullptr;
    GRTreeModel *_circles = nullptr;
    FriendsListViewModel *_frequent = nullptr;
    SrarchListViewModel *_results = nullptr;
    ChoosedUserListModel *_chosen = nullptr;
    PickerSearchBar *_searchBar = nullptr;
};
