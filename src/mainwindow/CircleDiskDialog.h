#pragma once

#include "AbstractHTTPRequestItemModel.h"
#include "BaseDialog.h"
#include "BaseError.h"
#include "SelectedItem.h"

#include <QList>
#include <QPixmap>
#include <QRect>
#include <QStringList>
#include <QVariantList>

#include <memory>

class ActionResultTip;
class CircleListModel;
class CircleResourceListModel;
class CloudDiskFileDetailDelegate;
class CloudDiskItemDelegate;
class QAbstractButton;
class QLabel;
class QListWidget;
class QModelIndex;

namespace Ui {
class CloudDiskWidget;
}

// The one main window of the client: a frame whose body is the form CloudDiskWidget and whose
// title bar switches between three pages (cloud disk, sync disk, chat). At most one exists; the
// root window builds it through the window registry, runs it modally and destroys it when it
// closes. Other windows reach it only through that registry.
//
// The implementation is split by page area (the one exception to one class per file pair):
// CircleDiskDialog.cpp frame, pages and wiring; CircleDiskDialogNavigation.cpp the browsing of
// the cloud-disk page; CircleDiskDialogCommands.cpp the item commands;
// CircleDiskDialogTransfers.cpp the transfer panel; CircleDiskDialogSyncPage.cpp the sync page
// and the share, link and recycle views; CircleDiskDialogChat.cpp the chat page.
//
// Members are public: the page files and the window's tests read them, as with the widgets
// the form is made of. GUI thread only.
class CircleDiskDialog : public BaseDialog
{
    Q_OBJECT
public:
    explicit CircleDiskDialog(QWidget *parent = nullptr);
    ~CircleDiskDialog() override;

    std::unique_ptr<Ui::CloudDiskWidget> _ui;
    // Start folder of the local file and folder choosers.
    QString _lastLocalDir;
    // Cell and permissions of the last file the delegates painted as selected.
    QRect _lastSelectedRect;
    QVariantList _lastSelectedPermissions;
    // Drag-upload tip, made only by the first window after installation.
    QLabel *_dragTipLabel = nullptr;
    // Shadow behind the sharer side panel.
    QLabel *_shadowLabel = nullptr;
    // A cloud-disk load runs: the cloud-disk page shows the loading animation again.
    bool _loading = false;
    CloudDiskItemDelegate *_iconDelegate = nullptr;
    // Painter of the detail view, made on first use.
    CloudDiskFileDetailDelegate *_detailDelegate = nullptr;
    // Folders and files of the folder shown.
    CircleResourceListModel *_resourceModel = nullptr;
    CircleListModel *_orgCircleModel = nullptr;
    CircleListModel *_groupCircleModel = nullptr;
    bool _myShareShown = false;
    bool _taShareShown = false;
    QListWidget *_sharerSuggestList = nullptr;
    // Ids and names of the folders from the disk's root to the folder shown (the address bar).
    QStringList _folderIdPath;
    QStringList _folderNamePath;
    QPixmap _addressRootIcon;
    // The disk shown is the user's own disk.
    bool _myDiskShown = false;
    QList<tag_SELECTEDITEM> _selectedItems;
    QList<tag_SELECTEDITEM> _pendingDeletes;
    QString _lastUploadPath;
    // Circle of the disk shown: "-1" the user's own disk.
    QString _currentCircleId;
    // The short strip reporting an action's result (or a failed listing) over the file list.
    ActionResultTip *_actionResultTip = nullptr;
    // 0 super large, 1 large, 2 middle icons, 3 detail rows.
    int _viewMode = 2;

public slots:
    // Pages.
    void cloudDiskBtnClicked();
    void syncDiskBtnClicked();
    void chatBtnClicked();
    void hasNewDynamic();
    void hideActionResultTip();
    void hideShadowTipLabel();
    void initCloudDisk();
    void resizeRowsToContents();
    // A circle list the window cannot do without failed: the error, then the window closes.
    void circleModelDidFailLoad(const AbstractHTTPRequestItemModelWP &model, const HTTPErrorSP &error);

    // Browsing the cloud-disk page (CircleDiskDialogNavigation.cpp).
    void currentDiskBtnClicked();
    void currentDiskChanged(const QModelIndex &current, const QModelIndex &previous);
    void diskClicked(const QModelIndex &index);
    void reloadResourceModel();
    void jumpToItemFolder(const int &index);
    void backToParentFolder();
    void updateCurrentFolder();
    void resourceModelDidFinishLoad(const AbstractHTTPRequestItemModelWP &model);
    void resourceModelDidFailLoad(const AbstractHTTPRequestItemModelWP &model, const HTTPErrorSP &error);
    void systemCircleModelDidFinishLoad(const AbstractHTTPRequestItemModelWP &model);
    void userCircleModelDidFinishLoad(const AbstractHTTPRequestItemModelWP &model);
    void fileListModelChanged(int mode);
    void showSuperListModel();
    void showLargeListModel();
    void showMiddleListModel();
    void showDetailListModel();
    void saveLastSelectFilePos(const QModelIndex &index, const QRect &rect);
    void resetListView();

protected:
    bool event(QEvent *event) override;

private:
    // Cache policy of the window's listings: the server first, the cache when it cannot answer.
    static constexpr int kListingCachePolicy = 4;

    // Checks the title bar's button of the page shown (cloud disk, sync disk or chat) and
    // unchecks the other two.
    void checkPageButton(QAbstractButton *page);

    // Raises _loading and, while the cloud-disk page is shown, the loading animation over it.
    void showLoadingOverPage();
    // What a finished or failed listing both end with: no selection, no loading, the address bar
    // and the refresh button usable again.
    void endListing();
    // Empties the file list and its selection, so no row of the folder left behind shows.
    void clearListing();
    // The loading animation centred on a widget of the body.
    void showLoadingAtCentreOf(QWidget *area);
};
