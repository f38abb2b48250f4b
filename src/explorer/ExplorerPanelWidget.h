#pragma once

#include "FileManagerWindows.h"
#include "SyncEngine.h"

#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <memory>

class CacheService;
class QMovie;
namespace Ui {
class RightPanelUI_Third;
}

// The side panel docked into a file-manager window showing the sync folder: the sync state
// with its animations, sync now or pause, the used space, the buttons for the items selected
// in the window (share, send to a circle disk, version history) and those that open the main
// window's pages and the activity feed. It collapses to a thin strip. Built and deleted only
// by the docking controller, one at a time. GUI thread.
class ExplorerPanelWidget : public QWidget
{
    Q_OBJECT
public:
    // host: the file-manager window the panel is docked into; hub: the login's services.
    ExplorerPanelWidget(FileManagerWindowId host, CacheService *hub);
    ~ExplorerPanelWidget() override;

    // The window's folder and the names selected in it: enables the file buttons for a
    // selection that is all synced and not ignored.
    void updateSelection(const QString &folderPath, const QStringList &names);
    void showSyncProgress(SyncEngine::State state, const QString &text);
    // Collapses without signalling (the window is too narrow); nothing when collapsed.
    void collapseMenu();
    bool menuHidden() const { return _menuHidden; }

signals:
    void menuToggled(bool hidden);
    void selectionChanged();

private slots:
    void syncNow();
    void syncEnabled();
    void showSyncLogDialog();
    void showShareManagerDialog();
    void showSharerDialog();
    void showCircleDiskDialog();
    void showNewDynamicDialog();
    void share();
    void moveToCircleDisk();
    void showFileRevisionHistoryDialog();
    void hideMenu();
    // The remark row stays disabled: nothing is kept of an edit.
    void remarkEdit();
    void setCanShowMenu(bool canShow);
    void userSyncDiskUsedSpaceChanged();
    void cdFlowActionCountChanged();
    void setSyncAnimationStart();
    void startAnimationFrameChange(int frame);
    void syncingAnimationFrameChange(int frame);
    void setSyncAnimationPaused();
    void setSyncAnimationEnd();
    void endAnimationFrameChange(int frame);
    void removeSyncAnimation();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setTipButtonLooks();
    void setActivityButtonLooks(bool unread);
    // What the analysing animation does on its last frame: the syncing animation starts.
    void startSyncingAnimation();
    std::unique_ptr<QMovie> makeMovie(const QString &fileName, void (ExplorerPanelWidget::*frameSlot)(int));
    void showMovie(QMovie *movie);
    void setAnimationFinishedFlag(bool finished);
    void setSelectionControlsEnabled(bool enabled);
    // The share or send dialog of that kind for the selected items.
    void runSelectionDialog(const QString &kind);

    const FileManagerWindowId _host;
    CacheService *const _cacheService;
    std::unique_ptr<Ui::RightPanelUI_Third> _ui;
    std::unique_ptr<QMovie> _analysingMovie;
    std::unique_ptr<QMovie> _syncingMovie;
    std::unique_ptr<QMovie> _finishingMovie;
    // The highest frame the syncing animation has shown since it last started: the finishing
    // animation waits until that is its last one.
    int _maxSyncingFrame = 0;
    // Whether it has shown any frame: an animation of a single frame never goes past 0.
    bool _syncingFrameShown = false;
    QString _progressText;
    // Item paths of the selection, once it is all synced and not ignored.
    QStringList _selectedPaths;
    bool _menuHidden = false;
    bool _canShowMenu = true;
};
