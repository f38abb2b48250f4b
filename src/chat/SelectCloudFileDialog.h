#pragma once

#include "AbstractHTTPRequestItemModel.h"
#include "BaseDialog.h"

#include <QModelIndex>
#include <QStringList>
#include <QVariantList>

#include <memory>

class CloudResourceListModel;
class QAbstractItemView;
class QLabel;

namespace Ui {
class SelectCloudFileWidget;
}

// The chat page's cloud-file picker: browses the user's own disk (disk kind 3) or the disk of
// the open discussion's circle (kind 2) with a breadcrumb, a back button and a name search,
// collects folders and files into a chosen list and, on "发送", hands them over with the disk
// kind (sendFolderAndFiles) and closes. Sending the chat message is the caller's work.
//
// The breadcrumb always shows the path the server reported for the listing on screen: each
// listing reply rebuilds it, and a navigation made while a listing runs replaces that listing.
class SelectCloudFileDialog : public BaseDialog
{
    Q_OBJECT
public:
    // sessionIndex: the open chat session; its record (RowMap) names the circle of a kind-2 picker.
    SelectCloudFileDialog(const QModelIndex &sessionIndex, int diskKind, QWidget *parent = nullptr);
    ~SelectCloudFileDialog() override;

signals:
    void sendFolderAndFiles(int diskKind, const QVariantList &folders, const QVariantList &files);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

protected slots:
    void resourceModelDidFinishLoad(AbstractHTTPRequestItemModelWP model);
    void resourceModelDidFailLoad(AbstractHTTPRequestItemModelWP model, HTTPErrorSP error);
    void resourceListViewActivated(const QModelIndex &index);
    void selectedIndexsSlot(const QModelIndexList &indexes);
    void subSelectedIndexsSlot(const QModelIndexList &indexes);
    void showContextMenuSlot(const QModelIndex &index, const QPoint &pos);
    void locateCloudFile();
    void locateFileFinishedSlot(const QVariantList &parentFolders);
    void backToParentFolder();
    void jumpToItemFolder(int index);
    void addSelectedFile();
    void subSelectedFile();
    void searchFile();
    void clearSearchKey();
    void sendFiles();

private:
    void resetPathToRoot();
    void loadCurrentFolder();
    void showLoadingOverList();
    void endLoading();
    void clearSelection(QAbstractItemView *view);

    std::unique_ptr<Ui::SelectCloudFileWidget> _ui;
    CloudResourceListModel *_selectedModel = nullptr;
    CloudResourceListModel *_resourceModel = nullptr;
    const int _diskKind;
    const QModelIndex _sessionIndex;
    QString _rootName;
    QStringList _pathIds;
    QStringList _pathNames;
    bool _searchMode = false;
    QString _locatedId;
    QLabel *_noResultLabel = nullptr;
};
