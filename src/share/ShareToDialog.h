#pragma once

#include "AbstractHTTPRequestItemModel.h"
#include "BaseDialog.h"
#include "SelectedItem.h"
#include "SharedClient.h"

#include <QModelIndexList>
#include <QStringList>

class ContactPicker;
class QLabel;

namespace Ui {
class ShareToWidget;
}

// Shares cloud files and folders with colleagues: the user picks recipients from the
// organisation tree, the circles, the frequent contacts or a contact search, moves them into
// the chosen list and presses "分享", which sends one share request. Opened modally, without
// a parent, by the file manager (server ids and item paths) and by the main window (its
// selected items).
class ShareToDialog : public BaseDialog
{
    Q_OBJECT

public:
    // The file manager's entry: one server id per item path (relative to the sync folder, in
    // the stored "\a\b" form); an item not synced yet comes with an empty id.
    ShareToDialog(const QStringList &serverIds, const QStringList &itemPaths, QWidget *parent);
    // The main window's entry: each item's own folder flag decides how it is sent.
    ShareToDialog(const QList<tag_SELECTEDITEM> &items, int shareMode, QWidget *parent);
    ~ShareToDialog() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

    // What a share would send, as the constructors stored it.
    QStringList shareFileIds() const { return _shareFileIds; }
    QStringList shareFolderIds() const { return _shareFolderIds; }
    int shareMode() const { return _shareMode; }

protected slots:
    void searchSharer();
    void addSharer();
    void subSharer();
    void sureClicked();
    void closeSearched();
    void comboBoxCurrentIndexChanged(int index);
    void searchModelDidStartLoad(AbstractHTTPRequestItemModelWP model);
    void searchModelDidFinishLoad(AbstractHTTPRequestItemModelWP model);
    void friendsListModelDidFailLoad(AbstractHTTPRequestItemModelWP model, HTTPErrorSP error);
    void friendsModelDidFinishLoad(AbstractHTTPRequestItemModelWP model);
    void sharedClientDidFinished(SharedClient::Action action, QString message);
    void sharedClientDidFailed(SharedClient::Action action, HTTPErrorSP error);
    void setLabelHidden();
    void selectedIndexsSlot(QModelIndexList list);
    void subSelectedIndexsSlot(QModelIndexList list);

private:
    void commonInit();
    void setItemNames(const QStringList &names, bool singlePath);
    // The ids of the file manager's items, sorted into files and folders afresh for each
    // press; false (after telling the user) when an item cannot be shared.
    bool sortExplorerItems(QStringList &fileIds, QStringList &folderIds);
    void setSharing(bool sharing);
    // Enabled while someone is chosen and no share is running.
    void updateSureButton();

    Ui::ShareToWidget *ui;
    ContactPicker *_picker = nullptr;
    SharedClient *_sharedClient = nullptr;
    QStringList _shareFileIds;
    QStringList _localPaths;
    QStringList _shareFolderIds;
    bool _fromSelection = false;
    int _shareMode = 1;
    QLabel *_noCircleLabel = nullptr;
    QLabel *_noFriendsLabel = nullptr;
    // A share request is on its way: "分享" stays disabled until its answer.
    bool _sharing = false;
};
