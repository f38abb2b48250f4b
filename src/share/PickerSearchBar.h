#pragma once

#include "AbstractHTTPRequestItemModel.h"

#include <QObject>
#include <QPointer>

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QStackedWidget;
class QWidget;
class SrarchListViewModel;

// The contact search of the share and discussion pickers. The search bar stands in for the box
// that chooses the organisation, circle or frequent contacts page: the first press of the search
// button only opens an empty field, the next ones search what is typed and show the results page;
// closing the bar brings the chosen page back. Each dialog's slots hand their steps to it.
class PickerSearchBar : public QObject
{
    Q_OBJECT
public:
    // Fills pageBox with the pages' names and hides bar (which holds edit); results is the model
    // of the stack's results page, dialog the parent of the messages.
    PickerSearchBar(QComboBox *pageBox, QWidget *bar, QLineEdit *edit, QStackedWidget *pages,
                    QAbstractButton *addButton, SrarchListViewModel *results, QWidget *dialog);

    // Opens the bar the first time, then searches the typed text (a blank one is refused).
    void search();
    void close();
    // Says so when a finished search found no one but the user.
    void searchFinished(AbstractHTTPRequestItemModelWP model);

private:
    void open();

    QPointer<QComboBox> _pageBox;
    QPointer<QWidget> _bar;
    QPointer<QLineEdit> _edit;
    QPointer<QStackedWidget> _pages;
    QPointer<QAbstractButton> _addButton;
    QPointer<SrarchListViewModel> _results;
    QPointer<QWidget> _dialog;
    bool _searching = false;
};
