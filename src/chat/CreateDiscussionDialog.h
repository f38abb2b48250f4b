#pragma once

#include "AbstractHTTPRequestItemModel.h"
#include "BaseDialog.h"

#include <QModelIndexList>

class ContactPicker;
class CreateDiscussionModel;
class QLabel;

namespace Ui {
class CreateDiscussionWidget;
}

// Picks colleagues from the organisation, the circles, the frequent contacts or a contact
// search into a chosen list, then creates a discussion with them under a name (create mode)
// or hands their ids to the open discussion's member model (add-members mode). The pickers
// and their selection rule are the sharing dialog's.
class CreateDiscussionDialog : public BaseDialog
{
    Q_OBJECT
public:
    // Create mode.
    explicit CreateDiscussionDialog(QWidget *parent = nullptr);
    // Add-members mode for the discussion of that name.
    CreateDiscussionDialog(const QString &discussionName, QWidget *parent);
    ~CreateDiscussionDialog() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // Add-members mode: the chosen user ids joined by ",".
    void addUserIds(QString userIds);
    // Create mode: the server created the discussion.
    void createDiscussSuccess();

public slots:
    void comboBoxCurrentIndexChanged(int page);
    void closeSearched();
    void searchSharer();
    // Adds what the current page's view has selected; keepSelection leaves it selected.
    void addSharer(bool keepSelection);
    void addSharer();
    void doubleClickedAddSharer();
    void subSharer();
    void createDicussion();
    void selectedIndexsSlot(const QModelIndexList &list);
    void subSelectedIndexsSlot(const QModelIndexList &list);
    void searchModelDidFinishLoad(AbstractHTTPRequestItemModelWP model);
    void friendsListModelDidFailLoad(AbstractHTTPRequestItemModelWP model, HTTPErrorSP error);
    void friendsModelDidFinishLoad(AbstractHTTPRequestItemModelWP model);
    void createDidFinished(bool success, const QString &message);
    void loadCircleDataFinishedSlot();

private:
    void init();
    // The "all" box follows the chosen list; confirm too in add-members mode (create mode says why
    // nobody is created instead), and confirm waits for a running create.
    void updateChosenButtons();

    Ui::CreateDiscussionWidget *ui;
    ContactPicker *_picker = nullptr;
    CreateDiscussionModel *_createModel = nullptr;
    // Add-members mode: confirm hands the chosen ids over instead of creating.
    bool _addingMembers = false;
    // A create request is on its way: confirm stays disabled until its answer.
    bool _creating = false;
    QLabel *_noCircleLabel = nullptr;
    QLabel *_noFriendsLabel = nullptr;
};
