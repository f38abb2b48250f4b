#pragma once

#include "AbstractHTTPRequestItemModel.h"
#include "BaseDialog.h"
#include "BaseError.h"
#include "CircleResourceRest.h"
#include "DirsAndFilesTransferDown.h"
#include "DynamicItem.h"
#include "FSNode.h"
#include "FileSyncLog.h"
#include "SyncEngine.h"
#include "SelectedItem.h"
#include "TransferFlight.h"

#include <QHash>
#include <QList>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

class ActionResultTip;
class CardDialog;
class CloudMySharerDlg;
class ChatUpLoadDlg;
class CircleListModel;
class CloudMoveFileDialog;
class CircleResourceListModel;
class CloudDiskFileDetailDelegate;
class CloudDiskItemDelegate;
class CloudDiskTextEdit;
class DiscussionModel;
class ExpressionItemDelegate;
class ExpressionModel;
class FilePreviewDialog;
class FileTransferTaskQueue;
class FileTransferTreeModelV3;
class MySharedResourceListModel;
class NewMsgPushButton;
class OrderByTimesListModel;
class OthersSharedResourceListModel;
class OutChainModel;
class ORGTreeModel;
class QListWidgetItem;
class QStandardItemModel;
class QTableView;
class RecentFileModel;
class RecentSessionModel;
class RecycleResourceModel;
class SessionModel;
class SyncDetailModel;
class SyncingModel;
class TAShareResourceModel;
class QAbstractButton;
class QLabel;
class QListWidget;
class QAction;
class QMenu;
class QModelIndex;
class QTimer;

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
// the cloud-disk page; CircleDiskDialogCommands.cpp the item commands, new items and rename;
// CircleDiskDialogMenus.cpp the toolbar's and the file list's menus;
// CircleDiskDialogTransfers.cpp the transfer panel and the flights of the ghosts that start
// transfers; CircleDiskDialogUploads.cpp uploads, item downloads and the opening of downloaded
// files; CircleDiskDialogShareViews.cpp what the user shared and what others shared with him;
// CircleDiskDialogLinksRecycle.cpp his external links and the recycle bins;
// CircleDiskDialogSyncPage.cpp the sync page and the window's menu;
// CircleDiskDialogConflicts.cpp the resolution of sync conflicts;
// CircleDiskDialogChat.cpp the chat page's session lists, the opening of sessions and incoming
// messages; CircleDiskDialogChatComposer.cpp the composer, emoticons and screenshots;
// CircleDiskDialogChatFiles.cpp files sent into chats, the chat-upload button, chat previews
// and saving received files to the disk; CircleDiskDialogChatSearch.cpp the chat's search and
// contact card; CircleDiskDialogChatMembers.cpp discussion members and management;
// CircleDiskDialogChatHistory.cpp the chat history; CircleDiskDialogEvents.cpp the window's
// event filter (keys, pop-ups, drops).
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

    // --- Transfer panel and flights (CircleDiskDialogTransfers.cpp) ---
    // The panel's tabs: switching, start or pause all, cancel all, the counts of the captions.
    void cloudTabChanged();
    void uploadStartPauseAll();
    void downloadStartPauseAll();
    void cancelAllUploadTask();
    void cancelAllDownloadTask();
    void updateUpTaskCount(int count);
    void updateDownTaskCount(int count);
    void loadedTaskCount(int count);
    void clearAllRecord();
    // The finished list: a row opens its file, its menu the folder holding it.
    void loadedTreeViewActivated(const QModelIndex &index);
    void SlotTransferContextMenu(const QModelIndex &index, const QPoint &globalPos);
    void openFileLocation();
    // Ends of folder transfers: the loading overlay goes; a failure shows the server's message.
    void allInTransferQueue(int count);
    void dirUpAllInTransferQueue(int count);
    void anyFailed(const HTTPErrorSP &error);
    void dirUpAnyFailed(const HTTPErrorSP &error);

    // The panel over the cloud-disk page: at once on a tab (0 uploads, 1 downloads, other
    // values keep the tab), or sliding up and down in steps of 100 px.
    void setUpDownListCurrentIndex(int index);
    void showUpDownListBtnClicked();
    void showUpDwonFileList();
    void closeUpDownListBtnClicked();
    void closedUpDwonFileList();
    // Opens or raises the main window on the cloud-disk page with the panel sliding up.
    void showTransferQueueDialog();
    // The lists follow the new login's transfer queue.
    void userDidFinishLogin();

    // The ghosts: one follows a drag of local files over the file list or the chat view; a
    // drop, or a download started from the file list, sends a ghost flying and its arrival
    // starts the transfers.
    void trackDiskDrag(const QPoint &position);
    void trackChatDrag(const QPoint &position);
    void startToUpload();
    void startToUploadFromIM();
    void moveDragAnimation();
    void moveDragAnimationFromIM();
    void startDownloadAnimation();
    void moveDownloadAnimation();
    // Sends local files and folders into a chat session (circle "-1": the user's own disk).
    void uploadDroppedToChat(const QList<QUrl> &urls, const QString &sessionId, const QVariantMap &session);

signals:
    // The local file of a finished transfer is gone (the task's id).
    void fileDeleted(const QString &taskId);

protected:
    // For now only the first-run tip: a press on it hides it.
    bool eventFilter(QObject *watched, QEvent *event) override;

public:
    // A flight under way: its ghost, its path and what its arrival starts, all fixed when it
    // began, so nothing done on the page meanwhile changes where it lands or what it sends.
    struct GhostFlight
    {
        TransferFlight path;
        QPointer<QWidget> ghost;
        std::function<void()> arrival;
        // Tells its steps from those of a flight it replaced.
        int serial = 0;
    };

    FileTransferTreeModelV3 *_uploadListModel = nullptr;
    FileTransferTreeModelV3 *_downloadListModel = nullptr;
    FileTransferTreeModelV3 *_finishedListModel = nullptr;
    // Last counts the upload and download lists reported (never negative).
    int _uploadTaskCount = 0;
    int _downloadTaskCount = 0;
    // The finished list's context menu and the row it was opened on.
    QMenu *_transferMenu = nullptr;
    QPersistentModelIndex _transferMenuIndex;
    // The local files and folders of the current drag (the event filter fills them).
    QList<QUrl> _droppedUrls;
    // A drag entered a drop target; cleared when its upload flight starts.
    bool _dragOver = false;
    // The ghost following the current drag, until a drop sends it flying.
    QPointer<QWidget> _dragAnimLabel;
    // Where the drag ghost is; where a download flight starts (a shared item's menu stores
    // there the global position it was opened at).
    QPoint _dragAnimPos;
    QPoint _downloadAnimPos;
    // The list row of the chat shown, for the lists' selection only (the rows reset under it:
    // what is sent reads _openSession).
    QPersistentModelIndex _currentSessionIndex;
    // At most one flight of each kind: a new one lands the one before at once.
    std::optional<GhostFlight> _dropFlight;
    std::optional<GhostFlight> _chatFlight;
    std::optional<GhostFlight> _downloadFlight;

private:
    // Both panel slides step through this one timer, so a second click never doubles the pace
    // and a slide down stops a slide up.
    QTimer *_panelSlideTimer = nullptr;
    bool _panelSlidingUp = false;
    int _flightSerial = 0;

    void cancelAllTasksOfType(int type, const QString &question);
    void showTaskCount(int type, int count);
    void endFolderTransfer();
    void showFolderTransferFailure(const HTTPErrorSP &error);
    void trackDrag(QWidget *area, const QPoint &position);
    // Lands the flight at once when one of its kind is under way, then starts a new one; its
    // first step comes after delayMs.
    void startFlight(std::optional<GhostFlight> &slot, GhostFlight flight, void (CircleDiskDialog::*step)(),
                     int delayMs);
    void stepFlight(std::optional<GhostFlight> &slot, void (CircleDiskDialog::*step)());
    void scheduleFlightStep(std::optional<GhostFlight> &slot, void (CircleDiskDialog::*step)(), int delayMs);
    void landFlight(std::optional<GhostFlight> &slot);
    QPoint downloadFlightStart(const tag_SELECTEDITEM &item, const QPoint &target) const;
    // Flies the ghost of the last item; its arrival downloads them all.
    void flyDownloads(const QList<tag_SELECTEDITEM> &items);

public slots:
    // --- end of the transfer panel's slots ---

    // --- Uploads, item downloads, opening downloaded files (CircleDiskDialogUploads.cpp) ---
    // A file chosen by the user into the folder shown: as a new file, or (updateFile) as the
    // upload type that updates a file of that name.
    void uploadFile();
    void updateFile();
    // A folder chosen by the user, with everything in it; on a circle disk only with the right
    // "folder_upload".
    void uploadDirSlot();
    // Local files and folders dropped on the file list, into the folder that was shown when
    // they were dropped (parentId "-1" or empty: the disk's root; myDisk: the own disk).
    void uploadDroppedUrls(const QList<QUrl> &urls, const QString &parentId, const QString &circleId, bool myDisk);
    // Shows the loading overlay until the folder's files are all in the transfer queue
    // (dirUpAllInTransferQueue) or the upload failed (dirUpAnyFailed).
    void startFolderUpload(const QString &path, const QString &parentId, const QString &circleId, int saveType,
                           bool myDisk, const QString &sessionId, const QString &uid);
    // Finished uploads list the folder shown again together: one listing a while after the
    // first of them (reloadAfterUploads), so thousands of files ending never list it several
    // times a second under the user's pointer; the last is always followed by one.
    void fileUploadFinished(const FileTransferTask &task);
    void reloadAfterUploads();
    // Downloads one item into its localDir; a file is opened, previewed or left as the markers
    // below say once its download ends (openFileDownloaded).
    void downloadSelectedItem(const tag_SELECTEDITEM &item);
    void createDirFinished(const QString &text);
    // Every state change of every task of the session's transfer queue.
    void openFileDownloaded(const FileTransferTask &task);

public:
    // Single shot, made at the first finished upload (fileUploadFinished).
    QTimer *_uploadReloadTimer = nullptr;
    // The downloads of the page and of chat previews: the login's coordinator (FolderTransfers),
    // so a folder still listed goes on when the window closes; null while signed out.
    QPointer<DirsAndFilesTransferDown> _folderDownloader;
    // Ids downloaded by "下载" and "下载到": not opened when they arrive.
    QStringList _downloadRids;
    // Ids whose downloads downloadSelectedItem started: handled when they end.
    QStringList _openedRids;
    // The id downloaded for editing, for a program of the user's choice, for the preview.
    QString _editRid;
    QString _openWithRid;
    QString _imagePreviewRid;
    // The item the preview is for, set by the command that asks for the preview.
    tag_SELECTEDITEM _openAfterDownload;
    // The last preview window; a window of its own, deleted by the next one or with this one.
    QPointer<FilePreviewDialog> _previewDialog;

private:
    // A file download that downloadSelectedItem started: the item as it was then and the
    // preview kind of the view it was started from, whatever is shown when it ends.
    struct StartedDownload
    {
        tag_SELECTEDITEM item;
        int previewKind = 0;
    };
    QHash<QString, StartedDownload> _startedDownloads;

    void connectTransferQueue();
    void chooseAndUploadFile(bool commonUpload);
    // The parent folder id of an upload into the folder shown: empty at a disk's root.
    QString shownFolderId() const;
    void queueUploadToShownFolder(const QString &path, bool commonUpload);
    void queueUpload(const QString &path, bool commonUpload, const QString &parentId, const QString &circleId,
                     bool myDisk);
    bool mayUploadFoldersHere();
    int previewKindShown() const;
    void uploadStateChanged(const FileTransferTask &task);
    void downloadStateChanged(const FileTransferTask &task);
    // Clears the id from every marker: its download has ended (or never started).
    void forgetDownload(const QString &id);
    void showDownloadedPreview(const StartedDownload &started, const QString &path);
    void recordOpenedDownload(FileTransferTask task, const tag_SELECTEDITEM &item);
    // Opens a file once the current signal has returned, asking first where it could run commands.
    void openWhenIdle(const QString &path, bool chooseProgram);

public slots:
    // --- end of the uploads' slots ---

    // --- Item commands (CircleDiskDialogCommands.cpp) ---
    // The file list's selection: kept, and the page's buttons follow it.
    void addSelectedFile(const QList<tag_SELECTEDITEM> &items);
    // A row activated: opened, or on the recycle page its properties shown.
    void resourceListViewActivated(const QModelIndex &index);
    // Enters a folder, previews a document or picture, or opens a file's local copy
    // (downloading it first when it has none that is current).
    void openDiskFile();
    void filePreviewResult(bool ok, tag_SELECTEDITEM item);
    void editFile();
    void openMethod();
    // Into the user's download folder, or into a folder the user picks; never opened.
    void downloadItem();
    void downloadToItem();
    void deleteItem();
    void resourceRestActionDidFinished(CircleResourceRest::Action action, const QString &itemId);
    void resourceRestActionDidFailed(CircleResourceRest::Action action, const HTTPErrorSP &error,
                                     const QString &itemId);
    void shareFiles();
    void createOutChain();
    void deleteRecycleFile();
    // The one selected item of an entered bin.
    void showBinItemProperties();
    // The circles' activity feed (the title bar's button).
    void dynamicBtnClicked();
    // A new version of a picture: its thumbnail is fetched again.
    void updateImageFileThumbSlot(const QString &fileId);

    // New folder, new file, rename, versions (CircleDiskDialogCommands.cpp).
    void createDirToCloudDisk();
    // The triggering action's icon text names the type (".docx").
    void newFileToCloudDisk();
    void renameItem();
    void slotFileNameChanged(const QString &name);
    void slotTextEditHeightChanged(int height);
    void slotTextEditWidthChanged(int width);
    void showFileVersion();

    // Menus (CircleDiskDialogMenus.cpp).
    void showUploadBtnMenu();
    void showDownloadBtnMenu();
    void showFileListMenu();
    void showMoreBtnMenu();
    void showNewBtnMenu();
    void SlotDiskContextMenu(const QPoint &globalPosition);

public:
    // A new file of the type, named by the user, made in the local-edit folder of the folder
    // shown; the online-edit handler uploads it. False when nothing was made.
    bool newFileOfType(const QString &extension, const QString &name);
    // The file the new-file command makes for the name and type in that folder: "(n)" added
    // while a local file or a row listed in the folder shown holds the name.
    QString newFileTarget(const QString &folder, const QString &name, const QString &extension) const;
    // The local-edit folder of the folder shown; empty when a name on the way would leave it.
    QString localEditFolderShown() const;

    CircleResourceRest *_resourceRest = nullptr;
    // The recycle bin shown and its disk (the recycle view sets them).
    RecycleResourceModel *_recycleModel = nullptr;
    QString _recycleDiskId;
    // The in-place name editor of the last rename and where it was first placed.
    QPointer<CloudDiskTextEdit> _renameEdit;
    QPoint _renameEditPos;
    // The menus of the toolbar and of the file list; each is rebuilt on every request except
    // the New menu, built once.
    QMenu *_uploadMenu = nullptr;
    QMenu *_downloadMenu = nullptr;
    QMenu *_viewModeMenu = nullptr;
    QMenu *_moreMenu = nullptr;
    QMenu *_newMenu = nullptr;
    QMenu *_itemMenu = nullptr;

private:
    void initItemCommands();
    // The first selected item, with the disk shown as its circle.
    std::optional<tag_SELECTEDITEM> firstSelectedOfShownDisk() const;
    // The properties of that row of an entered bin, in a window of their own.
    void showBinItemPropertiesAt(int row);
    // Its local copy under the local-edit folder of the folder shown (empty when its name would
    // leave it); the checksum of an existing copy replaces the item's.
    QString localCopyOf(tag_SELECTEDITEM &item) const;
    bool isCurrentLocalCopy(const QString &path, const tag_SELECTEDITEM &item) const;
    // Makes the local-edit folder of the folder shown and points the item at it; false (with a
    // word to the user) when a name on the way would leave it.
    bool prepareDownloadForOpening(tag_SELECTEDITEM &item);
    void replacePreview(const tag_SELECTEDITEM &item, int kind, bool document);
    void openLocalCopyOrDownload(tag_SELECTEDITEM item, bool chooseProgram, bool edit);
    void markForDownloadOnly(const QString &folder);
    // Takes the answered item out of the delete batch; false when it was not waiting.
    bool takePendingDelete(const QString &itemId);
    // Where the rename editor may be: inside the list view, near where it was first placed.
    void keepRenameEditInside(int extent, bool horizontal);
    QMenu *renewMenu(QMenu *&menu);
    QAction *addMenuEntry(QMenu *menu, const QString &text, void (CircleDiskDialog::*slot)(),
                          const QString &icon = QString());
    void addNewFileEntries(QMenu *menu, const QStringList &types);
    void popUpUnder(QMenu *menu, QWidget *anchor, int shiftLeft = 1);

public slots:
    // --- end of the item commands' slots ---

public slots:
    // --- Share views (CircleDiskDialogShareViews.cpp); links and recycle bins
    // (CircleDiskDialogLinksRecycle.cpp: from changeToOuterLink to filePropertyOperation) ---
    void changeToMyShareDisk();
    void changeToTAShareDisk();
    void sharerModelDidFinishLoad(const AbstractHTTPRequestItemModelWP &model);
    void sharerModelDidFailLoad(const AbstractHTTPRequestItemModelWP &model, const HTTPErrorSP &error);
    void slotShowMoreDynamic();
    void showAllSharer();
    void shareNameEdited();
    // "id,name" of a sharer: his shared items; empty: the folder at the end of the path again.
    void reloadTASharedResourceModel(const QString &sharer);
    void reloadTASharedResourceModel();
    void showTaShareMenu();
    void cancelShareFile();
    void reloadMyShareResource(bool succeeded);
    void showFileOfSharers();
    void hideCloudSharerDlg(bool reload);
    void cloudSharerDlgMoveLeft();
    void cloudSharerDlgMoveRight();
    void changeToOuterLink();
    void outChainModelDidFinishLoad(const AbstractHTTPRequestItemModelWP &model);
    void outChainModelDidFailLoad(const AbstractHTTPRequestItemModelWP &model, const HTTPErrorSP &error);
    void slotShowMoreDOutChain();
    void itemSelectChanged(QModelIndexList selected);
    void addOutChainDate();
    void updateChainCode();
    void deleteOutChain();
    void changeToRecycle();
    void reloadRecycleResourceModel();
    void recycleModelDidFinishLoad(const AbstractHTTPRequestItemModelWP &model);
    void recycleModelDidFailLoad(const AbstractHTTPRequestItemModelWP &model, const HTTPErrorSP &error);
    void restoreRecycleFile();
    void clearRecycleFile();
    void clearRecycleSlot(const QString &diskId);
    void recycleOperationSlot(const int &code, const QString &text);
    // The sharer suggestions under the TA-share box.
    void OnRadarChange(const QString &text);
    void listWidgetItemCliked(QListWidgetItem *item);
    void checkOrgDetailSlot(const QString &text);
    void filePropertyOperation(const QString &text);
    // The shared-with-me feed's entries: their menu and their opening.
    void slotTAShareFileDownloadMenu(const tag_DYNAMIC &entry, const QPoint &globalPos);
    void slotPreviewFile(const tag_DYNAMIC &entry);
    // Opens or raises the window on the shared-with-me view.
    void showSharersDialog();

public:
    CloudMySharerDlg *_sharerPanel = nullptr;
    MySharedResourceListModel *_mySharedModel = nullptr;
    TAShareResourceModel *_taShareFeedModel = nullptr;
    OrderByTimesListModel *_sharerModel = nullptr;
    OthersSharedResourceListModel *_othersSharedModel = nullptr;
    OutChainModel *_outChainModel = nullptr;
    QModelIndexList _selectedOutChains;
    // The bin shown: its disk kind, and whether the user may empty it.
    QString _recycleDiskKind;
    bool _recycleClearable = false;
    // "TA人分享" and the sharers' names, in the order of the sharer list.
    QStringList _sharerNames;

    // --- Sync page and the window's menu (CircleDiskDialogSyncPage.cpp), conflicts
    // (CircleDiskDialogConflicts.cpp) ---
public slots:
    void slotSyncProgressChanged(SyncEngine::State state, const QString &text);
    void startSearchSlot();
    void fileSyncingSlot();
    void syncFinshedSlot();
    void updateSyncFileState(FSNode node);
    void updateDetialModel();
    void userSyncDiskUsedSpaceChanged();
    void circleSyncBtnClicked();
    void syncNowEnabled();
    void syncTabChanged();
    void changeToConflictPage();
    void conflictLinkActivated(const QString &link);
    void dealConflictNextTime(const QString &link);
    void selectSuccessOrNot(int index);
    void judgeClearEnable();
    void deleteSyncData();
    void setupSyncDisk();
    void showDownloadSetup();
    void startChangeSyncDir(const QString &folder);
    void browseToSyncDir();
    // Opens or raises the window on the sync page.
    void showCircleDiskDialog();
    void dealConflict(const QModelIndex &index);
    void renameLocalFile();
    void overWritteServerFile();
    void overWriteLocalFile();
    void showCloudDiskMenu();
    void toggleSync();
    void showOptionsDialog();
    void toggleLogInOff();
    void quit();
    void about();
    void changedCompany();

public:
    // The strip over the log: the conflicts found, the run finished, or the run's progress.
    void refreshSyncResult();

    SyncDetailModel *_syncLogModel = nullptr;
    SyncDetailModel *_conflictModel = nullptr;
    SyncingModel *_syncingModel = nullptr;
    QWidget *_syncResultPanel = nullptr;
    QLabel *_syncResultHeadLabel = nullptr;
    QLabel *_syncResultIconLabel = nullptr;
    QLabel *_syncConflictLinkLabel = nullptr;
    // The last state the engine reported that the page keeps (4 paused, 1 analysing, 3 done).
    int _lastSyncState = 0;
    // The conflict menu, the row it was opened on (for its place) and that row's record, which
    // the resolutions act on whatever the list shows when one is chosen.
    QMenu *_conflictMenu = nullptr;
    QPersistentModelIndex _conflictIndex;
    std::optional<FileSyncLog> _conflictLog;
    QMenu *_mainMenu = nullptr;
    QAction *_toggleSyncAction = nullptr;

private:
    void initShareViews();
    // (share views' private helpers)
    // What every change of disk or view starts with: no disk flag, selection or path stays.
    void leaveShownDisk();
    // What a special view ends with: no own disk, no circle, only its button checked, the
    // address bar waiting for the view's listing.
    void settleSpecialView(QAbstractButton *button);
    // The icon size kind of the view mode shown (1 super large to 4 detail rows).
    int iconSizeKindShown() const;
    // The reload a folder move or refresh ends with, by the view shown.
    void reloadShownPage(bool withLinks);
    void showSharerPopup();
    // The items of the sharer in that row of the sharer list.
    void openSharerOfRow(int row);
    OthersSharedResourceListModel *othersSharedModel();
    void connectSharerFilter();
    void disconnectSharerFilter();
    // The sharer box's text, set without running the name filter.
    void setSharerBoxQuietly(const QString &text);
    void slideSharerPanelOut();
    // The panel's left edge once it is in.
    int sharerPanelRestX() const;
    // A feed entry as a selected item, its sharer filled in.
    static tag_SELECTEDITEM itemFromDynamic(const tag_DYNAMIC &entry);
    // The feed itself is shown (not a sharer's items).
    bool feedShown() const;
    // Asks for the file's current version, then opens it (openFeedFileOfVersion).
    void openFeedFile(const tag_SELECTEDITEM &item);
    void openFeedFileOfVersion(tag_SELECTEDITEM item);
    // Which way the sharer panel slides; a step of the other way stops.
    bool _sharerPanelSlidingIn = false;
    // Only the last feed open goes on once its version has come.
    int _feedOpenSerial = 0;
    void initLinksAndRecycle();
    // (links and recycle bins' private helpers)
    // The toolbar page tells which view a late reply of the link or recycle model is for.
    bool linkViewShown() const;
    // A press on a link command that has no link to act on says so (the commands look the
    // same enabled or not).
    void linkCommandPressed(QObject *pressed);
    bool recycleViewShown() const;
    // A bin's items are shown, not the list of bins.
    bool binEntered() const;
    // The view's root in the address bar: its icon and the disk button's text.
    void showViewRoot(const QString &icon, QAbstractButton *diskButton);
    void forgetBinSelection();
    void loadEnteredBin();
    // Empties that bin once the user has confirmed it.
    void confirmAndClearBin(const QString &diskId);
    void initSyncPage();
    void initSyncPageWiring();
    // The login's engine, relay and queue reach the page again (every sign-in).
    void connectSyncSession();
    // (sync page's and menu's private helpers)
    void buildSyncResultPanel();
    // The login's engine; null while none runs.
    static SyncEngine *sessionSyncEngine();
    // The status strip reads as a run that has ended (done, paused, conflicts found).
    bool syncSettled() const;
    // The strip and the result panel after a run without conflicts: finished, or failures
    // left for the retry that comes by itself.
    void showResultWithoutConflicts();
    // The same with conflicts to resolve: finishedText and headText where no failures are left.
    void showResultWithConflicts(int conflicts, const QString &finishedText, const QString &headText);
    void showResultPanelWhenIdle();
    // The strip and the result panel while the sync has not finished: paused, or a failed run
    // waiting for its retry (text says which).
    void showRunNotFinished(const QString &text);
    // The strip while a run goes: its progress as far as the page knows it.
    void showRunUnderWay(const SyncEngine &engine);
    void showSyncLogCount();
    void showConflictTab();
    void showSyncProgress(const QString &text);
    // The preferences on a page (0 leaves it), or the open dialog raised and switched to it.
    void openPreferences(int page);
    void createCloudDiskMenu();
    // (conflicts' private helpers)
    // The conflict tab's caption: "同步冲突(n)" with the conflicts listed, "同步冲突" when none is.
    void refreshConflictTab();
    // Removes a resolved conflict's log row, then shows the conflict list and the tab without it.
    void dropConflictLog(const FileSyncLog &log);
    // How a resolution ended; a side found gone ends the conflict, an error leaves it listed.
    enum class Resolution { Done, ServerFileGone, LocalFileGone, FileInUse, Failed };
    // The log row and the lists as the outcome leaves them, and its box; returns the outcome.
    Resolution endResolution(const FileSyncLog &log, Resolution resolution);
    // Starts the engine's cycle that fetches the server's file now, or once the one under way ended.
    void fetchServerFileByNextRun(SyncEngine *engine, const QString &rid, const QString &localPath);
    // Once the run just asked for has ended: "操作成功" when it put the server's file in place
    // of the local one, else "操作失败".
    void tellWhenServerFilePlaced(SyncEngine *engine, const QString &rid, const QString &localPath);

    // --- Chat search and contact card (CircleDiskDialogChatSearch.cpp) ---
public slots:
    // (chat search's slots)
    // Every change of the search box searches anew; a blank box goes back to the checked tab.
    void searchTextChanged(const QString &text);
    // The search button, and Return in the search box (the window's event filter): searches
    // the box's text again, leaving the page as it is.
    void searchContectBtnClicked();
    // The discussions are searched once the contacts have come, whether or not they came.
    void searchContectFinishLoad(const AbstractHTTPRequestItemModelWP &model);
    void searchContectFailLoad(const AbstractHTTPRequestItemModelWP &model, const HTTPErrorSP &error);
    void searchDiscussFinishLoad(const AbstractHTTPRequestItemModelWP &model);
    void searchDiscussFailLoad(const AbstractHTTPRequestItemModelWP &model, const HTTPErrorSP &error);
    // The card of the person of a chat list's row at the pointer (a discussion's owner); an
    // invalid index hides it unless the pointer is heading onto the card.
    void showCardDlgSlot(const QModelIndex &index, const QPoint &globalPos);
    void addFriendFinishSlot();
    void deleteFriendFinishSlot();
public:
    // (chat search's members)
    // The search page's results, made at the first search. (Elaborated: declared at file scope.)
    class SrarchListViewModel *_contactSearchModel = nullptr;
    DiscussionModel *_discussionSearchModel = nullptr;
    // Over the search page: the search running, nothing found, or a failed search's message.
    QLabel *_discussionSearchTip = nullptr;
    // Where the card goes for a pointer at that point of the window (both in the window's
    // coordinates), and its pointer's corner: 0 left top, 1 left bottom, 2 right top, 3 right bottom.
    struct CardPlacement
    {
        QPoint pos;
        int direction = 0;
    };
    static CardPlacement cardPlacement(const QPoint &pointer, const QSize &card, const QRect &window);
private:
    void initChatSearch();
    // (chat search's private helpers)
    void makeSearchModels();
    // Trimmed, UTF-8 and percent-encoded, the way the search requests take it.
    QString searchKeyword() const;
    void searchAgain(const QString &keyword);
    void leaveSearch();
    // The search page in place of the left list, its tabs hidden.
    void showSearchPage();
    void showSearchTip(const QString &text);
    void frequentContactsChanged(const QString &notice);

    // --- Discussion members and management (CircleDiskDialogChatMembers.cpp) ---
public slots:
    // (chat members' slots)
    void discussMemberBtnClicked();
    // The add-member cell opens the add-members dialog (the owner only).
    void memberViewClicked(const QModelIndex &index);
    void selectMemberIndexPosSlot(const QModelIndex &index, const QRect &rect);
    void removeMemberSlot(const QModelIndex &index);
    void modifyDiscussName();
    void changeDiscussAdmin();
    void quitFromDiscuss();
    void loadMembersFinishLoadSlot(const QVariantMap &owner);
    void changeAdminSuccess(const QString &ownerId, const QModelIndex &discussion);
    void updateDiscussNameSlot(const QString &name, const QModelIndex &discussion);
    void discussionRenamedSlot(const QString &name, const QString &discussionId);
    // The user left or dissolved a discussion (the member model), or the open discussion's
    // first page says he is no longer in it (the session model).
    void quitFromDiscussSlot(int dissolved);
    // Ends the editing of the discussion's name (a press elsewhere, the event filter): the
    // changed name is checked and sent. True when it was refused (the press is then consumed).
    bool commitDiscussionName();
public:
    // (chat members' members)
    // Made on the first opening of the members tab.
    class DiscussMemberItemDelegate *_memberDelegate = nullptr;
    class DiscussMemberModel *_memberModel = nullptr;
    // The member cell the delegate last painted selected.
    QPersistentModelIndex _memberIndex;
    // The discussion whose leave or dissolve was confirmed last: the model's report names
    // none, and another chat may be open by the time it comes.
    QString _leavingDiscussionId;
private:
    void initChatMembers();
    // (chat members' private helpers)
    // The session model's report of a discussion the user is no longer in (createSessionModel).
    void connectMemberSignals();
    void createMemberModel();
    // A row of the open discussion for the member model, found again by id; invalid (and
    // logged) when no discussion is open or no row of it is left.
    QModelIndex openDiscussionRow(const char *action);
    // "确 定" / "取 消"; false when cancelled or when the window went meanwhile.
    bool confirmMemberAction(const QString &question);
    // The delegate's owner and the three buttons, by who owns the open discussion now.
    void showDiscussionOwner(const QString &ownerId);

    // --- Chat history and message search (CircleDiskDialogChatHistory.cpp) ---
public slots:
    // (chat history's slots)
    // The history tab of the open chat, on its newest page.
    void historyRecordBtnClicked();
    // The day picker, and the messages of the day picked.
    void showSelectDateTime();
    void loadRecordOfDateTime(const QDate &date);
    // Search mode on (the scope list filled), a search by keyword and member, search mode off.
    void beginSearch();
    void doSearch();
    void endSearch();
    // The oldest, older, newer and newest page.
    void goTopPage();
    void goFrontPage();
    void goBehindPage();
    void goBottomPage();
    void loadHistoryRecordFinishLoad(const AbstractHTTPRequestItemModelWP &model);
    void loadHistoryRecordFailLoad(const AbstractHTTPRequestItemModelWP &model, const HTTPErrorSP &error);
public:
    // (chat history's members)
    // The open chat's history pages; made on the first opening of the tab.
    class HistoryModel *_historyModel = nullptr;
    // Covers the empty history with why it is empty (no message, no hit, a failure).
    QLabel *_historyTip = nullptr;
    // The day picker; made again on every opening, hidden by a press elsewhere.
    class VekCalendarWidget *_calendar = nullptr;
private:
    void initChatHistory();
    // (chat history's private helpers)
    // A press that reached the window (pos in its coordinates) away from the day picker hides it.
    void hideCalendarUnlessPressedOn(const QPoint &pos);
    // Where a day picker of that size opens: next to the day button, inside the window.
    QPoint calendarCorner(const QSize &size) const;
    // What every load of the tab starts with: no tip, no hover link or marked row.
    void prepareHistoryLoad();
    // The open chat's newest page, out of any search.
    void loadNewestHistory();
    // The tip over the emptied history.
    void showHistoryTip(const QString &text);
    bool historySearchShown() const;
    // The open discussion's members, asked for the scope list.
    void loadScopeMembers();
    // The scope list: "全部", then the open discussion's members (never the add-member entry).
    void fillSearchScope();
    // Refills the scope list when the members arrive after search mode came on.
    QMetaObject::Connection _scopeFollowsMembers;

    // --- The window's event filter: keys, pop-ups, drops (CircleDiskDialogEvents.cpp) ---
public slots:
    // (event filter's slots)
    // Hides the chat uploads' pop-up unless the pointer is over it.
    void hideChatUploadDlg();
public:
    // (event filter's members)
    // Single-shot, made at the first drop on the file list and on the chat view: each drop
    // restarts its timer, whose timeout sends the dropped files' ghost flying.
    QTimer *_listDropTimer = nullptr;
    QTimer *_chatDropTimer = nullptr;
private:
    void initEventFilter();
    // (event filter's private helpers)
    // Those returning bool return true when the event is consumed.
    bool pressed(QObject *watched, QMouseEvent *press);
    bool keyPressed(QObject *watched, QKeyEvent *key);
    bool sharerBoxKeyPressed(QKeyEvent *key);
    bool composerKeyPressed(QKeyEvent *key);
    bool dragEvent(QObject *watched, QEvent *event);
    void sharerBoxFocusChanged(QEvent *event);
    void hovered(QObject *watched, bool entered);
    void closePopupsOutside(const QPoint &globalPos);
    bool inSharerSuggestions(QObject *object) const;
    void insertComposerLineBreak();
    void showChatUploadPopup();
    // The file list takes drops only in the views that show a folder of a disk.
    bool fileListTakesDrops() const;
    bool chatTakesDrops() const;
    void startDropTimer(QTimer *&timer, void (CircleDiskDialog::*upload)());

public slots:
    // --- Chat page: session lists, opening, incoming messages (CircleDiskDialogChat.cpp) ---
    void sessionBtnClicked();
    void contectorBtnClicked();
    void discussBtnClicked();
    // A row of the recent sessions, the contact tree, the discussions or the search lists opens
    // its chat.
    void recentSessionClicked(const QModelIndex &index);
    void contectorClicked(const QModelIndex &index);
    void discussViewClicked(const QModelIndex &index);
    void searchViewClicked(const QModelIndex &index);
    void searchDisucssionClicked(const QModelIndex &index);
    // Opens the recent session of that id (a tray notice, a new discussion); the list row is
    // selected once the recent list has stopped loading.
    void openNewDiscussion(const QString &sessionId);
    void delayOpenSession();
    void createDiscussOk();
    void openCreateDiscuss();
    // reloadOnly: the recent list is read again and nothing is stored; otherwise the open
    // session becomes the newest recent session.
    void reLoadRecentSession(bool reloadOnly = false);
    void chatsBtnClicked();
    void recentFileBtnClicked();
    void sessionmModelDidFinishLoad(const AbstractHTTPRequestItemModelWP &model);
    void sessionmModelDidFailLoad(const AbstractHTTPRequestItemModelWP &model, const HTTPErrorSP &error);
    void discussionIsClosedSlot(bool closed, const QString &discussionId);
    void slotShowMoreSessionMsg();
    void chatViewScrollToBottom();
    // Message-box entries pushed to the user.
    void updateRecentSession(const QVariantList &boxMessages);
    void flashChatBtn();

    // --- Composer (CircleDiskDialogChatComposer.cpp) ---
    void sendMessage();
    // A typed message the server refused: its text back in the box, when the box is empty.
    void restoreRefusedMessage(const QString &content);
    // A failed typed message is sent again through its mark: the box lets go of the same text.
    void takeResentTextOut(const QString &content);
    void sendMethod();
    void selectEnterMethod();
    void selectCtrlEnterMethod();
    void showSelectExpressionDlg();
    void selectExpression(const QModelIndex &index);
    void showItemToolTipSlot(const QModelIndex &index, const QRect &rect);
    void showScreenShotDlg();
    void captureScreenSlot(const QPixmap &pixmap);
    // The capture hot key's picture, already on the clipboard: it goes into the open chat only
    // while the window shows that chat, so it never leaves for a chat the user does not see.
    void takeHotKeyCapture(const QPixmap &pixmap);

    // --- Files in chats (CircleDiskDialogChatFiles.cpp) ---
    void showSelectMenu();
    void selectMenuHide();
    void selectLocalFile();
    void selectLocalFolder();
    void selectCloudFile();
    void selectCircleDiskFile();
    void sendSelectedItems(int kind, const QVariantList &folders, const QVariantList &files);
    void uploadFileFromChatSlot(const FileTransferTask &task);
    // The pop-up dropped the row of an upload that ended and lists others: the button counts it done.
    void chatUploadEnded(const FileTransferTask &task);
    void uploadFileFinishFromIMSlot();
    void filePreviewFromIMSlot(const QString &fileId, const QString &name, qint64 size, bool personal);
    void saveShareFileToCloudDiskSlot(const QString &fileId, int kind, bool fromShare);
    void saveCircleFileToCloudDiskSlot(const QString &fileId, int kind, bool fromShare);
    void saveHistoryFileToCloudDiskSlot(const QString &fileId, int kind, bool fromShare);
    void copyCloudFileToCloudDisk(const QString &fileId, int kind, bool fromShare, const QString &folderId);
    void copyCircleFileToCloudDisk(const QString &fileId, int kind, bool fromShare, const QString &folderId);
    void copyHistoryFileToCloudDisk(const QString &fileId, int kind, bool fromShare, const QString &folderId);

public:
    // The chat open on the page: a copy of its list row taken when it opened. The lists it came
    // from reset (searches on every key, the discussions on a create, the contacts on a friend
    // added), so what is sent never follows a row index.
    struct OpenChatSession
    {
        bool open = false;
        QString id;
        QVariantMap map;
        bool isDiscussion = false;
    };
    OpenChatSession _openSession;
    // A list row of the open session for the classes that take an index: the selected row when
    // it is still that session's, else its recent row, else a one-row stand-in holding the copy.
    QModelIndex openSessionIndex();

    RecentSessionModel *_recentSessionModel = nullptr;
    SessionModel *_sessionModel = nullptr;
    ORGTreeModel *_contactModel = nullptr;
    DiscussionModel *_discussionModel = nullptr;
    RecentFileModel *_recentFileModel = nullptr;
    QPointer<NewMsgPushButton> _newMsgButton;
    QPointer<QTableView> _expressionView;
    ExpressionItemDelegate *_expressionDelegate = nullptr;
    ExpressionModel *_expressionModel = nullptr;
    // Over the composer when the open chat takes no messages (a chat with oneself, a closed
    // discussion), and the session it blocks.
    QLabel *_sendBlockedLabel = nullptr;
    QString _blockedSessionId;
    QString _discussionName;
    CardDialog *_cardDialog = nullptr;
    ChatUpLoadDlg *_chatUploadDialog = nullptr;
    QPointer<CloudMoveFileDialog> _saveToDiskDialog;
    std::unique_ptr<QWidget> _screenShotWidget;
    // Ids of chat pictures downloaded for a preview, and the item and kind of the last one.
    QStringList _previewTempFiles;
    tag_SELECTEDITEM _chatPreviewItem;
    int _chatPreviewKind = 0;
    // Counts the chat picture previews asked: only the last one asked is shown.
    int _chatPreviewSerial = 0;
    // Started by the send key (the event filter); sends the composer's text.
    QTimer *_sendMessageTimer = nullptr;
    // Blinks the title bar's chat button while messages wait and the chat page is not shown.
    QTimer *_chatFlashTimer = nullptr;
    // Screenshots waiting for their uploads; each file goes when its upload is done or cancelled.
    QSet<QString> _screenshotFiles;

private:
    void initChatPage();
    void connectChatPage();
    void showChatTab(QWidget *tabFrame, QAbstractButton *button, int page);
    // The session area's tab of that frame looks selected and its button checked; the others not.
    void selectSessionTab(QWidget *tabFrame);
    // The opening steps every list shares.
    struct SessionOpening
    {
        QString name;
        int unread = 0;
        bool isDiscussion = false;
        bool fromRecentList = false;
        bool showLoadingOverlay = true;
        bool initSession = true;
    };
    void openSession(const QModelIndex &index, const SessionOpening &opening);
    void takeOpenSession(const QModelIndex &index, bool isDiscussion);
    void createSessionModel();
    void initSessionData();
    void showDiscussionButtons(const QVariantMap &session, bool ownerPartOnly);
    void setComposerBlocked(const QString &sessionId, const QString &text);
    void unblockComposer();
    // Selects the recent row of the current session id; -1 when it is not listed.
    int selectCurrentRecentRow();
    bool chatPageShown() const;
    int rowOfSession(const QAbstractItemModel *model, const QString &sessionId) const;
    QStandardItemModel *_openSessionRow = nullptr;
    // Tool tips of the chat page; the last one is kept for the window's tests.
    void showChatTip(const QPoint &globalPos, const QString &text);

    // Composer.
    // The box's text as it is sent, each emoticon as its code.
    QString composedText();
    QString screenshotFolder() const;
    QMenu *_sendMethodMenu = nullptr;

    // Files in chats.
    QMenu *_chatSelectMenu = nullptr;
    // The picker of cloud items to send into the open chat (3 my disk, 2 circle disks).
    void pickCloudItems(int diskKind);
    // Remembers the open session for the uploads of a batch and returns the batch's tag.
    QString startChatUploadBatch(qint64 seconds);
    // Finished chat uploads are sent by the login's ChatUploadSender, whatever window is open:
    // this remembers the batch's session there.
    static void rememberChatUploadBatch(const QString &tag, const QVariantMap &session);
    // Lends the sender this window's open chat model, so what goes into the open chat shows.
    void followChatUploadSender();
    // Each is true when the task was the chat page's (an upload from a chat, the download of a
    // chat picture to preview), which then handled it.
    bool chatUploadStateChanged(const FileTransferTask &task);
    bool chatPreviewDownloadChanged(const FileTransferTask &task);
    // Shows that version of a chat picture from its copy at path, downloaded there when missing.
    void previewChatPictureCopy(tag_SELECTEDITEM item, bool personal, const QString &path);
    void showChatPreviewFailed(const QString &name);
    // The line under the chat names the upload reported last (task) with the counts done and
    // started, and the failed uploads before it.
    void refreshUploadButtonText(const FileTransferTask &task);
    void refreshUploadLine();
    void showChatUploadFailures(int failedRows);
    QString _chatUploadLineName;

public:
    QString _lastChatTip;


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
    // Lowers both.
    void hideLoadingOverPage();
    // What a finished or failed listing both end with: no selection, no loading, the address bar
    // and the refresh button usable again.
    void endListing();
    // Empties the file list and its selection, so no row of the folder left behind shows.
    void clearListing();
    // The loading animation centred on a widget of the body.
    void showLoadingAtCentreOf(QWidget *area);

    // Connections and enabled controls of the transfer panel (CircleDiskDialogTransfers.cpp)
    // and of the transfer starts (CircleDiskDialogUploads.cpp), made by initCloudDisk.
    void initTransferPanel();
    void initTransferStarts();
    // The signed-in session's transfer queue; null between logins.
    static FileTransferTaskQueue *sessionQueue();
    // Follows the login's folder transfers (made by connectTransferQueue at each login).
    void connectFolderTransfers();
};
