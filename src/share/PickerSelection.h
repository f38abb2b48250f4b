#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QAbstractButton;
class QAbstractItemView;
class QWidget;

// How the contact pickers of the share and discussion dialogs keep their selections: only the
// view last clicked keeps one. After any mouse release of the program, every view without the
// focus loses its selection a moment later, so that the add or remove button released on still
// reads it; the add button then follows what the pages still hold, the remove button goes off.
// A view also gives up the focus when the mouse leaves its page stack or the chosen list.
class PickerSelection : public QObject
{
    Q_OBJECT
public:
    PickerSelection(QWidget *pageStack, const QList<QAbstractItemView *> &pages, QAbstractItemView *chosen,
                    QAbstractButton *addButton, QAbstractButton *removeButton, QObject *parent);
    ~PickerSelection() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void resetView(QAbstractItemView *view);

    QPointer<QWidget> _pageStack;
    QList<QPointer<QAbstractItemView>> _pages;
    QPointer<QAbstractItemView> _chosen;
    QPointer<QAbstractButton> _addButton;
    QPointer<QAbstractButton> _removeButton;
};
